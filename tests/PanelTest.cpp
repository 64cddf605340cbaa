/*
 * Builds an Instrument with its VelmoraPanel in a fixture and checks the panel from outside: the
 * fixed bounds of its controls, which parameter each encoder binds as page, track and selected
 * step change, the view and scale menus read back as MenuEntry lists with their result handlers,
 * file drops whose decoding completes only when finishLoads runs, an encoder's context menu from
 * MIDI learn to its value field, and the transport and SCALE keys. SnapshotMode's argument parsing
 * and the editor's stored scale are tested without the fixture.
 */
#include "devmodes/SnapshotMode.h"
#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "sequencing/Scales.h"
#include "ui/panel/ControlMenu.h"
#include "ui/panel/VelmoraEditor.h"
#include "ui/panel/VelmoraPanel.h"

#include "helpers/AudioFiles.h"
#include "helpers/MenuEntries.h"
#include "helpers/TempFolder.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace juce
{
// The framework's own message pump on Linux; the test turns it by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
namespace
{
// A processor with its panel, laid out at its fixed size, as the editor holds it.
struct PanelTest : ::testing::Test
{
    // Declared before the panel, so it is built first and destroyed last; the panel takes it at
    // construction.
    Instrument processor;
    std::unique_ptr<VelmoraPanel> panel = std::make_unique<VelmoraPanel> (processor);

    // Visible, so getComponentAt can hit-test the children.
    PanelTest() { panel->setVisible (true); }

    // Returns the deepest child under the point, in panel coordinates.
    juce::Component* childAt (juce::Point<int> p) { return panel->getComponentAt (p); }

    using Entry = MenuEntry;
    // Thin wrappers over the shared menu helpers.
    static std::vector<Entry> entries (const juce::PopupMenu& menu) { return menuEntries (menu); }
    static const Entry* find (const std::vector<Entry>& list, const juce::String& text)
    {
        return findEntry (list, text);
    }
};
} // namespace

TEST_F (PanelTest, EveryControlSitsWhereTheLayoutPutsIt)
{
    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // Bounds in the panel's own coordinates at its fixed 960 by 520 size, which the info panel
    // covers whole.
    const Case cases[] = {
        { "screen", &panel->getScreen(), { 34, 70, 384, 288 } },
        { "info panel", &panel->getInfoPanel(), { 0, 0, 960, 520 } },
        { "info key", &panel->getInfoKey(), { 766, 18, 80, 26 } },
        { "master", &panel->getMasterEncoder(), { 814, 62, 120, 144 } },
        { "play", &panel->getPlayKey(), { 820, 262, 51, 34 } },
        { "rec", &panel->getRecKey(), { 877, 262, 51, 34 } },
        { "scale", &panel->getScaleKey(), { 820, 340, 108, 30 } },
        { "encoder 0", &panel->getEncoder (0), { 454, 68, 83, 118 } },
        { "encoder 3", &panel->getEncoder (3), { 703, 68, 83, 118 } },
        { "encoder 4", &panel->getEncoder (4), { 454, 204, 83, 118 } },
        { "encoder 7", &panel->getEncoder (7), { 703, 204, 83, 118 } },
        { "page key 0", &panel->getPageKey (0), { 26, 378, 50, 34 } },
        { "page key 6", &panel->getPageKey (6), { 374, 378, 50, 34 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.name;

    // Sixteen keys 51 wide on a pitch of 57 or 58; the last ends at 883 + 51 = 934, the master
    // encoder's right edge, 814 + 120.
    const int keyX[] = { 26, 83, 140, 197, 254, 312, 369, 426, 483, 540, 597, 654, 712, 769, 826, 883 };
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (panel->getNoteKey (k).getBounds(), juce::Rectangle<int> (keyX[k], 432, 51, 40))
            << "note key " << k;

    // The children without accessors, found by where they are.
    const std::pair<juce::Point<int>, juce::Rectangle<int>> located[] = {
        { { 900, 30 }, { 854, 18, 80, 26 } },    // VIEW
        { { 400, 30 }, { 226, 18, 380, 26 } },   // preset bar
        { { 870, 218 }, { 820, 212, 108, 12 } }, // level meter
        { { 870, 244 }, { 820, 232, 108, 24 } }, // tempo display
        { { 830, 318 }, { 820, 304, 30, 30 } },  // octave down
        { { 910, 318 }, { 898, 304, 30, 30 } },  // octave up
        { { 700, 395 }, { 602, 378, 332, 34 } }, // track keys
    };
    for (const auto& [point, bounds] : located)
    {
        auto* c = childAt (point);
        ASSERT_NE (c, nullptr);
        // The hit child can be a grandchild, so climb until the parent is the panel and compare
        // that direct child.
        while (c->getParentComponent() != panel.get())
            c = c->getParentComponent();
        EXPECT_EQ (c->getBounds(), bounds) << point.toString();
    }
}

TEST_F (PanelTest, EncodersFollowPageAndTrack)
{
    // Track index 1 binds ids with the "t2_" prefix.
    processor.selectedTrack = 1;
    panel->selectPage (Pages::grain);
    EXPECT_EQ (panel->getEncoder (2).getBoundId(), "t2_size");
    EXPECT_EQ (Encoder::displayName (*panel->getEncoder (2).getParameter()), "SIZE");
    panel->selectPage (Pages::filter);
    EXPECT_EQ (Encoder::displayName (*panel->getEncoder (6).getParameter()), "KEYTRK");
    panel->selectPage (Pages::space);
    EXPECT_EQ (panel->getEncoder (0).getBoundId(), "delay") << "space parameters are global";
    EXPECT_EQ (Encoder::displayName (*panel->getMasterEncoder().getParameter()), "MASTER");

    // Another track, chosen anywhere, rebinds on the next tick.
    processor.selectedTrack = 3;
    // Changing selectedTrack does nothing by itself; the panel rebinds on its timer tick, and the
    // global space page keeps "delay".
    panel->timerCallback();
    EXPECT_EQ (panel->getEncoder (0).getBoundId(), "delay");
    panel->selectPage (Pages::mix);
    EXPECT_EQ (panel->getEncoder (0).getBoundId(), "t4_gain");
    EXPECT_EQ (Encoder::displayName (*panel->getEncoder (0).getParameter()), "LEVEL");
    // Only the selected page's key is lit.
    EXPECT_TRUE (panel->getPageKey (Pages::mix).lit);
    EXPECT_FALSE (panel->getPageKey (Pages::grain).lit);
}

TEST_F (PanelTest, UnknownIdsLeaveAnEncoderUnbound)
{
    // An Encoder on its own, bound straight to the processor's value tree state.
    juce::SharedResourcePointer<ThemeManager> themes;
    Encoder encoder (*themes, processor.getValueTreeState(), 0);
    encoder.setSize (83, 118);
    encoder.bind ("size");
    EXPECT_TRUE (encoder.getSlider().isEnabled());
    // Empty, unknown and out-of-range-track ids all leave no parameter, a disabled slider and
    // value 0.
    for (const auto* id : { "", "nonsense", "t9_size" })
    {
        encoder.bind (id);
        EXPECT_EQ (encoder.getParameter(), nullptr) << id;
        EXPECT_FALSE (encoder.getSlider().isEnabled()) << id;
        EXPECT_EQ (encoder.getSlider().getValue(), 0.0) << id;
    }
    // A lock binding to an unknown id binds nothing either.
    encoder.bindLock (
        "nonsense", [] { return 1.0f; }, [] (float) {}, [] { return false; });
    EXPECT_EQ (encoder.getParameter(), nullptr);
    EXPECT_FALSE (encoder.isLockBound());

    // At 83 by 118 the slider takes 80 rows from y 18; at 40 by 38 no room is left and its height
    // is 0.
    EXPECT_EQ (encoder.getSlider().getBounds(), juce::Rectangle<int> (0, 18, 83, 80));
    encoder.setSize (40, 38);
    EXPECT_EQ (encoder.getSlider().getHeight(), 0);
}

namespace
{
// Counts change gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // gestures counts starts and ends alike, so one drag would count 2.
    int gestures = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
};
} // namespace

TEST_F (PanelTest, LockBindingWritesOnlyTheSelectedStepsLock)
{
    auto& sequencer = processor.getSequencer();
    // Track 2, step 5: with a step selected, GRAIN's encoders bind to that step's locks.
    processor.selectedTrack = 2;
    panel->setSelectedStep (5);
    panel->selectPage (Pages::grain);
    auto& size = panel->getEncoder (2);
    ASSERT_TRUE (size.isLockBound());
    const float before = processor.getTrack (2).raw[Tracks::Base::size]->load();
    // Before a lock exists the slider shows the parameter's raw value.
    EXPECT_FLOAT_EQ ((float) size.getSlider().getValue(), before) << "no lock yet: shows the parameter";

    GestureCounter counter;
    size.getParameter()->addListener (&counter);
    // A synchronous slider change acts as a drag; it must reach the sequencer's lock for track 2,
    // step 5, with no gesture or change on the parameter.
    size.getSlider().setValue (250.0, juce::sendNotificationSync); // what a drag does
    size.getParameter()->removeListener (&counter);
    EXPECT_FLOAT_EQ (sequencer.getLock (2, 5, Tracks::Base::size), 250.0f);
    EXPECT_FLOAT_EQ (processor.getTrack (2).raw[Tracks::Base::size]->load(), before)
        << "the parameter is untouched";
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (counter.changes, 0);

    // Double-click reset is for plain binding only.
    EXPECT_FALSE (size.getSlider().isDoubleClickReturnEnabled());
    // Space encoders never lock; with no step selected, -1, GRAIN binds plainly again and
    // double-click reset returns.
    panel->selectPage (Pages::space); // space is never locked
    EXPECT_FALSE (panel->getEncoder (0).isLockBound());
    panel->setSelectedStep (-1);
    panel->selectPage (Pages::grain);
    EXPECT_FALSE (panel->getEncoder (2).isLockBound());
    EXPECT_TRUE (panel->getEncoder (2).getSlider().isDoubleClickReturnEnabled());
}

TEST_F (PanelTest, ViewMenuOffersThemesAndScales)
{
    float scale = 1.0f;
    // The panel reads and sets the editor scale only through these callbacks; here they use a
    // local float.
    panel->getEditorScale = [&scale] { return scale; };
    panel->setEditorScale = [&scale] (float s) { scale = s; };

    auto items = entries (panel->buildViewMenu());
    EXPECT_EQ (find (items, "AUDIO / MIDI SETTINGS..."), nullptr) << "no standalone host in a test";
    ASSERT_NE (find (items, "GRAPHITE MONO"), nullptr);
    EXPECT_EQ (find (items, "GRAPHITE MONO")->id, 2);
    EXPECT_TRUE (find (items, "GRAPHITE")->ticked);
    EXPECT_TRUE (find (items, "100%")->ticked);
    ASSERT_NE (find (items, "135%"), nullptr);
    // 135% carries id 105, which handleViewMenuResult turns into 1.35 and ticks on the next build.
    EXPECT_EQ (find (items, "135%")->id, 105);

    panel->handleViewMenuResult (105);
    EXPECT_FLOAT_EQ (scale, 1.35f);
    items = entries (panel->buildViewMenu());
    EXPECT_TRUE (find (items, "135%")->ticked);
    EXPECT_FALSE (find (items, "100%")->ticked);
}

TEST_F (PanelTest, ScaleMenuKeepsRagasInTheirOwnSubMenu)
{
    // Scale 0, root 2: the root submenu's title names D, and D inside it has id 100 + 2 = 102,
    // ticked.
    processor.setScale (0, 2);
    const auto items = entries (panel->buildScaleMenu());
    const auto* rootMenu = find (items, "ROOT  D");
    ASSERT_NE (rootMenu, nullptr);
    const auto* d = find (items, "D");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->id, 102);
    EXPECT_TRUE (d->ticked);
    EXPECT_EQ (d->path, "/ROOT  D");

    const auto* snap = find (items, "SNAP MIDI KEYBOARD TO SCALE");
    ASSERT_NE (snap, nullptr);
    EXPECT_EQ (snap->id, 300);
    EXPECT_FALSE (snap->ticked);

    const auto& scales = Scales::all();
    int ragas = 0;
    // Scale entries have id 200 + index. A name starting "Raga " goes into the RAGA submenu with
    // those five characters cut, every text is upper case, and the shortcut column shows the
    // scale's mood, indices past 19 all using mood 19.
    for (int i = 0; i < (int) scales.size(); ++i)
    {
        const auto& e =
            *std::find_if (items.begin(), items.end(), [i] (const Entry& x) { return x.id == 200 + i; });
        const bool raga = scales[(size_t) i].name.startsWith ("Raga ");
        ragas += raga ? 1 : 0;
        EXPECT_EQ (e.path, raga ? "/RAGA" : "") << e.text;
        EXPECT_FALSE (e.text.startsWith ("RAGA ")) << e.text;
        EXPECT_EQ (e.text,
                   (raga ? scales[(size_t) i].name.substring (5) : scales[(size_t) i].name).toUpperCase());
        EXPECT_EQ (e.shortcut, Scales::mood (std::min (i, 19)).toUpperCase());
    }
    EXPECT_GT (ragas, 0);

    // 300 turns snapping on, 201 picks scale 1 and keeps root 2, 107 sets root 7.
    panel->handleScaleMenuResult (300);
    EXPECT_TRUE (processor.getSnapMidi());
    panel->handleScaleMenuResult (201);
    EXPECT_EQ (processor.getScaleType(), 1);
    EXPECT_EQ (processor.getScaleRoot(), 2);
    EXPECT_NE (panel->getScaleKey().getButtonText(), "SCALE") << "the key names the scale";
    panel->handleScaleMenuResult (107);
    EXPECT_EQ (processor.getScaleRoot(), 7);
}

TEST_F (PanelTest, AFailedDropKeepsTheTrackAndSaysWhy)
{
    TempFolder temp;
    const auto text = temp["notes.txt"];
    text.replaceWithText ("not audio");
    const auto wav = temp["loop.wav"];
    ASSERT_TRUE (AudioFiles::writeWav (wav, 48000.0, 1, 16, 4800));
    const auto broken = temp["broken.wav"];
    broken.replaceWithText ("RIFF but nothing else");

    // A drag is wanted when any of its files looks like audio; a text file alone is refused.
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ text.getFullPathName(), wav.getFullPathName() }));

    ASSERT_TRUE (processor.loadWaveform (0, "sine", false));
    // The text file fails at once; the track keeps its sine and the screen names the file and the
    // cause.
    EXPECT_FALSE (panel->loadDroppedFiles ({ text.getFullPathName() }));
    EXPECT_EQ (panel->getScreen().getMessage(), "NOTES.TXT: NOT AN AUDIO FILE");

    // Named like audio: it decodes in the background, and fails there.
    EXPECT_TRUE (panel->loadDroppedFiles ({ broken.getFullPathName() }));
    // One finishLoads completes one background decode; the broken file fails there, so the sine
    // stays.
    processor.finishLoads();
    EXPECT_EQ (processor.getTrack (0).sample->name, "SINE (BUILT-IN)");
    EXPECT_EQ (panel->getScreen().getMessage(), "BROKEN.WAV: UNREADABLE OR EMPTY AUDIO");

    // The first file that loads wins, the ones before it passed over.
    EXPECT_TRUE (panel->loadDroppedFiles (
        { text.getFullPathName(), broken.getFullPathName(), wav.getFullPathName() }));
    processor.finishLoads(); // the broken file
    processor.finishLoads(); // then the next
    // The loaded file's path is stored on the state tree.
    EXPECT_EQ (processor.getValueTreeState().state.getProperty ("samplePath").toString(),
               wav.getFullPathName());

    // Another track chosen while the first file decodes: the next file still goes to the track
    // the files were dropped on.
    ASSERT_TRUE (processor.loadWaveform (0, "sine", false));
    EXPECT_TRUE (panel->loadDroppedFiles ({ broken.getFullPathName(), wav.getFullPathName() }));
    // Changed after the drop but before the decodes finish; the wav must still land on track 0 and
    // track 2 must get nothing.
    processor.selectedTrack = 2;
    processor.finishLoads();
    processor.finishLoads();
    EXPECT_EQ (processor.getTrack (0).sample->name, "loop.wav");
    EXPECT_FALSE (processor.getTrack (2).hasSample.load());
}

