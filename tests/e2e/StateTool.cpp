// Reads and edits the processor state stored in a Velmorra settings file, for the end-to-end
// tests:  check FILE | get FILE PARAM | set FILE PARAM VALUE | drop FILE PARAM | remove FILE KEY
//         seed FILE DIR | compare FILE REFERENCE | property FILE NAME VALUE | attribute FILE NAME
//         | steps FILE | setting FILE KEY VALUE | daw-presets DIR | render-load FILE
// ("drop" takes a parameter out of the stored state, "remove" a key out of the settings file;
// "seed" stores a full state with sources written into DIR and keeps it as DIR/reference.xml,
// "compare" checks a stored state against such a reference; "render-load" writes a repeatable
// render of every path of the block as raw 32-bit floats, to compare two builds sample for
// sample.)
#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "tests/helpers/SixteenthsState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
std::unique_ptr<juce::XmlElement> storedState (juce::PropertiesFile& settings)
{
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (settings.getValue ("filterState")) || data.getSize() == 0)
        return nullptr;
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    return xml != nullptr && xml->hasTagName ("PARAMS") ? std::move (xml) : nullptr;
}

juce::XmlElement* findParameter (juce::XmlElement& state, const juce::String& id)
{
    for (auto* p : state.getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == id)
            return p;
    return nullptr;
}

bool saveState (juce::PropertiesFile& settings, const juce::XmlElement& state)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    settings.setValue ("filterState", data.toBase64Encoding());
    return settings.save();
}

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}
} // namespace

// A state using everything a musician keeps: sources of several formats, patterns with locks,
// a scale and a selected track.
int seed (const juce::File& file, const juce::File& dir)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    dir.createDirectory();
    auto write = [&] (juce::AudioFormat& format, const char* name, int bits)
    {
        const auto f = dir.getChildFile (name);
        f.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (f.createOutputStream().release(), 44100, 2, bits, {}, 0));
        juce::AudioBuffer<float> b (2, 22050);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.3f * std::sin ((float) i * 0.05f * (float) (ch + 1)));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    };
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    if (! write (wav, "one.wav", 24) || ! write (flac, "two.flac", 16) || ! write (ogg, "three.ogg", 16))
        return fail ("could not write the sources");

    Instrument p;
    const bool loaded = p.loadSample (0, dir.getChildFile ("one.wav"), false) &&
                        p.loadSample (1, dir.getChildFile ("two.flac"), false) &&
                        p.loadSample (2, dir.getChildFile ("three.ogg"), false) &&
                        p.loadWaveform (3, "saw", false);
    if (! loaded)
        return fail ("could not load the sources");
    auto& seq = p.getSequencer();
    for (int t = 0; t < 4; ++t)
        for (int i = t; i < Seq::numSteps; i += 5)
        {
            Seq::Step step;
            step.on = i % 2 == 0;
            step.notes = { 50 + i % 20, 57 + i % 20, -1, -1 };
            step.vel = 40 + i;
            step.gate = 30 + 7 * i;
            step.prob = 50 + i % 50;
            step.locks[(size_t) Tracks::Base::size] = 100.0f + (float) i;
            step.locks[(size_t) Tracks::Base::pitch] = (float) (i % 12) - 6.0f;
            seq.setStep (t, i, step);
        }
    p.setScale (9, 9);
    p.setSnapMidi (true);
    p.selectedTrack = 2;
    p.setParameterValue ("t3_size", 444.0f);
    p.setParameterValue ("tempo", 128.0f);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->writeTo (dir.getChildFile ("reference.xml")))
        return fail ("could not write the reference");

    if (! file.existsAsFile())
        file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, Paths::settingsOptions());
    return saveState (settings, *xml) ? 0 : fail ("could not save");
}

// The state the DAW tests play (all 16 steps of track 1 on a sine), written as an LV2 preset
// bundle and a VST3 preset, which is how a musician brings a state into a host.
int dawPresets (const juce::File& dir)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto state = sixteenthsState();
    if (state.getSize() == 0)
        return fail ("could not load the sine");

    const auto lv2 = dir.getChildFile ("lv2/velmorra-daw-test.lv2");
    const auto vst3 = dir.getChildFile ("vst3/Velmorra/Velmorra/DAW Test Pattern.vstpreset");
    if (! lv2.createDirectory() || ! vst3.getParentDirectory().createDirectory())
        return fail ("could not make the preset folders");

    const juce::String plugin = "https://velmorra.example/plugins/velmorra";
    const bool lv2Written =
        lv2.getChildFile ("manifest.ttl")
            .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                              "<urn:velmorra:daw-test:pattern>\n"
                              "\ta pset:Preset ;\n"
                              "\tlv2:appliesTo <" +
                              plugin +
                              "> ;\n"
                              "\trdfs:seeAlso <pattern.ttl> .\n") &&
        lv2.getChildFile ("pattern.ttl")
            .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                              "<urn:velmorra:daw-test:pattern>\n"
                              "\ta pset:Preset ;\n"
                              "\tlv2:appliesTo <" +
                              plugin +
                              "> ;\n"
                              "\trdfs:label \"DAW Test Pattern\" ;\n"
                              "\tstate:state [ <" +
                              plugin + ":StateString> \"" + state.toBase64Encoding() + "\" ] .\n");

    // A VST3 preset: header ("VST3", version 1, the component's class ID, where the chunk list
    // is), the component state, then the list of chunks.
    juce::MemoryOutputStream out;
    const juce::String classId = "ABCDEF019182FAEB566C6D72566C6D72"; // the wrapper's ID for Vlmr/Vlmr
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    const auto listOffset = (juce::int64) (48 + state.getSize());
    out.writeInt64 (listOffset);
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (48);
    out.writeInt64 ((juce::int64) state.getSize());
    const bool vst3Written = vst3.replaceWithData (out.getData(), out.getDataSize());
    return lv2Written && vst3Written ? 0 : fail ("could not write the presets");
}

