/*
 * Hosts the instrument's audio processing and the message-thread services around it. Each audio
 * block meters and records the input, then clears it. It turns host MIDI, keyboard events and
 * sequencer steps into per-track notes and renders each track's grains and filter into a dry bus
 * and a send bus. It runs the send bus through the space effect and mixes both buses through the
 * master gain and soft clip into the output. A 20 Hz timer, or a panel that takes over, applies
 * queued programs, undo clears, finished takes and learned MIDI mappings. State is applied under
 * stateLock, and the sources' spin lock keeps audio away from a source change.
 */
#include "engine/VelmoraProcessor.h"

#include "engine/ParameterLayout.h"
#include "engine/SoftClip.h"
#include "engine/TakeFiles.h"
#include "library/StateFormat.h"
#include "library/Waveforms.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Every internal buffer holds at least this many frames: a host announcing 128 still gets
// 512-frame buses, and only blocks above the prepared size are split.
constexpr int minimumBlockSize = 512;
} // namespace

VelmoraProcessor::VelmoraProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    // Notes played on the keyboard state reach handleNoteOn and handleNoteOff, which queue them
    // for the audio thread.
    keyboardState.addListener (this);
    // Message-thread work runs from this timer until setServicedByPanel hands it to a panel.
    startTimerHz (20);

    for (auto& t : tracks)
        t.clearLocks();

    const auto& bases = Tracks::bases();
    // Each track caches its parameters' raw atomics and objects by base index, so the audio thread
    // reads values without looking ids up; the assertion catches an id missing from the layout.
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        for (int b = 0; b < numBases; ++b)
        {
            const auto id = Tracks::id (t, bases[b]);
            track.raw[(size_t) b] = parameters.getRawParameterValue (id);
            track.parameters[(size_t) b] = parameters.getParameter (id);
            jassert (track.raw[(size_t) b] != nullptr);
        }
    }
    modulation.resolve (tracks, parameters);
    midiMap.bind (parameters, tracks);

    motionLocks.setRanges (tracks[0]);

    // The scale setting is always in the live tree, so every saved state carries it.
    setScale (0, 0);
    setSnapMidi (false);

    // Each global pairs the parameter with its raw value, the two that modulation.globalValue
    // takes.
    const auto global = [this] (const char* id) {
        return GlobalParameter{ parameters.getParameter (id), parameters.getRawParameterValue (id) };
    };
    spaceParameters = { global ("delay"), global ("feedback"), global ("reverb"), global ("shimmer"),
                        global ("tone"),  global ("time"),     global ("decay"),  global ("mix") };

    tempoValue = parameters.getRawParameterValue ("tempo");
    masterValue = parameters.getRawParameterValue ("master");
}

VelmoraProcessor::~VelmoraProcessor()
{
    stopTimer();
    keyboardState.removeListener (this);
}

void VelmoraProcessor::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    // The keyboard's 0..1 velocity becomes MIDI 1..127: 0.5 gives 64, and 0 is raised to 1, since
    // a note-on of velocity 0 reads as a note-off.
    keyEvents.noteOn (channel, note, juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f)));
}

void VelmoraProcessor::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float)
{
    keyEvents.noteOff (channel, note);
}

juce::AudioProcessorValueTreeState::ParameterLayout VelmoraProcessor::createParameterLayout()
{
    return ParameterLayout::create();
}

const juce::StringArray& VelmoraProcessor::waveformTypes()
{
    return Waveforms::types();
}

//==============================================================================
const juce::String VelmoraProcessor::getName() const
{
    return "Velmorra";
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Output must be mono or stereo; the input may also be disabled, as the engine only records
    // it.
    const auto out = layout.getMainOutputChannelSet();
    const auto in = layout.getMainInputChannelSet();
    const bool outputOk = out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
    const bool inputOk =
        in.isDisabled() || in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
    return outputOk && inputOk;
}

juce::AudioProcessorEditor* VelmoraProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

// The host sees the factory presets as its programs. A track that came from a user preset or
// a pack is outside that list and reads as program 0, as an unknown sound does.
int VelmoraProcessor::getNumPrograms()
{
    return programs.count();
}

int VelmoraProcessor::getCurrentProgram()
{
    return programs.current();
}

void VelmoraProcessor::setCurrentProgram (int index)
{
    programs.select (index);
}

