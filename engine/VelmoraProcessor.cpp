#include "engine/VelmoraProcessor.h"

#include "engine/ParameterLayout.h"
#include "engine/SoftClip.h"
#include "library/SampleFiles.h"
#include "library/StateFormat.h"
#include "library/Waveforms.h"
#include "platform/Paths.h"
#include "sequencing/Scales.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int minimumBlockSize = 512;

// A value moved by a modulation amount in the parameter's normalised range.
float withModulation (const juce::RangedAudioParameter& p, float value, float amount)
{
    if (! (std::abs (amount) >= 1e-6f)) // NaN is no modulation either
        return value;
    return p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.convertTo0to1 (value) + amount));
}

// Where a modulated knob stands, 0..1, for the displays; -1 while nothing modulates it.
float shownPosition (const juce::RangedAudioParameter& p, float amount)
{
    return std::abs (amount) > 1e-6f ? juce::jlimit (0.0f, 1.0f, p.getValue() + amount) : -1.0f;
}
} // namespace

VelmoraProcessor::VelmoraProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    SampleFiles::registerFormats (formatManager);
    keyboardState.addListener (this);
    presetManager = std::make_unique<PresetManager> (*this);
    startTimerHz (20);

    forgetNotes();
    for (auto& t : tracks)
        clearLocks (t);

    const auto& destinations = ModEngine::destinations();
    const auto& bases = Tracks::bases();
    for (int b = 0; b < numBases; ++b)
    {
        destinationIndexByBase[(size_t) b] = 0;
        for (size_t d = 1; d < destinations.size(); ++d)
            if (destinations[d].id == bases[b])
                destinationIndexByBase[(size_t) b] = (int) d;
    }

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

        for (size_t d = 1; d < destinations.size(); ++d)
        {
            const auto& id = destinations[d].id;
            const bool isBase = Tracks::baseIndex (id) >= 0;
            globalDestination[d] = ! isBase;
            track.destinationParameters[d] = parameters.getParameter (isBase ? Tracks::id (t, id) : id);
        }
    }

    for (int b = 0; b < numBases; ++b)
    {
        const auto& range = tracks[0].parameters[(size_t) b]->getNormalisableRange();
        lockLow[(size_t) b] = range.start;
        lockHigh[(size_t) b] = range.end;
    }

    // The scale setting is always in the live tree, so every saved state carries it.
    setScale (0, 0);
    setSnapMidi (false);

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
    const auto out = layout.getMainOutputChannelSet();
    const auto in = layout.getMainInputChannelSet();
    const bool outputOk = out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
    const bool inputOk =
        in.isDisabled() || in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
    return outputOk && inputOk;
}

std::function<juce::AudioProcessorEditor*(VelmoraProcessor&)> VelmoraProcessor::editorFactory;

juce::AudioProcessorEditor* VelmoraProcessor::createEditor()
{
    if (editorFactory)
        return editorFactory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

// The host sees the factory presets as its programs. A track that came from a user preset or
// a pack is outside that list and reads as program 0, as an unknown sound does.
int VelmoraProcessor::getNumPrograms()
{
    return PresetManager::numFactory();
}

// Hosts ask for programs from any thread; the preset library lives on the message thread. The
// current program is exact at every moment: every load and every state restore sets it, and a
// change asked for on another thread is reported at once and queued, to be applied in order
// on the message thread.
int VelmoraProcessor::getCurrentProgram()
{
    if (juce::MessageManager::existsAndIsCurrentThread() && programQueue.getNumReady() == 0)
        updateCurrentProgram();
    return currentProgram.load();
}

void VelmoraProcessor::updateCurrentProgram()
{
    const juce::ScopedLock lock (stateLock);
    const int index = presetManager->getCurrentIndex();
    currentProgram = index >= 0 && index < getNumPrograms() ? index : 0;
}

void VelmoraProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Lock-free: a host may send a program change from its audio thread.
        const auto scope = programQueue.write (1);
        if (scope.blockSize1 > 0)
            queuedPrograms[(size_t) scope.startIndex1] = { index, stateRestores.load() };
        currentProgram = index;
        return;
    }
    applyQueuedPrograms();
    const juce::ScopedLock lock (stateLock);
    // A host sets the program it restored after a state: it is the sound there already.
    if (index == currentProgram.load())
        return;
    presetManager->loadPreset (index);
    updateCurrentProgram();
}

void VelmoraProcessor::applyQueuedPrograms()
{
    const juce::ScopedLock lock (stateLock);
    for (;;)
    {
        const auto scope = programQueue.read (1);
        if (scope.blockSize1 < 1)
            break;
        if (const auto queued = queuedPrograms[(size_t) scope.startIndex1];
            queued.restores == stateRestores.load())
            presetManager->loadPreset (queued.index);
    }
    updateCurrentProgram();
}

const juce::String VelmoraProcessor::getProgramName (int index)
{
    return index >= 0 && index < getNumPrograms() ? PresetManager::factoryPresets()[(size_t) index].name
                                                  : juce::String();
}

