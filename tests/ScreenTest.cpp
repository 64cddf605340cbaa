/*
 * Tests LcdScreen driven by a real Instrument. Static rules come first: drag values, length and
 * time texts, and LFO shapes. A fixture then clicks and drags at logical coordinates, renders
 * audio blocks, and paints the 384×288 screen into an image. Its checks cover parameter values,
 * the onTrackSelect and onStepClick callbacks, redraw counters, and pixel colours searched for in
 * rectangles. Many positions come from the waveform area starting at x 12 and spanning 360 px, so
 * a value v sits at 12 + 360·v.
 */
#include "helpers/AudioFiles.h"
#include "helpers/MouseEvents.h"
#include "helpers/SlowFormat.h"
#include "helpers/TempFolder.h"
#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "ui/display/Fonts.h"
#include "ui/display/LcdScreen.h"
#include "ui/display/PageViews.h"
#include "ui/display/Pages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Counts listener callbacks, to tell whether a drag opened and closed exactly one gesture on a
// parameter and whether any value change reached it.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begun = 0, ended = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};

// The screen at its logical size, so mouse positions are logical coordinates.
struct ScreenTest : ::testing::Test
{
    juce::SharedResourcePointer<ThemeManager> themes;
    Instrument processor;
    // Members initialise in declaration order, so themes and processor exist before the screen
    // that references them is built.
    LcdScreen screen{ processor, *themes };
    juce::AudioBuffer<float> buffer{ 2, 512 };
    juce::MidiBuffer midi;

    ScreenTest()
    {
        // Theme 0 is selected so the colour checks have a fixed palette. prepareToPlay at 48 kHz
        // with 512-sample blocks comes before any processBlock call.
        themes->select (0);
        screen.setBounds (0, 0, 384, 288);
        processor.prepareToPlay (48000.0, 512);
    }
    void show (int page) { screen.setPage (page, -1, 0); }
    void click (float x, float y, juce::ModifierKeys mods = {})
    {
        screen.mouseDown (mouseAt (screen, { x, y }, mods));
        screen.mouseUp (mouseAt (screen, { x, y }, mods));
    }
    float value (const juce::String& id)
    {
        // Converts the parameter's normalised value back to its own range, so the tests compare
        // real units such as Hz or a direction index.
        return processor.getValueTreeState().getParameter (id)->convertFrom0to1 (
            processor.getValueTreeState().getParameter (id)->getValue());
    }
    void render (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            processor.processBlock (buffer, midi);
            // The MIDI buffer is cleared after each block, so queued events are played once, not
            // in every block.
            midi.clear();
        }
    }
    juce::Image paint()
    {
        // A transparent ARGB image the size of the screen. paintEntireComponent draws the screen
        // and its children into it.
        juce::Image image (juce::Image::ARGB, 384, 288, true);
        juce::Graphics g (image);
        screen.paintEntireComponent (g, false);
        return image;
    }
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        // Only red, green and blue are compared, each within the tolerance. Alpha is ignored.
        return std::abs (a.getRed() - b.getRed()) <= tolerance &&
               std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
               std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
    // Whether a colour close to `c` appears in a rectangle of the image.
    static bool contains (const juce::Image& image, juce::Rectangle<int> area, juce::Colour c,
                          int tolerance = 24)
    {
        // Scans row by row and stops at the first pixel close enough. An empty area returns false.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), c, tolerance))
                    return true;
        return false;
    }
};
} // namespace

