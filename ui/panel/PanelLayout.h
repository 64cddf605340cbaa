#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Where everything sits on the panel, in panel pixels, worked out from its bounds: the header
// (name, lamps, preset bar, INFO and VIEW), the screen and its page keys, the encoders, the
// column of master, meter, tempo and transport, the note keys and the hint line.
struct PanelLayout
{
    static constexpr int numEncoders = 8, numNoteKeys = 16;

    juce::Rectangle<int> header, lamps, presetBar, infoKey, viewKey, infoPanel;
    juce::Rectangle<int> screenBezel, screen, trackKeys;
    std::vector<juce::Rectangle<int>> pageKeys;
    std::array<juce::Rectangle<int>, numEncoders> encoders;
    juce::Rectangle<int> master, levelMeter, tempo, play, rec, octaveDown, octaveUp, octaveLabel, scale;
    std::array<juce::Rectangle<int>, numNoteKeys> noteKeys;
    juce::Rectangle<int> hint;

    static PanelLayout compute (juce::Rectangle<int> bounds, int numPageKeys);
};