const juce::String VelmoraProcessor::getProgramName (int index)
{
    return programs.name (index);
}

void VelmoraProcessor::setRandomSeeds (juce::int64 seed)
{
    // Each track's grain engine and LFOs get their own seeds, 2t and 2t + 1 above `seed`, and the
    // sequencer gets `seed` + 100; with seed 0, track 2 uses 4 and 5.
    for (int t = 0; t < numTracks; ++t)
    {
        tracks[(size_t) t].engine.setRandomSeed (seed + 2 * t);
        tracks[(size_t) t].lfos.setRandomSeed (seed + 2 * t + 1);
    }
    sequencer.setRandomSeed (seed + 100);
}

void VelmoraProcessor::releaseKeyLatches()
{
    // exchange (0) empties each latched note's channel as it is read, so a note is released once;
    // 0 means nothing is latched.
    for (int note = 0; note < 128; ++note)
        if (const int channel = heldChannel[(size_t) note].exchange (0); channel > 0)
            keyboardState.noteOff (channel, note, 0.0f);
    // The audio thread acts on this flag at its next block, in renderBlock.
    releaseHeldRequest = true;
}

void VelmoraProcessor::endAllNotes()
{
    releaseKeyLatches();
    // Besides the latched notes, every key still down is released, and the next block ends all
    // sounding notes.
    keyboardState.allNotesOff (0);
    endNotesRequest = true;
}

void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    state.save (destData, selectedTrack.load());
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Loading in the background is asked for only when the standalone app restores on the message
    // thread; in every other case inBackground is false.
    restoreState (data, sizeInBytes,
                  wrapperType == wrapperType_Standalone && juce::MessageManager::existsAndIsCurrentThread());
    // A project the host (or the app at start) brings back: nothing before it can be undone.
    // A host may restore on its own thread; the history is the message thread's.
    if (juce::MessageManager::existsAndIsCurrentThread())
        clearUndo();
    else
        clearUndoRequest = true; // the timer clears it
}

void VelmoraProcessor::restoreState (const void* data, int sizeInBytes, bool inBackground)
{
    // Data that does not read as a valid tree changes nothing.
    const auto tree = state.read (data, sizeInBytes);
    if (! tree.isValid())
        return;
    // The lock is held through the whole apply, so a snapshot restore or an undo clear cannot run
    // against a half-applied tree.
    const juce::ScopedLock lock (stateLock);
    programs.noteRestore();
    applyState (tree, inBackground);
}

void VelmoraProcessor::writeSequencerState()
{
    state.writeSequencerState();
}

void VelmoraProcessor::applyState (const juce::ValueTree& stored, bool inBackground)
{
    applyTree (stored, inBackground, false);
}

void VelmoraProcessor::restoreSnapshot (const juce::ValueTree& snapshot)
{
    const juce::ScopedLock lock (stateLock);
    // A snapshot goes through the same path, flagged so it keeps the musician's MIDI map.
    applyTree (snapshot, getLoadsInBackground(), true);
}

void VelmoraProcessor::applyTree (const juce::ValueTree& stored, bool inBackground, bool snapshot)
{
    // The source paths from before the replace are handed to sources.restore along with the new
    // tree.
    const auto previous = sources.paths();
    const auto tree = state.replace (stored);
    if (! tree.isValid())
        return;

    // A stored index outside the tracks is clamped to the nearest one; a missing one selects track
    // 0.
    selectedTrack = juce::jlimit (0, numTracks - 1, (int) tree.getProperty ("selectedTrack", 0));
    // Read through text, so numbers and numeric strings both load; missing values give 0.
    setScale (tree.getProperty ("scaleType", 0).toString().getIntValue(),
              tree.getProperty ("scaleRoot", 0).toString().getIntValue());
    // Either spelling of true is accepted: a nonzero number, or the word true in any case.
    setSnapMidi (tree.getProperty ("snapMidi", false).toString().getIntValue() != 0 ||
                 tree.getProperty ("snapMidi").toString().equalsIgnoreCase ("true"));

    // Pattern values are read within the motion locks' low and high bounds.
    sequencer.setPatterns (StateFormat::readPatterns (tree.getChildWithName ("SEQUENCER"), motionLocks.low(),
                                                      motionLocks.high()));
    // Controllers belong to the project, not to a sound: a project's state brings its own map, a
    // multi (or a state without one) leaves the map the musician has.
    const auto storedMap = tree.getChildWithName (MidiMap::treeType);
    if (storedMap.isValid() && ! tree.hasProperty ("multi") && ! snapshot)
        midiMap.fromTree (storedMap);
    // Written in every case, so the live tree holds whichever map is now in force.
    writeMidiMap();
    sources.restore (tree, previous, inBackground, snapshot);

    // The restored sound's program, at once: a host that sets its stored program right after
    // the state finds it current and loads nothing over the restored edits.
    programs.update();
}

