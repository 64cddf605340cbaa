#pragma once

#include "ui/display/Theme.h"
#include "ui/panel/PanelLayout.h"

#include <juce_graphics/juce_graphics.h>

// The panel's own surface under its controls: the brushed face, the name, the VOICE and CLIP
// lamps, the screen's bezel, the hint line and the octave or step-page read-out.
namespace PanelSurface
{
// What the surface shows that changes while playing.
struct Shown
{
    float level = 0.0f; // the meter's shown level, 0..1
    bool stepsPage = false;
    int stepPage = 0;
    int octave = 0;
};

void paint (juce::Graphics& g, const Theme& theme, const PanelLayout& layout, juce::Rectangle<int> bounds,
            const Shown& shown);

// The shown levels above which the VOICE and CLIP lamps light.
constexpr float voiceLampLevel = 0.01f, clipLampLevel = 0.98f;

// The CLIP lamp's and the REC key's red.
inline const juce::Colour clipRed{ 0xffff3b3b };
} // namespace PanelSurface
