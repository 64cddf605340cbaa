/*
 * Tests for three panel widgets, each driven directly by calls and synthetic mouse events rather
 * than a running message loop. The preset bar fixture writes a small library under the music root,
 * then creates an Instrument and a PresetBar over its preset manager; the tests check the menu
 * layout, stepping, saving and the edited mark through the manager and the files on disk. The
 * tempo fixture wires a TempoDisplay to the processor's parameter state and its transportDisplay,
 * where the tests set host tempo, bpm and position by hand. The level meter test feeds the meter
 * one atomic level and runs its timer callback.
 */
#include "helpers/MenuEntries.h"
#include "helpers/MouseEvents.h"
#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "ui/panel/LevelMeter.h"
#include "ui/panel/PresetBar.h"
#include "ui/panel/TempoDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A preset bar over a library in a temporary home: `user` user presets, one multi, one pack.
struct PresetBarTest : ::testing::Test
{
    // Every path the tests touch lies under the music root, which SetUp and TearDown both wipe, so
    // each test starts from an empty library.
    juce::File presetsFolder = Paths::musicRoot().getChildFile ("Presets");
    std::unique_ptr<Instrument> processor;
    juce::SharedResourcePointer<ThemeManager> themes;
    std::unique_ptr<PresetBar> bar;

    void SetUp() override { Paths::musicRoot().deleteRecursively(); }
    void TearDown() override
    {
        // The bar is given the processor's preset manager and a lambda reading the processor, so
        // it is destroyed before the processor.
        bar.reset();
        processor.reset();
        // Owner rights are put back on both folders before the recursive delete, so a folder whose
        // mode was changed cannot block the cleanup.
        chmod (presetsFolder.getFullPathName().toRawUTF8(), 0755);
        chmod (presetsFolder.getChildFile ("Multi").getFullPathName().toRawUTF8(), 0755);
        Paths::musicRoot().deleteRecursively();
    }
    // Writes `user` user presets named "User 01" onward, zero-padded to two digits so they sort by
    // number, plus one multi in Multi and one sound and one multi in the "lofi kit" pack; only
    // then are the processor and bar created and the bar refreshed.
    void build (int user)
    {
        for (int i = 0; i < user; ++i)
            write (
                presetsFolder.getChildFile ("User " + juce::String (i + 1).paddedLeft ('0', 2) + ".velmora"),
                "<PARAMS/>");
        write (presetsFolder.getChildFile ("Multi/Night.velmora"), "<PARAMS multi=\"1\"/>");
        write (Paths::musicRoot().getChildFile ("Packs/lofi kit/Dusty.velmora"), "<PARAMS/>");
        write (Paths::musicRoot().getChildFile ("Packs/lofi kit/Kit.velmora"), "<PARAMS multi=\"1\"/>");
        processor = std::make_unique<Instrument>();
        bar = std::make_unique<PresetBar> (processor->getPresetManager(), *themes);
        // The bar asks this for the track it works on, so setting processor->selectedTrack in a
        // test changes which track the bar loads, steps and saves.
        bar->selectedTrackSource = [this] { return processor->selectedTrack.load(); };
        bar->setSize (380, 26);
        bar->refresh();
    }
    static void write (const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }
    PresetManager& presets() { return processor->getPresetManager(); }
    // Flattens the bar's popup menu into entries that carry text, id, header and tick flags and
    // the submenu path, so the tests can search it by text.
    std::vector<MenuEntry> menu() { return menuEntries (bar->buildPresetMenu()); }
    static const MenuEntry* find (const std::vector<MenuEntry>& list, const juce::String& text)
    {
        return findEntry (list, text);
    }
};
} // namespace