void VelmoraProcessor::timerCallback()
{
    service();
}

void VelmoraProcessor::setServicedByPanel (bool byPanel)
{
    // Panels are counted, and the count never drops below zero; while any panel serves, the timer
    // stops, and the last one to leave starts it again.
    servingPanels = std::max (0, servingPanels + (byPanel ? 1 : -1));
    if (servingPanels > 0)
        stopTimer();
    else if (! isTimerRunning())
        startTimerHz (20);
}

void VelmoraProcessor::service()
{
    // An undo clear requested from a host thread runs first, so a restored project's history is
    // gone before a take committed below adds its step.
    if (clearUndoRequest.exchange (false))
        clearUndo();
    if (programs.anyQueued())
        programs.applyQueued();
    programs.update();
    if (recorder.getState() == Recorder::stopping)
        commitRecording();
    midiMap.notifyHost();
    MidiMap::Entry learned;
    // A newly learned controller is written into the state tree and announced.
    if (midiMap.takeLearned (learned))
        midiMapChanged();
}

void VelmoraProcessor::clearUndo()
{
    // The history goes first, then the sources drop what they kept, under stateLock.
    undo.clear();
    const juce::ScopedLock lock (stateLock);
    sources.dropKept();
}

void VelmoraProcessor::midiMapChanged()
{
    writeMidiMap();
    if (onMidiMapChanged)
        onMidiMapChanged();
}

void VelmoraProcessor::writeMidiMap()
{
    // The map lives in the state tree, before the patterns (which a save puts last); an empty
    // map writes nothing, so states without controllers read as before.
    auto& live = parameters.state;
    // The old map is removed first, so the tree never holds two.
    live.removeChild (live.getChildWithName (MidiMap::treeType), nullptr);
    const auto tree = midiMap.toTree();
    if (tree.getNumChildren() > 0)
        live.addChild (tree, live.indexOf (live.getChildWithName ("SEQUENCER")), nullptr);
}

void VelmoraProcessor::pressRecord()
{
    if (onRecordArmed)
        onRecordArmed();
    // A stopped take still waiting for the timer is saved before the recorder re-arms; the
    // take can also stop by itself (60 s) just now, hence the second round.
    for (int round = 0; round < 2; ++round)
    {
        if (recorder.getState() == Recorder::stopping)
            commitRecording();
        // A successful press ends the loop; a failed one gets one more try after a commit.
        if (recorder.press())
            return;
    }
}

void VelmoraProcessor::stopAndCommitRecording()
{
    int expected = Recorder::recording;
    // Only a take that is recording is switched to stopping. One that already stopped by itself is
    // committed all the same, and an idle recorder does nothing.
    recorder.state.compare_exchange_strong (expected, Recorder::stopping);
    if (recorder.getState() == Recorder::stopping)
        commitRecording();
}

void VelmoraProcessor::commitRecording()
{
    juce::AudioBuffer<float> take;
    // A take the recorder does not hand over, or an empty one, saves nothing.
    if (! recorder.takeStopped (take) || take.getNumSamples() < 1)
        return;
    const double rate = recorder.getSampleRate();
    Recorder::finish (take, rate);

    // Without a set folder, takes go to Recordings under the music root.
    const auto folder =
        recordingsFolder != juce::File() ? recordingsFolder : Paths::musicRoot().getChildFile ("Recordings");
    const auto file = TakeFiles::save (take, rate, folder);
    // A save that failed loads nothing and adds no undo step.
    if (file != juce::File())
    {
        const int track = juce::jlimit (0, numTracks - 1, selectedTrack.load());
        // Loading the take is the undoable step, labelled by the one-based track: track 0 gives
        // TAKE T1.
        const UndoHistory::Gesture step (undo, "TAKE T" + juce::String (track + 1));
        loadSample (track, file, true);
    }
}

