#pragma once

#include "platform/SettingsFile.h"
#include "updates/Updates.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// The update check and installer download, one shared instance per process (hold it through
// juce::SharedResourcePointer<UpdateManager>). Results are kept in the settings file; every
// state change is broadcast. The manifest is untrusted: only a plain installer file name is
// written, only into the download folder, only from HTTPS.
class UpdateManager : public juce::ChangeBroadcaster
{
public:
    enum CheckState
    {
        notChecked,
        checking,
        upToDate,
        updateAvailable,
        noConnection
    };
    enum DownloadState
    {
        idle,
        downloading,
        verifying,
        installerOpened,
        downloadFailed,
        checksumMismatch
    };

    UpdateManager();
    ~UpdateManager() override;

    void checkNow (bool installIfNewer);
    void downloadAndInstall();
    void launch();
    // Runs `fn` on the message thread later, if this manager still exists then.
    void notifyAsync (std::function<void (UpdateManager&)> fn);

    int getCheckState() const { return checkState; }
    int getDownloadState() const { return downloadState; }
    float getDownloadProgress() const { return downloadProgress.load(); }
    const juce::String& getLatestVersion() const { return latestVersion; }
    const juce::String& getDownloadUrl() const { return downloadUrl; }
    const juce::String& getFileName() const { return fileName; }
    const juce::String& getSha256() const { return sha256; }
    juce::int64 getLastCheckTime() const { return lastCheckTime; }
    const juce::File& getTargetFile() const { return targetFile; }
    // Why the last check or download failed, in a few words for the screen; empty otherwise.
    const juce::String& getLastError() const { return lastError; }
    bool isBusy() const
    {
        return checkState == checking || downloadState == downloading || downloadState == verifying;
    }
    bool hasInstaller() const;
    // The last address handed (or, under test, not handed) to the browser.
    const juce::String& getLastBrowserRequest() const { return lastBrowserRequest; }

    bool getAutoCheck() const;
    void setAutoCheck (bool on);
    // The automatic check at start: switched on, not running, and a day since the last one.
    bool automaticCheckDue() const;

    // An installer name from a manifest that may be written: one plain file name of safe
    // characters with an installer extension of this platform.
    static bool isSafeFileName (const juce::String& name);
    // The file name an installer from the manifest is saved under: the last part of `fileName`
    // when that part is safe and no part climbs (".."); empty otherwise.
    static juce::String installerName (const juce::String& fileName);
    // SHA-256 of a file as 64 lower-case hexadecimal digits.
    static juce::String digestOf (const juce::File& file);

    // From the download's thread: how far it got.
    void progress (juce::int64 downloaded, juce::int64 total);

private:
    class Task;
    void setDownloadState (int state, const juce::String& error = {});
    void openInBrowser (const juce::String& url);
    static bool opensThings();
    // Finds the download folder off the message thread; a download asked for meanwhile goes on then.
    void findDownloadsFolder();
    bool openInstaller (const juce::File& file);
    void startDownload (const juce::String& url, const juce::String& digest);
    // Compares a file's digest on a thread of its own; the answer comes on the message thread.
    void verify (const juce::File& file, const juce::String& digest,
                 std::function<void (UpdateManager&, bool)> then);

    juce::SharedResourcePointer<SettingsFile> settings;
    int checkState = notChecked;
    juce::String latestVersion, downloadUrl, fileName, sha256, lastError, lastBrowserRequest;
    juce::int64 lastCheckTime = 0, expectedBytes = 0;
    int downloadState = idle;
    bool installWhenFolderKnown = false;
    std::atomic<float> downloadProgress{ 0.0f };
    juce::File targetFile, partFile;
    // The threads of the check, the download and the digest: each is stopped (its network
    // stream cancelled) and joined before this object goes.
    std::unique_ptr<Task> checkTask, downloadTask, verifyTask, folderTask;
    juce::WeakReference<UpdateManager>::Master masterReference;
    juce::WeakReference<UpdateManager> self;
    friend class juce::WeakReference<UpdateManager>;

    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
};