void VelmoraProcessor::setRandomSeeds (juce::int64 seed)
{
    for (int t = 0; t < numTracks; ++t)
    {
        tracks[(size_t) t].engine.setRandomSeed (seed + 2 * t);
        tracks[(size_t) t].lfos.setRandomSeed (seed + 2 * t + 1);
    }
    sequencer.setRandomSeed (seed + 100);
}

void VelmoraProcessor::releaseKeyLatches()
{
    for (int note = 0; note < 128; ++note)
        if (const int channel = heldChannel[(size_t) note].exchange (0); channel > 0)
            keyboardState.noteOff (channel, note, 0.0f);
    releaseHeldRequest = true;
}

void VelmoraProcessor::endAllNotes()
{
    releaseKeyLatches();
    keyboardState.allNotesOff (0);
    endNotesRequest = true;
}

void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    parameters.state.setProperty ("selectedTrack", juce::jlimit (0, numTracks - 1, selectedTrack.load()),
                                  nullptr);
    writeSequencerState();
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not a parameter tree is ignored and the current state kept.
    auto xml = StateFormat::unwrap (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;
    const juce::ScopedLock lock (stateLock);
    ++stateRestores;
    applyState (juce::ValueTree::fromXml (*xml));
}

void VelmoraProcessor::writeSequencerState()
{
    // The patterns are copied under the lock and turned into a tree after it, so the audio
    // thread never finds the lock held for longer than one copy.
    const auto sequencerTree = StateFormat::sequencerTree (sequencer.getPatterns());
    auto& state = parameters.state;
    state.removeChild (state.getChildWithName ("SEQUENCER"), nullptr);
    state.appendChild (sequencerTree, nullptr);
}

void VelmoraProcessor::applyState (const juce::ValueTree& stored)
{
    if (! stored.isValid() ||
        ! stored.getType().toString().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    std::array<juce::String, numTracks> previous;
    for (int t = 0; t < numTracks; ++t)
        previous[(size_t) t] = parameters.state.getProperty (Tracks::id (t, "samplePath")).toString();

    // A copy under our own root name, holding only parameter values a parameter can take: a
    // value that is not a number is dropped (the parameter keeps its value), others are held
    // in range.
    juce::ValueTree tree (parameters.state.getType());
    tree.copyPropertiesFrom (stored, nullptr);
    for (const auto& child : stored)
    {
        auto copy = child.createCopy();
        if (copy.hasType ("PARAM"))
        {
            auto* p = parameters.getParameter (copy.getProperty ("id").toString());
            const double value = copy.getProperty ("value").toString().getDoubleValue();
            if (p == nullptr)
                continue;
            if (! std::isfinite (value))
                continue;
            const auto& range = p->getNormalisableRange();
            const double held = juce::jlimit ((double) range.start, (double) range.end, value);
            if (held != value)
                copy.setProperty ("value", held, nullptr);
        }
        tree.appendChild (copy, nullptr);
    }
    // A parameter the state does not name keeps its value (the framework would reset it).
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->getParameterID(), nullptr);
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }
    parameters.replaceState (tree);

    selectedTrack = juce::jlimit (0, numTracks - 1, (int) tree.getProperty ("selectedTrack", 0));
    setScale (tree.getProperty ("scaleType", 0).toString().getIntValue(),
              tree.getProperty ("scaleRoot", 0).toString().getIntValue());
    setSnapMidi (tree.getProperty ("snapMidi", false).toString().getIntValue() != 0 ||
                 tree.getProperty ("snapMidi").toString().equalsIgnoreCase ("true"));

    sequencer.setPatterns (
        StateFormat::readPatterns (tree.getChildWithName ("SEQUENCER"), lockLow, lockHigh));

    const bool multi = tree.hasProperty ("multi");
    for (int t = 0; t < numTracks; ++t)
    {
        const auto key = Tracks::id (t, "samplePath");
        const auto& before = previous[(size_t) t];
        const auto path = Paths::resolveLegacy (tree.getProperty (key).toString());
        auto& state = parameters.state;

        if (path.isEmpty())
        {
            if (t == 0 && ! multi)
            {
                // A track preset or plain state without a first source keeps what track 1 plays.
                if (before.isNotEmpty())
                    state.setProperty (key, before, nullptr);
            }
            else
            {
                unloadSample (t);
            }
            continue;
        }

        if (path == before && getTrack (t).hasSample.load())
        {
            state.setProperty (key, path, nullptr);
            continue;
        }
        if (path.startsWith ("builtin:") &&
            loadWaveform (t, path.fromFirstOccurrenceOf ("builtin:", false, false), false))
            continue;
        if (path.startsWithChar ('~') || path.startsWithChar ('/'))
        {
            const juce::File file (
                path.startsWithChar ('~') ? juce::File ("~").getFullPathName() + path.substring (1) : path);
            if (file.existsAsFile() && loadSample (t, file, false))
                continue;
        }

        // Not found or not readable: the previous source plays on. Without one, the stored path
        // stays in the project (the track silent), so a sample on a drive that is not mounted
        // today is not lost from it.
        state.setProperty (key, before.isNotEmpty() ? before : path, nullptr);
    }

    // The restored sound's program, at once: a host that sets its stored program right after
    // the state finds it current and loads nothing over the restored edits.
    updateCurrentProgram();
}