//==============================================================================
float VelmoraProcessor::valueFor (juce::StringRef name) const
{
    // A per-track name reads the selected track's effective value, any other parameter id reads
    // its raw value, and an unknown name reads 0.
    const int base = Tracks::baseIndex (juce::String (name));
    if (base >= 0)
        return getTrack (selectedTrack.load()).effectiveValue (base);

    if (auto* value = parameters.getRawParameterValue (juce::String (name)))
        return value->load();
    return 0.0f;
}

float VelmoraProcessor::valueFor (int track, int base) const
{
    return base >= 0 && base < numBases ? getTrack (track).effectiveValue (base) : 0.0f;
}

void VelmoraProcessor::setParameterValue (const juce::String& id, float value)
{
    ParameterLayout::setPlainValue (parameters, id, value);
}

float VelmoraProcessor::getModulatedValue (const juce::String& id) const
{
    const auto parsed = Tracks::parse (id);
    const auto& destinations = ModEngine::destinations();
    // The search starts at destination 1, skipping entry 0; -1 tells the caller the id is not a
    // modulation destination.
    for (size_t d = 1; d < destinations.size(); ++d)
    {
        if (destinations[d].id != parsed.base)
            continue;
        if (parsed.track < 0)
            return modulation.shownGlobal (d);
        return getTrack (parsed.track).modulationDisplay[d].load (std::memory_order_relaxed);
    }
    return -1.0f;
}

float VelmoraProcessor::modulatedGlobal (const char* id, int destinationIndex) const
{
    return modulation.globalValue (parameters.getParameter (id), parameters.getRawParameterValue (id),
                                   destinationIndex);
}

//==============================================================================
bool VelmoraProcessor::loadSample (int track, const juce::File& file, bool resetRange)
{
    return sources.loadSample (track, file, resetRange);
}

void VelmoraProcessor::loadSampleInBackground (int track, const juce::File& file, bool resetRange,
                                               std::function<void (bool loaded)> done)
{
    sources.loadSampleInBackground (track, file, resetRange, std::move (done));
}

bool VelmoraProcessor::loadWaveform (int track, const juce::String& type, bool resetRange)
{
    return sources.loadWaveform (track, type, resetRange);
}

void VelmoraProcessor::unloadSample (int track)
{
    sources.unload (track);
}

void VelmoraProcessor::setScale (int scale, int root)
{
    router.setScale (scale, root);
    // The router's values, not the arguments, are stored, so the tree matches what the router
    // uses.
    parameters.state.setProperty ("scaleType", router.getScaleType(), nullptr);
    parameters.state.setProperty ("scaleRoot", router.getScaleRoot(), nullptr);
}

void VelmoraProcessor::setSnapMidi (bool snap)
{
    router.setSnap (snap);
    parameters.state.setProperty ("snapMidi", snap, nullptr);
}

bool VelmoraProcessor::popIncomingNote (int& note)
{
    return intake.popIncomingNote (note);
}

bool VelmoraProcessor::popIncomingMidi (RawMidi& message, bool& lostSome)
{
    return intake.popIncomingMidi (message, lostSome);
}

