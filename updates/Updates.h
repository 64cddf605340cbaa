#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// Where the update manifest lives, reading it, and comparing version texts. Every field of a
// manifest is untrusted: it comes from the network.
namespace Updates
{
// The version of this build.
const juce::String& currentVersion();
// Build settings: the product and maker web sites, HTTPS, without a trailing "/".
const juce::String& siteUrl();
const juce::String& manifestUrl();
const juce::String& companyName();
const juce::String& companyUrl();
// The build still carries the reserved placeholder site: checks fail and say so.
bool siteIsPlaceholder();

// The manifest entry read for this platform: "mac" on macOS, else "linux-" + the architecture.
juce::String platformEntry();
// The architecture as the info card shows it ("X86_64", "ARM64").
juce::String architecture();

struct Result
{
    bool ok = false;
    juce::String version;
    juce::String url;      // the installer, or the download page
    juce::String fileName; // installer file name as the manifest gives it
    juce::String sha256;   // lower case
    juce::int64 bytes = 0;
    juce::String error; // why a check failed, for the screen
};

// While VELMORA_UPDATE_MANIFEST names a manifest (tests), local files and plain HTTP to this
// machine are allowed besides HTTPS.
bool testing();
juce::String manifestAddress();
bool isAllowedUrl (const juce::URL& url);

// An installer file name from a manifest that may become part of an address: every "/"-separated
// part (a leading "/" aside) made only of A-Z a-z 0-9 . _ - and none of them "." or "..".
bool isAcceptedFileName (const juce::String& fileName);
// An address on the product's own site (HTTPS, the site's host): the only kind the browser is
// ever given.
bool isSiteAddress (const juce::URL& url);
// An installer address derived from the manifest that may be stored and downloaded: on the
// site's host over HTTPS (under test, the test manifest's own server).
bool isDownloadAddress (const juce::URL& url);
// The product's download page.
juce::String downloadPage();

// Lets another thread stop a fetch or a download at once: the stream being opened or read is
// cancelled and no further redirect is followed.
class Cancel
{
public:
    void cancel();
    bool stopped() const { return stop.load(); }
    // The stream in use now (null when none); one attached after a cancel is cancelled at once.
    void attach (juce::WebInputStream* stream);

private:
    std::atomic<bool> stop{ false };
    juce::CriticalSection lock;
    juce::WebInputStream* current = nullptr;
};

// Opens a web stream, following at most `redirects` redirections by hand so that each hop is
// checked with isAllowedUrl; null with the reason in `error` when refused, failed or cancelled.
std::unique_ptr<juce::WebInputStream> openStream (const juce::URL& url, juce::String& error,
                                                  Cancel* cancel = nullptr, int redirects = 5);

// Reads the manifest at `address` (at most 64 KiB) on the calling thread.
Result fetch (const juce::String& address, Cancel* cancel = nullptr);
// The manifest's text as fetched from `address`: its version, installer address and digest. A
// file name that could make the address point anywhere but the site fails the whole check.
Result parse (const juce::String& text, const juce::String& address);
// The same from the bytes as fetched: text that is not well-formed UTF-8 is no manifest.
Result parse (const juce::MemoryBlock& data, const juce::String& address);
// Fetches on a background thread and answers on the message thread.
void check (std::function<void (Result)> done);

// 1 when a is newer, -1 when b is, 0 when equal; numbers of any length compare correctly.
int compareVersions (const juce::String& a, const juce::String& b);
} // namespace Updates
