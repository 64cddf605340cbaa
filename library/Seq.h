#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <limits>

// The step sequencer's data and fixed tables, and loop sync's lengths.
namespace Seq
{
constexpr int numSteps = 64;
constexpr int maxNotes = 4;
constexpr int numLocks = 46;    // one per track parameter, in base-name order
constexpr int numLockable = 34; // the first 34 base names; the rest are kept but never applied

struct Step
{
    bool on = false;
    std::array<int, maxNotes> notes{ -1, -1, -1, -1 }; // -1: empty slot; slots fill in order
    int vel = 100;
    int gate = 50; // percent of one step
    int prob = 100;
    std::array<float, numLocks> locks = noLocks();

    static std::array<float, numLocks> noLocks()
    {
        std::array<float, numLocks> a;
        a.fill (std::numeric_limits<float>::quiet_NaN());
        return a;
    }
    bool hasNotes() const
    {
        for (int n : notes)
            if (n >= 0)
                return true;
        return false;
    }
};

using Pattern = std::array<Step, numSteps>;

// A track's sequencer parameters for one block, already clamped.
struct TrackSettings
{
    int length = 16;    // 1..64
    int rate = 2;       // row of the rate table, 0..5
    float swing = 0.0f; // 0..1
    int direction = 0;  // 0 FWD, 1 REV, 2 PING-PONG, 3 RANDOM; anything else plays FWD

    static TrackSettings from (float length, float rate, float swing, float direction);
};

const juce::StringArray& syncNames();
const juce::StringArray& rateNames();
const juce::StringArray& directionNames();

// Step length in beats (quarter notes) of a rate-table row (clamped to 0..5).
double rateBeats (int index);

// The pattern step that global step number `j` plays for a cycle of `length` steps.
int stepIndex (int direction, int64_t j, int length);

// Loop length in beats of a loop sync choice (index clamped to 0..6); 0 means off.
double syncBeats (int index);
} // namespace Seq
