/*
 * Renders SSE4.2 batches and hands the remaining samples to the scalar renderer.
 */
#include "engine/kernel/GrainKernelVector.h"

namespace GrainKernel
{
void renderSse42From (const Run& run, int first)
{
    renderVectorFrom<xsimd::sse4_2> (run, first, renderScalarFrom);
}
} // namespace GrainKernel