void VelmoraProcessor::timerCallback()
{
    if (programQueue.getNumReady() > 0)
        applyQueuedPrograms();
    updateCurrentProgram();
    if (recorder.getState() == Recorder::stopping)
        commitRecording();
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
        if (recorder.press())
            return;
    }
}

void VelmoraProcessor::stopAndCommitRecording()
{
    int expected = Recorder::recording;
    recorder.state.compare_exchange_strong (expected, Recorder::stopping);
    if (recorder.getState() == Recorder::stopping)
        commitRecording();
}

void VelmoraProcessor::commitRecording()
{
    juce::AudioBuffer<float> take;
    if (! recorder.takeStopped (take) || take.getNumSamples() < 1)
        return;
    const double rate = recorder.getSampleRate();
    Recorder::finish (take, rate);

    const auto folder =
        recordingsFolder != juce::File() ? recordingsFolder : Paths::musicRoot().getChildFile ("Recordings");
    if (! folder.createDirectory())
        return;
    const auto name = "Velmorra " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    const auto file = folder.getNonexistentChildFile (name, ".wav", false);

    {
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            file.deleteFile();
            return;
        }
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()))
        {
            writer.reset();
            file.deleteFile();
            return;
        }
    }
    loadSample (juce::jlimit (0, numTracks - 1, selectedTrack.load()), file, true);
}

//==============================================================================
float VelmoraProcessor::effectiveValue (const Track& track, int base) const
{
    const float lock = track.lockValues[(size_t) base].load (std::memory_order_relaxed);
    return std::isnan (lock) ? track.raw[(size_t) base]->load (std::memory_order_relaxed) : lock;
}

float VelmoraProcessor::modulatedValue (const Track& track, int base) const
{
    const float value = effectiveValue (track, base);
    const int destination = destinationIndexByBase[(size_t) base];
    if (destination <= 0)
        return value;

    return withModulation (*track.parameters[(size_t) base], value,
                           track.modulationAmounts[(size_t) destination]);
}

float VelmoraProcessor::valueFor (juce::StringRef name) const
{
    const int base = Tracks::baseIndex (juce::String (name));
    if (base >= 0)
        return effectiveValue (getTrack (selectedTrack.load()), base);

    if (auto* value = parameters.getRawParameterValue (juce::String (name)))
        return value->load();
    return 0.0f;
}

float VelmoraProcessor::valueFor (int track, int base) const
{
    return base >= 0 && base < numBases ? effectiveValue (getTrack (track), base) : 0.0f;
}

void VelmoraProcessor::setParameterValue (const juce::String& id, float value)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

float VelmoraProcessor::getModulatedValue (const juce::String& id) const
{
    const auto parsed = Tracks::parse (id);
    const auto& destinations = ModEngine::destinations();
    for (size_t d = 1; d < destinations.size(); ++d)
    {
        if (destinations[d].id != parsed.base)
            continue;
        if (parsed.track < 0)
            return globalModulationDisplay[d].load (std::memory_order_relaxed);
        return getTrack (parsed.track).modulationDisplay[d].load (std::memory_order_relaxed);
    }
    return -1.0f;
}

float VelmoraProcessor::modulatedGlobal (const char* id, int destinationIndex) const
{
    return modulatedGlobal (
        GlobalParameter{ parameters.getParameter (id), parameters.getRawParameterValue (id) },
        destinationIndex);
}

float VelmoraProcessor::modulatedGlobal (const GlobalParameter& g, int destinationIndex) const
{
    if (g.parameter == nullptr || g.raw == nullptr)
        return 0.0f;
    const float value = g.raw->load (std::memory_order_relaxed);
    if (destinationIndex < 1 || destinationIndex >= maxDestinations)
        return value;
    return withModulation (*g.parameter, value, globalModulationAmounts[(size_t) destinationIndex]);
}

//==============================================================================
bool VelmoraProcessor::loadSample (int track, const juce::File& file, bool resetRange)
{
    auto data = SampleFiles::decode (formatManager, file);
    if (data == nullptr)
        return false;
    installSample (track, std::move (data), file.getFullPathName(), resetRange);
    return true;
}

bool VelmoraProcessor::loadWaveform (int track, const juce::String& type, bool resetRange)
{
    auto data = Waveforms::generate (type);
    if (data == nullptr)
        return false;
    installSample (track, std::move (data), "builtin:" + type, resetRange);
    return true;
}

