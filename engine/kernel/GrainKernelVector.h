#pragma once

// The vector renderers, a batch of 4, 8 or 16 samples at a time; each file that includes this
// one compiles it for its own instruction set (see GrainKernel.h for what a run computes).
//
// Data layout of a batch: lane j is sample k + j of the run. Each lane's position is a frame
// (int32, counted from a base frame near the run's) and a 32-bit fraction, stepped in fixed
// point from batch to batch. Each lane's four source frames are one unaligned 4-float load;
// the loads are packed into 128-bit blocks (lanes j, j+4, j+8, j+12 share a register) and a
// 4 x 4 transpose within each block turns them into the first, second, third and fourth taps
// of every lane. Where a batch's frames lie close together, a few loads and a permute per tap
// replace all that. The window is evaluated, not looked up: a table lookup per lane costs more
// than the arithmetic.
#include "engine/GrainKernel.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace GrainKernel
{
// The four source frames around every lane's position: y0 is frame i - 1, y3 frame i + 2.
template <class F>
struct Taps
{
    F y0, y1, y2, y3;
};

// The few operations xsimd has none for: moving between batches of different widths, and a
// fused multiply-add for AVX-512 (xsimd fuses only for AVX2 with FMA, under another name).
// multiplyAdd: a * b + c, fused where the processor can.
// addCarry: frame + 1 in the lanes where `next` < `previous` (a fraction that wrapped round).
// taps: lanes j, j+4, j+8 .. of `frames` as 4-float loads, one per 128-bit block (a frame is
// never negative here, so it is read as unsigned: no sign extension per lane).
// Where `shifted` is true and a batch's frames span no more lanes than it has (speeds up to 1,
// the commonest), tap t of every lane is one permute of the register loaded from the lowest
// frame + t: four loads and four permutes per channel, and no transpose.
// Where `split` is true, each half of a batch whose halves' frames span no more lanes than it
// has (speeds up to 2.3) reads the same way, from a register loaded at its own lowest frame,
// and the halves are joined: eight loads, eight permutes and four blends per channel.
// Where `nearby` is true, the batch's frames lie close together (speeds up to about 1.8) and
// `permuted` picks every tap out of two registers loaded once, rather than 4-float loads per
// lane and a transpose.
template <class Arch>
struct Lanes;

#if XSIMD_WITH_SSE4_2
template <>
struct Lanes<xsimd::sse4_2>
{
    using F = xsimd::batch<float, xsimd::sse4_2>;
    using I = xsimd::batch<int32_t, xsimd::sse4_2>;
    using D = xsimd::batch<double, xsimd::sse4_2>;
    static constexpr bool nearby = false;
    static constexpr bool split = false;
    static constexpr bool shifted = false;

    static F multiplyAdd (F a, F b, F c) { return unfusedMultiplyAdd (a, b, c); }
    static I addCarry (I frame, I next, I previous)
    {
        return _mm_sub_epi32 (frame, _mm_cmpgt_epi32 (previous, next));
    }
    static F taps (const float* channel, const int32_t* frames, int j)
    {
        return _mm_loadu_ps (channel + (uint32_t) frames[j]);
    }
};
#endif

#if XSIMD_WITH_AVX2
template <>
struct Lanes<xsimd::avx2>
{
    using F = xsimd::batch<float, xsimd::avx2>;
    using I = xsimd::batch<int32_t, xsimd::avx2>;
    using D = xsimd::batch<double, xsimd::avx2>;
    static constexpr bool nearby = false;
    static constexpr bool shifted = true;
    static constexpr bool split = true;

    static F multiplyAdd (F a, F b, F c) { return _mm256_fmadd_ps (a, b, c); }
    static F permute (F table, I index) { return _mm256_permutevar8x32_ps (table, index); }
    // Lane `a` of `frames` in the low half, lane `b` in the high half.
    template <int a, int b>
    static I halves (I frames)
    {
        return _mm256_permutevar8x32_epi32 (frames, _mm256_setr_epi32 (a, a, a, a, b, b, b, b));
    }
    // The low half of `low`, the high half of `high`.
    static F joined (F low, F high) { return _mm256_blend_ps (low, high, 0xf0); }

    static I addCarry (I frame, I next, I previous)
    {
        return _mm256_sub_epi32 (frame, _mm256_cmpgt_epi32 (previous, next));
    }
    static F taps (const float* channel, const int32_t* frames, int j)
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (channel + (uint32_t) frames[j])),
                                     _mm_loadu_ps (channel + (uint32_t) frames[j + 4]), 1);
    }
};
#endif

