/*
 * Tests the update checker against the home folder the process runs with. Manifests come from
 * files or from a small HTTP server on a loopback port, picked through the VELMORA_UPDATE_MANIFEST
 * variable that the fixture sets. The tests cover version comparison, a remembered latest version,
 * SHA-256-verified downloads into Downloads, and the refusal of file names, addresses and files
 * the manager does not accept. They also cover the info card that shows and drives all this.
 * Checks and downloads run asynchronously; pumpUntil turns the framework's message loop by hand
 * until they settle. FakeOpener puts logging scripts first on PATH, so every request to open an
 * address can be counted and read.
 */
#include "helpers/TemporaryHome.h"
#include "helpers/Within.h"
#include "platform/Paths.h"
#include "ui/display/InfoPanel.h"
#include "updates/UpdateManager.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace juce
{
// The framework's own message pump on Linux; the tests turn it by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Turns the message loop until `done` or the time is up.
template <typename Done>
bool pumpUntil (Done&& done, int milliseconds = 5000)
{
    // The deadline is fixed once, so slow messages do not extend it. The default gives 5000 ms.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // When no message is waiting the call returns false, and the loop sleeps 2 ms instead of
        // spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

// A tiny HTTP server on 127.0.0.1 answering canned responses by path.
class TestServer : public juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String headers; // extra header lines, each ending in \r\n
    };

    TestServer() : juce::Thread ("test server")
    {
        // Tries ports 18400 to 18599 and keeps the first one that takes a listener. If none does,
        // listening stays false and url() names port 0.
        for (int port = 18400; port < 18600 && ! listening; ++port)
            if (socket.createListener (port, "127.0.0.1"))
            {
                listening = true;
                portNumber = port;
            }
        startThread();
    }
    ~TestServer() override
    {
        // Closing the socket makes a blocking waitForNextConnection return, so the thread sees the
        // exit flag; stopThread then waits up to 3 s.
        signalThreadShouldExit();
        socket.close();
        stopThread (3000);
    }

    juce::String url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (portNumber) + path;
    }
    void serve (const juce::String& path, Response response)
    {
        const juce::ScopedLock lock (routesLock);
        // A later serve for the same path replaces the earlier response. The failure cases rely on
        // this to turn an installer route into a 404 or a redirect.
        routes[path] = std::move (response);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // One request per connection; the client socket is closed when it goes out of scope at
            // the end of the pass, which matches the Connection: close header.
            std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());
            if (client == nullptr)
                continue;
            juce::String request;
            char c = 0;
            // Reads one byte at a time up to the blank line that ends the headers. Any request
            // body is ignored.
            while (! request.endsWith ("\r\n\r\n") && client->read (&c, 1, true) == 1)
                request += c;
            // The path is the second space-separated token of the request line: "GET
            // /downloads/a.deb HTTP/1.1" gives "/downloads/a.deb".
            const auto path =
                request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
            Response response;
            {
                const juce::ScopedLock lock (routesLock);
                const auto found = routes.find (path);
                // The response is copied while the lock is held, so serve on the test thread can
                // replace routes meanwhile. An unknown path gets 404 with an empty body.
                response = found != routes.end() ? found->second : Response{ 404, {}, {} };
            }
            // The reason phrase is always "X". Content-Length is the body size, and any extra
            // lines such as Location come before the closing blank line.
            const auto head = "HTTP/1.1 " + juce::String (response.status) +
                              " X\r\nContent-Length: " + juce::String ((int) response.body.getSize()) +
                              "\r\n" + response.headers + "Connection: close\r\n\r\n";
            client->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
            client->write (response.body.getData(), (int) response.body.getSize());
        }
    }

private:
    juce::StreamingSocket socket;
    bool listening = false;
    int portNumber = 0;
    juce::CriticalSection routesLock;
    std::map<juce::String, Response> routes;
};

juce::String digestOf (const juce::MemoryBlock& data)
{
    // Lower-case hex with the spaces removed. One test passes the upper-case form, to show that
    // case plays no part in matching the digest.
    return juce::SHA256 (data).toHexString().removeCharacters (" ").toLowerCase();
}

// The bytes come from a seeded Random, so each body is the same on every run, and different seeds
// give different bodies.
juce::MemoryBlock bytes (int size, int seed = 1)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = (char) random.nextInt (256);
    return block;
}

juce::File home()
{
    // Resolves through the HOME the process runs with. SetUp deletes everything in it.
    return juce::File ("~");
}