void VelmoraProcessor::installSample (int trackIndex, std::unique_ptr<SampleData> data,
                                      const juce::String& path, bool resetRange)
{
    data->computePeaks();

    const int t = juce::jlimit (0, numTracks - 1, trackIndex);
    auto& track = tracks[(size_t) t];
    {
        const juce::SpinLock::ScopedLockType lock (sampleLock);
        std::swap (track.sample, data);
        track.hasSample = true;
        ++track.sourceGeneration;
    }
    data.reset(); // the previous source is freed here, outside the lock and off the audio thread

    parameters.state.setProperty (Tracks::id (t, "samplePath"), path, nullptr);

    if (resetRange)
    {
        setParameterValue (Tracks::id (t, "start"), 0.0f);
        setParameterValue (Tracks::id (t, "end"), 1.0f);
    }
}

void VelmoraProcessor::unloadSample (int trackIndex)
{
    const int t = juce::jlimit (0, numTracks - 1, trackIndex);
    auto& track = tracks[(size_t) t];
    std::unique_ptr<SampleData> old;
    {
        const juce::SpinLock::ScopedLockType lock (sampleLock);
        std::swap (track.sample, old);
        track.hasSample = false;
        ++track.sourceGeneration;
    }
    parameters.state.removeProperty (Tracks::id (t, "samplePath"), nullptr);
    old.reset();
}

void VelmoraProcessor::setScale (int scale, int root)
{
    scaleType = juce::jlimit (0, (int) Scales::all().size() - 1, scale);
    scaleRoot = juce::jlimit (0, 11, root);
    parameters.state.setProperty ("scaleType", scaleType.load(), nullptr);
    parameters.state.setProperty ("scaleRoot", scaleRoot.load(), nullptr);
}

void VelmoraProcessor::setSnapMidi (bool snap)
{
    snapMidi = snap;
    parameters.state.setProperty ("snapMidi", snap, nullptr);
}

bool VelmoraProcessor::popIncomingNote (int& note)
{
    const auto scope = noteOnFifo.read (1);
    if (scope.blockSize1 < 1)
        return false;
    note = noteOnSlots[(size_t) scope.startIndex1];
    return true;
}

bool VelmoraProcessor::popIncomingMidi (RawMidi& message, bool& lostSome)
{
    lostSome = incomingLost.exchange (false) || lostSome;
    const auto scope = incomingFifo.read (1);
    if (scope.blockSize1 < 1)
        return false;
    message = incomingSlots[(size_t) scope.startIndex1];
    return true;
}

//==============================================================================
void VelmoraProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const int frames = std::max (minimumBlockSize, maximumBlockSize);
    const auto rampSamples = (int) std::floor (sampleRate * 0.02);

    transport.sampleRate = sampleRate;
    for (auto& track : tracks)
    {
        track.engine.prepare (sampleRate);
        track.sampleRate = sampleRate;
        track.lfos.drawStartValues();
        track.filter.prepare (sampleRate);
        track.midi.clear();
        if (track.scratch.getNumChannels() != 2 || track.scratch.getNumSamples() != frames)
            track.scratch.setSize (2, frames);
        track.leftGain.reset (rampSamples);
        track.rightGain.reset (rampSamples);
    }

    sequencer.prepare (sampleRate);

    if (sendBus.getNumChannels() != 2 || sendBus.getNumSamples() != frames)
    {
        sendBus.setSize (2, frames);
        dryBus.setSize (2, frames);
    }
    preparedBlockSize = frames;

    masterGain.reset (rampSamples);
    masterGain.setCurrentAndTargetValue (masterValue->load());

    if (! recorder.isPrepared() || recorder.getSampleRate() != sampleRate)
        recorder.prepare (sampleRate); // a new rate discards a take in progress

    blockBpm = tempoValue->load(); // the first echoes come at the current tempo's time
    space.prepare (sampleRate, spaceSettings());

    // A restarted device starts silent: nothing held back from before plays into it, and no
    // note is left latched or open from before.
    forgetNotes();
    carriedMidi.clear();
    blockMidi.clear();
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
    if (n <= preparedBlockSize)
    {
        renderBlock (buffer, midi, 0, std::numeric_limits<int>::max());
        return;
    }

    // The host sent more than it announced: render pieces of the prepared size, each with its
    // own MIDI, exactly as if the host had sent them one by one. Nothing grows here.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        const int length = std::min (preparedBlockSize, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        length);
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

    collectBlockMidi (midi, from, to, n);

    const juce::SpinLock::ScopedTryLockType lock (sampleLock);
    if (! lock.isLocked())
    {
        carryBlockMidi();                                   // no note-off may be lost
        outputPeak.store (0.0f, std::memory_order_relaxed); // the meter shows what is heard: nothing
        return;
    }

    const auto& events = blockMidi.get();
    queueIncomingNotes (events);
    startRouting();
    routeMidi (events);
    runTransport (n, from);
    for (auto& track : tracks)
        track.midi.finish (n - 1);
    updateHeldFlags();

    sendBus.clear (0, n);
    dryBus.clear (0, n);
    globalModulationAmounts.fill (0.0f);

    bool anySolo = false;
    for (const auto& track : tracks)
        anySolo = anySolo || (track.hasSample.load() && effectiveValue (track, Tracks::Base::solo) > 0.5f);

    for (int t = 0; t < numTracks; ++t)
        renderTrack (t, n, anySolo);

    updateGlobalModulationDisplay();
    processSpace (n);
    renderMaster (buffer, n);
}

