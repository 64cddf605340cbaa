/*
 * Exercises the developer modes end to end: MultiCheck's self-check run with a working processor
 * and a deliberately broken one, and PackBuilder's preset, multi and demo builds. Each build is
 * driven by JSON spec files written into a temporary folder. The PackTest fixture gives every test
 * a fresh pack folder holding one copied sample, writes specs outside that folder, and lists the
 * pack's files in sorted order so whole-folder expectations compare exactly. The tests then read
 * back the text reports, the saved preset XML and the rendered WAV files to check what each run
 * wrote, skipped or refused to do.
 */
#include "devmodes/MultiCheck.h"
#include "devmodes/PackBuilder.h"
#include "presets/Instrument.h"

#include "helpers/TempFolder.h"
#include "helpers/TemporaryHome.h"
#include "helpers/Unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// A processor whose project restore is broken: every check that restores a project must fail.
struct ForgetfulProcessor : Instrument
{
    // The empty override throws away whatever state it is handed, so a processor restored from a
    // project keeps its fresh defaults.
    void setStateInformation (const void*, int) override {}
};

juce::File testSample()
{
    return juce::File (VELMORRA_TEST_SAMPLE);
}

juce::StringArray lines (const juce::File& report)
{
    // trimEnd drops the trailing newline before splitting, so no empty last line is added and the
    // exact report.size() checks hold.
    return juce::StringArray::fromLines (report.loadFileAsString().trimEnd());
}

// A pack folder with the generated pad as its only sample.
struct PackTest : ::testing::Test
{
    TempFolder temp;
    // This relies on temp being declared, and so constructed, before pack, because members are
    // initialised in declaration order.
    juce::File pack = temp["Test Pack"];