struct UpdatesTest : ::testing::Test
{
    // A manifest read from a file. Relative installer names resolve against its folder, so
    // "/pkg/setup.deb" ends as "/site/downloads/pkg/setup.deb".
    juce::File manifest = home().getChildFile ("site/downloads/latest.json");
    TestServer server;

    void SetUp() override
    {
        // Empties the home folder so that settings, downloads and opener logs from an earlier test
        // do not carry over. Downloads is recreated because the manager places installers there.
        for (const auto& child : home().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            child.deleteRecursively();
        ASSERT_TRUE (home().getChildFile ("Downloads").createDirectory());
        setenv ("VELMORA_UPDATE_MANIFEST", juce::URL (manifest).toString (false).toRawUTF8(), 1);
    }
    void TearDown() override { unsetenv ("VELMORA_UPDATE_MANIFEST"); }

    void writeManifest (const juce::String& json)
    {
        ASSERT_TRUE (manifest.getParentDirectory().createDirectory());
        ASSERT_TRUE (manifest.replaceWithText (json));
    }
    // A manifest whose installer is served by the test server.
    void serveInstaller (const juce::String& name, const juce::MemoryBlock& body, const juce::String& digest,
                         juce::int64 size = 0)
    {
        server.serve ("/downloads/" + name, { 200, body, {} });
        // Always version 9.0.0, which the download tests expect the check to report as
        // updateAvailable.
        serveManifest ("9.0.0", name, digest, size);
    }
    // A manifest on the test server naming an installer for this platform, and the check set to it.
    void serveManifest (const juce::String& version, const juce::String& name, const juce::String& digest,
                        juce::int64 size = 0)
    {
        // Builds {"version", "files": {platformEntry: {"file", "sha256", "bytes"}}}. The objects
        // are owned by the var wrappers that hold them.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", name);
        entry->setProperty ("sha256", digest);
        entry->setProperty ("bytes", size);
        auto* files = new juce::DynamicObject();
        files->setProperty (juce::Identifier (Updates::platformEntry()), juce::var (entry));
        auto* root = new juce::DynamicObject();
        root->setProperty ("version", version);
        root->setProperty ("files", juce::var (files));
        const auto text = juce::JSON::toString (juce::var (root));
        server.serve ("/downloads/latest.json",
                      { 200, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), {} });
        setenv ("VELMORA_UPDATE_MANIFEST", server.url ("/downloads/latest.json").toRawUTF8(), 1);
    }
    static void check (UpdateManager& updates)
    {
        updates.checkNow (false);
        // Waits up to 5 s for the state to leave checking; a check that never settles fails here.
        ASSERT_TRUE (pumpUntil ([&updates] { return updates.getCheckState() != UpdateManager::checking; }));
    }
    static void install (UpdateManager& updates)
    {
        updates.downloadAndInstall();
        // Downloads get 10 s, twice what a check gets.
        ASSERT_TRUE (pumpUntil ([&updates] { return ! updates.isBusy(); }, 10000));
    }
    // Top-level entries only, files and folders, so a leftover partial download or folder is
    // counted.
    juce::Array<juce::File> downloads() const
    {
        return home()
            .getChildFile ("Downloads")
            .findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }
};
} // namespace

