#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The colours of one look of the instrument. Everything drawn takes its colours from the
// current theme; the five screen colours are the same in every theme.
struct Theme
{
    juce::String id;   // stored in the settings file
    juce::String name; // shown in the view menu
    juce::Colour panelTop, panel, line, textDim, text, knobLight, knobShade, knobGrip, knobPointer, keyFace,
        keyFaceAlt, keyBase, keyLabel, ledOff;
    bool colour = true; // false: the mono variant
    juce::Colour lcdBackground{ 0xff000000 };
    juce::Colour lcdInk{ 0xfff2f0eb };
    juce::Colour lcdDim{ 0xff5d5c59 };
    juce::Colour lcdLine{ 0xff1f1f21 };
    juce::Colour lcdUnlit{ 0xff1c1c1d };

    // Palette colour i (held in 0..7); the screen ink in a mono theme.
    juce::Colour slot (int i) const;
    // Menus, markers and selection.
    juce::Colour accent() const;
    // Track badges, grains, steps and key lamps of track t (0..3).
    juce::Colour trackColour (int track) const;
};

namespace Themes
{
constexpr int numPalette = 8;
// The orange that stands for every accent in the mono themes.
inline const juce::Colour monoAccent{ 0xffff5a1f };

const std::vector<Theme>& all();
const std::vector<juce::Colour>& palette();
Theme graphite (bool colour);
Theme white (bool colour);
} // namespace Themes
