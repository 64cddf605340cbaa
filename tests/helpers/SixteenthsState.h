#pragma once

#include "engine/VelmoraProcessor.h"
#include "library/Seq.h"
#include "library/Tracks.h"

// The state the host tests play: track 1 on the sine waveform with all 16 steps on at 1/16,
// short envelopes and grains so that every step is a clear onset after a silence. Empty when
// the sine cannot be loaded.
inline juce::MemoryBlock sixteenthsState()
{
    VelmoraProcessor p;
    juce::MemoryBlock state;
    if (! p.loadWaveform (0, "sine", false))
        return state;
    for (int i = 0; i < 16; ++i)
    {
        Seq::Step step;
        step.on = true;
        step.notes = { 60, -1, -1, -1 };
        p.getSequencer().setStep (0, i, step);
    }
    for (const auto& [name, value] : { std::pair{ "attack", 1.0f },
                                       { "release", 10.0f },
                                       { "size", 20.0f },
                                       { "density", 100.0f },
                                       { "spray", 0.0f },
                                       { "seqlen", 16.0f } })
        p.setParameterValue (Tracks::id (0, name), value);
    p.getStateInformation (state);
    return state;
}