// The cases show the rules. Components compare as numbers ("1.10" > "1.9", "2" < "10") and a
// missing one counts as zero ("1.1" equals "1.1.0"). Surrounding spaces, a "-beta" suffix and
// leading zeros are ignored, and an empty or non-numeric component reads as 0. Components too long
// for 64 bits still compare by value. Each pair is also checked reversed, so swapping the
// arguments must negate the result.
TEST (UpdateVersions, CompareComponentByComponent)
{
    struct Case
    {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        { "1.1.0", "1.1.0", 0 },
        { "1.2", "1.1.9", 1 },
        { "1.1", "1.1.0", 0 },
        { "", "1.1.0", -1 },
        { "2", "10", -1 },
        { " 1.2.0 ", "1.2", 0 },
        { "1.10", "1.9", 1 },
        { "1.1.0-beta", "1.1.0", 0 },
        { "1..2", "1.0.2", 0 },
        { "1.0.0.1", "1", 1 },
        { "x.2", "0.2", 0 },
        { "007", "7", 0 },
        { "1.99999999999999999999", "1.9", 1 },
        { "4294967296", "4294967295", 1 },
        { "1.18446744073709551616", "1.18446744073709551615", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Updates::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (Updates::compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST_F (UpdatesTest, ManifestsFromFiles)
{
    const auto entry = Updates::platformEntry();
    struct Case
    {
        juce::String json;
        bool ok;
        const char* version;
        int state;
        juce::String urlEnd;
    };
    // A platform entry with its own version overrides the top-level one, so 1.2.0 becomes 1.3.0.
    // Without an installer file the URL ends at the page anchor "/#download". An empty top-level
    // version whose entry has no file fails, as does text that is not JSON; both then read as
    // noConnection.
    const Case cases[] = {
        { R"({"version":"1.2.0"})", true, "1.2.0", UpdateManager::updateAvailable, "/#download" },
        { R"({"version":"1.1.0"})", true, "1.1.0", UpdateManager::upToDate, "/#download" },
        { R"({"version":"1.0.9"})", true, "1.0.9", UpdateManager::upToDate, "/#download" },
        { R"({"version":"1.2.0","files":{")" + entry + R"(":{"version":"1.3.0","file":"/pkg/setup.deb"}}})",
          true, "1.3.0", UpdateManager::updateAvailable, "/site/downloads/pkg/setup.deb" },
        { R"({"version":"","files":{")" + entry + R"(":{"version":"1.3.0"}}})", false, "",
          UpdateManager::noConnection, "" },
        { "not json", false, "", UpdateManager::noConnection, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json.toStdString());
        Paths::settingsFile().deleteFile(); // no version remembered from the case before
        writeManifest (c.json);
        const auto result = Updates::fetch (juce::URL (manifest).toString (false));
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.version, c.version);
        if (c.ok)
            EXPECT_TRUE (result.url.endsWith (c.urlEnd)) << result.url;

        // The shared manager is destroyed when the last pointer goes at the end of the pass. Each
        // row therefore gets a new manager that reads the settings afresh.
        juce::SharedResourcePointer<UpdateManager> updates;
        check (*updates);
        EXPECT_EQ (updates->getCheckState(), c.state);
    }
    manifest.deleteFile();
    EXPECT_FALSE (Updates::fetch (juce::URL (manifest).toString (false)).ok) << "a missing file fails";
}

// Only the remembered updateLatest is written, and the state is read right after construction. No
// check runs, so the state comes from comparing that stored value alone.
TEST_F (UpdatesTest, AStoredNewerVersionShowsAtStartWithoutNetwork)
{
    for (const auto& [stored, state] : { std::pair{ "1.2.0", UpdateManager::updateAvailable },
                                         { "1.0.9", UpdateManager::upToDate },
                                         { "1.1.0", UpdateManager::upToDate } })
    {
        {
            juce::PropertiesFile settings (Paths::settingsOptions());
            settings.setValue ("updateLatest", stored);
            // The inner block saves and destroys the settings object before the manager reads the
            // file.
            ASSERT_TRUE (settings.save());
        }
        juce::SharedResourcePointer<UpdateManager> updates;
        EXPECT_EQ (updates->getCheckState(), state) << stored;
    }

    // A failed check keeps the newer version it knew, and its last check time.
    {
        juce::PropertiesFile settings (Paths::settingsOptions());
        settings.setValue ("updateLatest", "1.2.0");
        ASSERT_TRUE (settings.save());
    }
    manifest.deleteFile();
    juce::SharedResourcePointer<UpdateManager> updates;
    check (*updates);
    EXPECT_EQ (updates->getCheckState(), UpdateManager::updateAvailable);
    // A zero last check time here means the failed check did not record a time.
    EXPECT_EQ (updates->getLastCheckTime(), 0);
}

TEST_F (UpdatesTest, AVerifiedDownloadIsPlacedAndNothingIsOpened)
{
    const auto body = bytes (200000);
    // The digest is passed in upper case while the manager computes its own, so the match must
    // ignore case.
    serveInstaller ("velmorra-9.0.0.deb", body, digestOf (body).toUpperCase());
    juce::SharedResourcePointer<UpdateManager> updates;
    check (*updates);
    ASSERT_EQ (updates->getCheckState(), UpdateManager::updateAvailable);
    install (*updates);
    EXPECT_EQ (updates->getDownloadState(), UpdateManager::installerOpened);
    const auto target = home().getChildFile ("Downloads/velmorra-9.0.0.deb");
    EXPECT_EQ (updates->getTargetFile(), target);
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, body);
    // A single entry means the partial file was renamed into place or removed, not left beside the
    // installer.
    EXPECT_EQ (downloads().size(), 1) << "no part file left";
    EXPECT_FLOAT_EQ (updates->getDownloadProgress(), 1.0f);

    // A second request with the verified file in place opens it at once.
    install (*updates);
    EXPECT_EQ (updates->getDownloadState(), UpdateManager::installerOpened);
}

TEST_F (UpdatesTest, FailedDownloadsReadAsFailures)
{
    const auto body = bytes (50000, 2);
    struct Case
    {
        const char* name;
        std::function<void (UpdatesTest&)> serve;
        int state;
    };
    // Each case first serves a valid installer and manifest, then spoils one thing: a digest of 64
    // zeros, a 404 status, a redirect to an ftp address, or a body of 50000 bytes against a stated
    // size of 1000. Each must end in the given state with Downloads empty.
    const Case cases[] = {
        { "wrong digest",
          [body] (UpdatesTest& t)
          { t.serveInstaller ("a.deb", body, juce::String::repeatedString ("0", 64)); },
          UpdateManager::checksumMismatch },
        { "status 404",
          [body] (UpdatesTest& t)
          {
              t.serveInstaller ("a.deb", body, digestOf (body));
              t.server.serve ("/downloads/a.deb", { 404, body, {} });
          },
          UpdateManager::downloadFailed },
        { "redirect to another scheme",
          [body] (UpdatesTest& t)
          {
              t.serveInstaller ("a.deb", body, digestOf (body));
              t.server.serve ("/downloads/a.deb", { 302, {}, "Location: ftp://127.0.0.1/a.deb\r\n" });
          },
          UpdateManager::downloadFailed },
        { "longer than its stated size",
          [body] (UpdatesTest& t) { t.serveInstaller ("a.deb", body, digestOf (body), 1000); },
          UpdateManager::downloadFailed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.serve (*this);
        juce::SharedResourcePointer<UpdateManager> updates;
        check (*updates);
        install (*updates);
        EXPECT_EQ (updates->getDownloadState(), c.state);
        // Indexing an empty array gives a default File, so the message part is harmless when the
        // folder is empty.
        EXPECT_TRUE (downloads().isEmpty()) << downloads()[0].getFileName();
    }

    // A redirect within the allowed schemes is followed.
    serveInstaller ("b.deb", body, digestOf (body));
    // A relative Location on the same http server counts as an allowed redirect, and the download
    // completes.
    server.serve ("/downloads/b.deb", { 302, {}, "Location: /files/b.deb\r\n" });
    server.serve ("/files/b.deb", { 200, body, {} });
    juce::SharedResourcePointer<UpdateManager> updates;
    check (*updates);
    install (*updates);
    EXPECT_EQ (updates->getDownloadState(), UpdateManager::installerOpened);
}

TEST_F (UpdatesTest, HostileFileNamesWriteNothingAndRunNothing)
{
    const auto body = bytes (1000, 3);
    const juce::String names[] = {
        "../x.deb",
        "/etc/passwd",
        "~/x.deb",
        "a/b.deb",
        "$(touch pwned).deb",
        ".hidden.deb",
        "x.sh",
        "",
        juce::String::repeatedString ("a", 300) + ".deb",
        "x.deb;touch pwned",
        "x .deb",
        "a/../../x.deb",
    };
    const auto downloadsFolder = home().getChildFile ("Downloads");
    // Each name is served as the installer and the manager checks and downloads. Every file under
    // home must then lie in site or .config, or directly in Downloads under a name that
    // isSafeFileName accepts. No "pwned" file may appear in home or in the working folder.
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        Paths::settingsFile().deleteFile(); // nothing known from the row before
        serveInstaller (name, body, digestOf (body));
        juce::SharedResourcePointer<UpdateManager> updates;
        check (*updates);
        updates->downloadAndInstall();
        pumpUntil ([&updates] { return ! updates->isBusy(); });

        // Whatever was fetched lies in the download folder under a safe name, and nothing ran.
        for (const auto& f : home().findChildFiles (juce::File::findFiles, true, "*"))
        {
            const bool ours =
                f.isAChildOf (home().getChildFile ("site")) || f.isAChildOf (home().getChildFile (".config"));
            EXPECT_TRUE (ours || (f.getParentDirectory() == downloadsFolder &&
                                  UpdateManager::isSafeFileName (f.getFileName())))
                << f.getFullPathName();
        }
        EXPECT_FALSE (home().getChildFile ("pwned").exists());
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
        // Only names whose last part fails isSafeFileName, or which contain "..", must leave the
        // state idle and send the browser to an https page. "a/b.deb" passes "b.deb" through that
        // check, so for it only the placement rules above apply.
        if (! UpdateManager::isSafeFileName (name.fromLastOccurrenceOf ("/", false, false)) ||
            name.contains (".."))
        {
            EXPECT_EQ (updates->getDownloadState(), UpdateManager::idle);
            EXPECT_TRUE (updates->getLastBrowserRequest().startsWith ("https://"))
                << "the download page instead";
        }
        for (const auto& f : downloads())
            f.deleteRecursively();
    }
    // Ordinary installer names with underscores, dots, capitals and a double extension are
    // accepted, while every name in the list above is refused.
    for (const auto* name : { "velmorra_9.0.0_amd64.deb", "Velmorra-9.AppImage", "velmorra.tar.gz" })
        EXPECT_TRUE (UpdateManager::isSafeFileName (name)) << name;
    for (const auto& name : names)
        EXPECT_FALSE (UpdateManager::isSafeFileName (name)) << name;
}

TEST_F (UpdatesTest, OnlyHttpsOutsideTests)
{
    unsetenv ("VELMORA_UPDATE_MANIFEST");
    EXPECT_TRUE (Updates::isAllowedUrl (juce::URL ("https://velmorra.example/x.deb")));
    for (const auto* url : { "http://velmorra.example/x.deb", "http://127.0.0.1/x.deb", "file:///etc/passwd",
                             "ftp://velmorra.example/x" })
        EXPECT_FALSE (Updates::isAllowedUrl (juce::URL (url))) << url;
    // The placeholder site fails cleanly and says why.
    const auto result = Updates::fetch (Updates::manifestUrl());
    EXPECT_FALSE (result.ok);
    if (Updates::siteIsPlaceholder())
        EXPECT_EQ (result.error, "NO UPDATE SITE IN THIS BUILD");

    setenv ("VELMORA_UPDATE_MANIFEST", "file:///nowhere.json", 1);
    EXPECT_TRUE (Updates::isAllowedUrl (juce::URL ("http://127.0.0.1:8000/x.deb")));
    EXPECT_FALSE (Updates::isAllowedUrl (juce::URL ("http://example.org/x.deb")));
}

//==============================================================================
namespace
{
// An `xdg-open` (and `open`) first on PATH that only writes down how it was called: a line
// "CALL n" with its argument count, then one line per argument.
struct FakeOpener
{
    // The scripts and their log live in the home folder, so SetUp clears them before the next
    // test.
    juce::File bin = home().getChildFile ("fake-bin"), log = home().getChildFile ("opened.log");
    juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    FakeOpener()
    {
        bin.createDirectory();
        for (const auto* name : { "xdg-open", "open" })
        {
            const auto script = bin.getChildFile (name);
            // Each script appends "CALL" with its argument count and one "ARG" line per argument.
            // An opened address that was split into pieces would show as several ARG lines.
            script.replaceWithText (
                "#!/bin/sh\n{ printf 'CALL %s\\n' \"$#\"; for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; "
                "done; } >> '" +
                    log.getFullPathName() + "'\n",
                false, false, "\n");
            script.setExecutePermission (true);
        }
        // Prepending the folder makes a PATH lookup find these scripts before any system opener.
        // The destructor restores the old PATH.
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        setenv ("VELMORA_TEST_OPEN", "1", 1);
    }
    ~FakeOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        unsetenv ("VELMORA_TEST_OPEN");
    }
    // The calls so far, each as its arguments; waits a little for openers still starting.
    std::vector<juce::StringArray> calls (size_t atLeast = 0) const
    {
        std::vector<juce::StringArray> result;
        // Re-reads the whole log on each turn and rebuilds the list, so a half-written log is
        // never counted twice. ARG lines before any CALL are dropped. It gives up after 2000 ms.
        pumpUntil (
            [&]
            {
                result.clear();
                for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
                {
                    if (line.startsWith ("CALL "))
                        result.emplace_back();
                    else if (line.startsWith ("ARG ") && ! result.empty())
                        result.back().add (line.substring (4));
                }
                return result.size() >= atLeast;
            },
            2000);
        juce::Thread::sleep (100); // and one that would come late
        return result;
    }
};
} // namespace

TEST_F (UpdatesTest, HostileManifestsReachNoShellAndOpenOnlyTheSite)
{
    FakeOpener opener;
    // The marker path does not exist yet, so if it exists later it was created by a command run
    // from the manifest's text.
    const auto marker = juce::File ("/tmp").getNonexistentChildFile ("velmorra-owned", "", false);
    const auto m = marker.getFullPathName();
    const juce::String names[] = {
        "$(touch${IFS}" + m + ")/velmorra.deb",
        "$(touch " + m + ").deb",
        "`touch " + m + "`.deb",
        "x.deb;touch " + m,
        "x.deb|touch " + m,
        "x\"$(touch " + m + ")\".deb",
        "x'$(touch " + m + ")'.deb",
        "velmorra 9.deb",
        "../velmorra.deb",
        "a/../../velmorra.deb",
        "//evil.example/velmorra.deb",
        "https://evil.example/velmorra.deb",
        "file:///etc/velmorra.deb",
        "..%2F..%2Fvelmorra.deb",
        "~/velmorra.deb",
        juce::String::repeatedString ("a/", 600) + "x.deb",
        juce::String::fromUTF8 ("velmorra\xc3\xa9.deb"),
    };
    // Every name carries shell text, a path outside the folder, an address or a character outside
    // the accepted set. Each is tried with two digests that are not 64 hex digits. The manager
    // must refuse it with "UPDATE FILE NAME REFUSED", store no updateFile, and then run nothing
    // when the card's button and the download action are used.
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.substring (0, 80).toStdString());
        Paths::settingsFile().deleteFile();
        // Both digests: the old build offered DOWNLOAD (the browser) for one that is not 64 digits.
        for (const auto* digest : { "see-the-site", "" })
        {
            serveManifest ("9.9.9", name, digest);

            juce::SharedResourcePointer<ThemeManager> themes;
            // The 6 is the plugin format index, which formatName shows as "Standalone".
            InfoPanel info (*themes, 6);
            info.setBounds (0, 0, 960, 520);
            juce::Image image (juce::Image::ARGB, 960, 520, true);
            juce::Graphics g (image);
            info.paintEntireComponent (g, false); // lays out the button
            check (info.getUpdates());
            EXPECT_EQ (info.getUpdates().getCheckState(), UpdateManager::noConnection);
            EXPECT_EQ (info.detailText(), "UPDATE FILE NAME REFUSED");
            EXPECT_EQ (juce::PropertiesFile (Paths::settingsOptions()).getValue ("updateFile"), "")
                << "nothing stored";
            // The card's button, then the action behind DOWNLOAD, as a user would press them.
            info.clickAt (info.getButtonBounds().getCentre());
            pumpUntil ([&info] { return ! info.getUpdates().isBusy(); });
            info.getUpdates().downloadAndInstall();
            pumpUntil ([&info] { return ! info.getUpdates().isBusy(); });
        }
    }
    // Text that is not UTF-8 is no manifest at all.
    {
        const juce::String json =
            R"({"version":"9.9.9","files":{")" + Updates::platformEntry() + R"(":{"file":")";
        // Appends a 0xff byte and "$(touch " (9 bytes), then the marker path, then ").deb\"}}}" (9
        // bytes). The result is otherwise well-formed JSON with one byte that is not UTF-8, which
        // must be refused as "NOT A MANIFEST".
        juce::MemoryBlock raw (json.toRawUTF8(), json.getNumBytesAsUTF8());
        raw.append ("\xff$(touch ", 9);
        raw.append (m.toRawUTF8(), m.getNumBytesAsUTF8());
        raw.append (").deb\"}}}", 9);
        server.serve ("/downloads/latest.json", { 200, raw, {} });
        juce::SharedResourcePointer<UpdateManager> updates;
        check (*updates);
        EXPECT_EQ (updates->getCheckState(), UpdateManager::noConnection);
        EXPECT_EQ (updates->getLastError(), "NOT A MANIFEST");
        updates->downloadAndInstall();
    }
    // Settings written by the old build, holding what such a manifest stored.
    {
        juce::PropertiesFile settings (Paths::settingsOptions());
        settings.setValue ("updateLatest", "9.9.9");
        // names[0] is the first entry above, stored as an installer together with a URL and a
        // digest that is not hex.
        settings.setValue ("updateFile", names[0]);
        settings.setValue ("updateUrl", server.url ("/downloads/") + names[0]);
        settings.setValue ("updateSha256", "see-the-site");
        ASSERT_TRUE (settings.save());
    }
    {
        juce::SharedResourcePointer<UpdateManager> updates;
        // The stored name fails the name check when the manager loads it, so none is kept. The
        // download action then falls back to the download page.
        EXPECT_EQ (updates->getFileName(), "");
        updates->downloadAndInstall();
        EXPECT_EQ (updates->getLastBrowserRequest(), Updates::downloadPage());
    }

    // Waits for at least the one expected browser call before checking the marker and the calls.
    const auto calls = opener.calls (1);
    EXPECT_FALSE (marker.exists()) << "a shell ran the manifest's text";
    marker.deleteRecursively();
    EXPECT_FALSE (calls.empty()) << "the download page was opened";
    for (const auto& args : calls)
    {
        // Each call must have exactly one argument, so no text was split into extra arguments, and
        // only the site or its download page may be opened.
        ASSERT_EQ (args.size(), 1) << args.joinIntoString (" | ");
        EXPECT_TRUE (args[0] == Updates::downloadPage() || args[0] == Updates::siteUrl()) << args[0];
    }
}

