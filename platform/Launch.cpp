#include "platform/Launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace Launch
{
namespace
{
#if JUCE_MAC
const char* const opener = "open";
#else
const char* const opener = "xdg-open";
#endif
} // namespace

bool start (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Reaped on a thread of its own, so no finished opener lingers as a zombie.
    std::thread ([pid] { waitpid (pid, nullptr, 0); }).detach();
    return true;
}

juce::String output (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    if (arguments.isEmpty() || ! process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    // The helpers run here print a line; one that does not finish in time is stopped.
    if (! process.waitForProcessToFinish (std::max (0, timeoutMs)))
    {
        process.kill();
        return {};
    }
    return process.readAllProcessOutput();
}

bool openUrl (const juce::URL& url)
{
    if (! url.getScheme().equalsIgnoreCase ("https") || url.getDomain().isEmpty())
        return false;
    return start ({ opener, url.toString (true) });
}

bool openFile (const juce::File& file)
{
    if (! file.exists())
        return false;
    return start ({ opener, file.getFullPathName() });
}

bool reveal (const juce::File& file)
{
    if (! file.exists())
        return false;
#if JUCE_MAC
    return start ({ opener, "-R", file.getFullPathName() });
#else
    // The freedesktop opener has no "select this file": the folder that holds it is shown.
    return start ({ opener, file.isDirectory() ? file.getFullPathName()
                                               : file.getParentDirectory().getFullPathName() });
#endif
}
} // namespace Launch
