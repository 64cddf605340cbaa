/*
 * Builds the compiled-in site, manifest and company addresses, reads the update manifest from
 * HTTPS (or, under test, a local file or loopback HTTP) and compares version texts. fetch opens
 * the address through openStream, which follows each redirect by hand and re-checks every hop with
 * isAllowedUrl, or reads a local file, then hands at most 64 KiB to parse. parse demands valid
 * UTF-8 and JSON free of overlong numbers, takes the version and this platform's entry, and turns
 * the entry's file name into an installer address that must pass isDownloadAddress. A Cancel
 * shared with another thread can abort the stream being connected or read at any point.
 */
#include "updates/Updates.h"

#include "library/Utf8.h"
#include "platform/Paths.h"

#include <juce_events/juce_events.h>

#include <cmath>

#ifndef VELMORRA_SITE_URL
#define VELMORRA_SITE_URL "https://velmorra.example"
#endif
#ifndef VELMORRA_COMPANY_URL
#define VELMORRA_COMPANY_URL "https://quillfern.example"
#endif
#ifndef VELMORRA_VERSION
#define VELMORRA_VERSION "1.1.0"
#endif

namespace Updates
{
namespace
{
// Reads ask for one byte more than this so that a manifest over the limit can be told apart from
// one exactly at it.
constexpr int manifestLimit = 64 * 1024;
// siteIsPlaceholder compares the trimmed site address with this exact text.
const char* const placeholderSite = "https://velmorra.example";

juce::String trimmedSlash (juce::String url)
{
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return url;
}

// Compares the host text exactly; only these four spellings count as this machine.
bool isLoopback (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// The decimal value of a version component, as digits without leading zeros ("" for 0).
juce::String componentDigits (const juce::String& component)
{
    // "007rc1" keeps "007" and then becomes "7", so leading zeros and any suffix after the digits
    // never affect a comparison.
    const auto digits = component.initialSectionContainingOnly ("0123456789");
    return digits.trimCharactersAtStart ("0");
}
// The framework's JSON parser overflows a signed integer (undefined behaviour) on a number with
// more than 18 digits before its point, or more than 9 in its exponent; no manifest of ours has
// one, so such text is refused before parsing. Digits inside strings (digests) are text.
bool hasOverlongNumber (const juce::String& text)
{
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    // A small scanner that treats only digits outside JSON strings as numbers.
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;
        if (inString)
        {
            // A quote ends the string only when the character before it was not an unescaped
            // backslash: in "a\"b" the escaped quote keeps inString true.
            inString = escaped || c != '"';
            // A backslash after a backslash escapes nothing, so "\\" followed by a quote does
            // close the string.
            escaped = ! escaped && c == '\\';
            ++p;
            continue;
        }
        if (c == '"')
        {
            inString = true;
            ++p;
            continue;
        }
        // Signs and other characters are skipped, so the digits of "-123" are scanned as a run of
        // three.
        if (! isDigit (c))
        {
            ++p;
            continue;
        }
        // A number: its whole digits, a fraction, an exponent.
        const auto run = [&p, &isDigit]
        {
            int count = 0;
            while (isDigit (*p))
                ++count, ++p;
            return count;
        };
        // A run of 19 or more digits refuses the whole text, even one such run alone.
        if (run() > 18)
            return true;
        // Fraction digits are consumed but not limited in number.
        if (*p == '.')
            ++p, run();
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            // "1e12345" has an exponent run of five digits and is refused; "1e1234" passes.
            if (run() > 4)
                return true;
        }
    }
    return false;
}
} // namespace

const juce::String& currentVersion()
{
    // Function-local statics are built once, on first call, and each caller gets the same string.
    static const juce::String version (VELMORRA_VERSION);
    return version;
}

const juce::String& siteUrl()
{
    // Trimmed so that later concatenation with "/..." never produces a doubled slash.
    static const juce::String url = trimmedSlash (VELMORRA_SITE_URL);
    return url;
}

const juce::String& manifestUrl()
{
    static const juce::String url = siteUrl() + "/downloads/latest.json";
    return url;
}

const juce::String& companyName()
{
    static const juce::String name ("Quillfern");
    return name;
}

const juce::String& companyUrl()
{
    static const juce::String url = trimmedSlash (VELMORRA_COMPANY_URL);
    return url;
}

