/*
 * Tests the instrument panel's sixteen note keys and track keys, driving them the way a player
 * would and reading back what they did. They cover double-tap latching, the mapping of keys
 * through scale, root and octave, notes that must not hang, and step editing on the SEQ page. They
 * also cover chord entry from incoming notes, drawing a disabled key, and lamps lit by outside
 * MIDI. The KeysTest fixture builds a fresh Instrument with a VelmoraPanel on it for each test,
 * and its helpers tap keys, query sounding notes on any channel, and count latches. TrackKeysTest
 * does the same for the strip of track keys, reading track parameters through their "tN_base" ids.
 */
#include "helpers/MenuEntries.h"
#include "helpers/MouseEvents.h"
#include "presets/Instrument.h"
#include "sequencing/Scales.h"
#include "ui/panel/TrackKeys.h"
#include "ui/panel/VelmoraPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The none, shift and alt modifier sets are passed to stepPressed and stepClicked to pick
// toggling, selecting or clearing.
struct KeysTest : ::testing::Test
{
    Instrument processor;
    std::unique_ptr<VelmoraPanel> panel = std::make_unique<VelmoraPanel> (processor);
    const juce::ModifierKeys none, shift{ juce::ModifierKeys::shiftModifier },
        alt{ juce::ModifierKeys::altModifier };

    // A press followed at once by a release; two of these in a row fall within the double-tap
    // window.
    void tap (int k)
    {
        panel->notePressed (k);
        panel->noteReleased (k);
    }
    // Mask 0xffff covers all sixteen MIDI channels, so a note counts as on whichever channel
    // carried it.
    bool on (int note) { return processor.getKeyboardState().isNoteOnForChannels (0xffff, note); }
    // Counts the notes whose heldChannel entry is non-zero, i.e. the notes latched by a double
    // tap.
    int latchedCount()
    {
        int count = 0;
        for (auto& channel : processor.heldChannel)
            count += channel.load() != 0 ? 1 : 0;
        return count;
    }
    // Reads from whatever track is selected at the time of the call, not from a fixed track.
    Seq::Step step (int s) { return processor.getSequencer().getStep (processor.selectedTrack.load(), s); }
    void toSeq()
    {
        panel->selectPage (Pages::seq);
        ASSERT_EQ (panel->getCurrentPage(), Pages::seq);
    }
};

// Real sleep: 400 ms outlasts the 350 ms double-tap window, so the next tap starts fresh.
void pause (int ms)
{
    juce::Thread::sleep (ms);
}
} // namespace

// The double tap that latches a note, step by step as a player would find it.
TEST_F (KeysTest, DoubleTapHoldsAndATapReleases)
{
    // With the default root, scale and octave, key 0 plays note 60 (C3) and key 4 plays 64 (E3).
    tap (0);
    tap (0);
    EXPECT_NE (processor.heldChannel[60].load(), 0) << "double tap C3 -> HOLD";
    EXPECT_TRUE (on (60));

    tap (4);
    EXPECT_EQ (processor.heldChannel[64].load(), 0) << "single tap E3 -> no HOLD";
    EXPECT_FALSE (on (64));

    pause (400);
    tap (4);
    EXPECT_EQ (processor.heldChannel[64].load(), 0) << "two taps slower than 350 ms -> no HOLD";

    // A single tap on a latched note releases it instead of playing it again.
    tap (0);
    EXPECT_EQ (processor.heldChannel[60].load(), 0) << "tap on held C3 -> released";
    EXPECT_FALSE (on (60));

    tap (0);
    tap (0);
    tap (7);
    tap (7);
    EXPECT_EQ (latchedCount(), 2) << "C3 and G3 held";

    pause (400);
    panel->notePressed (2);
    // The octave moves while key 2 is down: D3 (62) must stop, and the release that follows must
    // not sound D4 (74), which the key now maps to.
    panel->shiftOctave (1);
    panel->noteReleased (2);
    EXPECT_FALSE (on (62)) << "octave shift while key held -> D3 released";
    EXPECT_FALSE (on (74)) << "D4 never on";

    // After +1 octave, key 0 is 60 + 12 = 72.
    EXPECT_EQ (panel->keyNote (0), 72);
    EXPECT_EQ (panel->getNoteKey (0).getButtonText(), "C4") << "OCT +1 -> first key C4";
    // The octave is clamped to -3..3: 1 + 5 = 6 is held at 3, and 3 - 8 = -5 is held at -3.
    panel->shiftOctave (5);
    EXPECT_EQ (processor.octave.load(), 3) << "octave clamped to +3";
    panel->shiftOctave (-8);
    EXPECT_EQ (processor.octave.load(), -3) << "octave clamped to -3";
}

