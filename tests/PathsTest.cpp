/*
 * Checks where the settings and music folders resolve under the home folder, and how settings and
 * the music root are moved from their legacy names to their current ones. Each test empties the
 * home folder, builds legacy and current files with makeFile, then calls a migration entry point.
 * The In variants take an explicit folder and can take a move function, so failingMove can force
 * every move to fail. Checks then read back which files exist and what they hold. The last tests
 * send a stored legacy path through resolveLegacy, and through a processor's applyState, to show
 * the rewrite reaches saved project state.
 */
#include "platform/Paths.h"
#include "engine/VelmoraProcessor.h"

#include "helpers/AudioFiles.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// JUCE expands a leading tilde to the user's home folder, which every path under test is compared
// against.
juce::File home()
{
    return juce::File ("~");
}

// Creates the parent folders first, so callers can name nested paths such as a file inside a
// legacy folder. On failure ASSERT_TRUE returns only from this helper: the failure is recorded and
// the calling test carries on.
void makeFile (const juce::File& f, const juce::String& content)
{
    ASSERT_TRUE (f.getParentDirectory().createDirectory());
    ASSERT_TRUE (f.replaceWithText (content));
}

// A move function that reports failure without touching the disk, so the migration's failure path
// can be checked.
bool failingMove (const juce::File&, const juce::File&)
{
    return false;
}

// Each test starts from an empty temporary home folder.
struct PathsTest : ::testing::Test
{
    // Lists only the direct children but removes each one recursively. Tests that loop over cases
    // call this by hand to reset between cases.
    void SetUp() override
    {
        for (const auto& child : home().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            child.deleteRecursively();
    }
};
} // namespace

TEST_F (PathsTest, FoldersFollowTheHomeFolder)
{
    // The file the framework opens is the one migration writes, on every platform.
    EXPECT_EQ (Paths::settingsOptions().getDefaultFile(), Paths::settingsFile());
    // The settings file sits in a folder under application support, and the folder and the file
    // both carry the current name.
    EXPECT_EQ (Paths::settingsFile(),
               Paths::applicationSupport().getChildFile ("Velmorra").getChildFile ("Velmorra.settings"));
    EXPECT_TRUE (Paths::applicationSupport().isAChildOf (home()));
    EXPECT_EQ (Paths::musicRoot(), Paths::musicFolder().getChildFile ("Velmorra"));
    EXPECT_FALSE (Paths::musicRoot().exists()) << "the root is created by whoever writes into it";
#if JUCE_MAC
    EXPECT_EQ (Paths::settingsFile(),
               home().getChildFile ("Library/Application Support/Velmorra/Velmorra.settings"));
    // System-wide packs lie outside the home folder, so they are compared as absolute paths.
    EXPECT_EQ (Paths::systemPacks(), juce::File ("/Library/Application Support/Velmorra/Packs"));
#else
    EXPECT_EQ (Paths::settingsFile(), home().getChildFile (".config/Velmorra/Velmorra.settings"));
    EXPECT_EQ (Paths::musicRoot(), home().getChildFile ("Music/Velmorra"));
    EXPECT_EQ (Paths::systemSettingsFile(), juce::File ("/usr/share/velmorra/Velmorra.settings"));
    EXPECT_EQ (Paths::systemPacks(), juce::File ("/usr/share/velmorra/Packs"));
#endif
}

// Writes a legacy settings file holding a theme value, migrates it, then opens a PropertiesFile
// with the options the app uses. Reading "old" back shows that migration and the framework agree
// on one path.
TEST_F (PathsTest, MigratedSettingsAreWhatTheFrameworkOpens)
{
    const auto data = Paths::applicationSupport();
    makeFile (data.getChildFile ("Velmora/Velmora.settings"),
              "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"theme\" val=\"old\"/></PROPERTIES>");
    Paths::migrateSettingsIn (data);

    juce::PropertiesFile settings (Paths::settingsOptions());
    EXPECT_EQ (settings.getValue ("theme"), "old") << settings.getFile().getFullPathName();
}

