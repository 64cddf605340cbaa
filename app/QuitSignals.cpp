#include "app/QuitSignals.h"

#include <csignal>

namespace
{
// The handler may only set a flag; the message thread polls it.
volatile std::sig_atomic_t quitSignalled = 0;

extern "C" void onQuitSignal (int)
{
    quitSignalled = 1;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
{
    std::signal (SIGTERM, onQuitSignal);
    std::signal (SIGINT, onQuitSignal);
    startTimer (200); // answered within a fifth of a second; a faster poll only wakes an idle app
}

QuitSignals::~QuitSignals()
{
    std::signal (SIGTERM, SIG_DFL);
    std::signal (SIGINT, SIG_DFL);
}

void QuitSignals::timerCallback()
{
    if (quitSignalled == 0)
        return;
    quitSignalled = 0;
    if (onQuit)
        onQuit();
}