TEST_F (PanelTest, AnEncodersMenuLearnsClearsTypesAndResets)
{
    // Flattens a menu to items such as "TEXT [x] [off]" joined by " | ", skipping entries without
    // text.
    const auto texts = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray list;
        for (const auto& e : menuEntries (menu))
            if (e.text.isNotEmpty())
                list.add (e.text + (e.ticked ? " [x]" : "") + (e.enabled ? "" : " [off]"));
        return list.joinIntoString (" | ");
    };
    auto& map = processor.getMidiMap();
    // Encoder 2 on the default page binds track 1's SIZE; master is global, so its menu lacks the
    // follows-track learn.
    auto& size = *panel->getEncoder (2).getParameter(); // GRAIN page, track 1
    auto& master = *panel->getMasterEncoder().getParameter();
    const juce::String dots (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (texts (ControlMenu::build (map, size)),
               "MIDI LEARN | MIDI LEARN (FOLLOWS TRACK) | TYPE VALUE" + dots + " | RESET TO DEFAULT");
    EXPECT_EQ (texts (ControlMenu::build (map, master)),
               "MIDI LEARN | TYPE VALUE" + dots + " | RESET TO DEFAULT");

    // Learning: the ring blinks while the encoder waits, the screen says what was learned.
    ControlMenu::handle (processor, size, ControlMenu::learnFollowingTrack, {});
    // Arming records the base id "size" with the follows-track flag.
    EXPECT_TRUE (map.isArmedFor ({ "size", true }));
    EXPECT_TRUE (texts (ControlMenu::build (map, size)).contains ("MIDI LEARN (FOLLOWS TRACK) [x]"));
    bool blinked = false;
    // Up to twelve timer ticks 50 ms apart; setLearnBlink(false) reports whether the ring was lit,
    // so the first lit tick ends the loop.
    for (int i = 0; i < 12 && ! blinked; ++i)
    {
        panel->timerCallback();
        blinked = panel->getEncoder (2).setLearnBlink (false); // it was on
        juce::Thread::sleep (50);
    }
    EXPECT_TRUE (blinked) << "the armed encoder's ring blinks";

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // CC 74 on channel 2 in a processed block becomes the learned entry; the screen message
    // appears only after midiMapChanged and a timer tick.
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 100), 0);
    processor.prepareToPlay (48000.0, 256);
    processor.processBlock (buffer, midi);
    MidiMap::Entry learned;
    ASSERT_TRUE (map.takeLearned (learned));
    processor.midiMapChanged();
    panel->timerCallback();
    EXPECT_EQ (panel->getScreen().getMessage(), "CC 74 / CH 2 > SIZE (TRACK)");
    EXPECT_TRUE (texts (ControlMenu::build (map, size)).contains ("CLEAR MIDI CC 74 / CH 2 (FOLLOWS TRACK)"));

    // A move shows the parameter and its value on the screen.
    midi.clear();
    // 127 is the top of the range, shown as 1.00 s for SIZE on track 1.
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 127), 0);
    processor.processBlock (buffer, midi);
    panel->timerCallback();
    EXPECT_EQ (panel->getScreen().getMessage(), "SIZE T1  1.00 s");

    // Clearing the only entry also removes the map's child from the state tree.
    ControlMenu::handle (processor, size, ControlMenu::clearFirst, {});
    EXPECT_TRUE (map.entries().empty());
    EXPECT_FALSE (processor.getValueTreeState().state.getChildWithName (MidiMap::treeType).isValid());

    // Typing and resetting go through the menu's actions; a lock has no default to go back to.
    bool typed = false, reset = false;
    // typeValue and resetToDefault call the first and second of the given actions.
    ControlMenu::handle (processor, size, ControlMenu::typeValue,
                         { [&] { typed = true; }, [&] { reset = true; } });
    ControlMenu::handle (processor, size, ControlMenu::resetToDefault,
                         { [&] { typed = true; }, [&] { reset = true; } });
    EXPECT_TRUE (typed && reset);
    // With false, as for a lock, the reset entry is disabled.
    EXPECT_TRUE (texts (ControlMenu::build (map, size, false)).contains ("RESET TO DEFAULT [off]"));
    // A text editor listens to the mouse globally, which keeps the framework polling the pointer:
    // the fields make theirs only while open.
    const auto editors = [this]
    {
        int count = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            count += dynamic_cast<juce::TextEditor*> (&c) != nullptr ? 1 : 0;
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (*panel);
        return count;
    };
    // Turns the system queue until it is empty, since a closed field lets its editor go only once
    // pending messages run.
    const auto pumpMessages = []
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    };
    EXPECT_EQ (editors(), 0) << "no text editor lives while every field is closed";
    auto& encoder = panel->getEncoder (2);
    encoder.showValueField();
    EXPECT_TRUE (encoder.isValueFieldOpen());
    EXPECT_EQ (editors(), 1);
    encoder.closeValueField();
    pumpMessages();
    EXPECT_EQ (editors(), 0) << "a closed field lets its editor go";
    // Opened again before the editor went: the open field keeps it.
    encoder.showValueField();
    encoder.closeValueField();
    encoder.showValueField();
    pumpMessages();
    EXPECT_TRUE (encoder.isValueFieldOpen());
    EXPECT_EQ (editors(), 1);
}