TEST_F (PresetBarTest, TheMenuSortsPresetsByCategoryAndChunksLongLists)
{
    build (40);
    // The list holds eighteen factory presets at indices 0 to 17, so index 18 is "User 01" and 18
    // + 36 is "User 37".
    presets().loadPreset (18 + 36); // "User 37", in the third chunk
    bar->refresh();
    const auto items = menu();

    ASSERT_NE (find (items, "TRACK 1 SOUND"), nullptr);
    EXPECT_TRUE (find (items, "TRACK 1 SOUND")->header);
    const auto* cloud = find (items, "06  CLOUD");
    ASSERT_NE (cloud, nullptr);
    EXPECT_EQ (cloud->id, 6);
    // Long lists are split into submenus of seventeen, each named by its number range and its
    // first item: factory items 1 to 17 go under "01-17  INIT", and the eighteenth sits alone in
    // "18-18".
    EXPECT_EQ (cloud->path, "/FACTORY/01-17  INIT") << "eighteen factory presets make two chunks";
    EXPECT_NE (find (items, "18-18  ECHO GRAINS"), nullptr);

    // Forty user presets give the chunks 1-17, 18-34 and 35-40.
    for (const auto* chunk : { "01-17  USER 01", "18-34  USER 18", "35-40  USER 35" })
        EXPECT_NE (find (items, chunk), nullptr) << chunk;
    // The current preset ticks its category and its chunk as well as its own item, so the menu
    // shows the way to it.
    EXPECT_TRUE (find (items, "USER")->ticked);
    EXPECT_TRUE (find (items, "35-40  USER 35")->ticked);
    EXPECT_FALSE (find (items, "01-17  USER 01")->ticked);
    const auto* user37 = find (items, "37  USER 37");
    ASSERT_NE (user37, nullptr);
    EXPECT_TRUE (user37->ticked);
    // A menu id is the preset index plus one: 18 + 36 + 1 = 55.
    EXPECT_EQ (user37->id, 18 + 36 + 1);

    EXPECT_EQ (find (items, "01  NIGHT")->path, "/MY MULTIS");
    ASSERT_NE (find (items, "PACKS"), nullptr);
    EXPECT_EQ (find (items, "DUSTY")->path, "/LOFI KIT") << "pack items are not numbered";
    EXPECT_EQ (find (items, "KIT")->path, "/LOFI KIT");
    EXPECT_NE (find (items, "TRACK PRESETS"), nullptr);
    EXPECT_EQ (find (items, "CLEAR TRACK 1")->id, PresetBar::clearTrackId);
    EXPECT_EQ (find (items, "INIT ALL TRACKS")->id, PresetBar::initAllId);
    EXPECT_EQ (find (items, "OPEN PRESETS FOLDER")->id, PresetBar::openFolderId);
}

TEST_F (PresetBarTest, StepsWrapAndSkipMultis)
{
    build (0);
    // Track 1 has no current preset, so the step starts from nothing.
    processor->selectedTrack = 1; // empty: no current preset
    bar->step (1);
    EXPECT_EQ (presets().getTrackName (1), "Init") << "> from nothing loads index 0";
    processor->selectedTrack = 2;
    bar->step (-1);
    // The list ends with the pack's items; stepping back from nothing skips "Kit", a multi, and
    // lands on "Dusty".
    EXPECT_EQ (presets().getTrackName (2), "Dusty")
        << "< from nothing loads the last sound, skipping the pack's multi";

    processor->selectedTrack = 0;
    // Index 17 is the last factory preset, "Echo Grains"; the next step passes over the multi
    // "Night" to the pack sound, and the step after that wraps to index 0.
    presets().loadPreset (17);
    bar->step (1);
    EXPECT_EQ (presets().getTrackName (0), "Dusty") << "> after Echo Grains skips the multi";
    bar->step (1);
    EXPECT_EQ (presets().getTrackName (0), "Init") << "and wraps";
    EXPECT_EQ (bar->getShownName(), "Init");
}

