#pragma once

#include "engine/GrainKernel.h"
#include "engine/VoiceEnvelope.h"
#include "sequencing/RawMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

struct SampleData;

// Grain synthesis of one track: 16 voices, each spawning windowed grains from the track's
// source into a fixed pool of 384 grains. Everything runs on the audio thread without
// allocation; the display values are written once per block for the screen to read.
class GrainEngine
{
public:
    static constexpr int numVoices = 16;
    static constexpr int numGrains = 384;
    static constexpr int windowSize = 1024;
    static constexpr float endFadeSeconds =
        0.02f; // endAllNotes: short enough to end, long enough not to click

    // The track's effective grain parameter values for one block.
    struct Settings
    {
        float start = 0.0f, end = 1.0f, position = 0.3f, scan = 0.0f;
        float size = 120.0f;   // ms
        float density = 20.0f; // grains per second per voice
        float spray = 0.1f, shape = 0.5f;
        float pitch = 0.0f, detune = 0.0f; // semitones
        float reverse = 0.0f, spread = 0.3f;
        float attack = 10.0f, release = 400.0f; // ms
        float velocity = 0.6f;
        bool retrig = false;
        int sync = 0; // loop sync choice index
    };

    // Shared timing of the block; beats are quarter notes.
    struct Transport
    {
        double blockStart = 0.0;
        double beatsPerSample = 0.0;
        bool playing = false;
    };

    struct Voice
    {
        int note = -1;
        float targetGain = 0.0f, gain = 0.0f, level = 0.0f;
        VoiceEnvelope envelope;
        double spawnCountdown = 0.0;
        uint64_t noteOnOrder = 0;
        double scanPosition = 0.0, scanIncrement = 0.0;
        double startBeat = 0.0;
        int64_t lastGridSlot = -1;
        bool keyDown = false, sustained = false;
    };

    struct Grain
    {
        bool active = false;
        int voice = 0;
        double position = 0.0, speed = 0.0; // source frames; speed < 0 plays backwards
        int age = 0, duration = 16;
        float skew = 0.5f, norm = 1.0f;
        float invDuration = 1.0f / 16.0f, riseScale = 2.0f, fallScale = 2.0f; // window shape, precomputed
        float leftGain = 1.0f, rightGain = 1.0f;
        float random = 0.0f;
        bool wraps = false, synced = false;
        float fadeIn = 0.0f;
        bool fading = false;
        float frozenGain = 0.0f, fadeLevel = 1.0f;

        // Where the grain stands in the chunk being rendered (sample indices in the chunk).
        int renderFrom = 0; // first sample not yet rendered
        int soundEnd = 0;   // sample from which it is silent
        int endSample = 0;  // sample from which the slot is free again
        int fadeFrom = 0;   // sample from which it fades (stolen); large when not fading
    };

    struct DisplayGrain
    {
        std::atomic<float> position{ -1.0f }; // 0..1 of the source, -1 when the slot is free
        std::atomic<float> random{ -1.0f };
        std::atomic<float> amplitude{ -1.0f };
    };

    GrainEngine();

    // Device rate change: all voices idle, all grains freed.
    void prepare (double sampleRate);

    void handleMidi (const juce::MidiMessage& message);
    void handleMidi (const RawMidi& message);

    // Renders numSamples of the track into `out` (one or two channels), applying `midi` at
    // its sample positions. Without a source the voices are silenced and `out` is cleared.
    // `generation` changes whenever the track's source is replaced; grains of an earlier
    // source are then dropped.
    void render (const SampleData* source, uint64_t generation, const Settings& settings,
                 const Transport& transport, const juce::MidiBuffer& midi, juce::AudioBuffer<float>& out,
                 int numSamples);

    const Voice& getVoice (int index) const { return voices[static_cast<size_t> (index)]; }
    const Grain& getGrain (int index) const { return grains[static_cast<size_t> (index)]; }
    int countActiveVoices() const;
    int countActiveGrains() const;
    // No voice and no grain sounds (the screen then stops animating). Any thread.
    bool isIdle() const { return allIdle.load (std::memory_order_relaxed); }
    bool isSustainPedalDown() const { return sustainPedal; }
    // Offline renders that must come out the same every time seed it; message thread, before playing.
    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }
    // Ends every note at once (held, sustained and releasing alike) with a short fade, so
    // nothing of an instrument that is being replaced rings on. Audio thread.
    void endAllNotes();
    // The kernel for grains inside the source: the fastest this processor runs, unless a test
    // picks another.
    void setRenderer (GrainKernel::Renderer kernel) { renderer = kernel; }

    // Display values, written by the audio thread and read by the screen without locks.
    const std::array<DisplayGrain, numGrains>& getDisplay() const { return display; }
    float getPlayhead() const { return playhead.load (std::memory_order_relaxed); }
    float getTrackPeak() const { return trackPeak.load (std::memory_order_relaxed); }
    bool isAllIdle() const { return allIdle.load (std::memory_order_relaxed); }

