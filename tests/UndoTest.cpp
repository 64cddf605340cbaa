/*
 * Drives the panel over its instrument with mouse, wheel, typed, menu and key input, and checks
 * the undo history that results. The fixture builds the instrument, a visible panel over it and
 * two WAV files in a temporary folder. It compares whole states as the XML text that
 * getStateInformation writes, so any changed attribute shows. One test takes each gesture in turn
 * and requires one labelled step whose undo and redo restore the recorded texts exactly. The
 * others cover loads undone from memory, menu labels, changes that make no step, the step limit,
 * the keys, and a host restore clearing the history.
 */
#include "presets/Instrument.h"
#include "ui/display/Pages.h"
#include "ui/panel/PanelMenus.h"
#include "ui/panel/VelmoraPanel.h"

#include "helpers/AudioFiles.h"
#include "helpers/MouseEvents.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// The panel with its instrument, driven as a musician's hand would drive it; every gesture must
// be one undo step that brings back the saved state exactly, and redo the state after it.
struct UndoTest : ::testing::Test
{
    Instrument processor;
    // Declared after processor, so it is built after the instrument it takes; the panel and the
    // instrument start out in the same state.
    std::unique_ptr<VelmoraPanel> panel = std::make_unique<VelmoraPanel> (processor);
    TempFolder temp;
    // Two different files, so dropping the second over the first changes the saved state.
    juce::File first = temp["first.wav"], second = temp["second.wav"];

    UndoTest()
    {
        panel->setVisible (true);
        EXPECT_TRUE (AudioFiles::writeWav (first, 48000.0, 1, 16, 4800));
        EXPECT_TRUE (AudioFiles::writeWav (second, 48000.0, 2, 16, 9600));
    }

    UndoHistory& history() { return processor.getUndo(); }

    juce::String saved()
    {
        // Pending loads are finished first, so a dropped file is part of the state that is read.
        // Without this, a load gesture could read the same as before.
        processor.finishLoads();
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        // Comparing the whole XML text means a difference in any attribute of any track breaks
        // equality.
        return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize())->toString();
    }

    // One press at (40, 40), one drag dy pixels away and one release; the press point is also
    // given as the drag's origin. A negative dy moves the pointer up. The gesture table expects
    // the -60 drag on encoder 2 to make one "SIZE T1" step.
    void dragKnob (Encoder& encoder, float dy)
    {
        auto& knob = encoder.getSlider();
        const juce::Point<float> down (40.0f, 40.0f);
        knob.mouseDown (mouseAt (knob, down, juce::ModifierKeys::leftButtonModifier, 1, down));
        knob.mouseDrag (
            mouseAt (knob, down.translated (0.0f, dy), juce::ModifierKeys::leftButtonModifier, 1, down));
        knob.mouseUp (mouseAt (knob, down.translated (0.0f, dy), {}, 1, down));
    }

    // Sends the given number of wheel events, each with deltaY 0.1, at one point. The table
    // expects a burst of 5 on encoder 3 to make a single step once endBurst closes it.
    void wheel (juce::Component& c, int notches)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = 0.1f;
        for (int i = 0; i < notches; ++i)
            c.mouseWheelMove (mouseAt (c, { 40.0f, 40.0f }), details);
    }
};
} // namespace

