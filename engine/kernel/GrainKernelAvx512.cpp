/*
 * Renders AVX-512 batches and hands the remaining samples to the AVX2 renderer.
 */
#include "engine/kernel/GrainKernelVector.h"

namespace GrainKernel
{
void renderAvx512From (const Run& run, int first)
{
    renderVectorFrom<xsimd::avx512f> (run, first, renderAvx2From);
}
} // namespace GrainKernel
