/*
 * Times loading five minutes of stereo audio into track 0, once per format. Each case writes a
 * temporary file with the test helpers, loads it three times, reports its frame count and size in
 * megabytes, then deletes the file.
 */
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
    // Sets up the framework for the processor's lifetime; declared first, so it is torn down last.
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;
    const auto file = benchFile (name);
    if (! write (file))
    {
        // A file that could not be written skips the whole case before any timing.
        state.SkipWithError ("could not write the file");
        return;
    }
    for (auto _ : state)
        if (! processor.loadSample (0, file, false))
            state.SkipWithError ("the file did not load");
    // Read after the loop, so it counts the frames of the last load.
    state.counters["frames"] = processor.getTrack (0).sample->buffer.getNumSamples();
    state.counters["MB"] = (double) file.getSize() / 1.0e6;
    file.deleteFile();
}

bool writeWav (const juce::File& f)
{
    // 48 kHz, two channels, 24-bit: 48000 × 300 = 14,400,000 frames per channel.
    return AudioFiles::writeWav (f, 48000, 2, 24, 48000 * seconds);
}
bool writeFlac (const juce::File& f)
{
    juce::FlacAudioFormat format;
    return AudioFiles::writeWith (format, f, 48000, 2, 24, 48000 * seconds);
}
bool writeOgg (const juce::File& f)
{
    juce::OggVorbisAudioFormat format;
    // Ogg at 44.1 kHz and 16 bits; the last argument is passed through to the helper.
    return AudioFiles::writeWith (format, f, 44100, 2, 16, 44100 * seconds, 5);
}
bool writeOpus (const juce::File& f)
{
    return AudioFiles::writeOpus (f, 48000, 2, 48000 * seconds);
}
bool writeMp3 (const juce::File& f)
{
    return AudioFiles::writeMp3 (f, 44100, 2, 44100 * seconds);
}
} // namespace

BENCHMARK_CAPTURE (loadFiveMinutes, wav, "velmorra-bench.wav", writeWav)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK_CAPTURE (loadFiveMinutes, flac, "velmorra-bench.flac", writeFlac)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK_CAPTURE (loadFiveMinutes, ogg, "velmorra-bench.ogg", writeOgg)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK_CAPTURE (loadFiveMinutes, opus, "velmorra-bench.opus", writeOpus)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK_CAPTURE (loadFiveMinutes, mp3, "velmorra-bench.mp3", writeMp3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