    void SetUp() override
    {
        ASSERT_TRUE (testSample().existsAsFile()) << "the build makes it";
        ASSERT_TRUE (pack.getChildFile ("Samples").createDirectory());
        // Specs refer to this file by the bare name "pad", and saved presets are expected to store
        // it as "Samples/pad.wav".
        ASSERT_TRUE (testSample().copyFileTo (pack.getChildFile ("Samples/pad.wav")));
    }
    juce::File spec (const juce::String& json)
    {
        // Each call gets a name not yet taken, so several specs in one test never overwrite each
        // other. They sit in temp.folder, outside the pack, so packFiles never lists them.
        auto file = temp.folder.getNonexistentChildFile ("spec", ".json", false);
        file.replaceWithText (json);
        return file;
    }
    juce::StringArray packFiles() const
    {
        juce::StringArray names;
        // Lists files only and does not recurse, so the Samples folder and its contents stay out
        // of the listing.
        for (const auto& f : pack.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // Sorting gives a fixed order, so StringArray equality compares the sets of names.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST (SelfCheck, PassesWholeAndCatchesABrokenRestore)
{
    // The last line of the returned report is the verdict: "ALL OK" only when no check failed.
    const auto good = MultiCheck::run (testSample(), [] { return std::make_unique<Instrument>(); });
    EXPECT_EQ (good[good.size() - 1], "ALL OK") << good.joinIntoString ("\n");

    const auto bad = MultiCheck::run (testSample(), [] { return std::make_unique<ForgetfulProcessor>(); });
    // Counts the "FAIL " lines so the summary count can be checked against them.
    int failed = 0;
    for (const auto& line : bad)
        failed += line.startsWith ("FAIL ") ? 1 : 0;
    EXPECT_TRUE (bad.contains ("FAIL STATE: samples restored on T1/T2, T3 empty"));
    EXPECT_TRUE (bad.contains ("FAIL SEQ: pattern and lock saved in project"));
    // Passing lines start with "ok" padded to the width of "FAIL", so one broken restore fails
    // only the checks that restore a project.
    EXPECT_TRUE (bad.contains ("ok   LAYER: note on T1 and T2, not on empty T3")) << "the rest still passes";
    EXPECT_GT (failed, 0);
    // With failures, the summary line is the count followed by " FAILED", for example "2 FAILED"
    // when two lines start with "FAIL ".
    EXPECT_EQ (bad[bad.size() - 1], juce::String (failed) + " FAILED");
}

TEST_F (PackTest, PresetsAndMultisAreCalibratedAndRebuiltTheSame)
{
    // The colon in "Soft: Pad" must not reach the file name, and "Silent" with an empty notes list
    // must be reported as QUIET rather than fail.
    const auto packSpec = spec (R"({"target": -18, "presets": [
        {"name": "Warm Pad", "sample": "pad"},
        {"name": "Soft: Pad", "sample": "pad", "params": {"gain": 0.2, "size": 400}},
        {"name": "Silent", "sample": "pad", "notes": []}]})");
    PackBuilder::buildPack (packSpec, pack);
    // Files are numbered in spec order with two digits, and the report sits beside them.
    EXPECT_EQ (packFiles(), juce::StringArray ({ "01 Warm Pad.velmora", "02 Soft Pad.velmora",
                                                 "03 Silent.velmora", "build-report.txt" }));
    const auto report = lines (pack.getChildFile ("build-report.txt"));
    // The report has one line ahead of the entries and then one line per preset in spec order, so
    // index 3 belongs to "Silent".
    ASSERT_EQ (report.size(), 4);
    EXPECT_TRUE (report[3].endsWith ("  QUIET")) << report[3];

    // Each calibrated preset, played again, sits within the tolerance of the target.
    for (const auto* name : { "01 Warm Pad.velmora", "02 Soft Pad.velmora" })
    {
        auto p = PackBuilder::freshProcessor();
        // Dereferences the parse result directly, so a preset that is not valid XML crashes the
        // test instead of failing it.
        auto tree = juce::ValueTree::fromXml (*juce::parseXML (pack.getChildFile (name)));
        EXPECT_EQ (tree.getProperty ("samplePath").toString(), "Samples/pad.wav");
        p->getPresetManager().applyTrackPreset (0, tree, pack, name, "Test Pack");
        // Plays notes 60 and 67 through the loaded preset; the loudness must land within 1 of the
        // spec's target of -18.
        const auto level = PackBuilder::render (*p, { 60, 67 });
        EXPECT_NEAR (level.loudness, -18.0, 1.0) << name;
    }

    const auto first = pack.getChildFile ("01 Warm Pad.velmora").loadFileAsString();
    // Rebuilding over the existing files must reproduce them byte for byte, so nothing in a build
    // may depend on run-to-run state.
    PackBuilder::buildPack (packSpec, pack);
    EXPECT_EQ (pack.getChildFile ("01 Warm Pad.velmora").loadFileAsString(), first)
        << "a second run gives the same file";

    // "Night" lists five tracks, "Broken" names a preset that does not exist, and "Day" follows it
    // to show how numbering continues.
    const auto multiSpec = spec (R"({"multis": [
        {"name": "Night", "select": 1, "idea": "pads",
         "tracks": [{"preset": "Warm Pad", "level": 1.0}, {"preset": "Soft Pad", "pan": -0.5},
                    {"preset": "Warm Pad"}, {"preset": "Warm Pad"}, {"preset": "Warm Pad"}],
         "space": {"reverb": 0.3}},
        {"name": "Broken", "tracks": [{"preset": "Nothing"}]},
        {"name": "Day", "tracks": [{"preset": "Warm Pad"}]}]})");
    PackBuilder::buildMultis (multiSpec, pack);
    EXPECT_TRUE (pack.getChildFile ("M01 Night.velmora").existsAsFile());
    // "Broken" takes no number, so "Day" becomes M02 rather than M03.
    EXPECT_TRUE (pack.getChildFile ("M02 Day.velmora").existsAsFile())
        << "a failed multi keeps the numbering";
    EXPECT_TRUE (pack.getChildFile ("01 Warm Pad.velmora").existsAsFile()) << "track presets stay";
    const auto multiReport = lines (pack.getChildFile ("build-report-multi.txt"));
    EXPECT_TRUE (multiReport.contains ("FAIL  Broken: preset not found Nothing"));

    const auto night = juce::parseXML (pack.getChildFile ("M01 Night.velmora"));
    ASSERT_NE (night, nullptr);
    // The multi stores the sample path relative to the pack folder, as the single presets do.
    EXPECT_EQ (night->getStringAttribute ("samplePath"), "Samples/pad.wav") << "relative to the pack";
    EXPECT_EQ (night->getIntAttribute ("selectedTrack"), 1);
    // Tracks are prefixed t2_ to t4_ after the first, so t4_samplePath proves the fourth track was
    // written.
    EXPECT_TRUE (night->hasAttribute ("t4_samplePath")) << "four tracks; the fifth is ignored";
    // A key the multi file leaves out keeps its default: the zone stays open.
    for (auto* param : night->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "t2_keyhi")
            EXPECT_DOUBLE_EQ (param->getDoubleAttribute ("value"), 127.0);

    // Assumes a PARAM with id "master" exists. Its value must stay within 0.3 to 1.5.
    const double master = night->getChildByAttribute ("id", "master")->getDoubleAttribute ("value");
    EXPECT_GE (master, 0.3);
    EXPECT_LE (master, 1.5);
}