#if XSIMD_WITH_AVX512F
template <>
struct Lanes<xsimd::avx512f>
{
    using F = xsimd::batch<float, xsimd::avx512f>;
    using I = xsimd::batch<int32_t, xsimd::avx512f>;
    using D = xsimd::batch<double, xsimd::avx512f>;
    static constexpr bool nearby = true;
    static constexpr bool split = false;
    static constexpr bool shifted = true;

    static F multiplyAdd (F a, F b, F c) { return _mm512_fmadd_ps (a, b, c); }
    static F permute (F table, I index) { return _mm512_permutexvar_ps (index, table); }

    static I addCarry (I frame, I next, I previous)
    {
        return _mm512_mask_add_epi32 (frame, _mm512_cmplt_epi32_mask (next, previous), frame,
                                      _mm512_set1_epi32 (1));
    }

    // The frames of a batch relative to the lowest, when every lane's four fit in 32.
    struct Span
    {
        int32_t first = 0;
        I index;             // each lane's first frame, counted from `first`
        __mmask16 low, high; // the source frames to load, so nothing past them is touched
    };
    static bool spanOf (const int32_t* frames, I batch, Span& span)
    {
        const int32_t a = frames[0], b = frames[15];
        const int32_t first = a < b ? a : b;
        const int32_t count = (a < b ? b - a : a - b) + 4;
        if (count > 32)
            return false;
        span.first = first;
        span.index = batch - I (first);
        const uint32_t mask = count == 32 ? 0xffffffffu : (1u << count) - 1u;
        span.low = (__mmask16) (mask & 0xffffu);
        span.high = (__mmask16) (mask >> 16);
        return true;
    }
    static Taps<F> permuted (const float* channel, const Span& span)
    {
        const float* from = channel + span.first;
        const __m512 low = _mm512_maskz_loadu_ps (span.low, from);
        const __m512 high = _mm512_maskz_loadu_ps (span.high, from + 16);
        const auto tap = [&] (int t) { return F (_mm512_permutex2var_ps (low, span.index + I (t), high)); };
        return { tap (0), tap (1), tap (2), tap (3) };
    }

    static F taps (const float* channel, const int32_t* frames, int j)
    {
        auto v = _mm512_castps128_ps512 (_mm_loadu_ps (channel + (uint32_t) frames[j]));
        v = _mm512_insertf32x4 (v, _mm_loadu_ps (channel + (uint32_t) frames[j + 4]), 1);
        v = _mm512_insertf32x4 (v, _mm_loadu_ps (channel + (uint32_t) frames[j + 8]), 2);
        return _mm512_insertf32x4 (v, _mm_loadu_ps (channel + (uint32_t) frames[j + 12]), 3);
    }
};
#endif

#if XSIMD_WITH_NEON64
template <>
struct Lanes<xsimd::neon64>
{
    using F = xsimd::batch<float, xsimd::neon64>;
    using I = xsimd::batch<int32_t, xsimd::neon64>;
    using D = xsimd::batch<double, xsimd::neon64>;
    static constexpr bool nearby = false;
    static constexpr bool split = false;
    static constexpr bool shifted = false;

    static F multiplyAdd (F a, F b, F c) { return vfmaq_f32 (c, a, b); }
    static I addCarry (I frame, I next, I previous)
    {
        return vsubq_s32 (frame, vreinterpretq_s32_u32 (vcltq_s32 (next, previous)));
    }
    static F taps (const float* channel, const int32_t* frames, int j)
    {
        return vld1q_f32 (channel + (uint32_t) frames[j]);
    }
};
#endif

