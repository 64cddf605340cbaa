/*
 * Plays routing scenarios through whole blocks of a ProcessorRig and reads back, per track, which
 * notes have a voice with its key down and which held lamps are lit. In the table test each Case
 * loads a sine on its source tracks, applies its setup and runs one block; then for each Step it
 * turns MIDI actions into events ten samples apart and panel actions into direct processor writes,
 * runs a block, and compares both readings with one expected string. The other tests cover
 * malformed MIDI, all-notes-off order within a block, the incoming-note queue, a device restart
 * and latched notes under a playing pattern.
 */
#include "helpers/Measure.h"
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

#include <set>

// Which tracks play which notes: the routing modes, key zones, HOLD, snapping and the
// controllers that end everything, played through whole audio blocks.
namespace
{
using Notes = std::set<int>;

// One thing that happens before a block: a MIDI event or a change on the panel.
struct Action
{
    // The first three kinds become MIDI events in the next block; the rest change the processor at
    // once, whatever position they are given.
    enum Kind
    {
        on,
        off,
        controller,
        select,
        param,
        snap,
        releaseHeld
    } kind;
    // number is the note, the controller number, the track index or the packed scale and root, by
    // kind; for snap, channel carries the on flag.
    int channel = 1, number = 0;
    // The parameter base name for param, joined to the track by Tracks::id.
    const char* id = nullptr;
    float value = 0.0f;
};

Action on (int note, int channel = 1)
{
    return { Action::on, channel, note };
}
Action off (int note, int channel = 1)
{
    return { Action::off, channel, note };
}
Action cc (int number)
{
    return { Action::controller, 1, number };
}
Action select (int track)
{
    return { Action::select, 1, track };
}
Action set (int track, const char* base, float value)
{
    return { Action::param, 1, track, base, value };
}
Action snap (bool enabled, int scale = 1, int root = 0)
{
    // Packs scale and root as scale * 16 + root, which apply splits with / 16 and % 16; scale 1
    // with root 0 gives 16. Roots above 15 would not survive the split.
    return { Action::snap, enabled ? 1 : 0, scale * 16 + root };
}

struct Step
{
    std::vector<Action> actions;
    // Notes whose voices have their key down, per track: "60,64/62//" is 60 and 64 on track 1,
    // 62 on track 2, nothing on tracks 3 and 4.
    const char* sounding;
};

struct Case
{
    const char* what;
    // Only these tracks get a waveform loaded; the others play nothing, which the LAYER case
    // relies on.
    std::vector<int> sources; // tracks given a source
    std::vector<Action> setup;
    std::vector<Step> steps;
};

// Counts a voice only while its envelope is active and its key is down, so a note fading after its
// release no longer shows. The same note on two voices appears once.
Notes keysDown (const GrainEngine& engine)
{
    Notes notes;
    for (int v = 0; v < GrainEngine::numVoices; ++v)
    {
        const auto& voice = engine.getVoice (v);
        if (voice.envelope.isActive() && voice.keyDown)
            notes.insert (voice.note);
    }
    return notes;
}

// Scans all 128 held flags, the same flags that light the key lamps.
Notes heldFlags (const VelmoraProcessor::Track& track)
{
    Notes notes;
    for (int n = 0; n < 128; ++n)
        if (track.held[(size_t) n].load())
            notes.insert (n);
    return notes;
}

// position is the sample offset of a MIDI event within the next block; panel actions ignore it.
void apply (ProcessorRig& rig, const Action& a, int position)
{
    switch (a.kind)
    {
        case Action::on:
            rig.midi.addEvent (juce::MidiMessage::noteOn (a.channel, a.number, (juce::uint8) 100), position);
            break;
        case Action::off:
            rig.midi.addEvent (juce::MidiMessage::noteOff (a.channel, a.number), position);
            break;
        case Action::controller:
            // Controllers always go out on channel 1 with value 0; only the number matters to
            // these cases.
            rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, a.number, 0), position);
            break;
        case Action::select:
            rig.processor.selectedTrack = a.number;
            break;
        case Action::param:
            rig.set (Tracks::id (a.number, a.id), a.value);
            break;
        case Action::snap:
            rig.processor.setScale (a.number / 16, a.number % 16);
            rig.processor.setSnapMidi (a.channel != 0);
            break;
        case Action::releaseHeld:
            rig.processor.releaseHeldRequest = true;
            break;
    }
}

