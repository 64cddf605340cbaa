#pragma once

#include "presets/Instrument.h"

#include <gtest/gtest.h>

// A processor prepared as a device would prepare it, with a block buffer and a MIDI buffer
// whose events go into the next rendered block.
struct ProcessorRig
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    Instrument processor;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;

    explicit ProcessorRig (bool monoOutput = false)
    {
        if (monoOutput)
        {
            auto layout = processor.getBusesLayout();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            EXPECT_TRUE (processor.setBusesLayout (layout));
        }
        processor.prepareToPlay (rate, blockSize);
        midi.ensureSize (4096);
    }

    void set (const juce::String& id, float value) { processor.setParameterValue (id, value); }
    void noteOn (int note, int velocity = 100, int at = 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), at);
    }
    void noteOff (int note, int at = 0) { midi.addEvent (juce::MidiMessage::noteOff (1, note), at); }

    // Renders one block and returns the buffer.
    juce::AudioBuffer<float>& block (int n = blockSize)
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
        return buffer;
    }

    // Renders `seconds` of audio and returns channel `channel` of all of it.
    std::vector<float> render (double seconds, int channel = 0)
    {
        std::vector<float> result;
        const auto total = (size_t) (seconds * rate);
        while (result.size() < total)
        {
            auto& b = block();
            result.insert (result.end(), b.getReadPointer (channel),
                           b.getReadPointer (channel) + b.getNumSamples());
        }
        result.resize (total);
        return result;
    }

    // A clean, deterministic sound: no spray, detune, reverse or spread.
    void plainTrack (int track)
    {
        for (auto* base : { "spray", "detune", "reverse", "spread" })
            set (Tracks::id (track, base), 0.0f);
    }
};
