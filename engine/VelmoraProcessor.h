#pragma once

#include "engine/FilterEngine.h"
#include "engine/GrainEngine.h"
#include "engine/KeyEventQueue.h"
#include "engine/ModEngine.h"
#include "engine/Recorder.h"
#include "engine/SpaceEngine.h"
#include "library/SampleData.h"
#include "library/Tracks.h"
#include "presets/PresetManager.h"
#include "sequencing/BoundedMidi.h"
#include "sequencing/Sequencer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The instrument's processor: owns the parameter set, the four tracks and their sources,
// and renders one audio block at a time. The panel reads and writes only the state that is
// listed as shared (atomics and display values) and changes parameters through the tree.
class VelmoraProcessor : public juce::AudioProcessor,
                         private juce::Timer,
                         private juce::MidiKeyboardState::Listener
{
public:
    static constexpr int numTracks = Tracks::count;
    static constexpr int numBases = Tracks::numBases;
    static constexpr int maxDestinations = ModEngine::maxDestinations;

    struct Track
    {
        GrainEngine engine;
        FilterEngine filter;
        ModEngine::Lfos lfos;
        double sampleRate = 44100.0;

        std::unique_ptr<SampleData> sample; // replaced and freed on the message thread only
        std::atomic<bool> hasSample{ false };
        // Changes under the sample lock with every install and unload: a new source can sit
        // at the address of the one just freed, so the engine cannot tell them apart by pointer.
        uint64_t sourceGeneration = 0;

        std::array<std::atomic<float>*, numBases> raw{};
        std::array<juce::RangedAudioParameter*, numBases> parameters{};
        std::array<juce::RangedAudioParameter*, maxDestinations> destinationParameters{};
        std::array<float, maxDestinations> modulationAmounts{};
        std::array<std::atomic<float>, 20> modulationDisplay{};

        BoundedMidi midi;
        // The sequencer's notes of the block, before they join `midi`: a step's note-off must
        // not end a note that a key or the track's HOLD latched.
        BoundedMidi sequencerMidi;
        juce::AudioBuffer<float> scratch;
        juce::LinearSmoothedValue<float> leftGain, rightGain;
        std::atomic<float> outputPeak{ 0.0f };

        std::array<std::atomic<bool>, 128> held{};
        std::array<std::atomic<bool>, 128> latched{};
        bool holdWasOn = false;
        // NaN: no motion lock. Written by the audio thread, read by the panel (effective values):
        // atomics, relaxed (one word each, a value from either block will do).
        std::array<std::atomic<float>, numBases> lockValues{};
    };

    // Timing of the current block, shared by the tracks' grain engines.
    struct Transport
    {
        double blockStart = 0.0;
        double beatsPerSample = 0.0;
        double freeBeatClock = 0.0;
        double sampleRate = 44100.0;
        bool playing = false;
    };

    // What the tempo display and the screen show of the transport.
    struct TransportDisplay
    {
        std::atomic<double> bpm{ 110.0 };
        std::atomic<bool> hostTempo{ false };
        std::atomic<double> position{ 0.0 };
        std::atomic<bool> playing{ false };
    };

    VelmoraProcessor();
    ~VelmoraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static const juce::StringArray& waveformTypes();

    //==============================================================================
    const juce::String getName() const override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 20.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    // The panel lives in a library above this one; whoever links it (the app, the plug-ins)
    // installs it here. Without it the framework's generic editor shows the parameters.
    static std::function<juce::AudioProcessorEditor*(VelmoraProcessor&)> editorFactory;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void releaseResources() override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    // Parameter access by identifier.
    float valueFor (juce::StringRef name) const;
    // The value a track's engine uses now (its motion lock, else the parameter).
    float valueFor (int track, int base) const;
    void setParameterValue (const juce::String& id, float value);
    float getModulatedValue (const juce::String& id) const;
    float modulatedGlobal (const char* id, int destinationIndex) const;

    // The whole instrument as one tree: restored from a tree whose root is "PARAMS", and the
    // patterns written into the live tree before it is saved.
    void applyState (const juce::ValueTree& tree);
    void writeSequencerState();

    // Sources. Called on the message thread; decoding runs on the calling thread.
    bool loadSample (int track, const juce::File& file, bool resetRange);
    bool loadWaveform (int track, const juce::String& type, bool resetRange);
    void unloadSample (int track);
    // Every readable audio file pattern, "*.wav;*.aiff;..." (file drop and the file chooser).
    juce::String getAudioFormatWildcards() const { return formatManager.getWildcardForAllFormats(); }

    juce::AudioProcessorValueTreeState& getValueTreeState() { return parameters; }
    Track& getTrack (int index) { return tracks[(size_t) juce::jlimit (0, numTracks - 1, index)]; }
    const Track& getTrack (int index) const
    {
        return tracks[(size_t) juce::jlimit (0, numTracks - 1, index)];
    }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    juce::SpinLock& getSampleLock() { return sampleLock; }
    const Transport& getTransport() const { return transport; }
    const SpaceEngine& getSpace() const { return space; }
    const Sequencer& getSequencer() const { return sequencer; }
    // The patterns and their editing functions, for the panel and the state.
    Sequencer& getSequencer() { return sequencer; }

    // Fixed random seeds for offline renders that must be repeatable (the pack builder).
    void setRandomSeeds (juce::int64 seed);

    // Lets go of every note the keys latched with a double tap and asks the next block to
    // release what HOLD keeps. Message thread.
    void releaseKeyLatches();

    // Stops every note of every track (held, latched, sustained, on the panel's keyboard and
    // in its latch table) at the next block, when a whole new instrument is loaded.
    void endAllNotes();

    PresetManager& getPresetManager() { return *presetManager; }
    // Held while a program, a preset or a state is applied: a host may restore a state on its
    // own thread while the message thread loads a preset. Never taken by the audio thread.
    juce::CriticalSection& getStateLock() { return stateLock; }

    // Takes the next incoming note number for the panel; false when none waits.
    bool popIncomingNote (int& note);
    // Takes the next note-on, note-off or all-notes-off that came from outside (MIDI devices,
    // the host), for the panel's lamps; false when none waits. `lostSome` is set when events
    // were dropped since the last call (the panel then treats it as all-notes-off).
    bool popIncomingMidi (RawMidi& message, bool& lostSome);

    // Recording the audio input: the REC key, the finishing of a stopped take (from the timer),
    // and stopping and saving at once (when the app quits, so no take is lost).
    void pressRecord();
    void commitRecording();
    void stopAndCommitRecording();
    const Recorder& getRecorder() const { return recorder; }
    // Where takes are saved: the music root's "Recordings" folder unless a test says otherwise.
    void setRecordingsFolder (const juce::File& folder) { recordingsFolder = folder; }
    // Set by the standalone app: unmutes its audio input, which starts muted.
    std::function<void()> onRecordArmed;

    // The global scale: the panel's keys play in it, and incoming notes snap to it when
    // snapping is on. Both write their state properties.
    void setScale (int scale, int root);
    void setSnapMidi (bool snap);
    int getScaleType() const { return scaleType.load(); }
    int getScaleRoot() const { return scaleRoot.load(); }
    bool getSnapMidi() const { return snapMidi.load(); }

    // Shared with the panel.
    std::atomic<int> selectedTrack{ 0 };
    std::atomic<bool> playing{ false };
    std::atomic<bool> releaseHeldRequest{ false };
    std::atomic<bool> outputSilenced{ false };
    std::array<std::atomic<int>, 128> heldChannel{};
    std::atomic<int> octave{ 0 };
    std::atomic<float> inputPeak{ 0.0f };
    std::atomic<float> outputPeak{ 0.0f };
    std::atomic<bool> hostPlaying{ false };
    TransportDisplay transportDisplay;

private:
    void installSample (int track, std::unique_ptr<SampleData> data, const juce::String& path,
                        bool resetRange);
    void timerCallback() override;

    // Steps of the audio block.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int from, int to);
    void meterAndRecordInput (const juce::AudioBuffer<float>& buffer, int numSamples);
    void collectBlockMidi (const juce::MidiBuffer& midi, int from, int to, int numSamples);
    void reportIncoming (const RawMidi& message);
    void carryBlockMidi();
    void queueIncomingNotes (const juce::MidiBuffer& midi);
    void releaseLatchedNotes (Track& track);
    void startRouting();
    void routeMidi (const juce::MidiBuffer& midi);
    void routeNoteOff (const RawMidi& message, int position);
    void routeNoteOn (const RawMidi& message, int position);
    bool takesNote (const Track& track, int trackIndex, int channelIndex, int note,
                    bool& cycleCandidate) const;
    void clearAllNotes();
    void forgetNotes(); // clearAllNotes, and the snap memory too
    // `pieceStart`: where this piece begins in the host's block, when a block larger than the
    // prepared size is rendered in pieces; the host's position is advanced by that much.
    void runTransport (int numSamples, int pieceStart);
    void mergeSequencerNotes (Track& track, int numSamples);
    static void clearLocks (Track& track);
    void applyMotionLocks (bool clockStopped);
    void updateHeldFlags();
    void renderTrack (int track, int numSamples, bool anySolo);
    void renderLfos (int track, int numSamples);
    void renderGrains (int track, int numSamples);
    void renderFilter (int track, int numSamples);
    void renderTrackOutput (int track, int numSamples, bool anySolo);
    void updateGlobalModulationDisplay();
    void processSpace (int numSamples);
    void renderMaster (juce::AudioBuffer<float>& buffer, int numSamples);

    // The on-screen keys and the computer keyboard play through the keyboard state; its
    // notes reach the audio thread through `keyEvents`.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    float effectiveValue (const Track& track, int base) const;
    float modulatedValue (const Track& track, int base) const;

    Sequencer sequencer;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    std::array<Track, numTracks> tracks;
    juce::AudioFormatManager formatManager;

    std::array<float, maxDestinations> globalModulationAmounts{};
    std::array<std::atomic<float>, maxDestinations> globalModulationDisplay{};
    std::array<bool, maxDestinations> globalDestination{};
    std::array<int, numBases> destinationIndexByBase{};

    Transport transport;
    Recorder recorder;
    juce::File recordingsFolder;
    std::array<int, numTracks> playedSteps{ -1, -1, -1, -1 };
    double blockBpm = 110.0;
    SpaceEngine space;

    // The global parameters the block reads, resolved once.
    struct GlobalParameter
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* raw = nullptr;
    };
    struct SpaceParameters
    {
        GlobalParameter delay, feedback, reverb, shimmer, tone, time, decay, mix;
    } spaceParameters;
    float modulatedGlobal (const GlobalParameter& parameter, int destinationIndex) const;
    SpaceEngine::Settings spaceSettings() const;
    // Stored locks are clamped into their parameter's range when they are applied.
    static_assert (numBases == Seq::numLocks, "a lock per track parameter");
    std::array<float, Seq::numLocks> lockLow{}, lockHigh{};
    bool locksActive = false; // some track holds a lock value
    std::atomic<float>* tempoValue = nullptr;
    std::atomic<float>* masterValue = nullptr;

    // Note routing, owned by the audio thread: which tracks took each open note (a bit per
    // track, by channel and note), where each note-on was snapped to, and the CYCLE counter.
    std::array<std::array<uint8_t, 128>, 16> routeTable{};
    std::array<std::array<int8_t, 128>, 16> snapMemory{};
    uint32_t cycleCounter = 0;
    int routingSelectedTrack = 0;

    std::atomic<int> scaleType{ 0 }, scaleRoot{ 0 };
    std::atomic<bool> snapMidi{ false };

    juce::AbstractFifo noteOnFifo{ 64 };
    std::array<int, 64> noteOnSlots{};
    // Outside notes and all-notes-off for the panel (audio thread writes, message thread reads).
    juce::AbstractFifo incomingFifo{ 256 };
    std::array<RawMidi, 256> incomingSlots{};
    std::atomic<bool> incomingLost{ false };

    juce::AudioBuffer<float> sendBus, dryBus;
    int preparedBlockSize = 0;
    juce::LinearSmoothedValue<float> masterGain;

    KeyEventQueue keyEvents;
    // The block's MIDI: what was carried, the keys' notes and the host's events.
    BoundedMidi blockMidi;
    // MIDI of blocks that could not take the sample lock, played at the start of the next one.
    BoundedMidi carriedMidi;

    juce::SpinLock sampleLock;
    std::atomic<bool> endNotesRequest{ false };
    std::atomic<int> currentProgram{ 0 };
    // Program changes from other threads, applied in order by the message thread. A state
    // restored after a change was queued supersedes it: each change remembers how many restores
    // had come before it (Ardour sets the stored program just before it restores the state).
    struct QueuedProgram
    {
        int index = 0;
        juce::uint32 restores = 0;
    };
    juce::AbstractFifo programQueue{ 32 };
    std::array<QueuedProgram, 32> queuedPrograms{};
    std::atomic<juce::uint32> stateRestores{ 0 };
    // Held while a program, a preset or a state is applied (see getStateLock).
    juce::CriticalSection stateLock;
    void updateCurrentProgram();
    void applyQueuedPrograms();
    std::unique_ptr<PresetManager> presetManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
