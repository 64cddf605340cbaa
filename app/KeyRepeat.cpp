#include "app/KeyRepeat.h"

// The framework's X11 declarations, including its window system's display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace KeyRepeat
{
void makeDetectable()
{
#if JUCE_LINUX
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        if (auto* display = windowSystem->getDisplay())
        {
            Bool supported = False;
            XkbSetDetectableAutoRepeat (display, True, &supported);
        }
#endif
}
} // namespace KeyRepeat