TEST_F (UndoTest, EveryGestureIsOneStepThatUndoesAndRedoesExactly)
{
    struct Gesture
    {
        const char* what;
        std::function<void()> prepare; // not a step: done before the state is taken
        std::function<void()> act;
        const char* label;
    };
    // Fetched before the table, because the INIT ALL TRACKS row's prepare moves it.
    auto& tempo = *processor.getValueTreeState().getParameter ("tempo");
    // The rows run in order on the state the earlier rows leave behind. "another sample over it"
    // needs the first sample loaded by the row before, and the step rows need the seq page or the
    // selection set by their prepare. Labels count tracks from 1, so encoder actions on track
    // index 0 read "T1".
    const Gesture gestures[]{
        { "an encoder drag", [] {}, [&] { dragKnob (panel->getEncoder (2), -60.0f); }, "SIZE T1" },
        { "a wheel burst on an encoder", [] {}, [&] { wheel (panel->getEncoder (3).getSlider(), 5); },
          "DENSITY T1" },
        { "a typed value", [] {}, [&] { EXPECT_TRUE (panel->getEncoder (2).applyText ("250 ms")); },
          "SIZE T1" },
        { "a reset to the default", [&] { panel->getEncoder (2).applyText ("700 ms"); },
          [&] { panel->getEncoder (2).resetToDefault(); }, "SIZE T1" },
        { "the master typed", [] {}, [&] { panel->getMasterEncoder().applyText ("50%"); }, "MASTER" },
        { "a tempo drag", [] {},
          [&]
          {
              // Takes whatever child sits at (870, 244) in the panel. A dynamic_cast to a
              // reference throws std::bad_cast if that child is not a TempoDisplay, which fails
              // the test.
              auto& display =
                  dynamic_cast<TempoDisplay&> (*panel->getComponentAt (juce::Point<int> (870, 244)));
              const juce::Point<float> down (50.0f, 12.0f);
              display.mouseDown (mouseAt (display, down, juce::ModifierKeys::leftButtonModifier, 1, down));
              display.mouseDrag (mouseAt (display, down.translated (0.0f, -30.0f), {}, 1, down));
              display.mouseUp (mouseAt (display, down.translated (0.0f, -30.0f), {}, 1, down));
          },
          "TEMPO" },
        { "a step toggle", [&] { panel->selectPage (Pages::seq); }, [&] { panel->stepPressed (4, {}); },
          "STEP 5 T1" },
        { "a lock typed into a selected step",
          [&]
          {
              // A shift-press selects the step instead of toggling it, so the value typed next is
              // stored as a lock on step 5 and labelled LOCK.
              panel->stepPressed (4, juce::ModifierKeys::shiftModifier); // select step 5
              panel->selectPage (Pages::grain);
          },
          [&] { EXPECT_TRUE (panel->getEncoder (2).applyText ("300 ms")); }, "LOCK SIZE T1" },
        { "a sample dropped", [&] { panel->setSelectedStep (-1), panel->selectPage (Pages::grain); },
          [&] { EXPECT_TRUE (panel->loadDroppedFiles ({ first.getFullPathName() })); }, "LOAD T1" },
        { "another sample over it", [] {},
          [&] { EXPECT_TRUE (panel->loadDroppedFiles ({ second.getFullPathName() })); }, "LOAD T1" },
        { "the next preset", [] {}, [&] { panel->getPresetBar().step (1); }, "PRESET T1" },
        { "CLEAR TRACK", [] {},
          [&] { panel->getPresetBar().handlePresetMenuResult (PresetBar::clearTrackId); }, "CLEAR TRACK 1" },
        { "INIT ALL TRACKS",
          [&]
          {
              // Puts a sample on a third track and moves the tempo away from where it was. INIT
              // ALL TRACKS then has more than track 1 to reset, and its undo must bring all of it
              // back.
              processor.loadSample (2, second, true);
              tempo.setValueNotifyingHost (0.9f);
          },
          [&] { panel->getPresetBar().handlePresetMenuResult (PresetBar::initAllId); }, "INIT ALL TRACKS" },
        { "mute from a track key's menu", [] {}, [&] { panel->getTrackKeys().handleMenuResult (1, 1); },
          "MUTE T2" },
    };

    for (const auto& g : gestures)
    {
        // Work done in prepare may add its own steps; those are done before before and steps are
        // taken, so only act is counted.
        g.prepare();
        const auto before = saved();
        const int steps = history().size();
        g.act();
        // Closes an open burst, such as the wheel notches, so the step exists before it is counted
        // and labelled.
        history().endBurst();
        const auto after = saved();
        // A gesture that changes nothing would make the later equality checks pass trivially, so
        // this check stops the test.
        ASSERT_NE (before, after) << g.what << " changed nothing";
        EXPECT_EQ (history().size(), steps + 1) << g.what;
        EXPECT_EQ (history().undoLabel(), g.label) << g.what;

        panel->undo();
        EXPECT_EQ (saved(), before) << g.what << ": undo";
        EXPECT_EQ (history().redoLabel(), g.label);
        panel->redo();
        EXPECT_EQ (saved(), after) << g.what << ": redo";
    }
}

