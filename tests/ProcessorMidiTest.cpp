/*
 * Tests how MIDI from the host buffer and from the keyboard state reaches the tracks of the
 * processor. Each test uses a ProcessorRig to load a waveform, queue events or raw bytes, and
 * render blocks. It then reads the track's engine voices, envelopes and grains and its atomic held
 * flags. Some tests hold the processor's sample lock so that blocks go silent and keep their
 * events back, then release it and check that those events still land, in order, on the next free
 * block.
 */
#include "helpers/Measure.h"
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

// How the processor takes MIDI from the host and the keys: every event reaches the tracks in
// time, nothing malformed gets through, and no note is left hanging whatever arrives.
namespace
{
// Writes the given bytes as one event at sample offset `at`, with the count taken from the list,
// so that sequences no juce::MidiMessage constructor would build can be offered to the processor.
void addRaw (juce::MidiBuffer& midi, std::initializer_list<int> bytes, int at)
{
    juce::uint8 data[8]{};
    int n = 0;
    for (int b : bytes)
        data[n++] = (juce::uint8) b;
    midi.addEvent (data, n, at);
}

// Stops at the first set flag. The flags are atomics, so they are read with load() just as the
// processor's other threads would read them.
bool anyHeld (const VelmoraProcessor::Track& track)
{
    for (const auto& h : track.held)
        if (h.load())
            return true;
    return false;
}
} // namespace

// The same three events go once into a 2048-sample block and once into four 512-sample blocks,
// each offset shifted into its piece (700 becomes 188 in piece 1, 1300 becomes 276 in piece 2).
// The two renders must then match sample for sample, with no tolerance.
TEST (ProcessorMidi, OversizedBlocksSoundExactlyLikeTheirPieces)
{
    ProcessorRig whole, pieces;
    for (auto* rig : { &whole, &pieces })
    {
        rig->processor.loadWaveform (0, "saw", false);
        rig->plainTrack (0);
    }

    whole.noteOn (60, 100, 0);
    whole.noteOn (67, 100, 700);
    whole.noteOff (60, 1300);
    const auto& big = whole.block (2048);
    std::vector<float> expected (big.getReadPointer (0), big.getReadPointer (0) + 2048);

    std::vector<float> rendered;
    for (int piece = 0; piece < 4; ++piece)
    {
        if (piece == 0)
            pieces.noteOn (60, 100, 0);
        if (piece == 1)
            pieces.noteOn (67, 100, 700 - 512);
        if (piece == 2)
            pieces.noteOff (60, 1300 - 1024);
        const auto& b = pieces.block (512);
        rendered.insert (rendered.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
    }
    // Without this, two silent renders would also pass the equality check.
    ASSERT_GT (Measure::peakAbs (expected.data(), 2048), 0.01f);
    EXPECT_EQ (rendered, expected);
}

TEST (ProcessorMidi, MalformedMessagesTouchNothing)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);

    struct Case
    {
        const char* what;
        std::initializer_list<int> bytes;
    };
    const Case cases[]{
        { "note-on with a note byte of 200", { 0x90, 200, 100 } },
        { "note-on with a velocity byte of 255", { 0x91, 60, 255 } },
        { "note-off with a note byte of 128", { 0x80, 128, 0 } },
        { "a lone status byte", { 0x90 } },
        { "a note-on missing its velocity", { 0x90, 60 } },
        { "data bytes without a status", { 60, 100 } },
    };
    // All cases share one rig, so each later case also proves that the earlier bytes left no voice
    // and no held key behind. The data bytes 200, 255 and 128 lie above the 7-bit range of 0 to
    // 127.
    for (const auto& c : cases)
    {
        addRaw (rig.midi, c.bytes, 0);
        rig.block();
        EXPECT_EQ (rig.processor.getTrack (0).engine.countActiveVoices(), 0) << c.what;
        EXPECT_FALSE (anyHeld (rig.processor.getTrack (0))) << c.what;
    }
}

