#include "presets/Instrument.h"
#include "ui/display/LcdScreen.h"

#include <benchmark/benchmark.h>

namespace
{
// One frame of the GRAIN page with all 384 grains alive on a loaded track, painted at the
// panel's size into an image as the screen's 60 Hz timer would have it painted.
void paintBusyGrainPage (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Instrument processor;
    processor.prepareToPlay (48000.0, 512);
    processor.loadWaveform (0, "saw", false);
    processor.setParameterValue ("density", 100.0f);
    processor.setParameterValue ("size", 2000.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int note = 48; note < 64; ++note)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    for (int block = 0; block < 400; ++block)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }
    int live = 0;
    for (const auto& grain : processor.getTrack (0).engine.getDisplay())
        live += grain.position.load() >= 0.0f ? 1 : 0;

    juce::SharedResourcePointer<ThemeManager> themes;
    LcdScreen screen (processor, *themes);
    screen.setBounds (0, 0, 384, 288);
    juce::Image image (juce::Image::ARGB, 384, 288, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        screen.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    state.counters["grains"] = live;
}
} // namespace

BENCHMARK (paintBusyGrainPage)->Unit (benchmark::kMillisecond)->UseRealTime();
