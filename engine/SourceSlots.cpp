/*
 * Puts a source into each track and keeps the state's "samplePath" in step with it. Every way in
 * (loadSample, loadWaveform, reinstate and a finished background load) ends in install: it swaps
 * the new SampleData into the track under the spin lock, bumps the source generation, then passes
 * the old source to retire. unload does the same swap with an empty pointer. retire keeps replaced
 * sources in a byte-bounded deque while keepReplaced is counted on, and reinstate takes them back
 * by path. restore walks every track of a restored tree and tries several ways in a fixed order.
 */
#include "engine/SourceSlots.h"

#include "engine/ParameterLayout.h"
#include "library/SampleFiles.h"
#include "library/Waveforms.h"
#include "platform/Paths.h"

SourceSlots::SourceSlots (EngineTrack::Set& t, juce::AudioProcessorValueTreeState& p,
                          juce::CriticalSection& stateLock)
    : tracks (t), parameters (p), loads (stateLock)
{
    SampleFiles::registerFormats (formats);
}

bool SourceSlots::loadSample (int track, const juce::File& file, bool resetRange)
{
    // The decode runs before the cancel, so a file that fails to decode leaves a background load
    // already running for the track untouched.
    auto data = SampleFiles::decode (formats, file);
    if (data == nullptr)
        return false;
    loads.cancel (track);
    install (track, std::move (data), file.getFullPathName(), resetRange);
    return true;
}

void SourceSlots::loadSampleInBackground (int track, const juce::File& file, bool resetRange,
                                          std::function<void (bool loaded)> done)
{
    // An out-of-range track is clamped to the first or last track. The path read here is what the
    // state named before this load overwrote it.
    const int t = juce::jlimit (0, Tracks::count - 1, track);
    loadInBackground (t, file, resetRange, std::move (done),
                      parameters.state.getProperty (Tracks::id (t, "samplePath")).toString());
}

void SourceSlots::loadInBackground (int t, const juce::File& file, bool resetRange,
                                    std::function<void (bool loaded)> done,
                                    const juce::String& pathIfNothingPlays)
{
    // The state names the file at once: saved meanwhile (autosave, a preset, the host), it keeps
    // what the musician chose last. A failure puts back the path of what plays.
    const auto key = Tracks::id (t, "samplePath");
    parameters.state.setProperty (key, file.getFullPathName(), nullptr);

    // The formats are only read by the workers: nothing registers one after the start.
    loads.start (
        t, file.getFullPathName(),
        [this, file] (const SampleFiles::KeepGoing& keepGoing)
        {
            // keepGoing lets the decode stop early once the load is cancelled. Peaks are worked
            // out here on the worker, so install, which computes them only when empty, does no
            // such work on the message thread.
            auto data = SampleFiles::decode (formats, file, keepGoing);
            if (data != nullptr)
                data->computePeaks();
            return data;
        },
        [this, t, key, file, resetRange, done, pathIfNothingPlays] (std::unique_ptr<SampleData> data)
        {
            // On failure the state falls back, in order, to the path of what the track plays, then
            // to the path the caller gave, and only without either is the key removed.
            const bool loaded = data != nullptr;
            if (loaded)
                install (t, std::move (data), file.getFullPathName(), resetRange);
            else if (const auto& playing = installed[(size_t) t]; playing.isNotEmpty())
                parameters.state.setProperty (key, playing, nullptr);
            else if (pathIfNothingPlays.isNotEmpty())
                parameters.state.setProperty (key, pathIfNothingPlays, nullptr);
            else
                parameters.state.removeProperty (key, nullptr);
            // done is told after the source or the fallback path is in place, with false on
            // failure too.
            if (done)
                done (loaded);
        });
}

bool SourceSlots::loadWaveform (int track, const juce::String& type, bool resetRange)
{
    auto data = Waveforms::generate (type);
    if (data == nullptr)
        return false;
    loads.cancel (track);
    install (track, std::move (data), "builtin:" + type, resetRange);
    return true;
}

void SourceSlots::install (int trackIndex, std::unique_ptr<SampleData> data, const juce::String& path,
                           bool resetRange)
{
    // Sources from loadSample and loadWaveform arrive without peaks.
    if (data->peaks.empty())
        data->computePeaks();

    const int t = juce::jlimit (0, Tracks::count - 1, trackIndex);
    auto& track = tracks[(size_t) t];
    {
        const juce::SpinLock::ScopedLockType scoped (lock);
        // After the swap, data holds the source the track played until now, or null when it had
        // none.
        std::swap (track.sample, data);
        track.hasSample = true;
        ++track.sourceGeneration;
    }
    // The previous source is freed (or kept) here, outside the lock and off the audio thread.
    retire (installed[(size_t) t], std::move (data));

    installed[(size_t) t] = path;
    parameters.state.setProperty (Tracks::id (t, "samplePath"), path, nullptr);

    // Plain values 0 and 1 make the track play the whole new source.
    if (resetRange)
    {
        ParameterLayout::setPlainValue (parameters, Tracks::id (t, "start"), 0.0f);
        ParameterLayout::setPlainValue (parameters, Tracks::id (t, "end"), 1.0f);
    }
}

