#pragma once

// The vector renderers, a batch of 4, 8 or 16 samples at a time; each file that includes this
// one compiles it for its own instruction set (see GrainKernel.h for what a run computes).
//
// Data layout of a batch: lane j is sample k + j of the run. Positions are computed in double
// precision, two half-width batches, as the scalar renderer does, then narrowed to the frame
// (int32, as a source's frame count is) and the fraction (float) of each lane. Each
// lane's four source frames are one unaligned 4-float load; the loads are packed into 128-bit
// blocks (lanes j, j+4, j+8, j+12 share a register) and a 4 x 4 transpose within each block
// turns them into the first, second, third and fourth taps of every lane. With 16 lanes and
// frames close together, two loads and a permute per tap replace all that. The window is
// evaluated, not looked up: a table lookup per lane costs more than the arithmetic.
#include "engine/GrainKernel.h"

#include <xsimd/xsimd.hpp>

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
// narrow: two half-width double batches to one float batch, lo first.
// truncate: the same, truncated to int32.
// taps: lanes j, j+4, j+8 .. of `frames` as 4-float loads, one per 128-bit block (a frame is
// never negative here, so it is read as unsigned: no sign extension per lane).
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

    static F multiplyAdd (F a, F b, F c) { return unfusedMultiplyAdd (a, b, c); }
    static F narrow (D lo, D hi) { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }
    static I truncate (D lo, D hi)
    {
        return _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (lo), _mm_cvttpd_epi32 (hi));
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

    static F multiplyAdd (F a, F b, F c) { return _mm256_fmadd_ps (a, b, c); }

    static F narrow (D lo, D hi)
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (lo)), _mm256_cvtpd_ps (hi), 1);
    }
    static I truncate (D lo, D hi)
    {
        return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm256_cvttpd_epi32 (lo)),
                                        _mm256_cvttpd_epi32 (hi), 1);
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

    static F multiplyAdd (F a, F b, F c) { return _mm512_fmadd_ps (a, b, c); }

    static F narrow (D lo, D hi)
    {
        const auto low = _mm512_castpd256_pd512 (_mm256_castps_pd (_mm512_cvtpd_ps (lo)));
        return _mm512_castpd_ps (_mm512_insertf64x4 (low, _mm256_castps_pd (_mm512_cvtpd_ps (hi)), 1));
    }
    static I truncate (D lo, D hi)
    {
        return _mm512_inserti64x4 (_mm512_castsi256_si512 (_mm512_cvttpd_epi32 (lo)),
                                   _mm512_cvttpd_epi32 (hi), 1);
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

    static F multiplyAdd (F a, F b, F c) { return vfmaq_f32 (c, a, b); }
    static F narrow (D lo, D hi) { return vcombine_f32 (vcvt_f32_f64 (lo), vcvt_f32_f64 (hi)); }
    static I truncate (D lo, D hi)
    {
        return vcombine_s32 (vmovn_s64 (vcvtq_s64_f64 (lo)), vmovn_s64 (vcvtq_s64_f64 (hi)));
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

// Renders whole batches from sample `k` on; returns the first sample not rendered.
template <class Arch>
inline int renderBatches (const Run& run, int k)
{
    // A copy of its own: the stores to the outputs cannot then change it, so the compiler
    // keeps its fields in registers instead of reading them again every batch.
    const Run r = run;
    using L = Lanes<Arch>;
    using F = typename L::F;
    using I = typename L::I;
    using D = typename L::D;
    constexpr int width = (int) F::size;
    constexpr int half = (int) D::size;

    const bool stereo = r.right != r.left;
    const F zero (0.0f), one (1.0f), tableEnd (1023.0f);
    const F invDuration (r.invDuration), rise (r.riseScale), fall (r.fallScale), norm (r.norm);
    const F leftGain (r.leftGain), rightGain (r.rightGain);
    const D position (r.position), speed (r.speed);
    const I minusOne (-1);
    alignas (64) int32_t intLanes[F::size];
    alignas (64) double doubleLanes[D::size];
    for (int j = 0; j < width; ++j)
        intLanes[(size_t) j] = j;
    for (int j = 0; j < half; ++j)
        doubleLanes[(size_t) j] = (double) j;
    const I laneOffsets = I::load_aligned (intLanes);
    const D halfOffsets = D::load_aligned (doubleLanes);
    alignas (64) int32_t frames[F::size];

    for (; k + width <= r.count; k += width)
    {
        // The same arithmetic as the scalar renderer: position + n * speed with n exact in
        // double, truncated (positions here are at least 1, so that is the floor).
        const D n0 = D ((double) (r.offset + k)) + halfOffsets;
        const D n1 = n0 + D ((double) half);
        const D p0 = position + n0 * speed;
        const D p1 = position + n1 * speed;
        {
            // Grains read forwards (or backwards) through memory: ask for the source a few
            // batches ahead, so the loads below seldom wait for it.
            const auto ahead = (int64_t) (r.position + (double) (r.offset + k + 32) * r.speed);
            __builtin_prefetch (reinterpret_cast<const void*> ((uintptr_t) r.left + (uintptr_t) (ahead * 4)));
            __builtin_prefetch (
                reinterpret_cast<const void*> ((uintptr_t) r.right + (uintptr_t) (ahead * 4)));
        }
        const F f = L::narrow (p0 - xsimd::trunc (p0), p1 - xsimd::trunc (p1));
        const I frameBatch = L::truncate (p0, p1) + minusOne;
        frameBatch.store_aligned (frames);

        const auto w = catmullRom (f, L::multiplyAdd);
        const auto interpolate = [&] (const Taps<F>& y)
        {
            return L::multiplyAdd (w.w3, y.y3,
                                   L::multiplyAdd (w.w2, y.y2, L::multiplyAdd (w.w1, y.y1, w.w0 * y.y0)));
        };
        F left, right;
        const auto readTransposed = [&]
        {
            left = interpolate (transposed<L> (r.left, frames));
            right = stereo ? interpolate (transposed<L> (r.right, frames)) : left;
        };
        if constexpr (L::nearby)
        {
            typename L::Span span;
            if (L::spanOf (frames, frameBatch, span))
            {
                left = interpolate (L::permuted (r.left, span));
                right = stereo ? interpolate (L::permuted (r.right, span)) : left;
            }
            else
            {
                readTransposed();
            }
        }
        else
        {
            readTransposed();
        }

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

// Renders samples `first` .. count - 1 in whole batches and hands what is left to `rest`, a
// narrower renderer built in its own file. Each instruction set's batches are compiled in its
// file alone: a function compiled for a wider set must never be the one a narrower file links.
template <class Arch>
inline void renderVectorFrom (const Run& r, int first, void (*rest) (const Run&, int))
{
    rest (r, renderBatches<Arch> (r, first));
}
} // namespace GrainKernel
