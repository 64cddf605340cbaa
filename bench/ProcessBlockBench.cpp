#include "engine/GrainKernel.h"
#include "engine/VelmoraProcessor.h"
#include "library/SampleData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Renders one block per iteration and reports the share of one core that real-time playback of
// it takes and, when `countGrains` tells how many grains sound, the cost of one grain for one
// sample (both channels).
template <typename Block>
void measureBlocks (benchmark::State& state, Block&& renderBlock, std::function<int()> countGrains = {})
{
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        renderBlock();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double samples = (double) state.iterations() * blockSize;
    state.counters["realtime_pct"] = 100.0 * elapsed.count() / (samples / sampleRate);
    if (countGrains)
    {
        const int grains = countGrains();
        state.counters["grains"] = grains;
        state.counters["ns_per_grain_sample"] = 1.0e9 * elapsed.count() / (samples * std::max (grains, 1));
    }
}

// The grain renderers this processor can run ("scalar" first, the one the engine uses last),
// named in the report so each can be compared on the same load.
const auto renderers = GrainKernel::available();

std::vector<int64_t> rendererIndices()
{
    std::vector<int64_t> indices;
    for (size_t i = 0; i < renderers.size(); ++i)
        indices.push_back ((int64_t) i);
    return indices;
}

GrainKernel::Renderer chosenRenderer (benchmark::State& state, size_t argument)
{
    const auto& [name, renderer] = renderers[(size_t) state.range (argument)];
    state.SetLabel (name);
    return renderer;
}

// Four seconds of stereo noise at the benchmark's rate.
void fillWithNoise (SampleData& source, int seed)
{
    source.buffer.setSize (2, (int) sampleRate * 4);
    auto random = juce::Random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.buffer.getNumSamples(); ++i)
            source.buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    source.sampleRate = sampleRate;
}

// Four tracks on a stereo source, each holding eight notes of dense, long grains; with
// `chain` every track also runs its filter and LFOs and sends into the space effect.
void renderBusyTracks (benchmark::State& state, bool chain)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;

    for (int t = 0; t < 4; ++t)
    {
        auto source = std::make_unique<SampleData>();
        fillWithNoise (*source, t + 1);
        source->name = "noise.wav";
        source->computePeaks();
        // No audio runs yet, so the source can go straight into the track's slot.
        processor.getTrack (t).sample = std::move (source);
        processor.getTrack (t).hasSample = true;
        processor.getTrack (t).engine.setRenderer (chosenRenderer (state, 0));
        processor.setParameterValue (Tracks::id (t, "density"), 60.0f);
        processor.setParameterValue (Tracks::id (t, "size"), 300.0f);

        if (chain)
        {
            const auto set = [&] (const char* base, float value)
            { processor.setParameterValue (Tracks::id (t, base), value); };
            set ("ftype", 0.0f); // LP
            set ("cutoff", 2000.0f);
            set ("reso", 0.5f);
            set ("drive", 0.4f);
            set ("fenv", 0.5f);
            set ("keytrack", 0.5f);
            set ("lfo1dest", 11.0f); // CUTOFF
            set ("lfo1depth", 0.3f);
            set ("lfo1rate", 1.0f);
            set ("lfo2dest", 1.0f); // POSITION
            set ("lfo2depth", 0.2f);
            set ("lfo2rate", 0.3f);
            set ("send", 0.5f);
        }
    }
    if (chain)
    {
        processor.setParameterValue ("delay", 0.5f);
        processor.setParameterValue ("reverb", 0.5f);
        processor.setParameterValue ("shimmer", 0.3f);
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

    int grains = 0;
    measureBlocks (
        state, [&] { processor.processBlock (buffer, midi); },
        [&]
        {
            for (int t = 0; t < 4; ++t)
                grains += processor.getTrack (t).engine.countActiveGrains();
            return grains;
        });
}

void busyTracks (benchmark::State& state)
{
    renderBusyTracks (state, false);
}

void busyTracksWithFilterLfosAndSpace (benchmark::State& state)
{
    renderBusyTracks (state, true);
}
// One track's grain engine alone with 1, 64 or 384 live grains (and none, to show idle costs
// nothing): the cost should grow in proportion to the grains. Run with the fastest renderer and
// with the scalar one.
void grainsOnOneTrack (benchmark::State& state)
{
    const int wanted = (int) state.range (0);
    GrainEngine engine;
    engine.setRenderer (chosenRenderer (state, 1));
    engine.prepare (sampleRate);
    SampleData source;
    fillWithNoise (source, 7);

    // Voices x grains per voice (density x size) = the grains wanted.
    GrainEngine::Settings s;
    int voices = 0;
    if (wanted == 1)
        voices = 1, s.density = 1.0f, s.size = 1000.0f;
    else if (wanted == 64)
        voices = 16, s.density = 40.0f, s.size = 100.0f;
    else if (wanted == 384)
        voices = 16, s.density = 80.0f, s.size = 300.0f;
    s.release = 10000.0f;

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    for (int v = 0; v < voices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + v, (juce::uint8) 100), 0);
    GrainEngine::Transport transport;
    for (int i = 0; i < 200; ++i)
    {
        engine.render (&source, 1, s, transport, midi, out, blockSize);
        midi.clear();
    }

    measureBlocks (
        state, [&] { engine.render (&source, 1, s, transport, midi, out, blockSize); },
        [&] { return engine.countActiveGrains(); });
}

// The same chain thirty seconds after a loud note: long tails near zero must cost no more
// than a busy block (no denormal numbers).
void silenceAfterALoudNote (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;
    processor.loadWaveform (0, "saw", false);
    for (const auto* id : { "delay", "reverb", "shimmer" })
        processor.setParameterValue (id, 1.0f);
    processor.setParameterValue ("feedback", 0.7f);
    processor.setParameterValue ("reso", 1.0f);
    processor.setParameterValue ("ftype", 3.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127), 0);
    const int second = (int) sampleRate / blockSize;
    for (int i = 0; i < 31 * second; ++i)
    {
        if (i == second)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    measureBlocks (state, [&] { processor.processBlock (buffer, midi); });
}
} // namespace

// Argument: the renderer, by its place in `renderers`. The figures the engine is judged by run
// five times and report their median (and mean and spread): one run on a busy machine can be
// far off.
BENCHMARK (busyTracks)
    ->ArgsProduct ({ rendererIndices() })
    ->ArgNames ({ "renderer" })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (busyTracksWithFilterLfosAndSpace)
    ->Arg ((int64_t) renderers.size() - 1)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (silenceAfterALoudNote)->Unit (benchmark::kMicrosecond)->UseRealTime();
// Arguments: live grains, and the renderer.
BENCHMARK (grainsOnOneTrack)
    ->ArgsProduct ({ { 0, 1, 64, 384 }, rendererIndices() })
    ->ArgNames ({ "grains", "renderer" })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