// Every lane's four frames as one 4-float load each, transposed within 128-bit blocks.
template <class L>
inline Taps<typename L::F> transposed (const float* channel, const int32_t* frames)
{
    using F = typename L::F;
    using FD = typename L::D; // the transpose moves pairs of floats as one double
    const F r0 = L::taps (channel, frames, 0);
    const F r1 = L::taps (channel, frames, 1);
    const F r2 = L::taps (channel, frames, 2);
    const F r3 = L::taps (channel, frames, 3);
    const FD t0 = xsimd::bitwise_cast<FD> (xsimd::zip_lo (r0, r1));
    const FD t1 = xsimd::bitwise_cast<FD> (xsimd::zip_hi (r0, r1));
    const FD t2 = xsimd::bitwise_cast<FD> (xsimd::zip_lo (r2, r3));
    const FD t3 = xsimd::bitwise_cast<FD> (xsimd::zip_hi (r2, r3));
    return { xsimd::bitwise_cast<F> (xsimd::zip_lo (t0, t2)), xsimd::bitwise_cast<F> (xsimd::zip_hi (t0, t2)),
             xsimd::bitwise_cast<F> (xsimd::zip_lo (t1, t3)),
             xsimd::bitwise_cast<F> (xsimd::zip_hi (t1, t3)) };
}

// How a run's batches read their taps, decided once per run from its speed.
enum class Reading
{
    transposed, // every lane's four frames loaded alone, then transposed
    shifted,    // the batch's frames fit one register: try the shifted loads first
    split,      // each half's frames fit one register
    nearby      // the batch's fit two: try the two-register permute first
};

