/*
 * Tests the preset library: how factory presets, user track presets, multis and pack presets are
 * listed, named and loaded into the instrument, and what loading changes. Before each test the
 * fixture empties the home folder and a sibling system-packs folder, builds a ProcessorRig, and
 * points the PresetManager at the user presets, user packs and system packs folders. Tests write
 * preset files as XML, call refreshUserPresets to rescan, find a preset by its display name with
 * indexOf, then load it. They then compare parameter values and state properties. Later tests
 * cover malformed files, sources that lie outside a pack, and the load-failure counter.
 */
#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "presets/PresetManager.h"

#include "helpers/AudioFiles.h"
#include "helpers/ProcessorRig.h"
#include "helpers/TemporaryHome.h"
#include "helpers/Unprivileged.h"
#include "helpers/Within.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File home()
{
    return juce::File ("~");
}

// A sibling of home named after it, so SetUp's clearing of home does not reach it; it is deleted
// separately.
juce::File systemPacks()
{
    return home().getSiblingFile (home().getFileName() + "-system-packs");
}

// Both library folders sit under the music root and exist only once a test writes into them.
juce::File presetsFolder()
{
    return Paths::musicRoot().getChildFile ("Presets");
}

juce::File packsFolder()
{
    return Paths::musicRoot().getChildFile ("Packs");
}

// On failure ASSERT_TRUE returns from this helper only; the caller continues with a missing file.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

void writeTree (const juce::File& file, const juce::ValueTree& tree)
{
    write (file, tree.toXmlString());
}

// One PARAM child with id and value attributes, the per-parameter shape a preset file holds.
juce::ValueTree param (const juce::String& id, double value)
{
    juce::ValueTree p ("PARAM");
    p.setProperty ("id", id, nullptr);
    p.setProperty ("value", value, nullptr);
    return p;
}

// Every test starts with an empty home folder and no system packs, and a processor that
// reads the library there.
struct PresetLibraryTest : ::testing::Test
{
    // Recreated in every SetUp so no processor state carries between tests, and released in
    // TearDown before system packs are removed.
    std::unique_ptr<ProcessorRig> rig;

    void SetUp() override
    {
        for (const auto& child : home().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            child.deleteRecursively();
        systemPacks().deleteRecursively();
        rig = std::make_unique<ProcessorRig>();
        // Must follow creating the rig, because it configures that rig's preset manager.
        // setFolders receives user presets, user packs and system packs, in that order.
        useTestFolders();
    }
    void TearDown() override
    {
        rig.reset();
        // Write permission is restored recursively first, so deleteRecursively can remove every
        // entry.
        systemPacks().setReadOnly (false, true);
        systemPacks().deleteRecursively();
    }

    void useTestFolders() { presets().setFolders ({ presetsFolder(), packsFolder(), systemPacks() }); }

    Instrument& processor() { return rig->processor; }
    PresetManager& presets() { return processor().getPresetManager(); }
    // Returns the value in the parameter's own units. defaultOf matches this by passing the
    // normalised default through convertFrom0to1.
    float value (const juce::String& id) { return processor().valueFor (id); }
    float defaultOf (const juce::String& id)
    {
        auto* p = processor().getValueTreeState().getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }
    juce::String property (const juce::String& key)
    {
        return processor().getValueTreeState().state.getProperty (key).toString();
    }
    // A linear search by display name. It returns -1 when the name is absent, and the lowest index
    // when names repeat.
    int indexOf (const juce::String& name)
    {
        for (int i = 0; i < presets().getNumPresets(); ++i)
            if (presets().getPresetName (i) == name)
                return i;
        return -1;
    }
    // Rescans first so files written during the test are listed. If the name is missing, ASSERT_GE
    // leaves this helper without loading anything.
    void load (const juce::String& name)
    {
        presets().refreshUserPresets();
        const int index = indexOf (name);
        ASSERT_GE (index, 0) << name.toStdString();
        presets().loadPreset (index);
    }
    // Every parameter's value, to show that something changed nothing.
    std::map<juce::String, float> allValues()
    {
        // Values are normalised 0..1 from getValue, keyed by parameter ID. Parameters that are not
        // RangedAudioParameter are skipped.
        std::map<juce::String, float> values;
        for (auto* p : processor().getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID()] = ranged->getValue();
        return values;
    }
    // Writes a short mono WAV and returns the same file so calls can be inlined. EXPECT lets the
    // test go on and fail later at the load.
    juce::File wav (const juce::File& file)
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (AudioFiles::writeWav (file, 48000.0, 1, 16, 4800));
        return file;
    }
};
} // namespace