TEST_F (UpdatesTest, OnlySiteAddressesAreOpened)
{
    FakeOpener opener;
    // A manifest with an installer name but no digest: DOWNLOAD. Its installer address lies on
    // the test server, not the site, so the browser gets the site's download page.
    writeManifest (R"({"version":"9.0.0","files":{")" + Updates::platformEntry() + R"(":{"file":"x.deb"}}})");
    juce::SharedResourcePointer<UpdateManager> updates;
    check (*updates);
    ASSERT_EQ (updates->getCheckState(), UpdateManager::updateAvailable);
    updates->downloadAndInstall();
    const auto calls = opener.calls (1);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], juce::StringArray (Updates::downloadPage()));

    const auto site = Updates::siteUrl(), host = juce::URL (site).getDomain();
    for (const auto& url : { site + "/downloads/x.deb", Updates::downloadPage() })
        EXPECT_TRUE (Updates::isSiteAddress (juce::URL (url))) << url;
    // User information or an odd port would take a browser to another host than the one named.
    for (const auto& url : { "http://" + host + "/x", juce::String ("https://evil.example/x"),
                             "https://" + host + ".evil.example/x", "https://" + host + ":444/x",
                             "https://" + host + ":@evil.example/", "https://" + host + ":0@evil.example/x",
                             "https://" + host + "@evil.example/x", "https://evil.example/" + host,
                             juce::String ("file:///etc/passwd"), juce::String ("javascript:alert(1)") })
        EXPECT_FALSE (Updates::isSiteAddress (juce::URL (url))) << url;
    for (const auto* name : { "x.deb", "/pkg/x.deb", "a/b-c_d.1/x.tar.gz" })
        EXPECT_TRUE (Updates::isAcceptedFileName (name)) << name;
    // A leading "/" is the manifest's folder, not the root of anything: the address stays on the site.
    const auto fromSite = Updates::parse (R"({"version":"2.0","files":{")" + Updates::platformEntry() +
                                              R"(":{"file":"/etc/velmorra.deb"}}})",
                                          Updates::manifestUrl());
    EXPECT_TRUE (fromSite.ok);
    EXPECT_EQ (fromSite.url, site + "/downloads/etc/velmorra.deb");
    // Numbers too long for the JSON parser are refused; digits inside strings are only text.
    const auto digits = juce::String::repeatedString ("1234567890", 7).substring (0, 64);
    const auto manifestText = [] (const juce::String& bytes, const juce::String& sha)
    {
        return R"({"version":"2.0","files":{")" + Updates::platformEntry() + R"(":{"file":"x.deb","bytes":)" +
               bytes + R"(,"sha256":")" + sha + R"("}}})";
    };
    // Numbers with too many digits or an extreme exponent make the whole manifest fail, even
    // though they stand in the size field.
    for (const auto* overlong : { "12345678901234567890", "1e99999", "3.5E-123456", "0.5e+88788832932" })
        EXPECT_FALSE (Updates::parse (manifestText (overlong, digits), Updates::manifestUrl()).ok)
            << overlong;
    // A size that is huge, negative or a string leaves bytes at 0, and the manifest itself is not
    // rejected.
    for (const auto* size : { "1e300", "-5", "1e19", "\"big\"" })
        EXPECT_EQ (Updates::parse (manifestText (size, digits), Updates::manifestUrl()).bytes, 0) << size;
    const auto digestOnly = Updates::parse (manifestText ("123456", digits), Updates::manifestUrl());
    EXPECT_TRUE (digestOnly.ok);
    EXPECT_EQ (digestOnly.sha256, digits);
    // Refused: empty names, a bare slash, empty or dot segments, spaces, encoded slashes, and the
    // query and fragment characters "?" and "#".
    for (const auto* name :
         { "", "/", "a//b.deb", "./x.deb", "a/../x.deb", "x deb", "x%2Fy.deb", "x?.deb", "x#.deb" })
        EXPECT_FALSE (Updates::isAcceptedFileName (name)) << name;
}