//==============================================================================
void VelmoraProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // At 48 kHz with a host maximum of 256, frames is 512 and rampSamples is 960, so gains glide
    // over 20 ms.
    const int frames = std::max (minimumBlockSize, maximumBlockSize);
    const auto rampSamples = (int) std::floor (sampleRate * 0.02);

    transport.prepare (sampleRate);
    for (auto& track : tracks)
    {
        track.engine.prepare (sampleRate);
        track.sampleRate = sampleRate;
        track.lfos.drawStartValues();
        track.filter.prepare (sampleRate);
        track.midi.clear();
        // Buffers are reallocated only when their shape changes, so re-preparing at the same size
        // keeps them.
        if (track.scratch.getNumChannels() != 2 || track.scratch.getNumSamples() != frames)
            track.scratch.setSize (2, frames);
        track.leftGain.reset (rampSamples);
        track.rightGain.reset (rampSamples);
    }

    sequencer.prepare (sampleRate);

    // dryBus always follows sendBus, so checking one sizes both.
    if (sendBus.getNumChannels() != 2 || sendBus.getNumSamples() != frames)
    {
        sendBus.setSize (2, frames);
        dryBus.setSize (2, frames);
    }
    preparedBlockSize = frames;

    masterGain.reset (rampSamples);
    // The master gain starts at its current value instead of gliding from where it was.
    masterGain.setCurrentAndTargetValue (masterValue->load());

    if (! recorder.isPrepared() || recorder.getSampleRate() != sampleRate)
        recorder.prepare (sampleRate); // a new rate discards a take in progress

    // space.prepare reads its settings through spaceSettings, which takes the tempo from blockBpm,
    // so the tempo is set first.
    blockBpm = tempoValue->load(); // the first echoes come at the current tempo's time
    space.prepare (sampleRate, spaceSettings());

    // A restarted device starts silent: nothing held back from before plays into it, and no
    // note is left latched or open from before.
    router.forget();
    intake.clear();
    keyEvents.reset();
}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (preparedBlockSize <= 0)
    {
        buffer.clear(); // a host that never prepared gets silence
        return;
    }
    // int max as the end takes every MIDI event from `from` on.
    if (n <= preparedBlockSize)
    {
        renderBlock (buffer, midi, 0, std::numeric_limits<int>::max());
        return;
    }

    // The host sent more than it announced: render pieces of the prepared size, each with its
    // own MIDI, exactly as if the host had sent them one by one. Nothing grows here.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        // With 1200 samples and 512 prepared, the pieces cover 0..511, 512..1023 and 1024..1199;
        // each piece's buffer points into the host's channels.
        const int length = std::min (preparedBlockSize, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        length);
        // Only the last piece takes the events at or beyond its end, so none fall between pieces.
        const int to = start + length < n ? start + length : std::numeric_limits<int>::max();
        renderBlock (piece, midi, start, to);
    }
}

void VelmoraProcessor::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int from,
                                    int to)
{
    const int n = buffer.getNumSamples();

    meterAndRecordInput (buffer, n);
    buffer.clear (0, n); // the input is recorded, never passed through

    intake.collect (keyEvents, midi, from, to, n);

    // The audio thread never waits: when a source change holds the lock, the already cleared block
    // plays as silence.
    const juce::SpinLock::ScopedTryLockType lock (sources.getLock());
    if (! lock.isLocked())
    {
        intake.carry();                                     // no note-off may be lost
        outputPeak.store (0.0f, std::memory_order_relaxed); // the meter shows what is heard: nothing
        return;
    }

    intake.queueIncomingNotes();
    midiMap.handle (intake.events(), selectedTrack.load());
    // exchange consumes each request, so a release or an all-notes-off asked for once acts on
    // exactly one block.
    const bool releaseHeld = releaseHeldRequest.exchange (false);
    const bool endNotes = endNotesRequest.exchange (false);
    router.start (selectedTrack.load(), releaseHeld, endNotes);
    router.route (intake.events());
    // The sequencer runs after the live MIDI is routed, and each track's MIDI is closed at the
    // block's last sample, n - 1.
    runSequencer (n, from);
    for (auto& track : tracks)
        track.midi.finish (n - 1);
    router.updateHeldFlags();

    sendBus.clear (0, n);
    dryBus.clear (0, n);
    modulation.startBlock();

    // Solo counts only on tracks that hold a sample, so a soloed empty track silences nothing.
    bool anySolo = false;
    for (const auto& track : tracks)
        anySolo = anySolo || (track.hasSample.load() && track.effectiveValue (Tracks::Base::solo) > 0.5f);

    for (int t = 0; t < numTracks; ++t)
        renderTrack (t, n, anySolo);

    // Global modulation is published once every track has rendered.
    modulation.publishGlobal (tracks[0]);
    // The space effect works on the send bus in place before renderMaster adds it to the dry bus.
    processSpace (n);
    renderMaster (buffer, n);
}

void VelmoraProcessor::meterAndRecordInput (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    float peak = 0.0f;
    // The input is metered only when there are input channels and the recorder is prepared; a
    // buffer marked cleared counts as silent without a scan.
    if (inputs > 0 && recorder.isPrepared())
    {
        if (! buffer.hasBeenCleared())
            for (int ch = 0; ch < inputs; ++ch)
                peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
        recorder.capture (buffer, inputs, numSamples);
    }
    inputPeak.store (peak, std::memory_order_relaxed);
}

