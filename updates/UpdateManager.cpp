/*
 * Checks a release manifest, fetches the installer it names into the downloads folder, checks its
 * SHA-256 and opens it. Each slow step runs as a Task thread that the manager owns and stops in
 * its destructor. Each result returns to the message thread through MessageManager::callAsync,
 * guarded by the weak reference `self`. The version, address, file name and digest found by a
 * check are kept in the settings file. A download fixes the address and digest it started with,
 * writes to a ".part" sibling, and moves that onto the installer's name only after the digest
 * matches.
 */
#include "updates/UpdateManager.h"

#include "platform/Launch.h"
#include "platform/Paths.h"

#include <juce_cryptography/juce_cryptography.h>

#include <utility>

namespace
{
// An automatic check is due only once more than this many milliseconds have passed since the last
// successful check.
constexpr juce::int64 dayMs = 86400LL * 1000;
// The download cap is 2 GiB, used when the manifest gave no size or a larger one. With
// expectedBytes at 50 MB, the limit is 50 MB.
constexpr juce::int64 largestDownload = 2LL * 1024 * 1024 * 1024;
// Bytes read per pass of the download loop; progress is reported once per pass.
constexpr int bufferSize = 32768;

// Exactly 64 lowercase hex characters. An uppercase digest fails here, which is why the stored
// digest is lowercased on load.
bool isDigest (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

// An accepted installer name must end in one of these and have at least one character before the
// extension.
juce::StringArray installerExtensions()
{
#if JUCE_MAC
    return { ".pkg", ".dmg" };
#else
    return { ".deb", ".AppImage", ".tar.gz" };
#endif
}
} // namespace

//==============================================================================
// A short job on a thread of its own, owned by the manager: stopping it cancels its network
// stream and waits for it, so nothing it touches is gone while it runs.
class UpdateManager::Task : public juce::Thread
{
public:
    explicit Task (std::function<void (Task&)> work)
        : juce::Thread ("Velmorra update"), body (std::move (work))
    {
    }
    // Signalling exit makes the body return after its blocking call, and cancelling the token
    // wakes a blocked network stream. stopThread(-1) then waits with no timeout, so the body never
    // outlives what it touches.
    ~Task() override
    {
        signalThreadShouldExit();
        cancelToken.cancel();
        stopThread (-1);
    }
    void run() override { body (*this); }
    // Handed to the network calls so the destructor can interrupt them.
    Updates::Cancel cancelToken;

private:
    std::function<void (Task&)> body;
};

namespace
{
// Streams `url` into `file`, never past `limit` bytes; the reason when it fails, else empty.
juce::String downloadInto (const juce::URL& url, const juce::File& file, juce::int64 limit,
                           Updates::Cancel& cancel,
                           const std::function<void (juce::int64, juce::int64)>& progress)
{
    juce::String error;
    auto stream = Updates::openStream (url, error, &cancel);
    if (stream == nullptr)
        return error.isNotEmpty() ? error : "NO CONNECTION";
    // Every return after the stream opens goes through this, so the token is detached from the
    // stream before it is destroyed.
    const auto detached = [&cancel] { cancel.attach (nullptr); };
    const auto total = stream->getTotalLength();
    // A length of -1 (unknown) passes here; the byte count is checked again against the limit
    // after each chunk.
    if (total > limit)
        return detached(), "INSTALLER TOO LARGE";
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return detached(), "CANNOT WRITE THE DOWNLOAD";
    juce::HeapBlock<char> buffer (bufferSize);
    juce::int64 done = 0;
    while (! cancel.stopped() && ! stream->isExhausted())
    {
        const int read = stream->read (buffer.get(), bufferSize);
        // A negative read, or a zero read with a stream error, is a failure. A zero read without
        // an error just ends the loop.
        if (read < 0 || (read == 0 && stream->isError()))
            return detached(), "DOWNLOAD FAILED";
        if (read == 0)
            break;
        done += read;
        if (done > limit)
            return detached(), "INSTALLER TOO LARGE";
        if (! out.write (buffer.get(), (size_t) read))
            return detached(), "CANNOT WRITE THE DOWNLOAD";
        progress (done, total);
    }
    out.flush();
    detached();
    if (cancel.stopped())
        return "CANCELLED";
    // Success needs no stream error, a good write status, and either an unknown total or an exact
    // byte count. For example, total 1000 with done 900 gives "DOWNLOAD FAILED".
    return ! stream->isError() && out.getStatus().wasOk() && (total <= 0 || done == total)
               ? juce::String()
               : "DOWNLOAD FAILED";
}

// The digest of a file, read in pieces so a stop request ends it early (with no answer).
juce::String digestUnlessStopped (const juce::File& file, juce::Thread& thread)
{
    // Wraps the file stream so that once the thread is told to exit, reads return 0 and the stream
    // reports exhaustion. SHA256 then stops early, and the partial digest is thrown away below.
    struct Stoppable : juce::InputStream
    {
        Stoppable (juce::InputStream& s, juce::Thread& t) : source (s), owner (t) {}
        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return owner.threadShouldExit() || source.isExhausted(); }
        int read (void* dest, int bytes) override
        {
            return owner.threadShouldExit() ? 0 : source.read (dest, bytes);
        }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 p) override { return source.setPosition (p); }
        juce::InputStream& source;
        juce::Thread& owner;
    };
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    Stoppable stoppable (in, thread);
    // The hex string comes out with spaces; these are removed and the text lowercased so it
    // compares with the stored digest.
    const auto digest = juce::SHA256 (stoppable).toHexString().removeCharacters (" ").toLowerCase();
    return thread.threadShouldExit() ? juce::String() : digest;
}
} // namespace

