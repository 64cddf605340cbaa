#include "engine/MotionLocks.h"

#include <cmath>
#include <limits>

void MotionLocks::setRanges (const EngineTrack& track)
{
    for (size_t b = 0; b < (size_t) Seq::numLocks; ++b)
    {
        const auto& range = track.parameters[b]->getNormalisableRange();
        lockLow[b] = range.start;
        lockHigh[b] = range.end;
    }
}

void MotionLocks::apply (Sequencer& sequencer, EngineTrack::Set& tracks,
                         const std::array<int, Tracks::count>& playedSteps, bool clockStopped)
{
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    constexpr int numTracks = Tracks::count;

    // A replaced or cleared pattern takes its locks with it.
    for (int t = 0; t < numTracks; ++t)
        if (sequencer.takeLockRelease (t))
            tracks[(size_t) t].clearLocks();

    for (int t = 0; t < numTracks; ++t)
    {
        const int step = playedSteps[(size_t) t];
        if (step < 0 || ! sequencer.patternLock.tryEnter())
            continue; // busy: the track keeps its lock values for this block
        const auto& locks = sequencer.getStepUnlocked (t, step).locks;
        auto& values = tracks[(size_t) t].lockValues;
        for (size_t b = 0; b < (size_t) Seq::numLockable; ++b)
        {
            // A stored lock can hold anything; the engines only ever see values of the range.
            values[b].store (std::isnan (locks[b]) ? none : juce::jlimit (lockLow[b], lockHigh[b], locks[b]),
                             std::memory_order_relaxed);
            locksActive = locksActive || ! std::isnan (locks[b]);
        }
        sequencer.patternLock.exit();
    }

    if (clockStopped && locksActive)
    {
        for (auto& track : tracks)
            track.clearLocks();
        locksActive = false;
    }
}
