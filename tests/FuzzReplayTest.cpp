#include "fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Every committed fuzzer input (the seeds, and each crash the fuzzers found) run through the
// reader it was found for. Run in the AddressSanitizer build, so a read past a buffer fails here
// as it did in the fuzzer.
TEST (FuzzReplay, CommittedInputsStayHarmless)
{
    const juce::File fuzz (VELMORRA_FUZZ_DIR);
    for (const auto* name : { "state", "manifest", "presets", "audio" })
    {
        SCOPED_TRACE (name);
        const auto target = FuzzTargets::find (name);
        ASSERT_NE (target, nullptr);
        auto inputs =
            fuzz.getChildFile ("corpus").getChildFile (name).findChildFiles (juce::File::findFiles, false);
        ASSERT_FALSE (inputs.isEmpty()) << "every target has its seeds";
        inputs.addArray (fuzz.getChildFile ("regressions")
                             .getChildFile (name)
                             .findChildFiles (juce::File::findFiles, false));
        for (const auto& input : inputs)
        {
            SCOPED_TRACE (input.getFileName().toStdString());
            juce::MemoryBlock data;
            ASSERT_TRUE (input.loadFileAsData (data));
            target (static_cast<const uint8_t*> (data.getData()), data.getSize());
        }
    }
}