TEST_F (PanelTest, TransportStopReleasesLatchedKeys)
{
    // Note 64 latched on channel 2 and down on the keyboard state.
    processor.heldChannel[64] = 2;
    processor.getKeyboardState().noteOn (2, 64, 0.8f);
    panel->toggleTransport();
    EXPECT_TRUE (processor.playing.load());
    EXPECT_EQ (processor.heldChannel[64].load(), 2) << "starting leaves latched notes alone";
    // The second toggle stops: latch cleared, keyboard note off, and a release request left for
    // the next block.
    panel->toggleTransport();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.heldChannel[64].load(), 0);
    EXPECT_FALSE (processor.getKeyboardState().isNoteOn (2, 64));
    EXPECT_TRUE (processor.releaseHeldRequest.load());
}

// The SCALE key names the scale in upper case, and a long name stays on the key with its lamp.
TEST_F (PanelTest, TheScaleKeyFitsItsLabelAndLamp)
{
    // Looked up by name so the test follows the table's order; 0 doubles as not found, hence the
    // assertion.
    int minorPentatonic = 0;
    for (size_t i = 0; i < Scales::all().size(); ++i)
        if (Scales::all()[i].name == "Minor Pentatonic")
            minorPentatonic = (int) i;
    ASSERT_GT (minorPentatonic, 0);
    // Root 1 is C#, giving the text checked next.
    processor.setScale (minorPentatonic, 1);
    panel->updateNoteKeys();
    auto& key = panel->getScaleKey();
    EXPECT_EQ (key.getButtonText(), "C# MINOR PENTATONIC");

    // The lamp, lit in a colour nothing else on the key has, lies on the key.
    key.lit = true;
    // Opaque pure green, painted nowhere else on the key, so counting those pixels measures the
    // lamp.
    key.ledColour = juce::Colour (0xff00ff00);
    juce::Image image (juce::Image::ARGB, key.getWidth(), key.getHeight(), true);
    {
        juce::Graphics g (image);
        key.paintEntireComponent (g, false);
    }
    int lamp = 0, lampLeft = key.getWidth();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == juce::Colour (0xff00ff00))
            {
                ++lamp;
                lampLeft = std::min (lampLeft, x);
            }
    // At least 9 lamp pixels and none in the leftmost 3 columns show the lamp drawn whole on the
    // key.
    EXPECT_GE (lamp, 9) << "the whole dot is on the key";
    EXPECT_GE (lampLeft, 3);
}

