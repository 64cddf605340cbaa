// Asks an X11 window to close the way a window manager's close button does: a
// WM_DELETE_WINDOW client message.
//   velmorra_close_window --prepare    creates the window-manager atoms on a bare X server
//                                      (windows only announce the protocols if they exist)
//   velmorra_close_window WINDOW-ID    sends the close request
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open display\n");
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    if (std::string (argv[1]) == "--prepare")
    {
        // The other atoms a window manager would have made, which the framework only looks up.
        for (const char* name :
             { "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
               "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
               "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
               "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_XEMBED", "_XEMBED_INFO" })
            XInternAtom (display, name, False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