void VelmoraProcessor::runSequencer (int numSamples, int pieceStart)
{
    // Reads the tempo and any host position for this piece.
    const auto reading = transport.read (getPlayHead(), tempoValue->load(), pieceStart);

    namespace B = Tracks::Base;
    std::array<Seq::TrackSettings, numTracks> settings;
    Sequencer::Buffers buffers{};
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto raw = [&] (int base)
        { return track.raw[(size_t) base]->load (std::memory_order_relaxed); };
        // Each track's sequence settings come from raw, unmodulated values.
        settings[(size_t) t] =
            Seq::TrackSettings::from (raw (B::seqlen), raw (B::seqrate), raw (B::seqswing), raw (B::seqdir));
        track.sequencerMidi.clear();
        buffers[(size_t) t] = &track.sequencerMidi;
    }

    const bool internalPlaying = playing.load();
    sequencer.process (numSamples, reading.bpm, internalPlaying, reading.position, settings, buffers,
                       playedSteps);
    for (auto& track : tracks)
        router.mergeSequencerNotes (track, numSamples);
    // The last argument is true only when the internal sequencer is not playing and the host gives
    // no position.
    motionLocks.apply (sequencer, tracks, playedSteps, ! internalPlaying && ! reading.position.has_value());

    transport.advance (reading, internalPlaying, sequencer, numSamples);
    // Kept for spaceSettings, which runs later in the same block, so the delay follows this
    // block's tempo.
    blockBpm = reading.bpm;
}

//==============================================================================
void VelmoraProcessor::renderTrack (int t, int numSamples, bool anySolo)
{
    // LFOs run first, then the grains render into the track's scratch buffer, and the filter works
    // on that buffer in place before the output stage reads it.
    modulation.runLfos (tracks[(size_t) t], numSamples);
    renderGrains (t, numSamples);
    renderFilter (t, numSamples);
    renderTrackOutput (t, numSamples, anySolo);
}

void VelmoraProcessor::renderGrains (int t, int numSamples)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    // Start, end, envelope, velocity, retrig and sync take the unmodulated effective value; the
    // rest go through modulation.trackValue.
    GrainEngine::Settings s;
    s.start = track.effectiveValue (B::start);
    s.end = track.effectiveValue (B::end);
    s.position = modulation.trackValue (track, B::position);
    s.scan = modulation.trackValue (track, B::scan);
    s.size = modulation.trackValue (track, B::size);
    s.density = modulation.trackValue (track, B::density);
    s.spray = modulation.trackValue (track, B::spray);
    s.shape = modulation.trackValue (track, B::shape);
    s.pitch = modulation.trackValue (track, B::pitch);
    s.detune = modulation.trackValue (track, B::detune);
    s.reverse = modulation.trackValue (track, B::reverse);
    s.spread = modulation.trackValue (track, B::spread);
    s.attack = track.effectiveValue (B::attack);
    s.release = track.effectiveValue (B::release);
    s.velocity = track.effectiveValue (B::velocity);
    s.retrig = track.effectiveValue (B::retrig) > 0.5f;
    s.sync = (int) track.effectiveValue (B::sync);

    const auto& block = transport.get();
    const GrainEngine::Transport timing{ block.blockStart, block.beatsPerSample, block.playing };
    track.engine.render (track.sample.get(), track.sourceGeneration, s, timing, track.midi.get(),
                         track.scratch, numSamples);
}

void VelmoraProcessor::renderFilter (int t, int numSamples)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    FilterEngine::Settings f;
    f.cutoff = modulation.trackValue (track, B::cutoff);
    f.reso = modulation.trackValue (track, B::reso);
    f.type = (int) track.effectiveValue (B::ftype);
    f.drive = modulation.trackValue (track, B::drive);
    f.envelopeDepth = track.effectiveValue (B::fenv);
    f.decayMs = track.effectiveValue (B::fdecay);
    f.keytrack = track.effectiveValue (B::keytrack);
    f.mix = track.effectiveValue (B::fmix);
    track.filter.process (track.scratch, numSamples, track.midi.get(), f);
}

