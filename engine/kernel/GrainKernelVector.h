#pragma once

// The vector renderer, written once for every instruction set: each file that includes this
// compiles it for its own (see GrainKernel.h for what a run computes). Positions and their
// integer and fractional parts are computed per lane in double precision, as the scalar
// renderer does; everything after that is done for a whole batch of samples.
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
    constexpr std::size_t laneCount = F::size;
    constexpr int lanes = (int) laneCount;

    alignas (64) int32_t index[laneCount];
    alignas (64) float fraction[laneCount];
    alignas (64) int32_t laneOffsets[laneCount];
    for (int j = 0; j < lanes; ++j)
        laneOffsets[j] = j;
    const I offsets = I::load_aligned (laneOffsets);

    const bool stereo = r.right != r.left;
    const F half (0.5f), minusHalf (-0.5f), one (1.0f), two (2.0f), twoAndHalf (2.5f), oneAndHalf (1.5f);
    const F zero (0.0f), tableEnd (1023.0f);
    const F invDuration (r.invDuration), rise (r.riseScale), fall (r.fallScale), norm (r.norm);
    const F leftGain (r.leftGain), rightGain (r.rightGain);

    int k = 0;
    for (; k + lanes <= r.count; k += lanes)
    {
        for (int j = 0; j < lanes; ++j)
        {
            const double p = r.position + (double) (k + j) * r.speed;
            const auto i = (int64_t) p; // positions here are at least 1: truncation is floor
            index[j] = (int32_t) (i - 1);
            fraction[j] = (float) (p - (double) i);
        }
        const I taps = I::load_aligned (index);
        const F f = F::load_aligned (fraction);

        const F f2 = f * f;
        const F f3 = f2 * f;
        const F w0 = (minusHalf * f + f2) - half * f3;
        const F w1 = (one - twoAndHalf * f2) + oneAndHalf * f3;
        const F w2 = (half * f + two * f2) - oneAndHalf * f3;
        const F w3 = minusHalf * f2 + half * f3;

        auto interpolate = [&] (const float* channel)
        {
            const F y0 = F::gather (channel, taps);
            const F y1 = F::gather (channel + 1, taps);
            const F y2 = F::gather (channel + 2, taps);
            const F y3 = F::gather (channel + 3, taps);
            return ((w0 * y0 + w1 * y1) + w2 * y2) + w3 * y3;
        };
        const F left = interpolate (r.left);
        const F right = stereo ? interpolate (r.right) : left;

        const F t = xsimd::to_float (offsets + I (r.age + k)) * invDuration;
        const F u = xsimd::min (t * rise, (one - t) * fall);
        const I slot = xsimd::to_int (xsimd::min (xsimd::max (u, zero), one) * tableEnd);
        const F window = F::gather (r.window, slot);

        const F a = (F::load_unaligned (r.levels + k) * window) * norm;
        (F::load_unaligned (r.outLeft + k) + (leftGain * a) * left).store_unaligned (r.outLeft + k);
        (F::load_unaligned (r.outRight + k) + (rightGain * a) * right).store_unaligned (r.outRight + k);
    }

    renderScalarFrom (r, k); // the last samples, fewer than a batch
}
} // namespace GrainKernel