TEST_F (PathsTest, MusicRootMigration)
{
    const auto music = Paths::musicFolder();
    const auto legacy = music.getChildFile ("Velmora");
    const auto current = music.getChildFile ("Velmorra");

    // Each case says which folders exist before the call, whether the move is forced to fail, and
    // what should exist afterwards.
    struct Case
    {
        const char* why;
        bool legacyThere, currentThere;
        bool moveFails;
        bool expectLegacy, expectLegacyContentInCurrent;
    };
    const Case cases[]{
        { "only the legacy folder: renamed", true, false, false, false, true },
        { "both: neither is touched", true, true, false, true, false },
        { "neither: nothing is created", false, false, false, false, false },
        { "a failed move leaves the legacy folder alone", true, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        // Called by hand so each case starts from an empty home instead of inheriting the previous
        // case's folders.
        SetUp();
        if (c.legacyThere)
            makeFile (legacy.getChildFile ("Presets/old.velmora"), "old");
        if (c.currentThere)
            makeFile (current.getChildFile ("Presets/new.velmora"), "new");

        // Every case returns the current folder, even when the move fails or neither folder
        // exists.
        const auto root =
            c.moveFails ? Paths::migrateMusicRootIn (music, failingMove) : Paths::migrateMusicRootIn (music);
        EXPECT_EQ (root, current) << c.why;
        EXPECT_EQ (legacy.exists(), c.expectLegacy) << c.why;
        EXPECT_EQ (current.getChildFile ("Presets/old.velmora").existsAsFile(),
                   c.expectLegacyContentInCurrent)
            << c.why;
        // When both folders existed, the current folder's own preset must survive untouched.
        if (c.currentThere)
            EXPECT_TRUE (current.getChildFile ("Presets/new.velmora").existsAsFile()) << c.why;
    }
}

TEST_F (PathsTest, SettingsMigration)
{
    const auto data = Paths::applicationSupport();
    const auto legacyFolder = data.getChildFile ("Velmora");
    const auto folder = data.getChildFile ("Velmorra");

    // The legacy folder moves first, then the legacy file inside it is renamed.
    makeFile (legacyFolder.getChildFile ("Velmora.settings"), "<PROPERTIES/>");
    // Both steps happen in one call: the legacy folder is renamed, then the legacy-named file
    // inside it.
    Paths::migrateSettingsIn (data);
    EXPECT_FALSE (legacyFolder.exists());
    EXPECT_EQ (folder.getChildFile ("Velmorra.settings").loadFileAsString(), "<PROPERTIES/>");
    EXPECT_FALSE (folder.getChildFile ("Velmora.settings").exists());

    // A stray legacy file beside the folder is renamed where it stands.
    SetUp();
    // There is no legacy folder here, only a legacy-named file sitting directly in the data
    // folder.
    makeFile (data.getChildFile ("Velmora.settings"), "stray");
    Paths::migrateSettingsIn (data);
    EXPECT_EQ (data.getChildFile ("Velmorra.settings").loadFileAsString(), "stray");
    EXPECT_FALSE (folder.exists());

    // A current file is never replaced by a legacy one.
    SetUp();
    // Legacy copies exist in both places beside a current file. Afterwards the current text is
    // kept and both legacy copies remain, so migration skips these moves rather than merging.
    makeFile (folder.getChildFile ("Velmorra.settings"), "current");
    makeFile (folder.getChildFile ("Velmora.settings"), "legacy");
    makeFile (legacyFolder.getChildFile ("Velmora.settings"), "legacy folder");
    Paths::migrateSettingsIn (data);
    EXPECT_EQ (folder.getChildFile ("Velmorra.settings").loadFileAsString(), "current");
    EXPECT_TRUE (folder.getChildFile ("Velmora.settings").exists());
    EXPECT_TRUE (legacyFolder.exists());
}

// With every move failing, neither the folder move nor the stray-file rename happens, and no
// current folder appears.
TEST_F (PathsTest, FailedSettingsMovesLeaveEverythingInPlace)
{
    const auto data = Paths::applicationSupport();
    makeFile (data.getChildFile ("Velmora/Velmora.settings"), "old");
    makeFile (data.getChildFile ("Velmora.settings"), "stray");
    Paths::migrateSettingsIn (data, failingMove);
    EXPECT_EQ (data.getChildFile ("Velmora/Velmora.settings").loadFileAsString(), "old");
    EXPECT_EQ (data.getChildFile ("Velmora.settings").loadFileAsString(), "stray");
    EXPECT_FALSE (data.getChildFile ("Velmorra").exists());
}

// The argument-free form works on the real application support folder and does its work once per
// process. A legacy file created after the first call is still there after the second.
TEST_F (PathsTest, SettingsMigrationRunsOncePerProcess)
{
    const auto data = Paths::applicationSupport();
    makeFile (data.getChildFile ("Velmora/Velmora.settings"), "first");
    Paths::migrateSettings();
    EXPECT_EQ (Paths::settingsFile().loadFileAsString(), "first");

    makeFile (data.getChildFile ("Velmora.settings"), "later");
    Paths::migrateSettings(); // the theme manager's second call does nothing
    EXPECT_TRUE (data.getChildFile ("Velmora.settings").exists());
}

TEST_F (PathsTest, ResolveLegacyRewritesOnlyMissingLegacyPaths)
{
    const auto legacyRoot = Paths::legacyMusicRoot().getFullPathName();
    const auto root = Paths::musicRoot().getFullPathName();
    // A legacy-root file that exists, so one case can show that a path to an existing file is not
    // rewritten.
    makeFile (Paths::legacyMusicRoot().getChildFile ("Recordings/kept.wav"), "x");

    struct Case
    {
        juce::String in, out;
    };
    // Non-file strings pass through unchanged. A legacy-root path whose file is gone is moved
    // under the current root, while one whose file exists is kept. A path naming the legacy folder
    // elsewhere, or a root that only shares a text prefix ("x" appended), is left alone.
    const Case cases[]{
        { "", "" },
        { "builtin:saw", "builtin:saw" },
        { legacyRoot + "/Recordings/gone.wav", root + "/Recordings/gone.wav" },
        { legacyRoot + "/Recordings/kept.wav", legacyRoot + "/Recordings/kept.wav" },
        { "/elsewhere/Velmora/a.wav", "/elsewhere/Velmora/a.wav" },
        { legacyRoot + "x/a.wav", legacyRoot + "x/a.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Paths::resolveLegacy (c.in), c.out) << c.in;
}

TEST_F (PathsTest, AStoredLegacyPathLoadsFromTheCurrentMusicRoot)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor runs a timer
    const auto moved = Paths::musicRoot().getChildFile ("Recordings/take.wav");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    // The audio exists only under the current root, so it can load only if the stored legacy path
    // is rewritten.
    ASSERT_TRUE (AudioFiles::writeWav (moved, 44100, 1, 16, 4410));

    juce::ValueTree state ("PARAMS");
    // Track index 2 stores its path under the t3_ prefix.
    state.setProperty ("t3_samplePath", Paths::legacyMusicRoot().getFullPathName() + "/Recordings/take.wav",
                       nullptr);
    VelmoraProcessor p;
    p.applyState (state);
    // The track holds a sample and the stored path now names the current location.
    EXPECT_NE (p.getTrack (2).sample, nullptr);
    EXPECT_EQ (p.getValueTreeState().state.getProperty ("t3_samplePath").toString(), moved.getFullPathName());
}

// Runs every test through runTestsWithTemporaryHome, so the home() used above is whatever home
// that helper provides.
int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv);
}