// The set keeps notes ascending, so 64 then 60 prints as "60,64".
juce::String describe (const Notes& notes)
{
    juce::StringArray s;
    for (int n : notes)
        s.add (juce::String (n));
    return s.joinIntoString (",");
}

// The same "a,b/c//" form as Step::sounding, for all four tracks.
juce::String describe (const ProcessorRig& rig, Notes (*of) (const VelmoraProcessor::Track&))
{
    juce::StringArray tracks;
    for (int t = 0; t < 4; ++t)
        tracks.add (describe (of (rig.processor.getTrack (t))));
    return tracks.joinIntoString ("/");
}

// Adapts keysDown to the function-pointer type describe takes.
Notes keysDownOf (const VelmoraProcessor::Track& track)
{
    return keysDown (track.engine);
}
} // namespace

TEST (NoteRouting, EveryModePlaysTheRightTracks)
{
    // The input parameter's values for the four routing modes.
    const float layer = 0, focus = 1, cycle = 2, channel = 3;
    // Key-zone case traced: track 1 has keyhi 59 and takes only 59, track 2 has keylo 60 and takes
    // 60 and 72, track 3's range is empty and track 4 has no source, giving "59/60,72//". In the
    // CYCLE case tracks 1 and 2 share 60, 62, 64 as 1, 2, 1 while track 3 in LAYER gets all three.
    const Case cases[]{
        { "LAYER skips a track without a source",
          { 0, 1 },
          {},
          { { { on (60) }, "60/60//" }, { { off (60) }, "///" } } },
        { "FOCUS: a note-off follows its note-on across a track switch",
          { 0, 1 },
          { set (0, "input", focus), set (1, "input", focus), select (0) },
          { { { on (60) }, "60///" },
            { { select (1), on (64) }, "60/64//" },
            { { off (60) }, "/64//" },
            { { off (64) }, "///" } } },
        { "HOLD on one track: latch, release by pressing again, release by switching HOLD off",
          { 0, 1 },
          { set (0, "hold", 1) },
          { { { on (60) }, "60/60//" },
            { { off (60) }, "60///" },
            { { on (60) }, "/60//" },
            { { off (60) }, "///" },
            { { on (62), on (64) }, "62,64/62,64//" },
            { { off (62), off (64) }, "62,64///" },
            { { set (0, "hold", 0) }, "///" } } },
        { "the panel's release request lets every latch go",
          { 0 },
          { set (0, "hold", 1) },
          { { { on (60), off (60) }, "60///" }, { { { Action::releaseHeld } }, "///" } } },
        { "CYCLE alternates 1-2-1 while a LAYER track takes every note",
          { 0, 1, 2 },
          { set (0, "input", cycle), set (1, "input", cycle) },
          { { { on (60), on (62), on (64) }, "60,64/62/60,62,64/" },
            { { off (60), off (62), off (64) }, "///" } } },
        { "MIDI CH: channel 1 feeds track 1, channel 2 track 2, LAYER takes all",
          { 0, 1, 2 },
          { set (0, "input", channel), set (1, "input", channel) },
          { { { on (60, 1) }, "60//60/" },
            { { on (62, 2) }, "60/62/60,62/" },
            { { on (64, 5) }, "60/62/60,62,64/" },
            { { off (60, 1), off (62, 2), off (64, 5) }, "///" } } },
        { "key zones split at C3; keylo above keyhi takes nothing",
          { 0, 1, 2 },
          { set (0, "keyhi", 59), set (1, "keylo", 60), set (2, "keylo", 70), set (2, "keyhi", 50) },
          { { { on (59), on (60), on (72) }, "59/60,72//" }, { { off (59), off (60), off (72) }, "///" } } },
        { "snapping: C# plays C, and its note-off follows after snapping is off",
          { 0 },
          { snap (true, 1, 0) },
          { { { on (61) }, "60///" }, { { snap (false), off (61) }, "///" } } },
        { "snapping off: C# plays C#", { 0 }, { snap (false, 1, 0) }, { { { on (61) }, "61///" } } },
        { "all notes off clears latches and open notes",
          { 0, 1 },
          { set (0, "hold", 1) },
          { { { on (60), on (67), off (60) }, "60,67/67//" },
            { { cc (123) }, "///" },
            { { off (67), on (60) }, "60/60//" },
            { { cc (120) }, "///" } } },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        for (int t : c.sources)
            ASSERT_TRUE (rig.processor.loadWaveform (t, "sine", false));
        for (const auto& a : c.setup)
            apply (rig, a, 0);
        // One block lets the setup take effect before any step is judged.
        rig.block();

        int stepIndex = 0;
        for (const auto& step : c.steps)
        {
            int position = 0;
            // Actions land at samples 10, 20, 30 and so on, so their order in the block is the
            // order listed.
            for (const auto& a : step.actions)
                apply (rig, a, position += 10);
            rig.block();
            EXPECT_EQ (describe (rig, keysDownOf), juce::String (step.sounding))
                << c.what << ", step " << stepIndex;
            // Voices and lamps must agree after every step, so a lamp left on or a voice left down
            // fails one of the two checks.
            EXPECT_EQ (describe (rig, heldFlags), juce::String (step.sounding))
                << c.what << ", step " << stepIndex << " (key lamps)";
            ++stepIndex;
        }
    }
}