void VelmoraProcessor::meterAndRecordInput (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    float peak = 0.0f;
    if (inputs > 0 && recorder.isPrepared())
    {
        if (! buffer.hasBeenCleared())
            for (int ch = 0; ch < inputs; ++ch)
                peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
        recorder.capture (buffer, inputs, numSamples);
    }
    inputPeak.store (peak, std::memory_order_relaxed);
}

void VelmoraProcessor::collectBlockMidi (const juce::MidiBuffer& midi, int from, int to, int numSamples)
{
    // What earlier blocks could not play comes first, then the keys' notes spread over the
    // block, then the host's events in [from, to).
    blockMidi.clear();
    for (const auto meta : carriedMidi.get())
        blockMidi.add (RawMidi::read (meta), 0);
    carriedMidi.clear();

    const int lastSample = std::max (0, numSamples - 1);
    keyEvents.drain (
        [&] (const RawMidi& m, int index, int total)
        { blockMidi.add (m, total > 0 ? std::min (index * numSamples / total, lastSample) : 0); });

    for (auto it = midi.findNextSamplePosition (from); it != midi.cend(); ++it)
    {
        const auto meta = *it;
        if (meta.samplePosition >= to)
            break;
        const auto m = RawMidi::read (meta);
        blockMidi.add (m, meta.samplePosition - from);
        reportIncoming (m);
    }
    blockMidi.finish (lastSample);
}

void VelmoraProcessor::reportIncoming (const RawMidi& m)
{
    if (! m.isNoteOn() && ! m.isNoteOff() && ! m.isController (120) && ! m.isController (123))
        return;
    const auto scope = incomingFifo.write (1);
    if (scope.blockSize1 > 0)
        incomingSlots[(size_t) scope.startIndex1] = m;
    else
        incomingLost.store (true, std::memory_order_relaxed); // the panel puts out every lamp
}

void VelmoraProcessor::carryBlockMidi()
{
    carriedMidi.clear();
    for (const auto meta : blockMidi.get())
        carriedMidi.add (RawMidi::read (meta), 0);
    carriedMidi.finish (0);
    blockMidi.clear();
}

void VelmoraProcessor::queueIncomingNotes (const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        const auto m = RawMidi::read (meta);
        if (! m.isNoteOn())
            continue;
        const auto scope = noteOnFifo.write (1);
        if (scope.blockSize1 > 0)
            noteOnSlots[(size_t) scope.startIndex1] = m.note();
    }
}

void VelmoraProcessor::releaseLatchedNotes (Track& track)
{
    for (int note = 0; note < 128; ++note)
    {
        if (! track.latched[(size_t) note].load())
            continue;
        track.latched[(size_t) note] = false;
        track.held[(size_t) note] = false;
        track.midi.add (RawMidi::noteOff (1, note), 0);
    }
}

void VelmoraProcessor::startRouting()
{
    for (auto& track : tracks)
        track.midi.clear();

    if (releaseHeldRequest.exchange (false))
        for (auto& track : tracks)
            releaseLatchedNotes (track);

    if (endNotesRequest.exchange (false))
    {
        clearAllNotes();
        for (auto& track : tracks)
        {
            track.holdWasOn = false;
            track.engine.endAllNotes();
        }
    }

    for (auto& track : tracks)
    {
        const bool holdOn = effectiveValue (track, Tracks::Base::hold) > 0.5f;
        if (track.holdWasOn && ! holdOn)
            releaseLatchedNotes (track);
        track.holdWasOn = holdOn;
    }

    routingSelectedTrack = juce::jlimit (0, numTracks - 1, selectedTrack.load());
}

void VelmoraProcessor::routeMidi (const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        auto m = RawMidi::read (meta);
        if (! m.valid)
            continue;

        const int position = meta.samplePosition;
        const int c = m.channel() - 1;
        const bool noteOn = m.isNoteOn(), noteOff = m.isNoteOff();
        if (noteOn || noteOff)
        {
            // Snap: a note-on goes to the scale's nearest note, and its note-off follows it
            // there even if the scale or the switch changed in between.
            const int incoming = m.note();
            int target = -1;
            if (noteOn)
            {
                target = snapMidi.load() ? Scales::snap (scaleType.load(), scaleRoot.load(), incoming) : -1;
                snapMemory[(size_t) c][(size_t) incoming] = (int8_t) target;
            }
            else
            {
                target = snapMemory[(size_t) c][(size_t) incoming];
            }
            if (target >= 0 && target != incoming)
            {
                m.data1 = (uint8_t) target;
                if (noteOff)
                    m.status = (uint8_t) (0x80 | (m.status & 0x0f));
            }

            if (noteOff)
            {
                routeNoteOff (m, position);
                snapMemory[(size_t) c][(size_t) incoming] = -1;
            }
            else
            {
                routeNoteOn (m, position);
            }
            continue;
        }

        for (auto& track : tracks)
            track.midi.add (m, position);
        if (m.isController (120) || m.isController (123))
        {
            clearAllNotes(); // the engines let go of their voices when they read it
            // Notes the keys latched with a double tap end too: a later press plays again.
            for (auto& latch : heldChannel)
                latch.store (0, std::memory_order_relaxed);
        }
    }
}

