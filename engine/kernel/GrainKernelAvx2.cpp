/*
 * Renders AVX2 batches and hands the remaining samples to the SSE4.2 renderer.
 */
#include "engine/kernel/GrainKernelVector.h"

namespace GrainKernel
{
void renderAvx2From (const Run& run, int first)
{
    renderVectorFrom<xsimd::avx2> (run, first, renderSse42From);
}
} // namespace GrainKernel
