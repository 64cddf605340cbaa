#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events for calling a component's handlers directly, at `p` in its own coordinates.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                 int clicks = 1, std::optional<juce::Point<float>> down = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, down.value_or (p), now, clicks, false);
}
