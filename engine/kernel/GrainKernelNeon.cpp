/*
 * Renders NEON batches and hands the remaining samples to the scalar renderer.
 */
#include "engine/kernel/GrainKernelVector.h"

namespace GrainKernel
{
void renderNeonFrom (const Run& run, int first)
{
    renderVectorFrom<xsimd::neon64> (run, first, renderScalarFrom);
}
} // namespace GrainKernel
