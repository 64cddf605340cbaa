#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

// Where Velmorra keeps its files, and their migration from the legacy "Velmora" names. Every
// difference between the platforms' folders lives here.
//   macOS: settings in ~/Library/Application Support/Velmorra, all-users settings and packs in
//          /Library/Application Support/Velmorra, music root ~/Music/Velmorra.
//   Linux: settings in ~/.config/Velmorra, all-users settings and packs in /usr/share/velmorra,
//          music root in the user's music folder (~/Music) + "Velmorra".
namespace Paths
{
// Moves `from` to `to`; false when the move failed. Tests replace it to simulate failures.
using Mover = std::function<bool (const juce::File& from, const juce::File& to)>;
bool moveFile (const juce::File& from, const juce::File& to);

// The per-user application-data folder that holds the settings folder.
juce::File applicationSupport();
juce::File settingsFolder();
juce::File settingsFile();
// The all-users folder: fallback settings and system-wide packs.
juce::File systemFolder();
juce::File systemSettingsFile();
juce::File systemPacks();
juce::File musicFolder();

// The music root (presets, packs, recordings), migrated from its legacy name on first use.
juce::File musicRoot();
juce::File legacyMusicRoot();

// Settings migration, run once per process however often it is called.
void migrateSettings();

// The steps behind the two migrations, on given folders; a failed move leaves the old
// place alone and the rest goes on.
void migrateSettingsIn (const juce::File& applicationData, const Mover& mover = moveFile);
juce::File migrateMusicRootIn (const juce::File& music, const Mover& mover = moveFile);

// Options of the settings file (one per user, XML, saved 3 s after a change).
juce::PropertiesFile::Options settingsOptions();

// The all-users settings where the framework's own choice differs from ours (Linux), else null.
std::unique_ptr<juce::PropertiesFile> openSystemSettings();

// Where downloaded installers go: the user's Downloads folder (on Linux the XDG download
// folder, else ~/Downloads when it exists), else `privateDownloads()`. The first call may run
// xdg-user-dir, so make it off the message thread; the answer is kept for the whole run.
juce::File downloadsFolder();
// True once `downloadsFolder()` has its answer, so that a call returns at once.
bool downloadsFolderKnown();
// The fallback: a folder of our own in the cache, never a shared temporary one.
juce::File privateDownloads();

// A regular file (after symbolic links): not a folder, a FIFO, a device or a socket, which
// could block or never end when read.
bool isRegularFile (const juce::File& file);
// `file` lies inside `folder` once ".." and symbolic links are resolved in both; false when
// either cannot be resolved (a missing file is not inside anything).
bool isInside (const juce::File& file, const juce::File& folder);

// A stored path that still points into the legacy music folder, moved to the current one.
juce::String resolveLegacy (const juce::String& path);
} // namespace Paths