TEST_F (KeysTest, NoDoubleTapLatchWhileTheTrackHolds)
{
    // With the track's hold parameter on, double taps latch nothing.
    processor.setParameterValue ("hold", 1.0f);
    tap (0);
    tap (0);
    EXPECT_EQ (latchedCount(), 0);
}

// Key 15 lands whole octaves plus a remainder past the first key. Minor Pentatonic has 5 notes per
// octave, so 15 = 3×5 gives 60 + 36. Major from D has 7, so 15 = 2×7 + 1 gives 62 + 24 + 2. Whole
// Tone has 6, so 15 = 2×6 + 3 gives 72 + 24 + 6. Chromatic gives 60 + 15 = 75.
TEST_F (KeysTest, KeysMapThroughScaleRootAndOctave)
{
    struct Case
    {
        const char* scale;
        int root, octave;
        std::vector<const char*> labels; // the first keys' labels
        int lastKey;                     // note of key 15, or -1 when past the keyboard
    };
    const Case cases[] = {
        { "Chromatic", 0, 0, { "C3", "C#3", "D3" }, 75 },
        { "Minor Pentatonic", 0, 0, { "C3", "D#3", "F3", "G3", "A#3", "C4" }, 60 + 36 },
        { "Major", 2, 0, { "D3", "E3", "F#3", "G3", "A3", "B3", "C#4", "D4" }, 62 + 24 + 2 },
        { "Major", 9, -1, { "A1", "B1", "C#2" }, 57 - 12 + 24 + 2 },
        { "Whole Tone", 0, 1, { "C4", "D4", "E4", "F#4", "G#4", "A#4", "C5" }, 72 + 24 + 6 },
        { "Minor Pentatonic", 0, 3, { "C6", "D#6", "F6", "G6", "A#6", "C7" }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale + juce::String (" root ") + juce::String (c.root) + " octave " +
                      juce::String (c.octave));
        // updateNoteKeys must run after the scale and octave change, or the key labels keep their
        // old notes.
        processor.setScale (Scales::indexOf (c.scale), c.root);
        processor.octave = c.octave;
        panel->updateNoteKeys();
        for (size_t k = 0; k < c.labels.size(); ++k)
            EXPECT_EQ (panel->getNoteKey ((int) k).getButtonText(), c.labels[k]) << "key " << k;
        if (c.lastKey >= 0)
            EXPECT_EQ (panel->keyNote (15), c.lastKey);
    }

    // Keys past 127 have no label and play nothing.
    EXPECT_GT (panel->keyNote (15), 127);
    // The last case stays in force: C6 is 96, and 96 + 36 = 132 is past 127, so key 15 has no
    // label and pressing it turns on none of the 128 notes.
    EXPECT_EQ (panel->getNoteKey (15).getButtonText(), "");
    panel->notePressed (15);
    panel->noteReleased (15);
    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE (on (n)) << n;
    EXPECT_EQ (latchedCount(), 0);
}