//==============================================================================
TEST_F (PresetLibraryTest, AnEmptyLibraryListsTheFactoryPresetsInOrder)
{
    const char* names[] = {
        "Init",      "Sine",      "Square",       "Triangle",    "Saw",    "Cloud",
        "Shimmer",   "Stutter",   "Time Stretch", "Dust",        "Frozen", "Reverse Tape",
        "Cathedral", "Resonator", "Filter Pluck", "Drift Cloud", "Glitch", "Echo Grains"
    };
    // The factory presets fill indexes 0 to 17, so user entries start at 18 in later tests. The
    // host's program list holds the same 18.
    ASSERT_EQ (presets().getNumPresets(), 18);
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ (presets().getPresetName (i), names[i]);
        EXPECT_EQ (presets().getPresetCategory (i), "FACTORY");
        EXPECT_FALSE (presets().isMulti (i));
    }
    EXPECT_EQ (processor().getNumPrograms(), 18);
    EXPECT_EQ (processor().getProgramName (17), "Echo Grains");
}

TEST_F (PresetLibraryTest, UserPresetsMultisAndPacksListInOrder)
{
    // The expected list leaves out notes.txt, the file in the Old sub-folder and the folder named
    // like a preset. Only .velmora files in the presets folder and its Multi sub-folder are read.
    const juce::String track = "<PARAMS/>", multi = "<PARAMS multi=\"1\"/>";
    write (presetsFolder().getChildFile ("02 Bass.velmora"), track);
    write (presetsFolder().getChildFile ("01 Pad.velmora"), track);
    write (presetsFolder().getChildFile ("notes.txt"), track);
    write (presetsFolder().getChildFile ("Old/Deep.velmora"), track); // sub-folders are not read
    ASSERT_TRUE (presetsFolder().getChildFile ("Folder.velmora").createDirectory());
    write (presetsFolder().getChildFile ("Multi/M01 Night.velmora"), multi);
    // The user's "lofi kit" wins over the system's; the system's "Ambient" is listed.
    write (packsFolder().getChildFile ("lofi kit/Kit Multi.velmora"), "<PARAMS multi=\"yes\"/>");
    write (packsFolder().getChildFile ("lofi kit/Dusty.velmora"), "<PARAMS multi=\"false\"/>");
    write (systemPacks().getChildFile ("lofi kit/System Only.velmora"), track);
    // The multi attribute is read loosely: "yes" and "True" mark a multi, "false" does not. The
    // file that is not XML is still listed, as Broken.
    write (systemPacks().getChildFile ("Ambient/Drone.velmora"), "<PARAMS multi=\"True\"/>");
    write (systemPacks().getChildFile ("Ambient/Broken.velmora"), "not xml at all");
    presets().refreshUserPresets();

    struct Expected
    {
        const char* name;
        const char* category;
        bool multi;
    };
    // Order after the factory presets: user files with prefixes dropped ("01 Pad" before "02 Bass"
    // despite the order they were written), then multis, then the packs. System Only is absent
    // because the user pack of the same name hides the system one.
    const Expected expected[] = {
        { "Pad", "USER", false },          { "Bass", "USER", false },    { "Night", "MULTI", true },
        { "Broken", "Ambient", false },    { "Drone", "Ambient", true }, { "Dusty", "lofi kit", false },
        { "Kit Multi", "lofi kit", true },
    };
    ASSERT_EQ (presets().getNumPresets(), 18 + (int) std::size (expected));
    for (int k = 0; k < (int) std::size (expected); ++k)
    {
        SCOPED_TRACE (expected[k].name);
        EXPECT_EQ (presets().getPresetName (18 + k), expected[k].name);
        EXPECT_EQ (presets().getPresetCategory (18 + k), expected[k].category);
        EXPECT_EQ (presets().isMulti (18 + k), expected[k].multi);
    }
}

