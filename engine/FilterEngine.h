#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// One track's filter: a state-variable low-, band- or high-pass, or a damped comb tuned to the
// cutoff, after an optional drive stage and blended with the dry signal. The cutoff follows the
// knob, a 2 ms-attack envelope started by every note-on and key tracking, gliding over 20 ms.
class FilterEngine
{
public:
    static const juce::StringArray& typeNames(); // "LP", "BP", "HP", "COMB"

    // The track's effective filter values for one block (cutoff, reso and drive modulated).
    struct Settings
    {
        float cutoff = 20000.0f; // Hz
        float reso = 0.0f;
        int type = 0;
        float drive = 0.0f;
        float envelopeDepth = 0.0f; // fenv, -1..1
        float decayMs = 300.0f;
        float keytrack = 0.0f;
        float mix = 1.0f;
    };

    FilterEngine();
    void prepare (double sampleRate);

    // Filters `numSamples` of `buffer` (one or two channels) in place. Note-ons in `midi` restart
    // the envelope and set the key-tracking note at their sample.
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midi,
                  const Settings& settings);

    // tan x for 0 <= x <= 0.45 pi (the cutoffs the filter takes), at a third of std::tan's cost.
    static float tangent (float x);

    // The steady-state response in dB (never below -120) that the screen draws.
    static float magnitudeDb (float frequency, float cutoff, float resonance, int type, double sampleRate);

    // Whether the filter has gone quiet and passes silence without work.
    bool isAsleep() const { return asleep; }

    float getShownCutoff() const { return shownCutoff.load (std::memory_order_relaxed); }
    float getShownEnvelope() const { return shownEnvelope.load (std::memory_order_relaxed); }

private:
    struct Comb
    {
        std::vector<float> line;
        int writeIndex = 0;
        float damping = 0.0f;
    };

    // One step of the glide towards the cutoff whose log is `targetLog`; the cutoff it gives.
    float nextCutoff (float targetLog);
    static float targetLog (float knobLog, float octaves, float lowestLog, float highestLog);

    double sampleRate = 44100.0;
    float ic1[2]{}, ic2[2]{};
    Comb combs[2];

    // Cutoff glide: multiplicative, 20 ms, so a straight line in the log of the cutoff;
    // `arrivedCutoff` is the target's cutoff once there (-1 until worked out).
    float cutoffLog = 0.0f, cutoffTargetLog = 0.0f, cutoffStep = 0.0f, arrivedCutoff = 1000.0f;
    int cutoffCountdown = 0, cutoffRamp = 882;
    juce::LinearSmoothedValue<float> mixSmoother, driveSmoother;

    bool smoothersUnset = true; // the first block after prepare starts the glides at its values
    float lastG = -1.0f, lastFc = -1.0f, lastK = -1.0f, lastH = 1.0f;
    float lastDrive = -1.0f, driveGain = 1.0f, driveNorm = 1.0f;

    float envelope = 0.0f;
    bool envelopeRising = false;
    int lastNote = 60;

    // Asleep: no input and no note, and the filter's memory below -120 dB for longer than the
    // comb's line, so it was cleared; blocks of silence then pass without work.
    static constexpr float quietLevel = 1.0e-6f;
    bool asleep = false;
    int quietSamples = 0;

    std::atomic<float> shownCutoff{ 1000.0f }, shownEnvelope{ 0.0f };
};
