/*
 * Tests MIDI learn and the controller map on a processor rig. A target is armed, a controller sent
 * through an audio block is learned, and then moves its parameter across the parameter's whole
 * range. The fixture's controller() queues one control change and runs a block, and
 * commitLearned() does what the processor's timer does once a controller is learned. Further tests
 * cover targets that follow the selected track, saving and restoring the map with the project
 * state, and rejecting bad entries read from a stored tree.
 */
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

namespace
{
struct MidiLearnTest : ::testing::Test
{
    // The rig supplies the processor, a MIDI buffer to fill and block() to run it through one
    // audio block.
    ProcessorRig rig;
    MidiMap& map() { return rig.processor.getMidiMap(); }
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        return *rig.processor.getValueTreeState().getParameter (id);
    }
    // What the engine plays (set by the audio thread at once).
    float plain (const juce::String& id)
    {
        return rig.processor.getValueTreeState().getRawParameterValue (id)->load();
    }
    void controller (int channel, int number, int value)
    {
        // Each event sits at sample 0 of its own block.
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
        rig.block();
    }
    // What the processor's timer does with a learned controller.
    bool commitLearned()
    {
        MidiMap::Entry learned;
        // Returns false when no controller has been learned since arming, and then commits
        // nothing.
        if (! map().takeLearned (learned))
            return false;
        rig.processor.midiMapChanged();
        return true;
    }
    juce::String savedText()
    {
        juce::MemoryBlock data;
        rig.processor.getStateInformation (data);
        // The saved binary is turned back into XML text so the tests can look for the MIDIMAP
        // element.
        return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize())->toString();
    }
};
} // namespace

TEST_F (MidiLearnTest, TheNextControllerIsLearnedAndMovesTheParameterOverItsWholeRange)
{
    // false marks a fixed parameter; true would move the selected track's parameter instead.
    map().arm ({ "t2_size", false });
    controller (1, 64, 90); // sustain: never learned
    controller (1, 120, 0); // all sound off: never learned
    controller (1, 123, 0); // all notes off: never learned
    EXPECT_TRUE (map().isArmed()) << "controllers that mean something are passed over";
    EXPECT_FALSE (commitLearned());

    // The first controller outside the passed-over ones is learned and disarms the map.
    controller (3, 74, 10);
    EXPECT_FALSE (map().isArmed());
    ASSERT_TRUE (commitLearned());
    ASSERT_EQ (map().entries().size(), 1u);
    EXPECT_EQ (map().entries()[0].channel, 3);
    EXPECT_EQ (map().entries()[0].controller, 74);

    auto& size = param ("t2_size"); // 10 .. 1000 ms, skewed so 120 ms is the middle
    const struct
    {
        int value;
        float expected;
    } moves[]{ { 0, 10.0f }, { 64, size.convertFrom0to1 (64.0f / 127.0f) }, { 127, 1000.0f } };
    for (const auto& move : moves)
    {
        controller (3, 74, move.value);
        EXPECT_NEAR (plain ("t2_size"), move.expected, 1e-3f) << move.value;
        EXPECT_EQ (map().takeMoved(), &size) << "the screen hears of the move";
    }
    EXPECT_NEAR (plain ("t2_size"), 1000.0f, 1e-3f);
    EXPECT_NEAR (size.convertFrom0to1 (64.0f / 127.0f), 120.0f, 3.0f) << "the middle of the skewed travel";

    // The framework's value, and with it the host, follows on the message thread.
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        float value = -1.0f;
        void parameterValueChanged (int, float v) override { value = v; }
        void parameterGestureChanged (int, bool) override {}
    } heard;
    size.addListener (&heard);
    controller (3, 74, 32);
    // The audio path has moved the engine value, but the framework value only changes once
    // notifyHost runs. After that, the listener hears 32/127 and the saved tree holds the plain
    // value.
    EXPECT_NE (size.getValue(), 32.0f / 127.0f);
    map().notifyHost();
    EXPECT_EQ (size.getValue(), 32.0f / 127.0f);
    EXPECT_EQ (heard.value, 32.0f / 127.0f);
    EXPECT_NEAR (plain ("t2_size"), size.convertFrom0to1 (32.0f / 127.0f), 1e-4f);
    const auto stored = rig.processor.getValueTreeState().copyState().getChildWithProperty ("id", "t2_size");
    EXPECT_NEAR ((float) stored.getProperty ("value"), size.convertFrom0to1 (32.0f / 127.0f), 1e-3f)
        << "a saved state keeps what the controller set";
    size.removeListener (&heard);
    // Clears the pending move so the next check can expect nullptr.
    map().takeMoved();

    const float before = plain ("t2_size");
    // The mapping is per channel and controller, so channel 4 with controller 74 moves nothing.
    controller (4, 74, 0); // another channel is another controller
    EXPECT_EQ (plain ("t2_size"), before);
    EXPECT_EQ (map().takeMoved(), nullptr);

    // Learning again moves the mapping; clearing lets go.
    map().arm ({ "t2_size", false });
    // Learning again replaces the entry instead of adding one, so the map still has one entry and
    // controller 74 no longer moves anything.
    controller (1, 20, 0);
    ASSERT_TRUE (commitLearned());
    ASSERT_EQ (map().entries().size(), 1u);
    EXPECT_EQ (map().entries()[0].controller, 20);
    controller (3, 74, 127);
    EXPECT_EQ (plain ("t2_size"), before) << "the old controller let go";
    map().clear (1, 20);
    controller (1, 20, 127);
    EXPECT_EQ (plain ("t2_size"), before);
}