TEST (ScreenRules, DragRule)
{
    struct Case
    {
        const char* target;
        float u, lo, hi, expected;
    };
    // Position is relative to the region: u 0.5 in 0.25–0.75 gives (0.5 − 0.25) / 0.5 = 0.5.
    // Outside the region it clamps to 0 or 1, and an empty region gives 0. Start is held 0.002
    // below the end (0.6 → 0.598), end is held 0.002 above the start (0.2 → 0.202), and both clamp
    // to 0–1.
    const Case cases[] = {
        { "position", 0.5f, 0.0f, 1.0f, 0.5f },   { "position", 0.5f, 0.25f, 0.75f, 0.5f },
        { "position", 0.1f, 0.25f, 0.75f, 0.0f }, { "position", 0.9f, 0.25f, 0.75f, 1.0f },
        { "position", 0.5f, 0.5f, 0.5f, 0.0f },   { "start", 0.9f, 0.2f, 0.6f, 0.598f },
        { "start", -0.3f, 0.2f, 0.6f, 0.0f },     { "end", 0.1f, 0.2f, 0.6f, 0.202f },
        { "end", 1.4f, 0.2f, 0.6f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (LcdScreen::dragValue (c.target, c.u, c.lo, c.hi), c.expected, 1e-5f)
            << c.target << " u " << c.u << " lo " << c.lo << " hi " << c.hi;
}

TEST (ScreenRules, Texts)
{
    // Half of a 4-second source is 2.00 s, so a partial region shows "part / whole" while the full
    // range shows the total alone.
    EXPECT_EQ (LcdScreen::lengthText (4.0, 0.2f, 0.7f), "2.00 / 4.00 S");
    EXPECT_EQ (LcdScreen::lengthText (4.0, 0.0f, 1.0f), "4.00 S");
    EXPECT_EQ (LcdScreen::recordTimeText ((int) (12.3 * 48000), 48000.0), "12.3 / 60 S");
#if ! JUCE_MAC
    EXPECT_EQ (LcdScreen::recordingsText(), "~/MUSIC/VELMORRA/RECORDINGS");
#endif
    // Shape 0 starts at 0 and reaches 1 at a quarter and −1 at three quarters. Shape 9 gives 0 at
    // t 0.3.
    const std::pair<float, float> shapes[] = { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 0.75f, -1.0f } };
    for (const auto& [t, v] : shapes)
        EXPECT_NEAR (PageViews::lfoShape (0, t), v, 1e-5f);
    EXPECT_NEAR (PageViews::lfoShape (5, 0.99f),
                 0.7f + (0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * 0.92f)) * -0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (PageViews::lfoShape (4, 1.0f), 0.7f);
    EXPECT_FLOAT_EQ (PageViews::lfoShape (9, 0.3f), 0.0f);
}

TEST_F (ScreenTest, WaveformMarkersDragTheRegionWhicheverWayRound)
{
    ASSERT_TRUE (processor.loadWaveform (0, "saw", false));
    processor.setParameterValue ("start", 0.7f);
    processor.setParameterValue ("end", 0.2f);
    show (Pages::grain);

    // The lower marker (at 0.2, the "end" parameter's value) is taken as "start": the drag
    // writes "start", which moves down to the pointer and then stays below the region's top.
    const float x = 12.0f + 360.0f * 0.2f + 3.0f;
    screen.mouseDown (mouseAt (screen, { x, 90.0f }));
    EXPECT_EQ (screen.getDragTarget(), "start");
    EXPECT_NEAR (value ("start"), (x - 12.0f) / 360.0f, 1e-3f);
    EXPECT_NEAR (value ("end"), 0.2f, 1e-6f);
    screen.mouseDrag (mouseAt (screen, { 12.0f + 360.0f * 0.9f, 90.0f }));
    screen.mouseUp (mouseAt (screen, { 12.0f + 360.0f * 0.9f, 90.0f }));
    EXPECT_NEAR (value ("start"), (x - 12.0f) / 360.0f - 0.002f, 1e-3f) << "held 0.002 below the upper end";

    // Away from the markers the drag sets the position inside the region.
    processor.setParameterValue ("start", 0.0f);
    processor.setParameterValue ("end", 1.0f);
    // With the full region, a click at mid-width sets the position to 0.5 and picks no marker
    // target.
    click (12.0f + 360.0f * 0.5f, 90.0f);
    EXPECT_NEAR (value ("position"), 0.5f, 0.01f);
    EXPECT_TRUE (screen.getDragTarget().isEmpty());
}

TEST_F (ScreenTest, ADragKeepsItsParameterWhenTheTrackChanges)
{
    ASSERT_TRUE (processor.loadWaveform (0, "saw", false));
    ASSERT_TRUE (processor.loadWaveform (1, "saw", false));
    show (Pages::grain);
    GestureCounter first, second;
    processor.getValueTreeState().getParameter ("position")->addListener (&first);
    processor.getValueTreeState().getParameter ("t2_position")->addListener (&second);

    // The drag starts on track 0's "position". The track switch that follows must not move the
    // rest of the drag, or its gesture's end, onto "t2_position".
    screen.mouseDown (mouseAt (screen, { 100.0f, 90.0f }));
    processor.selectedTrack = 1; // a key, MIDI or the sequencer switched tracks mid-drag
    screen.mouseDrag (mouseAt (screen, { 300.0f, 90.0f }));
    screen.mouseUp (mouseAt (screen, { 300.0f, 90.0f }));

    processor.getValueTreeState().getParameter ("position")->removeListener (&first);
    processor.getValueTreeState().getParameter ("t2_position")->removeListener (&second);
    EXPECT_EQ (first.begun, 1);
    EXPECT_EQ (first.ended, 1);
    // The drag ended at x 300, so the position is (300 − 12) / 360 = 0.8.
    EXPECT_NEAR (value ("position"), (300.0f - 12.0f) / 360.0f, 0.01f);
    EXPECT_EQ (second.changes + second.begun + second.ended, 0) << "the other track's position is untouched";
}

TEST_F (ScreenTest, MixerClicksToggleAndSelect)
{
    show (Pages::mix);
    int selected = -1;
    screen.onTrackSelect = [&selected] (int t) { selected = t; };
    struct Case
    {
        float x, y;
        const char* toggled; // parameter that flips, or null
        int select;          // track selected, or -1
    };
    // Row y 165 holds each column's buttons. x 20 is track 1's M, and x values in the columns that
    // start at 108 and 198 reach track 2's solo and track 3's hold. A click at y 185 is below that
    // row.
    const Case cases[] = {
        { 99.0f, 100.0f, nullptr, -1 }, // between columns
        { 50.0f, 20.0f, nullptr, -1 },  // above the columns
        { 50.0f, 100.0f, nullptr, 0 },  // column body
        { 300.0f, 100.0f, nullptr, 3 }, // column body
        { 20.0f, 165.0f, "mute", -1 },  // M of track 1
        { 108.0f + 30.0f, 165.0f, "t2_solo", -1 },
        { 198.0f + 55.0f, 165.0f, "t3_hold", -1 },
        { 20.0f, 185.0f, nullptr, -1 }, // below
    };
    for (const auto& c : cases)
    {
        selected = -1;
        // The value before the click is read only for cases that toggle, so each toggle is checked
        // as a flip across 0.5.
        const float before = c.toggled != nullptr ? value (c.toggled) : 0.0f;
        click (c.x, c.y);
        EXPECT_EQ (selected, c.select) << c.x << "," << c.y;
        if (c.toggled != nullptr)
            EXPECT_NE (value (c.toggled) > 0.5f, before > 0.5f) << c.toggled;
    }
    click (20.0f, 165.0f);
    EXPECT_LT (value ("mute"), 0.5f) << "a second click unmutes";
}

TEST_F (ScreenTest, StepCellsAndDirection)
{
    show (Pages::seq);
    std::vector<int> clicked;
    screen.onStepClick = [&clicked] (int s) { clicked.push_back (s); };
    for (int s = 0; s < 64; ++s)
        click (20.0f + 22.0f * (float) (s % 16) + 10.0f, 34.0f + 27.0f * (float) (s / 16) + 12.0f);
    ASSERT_EQ (clicked.size(), 64u);
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (clicked[(size_t) s], s);

    const char* names[] = { "FWD", "REV", "PING-PONG", "RANDOM", "FWD" };
    for (int i = 1; i < 5; ++i)
    {
        // Each click at (100, 150) moves to the next direction and RANDOM wraps to FWD. The click
        // at (300, 150) starts playback.
        click (100.0f, 150.0f);
        EXPECT_EQ (Seq::directionNames()[(int) value ("seqdir")], names[i]);
    }
    click (300.0f, 150.0f);
    EXPECT_TRUE (processor.playing.load());
}

TEST_F (ScreenTest, HoldBadgeReleasesLatchedNotes)
{
    show (Pages::grain);
    // With nothing latched, the badge click must not raise the release request.
    click (160.0f, 14.0f);
    EXPECT_FALSE (processor.releaseHeldRequest.load()) << "nothing latched: nothing happens";
    processor.heldChannel[60] = 1;
    processor.heldChannel[67] = 1;
    processor.getKeyboardState().noteOn (1, 60, 0.8f);
    EXPECT_EQ (screen.totalLatched(), 2);
    show (Pages::space); // the badge works where it is not drawn, too
    // The click empties the latch count, clears note 60 from the keyboard state and raises
    // releaseHeldRequest for the processor.
    click (160.0f, 14.0f);
    EXPECT_EQ (screen.totalLatched(), 0);
    EXPECT_FALSE (processor.getKeyboardState().isNoteOn (1, 60));
    EXPECT_TRUE (processor.releaseHeldRequest.load());
}

TEST_F (ScreenTest, PagesDrawTheirViews)
{
    const auto& t = themes->theme();

    // GRAIN: live grains in the track's colour inside the waveform.
    ASSERT_TRUE (processor.loadWaveform (0, "saw", false));
    processor.setParameterValue ("density", 80.0f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    render (40);
    show (Pages::grain);
    // 40 blocks of 512 samples with a note at density 80 leave live grains to draw in track 0's
    // colour.
    EXPECT_TRUE (contains (paint(), { 12, 36, 360, 104 }, t.trackColour (0))) << "grain dots";

    // FILTER: the curve crosses the cutoff's column in the first palette colour.
    processor.setParameterValue ("cutoff", 1000.0f);
    show (Pages::filter);
    // The filter curve spans three decades from 20 Hz. 1000 Hz is log10(50) / 3 ≈ 0.566 of the
    // width, so x ≈ 12 + 204 = 216.
    const int cutoffX = juce::roundToInt (12.0f + 360.0f * std::log10 (1000.0f / 20.0f) / 3.0f);
    EXPECT_TRUE (contains (paint(), { cutoffX - 3, 42, 6, 98 }, t.slot (0), 16));

    // SEQ: the playhead outlines the current step in screen ink.
    auto step = Seq::Step();
    step.on = true;
    step.notes[0] = 60;
    processor.getSequencer().setStep (0, 0, step);
    processor.playing = true;
    render (4);
    // After 4 blocks with one step on and playback running, some step must be current. Its outline
    // is then searched for along the cell's left edge.
    const int current = processor.getSequencer().getCurrentStep (0);
    ASSERT_GE (current, 0);
    show (Pages::seq);
    const int x = 20 + 22 * (current % 16), y = 34 + 27 * (current / 16);
    EXPECT_TRUE (contains (paint(), { x - 2, y + 8, 3, 8 }, t.lcdInk, 40)) << "outline of step " << current;

    // Without a sample GRAIN shows the drop box, in the accent while files hover.
    processor.unloadSample (0);
    // After unloading, the drop box is drawn. With dropHighlight set, its top edge must show in
    // the accent colour.
    screen.dropHighlight = true;
    show (Pages::grain);
    EXPECT_TRUE (contains (paint(), { 12, 34, 360, 4 }, t.accent(), 30));
}

// A preset whose source would not load (missing, or outside its pack) says so on the screen once.
TEST_F (ScreenTest, APresetsFailedSourceIsShown)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmorra-screen", "", false);
    const auto pack = folder.getChildFile ("Packs/Pack");
    ASSERT_TRUE (pack.createDirectory());
    ASSERT_TRUE (
        pack.getChildFile ("01 Gone.velmora").replaceWithText ("<PARAMS samplePath=\"Samples/kick.wav\"/>"));
    auto& presets = processor.getPresetManager();
    presets.setFolders (
        { folder.getChildFile ("Presets"), folder.getChildFile ("Packs"), folder.getChildFile ("System") });
    // Preset index numFactory() reaches the pack preset written here, whose relative sample is
    // absent. The first tick shows the failure, and later ticks must not show it again over
    // another message.
    presets.loadPreset (PresetManager::numFactory());
    screen.timerCallback();
    EXPECT_EQ (screen.getMessage(), "KICK.WAV: COULD NOT LOAD");
    screen.showMessage ("OTHER");
    screen.timerCallback();
    EXPECT_EQ (screen.getMessage(), "OTHER") << "told once";
    folder.deleteRecursively();
}

// A file still decoding shows its name and how far it got where its waveform will be.
TEST_F (ScreenTest, ALoadInProgressShowsItsNameAndItsBar)
{
    // The slow test format decodes gradually, so the load stays in progress long enough to be
    // seen.
    processor.getFormats().registerFormat (new SlowFormat(), false);
    TempFolder files;
    const auto slow = files["field recording.slow"];
    slow.replaceWithText ("SLOW");
    show (Pages::grain);
    screen.timerCallback();

    processor.loadSampleInBackground (0, slow, true);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    // Polls for at most 5 seconds until the background load is at least 30% done. The upper check
    // keeps the bar from being nearly full.
    while (processor.getLoadProgress (0).fraction < 0.3f && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (5);
    const float fraction = processor.getLoadProgress (0).fraction;
    ASSERT_GE (fraction, 0.3f);
    ASSERT_LT (fraction, 0.9f) << "the test's file loaded too quickly to see the bar";
    screen.timerCallback();
    const auto before = screen.getRedraws();
    screen.timerCallback();
    // While the fraction changes, each tick must redraw the view.
    EXPECT_EQ (screen.getRedraws().view, before.view + 1) << "the bar moves: the screen keeps drawing";

    const auto image = paint();
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_PICTURES", {});
        folder.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("screen-loading.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    const auto& t = themes->theme();
    // The filled end of the bar is at 32 + 270·fraction, for example x 167 at 0.5. Accent must
    // appear before it and must not appear from 30 px past it.
    const int filled = 32 + (int) (270.0f * fraction);
    EXPECT_TRUE (contains (image, { 33, 97, filled - 34, 6 }, t.accent(), 30)) << "the bar's filled part";
    EXPECT_FALSE (contains (image, { filled + 30, 97, 302 - filled - 31, 6 }, t.accent(), 30))
        << "and the rest";
    EXPECT_TRUE (contains (image, { 12, 50, 360, 36 }, t.lcdInk, 40)) << "the file's name";
    // The name is checked only after finishLoads, once the background load's source is on the
    // track.
    processor.finishLoads();
    EXPECT_EQ (processor.getTrack (0).sample->name, "field recording.slow");
}

// An idle screen costs nothing: a tick draws again only when something shown changed, and
// while something moves by itself only the page's view is drawn.
TEST_F (ScreenTest, DrawsOnlyWhatChanged)
{
    ASSERT_TRUE (processor.loadWaveform (0, "saw", false));
    show (Pages::grain);
    processor.processBlock (buffer, midi); // the sequencer and the transport take their places
    // Counts whole-screen and view-only redraws over n ticks.
    const auto ticks = [this] (int n)
    {
        const auto before = screen.getRedraws();
        for (int i = 0; i < n; ++i)
            screen.timerCallback();
        const auto after = screen.getRedraws();
        return std::pair{ after.whole - before.whole, after.view - before.view };
    };
    // One tick first absorbs whatever the set-up changed, so the idle check starts from a drawn
    // screen.
    ticks (1); // whatever the set-up changed
    EXPECT_EQ (ticks (5), std::pair (0, 0)) << "idle";

    processor.setParameterValue ("size", 300.0f);
    EXPECT_EQ (ticks (5), std::pair (1, 0)) << "a knob turned";
    processor.getSequencer().toggleStep (0, 3, 60);
    EXPECT_EQ (ticks (1), std::pair (1, 0)) << "a step edited";
    processor.selectedTrack = 1;
    EXPECT_EQ (ticks (1), std::pair (1, 0)) << "another track";
    processor.selectedTrack = 0;
    ticks (1);

    // A held note sounds: the grains move, the header and the value bars stay.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    midi.clear();
    const auto playing = ticks (3);
    EXPECT_EQ (playing.second, 3) << "the view moves while the note sounds";

    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    // 400 blocks of 512 samples at 48 kHz is about 4.3 s for the release and tail to fade before
    // idling is checked again.
    for (int i = 0; i < 400; ++i) // the release and the tail die away
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }
    ticks (1);
    EXPECT_EQ (ticks (5), std::pair (0, 0)) << "idle again once the sound has died away";
}

// The header with a long source name (every recorder take has one), a selected step's MOTION
// badge and the length: the name gives way, never the badge or the length.
TEST_F (ScreenTest, ALongSourceNameNeverCoversTheBadgeOrTheLength)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmorra-header", "", false);
    ASSERT_TRUE (folder.createDirectory());
    // Loads a one-second file, optionally latches note 60 so the header shows the latch badge,
    // selects step 4, and returns the top 26 rows of the painted screen.
    const auto header = [this] (const juce::File& file, int latched)
    {
        EXPECT_TRUE (AudioFiles::writeWav (file, 48000, 1, 16, 48000));
        EXPECT_TRUE (processor.loadSample (0, file, true));
        if (latched > 0)
            processor.getTrack (0).latched[60] = true;
        screen.setPage (0, 3, 0); // GRAIN, step 4 selected
        auto image = paint().getClippedImage ({ 0, 0, 384, 26 });
        processor.getTrack (0).latched[60] = false;
        return image;
    };
    for (const int latched : { 0, 1 })
    {
        SCOPED_TRACE (latched);
        const auto shortName = header (folder.getChildFile ("a.wav"), latched);
        const auto longName = header (folder.getChildFile ("Velmorra 2026-12-13 05-49-41 (2).wav"), latched);
        // The MOTION badge and the length text look the same whatever the name.
        const int badgeX = latched > 0 ? 196 : 146;
        const auto lengthArea = LcdScreen::sampleTextAreas ("   1.00 S", true, latched).second;
        const int lengthX =
            (int) std::ceil (lengthArea.getX() + Fonts::mono (10.0f).getStringWidthFloat ("   "));
        for (const auto& area : { juce::Rectangle<int> (badgeX, 8, 74, 13),
                                  juce::Rectangle<int> (lengthX, 6, 372 - lengthX, 16) })
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    ASSERT_EQ (shortName.getPixelAt (x, y), longName.getPixelAt (x, y)) << x << "," << y;
    }
    const auto [name, length] = LcdScreen::sampleTextAreas ("   1.00 S", true, 0);
    // The name starts at or right of 146 + 74 = 220, beyond the badge. The length area fits its
    // whole text and ends at x 372.
    EXPECT_GE (name.getX(), 146.0f + 74.0f);
    EXPECT_GE (length.getWidth(), Fonts::mono (10.0f).getStringWidthFloat ("   1.00 S"));
    EXPECT_FLOAT_EQ (length.getRight(), 372.0f);
    folder.deleteRecursively();
}
