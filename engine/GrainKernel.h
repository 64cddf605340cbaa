#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// The inner loop of grain rendering: one grain's run of samples within a chunk, inside the
// source. Sample k of a run reads the source at `position + k * speed` with four-point
// Catmull-Rom interpolation (so frames i-1 .. i+2 around every position must exist), takes its
// window value from the 1024-entry table at age `age + k`, and adds
//     leftGain * a * L  and  rightGain * a * R,   a = levels[k] * window * norm,
// to outLeft[k] and outRight[k]. The vector renderers compute the same for 4, 8 or 16 samples
// at once: the window by `raisedCosine` rather than the table it fills, the positions stepped
// in fixed point (32 bits of fraction, within 1e-7 frames of the scalar renderer's doubles),
// fused multiply-adds where the processor has them; so they differ from the scalar renderer
// by rounding alone. The best one this processor runs is chosen once, at first use.
namespace GrainKernel
{
struct Run
{
    const float* left = nullptr;
    const float* right = nullptr; // the same as `left` for a mono source
    int frames = 0;               // in the source: no renderer reads past the last
    double position = 0.0, speed = 1.0;
    int offset = 0; // sample k reads at position + (offset + k) * speed, as the engine counts
    int age = 0;
    float invDuration = 1.0f, riseScale = 2.0f, fallScale = 2.0f;
    const float* window = nullptr; // the raised-cosine table
    float norm = 1.0f, leftGain = 1.0f, rightGain = 1.0f;
    const float* levels = nullptr; // the voice's level for each sample of the run
    float* outLeft = nullptr;
    float* outRight = nullptr;
    int count = 0;
};

// a * b + c rounded twice, as the scalar renderer computes it; the renderers for processors
// with fused multiply-add pass their own to the functions below.
template <class T>
inline T unfusedMultiplyAdd (T a, T b, T c)
{
    return a * b + c;
}

// Catmull-Rom weights of the four frames around a fractional position f; T is a float or a
// batch of them, computed in the same order either way.
template <class T>
struct WeightsOf
{
    T w0, w1, w2, w3;
};
using Weights = WeightsOf<float>;

template <class T, class MultiplyAdd>
inline WeightsOf<T> catmullRom (T f, MultiplyAdd multiplyAdd)
{
    const T f2 = f * f;
    const T f3 = f2 * f;
    return { multiplyAdd (T (-0.5f), f3, multiplyAdd (T (-0.5f), f, f2)),
             multiplyAdd (T (1.5f), f3, multiplyAdd (T (-2.5f), f2, T (1.0f))),
             multiplyAdd (T (-1.5f), f3, multiplyAdd (T (2.0f), f2, T (0.5f) * f)),
             multiplyAdd (T (0.5f), f3, T (-0.5f) * f2) };
}

template <class T>
inline WeightsOf<T> catmullRom (T f)
{
    return catmullRom (f, unfusedMultiplyAdd<T>);
}

inline float interpolate (const Weights& w, const float* y)
{
    return w.w0 * y[0] + w.w1 * y[1] + w.w2 * y[2] + w.w3 * y[3];
}

// Entry `index` (0 .. 1023, a whole number) of the window table: the raised cosine
// 0.5 - 0.5 cos (pi index / 1023), as sin^2 (z) with z = pi/2 index / 1023 and the sine from
// its series to z^11 (within 6e-8 of the true value on 0 .. pi/2), summed in pairs so the
// chain of dependent operations stays short. The table is filled with it and the vector
// renderers evaluate it: the same value for the same index, up to the rounding of fused
// multiply-adds.
template <class T, class MultiplyAdd>
inline T raisedCosine (T index, MultiplyAdd multiplyAdd)
{
    const T z = index * T (1.5707963267948966f / 1023.0f);
    const T x = z * z;
    const T x2 = x * x;
    const T low = multiplyAdd (T (-1.0f / 6.0f), x, T (1.0f));
    const T middle = multiplyAdd (T (-1.0f / 5040.0f), x, T (1.0f / 120.0f));
    const T high = multiplyAdd (T (-1.0f / 39916800.0f), x, T (1.0f / 362880.0f));
    const T s = z * multiplyAdd (x2, multiplyAdd (x2, high, middle), low);
    return s * s;
}

template <class T>
inline T raisedCosine (T index)
{
    return raisedCosine (index, unfusedMultiplyAdd<T>);
}

// The grain window at t = age / duration: a raised cosine (from the 1024-entry table) rising
// to the skew point and falling after it; `rise` = 1 / skew, `fall` = 1 / (1 - skew).
inline float windowAt (const float* table, float t, float rise, float fall)
{
    const float u = std::min (t * rise, (1.0f - t) * fall);
    return table[(size_t) (std::clamp (u, 0.0f, 1.0f) * 1023.0f)];
}

using Renderer = void (*) (const Run&);

void renderScalar (const Run& run);
// Samples `first` .. count - 1 of the run (the vector renderers finish with it).
void renderScalarFrom (const Run& run, int first);

#if defined(__x86_64__) || defined(_M_X64)
// The vector renderers, each built for its own instruction set in a file of its own: samples
// `first` .. count - 1 in batches as wide as the set allows, what is left by the next
// narrower one.
void renderSse42From (const Run& run, int first);
void renderAvx2From (const Run& run, int first);
void renderAvx512From (const Run& run, int first);
#endif
#if defined(__aarch64__)
// Every arm64 processor has NEON with fused multiply-add.
void renderNeonFrom (const Run& run, int first);
#endif

// The fastest renderer this processor can run.
Renderer best();

// Every renderer this processor can run, by instruction set name ("scalar" included).
std::vector<std::pair<const char*, Renderer>> available();
} // namespace GrainKernel