void VelmoraProcessor::routeNoteOff (const RawMidi& m, int position)
{
    const auto c = (size_t) (m.channel() - 1);
    const auto n = (size_t) m.note();
    const uint8_t took = routeTable[c][n];
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        if ((took & (1u << t)) == 0 || track.latched[n].load())
            continue; // a latched note keeps sounding
        track.midi.add (m, position);
        track.held[n] = false;
    }
    routeTable[c][n] = 0;
}

bool VelmoraProcessor::takesNote (const Track& track, int t, int c, int note, bool& cycleCandidate) const
{
    namespace B = Tracks::Base;
    cycleCandidate = false;
    if (! track.hasSample.load())
        return false;
    const auto lo = (int) effectiveValue (track, B::keylo);
    const auto hi = (int) effectiveValue (track, B::keyhi);
    if (note < lo || note > hi)
        return false;

    switch ((int) effectiveValue (track, B::input))
    {
        case 0:
            return true; // LAYER
        case 1:
            return t == routingSelectedTrack; // FOCUS
        case 2:
            cycleCandidate = true;
            return false; // CYCLE: one candidate takes it
        case 3:
            return c == t; // MIDI CH: channel 1 feeds track 1
        default:
            return false;
    }
}

void VelmoraProcessor::routeNoteOn (const RawMidi& m, int position)
{
    const int c = m.channel() - 1;
    const int n = m.note();

    std::array<bool, numTracks> receives{};
    std::array<int, numTracks> candidates{};
    int numCandidates = 0;
    for (int t = 0; t < numTracks; ++t)
    {
        bool candidate = false;
        receives[(size_t) t] = takesNote (tracks[(size_t) t], t, c, n, candidate);
        if (candidate)
            candidates[(size_t) numCandidates++] = t;
    }
    if (numCandidates > 0)
        receives[(size_t) candidates[(size_t) (cycleCounter++ % (uint32_t) numCandidates)]] = true;

    for (int t = 0; t < numTracks; ++t)
    {
        if (! receives[(size_t) t])
            continue;
        auto& track = tracks[(size_t) t];
        if (effectiveValue (track, Tracks::Base::hold) > 0.5f)
        {
            if (track.latched[(size_t) n].load())
            {
                // Pressing a latched note again lets it go.
                track.latched[(size_t) n] = false;
                track.held[(size_t) n] = false;
                track.midi.add (RawMidi::noteOff (c + 1, n), position);
                continue;
            }
            track.latched[(size_t) n] = true;
        }
        track.midi.add (m, position);
        track.held[(size_t) n] = true;
        routeTable[(size_t) c][(size_t) n] |= (uint8_t) (1u << t);
    }
}

void VelmoraProcessor::forgetNotes()
{
    clearAllNotes();
    for (auto& row : snapMemory)
        row.fill (-1);
}

void VelmoraProcessor::clearAllNotes()
{
    for (auto& row : routeTable)
        row.fill (0);
    for (auto& track : tracks)
        for (size_t n = 0; n < 128; ++n)
        {
            track.latched[n] = false;
            track.held[n] = false;
        }
}