TEST_F (PresetLibraryTest, DisplayNamesDropOrderingPrefixes)
{
    // A two-digit prefix, or M plus two digits, followed by a space, is dropped only when text
    // follows it. "M1 Pad", "7 Up" and lower-case "m12 Low" keep theirs, and "01 " stays whole.
    const std::pair<const char*, const char*> cases[] = {
        { "03 Warm Pad.velmora", "Warm Pad" },
        { "M12 Night.velmora", "Night" },
        { "M1 Pad.velmora", "M1 Pad" },
        { "01 .velmora", "01 " },
        { "M01 .velmora", "M01 " },
        { "Plain.velmora", "Plain" },
        { "7 Up.velmora", "7 Up" },
        { "m12 Low.velmora", "m12 Low" },
    };
    for (const auto& [file, name] : cases)
        EXPECT_EQ (PresetManager::displayNameFor (juce::File ("/x").getChildFile (file)), name) << file;
}

//==============================================================================
TEST_F (PresetLibraryTest, FactoryPresetsTouchTheSpaceOnlyWhenTheTrackIsAlone)
{
    // Global values set away from their defaults, so a reset by Sine is visible.
    processor().setParameterValue ("reverb", 0.9f);
    processor().setParameterValue ("spray", 0.7f);
    load ("Sine");
    EXPECT_FLOAT_EQ (value ("reverb"), defaultOf ("reverb")) << "alone: the space starts clean";
    EXPECT_FLOAT_EQ (value ("spray"), 0.0f);
    EXPECT_FLOAT_EQ (value ("size"), 100.0f);

    // Loading a waveform on track 1 means track 0 is no longer the only one sounding.
    ASSERT_TRUE (processor().loadWaveform (1, "saw", true));
    processor().setParameterValue ("reverb", 0.9f);
    load ("Cloud");
    EXPECT_FLOAT_EQ (value ("reverb"), 0.9f) << "another track sounds: its space is left alone";
    EXPECT_FLOAT_EQ (value ("size"), 400.0f);
}

TEST_F (PresetLibraryTest, WaveformPresetsResetTheRangeAndOthersKeepTheSource)
{
    processor().setParameterValue ("start", 0.2f);
    processor().setParameterValue ("end", 0.6f);
    // Saw is a waveform preset: the range returns to 0..1 and the track's sample becomes the
    // built-in saw.
    load ("Saw");
    EXPECT_FLOAT_EQ (value ("start"), 0.0f);
    EXPECT_FLOAT_EQ (value ("end"), 1.0f);
    ASSERT_NE (processor().getTrack (0).sample, nullptr);
    EXPECT_EQ (processor().getTrack (0).sample->name, "SAW (BUILT-IN)");

    processor().setParameterValue ("start", 0.3f);
    // The pointer is kept to show that Cloud reuses the loaded sample object instead of replacing
    // it.
    const auto* before = processor().getTrack (0).sample.get();
    load ("Cloud");
    EXPECT_EQ (processor().getTrack (0).sample.get(), before);
    EXPECT_FLOAT_EQ (value ("start"), 0.3f);
    // Cloud is index 5 in both the manager and the host program list; its key is category slash
    // name.
    EXPECT_EQ (presets().getCurrentIndex(), 5);
    EXPECT_EQ (property ("presetKey"), "FACTORY/Cloud");
    EXPECT_EQ (presets().getTrackName (0), "Cloud");
    EXPECT_EQ (processor().getCurrentProgram(), 5);
}

