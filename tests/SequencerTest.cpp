/*
 * Tests the sequencer alone by playing it block by block and checking the note-ons and note-offs
 * it writes on four tracks. SeqRig prepares one Sequencer at 48 kHz, passes its four output
 * buffers and track settings to process for each block, and decodes what comes back into Event
 * records. Each record's time is the rig's running sample count plus the message's offset in its
 * block, so results compare across any block split. Tests write steps with step or the Sequencer's
 * editing calls, run a span of samples, and compare the times and notes of ons and offs against
 * numbers worked out from tempo and step length.
 */
#include "sequencing/Sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// The sequencer on its own: the notes it writes, at absolute sample positions, over a run of
// blocks of any sizes.
namespace
{
// One decoded MIDI message. Velocity is stored as 0 for note-offs, so equality never depends on
// the velocity an off carries.
struct Event
{
    int64_t at;
    int track;
    bool on;
    int note;
    int velocity;
    bool operator== (const Event& o) const
    {
        return at == o.at && track == o.track && on == o.on && note == o.note && velocity == o.velocity;
    }
};

// Lets gtest print Events in failure messages. Velocity is left out of the printout.
std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << (e.on ? "on " : "off ") << e.note << " t" << e.track << " @" << e.at;
}

struct SeqRig
{
    double rate;
    Sequencer seq;
    // One buffer per track, cleared before every block so each block reads only its own messages.
    std::array<BoundedMidi, 4> out;
    std::array<Seq::TrackSettings, 4> settings{};
    std::array<int, 4> played{};
    std::vector<Event> events;
    std::vector<std::array<int, 4>> playedPerBlock;
    // Samples processed so far, which turns block-relative positions into absolute ones.
    int64_t clock = 0;

    explicit SeqRig (double sampleRate = 48000.0) : rate (sampleRate) { seq.prepare (rate); }

    // An empty host position leaves the sequencer on its own clock. A given position is passed
    // even when playing is false, as the host-following tests do.
    void block (int n, double bpm = 120.0, bool playing = true, std::optional<double> host = {})
    {
        for (auto& b : out)
            b.clear();
        seq.process (n, bpm, playing, host, settings, { &out[0], &out[1], &out[2], &out[3] }, played);
        for (int t = 0; t < 4; ++t)
            for (const auto meta : out[(size_t) t].get())
            {
                const auto m = RawMidi::read (meta);
                // samplePosition is relative to the block, so adding clock gives the absolute
                // time. For example, offset 100 in the third 512-sample block is at 1124.
                events.push_back ({ clock + meta.samplePosition, t, m.isNoteOn(), m.note(),
                                    m.isNoteOn() ? m.velocity() : 0 });
            }
        playedPerBlock.push_back (played);
        clock += n;
    }

    // Runs `total` samples in blocks taking their sizes from `sizes` in turn.
    void run (int64_t total, std::vector<int> sizes = { 512 }, double bpm = 120.0)
    {
        // Sizes repeat in turn and the last block is cut to what remains, so the run stops exactly
        // at total. For example, total 1200 with { 512 } gives 512, 512, 176.
        for (size_t i = 0; clock < total; ++i)
            block ((int) std::min<int64_t> (sizes[i % sizes.size()], total - clock), bpm);
    }

    // Notes fill slots from the first. Velocity stays at the Step default, which the retrigger
    // test expects to be 100.
    void step (int track, int index, std::vector<int> notes, int gate = 50, int prob = 100)
    {
        Seq::Step s;
        s.on = true;
        for (size_t i = 0; i < notes.size(); ++i)
            s.notes[i] = notes[i];
        s.gate = gate;
        s.prob = prob;
        seq.setStep (track, index, s);
    }

    // Keeps recording order, which is by block first and then by track within a block.
    std::vector<Event> ons (int track = 0) const
    {
        std::vector<Event> r;
        for (const auto& e : events)
            if (e.on && e.track == track)
                r.push_back (e);
        return r;
    }
    std::vector<Event> offs (int track = 0) const
    {
        std::vector<Event> r;
        for (const auto& e : events)
            if (! e.on && e.track == track)
                r.push_back (e);
        return r;
    }
};

