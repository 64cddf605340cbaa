#include "engine/SourceSlots.h"

#include "engine/ParameterLayout.h"
#include "library/SampleFiles.h"
#include "library/Waveforms.h"
#include "platform/Paths.h"

SourceSlots::SourceSlots (EngineTrack::Set& t, juce::AudioProcessorValueTreeState& p)
    : tracks (t), parameters (p)
{
    SampleFiles::registerFormats (formats);
}

bool SourceSlots::loadSample (int track, const juce::File& file, bool resetRange)
{
    auto data = SampleFiles::decode (formats, file);
    if (data == nullptr)
        return false;
    install (track, std::move (data), file.getFullPathName(), resetRange);
    return true;
}

bool SourceSlots::loadWaveform (int track, const juce::String& type, bool resetRange)
{
    auto data = Waveforms::generate (type);
    if (data == nullptr)
        return false;
    install (track, std::move (data), "builtin:" + type, resetRange);
    return true;
}

void SourceSlots::install (int trackIndex, std::unique_ptr<SampleData> data, const juce::String& path,
                           bool resetRange)
{
    data->computePeaks();

    const int t = juce::jlimit (0, Tracks::count - 1, trackIndex);
    auto& track = tracks[(size_t) t];
    {
        const juce::SpinLock::ScopedLockType scoped (lock);
        std::swap (track.sample, data);
        track.hasSample = true;
        ++track.sourceGeneration;
    }
    data.reset(); // the previous source is freed here, outside the lock and off the audio thread

    parameters.state.setProperty (Tracks::id (t, "samplePath"), path, nullptr);

    if (resetRange)
    {
        ParameterLayout::setPlainValue (parameters, Tracks::id (t, "start"), 0.0f);
        ParameterLayout::setPlainValue (parameters, Tracks::id (t, "end"), 1.0f);
    }
}

void SourceSlots::unload (int trackIndex)
{
    const int t = juce::jlimit (0, Tracks::count - 1, trackIndex);
    auto& track = tracks[(size_t) t];
    std::unique_ptr<SampleData> old;
    {
        const juce::SpinLock::ScopedLockType scoped (lock);
        std::swap (track.sample, old);
        track.hasSample = false;
        ++track.sourceGeneration;
    }
    parameters.state.removeProperty (Tracks::id (t, "samplePath"), nullptr);
    old.reset();
}

std::array<juce::String, Tracks::count> SourceSlots::paths() const
{
    std::array<juce::String, Tracks::count> result;
    for (int t = 0; t < Tracks::count; ++t)
        result[(size_t) t] = parameters.state.getProperty (Tracks::id (t, "samplePath")).toString();
    return result;
}

void SourceSlots::restore (const juce::ValueTree& tree,
                           const std::array<juce::String, Tracks::count>& previous)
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
            if (t == 0 && ! multi)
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

        if (path == before && tracks[(size_t) t].hasSample.load())
        {
            state.setProperty (key, path, nullptr);
            continue;
        }
        if (path.startsWith ("builtin:") &&
            loadWaveform (t, path.fromFirstOccurrenceOf ("builtin:", false, false), false))
            continue;
        if (path.startsWithChar ('~') || path.startsWithChar ('/'))
        {
            const juce::File file (
                path.startsWithChar ('~') ? juce::File ("~").getFullPathName() + path.substring (1) : path);
            if (file.existsAsFile() && loadSample (t, file, false))
                continue;
        }

        state.setProperty (key, before.isNotEmpty() ? before : path, nullptr);
    }
}
