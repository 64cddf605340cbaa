#include "updates/UpdateManager.h"

#include "app/Paths.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
constexpr juce::int64 dayMs = 86400LL * 1000;
constexpr juce::int64 largestDownload = 2LL * 1024 * 1024 * 1024;
constexpr int bufferSize = 32768;

bool isDigest (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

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
// Streams the installer into the ".part" file on its own thread: only over allowed addresses
// (each redirect checked), never past the expected size.
class UpdateManager::Download : public juce::Thread
{
public:
    Download (UpdateManager& m, juce::URL u, juce::File f, juce::int64 l)
        : juce::Thread ("Velmorra download"), owner (m), url (std::move (u)), file (std::move (f)), limit (l)
    {
    }
    ~Download() override
    {
        cancel();
        stopThread (20000);
    }

    void cancel()
    {
        signalThreadShouldExit();
        const juce::ScopedLock lock (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }

    void run() override
    {
        juce::String error;
        auto opened = Updates::openStream (url, error);
        {
            const juce::ScopedLock lock (streamLock);
            stream = std::move (opened);
        }
        if (stream == nullptr)
            return owner.finished (false, error.isNotEmpty() ? error : "NO CONNECTION");

        const auto total = stream->getTotalLength();
        if (total > limit)
            return owner.finished (false, "INSTALLER TOO LARGE");
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return owner.finished (false, "CANNOT WRITE THE DOWNLOAD");

        juce::HeapBlock<char> buffer (bufferSize);
        juce::int64 done = 0;
        while (! threadShouldExit() && ! stream->isExhausted())
        {
            const int read = stream->read (buffer.get(), bufferSize);
            if (read < 0 || (read == 0 && ! stream->isExhausted() && stream->isError()))
                return owner.finished (false, "DOWNLOAD FAILED");
            if (read == 0)
                break;
            done += read;
            if (done > limit)
                return owner.finished (false, "INSTALLER TOO LARGE");
            if (! out.write (buffer.get(), (size_t) read))
                return owner.finished (false, "CANNOT WRITE THE DOWNLOAD");
            owner.progress (done, total);
        }
        out.flush();
        if (threadShouldExit())
            return;
        owner.finished (! stream->isError() && out.getStatus().wasOk() && (total <= 0 || done == total),
                        "DOWNLOAD FAILED");
    }

private:
    UpdateManager& owner;
    juce::URL url;
    juce::File file;
    juce::int64 limit;
    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
};

//==============================================================================
UpdateManager::UpdateManager() : self (this)
{
    auto& file = settings->get();
    latestVersion = file.getValue ("updateLatest", {});
    downloadUrl = file.getValue ("updateUrl", Updates::siteUrl() + "/#download");
    fileName = file.getValue ("updateFile", {});
    sha256 = file.getValue ("updateSha256", {}).toLowerCase();
    const auto lastCheck = file.getValue ("updateLastCheck", "0").trim();
    lastCheckTime = lastCheck.containsOnly ("0123456789") ? lastCheck.getLargeIntValue() : 0;
    checkState = latestVersion.isEmpty()                                                   ? notChecked
                 : Updates::compareVersions (latestVersion, Updates::currentVersion()) > 0 ? updateAvailable
                                                                                           : upToDate;
}

UpdateManager::~UpdateManager()
{
    // The download's thread calls back into this object: end it before anything goes.
    stopDownload();
    masterReference.clear();
}

void UpdateManager::stopDownload()
{
    if (download == nullptr)
        return;
    download.reset();
    if (partFile != juce::File())
        partFile.deleteFile();
}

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
    return getAutoCheck() && checkState != checking &&
           juce::Time::currentTimeMillis() - lastCheckTime > dayMs;
}

bool UpdateManager::hasInstaller() const
{
    return isSafeFileName (fileName) && isDigest (sha256);
}

//==============================================================================
void UpdateManager::checkNow (bool installIfNewer)
{
    checkState = checking;
    sendChangeMessage();
    Updates::check (
        [weak = self, installIfNewer] (Updates::Result result)
        {
            auto* manager = weak.get();
            if (manager == nullptr)
                return;
            auto& m = *manager;
            const auto& current = Updates::currentVersion();
            if (result.ok)
            {
                m.latestVersion = result.version;
                m.downloadUrl = result.url;
                m.fileName = result.fileName;
                m.sha256 = result.sha256;
                m.expectedBytes = result.bytes;
                m.lastCheckTime = juce::Time::currentTimeMillis();
                m.lastError.clear();
                m.checkState =
                    Updates::compareVersions (m.latestVersion, current) > 0 ? updateAvailable : upToDate;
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
                m.checkState =
                    m.latestVersion.isNotEmpty() && Updates::compareVersions (m.latestVersion, current) >= 1
                        ? updateAvailable
                        : noConnection;
            }
            m.sendChangeMessage();
            if (installIfNewer && m.checkState == updateAvailable)
                m.downloadAndInstall();
        });
}

bool UpdateManager::isSafeFileName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > 200 || name.startsWithChar ('.'))
        return false;
    if (! name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"))
        return false;
    for (const auto& extension : installerExtensions())
        if (name.endsWith (extension) && name.length() > extension.length())
            return true;
    return false;
}

