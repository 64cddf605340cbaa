#pragma once

// The vector renderer, four samples at a time, for an instruction set with 128-bit registers;
// the file that includes it compiles it for its own (see GrainKernel.h for what a run computes).
// Positions and their integer and fractional parts are computed per lane in double precision,
// as the scalar renderer does; everything after that is done for the four samples at once.
#include "engine/GrainKernel.h"

#include <xsimd/xsimd.hpp>

#include <cstddef>
#include <cstdint>

namespace GrainKernel
{
template <class Arch>
inline void renderVector (const Run& r)
{
    using F = xsimd::batch<float, Arch>;
    using I = xsimd::batch<int32_t, Arch>;
    using D = xsimd::batch<double, Arch>;
    static_assert (F::size == 4, "the taps are transposed four samples at a time");

    const bool stereo = r.right != r.left;
    const F half (0.5f), minusHalf (-0.5f), one (1.0f), two (2.0f), twoAndHalf (2.5f), oneAndHalf (1.5f);
    const F zero (0.0f), tableEnd (1023.0f);
    const F invDuration (r.invDuration), rise (r.riseScale), fall (r.fallScale), norm (r.norm);
    const F leftGain (r.leftGain), rightGain (r.rightGain);
    const I laneOffsets{ 0, 1, 2, 3 };
    alignas (16) int32_t slots[4];

    int k = 0;
    for (; k + 4 <= r.count; k += 4)
    {
        // Per lane, in double precision as the scalar renderer: the frame before the position
        // and the fraction past it. Kept in registers; a round trip through memory would stall.
        int64_t frame[4];
        float fraction[4];
        for (int j = 0; j < 4; ++j)
        {
            const double p = r.position + (double) (r.offset + k + j) * r.speed;
            const auto i = (int64_t) p; // positions here are at least 1: truncation is floor
            frame[j] = i - 1;
            fraction[j] = (float) (p - (double) i);
        }
        const F f{ fraction[0], fraction[1], fraction[2], fraction[3] };

        const F f2 = f * f;
        const F f3 = f2 * f;
        const F w0 = (minusHalf * f + f2) - half * f3;
        const F w1 = (one - twoAndHalf * f2) + oneAndHalf * f3;
        const F w2 = (half * f + two * f2) - oneAndHalf * f3;
        const F w3 = minusHalf * f2 + half * f3;

        // Each lane's four frames are one unaligned load; a 4 x 4 transpose turns them into the
        // first, second, third and fourth taps of all four lanes.
        auto interpolate = [&] (const float* channel)
        {
            const F r0 = F::load_unaligned (channel + frame[0]);
            const F r1 = F::load_unaligned (channel + frame[1]);
            const F r2 = F::load_unaligned (channel + frame[2]);
            const F r3 = F::load_unaligned (channel + frame[3]);
            const D t0 = xsimd::bitwise_cast<D> (xsimd::zip_lo (r0, r1));
            const D t1 = xsimd::bitwise_cast<D> (xsimd::zip_hi (r0, r1));
            const D t2 = xsimd::bitwise_cast<D> (xsimd::zip_lo (r2, r3));
            const D t3 = xsimd::bitwise_cast<D> (xsimd::zip_hi (r2, r3));
            const F y0 = xsimd::bitwise_cast<F> (xsimd::zip_lo (t0, t2));
            const F y1 = xsimd::bitwise_cast<F> (xsimd::zip_hi (t0, t2));
            const F y2 = xsimd::bitwise_cast<F> (xsimd::zip_lo (t1, t3));
            const F y3 = xsimd::bitwise_cast<F> (xsimd::zip_hi (t1, t3));
            return ((w0 * y0 + w1 * y1) + w2 * y2) + w3 * y3;
        };
        const F left = interpolate (r.left);
        const F right = stereo ? interpolate (r.right) : left;

        const F t = xsimd::to_float (laneOffsets + I (r.age + k)) * invDuration;
        const F u = xsimd::min (t * rise, (one - t) * fall);
        xsimd::to_int (xsimd::min (xsimd::max (u, zero), one) * tableEnd).store_aligned (slots);
        const F window{ r.window[slots[0]], r.window[slots[1]], r.window[slots[2]], r.window[slots[3]] };

        const F a = (F::load_unaligned (r.levels + k) * window) * norm;
        (F::load_unaligned (r.outLeft + k) + (leftGain * a) * left).store_unaligned (r.outLeft + k);
        (F::load_unaligned (r.outRight + k) + (rightGain * a) * right).store_unaligned (r.outRight + k);
    }

    renderScalarFrom (r, k); // the last samples, fewer than a batch
}
} // namespace GrainKernel