private:
    // Values fixed for the length of one block.
    struct Block
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int frames = 0;
        double sourceRate = 44100.0;
        double lo = 0.0, hi = 1.0, range = 1.0;
        double basePosition = 0.0; // the shared playhead as a 0..1 position
        bool wraps = false, retrig = false, loopSync = false;
        double blockStart = 0.0, loopBeats = 0.0, beatsPerSample = 0.0;
        bool transportPlaying = false;
        int duration = 16;
        float skew = 0.5f, norm = 1.0f;
        double period = 2400.0;
        Settings settings;
    };

    void noteOn (int note, float velocity);
    void noteOff (int note);
    void releaseSustained();
    void releaseAll();
    void silence (const juce::MidiBuffer& midi);
    void silenceEverything();

    void beginBlock (const SampleData& source, uint64_t generation, const Settings& settings,
                     const Transport& transport, int numSamples);
    // Runs the voices from `chunkSample` up to (not including) sample `to` of the chunk that
    // starts at sample `offset` of the block, and leaves `chunkSample` at `to`.
    void runVoices (int offset, int to);
    void renderChunk (int length);
    void renderGrain (Grain& g, int to);
    void writeChunk (juce::AudioBuffer<float>& out, int offset, int length) const;
    int fadeSamples() const;
    void finishBlock (const juce::AudioBuffer<float>& out, int numSamples);

    // The voice's note and scan position, or the beat, at the sample the grain starts.
    void spawnNormal (int voiceIndex, int note, double scanPosition);
    void spawnSynced (int voiceIndex, int note, double beat);
    // A grain's window at a given age, with everything it needs copied out of the grain.
    struct GrainWindow
    {
        GrainWindow (const Grain& g, const float* windowTable, float invSyncedTail);

        float at (int age) const
        {
            if (synced) // linear fade-in, then a 4 ms fade-out at the end
                return std::clamp (std::min ((length - (float) age) * tailScale, (float) age * invFadeIn),
                                   0.0f, 1.0f);
            return GrainKernel::windowAt (table, (float) age * invDuration, riseScale, fallScale);
        }

        const float* table;
        bool synced;
        float invDuration, riseScale, fallScale, length, invFadeIn, tailScale;
    };

    float windowValue (const Grain& g, int age) const;
    void readSource (double position, bool wraps, float& left, float& right) const;

    int takeFreeGrain();
    void activateGrain (int index);
    void freeGrain (int index);
    bool isSounding (const Grain& g) const;
    void freeAllGrains();
    void freeVoiceGrains (int voiceIndex);
    bool anyVoiceActive() const;
    double regionPosition (double scanPosition) const;

    std::array<DisplayGrain, numGrains> display;
    std::atomic<float> playhead{ 0.0f };
    std::atomic<float> trackPeak{ 0.0f };
    std::atomic<bool> allIdle{ true };

    double sampleRate = 44100.0;
    std::array<Grain, numGrains> grains{};
    std::array<uint64_t, numGrains / 64> activeMask{}; // bit set per active grain slot
    std::array<float, windowSize> window{};
    std::array<Voice, numVoices> voices;
    static constexpr int chunkSize = 512;
    static constexpr int notFading = 1 << 30;
    std::array<std::array<float, chunkSize>, numVoices> levelBuffer{}; // voice levels of the chunk
    std::array<float, chunkSize> mixLeft{}, mixRight{};
    // A grain a voice owes within the stretch it runs: `order` is sample * numVoices + voice;
    // `at` the scan position or, synced, the beat.
    struct Spawn
    {
        int order = 0, note = 0;
        double at = 0.0;
    };
    std::array<Spawn, (size_t) chunkSize * numVoices> spawns{};
    int chunkSample = 0; // the sample of the chunk the voices are at
    uint64_t lastGeneration = 0;
    bool hasLastSource = false;
    juce::Random random;
    double scanPhase = 0.0;
    double currentBeat = 0.0;
    float lastAttack = -1.0f, lastRelease = -1.0f; // -1: not yet given to the envelopes
    double retrigScanSpeed = 0.0;
    float velocitySensitivity = 0.6f;
    float gainSmoothing = 0.01f;
    float fadeStep = 0.001f;
    int fadeLength = 999;                // samples a stolen grain still sounds
    float invSyncedTail = 1.0f / 176.4f; // 1 / (4 ms in samples): the synced grains' fade-out
    bool sustainPedal = false;
    uint64_t noteOnCounter = 0;
    Block block;
    GrainKernel::Renderer renderer = GrainKernel::best();
};
