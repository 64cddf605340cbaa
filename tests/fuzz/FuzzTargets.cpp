#include "FuzzTargets.h"

#include "presets/Instrument.h"
#include "presets/PresetManager.h"
#include "updates/Updates.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

namespace FuzzTargets
{
juce::ScopedJuceInitialiser_GUI* keptInitialiser = nullptr;

namespace
{
// A broken rule of the reader: the fuzzer reports it like a crash.
void require (bool rule)
{
    if (! rule)
        std::abort();
}

// A folder of this run's own for the files the targets write, removed when the program ends.
const juce::File& workFolder()
{
    // Never destroyed: the exit handler that removes it runs after static objects are gone.
    static const juce::File& folder = *[]
    {
        // Kept until the process ends: shutting the framework down from an exit handler would
        // run after its own static objects are gone.
        keptInitialiser = new juce::ScopedJuceInitialiser_GUI();
        char pattern[] = "/tmp/velmorra-fuzz-XXXXXX";
        const char* made = mkdtemp (pattern);
        auto* f =
            new juce::File (made != nullptr ? juce::String (made) : juce::String ("/tmp/velmorra-fuzz"));
        f->createDirectory();
        std::atexit ([] { workFolder().deleteRecursively(); });
        return f;
    }();
    return folder;
}

// One processor for every input, as a long session would have, with its library in the work folder.
struct Rig
{
    juce::File root = workFolder().getChildFile ("library");
    juce::File presets = root.getChildFile ("Presets"), packs = root.getChildFile ("Packs");
    juce::File pack = packs.getChildFile ("Pack");
    std::unique_ptr<Instrument> processor;

    Rig()
    {
        pack.getChildFile ("Samples").createDirectory();
        presets.getChildFile ("Multi").createDirectory();
        // A real sample inside the pack, so paths that stay inside it load something.
        juce::WavAudioFormat wav;
        if (auto out = pack.getChildFile ("Samples/a.wav").createOutputStream())
            if (std::unique_ptr<juce::AudioFormatWriter> writer{
                    wav.createWriterFor (out.get(), 48000, 1, 16, {}, 0) })
            {
                out.release();
                juce::AudioBuffer<float> tone (1, 480);
                for (int i = 0; i < 480; ++i)
                    tone.setSample (0, i, 0.5f * std::sin (0.1f * (float) i));
                writer->writeFromAudioSampleBuffer (tone, 0, 480);
            }
        processor = std::make_unique<Instrument>();
        processor->prepareToPlay (48000.0, 512);
        processor->getPresetManager().setFolders ({ presets, packs, root.getChildFile ("System") });
    }

    // Whatever was loaded must play and save.
    void playAndSave()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor->playing = true;
        processor->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                require (std::isfinite (buffer.getSample (c, i)));
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
    }
};

Rig& rig()
{
    static auto* shared = new Rig(); // lives as long as the program, like the fuzzer's loop
    return *shared;
}
} // namespace

void state (const uint8_t* data, size_t size)
{
    auto& p = *rig().processor;
    if (size > 0 && (data[0] & 1) != 0)
    {
        juce::MemoryBlock wrapped;
        const uint32_t magic = 0x21324356, length = (uint32_t) (size - 1);
        wrapped.append (&magic, 4);
        wrapped.append (&length, 4);
        wrapped.append (data + 1, size - 1);
        wrapped.append ("", 1);
        p.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }
    else
    {
        p.setStateInformation (data, (int) size);
    }
    rig().playAndSave();
}

void manifest (const uint8_t* data, size_t size)
{
    workFolder();
    if (size > 64 * 1024)
        return; // a fetch never reads more
    const auto result = Updates::parse (juce::MemoryBlock (data, size), Updates::manifestUrl());
    require (! result.ok || result.version.isNotEmpty());
    if (result.ok && result.fileName.isNotEmpty())
    {
        // Whatever the manifest says, what it makes us fetch is a plain path on the site.
        const juce::URL url (result.url);
        require (Updates::isAcceptedFileName (result.fileName));
        require (Updates::isSiteAddress (url));
        require (url.toString (false).startsWith (Updates::siteUrl() + "/downloads/"));
        require (! result.url.containsAnyOf ("$`;|\"' \\%"));
        for (const auto& part : juce::StringArray::fromTokens (url.getSubPath(), "/", {}))
            require (part.isNotEmpty() && part != "." && part != "..");
    }
    Updates::compareVersions (result.version, Updates::currentVersion());
}

void presets (const uint8_t* data, size_t size)
{
    auto& r = rig();
    for (const auto& file :
         { r.presets.getChildFile ("x.velmora"), r.presets.getChildFile ("Multi/x.velmora"),
           r.pack.getChildFile ("01 x.velmora") })
        file.replaceWithData (data, size);
    auto& library = r.processor->getPresetManager();
    auto& state = r.processor->getValueTreeState().state;
    library.refreshUserPresets();
    for (int i = PresetManager::numFactory(); i < library.getNumPresets(); ++i)
    {
        juce::StringArray before;
        for (int t = 0; t < Tracks::count; ++t)
            before.add (state.getProperty (Tracks::id (t, "samplePath")).toString());
        library.loadPreset (i);
        if (! library.getEntries()[(size_t) (i - PresetManager::numFactory())].fromPack)
            continue;
        // A pack's file never makes a track play a source from outside the pack: each track
        // keeps what it had, or plays a built-in waveform or a file inside the pack.
        for (int t = 0; t < Tracks::count; ++t)
        {
            const auto path = state.getProperty (Tracks::id (t, "samplePath")).toString();
            require (path.isEmpty() || path == before[t] || path.startsWith ("builtin:") ||
                     juce::File (path).isAChildOf (r.pack));
        }
    }
    r.playAndSave();
}

void audio (const uint8_t* data, size_t size)
{
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".opus", ".mp3" };
    if (size < 1)
        return;
    auto& r = rig();
    const auto file = workFolder().getChildFile (juce::String ("input") + extensions[data[0] % 6]);
    file.replaceWithData (data + 1, size - 1);
    if (r.processor->loadSample (0, file, true))
    {
        const auto& sample = *r.processor->getTrack (0).sample;
        require (sample.buffer.getNumChannels() >= 1 && sample.buffer.getNumChannels() <= 2);
        require (sample.buffer.getNumSamples() > 0);
    }
    r.playAndSave();
    file.deleteFile();
}

Target find (const char* name)
{
    if (std::strcmp (name, "state") == 0)
        return state;
    if (std::strcmp (name, "manifest") == 0)
        return manifest;
    if (std::strcmp (name, "presets") == 0)
        return presets;
    if (std::strcmp (name, "audio") == 0)
        return audio;
    return nullptr;
}
} // namespace FuzzTargets
