#pragma once

#include "ui/display/FaceClock.h"

// A key press or click must never wait in the X connection. The framework reads X events when
// the connection's socket has data, but a call that waits for the server's answer (and many do)
// reads the events that came meanwhile into Xlib's own queue, where nothing wakes the framework
// for them until the next event arrives. On every tick of the face's clock, this hands such
// events to the framework. Does nothing elsewhere than on X11.
class XEventQueue : private FaceClock::Ticking
{
private:
    bool tick() override;
};