bool siteIsPlaceholder()
{
    // True only while the build still uses the default site, which makes fetch refuse the default
    // manifest address.
    return siteUrl() == placeholderSite;
}

juce::String architecture()
{
#if defined(__aarch64__) || defined(_M_ARM64)
    return "ARM64";
#elif defined(__x86_64__) || defined(_M_X64)
    return "X86_64";
#else
    return "UNKNOWN";
#endif
}

// On Linux x86_64 this gives "linux-x86_64", the key parse looks up under "files".
juce::String platformEntry()
{
#if JUCE_MAC
    return "mac";
#else
    return "linux-" + architecture().toLowerCase();
#endif
}

bool testing()
{
    // Any non-empty value switches on test mode for isAllowedUrl and isDownloadAddress.
    return juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_MANIFEST", {}).isNotEmpty();
}

juce::String manifestAddress()
{
    const auto override = juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_MANIFEST", {});
    return override.isNotEmpty() ? override : manifestUrl();
}

bool isAllowedUrl (const juce::URL& url)
{
    // HTTPS with any non-empty host is accepted; file and loopback HTTP only while testing.
    const auto scheme = url.getScheme().toLowerCase();
    if (scheme == "https")
        return url.getDomain().isNotEmpty();
    if (! testing())
        return false;
    return scheme == "file" || (scheme == "http" && isLoopback (url.getDomain()));
}