TEST_F (UpdatesTest, ManifestFilesThatAreNotRegularOrTooLargeFail)
{
    const auto fifo = home().getChildFile ("site/downloads/fifo.json");
    ASSERT_TRUE (fifo.getParentDirectory().createDirectory());
    // mkfifo with mode 0600 creates a named pipe. Opening it for reading would block with no
    // writer, so fetch must refuse it before it reads.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // More than 70000 bytes of otherwise valid JSON. Together with the endless /dev/zero, the pipe
    // and the home folder itself, each must fail within 5 s.
    writeManifest ("{\"version\":\"2.0.0\",\"x\":\"" + juce::String::repeatedString ("a", 70000) + "\"}");
    for (const auto& file : { fifo, manifest, juce::File ("/dev/zero"), home() })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        bool ok = true;
        EXPECT_TRUE (
            finishesWithin (5, [&] { ok = Updates::fetch (juce::URL (file).toString (false)).ok; }, { fifo }))
            << "refused before reading";
        EXPECT_FALSE (ok);
    }
}

TEST_F (UpdatesTest, InfoCardShowsTheStateAndActs)
{
    juce::SharedResourcePointer<ThemeManager> themes;
    InfoPanel info (*themes, 6);
    info.setBounds (0, 0, 960, 520);
    // The 560 by 346 card is centred in the 960 by 520 panel: (960 - 560) / 2 = 200 and (520 -
    // 346) / 2 = 87.
    EXPECT_EQ (info.getCard(), juce::Rectangle<int> (200, 87, 560, 346));
    {
        juce::Image image (juce::Image::ARGB, 960, 520, true);
        juce::Graphics g (image);
        info.paintEntireComponent (g, false);
        // The alpha is set to 255 before comparing, so only the colour at the card's middle is
        // checked against the theme's LCD background.
        EXPECT_EQ (image.getPixelAt (400, 300).withAlpha ((juce::uint8) 255), themes->theme().lcdBackground);
    }
    EXPECT_EQ (InfoPanel::formatName (6), "Standalone");
    EXPECT_EQ (InfoPanel::formatName (8), "LV2");
    EXPECT_EQ (InfoPanel::formatName (9), "");
    EXPECT_EQ (info.statusText(), "NOT CHECKED");
    EXPECT_EQ (info.buttonText(), "CHECK NOW");
    EXPECT_EQ (info.detailText(), "");

    int closed = 0;
    info.onClose = [&closed] { ++closed; };
    // (199, 200) lies one pixel left of the card and closes it, while (200, 87) is the card's own
    // top-left corner and does not. That is why the count is 1.
    info.clickAt ({ 199, 200 });
    info.clickAt ({ 200, 87 });
    EXPECT_EQ (closed, 1);

    // The switch: on by default, a click stores off.
    EXPECT_TRUE (info.getUpdates().getAutoCheck());
    info.clickAt (info.getToggleBounds().getCentre());
    EXPECT_FALSE (info.getUpdates().getAutoCheck());
    // The switch is written to the settings at once, with true as the default when the key is
    // missing.
    EXPECT_FALSE (juce::PropertiesFile (Paths::settingsOptions()).getBoolValue ("updateAutoCheck", true));

    // The button checks; a manifest without an installer offers the download page.
    writeManifest (R"({"version":"2.0.0"})");
    info.clickAt (info.getButtonBounds().getCentre());
    // The button reads "..." while the check is running, before any message is pumped.
    EXPECT_EQ (info.buttonText(), "...");
    ASSERT_TRUE (
        pumpUntil ([&info] { return info.getUpdates().getCheckState() != UpdateManager::checking; }));
    EXPECT_EQ (info.statusText(), "NEW VERSION 2.0.0 AVAILABLE");
    EXPECT_EQ (info.buttonText(), "DOWNLOAD");
    EXPECT_TRUE (info.detailText().startsWith ("CHECKED "));
}

int main (int argc, char** argv)
{
    // All tests run through runTestsWithTemporaryHome, and the tests above delete whatever lies in
    // the home folder it provides.
    return runTestsWithTemporaryHome (argc, argv);
}