TEST (ProcessorMidi, FloodsNeverLeaveANoteHanging)
{
    struct Case
    {
        const char* what;
        int flood;
        bool noteOffs; // the flood is note-offs of other notes, else controllers
    };
    const Case cases[]{
        { "3000 controllers before the note-off", 3000, false },
        { "2100 note-offs of other notes before it", 2100, true },
        { "5000 note-offs of other notes before it", 5000, true },
    };
    // Offsets i * 500 / flood spread the flood evenly over samples 0 to 499; 2100 note-offs give
    // about four events per sample. The note-off of 60 at 505 comes after all of them, so it is
    // the event most exposed if only part of a crowded buffer is handled.
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        // Reserves 64 KiB of event storage up front so that the flood fits in the buffer.
        rig.midi.ensureSize (65536);
        rig.processor.loadWaveform (0, "sine", false);
        rig.noteOn (60);
        rig.block();
        ASSERT_EQ (rig.processor.getTrack (0).engine.countActiveVoices(), 1);

        for (int i = 0; i < c.flood; ++i)
        {
            if (c.noteOffs)
                rig.noteOff (70 + i % 20, i * 500 / c.flood);
            else
                rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i * 500 / c.flood);
        }
        rig.noteOff (60, 505);
        rig.block();
        const auto& voice = rig.processor.getTrack (0).engine.getVoice (0);
        // The voice may be releasing or already finished; only sustain would mean that the
        // note-off of 60 was lost.
        EXPECT_NE (voice.envelope.getState(), VoiceEnvelope::State::sustain) << c.what;
        EXPECT_FALSE (rig.processor.getTrack (0).held[60].load()) << c.what;
    }
}

TEST (ProcessorMidi, ABusyLockKeepsReleasesThroughAFloodAndARestartStartsSilent)
{
    ProcessorRig rig;
    rig.midi.ensureSize (65536);
    rig.processor.loadWaveform (0, "sine", false);
    rig.noteOn (60);
    rig.block();
    {
        // While this lock is held the processor cannot take the sample lock. The three blocks
        // rendered here get 3000 controllers in all, with the note-off placed behind the first
        // 2000 of them.
        const juce::SpinLock::ScopedLockType hold (rig.processor.getSampleLock());
        for (int block = 0; block < 3; ++block)
        {
            for (int i = 0; i < 1000; ++i)
                rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i / 2);
            if (block == 1)
                rig.noteOff (60, 300);
            rig.block();
        }
    }
    rig.block();
    EXPECT_NE (rig.processor.getTrack (0).engine.getVoice (0).envelope.getState(),
               VoiceEnvelope::State::sustain)
        << "the note-off held back with 3000 controllers must still arrive";

    // Notes held back when the device restarts are dropped: the new device starts silent.
    {
        const juce::SpinLock::ScopedLockType hold (rig.processor.getSampleLock());
        rig.noteOn (64);
        rig.block();
    }
    // Re-prepares at the rig's own rate and block size, the way a host does when its audio device
    // restarts.
    rig.processor.prepareToPlay (ProcessorRig::rate, ProcessorRig::blockSize);
    rig.block();
    EXPECT_EQ (rig.processor.getTrack (0).engine.countActiveVoices(), 0);
}

TEST (ProcessorMidi, KeysPlayThroughTheKeyboardStateAndAlwaysRelease)
{
    ProcessorRig rig;
    // Only track 2 has a source, so that is the track the keyboard notes must reach.
    rig.processor.loadWaveform (2, "sine", false);
    auto& keys = rig.processor.getKeyboardState();
    const auto& track = rig.processor.getTrack (2);

    keys.noteOn (1, 60, 0.8f);
    rig.block();
    EXPECT_TRUE (track.held[60].load());
    EXPECT_EQ (track.engine.countActiveVoices(), 1);
    keys.noteOff (1, 60, 0.0f);
    rig.block();
    EXPECT_FALSE (track.held[60].load());

    // A queue filled by keys pressed while no block ran still delivers the release.
    keys.noteOn (1, 62, 0.8f);
    // 400 note-ons of 64 arrive while no block runs, and they queue ahead of the release of 62.
    // That release must still come through.
    for (int i = 0; i < 400; ++i)
        keys.noteOn (1, 64, 0.8f);
    keys.noteOff (1, 62, 0.0f);
    rig.block();
    EXPECT_FALSE (track.held[62].load());
    // Every voice is searched because the shown code does not fix which voice took note 62.
    for (int v = 0; v < GrainEngine::numVoices; ++v)
        if (track.engine.getVoice (v).note == 62)
            EXPECT_NE (track.engine.getVoice (v).envelope.getState(), VoiceEnvelope::State::sustain);
}

TEST (ProcessorMidi, TwoLoadsBetweenBlocksLeaveNoOldGrain)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "saw", false);
    // Size 1000 and two blocks make sure grains are sounding before the loads.
    rig.set ("size", 1000.0f);
    rig.noteOn (60);
    rig.block();
    rig.block();
    ASSERT_GT (rig.processor.getTrack (0).engine.countActiveGrains(), 0);

    // The second record may well land at the address the first one had.
    rig.processor.loadWaveform (0, "square", false);
    rig.processor.loadWaveform (0, "sine", false);
    rig.block();
    const auto& engine = rig.processor.getTrack (0).engine;
    for (int i = 0; i < GrainEngine::numGrains; ++i)
        if (engine.getGrain (i).active)
            EXPECT_LE (engine.getGrain (i).age, ProcessorRig::blockSize)
                << "grain " << i << " is from before";
}
