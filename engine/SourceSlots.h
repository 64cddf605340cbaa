#pragma once

#include "engine/EngineTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// What each track plays: decoding a file or making a waveform on the message thread, the swap
// into the track's slot under the sample lock (the audio thread only tries it), a new source
// generation with every swap, the old source freed outside the lock, and the source's path in
// the state ("samplePath"). Message thread, except the lock.
class SourceSlots
{
public:
    SourceSlots (EngineTrack::Set& tracks, juce::AudioProcessorValueTreeState& parameters);

    // `resetRange`: the track plays the whole new source (start 0, end 1).
    bool loadSample (int track, const juce::File& file, bool resetRange);
    bool loadWaveform (int track, const juce::String& type, bool resetRange);
    void unload (int track);

    // Each track's "samplePath" in the state now.
    std::array<juce::String, Tracks::count> paths() const;
    // The sources a restored state names, with `previous` the paths before it. A source that
    // cannot be loaded leaves the previous one playing; without one the stored path stays, so a
    // sample on a drive not mounted today is not lost from the project. A state without a first
    // source (a track preset, not a multi) keeps what track 1 plays.
    void restore (const juce::ValueTree& tree, const std::array<juce::String, Tracks::count>& previous);

    juce::SpinLock& getLock() { return lock; }
    juce::AudioFormatManager& getFormats() { return formats; }
    const juce::AudioFormatManager& getFormats() const { return formats; }

private:
    void install (int track, std::unique_ptr<SampleData> data, const juce::String& path, bool resetRange);

    EngineTrack::Set& tracks;
    juce::AudioProcessorValueTreeState& parameters;
    juce::AudioFormatManager formats;
    juce::SpinLock lock;
};