//==============================================================================
UpdateManager::UpdateManager() : self (this)
{
    // The folder lookup may be slow, so it starts on its own thread as soon as the manager exists.
    if (! Paths::downloadsFolderKnown())
        findDownloadsFolder();
    auto& file = settings->get();
    latestVersion = file.getValue ("updateLatest", {});
    downloadUrl = file.getValue ("updateUrl", Updates::downloadPage());
    fileName = file.getValue ("updateFile", {});
    // Lowercased so that isDigest accepts a digest stored in uppercase.
    sha256 = file.getValue ("updateSha256", {}).toLowerCase();
    // A settings file written by an older build may hold an address a manifest chose: only a
    // plain installer path on the site, or the download page, is taken from it.
    if (fileName.isNotEmpty() &&
        (! Updates::isAcceptedFileName (fileName) || ! Updates::isDownloadAddress (juce::URL (downloadUrl))))
    {
        fileName.clear();
        sha256.clear();
        downloadUrl = Updates::downloadPage();
    }
    else if (fileName.isEmpty())
    {
        // Without an installer name there is nothing to download, so only the download page is
        // used.
        downloadUrl = Updates::downloadPage();
    }
    const auto lastCheck = file.getValue ("updateLastCheck", "0").trim();
    // A stored value with anything but digits counts as never checked (0), which makes an
    // automatic check due at once.
    lastCheckTime = lastCheck.containsOnly ("0123456789") ? lastCheck.getLargeIntValue() : 0;
    // The starting state comes from what was saved: no version gives notChecked, a newer one gives
    // updateAvailable, anything else gives upToDate.
    checkState = latestVersion.isEmpty()                                                   ? notChecked
                 : Updates::compareVersions (latestVersion, Updates::currentVersion()) > 0 ? updateAvailable
                                                                                           : upToDate;
}

UpdateManager::~UpdateManager()
{
    // The threads call back into this object: end them before anything goes.
    const bool midDownload = downloadTask != nullptr && downloadTask->isThreadRunning();
    checkTask.reset();
    downloadTask.reset();
    verifyTask.reset();
    folderTask.reset();
    // Only an interrupted download leaves a partial file behind, so only then is it removed.
    if (midDownload && partFile != juce::File())
        partFile.deleteFile();
    // Invalidates `self`, so callbacks still queued on the message thread find no manager and do
    // nothing.
    masterReference.clear();
}

// Lets a thread that captured `this` post work that runs only if the manager still exists when the
// message thread gets to it.
void UpdateManager::notifyAsync (std::function<void (UpdateManager&)> fn)
{
    juce::MessageManager::callAsync (
        [weak = self, fn = std::move (fn)]
        {
            if (auto* manager = weak.get())
                fn (*manager);
        });
}

