#pragma once

#include "engine/EngineTrack.h"
#include "engine/HostPrograms.h"
#include "engine/HostTransport.h"
#include "engine/KeyEventQueue.h"
#include "engine/MidiIntake.h"
#include "engine/MidiMap.h"
#include "engine/ModEngine.h"
#include "engine/Modulation.h"
#include "engine/MotionLocks.h"
#include "engine/NoteRouter.h"
#include "engine/ProcessorState.h"
#include "engine/Recorder.h"
#include "engine/SourceSlots.h"
#include "engine/SpaceEngine.h"
#include "engine/UndoHistory.h"
#include "library/Tracks.h"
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

    using Track = EngineTrack;
    using Transport = HostTransport::Block;
    using TransportDisplay = HostTransport::Display;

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
    // The framework's generic editor; the instrument above shows its panel instead.
    juce::AudioProcessorEditor* createEditor() override;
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
    // `inBackground`: the files it names decode on worker threads (see loadSampleInBackground).
    void applyState (const juce::ValueTree& tree, bool inBackground = false);
    // The musician's gestures, undone and redone as whole states (see UndoHistory). A state
    // restored by the host or the app at start is a new project and clears it.
    UndoHistory& getUndo() { return undo; }
    // While on (a panel is open), replaced sources are kept for undo (see SourceSlots). Counted.
    // Under the state lock: a host restoring on its own thread replaces sources meanwhile.
    void keepSourcesForUndo (bool on)
    {
        const juce::ScopedLock lock (stateLock);
        sources.keepReplaced (on);
    }
    const SourceSlots& getSources() const { return sources; }
    // What the message thread does for the audio thread: queued host programs, a stopped take,
    // controllers' moves told to the host, learned controllers, undo cleared after a restore.
    // The processor's own timer calls it twenty times a second; while a panel is open, the
    // panel calls it on each tick of its clock instead, so an idle window wakes the message
    // thread for one timer, not two.
    void service();
    // A panel opened (true) or closed (false); the processor's own timer runs while none is open.
    void setServicedByPanel (bool byPanel);
    void writeSequencerState();
    // A stored state, as setStateInformation, its files decoded here or in the background.
    // A host's restore decodes here in the plug-ins, so a render right after it has its sources;
    // the standalone app's restore at start decodes in the background.
    void restoreState (const void* data, int sizeInBytes, bool inBackground);

    // Sources. Called on the message thread. loadSample decodes on the calling thread.
    bool loadSample (int track, const juce::File& file, bool resetRange);
    // Decodes on a worker thread, cancelling the track's load before; `done` is told on the
    // message thread whether the source is in place (not when a later load replaced it).
    void loadSampleInBackground (int track, const juce::File& file, bool resetRange,
                                 std::function<void (bool loaded)> done = {});
    // What each track is loading now, for the screen.
    BackgroundLoads::Progress getLoadProgress (int track) const
    {
        return sources.getLoads().progress (track);
    }
    bool anyLoadActive() const { return sources.getLoads().anyActive(); }
    // Hands back every load started so far, waiting for it (tools, tests, developer modes).
    void finishLoads() { sources.getLoads().finishAll(); }
    // Drops every load in progress; none of their `done` is told.
    void cancelLoads() { sources.getLoads().cancelAll(); }
    // Hands back the loads that finished now, rather than at the message loop's next turn.
    void handBackLoads() { sources.getLoads().handBack(); }
    // Whether the panel's loads (files, presets, multis, packs) decode in the background: on
    // while a panel is open, so a test or a tool without one sees each load done when it returns.
    // Counted: each panel turns it on once and off once.
    void setLoadsInBackground (bool on) { panelsLoadingInBackground += on ? 1 : -1; }
    bool getLoadsInBackground() const { return panelsLoadingInBackground > 0; }
    // A file a background state restore could not load (the preset library counts it).
    void setLoadFailureListener (std::function<void (const juce::String& path)> listener)
    {
        sources.onLoadFailed = std::move (listener);
    }
    bool loadWaveform (int track, const juce::String& type, bool resetRange);
    void unloadSample (int track);
    // Every readable audio file pattern, "*.wav;*.aiff;..." (file drop and the file chooser).
    juce::String getAudioFormatWildcards() const { return sources.getFormats().getWildcardForAllFormats(); }
    // The formats sources are read with; one registered later must come before the first load.
    juce::AudioFormatManager& getFormats() { return sources.getFormats(); }

    juce::AudioProcessorValueTreeState& getValueTreeState() { return parameters; }
    Track& getTrack (int index) { return tracks[(size_t) juce::jlimit (0, numTracks - 1, index)]; }
    const Track& getTrack (int index) const
    {
        return tracks[(size_t) juce::jlimit (0, numTracks - 1, index)];
    }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    juce::SpinLock& getSampleLock() { return sources.getLock(); }
    const Transport& getTransport() const { return transport.get(); }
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

    // The host's programs come from this library (the preset library, installed by the
    // instrument that owns both); set once, before a host sees the processor.
    void setProgramLibrary (ProgramLibrary* library) { programs.setLibrary (library); }
    // Held while a program, a preset or a state is applied: a host may restore a state on its
    // own thread while the message thread loads a preset. Never taken by the audio thread.
    juce::CriticalSection& getStateLock() { return stateLock; }

    // Controllers mapped to parameters (MIDI learn). After changing the map on the message
    // thread, call midiMapChanged: the state then carries it and `onMidiMapChanged` is told
    // (also when a controller was learned, from the timer).
    MidiMap& getMidiMap() { return midiMap; }
    void midiMapChanged();
    std::function<void()> onMidiMapChanged;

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
    int getScaleType() const { return router.getScaleType(); }
    int getScaleRoot() const { return router.getScaleRoot(); }
    bool getSnapMidi() const { return router.getSnap(); }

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
    void timerCallback() override;
    int servingPanels = 0; // message thread
    void writeMidiMap();
    // A new project: nothing before it can be undone, and no source is kept for that.
    void clearUndo();
    // Puts back a state taken for undo: its sources exactly, the controller map left as it is.
    void restoreSnapshot (const juce::ValueTree& snapshot);
    void applyTree (const juce::ValueTree& stored, bool inBackground, bool snapshot);

    // Steps of the audio block.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int from, int to);
    void meterAndRecordInput (const juce::AudioBuffer<float>& buffer, int numSamples);
    void runSequencer (int numSamples, int pieceStart);
    void renderTrack (int track, int numSamples, bool anySolo);
    void renderGrains (int track, int numSamples);
    void renderFilter (int track, int numSamples);
    void renderTrackOutput (int track, int numSamples, bool anySolo);
    void processSpace (int numSamples);
    void renderMaster (juce::AudioBuffer<float>& buffer, int numSamples);

    // The on-screen keys and the computer keyboard play through the keyboard state; its
    // notes reach the audio thread through `keyEvents`.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    Sequencer sequencer;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    std::array<Track, numTracks> tracks;
    SourceSlots sources{ tracks, parameters, stateLock };
    int panelsLoadingInBackground = 0; // message thread
    ProcessorState state{ *this, parameters, sequencer };
    NoteRouter router{ tracks, heldChannel };
    MidiIntake intake;
    KeyEventQueue keyEvents;
    HostTransport transport{ transportDisplay, hostPlaying };
    MotionLocks motionLocks;

    Modulation modulation;
    MidiMap midiMap;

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
    SpaceEngine::Settings spaceSettings() const;
    std::atomic<float>* tempoValue = nullptr;
    std::atomic<float>* masterValue = nullptr;

    juce::AudioBuffer<float> sendBus, dryBus;
    int preparedBlockSize = 0;
    juce::LinearSmoothedValue<float> masterGain;

    std::atomic<bool> endNotesRequest{ false };
    std::atomic<bool> clearUndoRequest{ false };
    // Held while a program, a preset or a state is applied (see getStateLock).
    juce::CriticalSection stateLock;
    HostPrograms programs{ stateLock };
    UndoHistory undo{ [this] { return state.snapshot (selectedTrack.load()); },
                      [this] (const juce::ValueTree& tree) { restoreSnapshot (tree); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