TEST_F (MidiLearnTest, AControllerThatFollowsTheTrackMovesTheSelectedTracksParameter)
{
    // Each pass selects one more track and sends 127, which sets that track's density to its top,
    // 100. Tracks up to the current one are at 100, and later ones are still untouched.
    ASSERT_TRUE (map().map (1, 21, { "density", true }));
    for (int track = 0; track < Tracks::count; ++track)
    {
        rig.processor.selectedTrack = track;
        controller (1, 21, 127);
        for (int t = 0; t < Tracks::count; ++t)
            EXPECT_EQ (plain (Tracks::id (t, "density")) == 100.0f, t <= track) << track << " " << t;
    }
    // map() refuses sustain, an unknown id and channel 17, as learning does.
    EXPECT_FALSE (map().map (1, 64, { "density", true })) << "sustain cannot be mapped";
    EXPECT_FALSE (map().map (1, 22, { "nonsense", true }));
    EXPECT_FALSE (map().map (17, 22, { "master", false }));
}

TEST_F (MidiLearnTest, TheMapTravelsWithTheProjectButNotWithASound)
{
    map().map (2, 7, { "master", false });
    map().map (1, 21, { "density", true });
    rig.processor.midiMapChanged();
    const auto saved = savedText();
    EXPECT_TRUE (saved.contains ("<MIDIMAP>")) << saved;

    juce::MemoryBlock data;
    rig.processor.getStateInformation (data);
    ProcessorRig other;
    // Restoring into a second rig brings back both entries, and controller 7 on channel 2 at 0
    // sets master to 0 there.
    other.processor.setStateInformation (data.getData(), (int) data.getSize());
    const auto restored = other.processor.getMidiMap().entries();
    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (other.processor.getMidiMap().entriesFor ({ "master", false }).size(), 1u);
    EXPECT_EQ (other.processor.getMidiMap().entriesFor ({ "density", true }).size(), 1u);
    other.midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 0), 0);
    other.block();
    EXPECT_EQ (other.processor.valueFor ("master"), 0.0f) << "the restored map plays";

    // A multi (a sound) leaves the musician's map alone, and a state without a map too.
    auto multi = rig.processor.getValueTreeState().copyState();
    multi.setProperty ("multi", true, nullptr);
    multi.getChildWithName (MidiMap::treeType).removeAllChildren (nullptr);
    other.processor.applyState (multi);
    EXPECT_EQ (other.processor.getMidiMap().entries().size(), 2u);
    auto older = rig.processor.getValueTreeState().copyState();
    older.removeChild (older.getChildWithName (MidiMap::treeType), nullptr);
    other.processor.applyState (older);
    EXPECT_EQ (other.processor.getMidiMap().entries().size(), 2u);

    // An empty map writes nothing: states without controllers read as before.
    map().clearAll();
    rig.processor.midiMapChanged();
    EXPECT_FALSE (savedText().contains ("MIDIMAP"));
}

// Only the first and last entries survive. The others are rejected for a channel outside 1..16,
// controller 64 or 120, a controller outside 0..127, a value that is not a whole number, an
// unknown id or base, no target, or the wrong element name. The last entry, at channel 16 and
// controller 119, gets a track-following target from its base attribute.
TEST_F (MidiLearnTest, BadStoredEntriesArePassedOver)
{
    const auto xml = juce::parseXML (R"(<MIDIMAP>
        <MAP ch="1" cc="74" id="t2_size"/>
        <MAP ch="0" cc="75" id="master"/>
        <MAP ch="17" cc="75" id="master"/>
        <MAP ch="1" cc="64" id="master"/>
        <MAP ch="1" cc="120" id="master"/>
        <MAP ch="1" cc="130" id="master"/>
        <MAP ch="1" cc="-3" id="master"/>
        <MAP ch="x" cc="5" id="master"/>
        <MAP ch="1" cc="5.5" id="master"/>
        <MAP ch="1" cc="6" id="no_such_parameter"/>
        <MAP ch="1" cc="7" base="no_such_base"/>
        <MAP ch="1" cc="8"/>
        <NOISE ch="1" cc="9" id="master"/>
        <MAP ch="16" cc="119" base="pitch"/>
    </MIDIMAP>)");
    ASSERT_NE (xml, nullptr);
    map().fromTree (juce::ValueTree::fromXml (*xml));
    const auto entries = map().entries();
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].target.id, "t2_size");
    EXPECT_EQ (entries[1].channel, 16);
    EXPECT_EQ (entries[1].controller, 119);
    EXPECT_TRUE (entries[1].target.followsTrack);
}