TEST_F (PresetBarTest, SavingWritesListsAndAsksBeforeReplacing)
{
    build (0);
    using Outcome = PresetBar::SaveOutcome;
    ASSERT_TRUE (processor->loadWaveform (0, "sine", false));

    // The name is trimmed and the colon dropped, so "  Bass: One  " is saved as "Bass One.velmora"
    // and shown under USER.
    EXPECT_EQ (bar->save (false, "  Bass: One  ", false), Outcome::saved);
    EXPECT_TRUE (presetsFolder.getChildFile ("Bass One.velmora").existsAsFile());
    EXPECT_EQ (bar->getShownName(), "Bass One");
    EXPECT_EQ (bar->getShownCategory(), "USER");
    // A name that is blank after trimming writes nothing.
    EXPECT_EQ (bar->save (false, "   ", false), Outcome::nothing);

    // The same file name, typed another way, is a replacement: asked first, nothing changed.
    const auto before = presetsFolder.getChildFile ("Bass One.velmora").loadFileAsString();
    processor->setParameterValue ("size", 777.0f);
    presets().setTrackName (0, "Other", "USER");
    EXPECT_EQ (bar->save (false, "Bass One", false), Outcome::exists);
    // Both spellings fold to the same file name, so both report `exists` and leave the file and
    // the track name as they were until the call passes true to replace.
    EXPECT_EQ (bar->save (false, "Bass: One", false), Outcome::exists) << "folds to the same file";
    EXPECT_EQ (presetsFolder.getChildFile ("Bass One.velmora").loadFileAsString(), before);
    EXPECT_EQ (presets().getTrackName (0), "Other");
    EXPECT_EQ (bar->save (false, "Bass One", true), Outcome::saved);
    EXPECT_NE (presetsFolder.getChildFile ("Bass One.velmora").loadFileAsString(), before);

    EXPECT_EQ (bar->save (true, "Set", false), Outcome::saved);
    EXPECT_EQ (presets().getMultiName(), "Set");
    // Index 20 is Set: eighteen factory presets, then "Bass One" at 18 and the multi "Night" at 19
    // ahead of it.
    EXPECT_TRUE (presets().isMulti (18 + 1 + 1)) << "listed with the multis";
    EXPECT_EQ (bar->save (true, "Set", false), Outcome::exists);
}

TEST_F (PresetBarTest, AFailedSaveChangesNothingAndSaysWhy)
{
    build (0);
    presets().setTrackName (0, "Mine", "USER");
    processor->getValueTreeState().state.setProperty ("multiName", "Old", nullptr);
    const int count = presets().getNumPresets();
    juce::String error;

    // A file where the folder should be: nothing can be created there.
    presetsFolder.deleteRecursively();
    // The Presets folder is swapped for a plain file, so no preset or Multi folder can be created
    // under it.
    ASSERT_TRUE (presetsFolder.replaceWithText ("not a folder"));
    EXPECT_EQ (bar->save (false, "New", false, &error), PresetBar::SaveOutcome::failed);
    EXPECT_TRUE (error.startsWith ("CANNOT CREATE")) << error;
    EXPECT_EQ (bar->save (true, "New Set", false, &error), PresetBar::SaveOutcome::failed);
    // The multi name changes only after a successful write, so the failed save leaves "Old" in
    // place.
    EXPECT_EQ (presets().getMultiName(), "Old") << "named only after the file was written";
    EXPECT_EQ (presets().getTrackName (0), "Mine");

    // A folder full of things in the file's place: replacing it cannot write.
    presetsFolder.deleteFile();
    // The recursive delete above also removed "Night"; now a folder occupies the path the multi
    // "New Set" would be written to.
    ASSERT_TRUE (presetsFolder.getChildFile ("Multi/New Set.velmora/keep.txt").create());
    // The path exists, so the bar asks first even though it is a folder; only the forced save then
    // tries to write and fails.
    EXPECT_EQ (bar->save (true, "New Set", false, &error), PresetBar::SaveOutcome::exists);
    EXPECT_EQ (bar->save (true, "New Set", true, &error), PresetBar::SaveOutcome::failed);
    EXPECT_TRUE (error.startsWith ("CANNOT WRITE")) << error;
    EXPECT_EQ (presets().getMultiName(), "Old");
    presets().refreshUserPresets();
    // After a rescan, the folder named like a preset is not listed, so the only loss against the
    // count taken at the start is "Night".
    EXPECT_EQ (presets().getNumPresets(), count - 1)
        << "only the old multi, removed with its folder, is gone";
}