TEST_F (PackTest, DemosLandWhereTheirEventsSay)
{
    // Events are time, kind, note and velocity, listed out of order. One starts after the 3 s
    // length, one lacks a velocity and one is a bare "param", yet the demo must still report ok.
    const auto demoSpec = spec (R"({"demos": [
        {"name": "two notes", "preset": "Saw", "params": {"attack": 1, "release": 20},
         "length": 3.0, "events": [[1.5, "on", 67, 0.8], [0.5, "on", 60, 0.8], [1.0, "off", 60], [2.0, "off", 67],
                                   [9.0, "on", 72, 1.0], [0.2, "on", 61], [0.3, "param"]]},
        {"name": "no length", "preset": "Saw", "events": []},
        {"name": "zero", "preset": "Saw", "length": 0, "events": []},
        {"name": "unknown", "preset": "No Such Preset", "length": 1, "events": []}]})");
    // The folder does not exist yet, so renderDemos has to make it.
    const auto out = temp["demos"];
    PackBuilder::renderDemos (demoSpec, out);

    // There is one line per demo in spec order and no line ahead of them, unlike the build report.
    const auto report = lines (out.getChildFile ("render-report.txt"));
    ASSERT_EQ (report.size(), 4);
    EXPECT_TRUE (report[0].startsWith ("ok   two notes  peak before norm ")) << report[0];
    EXPECT_TRUE (report[1].startsWith ("FAIL no length"));
    EXPECT_TRUE (report[2].startsWith ("FAIL zero"));
    EXPECT_EQ (report[3], "FAIL unknown: preset not found No Such Preset");
    // A zero length is reported as a failure and leaves no empty WAV file behind.
    EXPECT_FALSE (out.getChildFile ("zero.wav").exists());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (out.getChildFile ("two notes.wav")));
    ASSERT_NE (reader, nullptr);
    // 3.0 s at 48000 Hz gives 144000 frames.
    EXPECT_EQ (reader->lengthInSamples, 3 * 48000);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Converts seconds to samples. For example, level (0.5, 0.6) reads 4800 samples starting at
    // sample 24000.
    const auto level = [&audio] (double from, double to)
    { return audio.getMagnitude (0, (int) (from * 48000), (int) ((to - from) * 48000)); };
    // Note 60 sounds from 0.5 s to 1.0 s with a 20 ms release, so it is silent well before 1.2 s.
    // Note 67 enters at 1.5 s.
    EXPECT_LT (level (0.0, 0.49), 1e-4f) << "nothing before the first note";
    EXPECT_GT (level (0.5, 0.6), 0.05f) << "the first note at 0.5 s";
    EXPECT_LT (level (1.2, 1.49), 1e-3f) << "silence after its release";
    EXPECT_GT (level (1.5, 1.6), 0.05f) << "the second at 1.5 s";
}

TEST_F (PackTest, BadPackFilesHarmNothing)
{
    // A first good build gives a baseline that every bad spec below must leave untouched.
    PackBuilder::buildPack (spec (R"({"presets": [{"name": "Keep", "sample": "pad"}]})"), pack);
    ASSERT_TRUE (pack.getChildFile ("01 Keep.velmora").existsAsFile());
    const auto before = packFiles();
    const auto kept = pack.getChildFile ("01 Keep.velmora").loadFileAsString();

    ASSERT_TRUE (
        pack.getChildFile ("Samples/broken.wav").replaceWithText ("RIFF, but not a WAV file at all"));
    // None of these has a usable entry: missing samples, an unreadable file, an empty list, a bad
    // measureFrom value, a path that climbs out of Samples, a non-numeric note, and text that is
    // not JSON.
    const juce::String bad[] = {
        R"({"presets": [{"name": "B", "sample": "missing"}, {"name": "C", "sample": "gone"}]})",
        R"({"presets": [{"name": "B", "sample": "broken"}]})",
        R"({"presets": []})",
        R"({"measureFrom": "soon", "presets": [{"name": "A", "sample": "pad"}]})",
        R"({"presets": [{"name": "A", "sample": "../Samples/pad"}]})",
        R"({"presets": [{"name": "A", "sample": "pad", "notes": [60, "x"]}]})",
        R"(not json)",
    };
    for (const auto& json : bad)
    {
        SCOPED_TRACE (json.toStdString());
        EXPECT_FALSE (PackBuilder::buildPack (spec (json), pack)) << "no usable entry: the run fails";
        auto after = packFiles();
        // The report is rewritten on every run, so it is left out of the file comparison.
        after.removeString ("build-report.txt");
        auto expected = before;
        expected.removeString ("build-report.txt");
        EXPECT_EQ (after, expected) << "nothing written, nothing deleted";
        EXPECT_EQ (pack.getChildFile ("01 Keep.velmora").loadFileAsString(), kept);
        EXPECT_TRUE (lines (pack.getChildFile ("build-report.txt")).joinIntoString ("\n").contains ("FAIL"));
    }

    // A name cannot leave the pack folder.
    PackBuilder::buildPack (spec (R"({"presets": [{"name": "../../Escape", "sample": "pad"}]})"), pack);
    // Path parts of a name are dropped, so "../../Escape" becomes "01 Escape" inside the pack.
    EXPECT_FALSE (temp["Escape.velmora"].exists());
    EXPECT_FALSE (temp.folder.getParentDirectory().getChildFile ("Escape.velmora").exists());
    EXPECT_TRUE (pack.getChildFile ("01 Escape.velmora").existsAsFile());
}