// Renders whole batches from sample `k` on; returns the first sample not rendered.
// `forwards`: the run's speed is not negative, so a batch's lowest frame is its first lane's.
template <class Arch, bool forwards, Reading reading>
inline int renderBatchesReading (const Run& run, int k)
{
    // A copy of its own: the stores to the outputs cannot then change it, so the compiler
    // keeps its fields in registers instead of reading them again every batch.
    const Run r = run;
    using L = Lanes<Arch>;
    using F = typename L::F;
    using I = typename L::I;
    constexpr int width = (int) F::size;
    constexpr int lowLane = forwards ? 0 : width - 1, highLane = width - 1 - lowLane;

    // Positions step in fixed point, 32 bits of frame and 32 of fraction: a few integer
    // additions per batch where the scalar renderer's double arithmetic costs twenty
    // instructions. They stray from its positions by less than `margin` (half a unit of the
    // fraction per sample, and the rounding of a double as large as the source), so only
    // batches whose every position lies that far inside the source take them; the others are
    // left to the narrower renderers and, in the end, the scalar one.
    const double margin = (double) (r.count - k + 2) * 0x1p-31 + (double) r.frames * 0x1p-50;
    const auto positionAt = [&] (int n) { return r.position + (double) (r.offset + n) * r.speed; };
    const double first = 1.0 + margin, last = (double) r.frames - 2.0 - margin;
    // Positions move one way: clear of the end the run starts near, they stay so; past the end
    // it moves towards, too.
    const auto clearOfStart = [&] (int n)
    {
        const double p = positionAt (n);
        return forwards ? p >= first : p <= last;
    };
    const auto clearOfEnd = [&] (int n)
    {
        const double p = positionAt (n);
        return forwards ? p <= last : p >= first;
    };
    // The first sample from `n` on (up to `to`) for which `clear` is `wanted`, or `to`.
    const auto firstWhere = [] (auto clear, bool wanted, int n, int to)
    {
        while (n < to)
        {
            const int middle = n + (to - n) / 2;
            if (clear (middle) == wanted)
                to = middle;
            else
                n = middle + 1;
        }
        return n;
    };
    if (! (std::abs (r.speed) < 65536.0) || r.count - k < width)
        return k;
    if (! clearOfStart (k))
    {
        // A grain that starts at the very edge of the source (spray clamped to its start, say):
        // its first few samples go to the scalar renderer, the rest on here.
        const int clear = firstWhere (clearOfStart, true, k, r.count);
        if (clear == r.count)
            return k;
        Run head = r;
        head.count = clear;
        renderScalarFrom (head, k);
        k = clear;
    }
    int stop = firstWhere (clearOfEnd, false, k, r.count);
    stop = k + (stop - k) / width * width;
    if (stop == k)
        return k;

    // Frames are counted from `base`, two below the lowest this call reads, so every lane's
    // first frame (i - 1) is at least 0 and small.
    const auto base = std::max<int64_t> (0, (int64_t) std::min (positionAt (k), positionAt (stop - 1)) - 2);
    const float* fromLeft = r.left + base;
    const float* fromRight = r.right + base;
    const bool stereo = r.right != r.left;
    // Rounded to the nearest (floor is one instruction here; llround a library call).
    const auto fixed = [] (double x) { return (int64_t) std::floor (x * 0x1p32 + 0.5); };
    const int64_t fixedSpeed = fixed (r.speed), fixedStart = fixed (positionAt (k) - (double) base);
    alignas (64) int32_t laneFractions[F::size], laneFrames[F::size];
    for (int j = 0; j < width; ++j)
    {
        const int64_t p = fixedStart + j * fixedSpeed;
        // The fraction offset by half its range, so a signed comparison finds its carry.
        laneFractions[(size_t) j] = (int32_t) ((uint32_t) p ^ 0x80000000u);
        laneFrames[(size_t) j] = (int32_t) (p >> 32) - 1;
    }
    I fraction = I::load_aligned (laneFractions), frame = I::load_aligned (laneFrames);
    const int64_t step = width * fixedSpeed;
    const I fractionStep ((int32_t) (uint32_t) step), frameStep ((int32_t) (step >> 32));
    const int64_t limit = (int64_t) r.frames - base - width - 3; // the shifted and split loads
    const auto ahead = (int32_t) (32.0 * r.speed);

    const F zero (0.0f), one (1.0f), tableEnd (1023.0f);
    const F invDuration (r.invDuration), rise (r.riseScale), fall (r.fallScale), norm (r.norm);
    const F leftGain (r.leftGain), rightGain (r.rightGain);
    alignas (64) int32_t intLanes[F::size];
    for (int j = 0; j < width; ++j)
        intLanes[(size_t) j] = j;
    const I laneOffsets = I::load_aligned (intLanes);
    alignas (64) int32_t frames[F::size];

    for (; k < stop; k += width)
    {
        const F f = L::multiplyAdd (xsimd::to_float (fraction >> 8), F (0x1p-24f), F (0.5f));
        const I frameBatch = frame;
        frameBatch.store_aligned (frames);
        {
            const I next = fraction + fractionStep;
            frame = L::addCarry (frame + frameStep, next, fraction);
            fraction = next;
        }
        {
            // Grains read forwards (or backwards) through memory: ask for the source a few
            // batches ahead, so the loads below seldom wait for it.
            const auto at = (uintptr_t) ((int64_t) (frames[0] + ahead) * 4);
            __builtin_prefetch (reinterpret_cast<const void*> ((uintptr_t) fromLeft + at));
            __builtin_prefetch (reinterpret_cast<const void*> ((uintptr_t) fromRight + at));
        }

        const auto w = catmullRom (f, L::multiplyAdd);
        const auto interpolate = [&] (const Taps<F>& y)
        {
            return L::multiplyAdd (w.w3, y.y3,
                                   L::multiplyAdd (w.w2, y.y2, L::multiplyAdd (w.w1, y.y1, w.w0 * y.y0)));
        };
        F left, right;
        const auto read = [&] (auto taps)
        {
            left = interpolate (taps (fromLeft));
            right = stereo ? interpolate (taps (fromRight)) : left;
        };
        bool done = false;
        if constexpr (reading == Reading::shifted)
        {
            // Frames move one way through a batch, so its ends hold the lowest and the highest;
            // the loads reach `width` - 1 + 3 frames past the lowest, which must be in the source.
            const int32_t lowest = frames[lowLane];
            if (frames[highLane] - lowest < width && lowest <= limit)
            {
                const I index = frameBatch - I (lowest);
                read (
                    [&] (const float* channel)
                    {
                        const float* from = channel + lowest;
                        return Taps<F>{ L::permute (F::load_unaligned (from), index),
                                        L::permute (F::load_unaligned (from + 1), index),
                                        L::permute (F::load_unaligned (from + 2), index),
                                        L::permute (F::load_unaligned (from + 3), index) };
                    });
                done = true;
            }
        }
        if constexpr (L::split && (reading == Reading::shifted || reading == Reading::split))
        {
            // Each half's lanes lie within `width` - 1 frames of its lowest at these speeds.
            constexpr int half = width / 2;
            constexpr int laneA = forwards ? 0 : half - 1, laneB = forwards ? half : width - 1;
            const int32_t lowestA = frames[laneA], lowestB = frames[laneB];
            if (! done && (forwards ? lowestB : lowestA) <= limit)
            {
                const I index = frameBatch - L::template halves<laneA, laneB> (frameBatch);
                read (
                    [&] (const float* channel)
                    {
                        const float* a = channel + lowestA;
                        const float* b = channel + lowestB;
                        const auto tap = [&] (int t)
                        {
                            return L::joined (L::permute (F::load_unaligned (a + t), index),
                                              L::permute (F::load_unaligned (b + t), index));
                        };
                        return Taps<F>{ tap (0), tap (1), tap (2), tap (3) };
                    });
                done = true;
            }
        }
        if constexpr (reading == Reading::nearby)
        {
            typename L::Span span;
            if (L::spanOf (frames, frameBatch, span))
            {
                read ([&] (const float* channel) { return L::permuted (channel, span); });
                done = true;
            }
        }
        if (! done)
            read ([&] (const float* channel) { return transposed<L> (channel, frames); });

        const F t = xsimd::to_float (laneOffsets + I (r.age + k)) * invDuration;
        const F u = xsimd::min (t * rise, (one - t) * fall);
        const F window =
            raisedCosine (xsimd::trunc (xsimd::min (xsimd::max (u, zero), one) * tableEnd), L::multiplyAdd);

        const F a = (F::load_unaligned (r.levels + k) * window) * norm;
        L::multiplyAdd (leftGain * a, left, F::load_unaligned (r.outLeft + k))
            .store_unaligned (r.outLeft + k);
        L::multiplyAdd (rightGain * a, right, F::load_unaligned (r.outRight + k))
            .store_unaligned (r.outRight + k);
    }
    return k;
}