TEST_F (PresetLibraryTest, TrackNamesAndTheCurrentIndex)
{
    EXPECT_EQ (presets().getTrackName (0), "Init");
    // A track with no preset name reads Empty.
    EXPECT_EQ (presets().getTrackName (2), "Empty");
    EXPECT_EQ (presets().getCurrentIndex(), 0) << "an untouched first track reads as Init";
    processor().selectedTrack = 2;
    EXPECT_EQ (presets().getCurrentIndex(), -1) << "nothing is named Empty";
    EXPECT_EQ (processor().getCurrentProgram(), 0);

    // A name that matches only by name (no key) is still found.
    write (presetsFolder().getChildFile ("Warm.velmora"), "<PARAMS/>");
    presets().refreshUserPresets();
    // Sets only the name for track index 2, with no key. The user preset at index 18, the first
    // after the factories, still matches.
    processor().getValueTreeState().state.setProperty ("t3_presetName", "Warm", nullptr);
    EXPECT_EQ (presets().getCurrentIndex(), 18);
    EXPECT_EQ (processor().getCurrentProgram(), 0) << "the host only knows the factory presets";

    // Loads onto the selected track, which is index 2 here. Index 18 is outside the 18 host
    // programs.
    processor().setCurrentProgram (7);
    EXPECT_EQ (presets().getTrackName (2), "Stutter");
    processor().setCurrentProgram (18); // beyond the host's list: ignored
    EXPECT_EQ (presets().getTrackName (2), "Stutter");
}

TEST_F (PresetLibraryTest, TrackPresetsLoadTheirSourceBesideThemOrKeepTheTrack)
{
    const auto folder = presetsFolder();
    const auto kick = wav (folder.getChildFile ("kick.wav"));
    juce::ValueTree tree ("PARAMS");
    tree.appendChild (param ("size", 222), nullptr);
    tree.appendChild (param ("reverb", 0.8), nullptr);
    // A relative source is resolved against the preset's own folder, yielding kick.wav's full
    // path.
    tree.setProperty ("samplePath", "kick.wav", nullptr);
    writeTree (folder.getChildFile ("With Kick.velmora"), tree);

    // The second preset reuses the tree with no source and with size, child 0, changed to 333.
    tree.removeProperty ("samplePath", nullptr);
    tree.getChild (0).setProperty ("value", 333, nullptr);
    writeTree (folder.getChildFile ("Params Only.velmora"), tree);

    // Track index 1 uses the t2_ prefix. Density is moved off its default to show the load puts it
    // back.
    processor().selectedTrack = 1;
    processor().setParameterValue ("t2_density", 77.0f);
    load ("With Kick");
    EXPECT_EQ (property ("t2_samplePath"), kick.getFullPathName());
    EXPECT_FLOAT_EQ (value ("t2_size"), 222.0f);
    EXPECT_FLOAT_EQ (value ("t2_density"), defaultOf ("t2_density"))
        << "a missing value returns to its default";
    // A global parameter stored in a track preset still applies.
    EXPECT_FLOAT_EQ (value ("reverb"), 0.8f);
    EXPECT_EQ (property ("t2_presetKey"), "USER/With Kick");
    EXPECT_EQ (presets().getCurrentIndex(), indexOf ("With Kick"));

    load ("Params Only");
    EXPECT_EQ (property ("t2_samplePath"), kick.getFullPathName())
        << "no source in the preset: the track keeps its own";
    EXPECT_FLOAT_EQ (value ("t2_size"), 333.0f);
}

