#include "engine/VelmoraProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Four tracks on a stereo source, each holding eight notes of dense, long grains.
void busyTracks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;

    for (int t = 0; t < 4; ++t)
    {
        auto source = std::make_unique<SampleData>();
        source->buffer.setSize (2, (int) sampleRate * 4);
        auto random = juce::Random (t + 1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source->buffer.getNumSamples(); ++i)
                source->buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        source->sampleRate = sampleRate;
        source->name = "noise.wav";
        source->computePeaks();
        // No audio runs yet, so the source can go straight into the track's slot.
        processor.getTrack (t).sample = std::move (source);
        processor.getTrack (t).hasSample = true;
        processor.setParameterValue (Tracks::id (t, "density"), 60.0f);
        processor.setParameterValue (Tracks::id (t, "size"), 300.0f);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int note : { 48, 52, 55, 60, 64, 67, 71, 74 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    // Let the grain pools fill before measuring.
    for (int i = 0; i < 200; ++i)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["grains"] = processor.getTrack (0).engine.countActiveGrains();
    // Percent of one core that real-time playback of this load takes.
    state.counters["realtime_pct"] = 100.0 * elapsed.count() / audioSeconds;
}
} // namespace

BENCHMARK (busyTracks)->Unit (benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
