#include "helpers/FakePlayHead.h"
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

// Motion locks through the processor's block: a fired step's locks become the track's effective
// values until the next step of that track fires, and nothing holds them once the clock stops.
namespace
{
constexpr int sizeBase = Tracks::Base::size;

void lockedStep (VelmoraProcessor& p, int track, int index, std::optional<float> size)
{
    auto& seq = p.getSequencer();
    Seq::Step s;
    s.on = true;
    s.notes[0] = 60;
    if (size)
        s.locks[(size_t) sizeBase] = *size;
    s.locks[(size_t) Tracks::Base::pan] = 0.5f; // kept in the step, never applied
    seq.setStep (track, index, s);
}

float effectiveSize (VelmoraProcessor& p, int track)
{
    p.selectedTrack = track;
    return p.valueFor ("size");
}

// The parameter's own value, 120 ms, as the normalised range stores it.
constexpr float unlocked = 120.0f;
} // namespace

TEST (MotionLocks, ALockHoldsUntilTheNextStepAndStoppingReleasesIt)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    lockedStep (rig.processor, 0, 0, 555.0f);
    lockedStep (rig.processor, 0, 2, std::nullopt);
    rig.set ("tempo", 120.0f); // a sixteenth is 0.125 s

    rig.processor.playing = true;
    rig.block(); // step 0 fires
    EXPECT_EQ (effectiveSize (rig.processor, 0), 555.0f);
    EXPECT_TRUE (std::isnan (rig.processor.getTrack (0).lockValues[(size_t) Tracks::Base::pan]))
        << "entries past the lockable ones are never applied";

    rig.render (0.2); // step 2 (at 0.25 s) has not fired yet
    EXPECT_EQ (effectiveSize (rig.processor, 0), 555.0f);
    rig.render (0.1); // it has: a step without a lock clears it
    EXPECT_NEAR (effectiveSize (rig.processor, 0), unlocked, 0.01f);

    rig.render (1.8); // round to step 0 again
    EXPECT_EQ (effectiveSize (rig.processor, 0), 555.0f);
    rig.processor.playing = false;
    rig.block();
    EXPECT_NEAR (effectiveSize (rig.processor, 0), unlocked, 0.01f) << "stopping releases every lock";
}

TEST (MotionLocks, StoppingReleasesLocksEvenWhenALaterTrackFiredNone)
{
    // Track 1's step sets a lock; track 2 fires a step without locks in the same block. The
    // flag that says some lock is held must not be overwritten by track 2.
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    rig.processor.loadWaveform (1, "sine", false);
    lockedStep (rig.processor, 0, 0, 555.0f);
    lockedStep (rig.processor, 1, 0, std::nullopt);
    rig.processor.playing = true;
    rig.block();
    ASSERT_EQ (effectiveSize (rig.processor, 0), 555.0f);
    rig.processor.playing = false;
    rig.block();
    EXPECT_NEAR (effectiveSize (rig.processor, 0), unlocked, 0.01f);
}

TEST (MotionLocks, AReplacedOrClearedPatternTakesItsLocksAlong)
{
    struct Case
    {
        const char* what;
        std::function<void (Sequencer&)> change;
    };
    const Case cases[]{
        { "clearing the track", [] (Sequencer& s) { s.clearPattern (0); } },
        { "restoring other patterns", [] (Sequencer& s) { s.setPatterns ({}); } },
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.processor.loadWaveform (0, "sine", false);
        lockedStep (rig.processor, 0, 0, 555.0f);
        rig.processor.playing = true;
        rig.block();
        ASSERT_EQ (effectiveSize (rig.processor, 0), 555.0f);

        c.change (rig.processor.getSequencer());
        rig.block(); // still playing, and no step fires
        EXPECT_NEAR (effectiveSize (rig.processor, 0), unlocked, 0.01f) << c.what;
    }
}

TEST (MotionLocks, ABusyPatternLockKeepsTheLastLocks)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    for (int i = 0; i < 16; ++i)
        lockedStep (rig.processor, 0, i, 200.0f + (float) i);
    rig.processor.playing = true;
    rig.block();
    ASSERT_EQ (effectiveSize (rig.processor, 0), 200.0f);
    {
        const juce::SpinLock::ScopedLockType hold (rig.processor.getSequencer().patternLock);
        rig.render (0.15); // step 1 is due in here
        EXPECT_EQ (effectiveSize (rig.processor, 0), 200.0f);
    }
    rig.render (0.1);
    EXPECT_EQ (effectiveSize (rig.processor, 0), 202.0f) << "step 1 was skipped, not played late";
}

TEST (MotionLocks, AnUnusableHostTempoIsIgnored)
{
    for (double bad :
         { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ProcessorRig rig;
        FakePlayHead head;
        head.set (bad, 8.0, true);
        rig.processor.setPlayHead (&head);
        rig.block();
        const auto& t = rig.processor.getTransport();
        EXPECT_DOUBLE_EQ (rig.processor.transportDisplay.bpm.load(), 110.0) << bad;
        EXPECT_FALSE (rig.processor.transportDisplay.hostTempo.load()) << bad;
        EXPECT_GT (t.beatsPerSample, 0.0) << bad;
        EXPECT_TRUE (std::isfinite (rig.processor.getSequencer().getWindowEnd())) << bad;
        rig.processor.setPlayHead (nullptr);
    }

    // An absurdly fast host is held at 999 BPM, so a block never asks for millions of steps.
    ProcessorRig rig;
    rig.processor.getSequencer().toggleStep (0, 0, 60);
    FakePlayHead head;
    head.set (1.0e30, 8.0, true);
    rig.processor.setPlayHead (&head);
    rig.block();
    EXPECT_DOUBLE_EQ (rig.processor.transportDisplay.bpm.load(), 999.0);
    head.set (120.0, 1.0e300, true); // and a position past any real song is no position
    rig.block();
    EXPECT_FALSE (rig.processor.hostPlaying.load());
    rig.processor.setPlayHead (nullptr);
}

TEST (MotionLocks, SequencerNotesPlayWhateverTheRoutingSays)
{
    // A track in MIDI CH mode with a key zone that excludes the note and HOLD on still plays
    // its own steps, and their note-offs end them.
    ProcessorRig rig;
    rig.processor.loadWaveform (3, "sine", false);
    rig.set ("t4_input", 3);
    rig.set ("t4_keylo", 100);
    rig.set ("t4_hold", 1);
    lockedStep (rig.processor, 3, 0, std::nullopt);
    rig.processor.playing = true;
    rig.block();
    EXPECT_TRUE (rig.processor.getTrack (3).held[60].load());
    rig.render (0.1); // past the gate
    EXPECT_FALSE (rig.processor.getTrack (3).held[60].load());
}