void VelmoraProcessor::renderTrackOutput (int t, int numSamples, bool anySolo)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    // Mute wins over solo, and with any solo active only soloed tracks sound; a silenced track
    // glides to zero instead of cutting.
    const bool audible =
        track.effectiveValue (B::mute) < 0.5f && (! anySolo || track.effectiveValue (B::solo) > 0.5f);
    const float level = audible ? modulation.trackValue (track, B::gain) : 0.0f;
    const float panValue = track.effectiveValue (B::pan);
    const float sendAmount = track.effectiveValue (B::send);

    // Pan only cuts the opposite side: at pan 0 both sides get the full level, at 0.5 left gets
    // half and right full, and at -1 right gets none.
    track.leftGain.setTargetValue (level * std::min (1.0f - panValue, 1.0f));
    track.rightGain.setTargetValue (level * std::min (1.0f + panValue, 1.0f));

    const float* inL = track.scratch.getReadPointer (0);
    const float* inR = track.scratch.getReadPointer (1);
    float* sendL = sendBus.getWritePointer (0);
    float* sendR = sendBus.getWritePointer (1);
    float* dryL = dryBus.getWritePointer (0);
    float* dryR = dryBus.getWritePointer (1);

    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = inL[i] * track.leftGain.getNextValue();
        const float r = inR[i] * track.rightGain.getNextValue();
        // The send amount splits each sample without loss: 0.3 puts 30% on the send bus and 70% on
        // the dry bus.
        sendL[i] += sendAmount * l;
        sendR[i] += sendAmount * r;
        dryL[i] += (1.0f - sendAmount) * l;
        dryR[i] += (1.0f - sendAmount) * r;
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
    }
    track.outputPeak.store (track.hasSample.load() ? peak : 0.0f, std::memory_order_relaxed);
}

SpaceEngine::Settings VelmoraProcessor::spaceSettings() const
{
    const auto global = [this] (const GlobalParameter& g, int destination)
    { return modulation.globalValue (g.parameter, g.raw, destination); };
    SpaceEngine::Settings s;
    // The five modulated effect values each pass their destination index; time, decay and mix are
    // read raw.
    s.delay = global (spaceParameters.delay, 14);
    s.feedback = global (spaceParameters.feedback, 15);
    s.reverb = global (spaceParameters.reverb, 16);
    s.shimmer = global (spaceParameters.shimmer, 17);
    s.tone = global (spaceParameters.tone, 18);
    s.time = (int) spaceParameters.time.raw->load (std::memory_order_relaxed);
    s.decay = spaceParameters.decay.raw->load (std::memory_order_relaxed);
    s.mix = spaceParameters.mix.raw->load (std::memory_order_relaxed);
    s.bpm = blockBpm;
    return s;
}

void VelmoraProcessor::processSpace (int numSamples)
{
    space.process (sendBus, numSamples, spaceSettings());
}

void VelmoraProcessor::renderMaster (juce::AudioBuffer<float>& buffer, int numSamples)
{
    masterGain.setTargetValue (masterValue->load());

    const int outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const float* sendL = sendBus.getReadPointer (0);
    const float* sendR = sendBus.getReadPointer (1);
    const float* dryL = dryBus.getReadPointer (0);
    const float* dryR = dryBus.getReadPointer (1);
    // A missing channel leaves its pointer null; with one output, the loop below folds the mix to
    // mono.
    float* outL = outputs > 0 ? buffer.getWritePointer (0) : nullptr;
    float* outR = outputs > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = masterGain.getNextValue();
        // Far below anything audible (-400 dB) is silence: exactly zero, so hosts can tell.
        const auto flushed = [] (float x) { return std::abs (x) < 1.0e-20f ? 0.0f : x; };
        const float l = flushed (SoftClip::process (g * (dryL[i] + sendL[i])));
        const float r = flushed (SoftClip::process (g * (dryR[i] + sendR[i])));
        if (outR != nullptr)
        {
            outL[i] = l;
            outR[i] = r;
        }
        else if (outL != nullptr)
        {
            // Mono output is the average of both sides.
            outL[i] = 0.5f * (l + r);
        }
    }

    float peak = 0.0f;
    for (int ch = 0; ch < outputs; ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
    outputPeak.store (peak, std::memory_order_relaxed);

    // Silencing comes after the meter, so the output peak still shows the level while nothing is
    // heard.
    if (outputSilenced.load())
        buffer.clear (0, numSamples);
}
