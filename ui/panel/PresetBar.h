#pragma once

#include "engine/UndoHistory.h"
#include "presets/PresetManager.h"
#include "ui/display/FaceClock.h"
#include "ui/display/ThemeManager.h"
#include "ui/panel/HardwareKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip above the screen: the selected track's preset name with its pack and track
// number, "<" and ">" to step through the track presets, and SAVE.
class PresetBar : public juce::Component, private FaceClock::Ticking
{
public:
    PresetBar (PresetManager& presets, ThemeManager& themes);

    std::function<int()> selectedTrackSource;
    // After INIT ALL TRACKS or CLEAR TRACK: the panel lets go of what pointed into the old
    // patterns (the selected step and its lock binding), as selecting a track does.
    std::function<void()> onTracksReset;
    // Where loads, clears and resets become undo steps; none: no steps.
    UndoHistory* history = nullptr;

    void refresh();
    // Loads the next (+1) or previous (-1) preset that is not a multi, wrapping round.
    void step (int direction);

    static constexpr int openFolderId = 10000, clearTrackId = 10001, initAllId = 10002;
    juce::PopupMenu buildPresetMenu();
    void handlePresetMenuResult (int result);
    void showPresetMenu();
    void showSaveMenu();
    void showSaveDialog (bool multi);

    enum class SaveOutcome
    {
        saved,
        exists, // a preset of that file name is there: ask before replacing it
        failed,
        nothing // no usable name
    };
    SaveOutcome save (bool multi, const juce::String& typedName, bool replace, juce::String* error = nullptr);

    const juce::String& getShownName() const { return shownName; }
    const juce::String& getShownCategory() const { return shownCategory; }
    bool getShownEdited() const { return shownEdited; }
    juce::Rectangle<int> getNameBox() const { return nameBox; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    bool tick() override
    {
        refresh();
        return false;
    }
    int selectedTrack() const { return selectedTrackSource ? selectedTrackSource() : 0; }
    void saveAsked (bool multi, const juce::String& typedName, bool replace);

    PresetManager& presets;
    ThemeManager& themes;
    HardwareKey prevKey, nextKey, saveKey;
    juce::Rectangle<int> nameBox;
    juce::String shownName, shownCategory;
    int shownTrack = 0;
    bool shownEdited = false;
};