// Picks the run's way of reading: a batch spans about (width - 1) * |speed| + 1 frames, so
// above some speeds no batch can fit one register, or two, and trying costs time for nothing.
template <class Arch, bool forwards>
inline int renderBatchesGoing (const Run& r, int k)
{
    using L = Lanes<Arch>;
    constexpr int width = (int) L::F::size;
    const double stretch = (width - 1) * std::abs (r.speed);
    if constexpr (L::shifted)
        if (stretch < width)
            return renderBatchesReading<Arch, forwards, Reading::shifted> (r, k);
    if constexpr (L::split)
        if ((width / 2 - 1) * std::abs (r.speed) < width - 1)
            return renderBatchesReading<Arch, forwards, Reading::split> (r, k);
    if constexpr (L::nearby)
        if (stretch < 29.0)
            return renderBatchesReading<Arch, forwards, Reading::nearby> (r, k);
    return renderBatchesReading<Arch, forwards, Reading::transposed> (r, k);
}

template <class Arch>
inline int renderBatches (const Run& r, int k)
{
    return r.speed >= 0.0 ? renderBatchesGoing<Arch, true> (r, k) : renderBatchesGoing<Arch, false> (r, k);
}

// Renders samples `first` .. count - 1 in whole batches and hands what is left to `rest`, a
// narrower renderer built in its own file. Each instruction set's batches are compiled in its
// file alone: a function compiled for a wider set must never be the one a narrower file links.
template <class Arch>
inline void renderVectorFrom (const Run& r, int first, void (*rest) (const Run&, int))
{
    rest (r, renderBatches<Arch> (r, first));
}
} // namespace GrainKernel