TEST_F (PresetLibraryTest, ATrackPresetSavedAndLoadedElsewhereReproducesTheSound)
{
    ASSERT_TRUE (processor().loadWaveform (0, "triangle", false));
    juce::Random random (7);
    std::map<juce::String, float> stored;
    // Randomises the first 34 per-track bases with a fixed seed. It records the value read back
    // rather than the one set, so the later comparison uses what each parameter actually holds.
    for (int b = 0; b < 34; ++b)
    {
        const auto& base = Tracks::bases()[b];
        auto* p = processor().getValueTreeState().getParameter (base);
        const float v = p->convertFrom0to1 (random.nextFloat());
        processor().setParameterValue (base, v);
        stored[base] = value (base);
    }
    // The typed name is trimmed and the colon removed, giving the file Bass One.velmora.
    ASSERT_TRUE (presets().saveTrackPreset (0, "  Bass: One  "));
    const auto file = presetsFolder().getChildFile ("Bass One.velmora");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << "framework text format";
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (presets().getTrackName (0), "Bass One");
    EXPECT_EQ (presets().getPresetCategory (presets().getCurrentIndex()), "USER");

    // Loaded onto track index 3: each stored value must reappear under that track's t4_ ID.
    processor().selectedTrack = 3;
    load ("Bass One");
    for (const auto& [base, v] : stored)
        EXPECT_FLOAT_EQ (value (Tracks::id (3, base)), v) << base;
    EXPECT_EQ (property ("t4_samplePath"), "builtin:triangle");
    EXPECT_EQ (processor().getTrack (3).sample->name, "TRIANGLE (BUILT-IN)");

    // Names that are empty after the same cleaning are refused and write nothing, leaving one
    // file.
    for (const auto* typed : { "", "   ", "::", "...", " . " })
        EXPECT_FALSE (presets().saveTrackPreset (0, typed)) << typed;
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, false).size(), 1);

    // No hidden files: leading dots and spaces go.
    for (const auto& [typed, file] : { std::pair{ ".Pad", "Pad.velmora" }, { " . .Lead", "Lead.velmora" } })
    {
        ASSERT_TRUE (presets().saveTrackPreset (0, typed)) << typed;
        EXPECT_TRUE (presetsFolder().getChildFile (file).existsAsFile()) << typed;
    }
}

TEST_F (PresetLibraryTest, MultisRestoreTheWholeInstrumentWithRelativeSources)
{
    const auto folder = presetsFolder().getChildFile ("Multi");
    const auto loop = wav (folder.getChildFile ("loop.wav"));
    juce::ValueTree tree ("PARAMS");
    // The unprefixed samplePath belongs to track index 0 and resolves against the Multi folder.
    tree.setProperty ("samplePath", "loop.wav", nullptr);
    tree.setProperty ("t2_samplePath", "builtin:triangle", nullptr);
    tree.setProperty ("selectedTrack", 1, nullptr);
    tree.appendChild (param ("t2_size", 444), nullptr);
    writeTree (folder.getChildFile ("M03 Night.velmora"), tree);
    // The multi does not mention track 2, so this sample shows the multi clears it.
    ASSERT_TRUE (processor().loadWaveform (2, "saw", false));

    load ("Night");
    EXPECT_EQ (property ("samplePath"), loop.getFullPathName());
    EXPECT_EQ (property ("t2_samplePath"), "builtin:triangle");
    EXPECT_EQ (processor().getTrack (1).sample->name, "TRIANGLE (BUILT-IN)");
    EXPECT_FALSE (processor().getTrack (2).hasSample.load()) << "a multi replaces every track";
    EXPECT_FLOAT_EQ (value ("t2_size"), 444.0f);
    EXPECT_EQ (processor().selectedTrack.load(), 1);
    EXPECT_EQ (presets().getMultiName(), "Night");

    // A multi is never the current sound, even by name.
    presets().setTrackName (1, "Night", "MULTI");
    EXPECT_EQ (presets().getCurrentIndex(), -1);
}

TEST_F (PresetLibraryTest, SavedMultisListAndLoadBack)
{
    ASSERT_TRUE (processor().loadWaveform (0, "sine", false));
    ASSERT_TRUE (processor().loadWaveform (3, "square", false));
    processor().setParameterValue ("t4_pitch", 7.0f);
    processor().selectedTrack = 3;
    // The selected track is saved as well; loading restores 3 after it was changed to 0.
    ASSERT_TRUE (presets().saveMulti ("Late Set"));
    EXPECT_EQ (presets().getMultiName(), "Late Set");
    const int index = indexOf ("Late Set");
    ASSERT_GE (index, 18);
    EXPECT_TRUE (presets().isMulti (index));
    EXPECT_EQ (presets().getPresetCategory (index), "MULTI");

    // Clearing track 3 forces the reload to restore its sample and pitch.
    presets().clearTrack (3);
    processor().selectedTrack = 0;
    presets().loadPreset (index);
    EXPECT_EQ (processor().getTrack (3).sample->name, "SQUARE (BUILT-IN)");
    EXPECT_FLOAT_EQ (value ("t4_pitch"), 7.0f);
    EXPECT_EQ (processor().selectedTrack.load(), 3);
}

