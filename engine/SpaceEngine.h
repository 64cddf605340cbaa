#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// The one global effect: a tempo-synced ping-pong delay feeding an eight-line feedback delay
// network reverb with an octave-up shimmer inside it and a tone control on both. It processes
// the send bus in place once per block.
class SpaceEngine
{
public:
    struct Division
    {
        juce::String name;
        double beats; // length in quarter notes
    };

    static const std::vector<Division>& timeDivisions();
    static juce::StringArray timeDivisionNames();
    static int divisionIndex (const juce::String& name); // -1 when absent

    // The effect's values for one block (delay, feedback, reverb, shimmer and tone modulated).
    struct Settings
    {
        float delay = 0.0f, feedback = 0.4f, reverb = 0.0f, shimmer = 0.0f, tone = 0.5f;
        int time = 6;
        float decay = 0.5f, mix = 0.5f;
        double bpm = 110.0;
    };

    static constexpr double longestDelay = 3.99; // seconds, within the 4-second lines

    // The delay time that `settings` ask for, in seconds; an unusable tempo gives the longest.
    static double delaySeconds (const Settings& settings);

    SpaceEngine();

    // Sizes and clears every line. The delay time starts at the one `settings` ask for, so the
    // first echoes do not glide in from zero.
    void prepare (double sampleRate, const Settings& settings);

    // Processes `numSamples` of `bus` (one or two channels) in place.
    void process (juce::AudioBuffer<float>& bus, int numSamples, const Settings& settings);

    // Whether the effect has gone quiet and passes silence without work.
    bool isAsleep() const { return asleep; }

    float getShownDelayMs() const { return shownDelay.load (std::memory_order_relaxed); }
    float getShownReverbSeconds() const { return shownReverb.load (std::memory_order_relaxed); }
    float getShownTempo() const { return shownTempo.load (std::memory_order_relaxed); }

private:
    struct Line
    {
        std::vector<float> data;
        int write = 0;

        void resize (size_t length)
        {
            data.assign (length, 0.0f);
            write = 0;
        }
        void push (float x)
        {
            data[(size_t) write] = x;
            if (++write >= (int) data.size())
                write = 0;
        }
        // The sample `delay` samples before the last one written, linearly interpolated.
        // Delays are shorter than the line, so one wrap suffices.
        float read (float delay) const
        {
            const int length = (int) data.size();
            float r = (float) write - 1.0f - delay;
            if (r < 0.0f)
                r += (float) length;
            int i0 = (int) r;
            const float frac = r - (float) i0;
            if (i0 >= length)
                i0 -= length;
            const int i1 = i0 + 1 < length ? i0 + 1 : 0;
            const float a = data[(size_t) i0];
            const float b = data[(size_t) i1];
            return a + (b - a) * frac;
        }
    };

    struct Diffuser
    {
        std::vector<float> data;
        int length = 1, index = 0;

        float process (float x)
        {
            const float delayed = data[(size_t) index];
            const float v = x + 0.6f * delayed;
            data[(size_t) index] = v;
            if (++index >= length)
                index = 0;
            return delayed - 0.6f * v;
        }
    };

    void updateNetwork (float decay);
    // Every line, filter and phase-independent state back to silence.
    void clearLines();

    double sampleRate = 44100.0;
    Line delayLeft, delayRight;
    juce::LinearSmoothedValue<float> delayTime;
    float lpL = 0.0f, lpR = 0.0f, hsL = 0.0f, hsR = 0.0f;

    std::array<Diffuser, 8> diffusers; // 0..3 left, 4..7 right, in chain order
    std::array<Line, 8> network;
    std::array<float, 8> networkDelay{}, networkGain{}, networkDamp{}, networkPhase{};
    float lastDecay = -1.0f;

    Line shimmerLine;
    float shimmerPhase = 0.0f, shimmerState = 0.0f, shimmerOutput = 0.0f;
    static constexpr int shimmerSteps = 2048; // the shimmer's phase moves 1 / 2048 a sample
    // Each voice's window, sin² over its phase: the phases are whole steps, so a table holds
    // exactly the numbers, made once for every instance.
    static const std::array<float, shimmerSteps> shimmerWindow;

    juce::LinearSmoothedValue<float> delayLevel, reverbLevel, shimmerLevel, dryGain, wetGain;
    bool levelsUnset = true;

    // Asleep: no input reaching the effects (silence, or every effect at zero), and nothing
    // inside louder than -120 dB for longer than the longest line holds a sound, so the lines
    // were cleared; such blocks then pass with no work but the dry gain.
    static constexpr float quietLevel = 1.0e-6f;
    bool asleep = false;
    int quietSamples = 0, sleepAfter = 1;

    std::atomic<float> shownDelay{ 0.0f }, shownReverb{ 0.0f }, shownTempo{ 110.0f };
};
