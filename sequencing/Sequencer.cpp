#include "sequencing/Sequencer.h"

#include <cmath>

void Sequencer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    running = false;
    windowEnd = 0.0;
}

void Sequencer::process (int numSamples, double bpm, bool playing, std::optional<double> hostPosition)
{
    if (! playing && ! hostPosition.has_value())
    {
        running = false;
        return;
    }

    const double beatsPerSample = bpm / 60.0 / sampleRate;
    double start;
    if (hostPosition.has_value())
        start = running ? *hostPosition : *hostPosition - 1e-9;
    else
        start = running ? windowEnd : -1e-9; // the internal clock restarts at beat 0

    windowStart = start;
    running = true;
    windowEnd = start + beatsPerSample * numSamples;
}
