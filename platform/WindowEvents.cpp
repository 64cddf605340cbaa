#include "platform/WindowEvents.h"

// The framework's X11 declarations, including its window system's display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace WindowEvents
{
void handOnQueued()
{
#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    int queued = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
    // The same handler that runs when the socket has data: it takes every queued event.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
            juce::X11Symbols::getInstance()->xConnectionNumber (display));
#endif
}
} // namespace WindowEvents
