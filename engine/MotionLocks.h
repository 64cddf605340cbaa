#pragma once

#include "engine/EngineTrack.h"
#include "library/Seq.h"
#include "sequencing/Sequencer.h"

#include <array>

// Copies the motion locks of the steps the sequencer plays into the tracks' lock values, held
// in each parameter's range; a replaced pattern and a stopped clock take them away. Audio
// thread; the ranges are set once, before audio runs.
class MotionLocks
{
public:
    static_assert (Tracks::numBases == Seq::numLocks, "a lock per track parameter");
    using Range = std::array<float, Seq::numLocks>;

    // Each lockable parameter's range, read from a track's parameters.
    void setRanges (const EngineTrack& track);
    const Range& low() const { return lockLow; }
    const Range& high() const { return lockHigh; }

    // `playedSteps`: the step each track plays in this block, -1 for none.
    void apply (Sequencer& sequencer, EngineTrack::Set& tracks,
                const std::array<int, Tracks::count>& playedSteps, bool clockStopped);

private:
    Range lockLow{}, lockHigh{};
    bool locksActive = false; // some track holds a lock value
};