TEST_F (PresetBarTest, TheNameIsMarkedOnceWhatThePresetStoresChanges)
{
    build (2);
    // Refreshes the bar before reading the mark, since the bar shows what its last refresh saw.
    const auto shown = [this]
    {
        bar->refresh();
        return bar->getShownEdited();
    };
    EXPECT_FALSE (shown());
    processor->setParameterValue ("size", 400.0f);
    EXPECT_TRUE (shown()) << "the new instrument's own sound, edited";
    // From no current preset, one step forward loads index 0, a factory preset, which clears the
    // mark.
    bar->step (1); // the first factory preset
    EXPECT_FALSE (shown());

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        bool marks;
    };
    const Case cases[]{
        { "a sound parameter of the track", [this] { processor->setParameterValue ("size", 444.0f); }, true },
        { "the space effect, which a track preset stores",
          [this] { processor->setParameterValue ("reverb", 0.77f); }, true },
        { "the source", [this] { processor->loadWaveform (0, "square", false); }, true },
        { "another track's sound", [this] { processor->setParameterValue ("t2_size", 444.0f); }, false },
        { "the pattern, which a track preset does not store",
          [this] { processor->getSequencer().toggleStep (0, 3, 60); }, false },
        { "the mute key, outside a track preset", [this] { processor->setParameterValue ("mute", 1.0f); },
          false },
    };
    for (const auto& c : cases)
    {
        // Stepping away and back reloads the same preset, so every row starts unmarked.
        bar->step (1);
        bar->step (-1); // loaded afresh
        ASSERT_FALSE (shown()) << c.what;
        c.edit();
        EXPECT_EQ (shown(), c.marks) << c.what;
        // Another track's stored preset name changes between rows; the next row's first check
        // shows it leaves the mark off.
        processor->getValueTreeState().state.setProperty ("t3_presetName", "x", nullptr); // unrelated
    }

    // Saving makes it the preset; the name is drawn with the mark.
    processor->setParameterValue ("size", 333.0f);
    EXPECT_TRUE (shown());
    // Saving makes the current settings the preset, so the mark clears until the next edit.
    EXPECT_EQ (bar->save (false, "Mine", false), PresetBar::SaveOutcome::saved);
    EXPECT_FALSE (shown());
    processor->setParameterValue ("size", 334.0f);
    EXPECT_TRUE (shown());

    // The mark travels with the project: a saved state restores marked, and unmarked.
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    // A second instrument restored from the saved state must match the first instrument's mark on
    // every track.
    Instrument other;
    other.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_TRUE (other.getPresetManager().isEdited (0));
    for (int t = 0; t < Tracks::count; ++t)
        EXPECT_EQ (other.getPresetManager().isEdited (t), presets().isEdited (t)) << t;
    // Clearing a track clears its mark as well.
    other.getPresetManager().clearTrack (3);
    EXPECT_FALSE (other.getPresetManager().isEdited (3));
}

TEST_F (PresetBarTest, InitAllTracksKeepsTrackOnesSample)
{
    build (0);
    ASSERT_TRUE (processor->loadWaveform (0, "sine", false));
    ASSERT_TRUE (processor->loadWaveform (2, "saw", false));
    processor->setParameterValue ("size", 777.0f);
    processor->setParameterValue ("reverb", 0.9f);
    processor->selectedTrack = 2;
    processor->heldChannel[60] = 1;
    // The same path the menu's "INIT ALL TRACKS" item takes: track 0 keeps its source while the
    // other tracks, the parameters, the track selection and the held-note channels all return to
    // their start.
    bar->handlePresetMenuResult (PresetBar::initAllId);
    EXPECT_TRUE (processor->getTrack (0).hasSample.load());
    EXPECT_FALSE (processor->getTrack (2).hasSample.load());
    EXPECT_FLOAT_EQ (processor->valueFor ("size"), 120.0f);
    EXPECT_EQ (processor->selectedTrack.load(), 0);
    EXPECT_EQ (processor->heldChannel[60].load(), 0);
    EXPECT_EQ (bar->getShownName(), "Init");
}

//==============================================================================
namespace
{
struct TempoTest : ::testing::Test
{
    Instrument processor;
    juce::SharedResourcePointer<ThemeManager> themes;
    // The display reads the tempo parameter from the processor's state and the host's tempo, play
    // state and position from transportDisplay, which the tests set directly.
    TempoDisplay display{ *themes, processor.getValueTreeState(), processor.transportDisplay };
    TempoTest()
    {
        display.setSize (108, 24);
        processor.setParameterValue ("tempo", 120.0f);
    }
    float tempo() { return processor.getValueTreeState().getRawParameterValue ("tempo")->load(); }
    // Presses at (50, 12), drags straight up or down by dy and releases there, with the same
    // modifier keys on every event.
    void drag (float dy, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> down (50.0f, 12.0f);
        display.mouseDown (mouseAt (display, down, mods, 1, down));
        display.mouseDrag (mouseAt (display, down.translated (0.0f, dy), mods, 1, down));
        display.mouseUp (mouseAt (display, down.translated (0.0f, dy), mods, 1, down));
    }
};
} // namespace