TEST_F (PresetLibraryTest, LoadingAMultiEndsEveryNoteAtOnce)
{
    // A long release, a held note, a pedal and HOLD: every way a note could ring on.
    ASSERT_TRUE (processor().loadWaveform (0, "sine", false));
    for (auto [id, v] :
         { std::pair{ "release", 10000.0f }, { "hold", 1.0f }, { "reverb", 0.0f }, { "delay", 0.0f } })
        processor().setParameterValue (id, v);
    // Controller 64 at 127 holds the sustain pedal down on channel 1.
    rig->midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    rig->noteOn (60);
    rig->render (0.2);
    ASSERT_FALSE (processor().getTrack (0).engine.isAllIdle());

    // The next multi keeps the long release and the hold, so a short tail can come only from
    // loading ending the notes.
    writeTree (presetsFolder().getChildFile ("Multi/Next.velmora"),
               []
               {
                   juce::ValueTree tree ("PARAMS");
                   tree.setProperty ("samplePath", "builtin:sine", nullptr);
                   tree.appendChild (param ("release", 10000), nullptr);
                   tree.appendChild (param ("hold", 1), nullptr);
                   return tree;
               }());
    load ("Next");
    const auto after = rig->render (0.1);
    float tail = 0.0f;
    // Only the second half of the 0.1 s render is scanned, leaving the first 50 ms for the sound
    // to stop. The peak there must stay under 1e-4.
    for (size_t i = after.size() / 2; i < after.size(); ++i)
        tail = std::max (tail, std::abs (after[i]));
    EXPECT_LT (tail, 1e-4f) << "silent within 50 ms";
    rig->render (1.0); // the last grains run out
    EXPECT_TRUE (processor().getTrack (0).engine.isAllIdle());
}

TEST_F (PresetLibraryTest, ClearTrackLeavesTheOtherTracksAndTheGlobals)
{
    for (int t = 0; t < 4; ++t)
    {
        ASSERT_TRUE (processor().loadWaveform (t, "saw", false));
        processor().setParameterValue (Tracks::id (t, "size"), 500.0f);
        presets().setTrackName (t, "Lead", "USER");
    }
    processor().setParameterValue ("reverb", 0.7f);
    // Step 0 of track 2's pattern is switched on, so clearing must also clear that track's
    // sequencer row.
    processor().getSequencer().setStep (2, 0,
                                        []
                                        {
                                            Seq::Step s;
                                            s.on = true;
                                            return s;
                                        }());
    auto before = allValues();

    presets().clearTrack (2);
    EXPECT_FALSE (processor().getTrack (2).hasSample.load());
    EXPECT_EQ (property ("t3_samplePath"), "");
    EXPECT_FALSE (processor().getValueTreeState().state.hasProperty ("t3_presetName"));
    EXPECT_EQ (presets().getTrackName (2), "Empty");
    EXPECT_FALSE (processor().getSequencer().getPatterns()[2][0].on);
    // Parameters parsed as track 2 return to their normalised defaults. Every other parameter,
    // reverb included, keeps its earlier value.
    for (const auto& [id, v] : allValues())
    {
        if (Tracks::parse (id).track == 2)
            EXPECT_FLOAT_EQ (v, processor().getValueTreeState().getParameter (id)->getDefaultValue()) << id;
        else
            EXPECT_FLOAT_EQ (v, before[id]) << id;
    }
    for (int t : { 0, 1, 3 })
    {
        EXPECT_TRUE (processor().getTrack (t).hasSample.load());
        EXPECT_EQ (presets().getTrackName (t), "Lead");
    }
}

