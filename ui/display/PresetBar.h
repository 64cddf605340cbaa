#pragma once

#include "library/PresetManager.h"
#include "ui/display/ThemeManager.h"
#include "ui/panel/HardwareKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip above the screen: the selected track's preset name with its pack and track
// number, "<" and ">" to step through the track presets, and SAVE.
class PresetBar : public juce::Component, private juce::Timer
{
public:
    PresetBar (PresetManager& presets, ThemeManager& themes);

    std::function<int()> selectedTrackSource;
    // SAVE and a click on the name open menus; the panel installs them until the bar has its own.
    std::function<void()> onSave, onNameClick;

    void refresh();
    // Loads the next (+1) or previous (-1) preset that is not a multi, wrapping round.
    void step (int direction);

    const juce::String& getShownName() const { return shownName; }
    const juce::String& getShownCategory() const { return shownCategory; }
    juce::Rectangle<int> getNameBox() const { return nameBox; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override { refresh(); }
    int selectedTrack() const { return selectedTrackSource ? selectedTrackSource() : 0; }

    PresetManager& presets;
    ThemeManager& themes;
    HardwareKey prevKey, nextKey, saveKey;
    juce::Rectangle<int> nameBox;
    juce::String shownName, shownCategory;
    int shownTrack = 0;
};
