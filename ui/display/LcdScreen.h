#pragma once

#include "presets/Instrument.h"
#include "ui/display/FaceClock.h"
#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The LCD screen: for the selected track and the current page, a header, the page's view and
// eight parameter readouts, drawn in a fixed 384 x 288 logical space; a recorder view while
// the recorder is armed or recording. Clicks release latched notes, load samples, drag the
// sample's markers, edit steps and toggle the mixer's buttons.
class LcdScreen : public juce::Component, private FaceClock::Ticking
{
public:
    static constexpr float logicalWidth = 384.0f, logicalHeight = 288.0f;
    // Where the header ends and the value bars begin, in logical pixels.
    static constexpr int headerBottom = 27, footerTop = 188;

    LcdScreen (Instrument& processor, ThemeManager& themes);
    ~LcdScreen() override;

    std::function<void (int)> onTrackSelect;
    std::function<void (int)> onStepClick;
    bool dropHighlight = false;

    void setPage (int pageIndex, int selectedStep, int stepPage);
    int getPage() const { return page; }
    const juce::String& getPageName() const;

    // A short notice under the page view for a few seconds (a file that would not load).
    void showMessage (const juce::String& text, int forMs = 4000);
    // Where the file chooser opens: the folder of the last file loaded through it (the settings
    // key "lastSampleFolder"), else the music root.
    static juce::File lastSampleFolder();
    static void rememberSampleFolder (const juce::File& folder);
    static constexpr const char* lastFolderKey = "lastSampleFolder";
    const juce::String& getMessage() const { return message; }
    void openFileChooser (int track);

    // The waveform can be edited: a sound page, and the recorder neither armed nor recording.
    bool isGrainView() const;
    // Notes held by the keys' double tap or the tracks' HOLD.
    int totalLatched() const;
    const juce::String& getDragTarget() const { return dragTarget; }

    // Texts and rules of the screen, shared with the tests.
    static juce::String lengthText (double seconds, float lo, float hi);
    // Where the header draws a source's name and its length (" " + length text): right of the
    // badges, the length whole at the right end, the name in what is left.
    static std::pair<juce::Rectangle<float>, juce::Rectangle<float>>
    sampleTextAreas (const juce::String& length, bool motionBadge, int latched);
    static juce::String recordTimeText (int frames, double sampleRate);
    // The value a waveform drag at `u` (0..1 across the waveform) gives "start", "end" or
    // "position", with lo and hi the region's lower and upper ends.
    static float dragValue (const juce::String& target, float u, float lo, float hi);
    // The recordings folder as the screen names it: upper case, the home folder as "~".
    static juce::String recordingsText();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Frames painted so far (the developer modes measure the frame rate with it).
    int getPaintCount() const { return paintCount; }
    // Redraws asked for by the clock's ticks so far: the whole screen, or only the page's view.
    struct Redraws
    {
        int whole = 0, view = 0;
    };
    Redraws getRedraws() const { return redraws; }
    // One tick of the face's clock (also called directly by tests).
    void timerCallback();

private:
    // Something on the screen moves by itself: notes or grains sound, the clock runs, the
    // recorder is armed, a message shows. The screen then draws at the timer's rate.
    bool animating() const;
    // A digest of everything else the screen shows; it draws again only when this changes.
    juce::uint64 shownState() const;

    int paintCount = 0;
    Redraws redraws;
    juce::uint64 drawnState = 0;
    juce::uint32 changedAtMs = 0;
    bool tick() override;
    juce::Point<float> logical (const juce::MouseEvent& e) const;
    juce::RangedAudioParameter* resolve (const juce::String& base) const;
    float value (const char* base) const;
    std::pair<float, float> region() const;
    bool hasSample() const;
    bool mixerClick (juce::Point<float> p);
    bool seqClick (juce::Point<float> p);
    void applyDrag (float x);

    void paintHeader (juce::Graphics&);
    void paintRecorder (juce::Graphics&);
    void paintFooter (juce::Graphics&);

    Instrument& processor;
    ThemeManager& themes;
    std::unique_ptr<juce::FileChooser> chooser;
    int page = 0;
    int selectedStep = -1;
    int stepPage = 0;
    juce::String dragTarget;
    // The parameter a drag moves, fixed at mouse-down: a track change meanwhile (a key, MIDI,
    // the sequencer) must not move another parameter or leave a gesture open.
    juce::RangedAudioParameter* dragParameter = nullptr;
    int dragTrack = 0;
    juce::String message;
    juce::uint32 messageUntil = 0;
    int shownLoadFailures = 0; // of the preset library, so each failed source is told once
};
