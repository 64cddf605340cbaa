/*
 * Holds the scalar renderer and picks the renderer used for the processor. `available` lists
 * "scalar" first, then each vector kernel the processor reports it can run, widest last, and
 * `best` takes the last entry once.
 */
#include "engine/GrainKernel.h"

#include <algorithm>
#include <cstdint>

namespace GrainKernel
{
void renderScalarFrom (const Run& r, int first)
{
    // A mono source passes the same pointer for both channels, so the right sample reuses the left
    // one instead of being interpolated again.
    const bool stereo = r.right != r.left;
    for (int k = first; k < r.count; ++k)
    {
        // The position is derived from `offset + k` each time rather than summed step by step, so
        // no error builds up over a run; for example, position 100.0, speed 0.5, offset 10 and k 2
        // read at 106.0.
        const double p = r.position + (double) (r.offset + k) * r.speed;
        const auto i = (int64_t) p;
        const auto w = catmullRom ((float) (p - (double) i));
        // Starting one frame before `i` means frames i-1 .. i+2 are read.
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
    // Asks the compiler's run-time check, which also makes sure the system saves the wide
    // registers; narrowest first, so the last is the best.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("sse4.2"))
        list.emplace_back ("sse4.2", [] (const Run& run) { renderSse42From (run, 0); });
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        list.emplace_back ("avx2", [] (const Run& run) { renderAvx2From (run, 0); });
    if (__builtin_cpu_supports ("avx512f"))
        list.emplace_back ("avx512f", [] (const Run& run) { renderAvx512From (run, 0); });
#endif
#if defined(__aarch64__)
    list.emplace_back ("neon64", [] (const Run& run) { renderNeonFrom (run, 0); });
#endif
    return list;
}

Renderer best()
{
    // A function-local static is set once, so the processor is queried only on the first call. The
    // list always holds "scalar", so `back()` always exists.
    static const Renderer chosen = available().back().second;
    return chosen;
}
} // namespace GrainKernel