std::vector<int64_t> times (const std::vector<Event>& events)
{
    std::vector<int64_t> r;
    for (const auto& e : events)
        r.push_back (e.at);
    return r;
}

std::vector<int> notes (const std::vector<Event>& events)
{
    std::vector<int> r;
    for (const auto& e : events)
        r.push_back (e.note);
    return r;
}
} // namespace

// At 120 BPM a beat is 24000 samples and a sixteenth step is 6000, so steps 0, 4, 8 and 12 land on
// the four beats of 96000 samples.
TEST (Sequencer, QuarterNoteStepsAtOneHundredTwentyBeatsPerMinute)
{
    SeqRig rig;
    for (int i = 0; i < 4; ++i)
        rig.step (0, 4 * i, { 60 + 4 * i });
    rig.run (96000);

    EXPECT_EQ (times (rig.ons()), (std::vector<int64_t>{ 0, 24000, 48000, 72000 }));
    EXPECT_EQ (notes (rig.ons()), (std::vector<int>{ 60, 64, 68, 72 }));
    // Gate 50 of a sixteenth (6000 samples).
    EXPECT_EQ (times (rig.offs()), (std::vector<int64_t>{ 3000, 27000, 51000, 75000 }));
}

TEST (Sequencer, SwingDelaysEveryOddStep)
{
    SeqRig rig;
    // Full swing moves odd step 1 from 6000 to 9000, which is half a step. Even step 2 stays at
    // 12000.
    rig.settings[0].swing = 1.0f;
    rig.step (0, 0, { 60 });
    rig.step (0, 1, { 61 });
    rig.step (0, 2, { 62 });
    rig.run (14000);
    EXPECT_EQ (times (rig.ons()), (std::vector<int64_t>{ 0, 9000, 12000 }));
}

TEST (Sequencer, DirectionsPickTheirSteps)
{
    // REV from a stopped state starts at the last step.
    SeqRig rev;
    // 18000 samples hold three 6000-sample steps, so reverse gives steps 15, 14, 13.
    rev.settings[0].direction = 1;
    for (int i = 0; i < 16; ++i)
        rev.step (0, i, { 60 + i });
    rev.run (18000);
    EXPECT_EQ (notes (rev.ons()), (std::vector<int>{ 75, 74, 73 }));

    struct Case
    {
        int direction, length;
        std::vector<int> expected; // steps for global step numbers 0, 1, 2 …
    };
    // Ping-pong does not repeat its end steps, so length 4 cycles every 6 positions: 0 1 2 3 2 1.
    // Length 1 stays on 0. Forward wraps, so 3 after step 2 of length 3 is 0.
    const Case cases[]{
        { 2, 1, { 0, 0, 0, 0 } }, { 2, 2, { 0, 1, 0, 1 } }, { 2, 4, { 0, 1, 2, 3, 2, 1, 0, 1 } },
        { 0, 3, { 0, 1, 2, 0 } }, { 7, 3, { 0, 1, 2, 0 } }, // an unknown direction plays forwards
    };
    for (const auto& c : cases)
        for (size_t j = 0; j < c.expected.size(); ++j)
            EXPECT_EQ (Seq::stepIndex (c.direction, (int64_t) j, c.length), c.expected[j])
                << "direction " << c.direction << " length " << c.length << " j " << j;

    // RANDOM is a fixed function of the position: the same run twice picks the same steps.
    std::vector<int> first, second;
    // Direction 3 asked twice at the same position must give the same step. More than 10 distinct
    // values out of 16 shows the steps spread.
    for (int64_t j = 0; j < 200; ++j)
    {
        first.push_back (Seq::stepIndex (3, j, 16));
        second.push_back (Seq::stepIndex (3, j, 16));
    }
    EXPECT_EQ (first, second);
    EXPECT_GT (std::set<int> (first.begin(), first.end()).size(), 10u);
    for (int s : first)
        EXPECT_TRUE (s >= 0 && s < 16);
}

TEST (Sequencer, ChanceZeroNeverFires)
{
    SeqRig rig;
    for (int i = 0; i < 16; ++i)
        rig.step (0, i, { 60 }, 50, 0);
    rig.run (96000);
    EXPECT_TRUE (rig.events.empty());
}

