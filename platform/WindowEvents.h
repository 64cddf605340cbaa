#pragma once

// A key press or click must never wait in the window system's connection. On X11 the framework
// reads events when the connection's socket has data, but a call that waits for the server's
// answer (and many do) reads the events that came meanwhile into Xlib's own queue, where nothing
// wakes the framework for them until the next event arrives. Called on every tick of the face's
// clock, in the app and inside plug-in hosts alike. Message thread; does nothing elsewhere than
// on X11.
namespace WindowEvents
{
// Hands events already read into Xlib's queue to the framework's handler.
void handOnQueued();
} // namespace WindowEvents