bool UpdateManager::getAutoCheck() const
{
    return settings->get().getBoolValue ("updateAutoCheck", true);
}

void UpdateManager::setAutoCheck (bool on)
{
    auto& file = settings->get();
    file.setValue ("updateAutoCheck", on);
    file.saveIfNeeded();
    sendChangeMessage();
}

bool UpdateManager::automaticCheckDue() const
{
    // With lastCheckTime at 0 and auto-check on, this is true as soon as nothing is busy.
    return getAutoCheck() && ! isBusy() && juce::Time::currentTimeMillis() - lastCheckTime > dayMs;
}

bool UpdateManager::hasInstaller() const
{
    // An installer can be fetched only with both an acceptable name and a well-formed digest.
    return installerName (fileName).isNotEmpty() && isDigest (sha256);
}

// Any ".." path segment rejects the whole name. Otherwise only the last segment is kept:
// "builds/Setup.pkg" becomes "Setup.pkg", while "a/../Setup.pkg" gives an empty name.
juce::String UpdateManager::installerName (const juce::String& name)
{
    if (juce::StringArray::fromTokens (name, "/", {}).contains (".."))
        return {};
    const auto last = name.fromLastOccurrenceOf ("/", false, false);
    return isSafeFileName (last) ? last : juce::String();
}

//==============================================================================
void UpdateManager::checkNow (bool installIfNewer)
{
    // One thing at a time: a check while downloading could change what the download is checked
    // against.
    if (isBusy())
        return;
    // downloadAndInstall refuses to start while the state is checking.
    checkState = checking;
    sendChangeMessage();
    // Resetting waits for any earlier check thread to finish before the new one starts.
    checkTask.reset();
    const auto address = Updates::manifestAddress();
    checkTask = std::make_unique<Task> (
        [weak = self, address, installIfNewer] (Task& task)
        {
            auto result = Updates::fetch (address, &task.cancelToken);
            // A stopped task drops its result rather than posting it.
            if (task.threadShouldExit())
                return;
            juce::MessageManager::callAsync (
                [weak, result, installIfNewer]
                {
                    auto* manager = weak.get();
                    if (manager == nullptr)
                        return;
                    auto& m = *manager;
                    const auto& current = Updates::currentVersion();
                    if (result.ok)
                    {
                        // On success every installer field is replaced together, so the name,
                        // address and digest always come from the same manifest.
                        m.latestVersion = result.version;
                        m.downloadUrl = result.url;
                        m.fileName = result.fileName;
                        m.sha256 = result.sha256;
                        m.expectedBytes = result.bytes;
                        m.lastCheckTime = juce::Time::currentTimeMillis();
                        m.lastError.clear();
                        m.checkState = Updates::compareVersions (m.latestVersion, current) > 0
                                           ? updateAvailable
                                           : upToDate;
                        auto& file = m.settings->get();
                        file.setValue ("updateLatest", m.latestVersion);
                        file.setValue ("updateUrl", m.downloadUrl);
                        file.setValue ("updateFile", m.fileName);
                        file.setValue ("updateSha256", m.sha256);
                        file.setValue ("updateLastCheck", juce::String (m.lastCheckTime));
                        file.saveIfNeeded();
                    }
                    else
                    {
                        m.lastError = result.error;
                        // A failed check keeps updateAvailable when a newer version was already
                        // known, so the offer survives a dropped connection; otherwise the state
                        // is noConnection.
                        m.checkState = m.latestVersion.isNotEmpty() &&
                                               Updates::compareVersions (m.latestVersion, current) >= 1
                                           ? updateAvailable
                                           : noConnection;
                    }
                    m.sendChangeMessage();
                    // The update-and-install path: the download follows straight from the check's
                    // result on the message thread.
                    if (installIfNewer && m.checkState == updateAvailable)
                        m.downloadAndInstall();
                });
        });
    // When the thread cannot start, the state leaves checking at once so the face does not wait
    // forever.
    if (! checkTask->startThread())
    {
        checkState = noConnection;
        sendChangeMessage();
    }
}