bool isAcceptedFileName (const juce::String& fileName)
{
    // One leading "/" is tolerated; "/builds/app-1.2.dmg" is checked as parts "builds" and
    // "app-1.2.dmg".
    const auto path = fileName.startsWithChar ('/') ? fileName.substring (1) : fileName;
    if (path.isEmpty() || path.length() > 1024)
        return false;
    juce::StringArray parts;
    // A part that is ".." or holds a character outside the list, such as "%" or a space, refuses
    // the whole name.
    parts.addTokens (path, "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == ".." ||
            ! part.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"))
            return false;
    return true;
}

namespace
{
// The scheme, host and port of an address as written, up to and with the "/" that starts its
// path ("https://host:8443/"); empty when the address has user information ("@") or no path,
// which could make a browser go to another host than the one it seems to name.
juce::String originOf (const juce::String& address)
{
    // Needs at least one character of scheme before "://".
    const auto afterScheme = address.indexOf ("://");
    if (afterScheme < 1)
        return {};
    const auto pathStart = address.indexOfChar (afterScheme + 3, '/');
    const auto authority = address.substring (afterScheme + 3, pathStart < 0 ? address.length() : pathStart);
    // "@" could hide a different host behind user information, and "\", "?" or "#" could end the
    // host early in some readers, so any of them yields no origin.
    if (authority.containsAnyOf ("@\\?#") || pathStart < 0)
        return {};
    return address.substring (0, pathStart + 1);
}
} // namespace

bool isSiteAddress (const juce::URL& url)
{
    // Exactly the compiled-in site's scheme, host and port, as text: no other reading of the
    // address (user information, an odd port) can lead elsewhere.
    const auto address = url.toString (true);
    // The appended "/" gives the site a path, so originOf does not return empty for a bare host.
    const auto site = originOf (siteUrl() + "/");
    return site.startsWith ("https://") && originOf (address) == site;
}

bool isDownloadAddress (const juce::URL& url)
{
    if (isSiteAddress (url))
        return true;
    // Under test the manifest's own server plays the site.
    const auto origin = originOf (manifestAddress());
    // The test branch needs a non-empty origin so that two unparsable addresses never compare
    // equal.
    return testing() && isAllowedUrl (url) && origin.isNotEmpty() && originOf (url.toString (true)) == origin;
}

juce::String downloadPage()
{
    return siteUrl() + "/#download";
}

void Cancel::cancel()
{
    // Set before taking the lock, so an attach racing with this call either sees stop or has its
    // stream cancelled below.
    stop = true;
    const juce::ScopedLock scope (lock);
    if (current != nullptr)
        current->cancel();
}

void Cancel::attach (juce::WebInputStream* stream)
{
    const juce::ScopedLock scope (lock);
    current = stream;
    // A stream attached after cancel() is cancelled immediately rather than left to run.
    if (current != nullptr && stop.load())
        current->cancel();
}

std::unique_ptr<juce::WebInputStream> openStream (const juce::URL& start, juce::String& error, Cancel* cancel,
                                                  int redirects)
{
    const auto detach = [cancel]
    {
        if (cancel != nullptr)
            cancel->attach (nullptr);
    };
    auto url = start;
    // redirects + 1 connections are tried: with the default 5, a sixth redirect ends the loop with
    // "TOO MANY REDIRECTS".
    for (int hop = 0; hop <= redirects; ++hop)
    {
        if (cancel != nullptr && cancel->stopped())
        {
            error = "CANCELLED";
            return nullptr;
        }
        // file addresses are refused here even under test; fetch reads those itself.
        if (! isAllowedUrl (url) || url.getScheme().equalsIgnoreCase ("file"))
        {
            error = "REFUSED ADDRESS";
            return nullptr;
        }
        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        // Automatic redirects are off so that every Location is re-checked by this loop.
        stream->withConnectionTimeout (8000).withNumRedirectsToFollow (0);
        if (cancel != nullptr)
            cancel->attach (stream.get());
        // A cancel that lands during connect is caught by the second test even if connect
        // succeeded.
        if (! stream->connect (nullptr) || (cancel != nullptr && cancel->stopped()))
        {
            // Detaching before the stream is destroyed keeps Cancel from holding a dangling
            // pointer.
            detach();
            error = cancel != nullptr && cancel->stopped() ? "CANCELLED" : "NO CONNECTION";
            return nullptr;
        }
        const int status = stream->getStatusCode();
        if (status >= 300 && status < 400)
        {
            const auto headers = stream->getResponseHeaders();
            const auto location = headers.getValue ("Location", headers.getValue ("location", {})).trim();
            detach();
            if (location.isEmpty())
            {
                error = "HTTP " + juce::String (status);
                return nullptr;
            }
            // A relative location stays on the same server; every hop is checked again above.
            const auto origin = url.getScheme() + "://" + url.getDomain() +
                                (url.getPort() > 0 ? ":" + juce::String (url.getPort()) : juce::String());
            if (location.startsWith ("//"))
                url = juce::URL (url.getScheme() + ":" + location);
            else if (location.contains ("://"))
                url = juce::URL (location);
            else if (location.startsWithChar ('/'))
                url = juce::URL (origin + location);
            else
                url = juce::URL (url.toString (false).upToLastOccurrenceOf ("/", true, false) + location);
            // The new address is checked by the next pass before any connection.
            continue;
        }
        if (status != 200)
        {
            detach();
            error = "HTTP " + juce::String (status);
            return nullptr;
        }
        // Returned still attached to cancel, so the caller can abort reading and must detach
        // afterwards.
        return stream;
    }
    error = "TOO MANY REDIRECTS";
    return nullptr;
}

Result fetch (const juce::String& address, Cancel* cancel)
{
    Result result;
    const juce::URL url (address);
    // Only the default manifest address is refused on a placeholder build; a test override still
    // works.
    if (address.isEmpty() || (address == manifestUrl() && siteIsPlaceholder()))
    {
        result.error = "NO UPDATE SITE IN THIS BUILD";
        return result;
    }

    juce::MemoryBlock data;
    if (url.getScheme().equalsIgnoreCase ("file"))
    {
        // isAllowedUrl passes file addresses only while testing.
        if (! isAllowedUrl (url))
        {
            result.error = "REFUSED ADDRESS";
            return result;
        }
        // Only a regular file, and only a manifest's size: a FIFO or a device would never end.
        const auto file = url.getLocalFile();
        if (! Paths::isRegularFile (file) || file.getSize() > manifestLimit)
        {
            result.error = file.exists() ? "NOT A MANIFEST" : "NO CONNECTION";
            return result;
        }
        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            result.error = "NO CONNECTION";
            return result;
        }
        // Reads up to manifestLimit + 1 bytes, so an oversized file is caught by the size test
        // below.
        in.readIntoMemoryBlock (data, manifestLimit + 1);
    }
    else
    {
        auto stream = openStream (url, result.error, cancel);
        if (stream == nullptr)
            return result;
        stream->readIntoMemoryBlock (data, manifestLimit + 1);
        // Detached once reading ends, before the stream is destroyed at the end of this block.
        if (cancel != nullptr)
            cancel->attach (nullptr);
    }
    if ((int) data.getSize() > manifestLimit)
    {
        result.error = "MANIFEST TOO LARGE";
        return result;
    }
    return parse (data, address);
}

