#pragma once

#include "library/Seq.h"
#include "sequencing/BoundedMidi.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

// Four 64-step patterns played from the beat window of every block, following the internal
// transport or the host's position. Steps become note-ons and note-offs (channel 1) at exact
// sample offsets in the tracks' MIDI; where a note falls does not depend on the block size.
//
// The audio thread only tries `patternLock`; the editing functions below hold it (spinning)
// for the few reads and writes they make.
class Sequencer
{
public:
    static constexpr int numTracks = 4;
    static constexpr int maxPending = 256; // sounding sequencer notes per track

    struct PendingOff
    {
        int note = 0;
        int samplesLeft = 0; // from the start of the current block until the note-off
    };

    using Buffers = std::array<BoundedMidi*, numTracks>;

    Sequencer();

    // Gives every pending list room for `maxPending` notes, so playing never allocates.
    void reserve();
    // Device start: stopped, nothing pending (nothing emitted), no current steps.
    void prepare (double newSampleRate);

    // One block. `hostPosition` is the host's position in quarter notes, only while it plays.
    // `playedSteps` gets, per track, the last step that fired notes in this block, or -1.
    void process (int numSamples, double bpm, bool playing, std::optional<double> hostPosition,
                  const std::array<Seq::TrackSettings, numTracks>& settings, const Buffers& out,
                  std::array<int, numTracks>& playedSteps);

    // Ends every pending note at sample 0 and forgets the current steps.
    void stopAll (const Buffers& out);
    void noteOn (int track, int note, int velocity, int offset, int length, BoundedMidi& out);
    void flushOffs (int track, int numSamples, BoundedMidi& out);

    double getWindowStart() const { return windowStart; }
    double getWindowEnd() const { return windowEnd; }
    bool isRunning() const { return running; }
    // The last block followed the host but carried on from where the block before ended,
    // because the host's position differed from it by rounding only.
    bool continuedPastHostRounding() const { return continued; }
    int getCurrentStep (int track) const { return currentStep[(size_t) juce::jlimit (0, 3, track)].load(); }
    int getPendingCount (int track) const
    {
        return (int) pending[(size_t) juce::jlimit (0, 3, track)].size();
    }

    //==============================================================================
    // Editing, on the message thread.
    Seq::Step getStep (int track, int step) const;
    // The step as it stands, for a caller that already holds `patternLock`.
    const Seq::Step& getStepUnlocked (int track, int step) const
    {
        return patterns[(size_t) juce::jlimit (0, 3, track)]
                       [(size_t) juce::jlimit (0, Seq::numSteps - 1, step)];
    }
    void setStep (int track, int step, const Seq::Step& value);
    // Inverts `on`; a step turned on with no notes gets `currentNote` in its first slot.
    void toggleStep (int track, int step, int currentNote);
    void resetStep (int track, int step);

    // The step proxies "stepnote", "stepvel", "stepgate" and "stepprob" write through here.
    void setStepNote (int track, int step, float note);
    void setStepVelocity (int track, int step, float velocity);
    void setStepGate (int track, int step, float gate);
    void setStepChance (int track, int step, float chance);

    // Motion locks by base-name index (0..45); NaN clears a lock.
    float getLock (int track, int step, int base) const;
    void setLock (int track, int step, int base, float value);

    // Replacing patterns (state restore) and clearing a track also release that track's lock
    // values at the next block, so no lock outlives the pattern it came from.
    std::array<Seq::Pattern, numTracks> getPatterns() const;
    void setPatterns (const std::array<Seq::Pattern, numTracks>& replacement);
    void clearPattern (int track);

    // Audio thread: true once after the track's pattern was replaced or cleared.
    bool takeLockRelease (int track) { return lockRelease[(size_t) track].exchange (false); }

    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

    // Grows with every edit of a pattern: the screen redraws the steps only when it moved.
    juce::uint32 getEditCount() const { return edits.load (std::memory_order_relaxed); }

    juce::SpinLock patternLock;

private:
    template <typename Edit>
    void editStep (int track, int step, Edit&& edit);

    void emitOff (BoundedMidi& out, int note, int offset);

    std::array<Seq::Pattern, numTracks> patterns{};
    std::array<std::atomic<int>, numTracks> currentStep{};
    std::array<std::atomic<bool>, numTracks> lockRelease{};
    std::atomic<juce::uint32> edits{ 0 };
    std::array<std::vector<PendingOff>, numTracks> pending;

    double sampleRate = 44100.0;
    double windowStart = 0.0, windowEnd = 0.0;
    bool running = false, continued = false;
    juce::Random random;
};