TEST_F (PresetLibraryTest, BadFilesAreListedOrSkippedAndNeverChangeTheInstrument)
{
    if (Unprivileged::rerunAsNobody()) // root reads any folder, locked or not
        return;
    const auto folder = presetsFolder();
    write (folder.getChildFile ("Broken.velmora"), "<PARAMS><PARAM id=");
    write (folder.getChildFile ("Foreign.velmora"),
           "<SOMETHING><PARAM id=\"size\" value=\"5\"/></SOMETHING>");
    // Written as 18 raw bytes rather than as text.
    ASSERT_TRUE (
        folder.getChildFile ("Binary.velmora").replaceWithData ("<PARAMS a=\"\xc3\x28\xa0\xa1\"/>", 18));
    juce::ValueTree missing ("PARAMS");
    missing.appendChild (param ("size", 321), nullptr);
    missing.setProperty ("samplePath", "/nowhere/gone.wav", nullptr);
    writeTree (folder.getChildFile ("Missing.velmora"), missing);
    ASSERT_TRUE (folder.getChildFile ("Folder.velmora").createDirectory());
    write (packsFolder().getChildFile ("Locked/Hidden.velmora"), "<PARAMS/>");
    write (packsFolder().getChildFile ("Open/Shown.velmora"), "<PARAMS/>");
    // The Locked pack is unreadable only during the rescan. Its permissions are restored
    // afterwards so TearDown and SetUp can delete it.
    ASSERT_EQ (chmod (packsFolder().getChildFile ("Locked").getFullPathName().toRawUTF8(), 0), 0);
    presets().refreshUserPresets();
    chmod (packsFolder().getChildFile ("Locked").getFullPathName().toRawUTF8(), 0755);

    // Broken, foreign and raw-byte files are still listed. Only the folder named like a preset and
    // the locked pack's file are missing.
    for (const auto* name : { "Broken", "Foreign", "Binary", "Missing", "Shown" })
        EXPECT_GE (indexOf (name), 18) << name << " is listed";
    EXPECT_EQ (indexOf ("Folder"), -1);
    EXPECT_EQ (indexOf ("Hidden"), -1);

    ASSERT_TRUE (processor().loadWaveform (0, "square", false));
    presets().setTrackName (0, "Mine", "USER");
    const auto before = allValues();
    // None of these three loads changes any value or the track's name.
    for (const auto* name : { "Broken", "Foreign", "Binary" })
    {
        load (name);
        EXPECT_EQ (allValues(), before) << name;
        EXPECT_EQ (presets().getTrackName (0), "Mine") << name;
    }

    // A preset whose sample is gone still sets its values; the track keeps its sound.
    load ("Missing");
    EXPECT_FLOAT_EQ (value ("size"), 321.0f);
    EXPECT_EQ (property ("samplePath"), "builtin:square");
    EXPECT_EQ (processor().getTrack (0).sample->name, "SQUARE (BUILT-IN)");

    // Out-of-range indexes on both sides are ignored, leaving Missing as the track name.
    presets().loadPreset (-1);
    presets().loadPreset (presets().getNumPresets());
    EXPECT_EQ (presets().getTrackName (0), "Missing");
}