Result parse (const juce::MemoryBlock& data, const juce::String& address)
{
    // Well-formed UTF-8 only: the framework's decoder reads broken bytes as other characters.
    if (! Utf8::isValid (data.getData(), data.getSize()))
    {
        Result refused;
        refused.error = "NOT A MANIFEST";
        return refused;
    }
    // Only reached with bytes already checked, so the decoder sees nothing malformed.
    return parse (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()),
                  address);
}

Result parse (const juce::String& text, const juce::String& address)
{
    Result result;
    const auto failed = [] (const char* why)
    {
        Result refused;
        refused.error = why;
        return refused;
    };
    if (hasOverlongNumber (text))
        return failed ("NOT A MANIFEST");
    const auto json = juce::JSON::parse (text);
    if (! json.isObject())
        return failed ("NOT A MANIFEST");
    // Capped at 64 characters so a hostile manifest cannot place a huge text on the screen.
    result.version = json.getProperty ("version", {}).toString().trim().substring (0, 64);
    // ok depends only on the top-level version; an entry version alone cannot make the manifest
    // valid.
    result.ok = result.version.isNotEmpty();
    const auto entry = json.getProperty ("files", {}).getProperty (juce::Identifier (platformEntry()), {});
    if (entry.isObject())
    {
        // A per-platform version, when present, replaces the top-level one.
        const auto entryVersion = entry.getProperty ("version", {}).toString().trim().substring (0, 64);
        if (entryVersion.isNotEmpty())
            result.version = entryVersion;
        result.fileName = entry.getProperty ("file", {}).toString();
        result.sha256 = entry.getProperty ("sha256", {}).toString().trim().toLowerCase().substring (0, 128);
        // A size is a whole number of bytes that fits; anything else (1e300, a string) is 0.
        const auto bytes = entry.getProperty ("bytes", 0);
        const double size = bytes.isInt() || bytes.isInt64() || bytes.isDouble() ? (double) bytes : 0.0;
        // 9.0e15 stays below 2^53, so every accepted double converts to an exact whole number of
        // bytes.
        result.bytes = std::isfinite (size) && size >= 0.0 && size < 9.0e15 ? (juce::int64) size : 0;
    }
    if (! result.ok)
        return failed ("NOT A MANIFEST");

    // No installer for this platform: the check still succeeds and points at the download page.
    if (result.fileName.isEmpty())
    {
        result.url = downloadPage();
        return result;
    }
    // The file name becomes part of an address the user's machine fetches and may hand to the
    // browser: it must stay a plain path on the site, or nothing of this manifest is used.
    if (! isAcceptedFileName (result.fileName))
        return failed ("UPDATE FILE NAME REFUSED");
    auto base = address.upToLastOccurrenceOf ("/", true, false);
    if (! base.endsWithChar ('/'))
        base << "/";
    // A leading "/" is dropped, so the name stays under the manifest's folder rather than the site
    // root.
    result.url =
        base + (result.fileName.startsWithChar ('/') ? result.fileName.substring (1) : result.fileName);
    if (! isDownloadAddress (juce::URL (result.url)))
        return failed ("UPDATE FILE NAME REFUSED");
    return result;
}

void check (std::function<void (Result)> done)
{
    const auto address = manifestAddress();
    // The result is copied into a second lambda and delivered through callAsync, so done always
    // runs on the message thread.
    juce::Thread::launch (
        [address, done = std::move (done)]
        {
            auto result = fetch (address);
            juce::MessageManager::callAsync ([done, result] { done (result); });
        });
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray left, right;
    // An empty or blank version gives no components and compares equal to "0".
    if (a.trim().isNotEmpty())
        left.addTokens (a.trim(), ".", {});
    if (b.trim().isNotEmpty())
        right.addTokens (b.trim(), ".", {});
    for (int i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        // Out-of-range indexes give empty text, the same as "0", so "1.0" equals "1".
        const auto x = componentDigits (left[i]), y = componentDigits (right[i]);
        // A longer digit string is the larger number: "1.10" against "1.9" compares "10" with "9"
        // and returns 1.
        if (x.length() != y.length())
            return x.length() > y.length() ? 1 : -1;
        if (const int c = x.compare (y); c != 0)
            return c > 0 ? 1 : -1;
    }
    return 0;
}
} // namespace Updates
