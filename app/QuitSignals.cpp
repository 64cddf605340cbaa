#include "app/QuitSignals.h"

#include <cerrno>
#include <csignal>

#if JUCE_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
// The handler may only set a flag and write to a pipe; the message thread does the rest. The
// pipe is made once and stays open for the life of the process, so a signal arriving on any
// thread while the app shuts down never writes to a closed (or reused) descriptor.
volatile std::sig_atomic_t quitSignalled = 0;
int wakeFds[2] = { -1, -1 };

extern "C" void onQuitSignal (int)
{
    quitSignalled = 1;
#if JUCE_LINUX
    const int savedErrno = errno; // the interrupted code may be about to read it
    if (wakeFds[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = write (wakeFds[1], &byte, 1);
    }
    errno = savedErrno;
#endif
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
{
#if JUCE_LINUX
    if (wakeFds[0] >= 0 || pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        juce::LinuxEventLoop::registerFdCallback (wakeFds[0],
                                                  [this] (int fd)
                                                  {
                                                      char drained[16];
                                                      while (read (fd, drained, sizeof drained) > 0)
                                                      {
                                                      }
                                                      timerCallback();
                                                  });
        listening = true;
    }
#endif
    std::signal (SIGTERM, onQuitSignal);
    std::signal (SIGINT, onQuitSignal);
    if (! listening)
        startTimer (200); // answered within a fifth of a second; a faster poll only wakes an idle app
}

QuitSignals::~QuitSignals()
{
    std::signal (SIGTERM, SIG_DFL);
    std::signal (SIGINT, SIG_DFL);
#if JUCE_LINUX
    if (listening)
        juce::LinuxEventLoop::unregisterFdCallback (wakeFds[0]);
#endif
}

void QuitSignals::timerCallback()
{
    if (quitSignalled == 0)
        return;
    quitSignalled = 0;
    if (onQuit)
        onQuit();
}
