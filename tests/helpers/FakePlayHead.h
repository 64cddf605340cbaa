#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host's play head whose answer the test sets before each block.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void set (std::optional<double> bpm, std::optional<double> ppq, bool isPlaying)
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        if (ppq)
            info.setPpqPosition (*ppq);
        info.setIsPlaying (isPlaying);
        position = info;
    }
};