void SourceSlots::unload (int trackIndex)
{
    const int t = juce::jlimit (0, Tracks::count - 1, trackIndex);
    // Cancelling first stops a load still decoding from putting a source back after the unload.
    loads.cancel (t);
    auto& track = tracks[(size_t) t];
    std::unique_ptr<SampleData> old;
    {
        const juce::SpinLock::ScopedLockType scoped (lock);
        // Swapping with an empty pointer leaves the track's sample null.
        std::swap (track.sample, old);
        track.hasSample = false;
        ++track.sourceGeneration;
    }
    retire (installed[(size_t) t], std::move (old));
    installed[(size_t) t].clear();
    parameters.state.removeProperty (Tracks::id (t, "samplePath"), nullptr);
}

void SourceSlots::retire (const juce::String& path, std::unique_ptr<SampleData> data)
{
    // A built-in wave is made again in no time; a source without a path cannot be asked for.
    if (data == nullptr || keepers <= 0 || path.isEmpty() || path.startsWith ("builtin:"))
        return;
    // Bytes of audio held: for example, stereo 10 s at 48 kHz is 2 × 480000 × 4 = 3840000 bytes.
    const size_t bytes =
        (size_t) data->buffer.getNumChannels() * (size_t) data->buffer.getNumSamples() * sizeof (float);
    // A source bigger than the whole budget is freed at once. Because of this, the loop below
    // always stops before it reaches the entry just pushed.
    if (bytes > keptBudget)
        return;
    kept.push_back ({ path, std::move (data), bytes });
    keptTotal += bytes;
    while (keptTotal > keptBudget)
    {
        keptTotal -= kept.front().bytes;
        kept.pop_front();
    }
}

bool SourceSlots::reinstate (int track, const juce::String& path)
{
    // The search runs from the back, so the newest kept source of the path wins when there are
    // duplicates.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    {
        if (it->path != path)
            continue;
        auto data = std::move (it->data);
        keptTotal -= it->bytes;
        // std::next (it).base() turns the reverse iterator into the forward one for the same
        // element. The iterator is not used after the erase, since install below may push the
        // current source onto kept.
        kept.erase (std::next (it).base());
        loads.cancel (track);
        install (track, std::move (data), path, false);
        return true;
    }
    return false;
}

void SourceSlots::keepReplaced (bool on)
{
    // Extra offs drive the count below zero. Any count of zero or less drops everything, and
    // retire frees sources from then on.
    keepers += on ? 1 : -1;
    if (keepers <= 0)
        dropKept();
}

void SourceSlots::dropKept()
{
    kept.clear();
    keptTotal = 0;
}

std::array<juce::String, Tracks::count> SourceSlots::paths() const
{
    std::array<juce::String, Tracks::count> result;
    // The state is read, not installed, so a path named by a background load still decoding is
    // returned as well.
    for (int t = 0; t < Tracks::count; ++t)
        result[(size_t) t] = parameters.state.getProperty (Tracks::id (t, "samplePath")).toString();
    return result;
}

void SourceSlots::restore (const juce::ValueTree& tree,
                           const std::array<juce::String, Tracks::count>& previous, bool inBackground,
                           bool exactly)
{
    const bool multi = tree.hasProperty ("multi");
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto key = Tracks::id (t, "samplePath");
        const auto& before = previous[(size_t) t];
        const auto path = Paths::resolveLegacy (tree.getProperty (key).toString());
        auto& state = parameters.state;

        if (path.isEmpty())
        {
            // A non-multi state without a source for track 1 leaves that track playing and only
            // names its previous path again. An exact restore, or any other track, ends without a
            // source.
            if (t == 0 && ! multi && ! exactly)
            {
                if (before.isNotEmpty())
                    state.setProperty (key, before, nullptr);
            }
            else
            {
                unload (t);
            }
            continue;
        }

        // The source already plays. Checking hasSample as well makes an installed path whose
        // source was unloaded load again.
        if (path == installed[(size_t) t] && tracks[(size_t) t].hasSample.load())
        {
            // What plays already: any load still decoding for the track was asked for earlier.
            loads.cancel (t);
            state.setProperty (key, path, nullptr);
            continue;
        }
        if (inBackground && loads.progress (t).path == path)
        {
            state.setProperty (key, path, nullptr);
            continue; // on its way already
        }
        if (exactly && reinstate (t, path))
            continue;
        if (path.startsWith ("builtin:") &&
            loadWaveform (t, path.fromFirstOccurrenceOf ("builtin:", false, false), false))
            continue;
        // Only absolute or home-relative paths name files. For example, "~/a.wav" becomes the home
        // directory followed by "/a.wav".
        if (path.startsWithChar ('~') || path.startsWithChar ('/'))
        {
            const juce::File file (
                path.startsWithChar ('~') ? juce::File ("~").getFullPathName() + path.substring (1) : path);
            if (inBackground && file.existsAsFile())
            {
                // The fallback path is the previous one, or else the stored path itself, so a
                // failure with nothing playing still keeps the project's path.
                loadInBackground (
                    t, file, false,
                    [this, path] (bool loaded)
                    {
                        if (! loaded && onLoadFailed)
                            onLoadFailed (path);
                    },
                    before.isNotEmpty() ? before : path);
                continue;
            }
            if (file.existsAsFile() && loadSample (t, file, false))
                continue;
        }

        // Every way failed. The track keeps what it played, and the state names the previous path,
        // or else the stored one so it is not lost.
        state.setProperty (key, before.isNotEmpty() ? before : path, nullptr);
        if (inBackground && onLoadFailed)
            onLoadFailed (path);
    }
}
