#include "engine/VelmoraProcessor.h"

#include "../tests/helpers/AudioFiles.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr int seconds = 300; // the longest a track keeps whole

juce::File benchFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

// Loading decodes on the calling (message) thread, so the panel stalls for this long.
void loadFiveMinutes (benchmark::State& state, const char* name,
                      std::function<bool (const juce::File&)> write)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;
    const auto file = benchFile (name);
    if (! write (file))
    {
        state.SkipWithError ("could not write the file");
        return;
    }
    for (auto _ : state)
        if (! processor.loadSample (0, file, false))
            state.SkipWithError ("the file did not load");
    state.counters["frames"] = processor.getTrack (0).sample->buffer.getNumSamples();
    state.counters["MB"] = (double) file.getSize() / 1.0e6;
    file.deleteFile();
}

void wav (benchmark::State& state)
{
    loadFiveMinutes (state, "velmorra-bench.wav",
                     [] (const juce::File& f)
                     { return AudioFiles::writeWav (f, 48000, 2, 24, 48000 * seconds); });
}
void flac (benchmark::State& state)
{
    loadFiveMinutes (state, "velmorra-bench.flac",
                     [] (const juce::File& f)
                     {
                         juce::FlacAudioFormat format;
                         return AudioFiles::writeWith (format, f, 48000, 2, 24, 48000 * seconds);
                     });
}
void ogg (benchmark::State& state)
{
    loadFiveMinutes (state, "velmorra-bench.ogg",
                     [] (const juce::File& f)
                     {
                         juce::OggVorbisAudioFormat format;
                         return AudioFiles::writeWith (format, f, 44100, 2, 16, 44100 * seconds, 5);
                     });
}
void opus (benchmark::State& state)
{
    loadFiveMinutes (state, "velmorra-bench.opus",
                     [] (const juce::File& f)
                     { return AudioFiles::writeOpus (f, 48000, 2, 48000 * seconds); });
}
void mp3 (benchmark::State& state)
{
    loadFiveMinutes (state, "velmorra-bench.mp3",
                     [] (const juce::File& f)
                     { return AudioFiles::writeMp3 (f, 44100, 2, 44100 * seconds); });
}
} // namespace

BENCHMARK (wav)
    ->Name ("loadFiveMinuteStereo/wav")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK (flac)
    ->Name ("loadFiveMinuteStereo/flac")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK (ogg)
    ->Name ("loadFiveMinuteStereo/ogg")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK (opus)
    ->Name ("loadFiveMinuteStereo/opus")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK (mp3)
    ->Name ("loadFiveMinuteStereo/mp3")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