void VelmoraProcessor::runTransport (int numSamples, int pieceStart)
{
    double bpm = tempoValue->load();
    std::optional<double> hostPosition;
    bool hostTempo = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // A tempo of zero or less, or not a number, would stop or reverse the beat clock; an
            // absurdly fast one would ask for millions of steps in one block.
            if (const auto hostBpm = position->getBpm();
                hostBpm.hasValue() && std::isfinite (*hostBpm) && *hostBpm > 0.0)
            {
                bpm = std::clamp (*hostBpm, 1.0, 999.0);
                hostTempo = true;
            }
            // Positions past a billion beats (decades of music) are not a host's real answer.
            // Every piece of a block reads the host's one position for the block's start; a
            // later piece is that far ahead of it.
            if (const auto ppq = position->getPpqPosition();
                ppq.hasValue() && std::abs (*ppq) < 1.0e9 && position->getIsPlaying())
                hostPosition = *ppq + (double) pieceStart * bpm / 60.0 / transport.sampleRate;
        }
    }

    namespace B = Tracks::Base;
    std::array<Seq::TrackSettings, numTracks> settings;
    Sequencer::Buffers buffers{};
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto raw = [&] (int base)
        { return track.raw[(size_t) base]->load (std::memory_order_relaxed); };
        settings[(size_t) t] =
            Seq::TrackSettings::from (raw (B::seqlen), raw (B::seqrate), raw (B::seqswing), raw (B::seqdir));
        track.sequencerMidi.clear();
        buffers[(size_t) t] = &track.sequencerMidi;
    }

    const bool internalPlaying = playing.load();
    sequencer.process (numSamples, bpm, internalPlaying, hostPosition, settings, buffers, playedSteps);
    for (auto& track : tracks)
        mergeSequencerNotes (track, numSamples);
    applyMotionLocks (! internalPlaying && ! hostPosition.has_value());

    transport.beatsPerSample = bpm / 60.0 / transport.sampleRate;
    if (hostPosition.has_value())
    {
        transport.playing = true;
        transport.blockStart =
            sequencer.continuedPastHostRounding() ? sequencer.getWindowStart() : *hostPosition;
    }
    else
    {
        transport.playing = internalPlaying;
        transport.blockStart = internalPlaying ? sequencer.getWindowStart() : transport.freeBeatClock;
    }
    transport.freeBeatClock += transport.beatsPerSample * numSamples;

    hostPlaying.store (hostPosition.has_value(), std::memory_order_relaxed);
    blockBpm = bpm;
    transportDisplay.bpm.store (bpm, std::memory_order_relaxed);
    transportDisplay.hostTempo.store (hostTempo, std::memory_order_relaxed);
    transportDisplay.position.store (transport.blockStart, std::memory_order_relaxed);
    transportDisplay.playing.store (transport.playing, std::memory_order_relaxed);
}

void VelmoraProcessor::mergeSequencerNotes (Track& track, int numSamples)
{
    track.sequencerMidi.finish (numSamples - 1);
    for (const auto meta : track.sequencerMidi.get())
    {
        const auto m = RawMidi::read (meta);
        const auto note = (size_t) m.note();
        // A latched note ends only by its own release: a second tap, the HOLD badge, HOLD
        // switched off, all-notes-off.
        if (m.isNoteOff() &&
            (track.latched[note].load() || (heldChannel[note].load() != 0 && track.held[note].load())))
            continue;
        track.midi.add (m, meta.samplePosition);
    }
    track.sequencerMidi.clear();
}

void VelmoraProcessor::clearLocks (Track& track)
{
    for (auto& value : track.lockValues)
        value.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

void VelmoraProcessor::applyMotionLocks (bool clockStopped)
{
    constexpr float none = std::numeric_limits<float>::quiet_NaN();

    // A replaced or cleared pattern takes its locks with it.
    for (int t = 0; t < numTracks; ++t)
        if (sequencer.takeLockRelease (t))
            clearLocks (tracks[(size_t) t]);

    for (int t = 0; t < numTracks; ++t)
    {
        const int step = playedSteps[(size_t) t];
        if (step < 0 || ! sequencer.patternLock.tryEnter())
            continue; // busy: the track keeps its lock values for this block
        const auto& locks = sequencer.getStepUnlocked (t, step).locks;
        auto& values = tracks[(size_t) t].lockValues;
        for (size_t b = 0; b < (size_t) Seq::numLockable; ++b)
        {
            // A stored lock can hold anything; the engines only ever see values of the range.
            values[b].store (std::isnan (locks[b]) ? none : juce::jlimit (lockLow[b], lockHigh[b], locks[b]),
                             std::memory_order_relaxed);
            locksActive = locksActive || ! std::isnan (locks[b]);
        }
        sequencer.patternLock.exit();
    }

    if (clockStopped && locksActive)
    {
        for (auto& track : tracks)
            clearLocks (track);
        locksActive = false;
    }
}

void VelmoraProcessor::updateHeldFlags()
{
    for (auto& track : tracks)
    {
        for (const auto meta : track.midi.get())
        {
            const auto m = RawMidi::read (meta);
            const auto note = (size_t) m.note(); // 0..127: RawMidi takes no larger data byte
            if (m.isNoteOn())
                track.held[note] = true;
            else if (m.isNoteOff() && ! track.latched[note].load())
                track.held[note] = false;
            else if (m.isController (120) || m.isController (123))
                for (size_t k = 0; k < track.held.size(); ++k)
                    if (! track.latched[k].load())
                        track.held[k] = false; // the engine let go of every voice
        }
    }
}

//==============================================================================
void VelmoraProcessor::renderTrack (int t, int numSamples, bool anySolo)
{
    renderLfos (t, numSamples);
    renderGrains (t, numSamples);
    renderFilter (t, numSamples);
    renderTrackOutput (t, numSamples, anySolo);
}

void VelmoraProcessor::renderLfos (int t, int numSamples)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    const float y1 = track.lfos.advance (0, numSamples, track.sampleRate, effectiveValue (track, B::lfo1rate),
                                         (int) effectiveValue (track, B::lfo1wave));
    const float y2 = track.lfos.advance (1, numSamples, track.sampleRate, effectiveValue (track, B::lfo2rate),
                                         (int) effectiveValue (track, B::lfo2wave));

    auto& amounts = track.modulationAmounts;
    amounts.fill (0.0f);
    const int destinations = (int) ModEngine::destinations().size();
    const auto aim = [&] (float destination, float depth, float y)
    {
        const int d = (int) destination;
        if (d >= 1 && d < destinations)
            amounts[(size_t) d] += depth * y;
    };
    aim (effectiveValue (track, B::lfo1dest), effectiveValue (track, B::lfo1depth), y1);
    aim (effectiveValue (track, B::lfo2dest), effectiveValue (track, B::lfo2depth), y2);

    for (size_t j = 1; j < (size_t) destinations; ++j)
    {
        const auto* p = track.destinationParameters[j];
        if (p == nullptr)
            continue;
        if (globalDestination[j])
        {
            globalModulationAmounts[j] += amounts[j];
            continue;
        }
        track.modulationDisplay[j].store (shownPosition (*p, amounts[j]), std::memory_order_relaxed);
    }
}