// A host whose transport plays from beat 8 at 123 BPM and stops after a while.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    double ppq = 8.0;
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (123.0);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        return info;
    }
};

// Every path of the block at once, seeded so that two builds of the same engine write the same
// bytes: a decoded file and three waveforms, the four input modes, HOLD, snapping to a scale,
// a pattern with motion locks under the host's transport and then the internal clock, filters,
// LFOs and the space effect, a block larger than prepared, a state saved and restored halfway
// and a program change.
int renderLoad (const juce::File& out)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::TemporaryFile wavFile (".wav");
    {
        juce::AudioBuffer<float> noise (2, (int) rate);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (wavFile.getFile().createOutputStream().release(), rate, 2, 24, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()))
            return fail ("could not write the source");
    }

    Instrument p;
    p.setCurrentProgram (2);
    if (! p.loadSample (0, wavFile.getFile(), true) || ! p.loadWaveform (1, "saw", false) ||
        ! p.loadWaveform (2, "square", false) || ! p.loadWaveform (3, "triangle", false))
        return fail ("could not load the sources");
    const auto set = [&] (int t, const char* base, float value)
    { p.setParameterValue (Tracks::id (t, base), value); };
    for (int t = 0; t < 4; ++t)
    {
        set (t, "input", (float) t); // LAYER, FOCUS, CYCLE, MIDI CH
        set (t, "density", 40.0f + 10.0f * t);
        set (t, "size", 120.0f);
        set (t, "ftype", (float) t);
        set (t, "cutoff", 1500.0f + 500.0f * t);
        set (t, "reso", 0.4f);
        set (t, "drive", 0.3f);
        set (t, "lfo1dest", 11.0f);
        set (t, "lfo1depth", 0.3f);
        set (t, "lfo2dest", 15.0f);
        set (t, "lfo2depth", 0.2f);
        set (t, "send", 0.4f);
        set (t, "seqlen", 16.0f);
    }
    set (1, "hold", 1.0f);
    set (3, "keylo", 50.0f);
    p.setParameterValue ("delay", 0.4f);
    p.setParameterValue ("reverb", 0.5f);
    p.setParameterValue ("shimmer", 0.3f);
    p.setScale (1, 2);
    p.setSnapMidi (true);
    p.selectedTrack = 1;
    for (int i = 0; i < 16; i += 2)
    {
        Seq::Step step;
        step.on = true;
        step.notes = { 60 + i, 67, -1, -1 };
        step.gate = 30 + 4 * i;
        step.locks[(size_t) Tracks::baseIndex ("cutoff")] = 400.0f + 300.0f * i;
        p.getSequencer().setStep (0, i, step);
    }
    p.setRandomSeeds (42);

    ScriptedPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, blockSize);

    juce::FileOutputStream stream (out);
    if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk())
        return fail ("cannot write " + out.getFullPathName());
    juce::AudioBuffer<float> buffer (2, 4 * blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 600; ++block)
    {
        const int n = block % 50 == 7 ? 3 * blockSize + 100 : (block % 3 == 0 ? blockSize : 300);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        if (block % 9 == 1)
            for (int k = 0; k < 3; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1 + (block + k) % 4, 48 + (block * 7 + k * 5) % 30,
                                                          (juce::uint8) (60 + k * 20)),
                               (k * 97) % n);
        if (block % 9 == 5)
            for (int k = 0; k < 3; ++k)
                midi.addEvent (
                    juce::MidiMessage::noteOff (1 + (block - 4 + k) % 4, 48 + ((block - 4) * 7 + k * 5) % 30),
                    (k * 61) % n);
        if (block == 400)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 10);
        if (block == 300)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.setStateInformation (state.getData(), (int) state.getSize());
            head.playing = false;
            p.playing = true;
        }
        if (block == 500)
            p.releaseKeyLatches();
        p.processBlock (buffer, midi);
        head.ppq += n * 123.0 / 60.0 / rate;
        for (int ch = 0; ch < 2; ++ch)
            stream.write (buffer.getReadPointer (ch), sizeof (float) * (size_t) n);
    }
    return stream.getStatus().wasOk() ? 0 : fail ("cannot write " + out.getFullPathName());
}