TEST (Sequencer, FollowingTheHost)
{
    SeqRig rig;
    rig.step (0, 0, { 60 });
    rig.step (0, 1, { 61 }, 800);
    // 512 samples at 120 BPM and 48 kHz is about 0.0213 beats.
    const double beatsPerBlock = 512 * 120.0 / 60.0 / 48000.0;

    rig.block (512, 120.0, false, 4.0); // bar 2 in 4/4
    EXPECT_EQ (rig.played[0], 0);
    ASSERT_EQ (rig.ons().size(), 1u);
    EXPECT_EQ (rig.ons()[0].at, 0);

    double position = 4.0 + beatsPerBlock;
    // Twelve more blocks bring the host to about beat 4.277, past step 1 at beat 4.25. Step 1's
    // gate of 800 keeps its note sounding.
    for (int i = 0; i < 12; ++i, position += beatsPerBlock)
        rig.block (512, 120.0, false, position);
    ASSERT_EQ (rig.seq.getPendingCount (0), 1) << "the long note of step 1 still sounds";

    const auto offsBefore = rig.offs().size();
    const auto jumpAt = rig.clock;
    // The note-off is expected at the first sample of the jumping block.
    rig.block (512, 120.0, false, 40.0); // the host jumps
    ASSERT_EQ (rig.offs().size(), offsBefore + 1);
    EXPECT_EQ (rig.offs().back().at, jumpAt) << "a jump ends what sounds at once";
    EXPECT_EQ (rig.played[0], 0) << "and starts afresh at the new position";
}

TEST (Sequencer, LongGatesCarryOverManyBlocks)
{
    SeqRig rig;
    // A quarter step is 24000 samples, so gate 800 lasts eight steps, or 192000 samples, inside
    // the 250000 run.
    rig.settings[0].rate = 5; // 1/4
    rig.step (0, 0, { 60 }, 800);
    rig.run (250000);
    ASSERT_GE (rig.offs().size(), 1u);
    EXPECT_EQ (rig.offs()[0].at, 8 * 24000) << "eight beats";

    // Gates far beyond the panel's range saturate rather than overflow.
    SeqRig huge;
    huge.settings[0].rate = 5;
    huge.step (0, 0, { 60 }, std::numeric_limits<int>::max());
    huge.run (100000);
    EXPECT_EQ (huge.ons().size(), 1u);
    EXPECT_TRUE (huge.offs().empty());
}

TEST (Sequencer, RetriggeringEndsTheSoundingNoteFirst)
{
    // Gate 150: step 0's note is still sounding when step 1 plays it again.
    SeqRig rig;
    // Gate 150 of a 6000-sample step lasts 9000 samples, so at 6000 the same note must first be
    // ended (event 1) and then struck again (event 2).
    rig.step (0, 0, { 60 }, 150);
    rig.step (0, 1, { 60 }, 50);
    rig.run (12000);
    ASSERT_GE (rig.events.size(), 3u);
    EXPECT_EQ (rig.events[1], (Event{ 6000, 0, false, 60, 0 }));
    EXPECT_EQ (rig.events[2], (Event{ 6000, 0, true, 60, 100 }));

    // Gate 50 at 1/32 in one large block: each note-off at its own time, not at the next note.
    SeqRig big;
    big.settings[0].rate = 0; // 3000 samples a step
    for (int i = 0; i < 8; ++i)
        big.step (0, i, { 60 });
    // 16384 samples hold steps at 0, 3000, … 15000. Each off must come 1500 after its on, even
    // when the next on falls in the same block.
    big.block (4096 * 4);
    EXPECT_EQ (times (big.offs()).front(), 1500);
    for (size_t i = 1; i < big.offs().size(); ++i)
        EXPECT_EQ (big.offs()[i].at - big.ons()[i].at, 1500) << i;
}

