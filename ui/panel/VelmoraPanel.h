#pragma once

#include "presets/Instrument.h"
#include "ui/display/FaceClock.h"
#include "ui/display/InfoPanel.h"
#include "ui/display/LcdScreen.h"
#include "ui/display/Pages.h"
#include "ui/display/ThemeManager.h"
#include "ui/display/VelmoraLookAndFeel.h"
#include "ui/panel/Encoder.h"
#include "ui/panel/HardwareKey.h"
#include "ui/panel/KeyPlayer.h"
#include "ui/panel/LevelMeter.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PresetBar.h"
#include "ui/panel/TempoDisplay.h"
#include "ui/panel/TrackKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The instrument's face: a fixed 960 x 520 layout of screen, encoders, keys and read-outs that
// the editor scales as a whole. It talks to the engine only through parameters and the few
// shared fields of the processor, and keeps every display in step from a 30 Hz timer.
class VelmoraPanel : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public juce::ChangeListener,
                     public juce::AudioProcessorValueTreeState::Listener,
                     private FaceClock::Ticking
{
public:
    static constexpr int panelWidth = 960, panelHeight = 520;
    static constexpr int numKeys = 16;

    explicit VelmoraPanel (Instrument& processor);
    ~VelmoraPanel() override;

    std::function<void (float)> setEditorScale;
    std::function<float()> getEditorScale;

    void selectPage (int page);
    void selectTrack (int track);
    void toggleTransport();
    // Octave on the note pages, step page on SEQ.
    void shiftOctave (int direction);
    void updateInfoKey();
    void showViewMenu();
    void showScaleMenu();
    void updateNoteKeys();
    void updateStepKeys();

    // The sixteen keys: a press plays key k's note (or edits step k on SEQ), a release ends
    // what that press started. Both come from the mouse and the computer keyboard.
    void notePressed (int key);
    // A note key pressed or released with the mouse.
    void mousePressed (int key, bool pressed);
    void noteReleased (int key);
    // Step k of the shown step page: toggle, Shift selects, Alt clears.
    void stepPressed (int key, juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers);
    void stepClicked (int step, juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers);
    // The SEQ page's step encoders show the selected step (or the defaults without one).
    void syncStepProxies();
    // Ends every note a key still holds (focus lost, window minimised); latched notes stay.
    void releaseSoundingKeys();
    // Takes the notes played since the last tick: the last one, and a chord for the selected step.
    // True when a note came.
    bool takeIncomingNotes (juce::uint32 now);
    // Takes what came in from MIDI devices or the host since the last tick, for the key lamps.
    // True when something came.
    bool takeOutsideMidi();
    bool outsideNoteOn (int note) const;

    // The menus as built, for showing and for inspection.
    juce::PopupMenu buildViewMenu();
    juce::PopupMenu buildScaleMenu();
    void handleViewMenuResult (int result);
    // Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y), and the VIEW menu's entries.
    void undo();
    void redo();
    // The right-click menu of an encoder or the tempo display.
    void showControlMenu (Encoder& encoder);
    void showTempoMenu();
    void handleScaleMenuResult (int result);

    // The note key k plays on the current octave and scale (may be above 127).
    int keyNote (int key) const;
    // Starts loading the first of the files that may be audio, in the background (the next is
    // tried when it fails); false when none may be, and the screen says why.
    bool loadDroppedFiles (const juce::StringArray& files);

    int getCurrentPage() const { return currentPage; }
    int getSelectedStep() const { return selectedStep; }
    void setSelectedStep (int step) { selectedStep = step; }
    int getStepPage() const { return stepPage; }
    int getLastNote() const { return lastNote; }

    // Access for tests and the developer modes.
    Encoder& getEncoder (int index) { return *encoders[(size_t) index]; }
    Encoder& getMasterEncoder() { return masterEncoder; }
    HardwareKey& getPageKey (int index) { return *pageKeys[(size_t) index]; }
    HardwareKey& getNoteKey (int index) { return *noteKeys[(size_t) index]; }
    HardwareKey& getScaleKey() { return scaleKey; }
    HardwareKey& getPlayKey() { return playKey; }
    HardwareKey& getRecKey() { return recKey; }
    HardwareKey& getInfoKey() { return infoKey; }
    LcdScreen& getScreen() { return screen; }
    InfoPanel& getInfoPanel() { return infoPanel; }
    PresetBar& getPresetBar() { return presetBar; }
    TrackKeys& getTrackKeys() { return trackKeys; }
    Instrument& getProcessor() { return processor; }
    ThemeManager& getThemes() { return *themes; }

    // The theme-change handling, run at once (the capture modes switch themes and draw).
    void applyThemeChange();
    // The developer capture modes (started by the app) keep their frame recorder here.
    void setFrameRecorder (std::unique_ptr<juce::Timer> recorder) { frameRecorder = std::move (recorder); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterChanged (const juce::String& id, float value) override;
    // One tick of the face's clock: every display brought up to date (also called by tests).
    void timerCallback();

private:
    bool loadDroppedFrom (int track, const juce::StringArray& files, int first,
                          const juce::File& failedBefore);
    void bindEncoders (int track);
    void openAudioSettings();
    void updateTransportLamps();
    void startAutomaticUpdateCheck();
    void updateNoteLamps();
    int stepLength() const;
    void selectStep (int step);
    std::array<Encoder*, 9> allEncoders()
    {
        return { encoders[0].get(), encoders[1].get(), encoders[2].get(),
                 encoders[3].get(), encoders[4].get(), encoders[5].get(),
                 encoders[6].get(), encoders[7].get(), &masterEncoder };
    }
    // The face again after a state came back (undo, redo).
    void refreshAfterRestore();
    // Blinks the control learning a controller, says what was learned and what a mapped
    // controller moved; true when something on the face changed.
    bool updateMidiLearn (juce::uint32 now);
    int shownLearnedCount = 0;

    std::unique_ptr<juce::Timer> frameRecorder;
    Instrument& processor;
    juce::SharedResourcePointer<ThemeManager> themes;
    VelmoraLookAndFeel lookAndFeel;
    PresetBar presetBar;
    HardwareKey viewKey, infoKey;
    InfoPanel infoPanel;
    LcdScreen screen;
    TrackKeys trackKeys;
    int boundTrack = -1;
    std::vector<std::unique_ptr<HardwareKey>> pageKeys;
    std::vector<std::unique_ptr<Encoder>> encoders;
    Encoder masterEncoder;
    LevelMeter levelMeter;
    TempoDisplay tempoDisplay;
    HardwareKey recKey, playKey, octaveDownKey, octaveUpKey, scaleKey;

    // The key row.
    int cachedScaleType = -1, cachedScaleRoot = -1;
    int selectedStep = -1;
    int stepPage = 0;
    bool syncingProxies = false;
    int lastNote = 60;
    juce::Array<int> capturedNotes;
    juce::uint32 captureStartMs = 0;
    bool spaceLatch = false;
    // Notes sounding from outside (MIDI devices, the host), by channel: they light their keys.
    std::array<std::array<bool, 128>, 16> outsideNotes{};
    std::vector<std::unique_ptr<HardwareKey>> noteKeys;
    KeyPlayer keys;

    int currentPage = 0;
    PanelLayout layout;
    juce::uint32 changedAtMs = 0;
    bool moving = false; // something on the panel moved at the last tick
    int litLamps = 0;    // the VOICE (1) and CLIP (2) lamps as last drawn
    bool tick() override
    {
        timerCallback();
        return moving;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPanel)
};