// Each case presses key 0 on the GRAIN page and then disturbs it. Note 60 must be off afterwards,
// whether or not the release reaches the key.
TEST_F (KeysTest, NotesNeverHang)
{
    struct Case
    {
        const char* name;
        std::function<void (KeysTest&)> between; // what happens while key 0 is down
        bool releaseKey;
    };
    const Case cases[] = {
        { "switch to SEQ while held", [] (KeysTest& t) { t.panel->selectPage (Pages::seq); }, true },
        { "focus lost while held", [] (KeysTest& t) { t.panel->releaseSoundingKeys(); }, false },
        { "track change while held", [] (KeysTest& t) { t.panel->selectTrack (2); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel->selectPage (Pages::grain);
        panel->notePressed (0);
        ASSERT_TRUE (on (60));
        c.between (*this);
        if (c.releaseKey)
            panel->noteReleased (0);
        EXPECT_FALSE (on (60));
        // Puts track 0 back, since the third case leaves track 2 selected and the next case
        // expects key 0 to sound on the first track.
        panel->selectTrack (0);
    }

    // A release without a press sends nothing, on no channel.
    panel->selectPage (Pages::grain);
    // This note goes straight into the keyboard state, not through the panel. Releasing key 1
    // (note 61) must therefore send no note-off.
    processor.getKeyboardState().noteOn (1, 61, 0.8f); // played elsewhere
    panel->noteReleased (1);
    EXPECT_TRUE (on (61));

    // Focus loss keeps what a double tap latched.
    tap (4);
    tap (4);
    panel->releaseSoundingKeys();
    EXPECT_TRUE (on (64));
    EXPECT_NE (processor.heldChannel[64].load(), 0);
}

TEST_F (KeysTest, StepKeysToggleSelectAndReset)
{
    toSeq();
    // On SEQ, key k stands for step k of the current step page. Pressing it toggles the step and
    // sounds nothing.
    panel->notePressed (4); // a step key on SEQ
    EXPECT_TRUE (step (4).on);
    EXPECT_EQ (step (4).notes[0], 60) << "an empty step gets the last note played";
    EXPECT_EQ (panel->getNoteKey (4).getButtonText(), "C3");
    // A step with notes shows its first note's name, and an empty step shows its 1-based number,
    // so index 5 reads "06".
    EXPECT_EQ (panel->getNoteKey (5).getButtonText(), "06");
    EXPECT_FALSE (on (60)) << "step keys play nothing";

    // The lock is set on track 0, the track step() reads in a fresh processor. A lock on a step
    // shows as the key's marker.
    processor.getSequencer().setLock (0, 4, Tracks::Base::size, 300.0f);
    panel->updateStepKeys();
    EXPECT_TRUE (panel->getNoteKey (4).marker);

    // Shift selects the step and underlines its key. While a step is selected, GRAIN encoder 2
    // shows that step's size lock (300) instead of the track value.
    panel->stepPressed (4, shift);
    EXPECT_EQ (panel->getSelectedStep(), 4);
    EXPECT_TRUE (panel->getNoteKey (4).underline);
    panel->selectPage (Pages::grain);
    EXPECT_TRUE (panel->getEncoder (2).isLockBound()) << "GRAIN encoders edit the step's locks";
    EXPECT_FLOAT_EQ ((float) panel->getEncoder (2).getSlider().getValue(), 300.0f);
    toSeq();

    // Alt clears the step completely: it is turned off, its first note becomes -1 and the size
    // lock becomes NaN, which removes the marker.
    panel->stepPressed (4, alt);
    EXPECT_FALSE (step (4).on);
    EXPECT_EQ (step (4).notes[0], -1);
    EXPECT_TRUE (std::isnan (step (4).locks[Tracks::Base::size]));
    panel->updateStepKeys();
    EXPECT_FALSE (panel->getNoteKey (4).marker);

    panel->stepPressed (4, shift);
    EXPECT_EQ (panel->getSelectedStep(), -1) << "shift-click on the selected step clears the selection";

    // The screen's click works across step pages.
    panel->stepClicked (40, shift);
    EXPECT_EQ (panel->getSelectedStep(), 40);
    EXPECT_EQ (panel->getStepPage(), 2);
    panel->stepClicked (3, none);
    EXPECT_TRUE (step (3).on);
}

TEST_F (KeysTest, ProxiesEditTheSelectedStep)
{
    toSeq();
    // A three-note chord, with -1 filling the fourth slot.
    auto chord = Seq::Step();
    chord.on = true;
    chord.notes = { 60, 64, 67, -1 };
    chord.vel = 90;
    processor.getSequencer().setStep (0, 2, chord);
    panel->stepPressed (2, shift);
    // Selecting the step loads its values into the stepvel and stepnote proxy parameters.
    EXPECT_FLOAT_EQ (processor.valueFor ("stepvel"), 90.0f) << "the encoders show the step";
    EXPECT_FLOAT_EQ (processor.valueFor ("stepnote"), 60.0f);

    // Setting stepnote to 62 moves the whole chord by 62 - 60 = +2 and leaves the -1 slot as it
    // is.
    processor.setParameterValue ("stepnote", 62.0f);
    EXPECT_EQ (step (2).notes, (std::array<int, 4>{ 62, 66, 69, -1 })) << "C3 E3 G3 moved to D3 F#3 A3";
    processor.setParameterValue ("stepgate", 80.0f);
    EXPECT_EQ (step (2).gate, 80);

    // Without a selection the proxies edit nothing.
    panel->stepPressed (2, shift);
    // The shift press just above deselected step 2, so this gate change has no step to reach.
    processor.setParameterValue ("stepgate", 20.0f);
    EXPECT_EQ (step (2).gate, 80);
}

TEST_F (KeysTest, PlayedChordsFillTheSelectedStepAndMoveOn)
{
    // A pattern length of 6 makes the selection wrap after step index 5.
    processor.setParameterValue ("seqlen", 6.0f);
    toSeq();
    panel->stepPressed (4, shift); // the step labelled 05

    // C3, E3 and G3 within 120 ms, as the audio block queues incoming notes.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    processor.prepareToPlay (48000.0, 256);
    // The notes arrive out of order (64, 60, 67), but the step stores them sorted.
    for (int n : { 64, 60, 67 })
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);

    // Only the gaps from t0 matter here. Notes are gathered until more than 120 ms have passed, so
    // t0 keeps gathering and t0 + 121 commits the chord and moves the selection from 4 to 5.
    const juce::uint32 t0 = 100000;
    panel->takeIncomingNotes (t0);
    EXPECT_FALSE (step (4).on) << "still gathering";
    panel->takeIncomingNotes (t0 + 121);
    EXPECT_TRUE (step (4).on);
    EXPECT_EQ (step (4).notes, (std::array<int, 4>{ 60, 64, 67, -1 }));
    EXPECT_EQ (panel->getSelectedStep(), 5);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    // A lone note follows the same window: taken at t0 + 200, it is committed by t0 + 400 into
    // step 5. The selection then wraps 5 + 1 = 6 back to 0.
    panel->takeIncomingNotes (t0 + 200);
    panel->takeIncomingNotes (t0 + 400);
    EXPECT_EQ (step (5).notes[0], 62);
    EXPECT_EQ (panel->getSelectedStep(), 0) << "wraps at the pattern length of 6";
    EXPECT_EQ (panel->getLastNote(), 62);
}

//==============================================================================
namespace
{
struct TrackKeysTest : ::testing::Test
{
    Instrument processor;
    juce::SharedResourcePointer<ThemeManager> themes;
    TrackKeys keys{ processor, *themes };
    // The strip is 332×34. Keys are 77 wide with an 8 px gap, so key n starts at 85n.
    TrackKeysTest() { keys.setSize (332, 34); }
    float value (const juce::String& id)
    {
        // Parses the id once for the track and once for its base, then reads that track's
        // parameter as the processor holds it.
        return processor.valueFor (Tracks::parse (id).track, Tracks::baseIndex (Tracks::parse (id).base));
    }
};
} // namespace

TEST_F (TrackKeysTest, ClicksSelectMuteAndSolo)
{
    // Key 2 covers x 170..246, so x 200 is track 2, whose parameter ids carry "t3". Key 0 ends at
    // 76 and key 1 starts at 85, so x 80 and x 81 are in the gap.
    EXPECT_EQ (keys.keyBounds (2), juce::Rectangle<int> (170, 0, 77, 34));
    EXPECT_EQ (keys.trackAt ({ 80, 10 }), -1) << "a gap belongs to no key";

    int selected = -1;
    keys.onTrackSelect = [&selected] (int t) { selected = t; };
    keys.mouseDown (mouseAt (keys, { 200, 17 }, {}));
    EXPECT_EQ (selected, 2);

    selected = -1;
    // Alt toggles mute and shift sets solo, and neither changes the selection.
    keys.mouseDown (mouseAt (keys, { 200, 17 }, juce::ModifierKeys::altModifier));
    EXPECT_GT (value ("t3_mute"), 0.5f);
    keys.mouseDown (mouseAt (keys, { 200, 17 }, juce::ModifierKeys::altModifier));
    EXPECT_LT (value ("t3_mute"), 0.5f);
    keys.mouseDown (mouseAt (keys, { 100, 17 }, juce::ModifierKeys::shiftModifier));
    EXPECT_GT (value ("t2_solo"), 0.5f);
    EXPECT_EQ (selected, -1) << "modified clicks select nothing";
    keys.mouseDown (mouseAt (keys, { 81, 17 }, {}));
    EXPECT_EQ (selected, -1);

    // Double-click loads into an empty track only.
    int loadRequest = -1;
    keys.onLoadSample = [&loadRequest] (int t) { loadRequest = t; };
    // x 10 is track 0, which is empty, so a load is requested. After a waveform goes into track 1,
    // a double-click at x 100 requests nothing.
    keys.mouseDoubleClick (mouseAt (keys, { 10, 17 }, {}, 2));
    EXPECT_EQ (loadRequest, 0);
    ASSERT_TRUE (processor.loadWaveform (1, "saw", false));
    loadRequest = -1;
    keys.mouseDoubleClick (mouseAt (keys, { 100, 17 }, {}, 2));
    EXPECT_EQ (loadRequest, -1);
}

TEST_F (TrackKeysTest, TheTrackMenuOffersInputsAndClearing)
{
    const auto first = menuEntries (keys.buildMenu (0));
    EXPECT_FALSE (findEntry (first, 5)->enabled) << "CLEAR TRACK needs a sample on track 1";
    const auto third = menuEntries (keys.buildMenu (2));
    EXPECT_TRUE (findEntry (third, 5)->enabled);
    EXPECT_EQ (findEntry (third, 103)->text, "MIDI CH 3");
    EXPECT_EQ (findEntry (third, 100)->text, "LAYER");

    // Menu result 102 sets track 3's input to 2. Result 5 then unloads the sample and resets the
    // input to 0, and result 3 turns hold on.
    keys.handleMenuResult (2, 102);
    EXPECT_FLOAT_EQ (value ("t3_input"), 2.0f);
    ASSERT_TRUE (processor.loadWaveform (2, "saw", false));
    keys.handleMenuResult (2, 5);
    EXPECT_FALSE (processor.getTrack (2).hasSample.load());
    EXPECT_FLOAT_EQ (value ("t3_input"), 0.0f) << "clearing resets the track";
    keys.handleMenuResult (2, 3);
    EXPECT_GT (value ("t3_hold"), 0.5f);
}

TEST (HardwareKeyDrawing, ADisabledKeyIsFaded)
{
    juce::SharedResourcePointer<ThemeManager> themes;
    // Theme 0 is selected first, so the expected colours below do not depend on any earlier
    // selection.
    themes->select (0);
    const auto& t = themes->theme();
    const auto draw = [&] (bool enabled)
    {
        // The marker is on and the LED off, so only the marker bar and the label draw at the
        // pixels checked.
        HardwareKey key ("PLAY", *themes);
        key.marker = true;
        key.showLed = false;
        key.setSize (80, 34);
        key.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 80, 34, true);
        juce::Graphics g (image);
        key.paintEntireComponent (g, false);
        return image;
    };
    const auto on = draw (true), off = draw (false);
    // The marker bar's middle: accent at 0xe6 over the face, or at 0x66 when disabled.
    const auto face = t.keyFace;
    // Allows up to 2 per channel, so rounding in the alpha blend does not fail the test.
    const auto close = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
               std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    EXPECT_TRUE (
        close (on.getPixelAt (41, 5), face.overlaidWith (t.accent().withAlpha ((juce::uint8) 0xe6))));
    EXPECT_TRUE (
        close (off.getPixelAt (41, 5), face.overlaidWith (t.accent().withAlpha ((juce::uint8) 0x66))));

    // The label's ink: the brightest pixel of the label area is fainter when disabled.
    const auto brightest = [&] (const juce::Image& image)
    {
        float best = 0.0f;
        // Scans x 15..64 and y 10..25, where the label is drawn; the disabled key's brightest
        // pixel must stay under 80% of the enabled one's.
        for (int y = 10; y < 26; ++y)
            for (int x = 15; x < 65; ++x)
                best = std::max (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    EXPECT_LT (brightest (off), brightest (on) * 0.8f);
}

// A click too quick to be painted (a touchpad tap, `xdotool click`) is one press: the framework
// flashes the key down again after it, which must not count as the second tap of a HOLD.
TEST_F (KeysTest, AQuickClickIsOnePress)
{
    // mouseDown and mouseUp are called on the key itself, so no paint happens between them, as
    // with a tap too quick to be drawn.
    auto& key = panel->getNoteKey (0);
    const auto click = [&key]
    {
        // The press carries the left-button flag and the release carries none.
        const auto e = mouseAt (key, { 10, 10 }, juce::ModifierKeys::leftButtonModifier);
        key.mouseDown (e);
        key.mouseUp (mouseAt (key, { 10, 10 }, {}));
    };
    click();
    EXPECT_EQ (latchedCount(), 0) << "no HOLD from one click";
    EXPECT_FALSE (on (60)) << "the note ended with the click";
    click();
    EXPECT_EQ (latchedCount(), 1) << "two clicks are a double tap";
    click();
    EXPECT_EQ (latchedCount(), 0) << "and a third releases it";

    toSeq();
    const bool before = step (0).on;
    click();
    // Compared with the value before the click, so the test holds whichever state step 0 starts
    // in.
    EXPECT_NE (step (0).on, before) << "a step toggles exactly once";
}

// What comes in from outside lights the keys, and an outside all-notes-off puts out every lamp,
// the keys' own latches included.
TEST_F (KeysTest, OutsideNotesAndAllNotesOffReachTheLamps)
{
    processor.prepareToPlay (48000.0, 512);
    // The sine goes on track 1 so outside notes have something to sound while track 0 stays
    // selected.
    ASSERT_TRUE (processor.loadWaveform (1, "sine", false)); // not the selected track
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Sends one message in its own block, then runs the panel's timer, which is what updates the
    // lamps.
    const auto play = [&] (const juce::MidiMessage& m)
    {
        midi.clear();
        midi.addEvent (m, 0);
        processor.processBlock (buffer, midi);
        panel->timerCallback();
    };
    // Note 62 maps to key 2 under the default mapping.
    play (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100));
    EXPECT_TRUE (panel->getNoteKey (2).lit) << "an outside note lights its key";
    play (juce::MidiMessage::noteOff (3, 62));
    EXPECT_FALSE (panel->getNoteKey (2).lit);

    ASSERT_TRUE (processor.loadWaveform (0, "sine", false));
    tap (0);
    tap (0);
    play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    processor.processBlock (buffer, midi);
    panel->timerCallback();
    ASSERT_TRUE (panel->getNoteKey (0).underline);
    ASSERT_TRUE (panel->getNoteKey (4).lit);
    play (juce::MidiMessage::allNotesOff (1));
    EXPECT_EQ (latchedCount(), 0) << "the latch ends with all notes off";
    for (int k : { 0, 4 })
    {
        EXPECT_FALSE (panel->getNoteKey (k).lit) << k;
        EXPECT_FALSE (panel->getNoteKey (k).underline) << k;
    }
    // The latch was cleared by all-notes-off, so this tap is a plain single tap and latches
    // nothing.
    tap (0);
    EXPECT_EQ (latchedCount(), 0) << "a later tap plays a note, it does not release one";
}

// INIT ALL TRACKS and CLEAR TRACK replace the patterns: a step selected before points nowhere, so
// the selection goes, as when a track is selected.
TEST_F (KeysTest, ResettingTracksClearsTheStepSelection)
{
    for (const int action : { PresetBar::initAllId, PresetBar::clearTrackId })
    {
        toSeq();
        panel->stepPressed (3, shift);
        // ASSERT here stops the loop if step 3 was never selected, so the check below only runs on
        // a real selection.
        ASSERT_EQ (panel->getSelectedStep(), 3);
        panel->getPresetBar().handlePresetMenuResult (action);
        EXPECT_EQ (panel->getSelectedStep(), -1) << action;
    }
}