TEST (CaptureModes, FrameSecondsAndPaths)
{
    // Positive numbers pass through; empty, zero, negative, non-numeric, NaN and overflowing text
    // fall back to 8 seconds.
    const std::pair<const char*, double> seconds[] = { { "3", 3.0 },   { "0.5", 0.5 },  { "", 8.0 },
                                                       { "0", 8.0 },   { "-2", 8.0 },   { "abc", 8.0 },
                                                       { "nan", 8.0 }, { "1e400", 8.0 } };
    for (const auto& [text, expected] : seconds)
        EXPECT_DOUBLE_EQ (SnapshotMode::frameSeconds (text), expected) << text;
    // Absolute and home-relative paths are taken as written; a bare name resolves against the
    // working directory.
    EXPECT_EQ (SnapshotMode::pathFrom ("~/shots"), juce::File ("~/shots"));
    EXPECT_EQ (SnapshotMode::pathFrom ("/tmp/x"), juce::File ("/tmp/x"));
    EXPECT_EQ (SnapshotMode::pathFrom ("rel"), juce::File::getCurrentWorkingDirectory().getChildFile ("rel"));
}

//==============================================================================
TEST (Editor, StoredScalesAreMadeUsable)
{
    // Numbers clamp to 0.8 to 2.0; unreadable text, "inf" and "nan" give 1.0, while "1e309" lands
    // at the 2.0 limit.
    const std::pair<const char*, float> cases[] = {
        { "1.0", 1.0f }, { "2", 2.0f },   { "1.25", 1.25f }, { "0", 0.8f }, { "-3", 0.8f },    { "9", 2.0f },
        { "inf", 1.0f }, { "nan", 1.0f }, { "abc", 1.0f },   { "", 1.0f },  { "1e309", 2.0f },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_FLOAT_EQ (VelmoraEditor::storedScale (text), expected) << text;
}

TEST (Editor, SizeFollowsTheScaleAndTheScaleIsStored)
{
    // Removes stored settings so the first editor opens at scale 1.
    Paths::settingsFile().deleteFile();
    Instrument processor;
    {
        VelmoraEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 960);
        EXPECT_EQ (editor.getHeight(), 520);
        // 1920 by 1040 is twice 960 by 520: the panel keeps its size and is drawn through a 2x
        // transform.
        editor.setSize (1920, 1040);
        EXPECT_FLOAT_EQ (editor.getScale(), 2.0f);
        EXPECT_EQ (editor.getPanel().getBounds(), juce::Rectangle<int> (0, 0, 960, 520));
        EXPECT_EQ (editor.getPanel().getTransform().mat00, 2.0f);
    }
    // Read after the editor is gone; the scale must be stored by then.
    juce::PropertiesFile file (Paths::settingsOptions());
    EXPECT_DOUBLE_EQ (file.getDoubleValue ("scale"), 2.0);

    {
        VelmoraEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 1920) << "opens at the stored scale";
        editor.getPanel().handleViewMenuResult (105); // the 135 % entry
        // 960 and 520 times 1.35 give 1296 and 702.
        EXPECT_EQ (editor.getWidth(), 1296);
        EXPECT_EQ (editor.getHeight(), 702);
    }
}

// Hands argc and argv to runTestsWithTemporaryHome and returns its result as the exit code.
int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv);
}