TEST_F (PresetLibraryTest, APackReadsNothingOutsideItsFolder)
{
    const auto pack = packsFolder().getChildFile ("Hostile");
    const auto good = wav (pack.getChildFile ("Samples/good.wav"));
    // Builds paths that lead out of the pack: a symlink to an outside file, a symlinked folder
    // pointing outside, and a FIFO, which blocks a reader on open until a writer appears.
    const auto secret = wav (home().getChildFile ("outside/secret.wav"));
    ASSERT_TRUE (secret.createSymbolicLink (pack.getChildFile ("Samples/link.wav"), true));
    ASSERT_TRUE (home().getChildFile ("outside").createSymbolicLink (pack.getChildFile ("Linked"), true));
    const auto fifo = pack.getChildFile ("Samples/x.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* name;
        juce::String path;
        bool loads;
    };
    // Only the last two load, both regular files inside the pack: the ../ in Round Trip stays
    // inside. Climbing out, absolute paths, tilde, links, the FIFO and a device are all refused.
    const Case cases[] = {
        { "Climb", secret.getRelativePathFrom (pack), false },
        { "Absolute", secret.getFullPathName(), false },
        { "Home", "~/outside/secret.wav", false },
        { "Link", "Samples/link.wav", false },
        { "Linked Folder", "Linked/secret.wav", false },
        { "Fifo", "Samples/x.wav", false },
        { "Device", "/dev/zero", false },
        { "Round Trip", "Samples/../Samples/good.wav", true },
        { "Good", "Samples/good.wav", true },
    };
    int n = 1;
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("PARAMS");
        tree.appendChild (param ("size", 250), nullptr);
        tree.setProperty ("samplePath", c.path, nullptr);
        // Numbered as "01 ", "02 " and so on; the display name drops that prefix, so the case name
        // is what load looks up.
        writeTree (pack.getChildFile (juce::String (n++).paddedLeft ('0', 2) + " " + c.name + ".velmora"),
                   tree);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (processor().loadWaveform (0, "square", false));
        const int failures = presets().getLoadFailures();
        // Each load is bounded at 5 seconds, and the helper is given the FIFO's file as well.
        EXPECT_TRUE (finishesWithin (5, [this, &c] { load (c.name); }, { fifo })) << "loading hung";
        EXPECT_FLOAT_EQ (value ("size"), 250.0f) << "the values still apply";
        if (c.loads)
        {
            EXPECT_EQ (property ("samplePath"), good.getFullPathName());
            EXPECT_EQ (presets().getLoadFailures(), failures);
        }
        else
        {
            EXPECT_EQ (property ("samplePath"), "builtin:square") << "the track keeps its source";
            EXPECT_EQ (presets().getLoadFailures(), failures + 1) << "the screen is told";
        }
    }

    // A pack's multi: what lies outside is refused like a missing file, the rest loads.
    juce::ValueTree multi ("PARAMS");
    multi.setProperty ("multi", true, nullptr);
    multi.setProperty ("samplePath", secret.getFullPathName(), nullptr);
    multi.setProperty ("t2_samplePath", secret.getRelativePathFrom (pack), nullptr);
    multi.setProperty ("t3_samplePath", "Samples/link.wav", nullptr);
    multi.setProperty ("t4_samplePath", "Samples/good.wav", nullptr);
    writeTree (pack.getChildFile ("M01 Mix.velmora"), multi);
    // Tracks 0 and 1 hold built-ins and track 2 is empty, so a refused source shows up as kept or
    // as empty.
    ASSERT_TRUE (processor().loadWaveform (0, "square", false));
    ASSERT_TRUE (processor().loadWaveform (1, "saw", false));
    processor().unloadSample (2);
    const int failures = presets().getLoadFailures();
    EXPECT_TRUE (finishesWithin (5, [this] { load ("Mix"); }, { fifo })) << "loading hung";
    EXPECT_EQ (property ("samplePath"), "builtin:square");
    EXPECT_EQ (property ("t2_samplePath"), "builtin:saw");
    EXPECT_FALSE (processor().getTrack (2).hasSample.load());
    EXPECT_EQ (property ("t3_samplePath"), "") << "no path from outside is kept in the project";
    EXPECT_EQ (property ("t4_samplePath"), good.getFullPathName());
    // Three refused sources count three failures; the last one reported is the link's file name.
    EXPECT_EQ (presets().getLoadFailures(), failures + 3);
    EXPECT_EQ (presets().getLastLoadFailure(), "link.wav");

    // The user's own presets may name any file.
    juce::ValueTree mine ("PARAMS");
    mine.setProperty ("samplePath", secret.getFullPathName(), nullptr);
    writeTree (presetsFolder().getChildFile ("Mine.velmora"), mine);
    load ("Mine");
    EXPECT_EQ (property ("samplePath"), secret.getFullPathName());
}

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv);
}