TEST_F (PackTest, AnEntryThatCannotBeBuiltFailsAloneAndTheRunGoesOn)
{
    // The run succeeds because at least one entry builds. Failing entries are only reported.
    EXPECT_TRUE (PackBuilder::buildPack (spec (R"({"presets": [
        {"name": "First", "sample": "pad"},
        {"name": "Lost", "sample": "missing"},
        {"name": "Odd", "sample": "pad", "notes": ["x"]},
        {"name": "Last", "sample": "pad", "params": {"size": 300}}]})"),
                                         pack));
    // Failed entries take no number, so "Last" becomes 02.
    EXPECT_EQ (packFiles(),
               juce::StringArray ({ "01 First.velmora", "02 Last.velmora", "build-report.txt" }));
    const auto report = lines (pack.getChildFile ("build-report.txt"));
    // One line ahead, then one per entry in spec order, with "FAIL" and two spaces before the name
    // of each entry that failed.
    ASSERT_EQ (report.size(), 5);
    EXPECT_TRUE (report[1].startsWith ("First "));
    EXPECT_EQ (report[2], "FAIL  Lost: sample not found missing.wav");
    EXPECT_EQ (report[3], "FAIL  Odd: a note is not a number");
    EXPECT_TRUE (report[4].startsWith ("Last "));
}

TEST_F (PackTest, RunsThatCannotWriteFail)
{
    // One spec carries all three sections, so each builder reads only its own part of the same
    // file.
    const auto json = R"({"presets": [{"name": "A", "sample": "pad"}],
                          "multis": [{"name": "M", "tracks": [{"preset": "A"}]}],
                          "demos": [{"name": "d", "preset": "Saw", "length": 0.1, "events": []}]})";
    EXPECT_FALSE (PackBuilder::buildPack (spec (json), temp["no such pack"]));
    EXPECT_FALSE (PackBuilder::buildMultis (spec (json), temp["no such pack"]));
    // Neither builder may create the pack folder it was pointed at.
    EXPECT_FALSE (temp["no such pack"].exists()) << "a missing pack folder is not made up";
    EXPECT_TRUE (PackBuilder::buildPack (spec (json), pack));
    EXPECT_TRUE (PackBuilder::buildMultis (spec (json), pack));
    // Unlike the pack builders, renderDemos creates its missing output folder.
    EXPECT_TRUE (PackBuilder::renderDemos (spec (json), temp["demos"]));
}

// A folder nobody may write: only meaningful as an unprivileged user, so it runs as one.
TEST_F (PackTest, ReadOnlyFoldersFailTheRun)
{
    // A true result ends this run of the test at once; the checks below run only where
    // rerunAsNobody returns false.
    if (Unprivileged::rerunAsNobody())
        return;
    const auto json = R"({"presets": [{"name": "A", "sample": "pad"}],
                          "multis": [{"name": "M", "tracks": [{"preset": "A"}]}],
                          "demos": [{"name": "d", "preset": "Saw", "length": 0.1, "events": []}]})";
    // Building once while the folder is writable shows that the later failures come from
    // permissions alone.
    ASSERT_TRUE (PackBuilder::buildPack (spec (json), pack));
    const auto locked = temp["locked"];
    ASSERT_TRUE (locked.createDirectory());
    // 0555 keeps read and search access but removes write access for everyone.
    ASSERT_EQ (chmod (pack.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    EXPECT_FALSE (PackBuilder::buildPack (spec (json), pack)) << "its report cannot be written";
    EXPECT_FALSE (PackBuilder::buildMultis (spec (json), pack));
    // locked/demos does not exist and cannot be created inside the read-only folder.
    EXPECT_FALSE (PackBuilder::renderDemos (spec (json), locked.getChildFile ("demos")))
        << "no folder can be made";
    // locked itself exists but no file can be written into it.
    EXPECT_FALSE (PackBuilder::renderDemos (spec (json), locked)) << "nothing can be written";
    // Gives write access back so both folders can be cleaned up after the test.
    chmod (pack.getFullPathName().toRawUTF8(), 0755);
    chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv);
}