// The same sounds, patterns and settings; parameter values within rounding.
int compare (juce::XmlElement& stored, const juce::File& referenceFile)
{
    auto reference = juce::parseXML (referenceFile);
    if (reference == nullptr)
        return fail ("no reference");
    for (int i = 0; i < reference->getNumAttributes(); ++i)
    {
        const auto name = reference->getAttributeName (i);
        if (stored.getStringAttribute (name) != reference->getAttributeValue (i))
            return fail ("attribute " + name + " is \"" + stored.getStringAttribute (name) +
                         "\", expected \"" + reference->getAttributeValue (i) + "\"");
    }
    auto* a = stored.getChildByName ("SEQUENCER");
    auto* b = reference->getChildByName ("SEQUENCER");
    if (a == nullptr || b == nullptr || ! a->isEquivalentTo (b, false))
        return fail ("the patterns differ");
    for (auto* r : reference->getChildWithTagNameIterator ("PARAM"))
    {
        auto* s = findParameter (stored, r->getStringAttribute ("id"));
        const double want = r->getDoubleAttribute ("value");
        if (s == nullptr ||
            std::abs (s->getDoubleAttribute ("value") - want) > 1e-4 * std::max (1.0, std::abs (want)))
            return fail ("parameter " + r->getStringAttribute ("id") + " differs");
    }
    return 0;
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail (
            "usage: check FILE | get FILE PARAM | set FILE PARAM VALUE | drop FILE PARAM | "
            "remove FILE KEY | seed FILE DIR | compare FILE REFERENCE | property FILE NAME VALUE | "
            "attribute FILE NAME | steps FILE | setting FILE KEY VALUE | daw-presets DIR | render-load FILE");

    const juce::String command (argv[1]);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (command == "daw-presets" && argc == 3)
        return dawPresets (file);
    if (command == "render-load" && argc == 3)
        return renderLoad (file);
    if (command == "seed" && argc == 4)
        return seed (file, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    if (juce::parseXML (file) == nullptr)
        return fail ("not an XML settings file: " + file.getFullPathName());

    juce::PropertiesFile settings (file, Paths::settingsOptions());

    if (command == "remove" && argc == 4)
    {
        settings.removeValue (argv[3]);
        return settings.save() ? 0 : fail ("could not save");
    }
    if (command == "setting" && argc == 5)
    {
        settings.setValue (argv[3], argv[4]);
        return settings.save() ? 0 : fail ("could not save");
    }

    auto state = storedState (settings);
    if (state == nullptr)
        return fail ("no readable filterState");
    if (command == "check")
        return 0;
    if (command == "steps" && argc == 3)
    {
        // Prints the steps of track 1 that are on, numbered from 1, separated by spaces.
        juce::StringArray on;
        if (auto* sequencer = state->getChildByName ("SEQUENCER"))
            for (auto* track : sequencer->getChildWithTagNameIterator ("TRACK"))
                if (track->getIntAttribute ("i") == 0)
                    for (auto* step : track->getChildWithTagNameIterator ("STEP"))
                        if (step->getIntAttribute ("on") != 0)
                            on.add (juce::String (step->getIntAttribute ("s") + 1));
        std::cout << on.joinIntoString (" ") << std::endl;
        return 0;
    }
    if (command == "attribute" && argc == 4)
    {
        // Prints a property of the state's root, such as a track's source.
        std::cout << state->getStringAttribute (argv[3]) << std::endl;
        return 0;
    }
    if (command == "property" && argc == 5)
    {
        // A property of the state's root, such as a track's source ("samplePath").
        state->setAttribute (argv[3], argv[4]);
        return saveState (settings, *state) ? 0 : fail ("could not save");
    }
    if (command == "compare" && argc == 4)
        return compare (*state, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));

    if (argc < 4)
        return fail ("missing parameter id");
    auto* param = findParameter (*state, argv[3]);
    if (param == nullptr)
        return fail ("no parameter " + juce::String (argv[3]));

    if (command == "get")
    {
        std::cout << param->getStringAttribute ("value") << std::endl;
        return 0;
    }
    if (command == "set" && argc == 5)
    {
        param->setAttribute ("value", juce::String (argv[4]).getDoubleValue());
        return saveState (settings, *state) ? 0 : fail ("could not save");
    }
    if (command == "drop" && argc == 4)
    {
        state->removeChildElement (param, true);
        return saveState (settings, *state) ? 0 : fail ("could not save");
    }
    return fail ("unknown command " + command);
}
