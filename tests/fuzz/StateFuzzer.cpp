// libFuzzer target for restoring a state: the fuzzer's bytes go to setStateInformation as they
// are, and (every other input) as the XML text inside a valid envelope, so that the parser and
// the restore behind it are reached too. Built by `make fuzz`, not part of `make test`.
#include "engine/VelmoraProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = []
    {
        auto* p = new VelmoraProcessor();
        p->prepareToPlay (48000.0, 512);
        return p;
    }();
    juce::ignoreUnused (juce);

    if (size > 0 && (data[0] & 1) != 0)
    {
        juce::MemoryBlock wrapped;
        const uint32_t magic = 0x21324356, length = (uint32_t) (size - 1);
        wrapped.append (&magic, 4);
        wrapped.append (&length, 4);
        wrapped.append (data + 1, size - 1);
        wrapped.append ("", 1);
        processor->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }
    else
    {
        processor->setStateInformation (data, (int) size);
    }

    // Whatever was restored must play and save.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor->playing = true;
    processor->processBlock (buffer, midi);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return 0;
}
