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
        const float f = (float) (p - (double) i);
        const float f2 = f * f;
        const float f3 = f2 * f;
        const float w0 = -0.5f * f + f2 - 0.5f * f3;
        const float w1 = 1.0f - 2.5f * f2 + 1.5f * f3;
        const float w2 = 0.5f * f + 2.0f * f2 - 1.5f * f3;
        const float w3 = -0.5f * f2 + 0.5f * f3;
        const float* l = r.left + i - 1;
        const float left = w0 * l[0] + w1 * l[1] + w2 * l[2] + w3 * l[3];
        float right = left;
        if (stereo)
        {
            const float* q = r.right + i - 1;
            right = w0 * q[0] + w1 * q[1] + w2 * q[2] + w3 * q[3];
        }

        const float t = (float) (r.age + k) * r.invDuration;
        const float u = std::min (t * r.riseScale, (1.0f - t) * r.fallScale);
        const float window = r.window[(size_t) (std::clamp (u, 0.0f, 1.0f) * 1023.0f)];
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
