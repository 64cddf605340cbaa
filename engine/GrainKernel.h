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
// to outLeft[k] and outRight[k]. The vector renderers compute exactly the same arithmetic, in
// the same order, for 4 samples at once; the best one this processor runs is chosen once, at
// first use.
namespace GrainKernel
{
struct Run
{
    const float* left = nullptr;
    const float* right = nullptr; // the same as `left` for a mono source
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

// Catmull-Rom weights of the four frames around a fractional position f.
struct Weights
{
    float w0, w1, w2, w3;
};

inline Weights catmullRom (float f)
{
    const float f2 = f * f;
    const float f3 = f2 * f;
    return { -0.5f * f + f2 - 0.5f * f3, 1.0f - 2.5f * f2 + 1.5f * f3, 0.5f * f + 2.0f * f2 - 1.5f * f3,
             -0.5f * f2 + 0.5f * f3 };
}

inline float interpolate (const Weights& w, const float* y)
{
    return w.w0 * y[0] + w.w1 * y[1] + w.w2 * y[2] + w.w3 * y[3];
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

// The fastest renderer this processor can run.
Renderer best();

// Every renderer this processor can run, by instruction set name ("scalar" included).
std::vector<std::pair<const char*, Renderer>> available();
} // namespace GrainKernel