bool UpdateManager::isSafeFileName (const juce::String& name)
{
    // Examples on the Mac: ".pkg" fails for its leading dot, "Setup" fails for lacking an
    // extension, and "Setup.pkg" passes.
    if (name.isEmpty() || name.length() > 200 || name.startsWithChar ('.'))
        return false;
    if (! name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"))
        return false;
    for (const auto& extension : installerExtensions())
        if (name.endsWith (extension) && name.length() > extension.length())
            return true;
    return false;
}

bool UpdateManager::opensThings()
{
    // While a test names the manifest nothing is opened, unless the test asks for it (with an
    // opener of its own first on PATH).
    return ! Updates::testing() || juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_OPEN", {}) == "1";
}

void UpdateManager::openInBrowser (const juce::String& url)
{
    // The browser only ever gets an address on the product's own site: whatever else a
    // manifest names becomes the download page.
    const auto address = Updates::isSiteAddress (juce::URL (url)) ? url : Updates::downloadPage();
    // Recorded whether or not anything is opened, so the address chosen stays readable.
    lastBrowserRequest = address;
    if (opensThings())
        Launch::openUrl (juce::URL (address));
}

void UpdateManager::setDownloadState (int state, const juce::String& error)
{
    downloadState = state;
    lastError = error;
    sendChangeMessage();
}

void UpdateManager::downloadAndInstall()
{
    // A second request during a download, verification or check is ignored.
    if (downloadState == downloading || downloadState == verifying || checkState == checking)
        return;

    // Installer names from the manifest are only ever a plain file name in the download
    // folder; anything else sends the user to the download page instead.
    const auto name = installerName (fileName);
    // The manifest named a file, but it failed installerName's rules.
    if (fileName.isNotEmpty() && name.isEmpty())
    {
        // Not a name we write: the product's download page, not an address built from it.
        openInBrowser (Updates::downloadPage());
        return;
    }
    // Without a usable name, a valid digest, an allowed address, or with a file: address, the user
    // is sent to the browser instead of downloading.
    if (name.isEmpty() || ! isDigest (sha256) || ! Updates::isAllowedUrl (juce::URL (downloadUrl)) ||
        juce::URL (downloadUrl).getScheme().equalsIgnoreCase ("file"))
    {
        openInBrowser (downloadUrl);
        return;
    }
    if (! Paths::downloadsFolderKnown())
    {
        // Found on a thread of its own (it may ask xdg-user-dir); the request goes on from there.
        installWhenFolderKnown = true;
        if (folderTask == nullptr || ! folderTask->isThreadRunning())
            findDownloadsFolder();
        return;
    }
    const auto folder = Paths::downloadsFolder();
    const auto target = folder.getChildFile (name);
    // Makes sure the installer lands directly in the downloads folder and nowhere else.
    if (target.getParentDirectory() != folder)
    {
        openInBrowser (downloadUrl);
        return;
    }
    targetFile = target;
    partFile = targetFile.getSiblingFile (targetFile.getFileName() + ".part");

    // What the download is checked against is fixed now, whatever a later check brings.
    const auto url = downloadUrl, digest = sha256;
    if (! targetFile.existsAsFile())
    {
        startDownload (url, digest);
        return;
    }
    // An installer already there is checked off the message thread; a good one opens at once.
    setDownloadState (verifying);
    verify (targetFile, digest,
            [url, digest] (UpdateManager& m, bool matches)
            {
                if (matches)
                    m.launch();
                else
                    m.startDownload (url, digest);
            });
}

void UpdateManager::startDownload (const juce::String& url, const juce::String& digest)
{
    // Any stale partial file from an earlier attempt is removed before writing starts.
    partFile.deleteFile();
    downloadProgress = 0.0f;
    setDownloadState (downloading);
    // The smaller of the manifest's size and the cap: a size of 0 or less means unknown and uses
    // the cap alone.
    const auto limit = expectedBytes > 0 ? std::min (expectedBytes, largestDownload) : largestDownload;
    downloadTask.reset();
    downloadTask = std::make_unique<Task> (
        [this, url, part = partFile, limit, digest] (Task& task)
        {
            const auto error =
                downloadInto (juce::URL (url), part, limit, task.cancelToken,
                              [this] (juce::int64 done, juce::int64 total) { progress (done, total); });
            // When stopping, nothing is posted; the destructor deals with the partial file.
            if (! task.threadShouldExit())
                notifyAsync (
                    [error, digest] (UpdateManager& m)
                    {
                        if (error.isNotEmpty())
                        {
                            m.partFile.deleteFile();
                            m.setDownloadState (downloadFailed, error);
                            return;
                        }
                        m.setDownloadState (verifying);
                        m.verify (m.partFile, digest,
                                  [] (UpdateManager& manager, bool matches)
                                  {
                                      if (! matches)
                                      {
                                          manager.partFile.deleteFile();
                                          manager.setDownloadState (checksumMismatch, "CHECKSUM MISMATCH");
                                          return;
                                      }
                                      // The verified part file takes the installer's name; if it
                                      // cannot be moved, it is removed and the state says so.
                                      manager.targetFile.deleteFile();
                                      if (! manager.partFile.moveFileTo (manager.targetFile))
                                      {
                                          manager.partFile.deleteFile();
                                          manager.setDownloadState (downloadFailed,
                                                                    "CANNOT PLACE THE INSTALLER");
                                          return;
                                      }
                                      manager.launch();
                                  });
                    });
        });
    if (! downloadTask->startThread())
    {
        downloadTask.reset();
        partFile.deleteFile();
        setDownloadState (downloadFailed, "DOWNLOAD FAILED");
    }
}

void UpdateManager::verify (const juce::File& file, const juce::String& digest,
                            std::function<void (UpdateManager&, bool)> then)
{
    // Only one verification runs at a time; resetting waits for the previous one.
    verifyTask.reset();
    verifyTask = std::make_unique<Task> (
        [weak = self, file, digest, then] (Task& task)
        {
            const auto actual = digestUnlessStopped (file, task);
            if (task.threadShouldExit())
                return;
            juce::MessageManager::callAsync (
                [weak, matches = actual == digest, then]
                {
                    if (auto* manager = weak.get())
                        then (*manager, matches);
                });
        });
    if (! verifyTask->startThread())
        setDownloadState (downloadFailed, "DOWNLOAD FAILED");
}

void UpdateManager::progress (juce::int64 downloaded, juce::int64 total)
{
    // With no known total, no fraction can be given and nothing is reported.
    if (total < 1)
        return;
    const auto fraction = (float) ((double) downloaded / (double) total);
    // Change messages are sent only when progress grows by at least one percent. Going from 0.005
    // to 0.012 notifies; going to 0.009 does not.
    if (fraction - downloadProgress.load() >= 0.01f)
    {
        downloadProgress = fraction;
        notifyAsync ([] (UpdateManager& m) { m.sendChangeMessage(); });
    }
}

// The same digest form as the threaded check, computed on the calling thread; empty when the file
// cannot be opened.
juce::String UpdateManager::digestOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString().removeCharacters (" ").toLowerCase();
}