void VelmoraProcessor::renderGrains (int t, int numSamples)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    GrainEngine::Settings s;
    s.start = effectiveValue (track, B::start);
    s.end = effectiveValue (track, B::end);
    s.position = modulatedValue (track, B::position);
    s.scan = modulatedValue (track, B::scan);
    s.size = modulatedValue (track, B::size);
    s.density = modulatedValue (track, B::density);
    s.spray = modulatedValue (track, B::spray);
    s.shape = modulatedValue (track, B::shape);
    s.pitch = modulatedValue (track, B::pitch);
    s.detune = modulatedValue (track, B::detune);
    s.reverse = modulatedValue (track, B::reverse);
    s.spread = modulatedValue (track, B::spread);
    s.attack = effectiveValue (track, B::attack);
    s.release = effectiveValue (track, B::release);
    s.velocity = effectiveValue (track, B::velocity);
    s.retrig = effectiveValue (track, B::retrig) > 0.5f;
    s.sync = (int) effectiveValue (track, B::sync);

    const GrainEngine::Transport timing{ transport.blockStart, transport.beatsPerSample, transport.playing };
    track.engine.render (track.sample.get(), track.sourceGeneration, s, timing, track.midi.get(),
                         track.scratch, numSamples);
}

void VelmoraProcessor::renderFilter (int t, int numSamples)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    FilterEngine::Settings f;
    f.cutoff = modulatedValue (track, B::cutoff);
    f.reso = modulatedValue (track, B::reso);
    f.type = (int) effectiveValue (track, B::ftype);
    f.drive = modulatedValue (track, B::drive);
    f.envelopeDepth = effectiveValue (track, B::fenv);
    f.decayMs = effectiveValue (track, B::fdecay);
    f.keytrack = effectiveValue (track, B::keytrack);
    f.mix = effectiveValue (track, B::fmix);
    track.filter.process (track.scratch, numSamples, track.midi.get(), f);
}

void VelmoraProcessor::renderTrackOutput (int t, int numSamples, bool anySolo)
{
    namespace B = Tracks::Base;
    auto& track = tracks[(size_t) t];

    const bool audible =
        effectiveValue (track, B::mute) < 0.5f && (! anySolo || effectiveValue (track, B::solo) > 0.5f);
    const float level = audible ? modulatedValue (track, B::gain) : 0.0f;
    const float panValue = effectiveValue (track, B::pan);
    const float sendAmount = effectiveValue (track, B::send);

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
        sendL[i] += sendAmount * l;
        sendR[i] += sendAmount * r;
        dryL[i] += (1.0f - sendAmount) * l;
        dryR[i] += (1.0f - sendAmount) * r;
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
    }
    track.outputPeak.store (track.hasSample.load() ? peak : 0.0f, std::memory_order_relaxed);
}

void VelmoraProcessor::updateGlobalModulationDisplay()
{
    const auto destinations = ModEngine::destinations().size();
    for (size_t j = 1; j < destinations; ++j)
        if (const auto* p = tracks[0].destinationParameters[j]; globalDestination[j] && p != nullptr)
            globalModulationDisplay[j].store (shownPosition (*p, globalModulationAmounts[j]),
                                              std::memory_order_relaxed);
}

SpaceEngine::Settings VelmoraProcessor::spaceSettings() const
{
    SpaceEngine::Settings s;
    s.delay = modulatedGlobal (spaceParameters.delay, 14);
    s.feedback = modulatedGlobal (spaceParameters.feedback, 15);
    s.reverb = modulatedGlobal (spaceParameters.reverb, 16);
    s.shimmer = modulatedGlobal (spaceParameters.shimmer, 17);
    s.tone = modulatedGlobal (spaceParameters.tone, 18);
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
            outL[i] = 0.5f * (l + r);
        }
    }

    float peak = 0.0f;
    for (int ch = 0; ch < outputs; ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
    outputPeak.store (peak, std::memory_order_relaxed);

    if (outputSilenced.load())
        buffer.clear (0, numSamples);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraProcessor();
}
