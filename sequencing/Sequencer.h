#pragma once

#include <optional>

// The step sequencer's clock: the beat window of every block, following the internal
// transport or the host's position. Patterns and their steps build on this window.
class Sequencer
{
public:
    void prepare (double newSampleRate);

    // Advances the window by one block. With neither the internal transport playing nor a
    // host position, the clock stops and restarts at beat 0 the next time it runs.
    void process (int numSamples, double bpm, bool playing, std::optional<double> hostPosition);

    double getWindowStart() const { return windowStart; }
    double getWindowEnd() const { return windowEnd; }
    bool isRunning() const { return running; }

private:
    double sampleRate = 44100.0;
    double windowStart = 0.0, windowEnd = 0.0;
    bool running = false;
};