// First the note at 10 is followed by all-notes-off at 20, so the lamp goes out; the second block
// reverses the order and the later note stays lit.
TEST (NoteRouting, AllNotesOffInTheSameBlockPutsOutTheLamps)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    rig.noteOn (60, 100, 10);
    rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 20);
    rig.block();
    EXPECT_FALSE (rig.processor.getTrack (0).held[60].load());
    EXPECT_TRUE (keysDown (rig.processor.getTrack (0).engine).empty());

    rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 10);
    rig.noteOn (62, 100, 20); // a note after it in the block stays lit
    rig.block();
    EXPECT_TRUE (rig.processor.getTrack (0).held[62].load());
}

// Track 1 stays LAYER, track 2 is CYCLE, track 3 MIDI CH and track 4 HOLD, so every routing path
// gets the same input.
TEST (NoteRouting, BadInputNeverLeavesANoteStuck)
{
    ProcessorRig rig;
    // Reserves room for the thousand note-ons and the raw events added before the first block.
    rig.midi.ensureSize (1 << 16);
    for (int t = 0; t < 4; ++t)
        rig.processor.loadWaveform (t, "saw", false);
    rig.set (Tracks::id (1, "input"), 2); // CYCLE
    rig.set (Tracks::id (2, "input"), 3); // MIDI CH
    rig.set (Tracks::id (3, "hold"), 1);

    // Copies up to four bytes into an event of that length; each call here passes at most three.
    auto raw = [&] (std::initializer_list<int> bytes, int at)
    {
        juce::uint8 data[4]{};
        int n = 0;
        for (int b : bytes)
            data[n++] = (juce::uint8) b;
        rig.midi.addEvent (data, n, at);
    };
    raw ({ 60, 100 }, 0);        // running status: data bytes without a status byte
    raw ({ 0x90 }, 1);           // truncated
    raw ({ 0x9f, 127, 127 }, 2); // channel 16, note 127
    raw ({ 0x90, 0, 1 }, 3);     // note 0
    raw ({ 0x85, 70, 0 }, 4);    // a note-off without a note-on
    for (int i = 0; i < 1000; ++i)
        rig.noteOn (i % 128, 1 + i % 127, i / 2);
    rig.block();

    // Every note-off, then all-notes-off for what HOLD latched.
    raw ({ 0x8f, 127, 0 }, 0);
    raw ({ 0x80, 0, 0 }, 0);
    // Note-offs for every pitch on channel 1 at sample 5; with the raw note-offs before them,
    // tracks 1 to 3 must end with no key down.
    for (int n = 0; n < 128; ++n)
        rig.noteOff (n, 5);
    rig.block();
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (keysDown (rig.processor.getTrack (t).engine).empty()) << "track " << t + 1;

    // Track 4's HOLD keeps its latches past the note-offs; only all-notes-off clears them, after
    // which every track must be silent and unlit.
    rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    rig.block();
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_TRUE (keysDown (rig.processor.getTrack (t).engine).empty()) << "track " << t + 1;
        EXPECT_TRUE (heldFlags (rig.processor.getTrack (t)).empty()) << "track " << t + 1;
    }
}

