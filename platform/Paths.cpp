/*
 * Works out where per-user settings, all-users settings and packs, the music root and the
 * downloads folder lie on each platform. It also moves legacy "Velmora" folders and settings files
 * to the current names. Each migration and the downloads lookup runs at most once per process,
 * because each is held in a function-local static; later calls return the kept answer. The path
 * checks at the end (regular file, lying inside a folder, legacy path rewrite) serve the code that
 * loads samples named by presets.
 */
#include "platform/Paths.h"

#include "platform/Launch.h"

#include <atomic>

#if ! JUCE_WINDOWS
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#endif

namespace Paths
{
namespace
{
const char* const appName = "Velmorra";
const char* const legacyName = "Velmora";
const char* const settingsName = "Velmorra.settings";
const char* const legacySettingsName = "Velmora.settings";
} // namespace

bool moveFile (const juce::File& from, const juce::File& to)
{
    return from.moveFileTo (to);
}

juce::File applicationSupport()
{
    const auto data = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    return data.getChildFile ("Application Support");
#else
    return data; // ~/.config
#endif
}

juce::File settingsFolder()
{
    return applicationSupport().getChildFile (appName);
}

juce::File settingsFile()
{
    return settingsFolder().getChildFile (settingsName);
}

juce::File systemFolder()
{
#if JUCE_MAC
    return juce::File ("/Library/Application Support").getChildFile (appName);
#else
    return juce::File ("/usr/share/velmorra");
#endif
}

juce::File systemSettingsFile()
{
    return systemFolder().getChildFile (settingsName);
}

juce::File systemPacks()
{
    return systemFolder().getChildFile ("Packs");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File legacyMusicRoot()
{
    return musicFolder().getChildFile (legacyName);
}

// The folder moves only when no current one exists, so a failed or skipped move never overwrites
// anything. Then, for example, a Velmora.settings inside the moved folder becomes
// Velmorra.settings, and a stray one beside the folder is renamed in place. The mover's result is
// ignored: a failure just leaves that item where it was.
void migrateSettingsIn (const juce::File& applicationData, const Mover& mover)
{
    const auto current = applicationData.getChildFile (appName);
    const auto legacy = applicationData.getChildFile (legacyName);
    if (! current.exists() && legacy.isDirectory())
        mover (legacy, current);

    // The folder first, then the file inside it, then a stray legacy file beside the folder.
    for (const auto& folder : { current, applicationData })
    {
        const auto file = folder.getChildFile (settingsName);
        const auto legacyFile = folder.getChildFile (legacySettingsName);
        if (! file.exists() && legacyFile.existsAsFile())
            mover (legacyFile, file);
    }
}

juce::File migrateMusicRootIn (const juce::File& music, const Mover& mover)
{
    const auto current = music.getChildFile (appName);
    const auto legacy = music.getChildFile (legacyName);
    // The current path is returned even when the move fails or neither folder exists, so callers
    // always get the new name.
    if (! current.exists() && legacy.isDirectory())
        mover (legacy, current);
    return current;
}

void migrateSettings()
{
    // Static initialisation runs the lambda once even when several threads call at the same time.
    static const bool done = []
    {
        migrateSettingsIn (applicationSupport());
        return true;
    }();
    juce::ignoreUnused (done);
}

juce::File musicRoot()
{
    // Kept for the process; the first call performs the migration.
    static const juce::File root = migrateMusicRootIn (musicFolder());
    return root;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = appName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_MAC
    options.folderName = appName; // the settings folder inside "Application Support"
#else
    options.folderName = ".config/Velmorra"; // relative to the home folder
#endif
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openSystemSettings()
{
#if JUCE_MAC
    return {};
#else
    // The framework would look under /var; ours live with the system-wide packs.
    auto options = settingsOptions();
    options.commonToAllUsers = true;
    // The explicit file wins over the options' folder, so only the all-users flag and the storage
    // settings of the options apply.
    return std::make_unique<juce::PropertiesFile> (systemSettingsFile(), options);
#endif
}

juce::File privateDownloads()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".cache/velmorra/downloads");
}

namespace
{
juce::File findDownloadsFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
#if JUCE_MAC
    const auto downloads = home.getChildFile ("Downloads");
    if (downloads.isDirectory())
        return downloads;
#else
    // The 3000 ms limit bounds how long the first downloadsFolder() call can block. The trim drops
    // the trailing newline of the printed line.
    const auto answer = Launch::output ({ "xdg-user-dir", "DOWNLOAD" }, 3000).trim();
    // A relative or empty answer (from a timeout or a missing helper) becomes an empty File, which
    // fails the checks below.
    const juce::File folder (juce::File::isAbsolutePath (answer) ? answer : juce::String());
    // xdg-user-dir answers the home folder itself when no download folder is set.
    if (answer.isNotEmpty() && folder.isDirectory() && folder != home)
        return folder;
    if (home.getChildFile ("Downloads").isDirectory())
        return home.getChildFile ("Downloads");
#endif
    // Never a shared temporary folder: another user could place or swap files there.
    const auto own = privateDownloads();
#if ! JUCE_WINDOWS
    // createDirectory also succeeds for a folder that already exists, so the 0700 owner-only mode
    // is applied again on each run.
    if (own.createDirectory())
        ::chmod (own.getFullPathName().toRawUTF8(), 0700);
#else
    own.createDirectory();
#endif
    return own;
}

std::atomic<bool> downloadsResolved{ false };
} // namespace

juce::File downloadsFolder()
{
    static const juce::File folder = []
    {
        auto found = findDownloadsFolder();
        // Set only after the search has finished, so a true from downloadsFolderKnown() means the
        // static is ready and downloadsFolder() will not block.
        downloadsResolved = true;
        return found;
    }();
    return folder;
}

bool downloadsFolderKnown()
{
    return downloadsResolved.load();
}

bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts and a link to a FIFO does
    // not. An empty path is refused before stat is called.
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISREG (info.st_mode);
#endif
}

bool isInside (const juce::File& file, const juce::File& folder)
{
#if JUCE_WINDOWS
    return file.isAChildOf (folder);
#else
    // realpath fails on a path that does not exist, which gives an empty string and so a false
    // result.
    const auto resolved = [] (const juce::File& f) -> juce::String
    {
        char buffer[PATH_MAX];
        return ::realpath (f.getFullPathName().toRawUTF8(), buffer) != nullptr
                   ? juce::String::fromUTF8 (buffer)
                   : juce::String();
    };
    const auto path = resolved (file), root = resolved (folder);
    // The slash stops a sibling like "/a/Packs2" from matching the root "/a/Packs". A folder is
    // not inside itself.
    return path.isNotEmpty() && root.isNotEmpty() && path.startsWith (root.trimCharactersAtEnd ("/") + "/");
#endif
}

// Only an absolute path that is missing now is rewritten. Relative paths, and paths outside the
// legacy root, are returned unchanged.
juce::String resolveLegacy (const juce::String& path)
{
    if (path.isEmpty())
        return path;
    if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
        return path;

    const auto prefix = legacyMusicRoot().getFullPathName() + "/";
    // For example, "<music>/Velmora/Packs/a.wav" becomes "<music>/Velmorra/Packs/a.wav". Calling
    // musicRoot() here runs the music migration if it has not run yet.
    if (path.startsWith (prefix))
        return musicRoot().getFullPathName() + "/" + path.substring (prefix.length());
    return path;
}
} // namespace Paths