void UpdateManager::openInBrowser (const juce::String& url)
{
    // Only ever HTTPS: a manifest must not make the browser open local files or other schemes.
    const juce::URL address (url);
    if (! address.getScheme().equalsIgnoreCase ("https") || address.getDomain().isEmpty())
        return;
    lastBrowserRequest = url;
    if (! Updates::testing()) // tests open nothing
        address.launchInDefaultBrowser();
}

void UpdateManager::setDownloadState (int state, const juce::String& error)
{
    downloadState = state;
    lastError = error;
    sendChangeMessage();
}

void UpdateManager::downloadAndInstall()
{
    if (downloadState == downloading || downloadState == verifying)
        return;

    // Installer names from the manifest are only ever a plain file name in the download
    // folder; anything else sends the user to the download page instead.
    const juce::String name = fileName.fromLastOccurrenceOf ("/", false, false);
    const bool climbs = juce::StringArray::fromTokens (fileName, "/", {}).contains ("..");
    if (fileName.isNotEmpty() && (climbs || ! isSafeFileName (name)))
    {
        // Not a name we write: the product's download page, not an address built from it.
        openInBrowser (Updates::siteUrl() + "/#download");
        return;
    }
    if (! isSafeFileName (name) || ! isDigest (sha256) || ! Updates::isAllowedUrl (juce::URL (downloadUrl)) ||
        juce::URL (downloadUrl).getScheme().equalsIgnoreCase ("file"))
    {
        openInBrowser (downloadUrl);
        return;
    }
    const auto folder = Paths::downloadsFolder();
    const auto target = folder.getChildFile (name);
    if (target.getParentDirectory() != folder)
    {
        openInBrowser (downloadUrl);
        return;
    }
    targetFile = target;

    if (targetFile.existsAsFile() && digestOf (targetFile) == sha256)
    {
        launch();
        return;
    }

    partFile = targetFile.getSiblingFile (targetFile.getFileName() + ".part");
    partFile.deleteFile();
    downloadProgress = 0.0f;
    setDownloadState (downloading);

    download.reset();
    download = std::make_unique<Download> (*this, juce::URL (downloadUrl), partFile,
                                           expectedBytes > 0 ? std::min (expectedBytes, largestDownload)
                                                             : largestDownload);
    if (! download->startThread())
    {
        download.reset();
        partFile.deleteFile();
        setDownloadState (downloadFailed, "DOWNLOAD FAILED");
    }
}

void UpdateManager::progress (juce::int64 downloaded, juce::int64 total)
{
    if (total < 1)
        return;
    const auto fraction = (float) ((double) downloaded / (double) total);
    if (fraction - downloadProgress.load() >= 0.01f)
    {
        downloadProgress = fraction;
        notifyAsync ([] (UpdateManager& m) { m.sendChangeMessage(); });
    }
}

void UpdateManager::finished (bool ok, const juce::String& error)
{
    notifyAsync (
        [ok, error] (UpdateManager& m)
        {
            m.download.reset();
            if (! ok)
            {
                m.partFile.deleteFile();
                m.setDownloadState (downloadFailed, error);
                return;
            }
            m.setDownloadState (verifying);
            const auto part = m.partFile;
            const auto expected = m.sha256;
            juce::Thread::launch (
                [weak = m.self, part, expected]
                {
                    const bool matches = digestOf (part) == expected;
                    juce::MessageManager::callAsync (
                        [weak, matches]
                        {
                            auto* manager = weak.get();
                            if (manager == nullptr)
                                return;
                            if (! matches)
                            {
                                manager->partFile.deleteFile();
                                manager->setDownloadState (checksumMismatch, "CHECKSUM MISMATCH");
                                return;
                            }
                            manager->targetFile.deleteFile();
                            if (! manager->partFile.moveFileTo (manager->targetFile))
                            {
                                manager->partFile.deleteFile();
                                manager->setDownloadState (downloadFailed, "CANNOT PLACE THE INSTALLER");
                                return;
                            }
                            manager->launch();
                        });
                });
        });
}

juce::String UpdateManager::digestOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString().removeCharacters (" ").toLowerCase();
}

bool UpdateManager::openInstaller (const juce::File& file)
{
#if JUCE_MAC
    return juce::Process::openDocument (file.getFullPathName(), {});
#else
    // An AppImage would run as it is opened: show it instead, for the user to start.
    if (file.getFileName().endsWith (".AppImage"))
    {
        file.revealToUser();
        return true;
    }
    opener = std::make_unique<juce::ChildProcess>();
    return opener->start (juce::StringArray{ "xdg-open", file.getFullPathName() }, 0);
#endif
}

void UpdateManager::launch()
{
    // While a test names the manifest nothing is opened.
    if (! Updates::testing())
    {
        if (! targetFile.existsAsFile() || ! openInstaller (targetFile))
        {
            setDownloadState (downloadFailed, "COULD NOT OPEN THE INSTALLER");
            return;
        }
    }
    setDownloadState (installerOpened);
}