bool UpdateManager::openInstaller (const juce::File& file)
{
    // An AppImage would run as it is opened: show it instead, for the user to start.
    if (file.getFileName().endsWith (".AppImage"))
        return Launch::reveal (file);
    return Launch::openFile (file);
}

void UpdateManager::findDownloadsFolder()
{
    folderTask.reset();
    folderTask = std::make_unique<Task> (
        [weak = self] (Task& task)
        {
            // The result is not used here; once this returns, downloadAndInstall asks Paths for
            // the folder itself.
            Paths::downloadsFolder();
            if (task.threadShouldExit())
                return;
            juce::MessageManager::callAsync (
                [weak]
                {
                    auto* manager = weak.get();
                    // The exchange clears the flag, so one pending request resumes at most once.
                    if (manager == nullptr || ! std::exchange (manager->installWhenFolderKnown, false))
                        return;
                    manager->downloadAndInstall();
                });
        });
    folderTask->startThread();
}

void UpdateManager::launch()
{
    // When nothing may be opened, the state still moves to installerOpened, so the whole flow
    // completes.
    if (opensThings())
    {
        if (! targetFile.existsAsFile() || ! openInstaller (targetFile))
        {
            setDownloadState (downloadFailed, "COULD NOT OPEN THE INSTALLER");
            return;
        }
    }
    setDownloadState (installerOpened);
}