TEST_F (UndoTest, UndoingALoadBringsBackTheDecodedSourceAndItsRange)
{
    ASSERT_TRUE (processor.loadSample (0, first, true));
    processor.setParameterValue ("start", 0.25f);
    processor.setParameterValue ("end", 0.5f);
    // The raw pointer is kept only to compare identity after undo. Equality then proves that the
    // same decoded object returns, not a re-decoded copy.
    const auto* decoded = processor.getTrack (0).sample.get();

    EXPECT_TRUE (panel->loadDroppedFiles ({ second.getFullPathName() }));
    processor.finishLoads();
    ASSERT_EQ (processor.getTrack (0).sample->name, "second.wav");
    // After the drop, end reads 1.0 even though it was set to 0.5. The undo below must therefore
    // bring back the range as well as the sample.
    EXPECT_EQ (processor.valueFor ("end"), 1.0f) << "a loaded file plays whole";

    // The file is gone from the disk: undo still brings it back, from memory.
    ASSERT_TRUE (first.deleteFile());
    // The file is already deleted, so the source can only come from what the history keeps in
    // memory.
    panel->undo();
    EXPECT_EQ (processor.getTrack (0).sample.get(), decoded) << "the very source that played before";
    EXPECT_EQ (processor.valueFor ("start"), 0.25f);
    EXPECT_EQ (processor.valueFor ("end"), 0.5f);
    panel->redo();
    EXPECT_EQ (processor.getTrack (0).sample->name, "second.wav");

    // What is kept stays within its budget.
    EXPECT_LE (processor.getSources().keptBytes(), SourceSlots::keptBudget);
    EXPECT_GE (processor.getSources().keptCount(), 1);
}

TEST_F (UndoTest, TheMenuNamesTheStepAndOnlyGesturesAreSteps)
{
    // Collects only the undo and redo entries of the view menu, each as its text and its enabled
    // flag. A fresh history shows bare, disabled UNDO and REDO.
    auto entries = [this]
    {
        std::vector<std::pair<juce::String, bool>> list;
        for (juce::PopupMenu::MenuItemIterator it (panel->buildViewMenu()); it.next();)
            if (it.getItem().itemID == PanelMenus::undoItem || it.getItem().itemID == PanelMenus::redoItem)
                list.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return list;
    };
    EXPECT_EQ (entries(),
               (std::vector<std::pair<juce::String, bool>>{ { "UNDO", false }, { "REDO", false } }));

    panel->getEncoder (3).applyText ("40 Hz");
    EXPECT_EQ (entries(), (std::vector<std::pair<juce::String, bool>>{ { "UNDO DENSITY T1", true },
                                                                       { "REDO", false } }));

    // Host automation and incoming controllers change the state without a step.
    processor.getValueTreeState().getParameter ("t2_size")->setValueNotifyingHost (0.9f);
    // Maps controller 30 on channel 1 to the master. The block below then carries that controller,
    // so the master moves through MIDI. Like the host-set t2_size, this must leave the history at
    // the single DENSITY step.
    processor.getMidiMap().map (1, 30, { "master", false });
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, 12), 0);
    // processBlock is given the same sample rate and block size, 256, as the buffer prepared here.
    processor.prepareToPlay (48000.0, 256);
    processor.processBlock (buffer, midi);
    processor.getMidiMap().notifyHost();
    EXPECT_EQ (history().size(), 1);

    // A hundred and more steps are kept, each undone in turn.
    for (int i = 0; i < 150; ++i)
        panel->getEncoder (2).applyText (juce::String (20 + i) + " ms");
    // After 150 edits the 150 undos return size to its earlier "120 ms". So every one of the 150
    // steps was kept, and the DENSITY step below them is left alone.
    EXPECT_GE (history().size(), 100);
    for (int i = 0; i < 150; ++i)
        panel->undo();
    EXPECT_EQ (processor.getValueTreeState().getParameter ("size")->getCurrentValueAsText(), "120 ms");

    // Keys: Ctrl+Z and Ctrl+Shift+Z, Ctrl+Y.
    panel->getEncoder (2).applyText ("500 ms");
    // With commandModifier, Ctrl+Z undoes the 500 ms edit back to 120 ms and Ctrl+Shift+Z redoes
    // it. Then Ctrl+Z followed by Ctrl+Y ends at 500 ms again.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (processor.getValueTreeState().getParameter ("size")->getCurrentValueAsText(), "120 ms");
    panel->keyPressed (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (processor.getValueTreeState().getParameter ("size")->getCurrentValueAsText(), "500 ms");
    panel->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    panel->keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (processor.getValueTreeState().getParameter ("size")->getCurrentValueAsText(), "500 ms");

    // Bad text is no step and changes nothing.
    const int steps = history().size();
    // Text that does not parse returns false and leaves both the parameter and the step count as
    // they were.
    EXPECT_FALSE (panel->getEncoder (2).applyText ("loud"));
    EXPECT_EQ (history().size(), steps);

    // A project the host restores is a new start.
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    // Feeding the instrument its own state back counts as a restored project: both undo and redo
    // are emptied.
    processor.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FALSE (history().canUndo());
    EXPECT_FALSE (history().canRedo());
}
