// Plays one note through the core library from outside the project.
#include "engine/VelmoraProcessor.h"

#include <cstdio>

// The exit status is the verdict: 1 if loadWaveform fails or if the loudest block never rises
// above 0.01, and 0 otherwise.
int main()
{
    // The library's runtime is started before the processor is built, and it stays up for the
    // whole run.
    const juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    if (! processor.loadWaveform (0, "saw", false))
        return 1;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        // The note-on sits only in the first block, and clearing stops it from being sent again.
        // Forty blocks of 512 frames at 48 kHz give about 0.43 s of sound to measure.
        midi.clear();
        peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
    }
    std::printf ("a note through the core library: peak %.3f\n", peak);
    return peak > 0.01f ? 0 : 1;
}