TEST (NoteRouting, TheIncomingNoteQueueSeesNotesBeforeSnapping)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    rig.processor.setScale (1, 0);
    rig.processor.setSnapMidi (true);
    rig.noteOn (61);
    rig.block();
    int note = -1;
    // Scale 1 with root 0 snaps 61 down to 60: the queue gives the played 61, while the lamp is at
    // 60.
    ASSERT_TRUE (rig.processor.popIncomingNote (note));
    EXPECT_EQ (note, 61);
    EXPECT_TRUE (rig.processor.getTrack (0).held[60].load());
}

TEST (NoteRouting, ADeviceRestartForgetsLatchesAndOpenNotes)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    rig.set ("hold", 1.0f);
    rig.noteOn (60);
    rig.noteOff (60, 10);
    rig.block();
    ASSERT_TRUE (rig.processor.getTrack (0).latched[60].load());

    // prepareToPlay must drop latched and held flags; otherwise the next note-on of 60 would only
    // release a latch whose voice is gone.
    rig.processor.prepareToPlay (ProcessorRig::rate, ProcessorRig::blockSize);
    EXPECT_FALSE (rig.processor.getTrack (0).latched[60].load());
    EXPECT_FALSE (rig.processor.getTrack (0).held[60].load());
    rig.noteOn (60); // plays at once instead of only releasing a latch that no longer sounds
    rig.block();
    EXPECT_EQ (describe (keysDown (rig.processor.getTrack (0).engine)), "60");
}

// A latched note ends only by its own release rule: a step's note-off on the same pitch, with
// the pattern playing, leaves it sounding, whether the track's HOLD or the keys' double tap
// latched it.
TEST (NoteRouting, TheSequencerNeverEndsALatchedNote)
{
    // Runs once with the track's HOLD and once with a double-tap latch, set up by writing
    // heldChannel for note 60 without its note-off.
    for (const bool trackHold : { true, false })
    {
        SCOPED_TRACE (trackHold ? "track HOLD" : "double tap");
        ProcessorRig rig;
        ASSERT_TRUE (rig.processor.loadWaveform (0, "sine", false));
        rig.plainTrack (0);
        rig.set ("release", 10.0f);
        if (trackHold)
            rig.set ("hold", 1.0f);
        rig.noteOn (60);
        rig.block();
        if (! trackHold)
            rig.processor.heldChannel[60] = 1; // the key's note-off is never sent

        Seq::Step step;
        step.on = true;
        step.notes = { 60, -1, -1, -1 };
        step.gate = 20;
        // Every even step plays 60 with a short gate, so step note-offs on that pitch fall inside
        // the render many times.
        for (int s = 0; s < 16; s += 2)
            rig.processor.getSequencer().setStep (0, s, step);
        rig.processor.playing = true;
        const auto out = rig.render (2.0);
        EXPECT_TRUE (rig.processor.getTrack (0).held[60].load()) << "the note still counts as held";
        // The final 9600 samples must keep an RMS above 0.01: the latched note is still audible at
        // the end.
        EXPECT_GT (Measure::rms (out.data() + out.size() - 9600, 9600), 0.01) << "and still sounds";
    }
}