TEST (Sequencer, TheSameNotesAtEveryBlockSize)
{
    auto render = [] (std::vector<int> sizes)
    {
        SeqRig rig;
        rig.settings[0] = Seq::TrackSettings::from (16, 0, 0.0f, 0); // 1/32, short gates
        rig.settings[1] = Seq::TrackSettings::from (12, 1, 0.6f, 2); // 1/16T, swing, ping-pong
        rig.settings[2] = Seq::TrackSettings::from (16, 2, 1.0f, 3); // 1/16, full swing, random
        rig.settings[3] = Seq::TrackSettings::from (7, 4, 0.3f, 1);  // 1/8, reverse
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 16; ++i)
                rig.step (t, i, { 48 + (i % 3) }, i % 2 == 0 ? 5 : 180); // repeated notes, overlaps
        rig.run (5 * 48000, sizes, 137.0);
        // Blocks collect their tracks one after the other; compare in time order, then by track.
        auto events = rig.events;
        // Events within a block are gathered track by track, so a different split changes their
        // raw order. Sorting by time and then by track removes that.
        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b)
                          { return a.at != b.at ? a.at < b.at : a.track < b.track; });
        return events;
    };
    const auto reference = render ({ 512 });
    ASSERT_GT (reference.size(), 400u);
    for (const auto& sizes :
         std::vector<std::vector<int>>{ { 32 }, { 4096 }, { 37, 512, 1, 4096, 100, 999 } })
    {
        const auto events = render (sizes);
        ASSERT_EQ (events.size(), reference.size()) << "first block size " << sizes[0];
        for (size_t i = 0; i < events.size(); ++i)
            ASSERT_EQ (events[i], reference[i]) << "event " << i << ", first block size " << sizes[0];
    }
}

TEST (Sequencer, AHostWithRoundingErrorsGetsEveryStepOnce)
{
    struct Case
    {
        double rate, bpm;
        int seqRate, blockSize;
    };
    const Case cases[]{
        { 44100, 134.4, 2, 441 },
        { 48000, 162.0, 1, 32 },
        { 44100, 97.3, 0, 64 },
        { 96000, 120.0, 3, 128 },
        { 48000, 174.0, 1, 256 },
        // Steps that fall exactly on block boundaries: a position reported a fraction of a
        // sample late would skip them, one reported early would play them twice.
        { 48000, 120.0, 2, 500 },
        { 44100, 120.0, 4, 441 },
    };
    for (const auto& c : cases)
    {
        SeqRig rig (c.rate);
        rig.settings[0] = Seq::TrackSettings::from (16, (float) c.seqRate, 0.0f, 0);
        for (int i = 0; i < 16; ++i)
            rig.step (0, i, { 60 + i }, 5);

        // The host computes its position from its own sample count, in single precision with
        // a little jitter, as real hosts do.
        const double beatsPerSample = c.bpm / 60.0 / c.rate;
        // A fixed seed makes the jitter repeat on every run.
        juce::Random jitter (42);
        for (int b = 0; b < 4000; ++b)
        {
            const double exact = (double) rig.clock * beatsPerSample;
            // The reported position is rounded to float and moved by up to ±0.3 samples' worth of
            // beats around the exact one. The first block is exact.
            const double reported =
                (double) (float) exact + (jitter.nextDouble() - 0.5) * 0.6 * beatsPerSample;
            rig.block (c.blockSize, c.bpm, false, b == 0 ? exact : reported);
        }

        const auto played = notes (rig.ons());
        const double stepBeats = Seq::rateBeats (c.seqRate);
        // Step 0 fires at beat 0, hence the +1. The count may differ by one, but the note order
        // must show no step skipped or repeated.
        const auto expectedSteps = (size_t) std::floor ((double) rig.clock * beatsPerSample / stepBeats) + 1;
        ASSERT_NEAR ((double) played.size(), (double) expectedSteps, 1.0) << c.bpm << " BPM";
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ (played[i], 60 + (int) (i % 16))
                << c.bpm << " BPM, step " << i << " fired twice or not at all";
    }
}

TEST (Sequencer, ABusyPatternLockSkipsStepsWithoutDeferringThem)
{
    SeqRig rig;
    for (int i = 0; i < 16; ++i)
        rig.step (0, i, { 60 + i });
    // With 6000-sample blocks, each block holds exactly one step, starting at its first sample.
    rig.block (6000); // step 0
    {
        // The block run while the lock is held must drop step 1. The next block must play step 2,
        // not step 1 late.
        const juce::SpinLock::ScopedLockType hold (rig.seq.patternLock);
        rig.block (6000); // step 1 is due here
    }
    rig.block (6000); // step 2
    EXPECT_EQ (notes (rig.ons()), (std::vector<int>{ 60, 62 }));
}

