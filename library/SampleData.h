#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// One loaded sound source. Immutable once installed in a track: a new source is a new record.
struct SampleData
{
    juce::AudioBuffer<float> buffer; // one or two channels, nominal full scale +-1
    double sampleRate = 44100.0;
    juce::String name;
    std::vector<juce::Range<float>> peaks; // overview for drawing, see computePeaks()
    bool builtIn = false;                  // a seamless loop: read positions wrap round

    // Fills `peaks` with about 1024 (min, max) pairs over the whole buffer; a stereo
    // buffer gives the union of both channels.
    void computePeaks();
};
