#pragma once

#include "engine/EngineTrack.h"
#include "engine/ModEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Where the LFOs move the sound: once per block each track's two LFOs are summed per
// destination, a track parameter's destination moves that track's value, a global one (the
// space effect) moves the global value by the sum of all tracks; and what the knobs show of it.
// Audio thread, except the shown positions (relaxed atomics, read by the panel).
class Modulation
{
public:
    static constexpr int maxDestinations = ModEngine::maxDestinations;

    // Resolves each track's destination parameters, once, before audio runs.
    void resolve (EngineTrack::Set& tracks, juce::AudioProcessorValueTreeState& parameters);

    void startBlock() { globalAmounts.fill (0.0f); }
    // Advances the track's LFOs by the block and sums their amounts.
    void runLfos (EngineTrack& track, int numSamples);
    // The track's value of `base` as the engine plays it: its effective value, modulated.
    float trackValue (const EngineTrack& track, int base) const;
    // A global parameter's value with the block's global modulation of `destination` applied.
    float globalValue (const juce::RangedAudioParameter* parameter, const std::atomic<float>* raw,
                       int destination) const;
    // After every track ran: the global destinations' shown positions.
    void publishGlobal (const EngineTrack& anyTrack);
    // Where a global destination's knob stands, 0..1; -1 while nothing modulates it.
    float shownGlobal (size_t destination) const
    {
        return globalDisplay[destination].load (std::memory_order_relaxed);
    }

private:
    std::array<float, maxDestinations> globalAmounts{};
    std::array<std::atomic<float>, maxDestinations> globalDisplay{};
    std::array<bool, maxDestinations> globalDestination{};
    std::array<int, Tracks::numBases> destinationIndexByBase{};
};
