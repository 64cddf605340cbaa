/*
 * Turns the shared output level into lit segments. Each clock tick raises the shown level to the
 * target at once or lets it fall, and repaints only on a change. Paint maps the shown level
 * through litSegments.
 */
#include "ui/panel/LevelMeter.h"

#include <cmath>

LevelMeter::LevelMeter (ThemeManager& manager, const std::atomic<float>& outputLevel)
    : themes (manager), level (outputLevel)
{
}

int LevelMeter::litSegments (float value)
{
    // Written as "not greater than" so that zero, negatives and NaN all give no segments.
    if (! (value > 0.0f))
        return 0;
    const float db = std::max (20.0f * std::log10 (value), -60.0f);
    // One segment per 5 dB above -60. For example, 0.1 is -20 dB, and (40 / 5) = 8 segments; 1.0
    // gives 12.
    return juce::jlimit (0, 12, juce::roundToInt ((db + 60.0f) / 5.0f));
}

void LevelMeter::timerCallback()
{
    const float target = level.load();
    // For example, shown 0.5 with target 0.2 falls to 0.425 on this tick.
    float next = shownLevel < target ? target : shownLevel * 0.85f;
    // The fall goes all the way down: below -60 dB nothing is shown, so digital silence leaves
    // no segment (and no VOICE lamp) lit.
    if (next < silence)
        next = 0.0f;
    if (next != shownLevel)
    {
        shownLevel = next;
        repaint();
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const float pitch = (float) getWidth() / 12.0f;
    const int lit = litSegments (shownLevel);
    for (int i = 0; i < 12; ++i)
    {
        // The first eight segments use the theme's text colour, the next three one fixed colour
        // and the last another. Unlit segments are a translucent grey.
        juce::Colour on = i < 8 ? t.text : i < 11 ? juce::Colour (0xffffb340) : juce::Colour (0xffff3b3b);
        g.setColour (i < lit ? on : juce::Colour (0x40808080));
        g.fillRoundedRectangle ((float) i * pitch, 0.0f, std::max (pitch - 3.0f, 0.0f), (float) getHeight(),
                                1.0f);
    }
}
