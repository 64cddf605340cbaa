// The libFuzzer program: one binary for every reader, the one fuzzed named by VELMORRA_FUZZ_TARGET.
// Built by `make fuzz` with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const FuzzTargets::Target target = []
    {
        const char* name = std::getenv ("VELMORRA_FUZZ_TARGET");
        const auto found = FuzzTargets::find (name != nullptr ? name : "");
        if (found == nullptr)
        {
            std::fprintf (stderr, "VELMORRA_FUZZ_TARGET must be state, manifest, presets or audio\n");
            std::abort();
        }
        return found;
    }();
    target (data, size);
    return 0;
}
