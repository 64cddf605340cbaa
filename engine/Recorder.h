#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// Captures the audio input into a take of up to 60 seconds. Armed, it starts by itself when
// the input first reaches -42 dBFS, keeping the 100 ms before as pre-roll, or at once when
// asked again. The audio thread only copies into buffers sized in prepare(); the message
// thread takes the stopped take and finishes it.
class Recorder
{
public:
    enum State
    {
        idle = 0,
        armed = 1,
        recording = 2,
        stopping = 3
    };

    static constexpr float threshold = 0.00794328f; // -42 dBFS
    static constexpr int peakChunk = 512;

    void prepare (double sampleRate);
    bool isPrepared() const { return capacity > 0; }
    double getSampleRate() const { return sampleRate; }
    int getCapacity() const { return capacity; }

    // Message thread: the REC key. Idle: arm. Armed: start at the next block. Recording: stop.
    // Stopping: nothing (false): the stopped take must be taken out first.
    bool press();

    // Audio thread: one block of input, `numChannels` of `input` being audio input channels.
    void capture (const juce::AudioBuffer<float>& input, int numChannels, int numSamples);
    void write (const juce::AudioBuffer<float>& input, int numChannels, int startSample, int count);

    // Message thread: while stopping, copies the take out, goes idle and returns true.
    bool takeStopped (juce::AudioBuffer<float>& take);

    // Trims silence (20 ms kept before, 150 ms after), fades 5 ms in and out and normalises the
    // peak to -1 dBFS, as a finished take is saved.
    static void finish (juce::AudioBuffer<float>& take, double sampleRate);

    int getState() const { return state.load(); }
    int getRecorded() const { return recorded.load(); }
    float getPeak (int chunk) const;
    int getNumPeaks() const { return (int) peaks.size(); }

    std::atomic<int> state{ idle };
    std::atomic<int> recorded{ 0 };
    std::atomic<bool> startNow{ false };

private:
    void unrollPreRoll();

    double sampleRate = 44100.0;
    int capacity = 0;
    juce::AudioBuffer<float> takeBuffer;
    int preRollLength = 0, preRollWrite = 0;
    bool preRollWrapped = false;
    juce::AudioBuffer<float> preRoll;
    std::unique_ptr<std::atomic<float>[]> peakStore;
    std::vector<std::atomic<float>*> peaks;
};
