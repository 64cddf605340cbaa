#pragma once

#include "platform/SettingsFile.h"
#include "ui/display/Theme.h"

#include <juce_events/juce_events.h>

// The current theme, shared by every component of the process: hold it through
// juce::SharedResourcePointer<ThemeManager>. Reads the stored choice at start, stores a new
// one and tells its listeners. Message thread only.
class ThemeManager : public juce::ChangeBroadcaster
{
public:
    ThemeManager();

    const Theme& theme() const { return Themes::all()[current]; }
    size_t getCurrent() const { return current; }
    // Out of range or already selected: nothing happens.
    void select (size_t index);

    // The interface scales the view menu offers.
    static const std::vector<float>& scaleOptions();

private:
    juce::SharedResourcePointer<SettingsFile> settings;
    size_t current = 0;
};
