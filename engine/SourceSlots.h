#pragma once

#include "engine/BackgroundLoads.h"
#include "engine/EngineTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>

// What each track plays: decoding a file (here, or on a worker thread) or making a waveform, the
// swap into the track's slot under the sample lock on the message thread (the audio thread only
// tries it), a new source generation with every swap, the old source freed outside the lock, and
// the source's path in the state ("samplePath"). Whatever is put in a track last wins: a source
// put in place at once cancels the track's load still decoding. Message thread, except the lock.
class SourceSlots
{
public:
    // `stateLock`: held by whoever applies a state or a preset; a finished background load is
    // put in place under it.
    SourceSlots (EngineTrack::Set& tracks, juce::AudioProcessorValueTreeState& parameters,
                 juce::CriticalSection& stateLock);

    // `resetRange`: the track plays the whole new source (start 0, end 1). Decodes here.
    bool loadSample (int track, const juce::File& file, bool resetRange);
    // Decodes on a worker; `done` is told on the message thread whether the source is in place,
    // unless a later load, an unload or the end of the processor came first. The state names the
    // file from the start; a failure puts back the path of what plays.
    void loadSampleInBackground (int track, const juce::File& file, bool resetRange,
                                 std::function<void (bool loaded)> done);
    bool loadWaveform (int track, const juce::String& type, bool resetRange);
    void unload (int track);

    // Each track's "samplePath" in the state now.
    std::array<juce::String, Tracks::count> paths() const;
    // The sources a restored state names, with `previous` the paths before it. A source that
    // cannot be loaded leaves the previous one playing; without one the stored path stays, so a
    // sample on a drive not mounted today is not lost from the project. A state without a first
    // source (a track preset, not a multi) keeps what track 1 plays.
    // `inBackground`: files decode on the workers, the state names them at once, and a failure
    // puts the previous path back as it would here and tells `onLoadFailed`.
    // `exactly`: the tree is a state of this instrument taken earlier (undo): a track it names
    // no source for ends without one, and a source it names that was replaced since comes back
    // from those kept (see keepReplaced) without decoding.
    void restore (const juce::ValueTree& tree, const std::array<juce::String, Tracks::count>& previous,
                  bool inBackground, bool exactly = false);

    // While on, sources replaced or unloaded are kept, not freed, so undoing the change brings
    // them back at once: at most `keptBudget` bytes of audio, the oldest let go first. Counted:
    // each holder turns it on once and off once; the last off lets go of all.
    void keepReplaced (bool on);
    // Lets go of every kept source (nothing can be undone any more).
    void dropKept();
    static constexpr size_t keptBudget = size_t (1) << 30;
    size_t keptBytes() const { return keptTotal; }
    int keptCount() const { return (int) kept.size(); }
    // Told, on the message thread, the path of a file a background restore could not load.
    std::function<void (const juce::String& path)> onLoadFailed;

    BackgroundLoads& getLoads() { return loads; }
    const BackgroundLoads& getLoads() const { return loads; }

    juce::SpinLock& getLock() { return lock; }
    juce::AudioFormatManager& getFormats() { return formats; }
    const juce::AudioFormatManager& getFormats() const { return formats; }

private:
    void install (int track, std::unique_ptr<SampleData> data, const juce::String& path, bool resetRange);
    // The source a track played until now: kept while keepReplaced is on, else freed here.
    void retire (const juce::String& path, std::unique_ptr<SampleData> data);
    // Puts back the newest kept source of `path`; false when none is kept.
    bool reinstate (int track, const juce::String& path);
    // `pathIfNothingPlays`: what the state names after a failure when the track plays nothing.
    void loadInBackground (int track, const juce::File& file, bool resetRange,
                           std::function<void (bool loaded)> done, const juce::String& pathIfNothingPlays);

    EngineTrack::Set& tracks;
    juce::AudioProcessorValueTreeState& parameters;
    juce::AudioFormatManager formats;
    juce::SpinLock lock;
    // The path of what each track plays, whatever the state names meanwhile.
    std::array<juce::String, Tracks::count> installed;
    struct Kept
    {
        juce::String path;
        std::unique_ptr<SampleData> data;
        size_t bytes = 0;
    };
    std::deque<Kept> kept; // oldest first
    size_t keptTotal = 0;
    int keepers = 0;
    BackgroundLoads loads; // last: its workers stop before the rest goes
};
