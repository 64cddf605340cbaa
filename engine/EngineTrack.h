#pragma once

#include "engine/FilterEngine.h"
#include "engine/GrainEngine.h"
#include "engine/ModEngine.h"
#include "library/SampleData.h"
#include "library/Tracks.h"
#include "sequencing/BoundedMidi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

// One of the four tracks as the processor plays it: its grain engine, filter and LFOs, its
// source slot, the parameters it reads, its MIDI of the block and what the panel reads of it.
struct EngineTrack
{
    static constexpr int numBases = Tracks::numBases;
    using Set = std::array<EngineTrack, Tracks::count>;

    GrainEngine engine;
    FilterEngine filter;
    ModEngine::Lfos lfos;
    double sampleRate = 44100.0;

    std::unique_ptr<SampleData> sample; // replaced and freed on the message thread only
    std::atomic<bool> hasSample{ false };
    // Changes under the sample lock with every install and unload: a new source can sit
    // at the address of the one just freed, so the engine cannot tell them apart by pointer.
    uint64_t sourceGeneration = 0;

    std::array<std::atomic<float>*, numBases> raw{};
    std::array<juce::RangedAudioParameter*, numBases> parameters{};
    std::array<juce::RangedAudioParameter*, ModEngine::maxDestinations> destinationParameters{};
    std::array<float, ModEngine::maxDestinations> modulationAmounts{};
    std::array<std::atomic<float>, 20> modulationDisplay{};

    BoundedMidi midi;
    // The sequencer's notes of the block, before they join `midi`: a step's note-off must
    // not end a note that a key or the track's HOLD latched.
    BoundedMidi sequencerMidi;
    juce::AudioBuffer<float> scratch;
    juce::LinearSmoothedValue<float> leftGain, rightGain;
    std::atomic<float> outputPeak{ 0.0f };

    std::array<std::atomic<bool>, 128> held{};
    std::array<std::atomic<bool>, 128> latched{};
    bool holdWasOn = false;
    // NaN: no motion lock. Written by the audio thread, read by the panel (effective values):
    // atomics, relaxed (one word each, a value from either block will do).
    std::array<std::atomic<float>, numBases> lockValues{};

    // The value the engine uses now: the motion lock, else the parameter.
    float effectiveValue (int base) const
    {
        const float lock = lockValues[(size_t) base].load (std::memory_order_relaxed);
        return std::isnan (lock) ? raw[(size_t) base]->load (std::memory_order_relaxed) : lock;
    }

    void clearLocks()
    {
        for (auto& value : lockValues)
            value.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    }
};