TEST (Sequencer, StoppingEndsNotesAndForgetsTheCurrentStep)
{
    SeqRig rig;
    rig.step (0, 0, { 60, 64, 67 }, 800);
    rig.block (512);
    EXPECT_EQ (rig.seq.getCurrentStep (0), 0);
    EXPECT_EQ (rig.seq.getPendingCount (0), 3);
    // Stopping with no host position ends all three chord notes at the start of that block, sample
    // 512.
    rig.block (512, 120.0, false);
    EXPECT_EQ (rig.offs().size(), 3u);
    for (const auto& e : rig.offs())
        EXPECT_EQ (e.at, 512);
    EXPECT_EQ (rig.seq.getCurrentStep (0), -1);
    EXPECT_FALSE (rig.seq.isRunning());

    rig.block (512); // the internal clock starts again at beat 0
    // Playing again restarts at step 0, so the chord returns at the start of this block, sample
    // 1024.
    EXPECT_EQ (rig.ons().back().at, 1024);
}

TEST (Sequencer, EditingSteps)
{
    Sequencer seq;
    seq.toggleStep (1, 5, 62);
    auto s = seq.getStep (1, 5);
    EXPECT_TRUE (s.on);
    EXPECT_EQ (s.notes[0], 62);
    // Toggling an active step turns it off. The new note is ignored and the old note is kept.
    seq.toggleStep (1, 5, 70);
    EXPECT_FALSE (seq.getStep (1, 5).on);
    EXPECT_EQ (seq.getStep (1, 5).notes[0], 62) << "turning off keeps the notes";

    // stepnote moves a chord by the change of its first note, each note kept in 0..127.
    Seq::Step chord;
    chord.notes = { 60, 64, 120, -1 };
    seq.setStep (2, 0, chord);
    // 65.4 rounds to 65, a shift of +5 from 60, so 64 becomes 69 and 120 becomes 125. The empty -1
    // slot stays empty.
    seq.setStepNote (2, 0, 65.4f);
    EXPECT_EQ (seq.getStep (2, 0).notes, (std::array<int, 4>{ 65, 69, 125, -1 }));
    EXPECT_TRUE (seq.getStep (2, 0).on);
    // A further +5 would take 125 to 130, which is clamped to 127.
    seq.setStepNote (2, 0, 70.0f);
    EXPECT_EQ (seq.getStep (2, 0).notes, (std::array<int, 4>{ 70, 74, 127, -1 }));
    seq.setStepNote (2, 1, 50.0f); // an empty step takes the note in its first slot
    EXPECT_EQ (seq.getStep (2, 1).notes[0], 50);

    // Each value is rounded to the nearest whole number: 90.6 to 91, 799.5 to 800, 33.2 to 33.
    seq.setStepVelocity (2, 0, 90.6f);
    seq.setStepGate (2, 0, 799.5f);
    seq.setStepChance (2, 0, 33.2f);
    EXPECT_EQ (seq.getStep (2, 0).vel, 91);
    EXPECT_EQ (seq.getStep (2, 0).gate, 800);
    EXPECT_EQ (seq.getStep (2, 0).prob, 33);

    seq.setLock (2, 0, 4, 555.0f);
    EXPECT_EQ (seq.getLock (2, 0, 4), 555.0f);
    // An unset lock slot and an out-of-range index both read as NaN.
    EXPECT_TRUE (std::isnan (seq.getLock (2, 0, 5)));
    EXPECT_TRUE (std::isnan (seq.getLock (2, 0, 99)));

    seq.resetStep (2, 0);
    EXPECT_FALSE (seq.getStep (2, 0).on);
    EXPECT_EQ (seq.getStep (2, 0).notes[0], -1);
    EXPECT_TRUE (std::isnan (seq.getLock (2, 0, 4)));

    // Track 7 and step 64 are out of range, and neither call may turn on step 0 of track 0.
    seq.toggleStep (7, 0, 60); // out of range: nothing happens
    seq.toggleStep (0, 64, 60);
    EXPECT_FALSE (seq.getStep (0, 0).on);
}