TEST_F (TempoTest, DragWheelAndDoubleClickEditTheTempo)
{
    // Each row is a vertical drag, whether shift is held, and the tempo it must leave from 120: 40
    // px up adds 20 BPM, or 2 BPM with shift; 40 px down takes off 20; and very long drags stop at
    // 240 and 40.
    const std::tuple<float, bool, float> drags[] = {
        { -40.0f, false, 140.0f },   { -40.0f, true, 122.0f },  { 40.0f, false, 100.0f },
        { -1000.0f, false, 240.0f }, { 1000.0f, false, 40.0f },
    };
    for (const auto& [dy, fine, expected] : drags)
    {
        processor.setParameterValue ("tempo", 120.0f);
        drag (dy, fine ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        EXPECT_NEAR (tempo(), expected, 0.05f) << dy << (fine ? " fine" : "");
    }

    processor.setParameterValue ("tempo", 120.0f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.1f;
    // Shift with a wheel delta of 0.1 moves the tempo by 0.1 BPM, from 120 to 120.1.
    display.mouseWheelMove (mouseAt (display, juce::Point<float>(), juce::ModifierKeys::shiftModifier),
                            wheel);
    EXPECT_NEAR (tempo(), 120.1f, 0.01f);
    wheel.deltaY = -0.1f;
    // Without shift, a delta of -0.1 moves it a whole 1 BPM, from 120.1 to 119.1.
    display.mouseWheelMove (mouseAt (display, juce::Point<float>()), wheel);
    EXPECT_NEAR (tempo(), 119.1f, 0.01f);
    display.mouseDoubleClick (mouseAt (display, juce::Point<float>()));
    auto* parameter = processor.getValueTreeState().getParameter ("tempo");
    EXPECT_NEAR (tempo(), parameter->convertFrom0to1 (parameter->getDefaultValue()), 0.01f)
        << "back to the parameter's default, as the TEMPO encoder does";
    processor.setParameterValue ("tempo", 120.0f);

    // While the host sets the tempo nothing edits it, and the unit reads HOST.
    processor.transportDisplay.hostTempo = true;
    processor.transportDisplay.bpm = 98.5;
    // update() returns true only when something it shows has changed, so a second call with the
    // same host values returns false.
    EXPECT_TRUE (display.update());
    EXPECT_TRUE (display.getShownHost());
    // The number is held in tenths of a BPM: 98.5 is shown as 985.
    EXPECT_EQ (display.getShownTenths(), 985);
    // Under host tempo, dragging and double-clicking leave the parameter at 120.
    drag (-40.0f);
    display.mouseDoubleClick (mouseAt (display, juce::Point<float>()));
    EXPECT_NEAR (tempo(), 120.0f, 0.01f);
    EXPECT_FALSE (display.update()) << "nothing new to show";
}

// Host sync that starts in the middle of a drag ends the drag's change gesture: every gesture
// begun is ended, whatever the mouse does next.
TEST_F (TempoTest, HostSyncDuringADragClosesItsGesture)
{
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    } gestures;
    auto* parameter = processor.getValueTreeState().getParameter ("tempo");
    parameter->addListener (&gestures);
    const juce::Point<float> down (50.0f, 12.0f);
    // The loop runs twice, once with the display's update seeing host sync before the drag and
    // once with the drag seeing it first; both must close the gesture.
    for (const bool timerFirst : { true, false })
    {
        processor.transportDisplay.hostTempo = false;
        display.update();
        display.mouseDown (mouseAt (display, down, {}, 1, down));
        EXPECT_TRUE (display.isGestureOpen());
        processor.transportDisplay.hostTempo = true;
        if (timerFirst)
            display.update();
        display.mouseDrag (mouseAt (display, down.translated (0.0f, -30.0f), {}, 1, down));
        EXPECT_FALSE (display.isGestureOpen());
        display.mouseUp (mouseAt (display, down.translated (0.0f, -30.0f), {}, 1, down));
        // The counts add up over both rounds, so any gesture left open in either round would leave
        // begun ahead of ended.
        EXPECT_EQ (gestures.begun, gestures.ended);
    }
    processor.transportDisplay.hostTempo = false;
    parameter->removeListener (&gestures);
}

TEST_F (TempoTest, LampAndNumberSitWhereTheyShould)
{
    themes->select (0);
    const auto& t = themes->theme();
    processor.transportDisplay.bpm = 120.0;
    processor.transportDisplay.playing = true;
    // Position 8.05 is 0.05 beats past beat 8, which the test treats as inside the lamp's flash.
    processor.transportDisplay.position = 8.05; // just past a beat: the lamp flashes
    display.update();
    juce::Image image (juce::Image::ARGB, 108, 24, true);
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    // The lamp's centre must come within 20 of the theme accent, summed over red and green.
    const auto lamp = image.getPixelAt (13, 12);
    EXPECT_LT (std::abs (lamp.getRed() - t.accent().getRed()) +
                   std::abs (lamp.getGreen() - t.accent().getGreen()),
               20);
    // The number's ink lies between x 25 and 69, the unit's between 69 and 99.
    const auto inkIn = [&image] (int from, int to)
    {
        int count = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = from; x < to; ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return count;
    };
    EXPECT_GT (inkIn (25, 69), 20);
    // A strip at x 20 to 23 must hold no pixel brighter than 0.5, keeping the lamp's glow and the
    // number apart.
    EXPECT_EQ (inkIn (20, 24), 0) << "nothing between the lamp's glow and the number";
}

TEST (LevelMeterTest, SegmentsFollowTheLevel)
{
    // Each row is a linear level and the segments it lights, out of twelve: zero, negative and -60
    // dB light none; -30 dB lights six; -6 dB and -3 dB light eleven; full scale and anything
    // above light all twelve.
    const std::pair<float, int> cases[] = {
        { 0.0f, 0 },
        { -1.0f, 0 },
        { 0.001f, 0 } /* -60 dB */,
        { 0.0316f, 6 } /* -30 dB */,
        { 0.708f, 11 } /* -3 dB */,
        { 0.5f, 11 },
        { 1.0f, 12 },
        { 4.0f, 12 },
    };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ (LevelMeter::litSegments (level), lit) << level;

    juce::SharedResourcePointer<ThemeManager> themes;
    std::atomic<float> output{ 1.0f };
    LevelMeter meter (*themes, output);
    meter.setSize (108, 12);
    meter.timerCallback();
    // A rise is shown at once, in a single timer tick.
    EXPECT_FLOAT_EQ (meter.shownLevel, 1.0f) << "instant attack";
    output = 0.0f;
    meter.timerCallback();
    // In silence the shown level falls from 1.0 to 0.85 on the first tick.
    EXPECT_FLOAT_EQ (meter.shownLevel, 0.85f);
    for (int i = 0; i < 100; ++i)
        meter.timerCallback();
    // After a hundred silent ticks the shown level is exactly zero, not a small remainder, so no
    // segment stays lit.
    EXPECT_EQ (meter.shownLevel, 0.0f) << "after sound, digital silence shows nothing";
    EXPECT_EQ (LevelMeter::litSegments (meter.shownLevel), 0);

    // Bands: text for the first eight, amber for three, red for the last.
    themes->select (0);
    output = 1.0f;
    meter.timerCallback();
    juce::Image image (juce::Image::ARGB, 108, 12, true);
    {
        juce::Graphics g (image);
        meter.paintEntireComponent (g, false);
    }
    // Segments sit 9 px apart, so x = 9 * i + 3 falls inside segment i: segment 0 here, then
    // segments 9 and 11.
    EXPECT_EQ (image.getPixelAt (3, 6), themes->theme().text);
    EXPECT_EQ (image.getPixelAt (9 * 9 + 3, 6), juce::Colour (0xffffb340));
    EXPECT_EQ (image.getPixelAt (9 * 11 + 3, 6), juce::Colour (0xffff3b3b));
}
