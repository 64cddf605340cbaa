#include "engine/GrainKernel.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cstdint>

namespace GrainKernel
{
// Each built for its own instruction set, in a file of its own.
#if defined(__x86_64__) || defined(_M_X64)
void renderSse42 (const Run&);
#endif

void renderScalarFrom (const Run& r, int first)
{
    const bool stereo = r.right != r.left;
    for (int k = first; k < r.count; ++k)
    {
        const double p = r.position + (double) (r.offset + k) * r.speed;
        const auto i = (int64_t) p;
        const auto w = catmullRom ((float) (p - (double) i));
        const float left = interpolate (w, r.left + i - 1);
        const float right = stereo ? interpolate (w, r.right + i - 1) : left;
        const float window =
            windowAt (r.window, (float) (r.age + k) * r.invDuration, r.riseScale, r.fallScale);
        const float a = r.levels[k] * window * r.norm;
        r.outLeft[k] += r.leftGain * a * left;
        r.outRight[k] += r.rightGain * a * right;
    }
}

void renderScalar (const Run& run)
{
    renderScalarFrom (run, 0);
}

std::vector<std::pair<const char*, Renderer>> available()
{
    std::vector<std::pair<const char*, Renderer>> list{ { "scalar", renderScalar } };
#if defined(__x86_64__) || defined(_M_X64)
    const auto cpu = xsimd::available_architectures();
    // Wider renderers (AVX2, AVX-512) were measured slower here: their hardware gathers cost
    // more than four plain loads. SSE4.2 is the one worth its file.
    if (cpu.sse4_2)
        list.emplace_back ("sse4.2", renderSse42);
#endif
    return list;
}

Renderer best()
{
    static const Renderer chosen = available().back().second;
    return chosen;
}
} // namespace GrainKernel
