#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Turns SIGTERM and SIGINT (logout, Ctrl+C in a terminal) into the application's ordinary
// quit request on the message thread, so that the state is saved as on any other quit. On
// Linux the signal wakes the message loop through a pipe, so nothing polls; elsewhere a timer
// looks five times a second.
class QuitSignals : private juce::Timer
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals() override;

private:
    void timerCallback() override;

    std::function<void()> onQuit;
    bool listening = false; // the pipe's read end is in the message loop
};
