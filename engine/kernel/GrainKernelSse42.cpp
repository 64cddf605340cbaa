#include "engine/kernel/GrainKernelVector.h"

namespace GrainKernel
{
void renderSse42 (const Run& run)
{
    renderVector<xsimd::sse4_2> (run);
}
} // namespace GrainKernel
