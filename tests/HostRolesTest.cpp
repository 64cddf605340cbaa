// The processor's host-facing roles on their own: the transport it reads from a host, and the
// programs it offers one.
#include "engine/HostPrograms.h"
#include "engine/HostTransport.h"
#include "helpers/FakePlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// A program library with eight fixed programs named "P" plus the index; current starts at -1, so
// no program counts as loaded until loadProgram runs.
struct RecordingLibrary : ProgramLibrary
{
    // Each index passed to loadProgram, in call order, so a test can see both which loads happened
    // and when.
    std::vector<int> loads;
    int current = -1;
    int getNumPrograms() const override { return 8; }
    juce::String getProgramName (int index) const override { return "P" + juce::String (index); }
    int getCurrentProgramIndex() const override { return current; }
    void loadProgram (int index) override
    {
        loads.push_back (index);
        current = index;
    }
};
} // namespace

// Each case gets a fresh transport prepared at 48000 Hz and a fake play head, and reads with a
// parameter tempo of 110. A missing, zero or NaN host tempo falls back to 110 with hostTempo
// false. 50000 is held to 999 but still counts as the host's tempo. A stopped host, or a position
// of two billion beats, gives no position. In the last case, 24000 samples at 48000 Hz is half a
// second, which is one beat at 120 bpm, so position 8 reads as 9.
TEST (HostTransport, ReadsOnlyWhatAHostCanMean)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::optional<double> bpm, ppq;
        bool playing;
        int pieceStart;
        double expectedBpm;
        bool hostTempo;
        std::optional<double> expectedPosition;
    };
    const Case cases[] = {
        { "tempo and position", 140.0, 16.0, true, 0, 140.0, true, 16.0 },
        { "stopped: tempo only", 140.0, 16.0, false, 0, 140.0, true, std::nullopt },
        { "no tempo: the parameter's", std::nullopt, 4.0, true, 0, 110.0, false, 4.0 },
        { "zero tempo", 0.0, 4.0, true, 0, 110.0, false, 4.0 },
        { "tempo not a number", nan, 4.0, true, 0, 110.0, false, 4.0 },
        { "absurd tempo held", 50000.0, 4.0, true, 0, 999.0, true, 4.0 },
        { "position past a billion beats", 120.0, 2.0e9, true, 0, 120.0, true, std::nullopt },
        { "a later piece is ahead", 120.0, 8.0, true, 24000, 120.0, true, 9.0 },
    };
    for (const auto& c : cases)
    {
        // A new display and flag for each case, so nothing one reading stores reaches the next
        // case.
        HostTransport::Display display;
        std::atomic<bool> hostPlaying{ false };
        HostTransport transport (display, hostPlaying);
        transport.prepare (48000.0);
        FakePlayHead head;
        head.set (c.bpm, c.ppq, c.playing);
        const auto reading = transport.read (&head, 110.0, c.pieceStart);
        EXPECT_DOUBLE_EQ (reading.bpm, c.expectedBpm) << c.what;
        EXPECT_EQ (reading.hostTempo, c.hostTempo) << c.what;
        ASSERT_EQ (reading.position.has_value(), c.expectedPosition.has_value()) << c.what;
        if (c.expectedPosition)
            EXPECT_NEAR (*reading.position, *c.expectedPosition, 1e-9) << c.what;
    }

    HostTransport::Display display;
    std::atomic<bool> hostPlaying{ false };
    HostTransport transport (display, hostPlaying);
    // A null play head is read as no host: the tempo is the one passed in, and there is no
    // position.
    EXPECT_DOUBLE_EQ (transport.read (nullptr, 97.0, 0).bpm, 97.0) << "no host: the parameter's tempo";
    EXPECT_FALSE (transport.read (nullptr, 97.0, 0).position.has_value());
}

// The flag starts true so the test can see advance clear it when no host position is given.
TEST (HostTransport, TheFreeClockRunsWhileNothingPlays)
{
    HostTransport::Display display;
    std::atomic<bool> hostPlaying{ true };
    HostTransport transport (display, hostPlaying);
    transport.prepare (48000.0);
    Sequencer sequencer;
    HostTransport::Reading stopped;
    stopped.bpm = 120.0;
    // At 120 bpm and 48000 Hz, 24000 samples are half a second, so each advance moves the free
    // clock by one beat: after two blocks the clock is at 2 and the second block started at 1.
    transport.advance (stopped, false, sequencer, 24000);
    transport.advance (stopped, false, sequencer, 24000);
    EXPECT_DOUBLE_EQ (transport.get().blockStart, 1.0) << "the second block starts a beat in";
    EXPECT_DOUBLE_EQ (transport.get().freeBeatClock, 2.0);
    EXPECT_FALSE (transport.get().playing);
    EXPECT_FALSE (hostPlaying.load());
    EXPECT_DOUBLE_EQ (display.bpm.load(), 120.0);

    HostTransport::Reading host = stopped;
    host.position = 32.0;
    // A reading with a position counts as playing, and that position replaces the free clock as
    // the block start.
    transport.advance (host, false, sequencer, 512);
    EXPECT_TRUE (transport.get().playing);
    EXPECT_DOUBLE_EQ (transport.get().blockStart, 32.0) << "the host's position";
    EXPECT_TRUE (hostPlaying.load());
    EXPECT_DOUBLE_EQ (display.position.load(), 32.0);
}

// Without a library, count reports 1 and name reports "". Selecting 0 must not fail, and 0 then
// reads back as current.
TEST (HostPrograms, WithoutALibraryThereIsOneUnnamedProgram)
{
    juce::CriticalSection lock;
    HostPrograms programs (lock);
    EXPECT_EQ (programs.count(), 1);
    EXPECT_EQ (programs.name (0), "");
    programs.select (0);
    EXPECT_EQ (programs.current(), 0);
}

// Selections made on the test's own thread load at once. Repeating the current index, or passing
// an index past the eight programs, loads nothing.
TEST (HostPrograms, ChangesFromOtherThreadsArriveInOrderUnlessARestoreCameAfter)
{
    juce::CriticalSection lock;
    RecordingLibrary library;
    HostPrograms programs (lock);
    programs.setLibrary (&library);
    EXPECT_EQ (programs.count(), 8);
    EXPECT_EQ (programs.name (3), "P3");
    EXPECT_EQ (programs.name (8), "");

    programs.select (2);
    EXPECT_EQ (library.loads, std::vector<int> ({ 2 })) << "on the message thread at once";
    programs.select (2);
    EXPECT_EQ (library.loads.size(), 1u) << "the sound there already is not loaded again";
    programs.select (9);
    EXPECT_EQ (library.loads.size(), 1u) << "out of range";

    int seen = -1;
    // Selections from another thread are queued: current reports the newest one at once, but the
    // library sees the loads only when applyQueued runs, and then in their order.
    std::thread (
        [&]
        {
            programs.select (4);
            programs.select (6);
            seen = programs.current();
        })
        .join();
    EXPECT_EQ (seen, 6) << "reported at once";
    EXPECT_EQ (library.loads.size(), 1u) << "nothing loaded on the host's thread";
    programs.applyQueued();
    EXPECT_EQ (library.loads, std::vector<int> ({ 2, 4, 6 }));

    // noteRestore after a queued select discards that select, so applyQueued loads nothing and
    // current stays at the last loaded program, 6.
    std::thread (
        [&]
        {
            programs.select (1);
            programs.noteRestore();
        })
        .join();
    programs.applyQueued();
    EXPECT_EQ (library.loads, std::vector<int> ({ 2, 4, 6 })) << "the restored state is the newer word";
    EXPECT_EQ (programs.current(), 6);
}
