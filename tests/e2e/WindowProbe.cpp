// Reports the size of an X11 window and how many of its pixel rows are entirely the
// light-goldenrod-yellow of the framework's notification strip, which must never show:
//   velmorra_window_probe WINDOW-ID    prints "WIDTH HEIGHT STRIP_ROWS"
//   velmorra_window_probe WINDOW-ID X Y    prints the pixel at (X, Y) as "R G B", 0..255 each
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XPixels.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The strip's background, 0xFAFAD2.
constexpr unsigned long stripRed = 0xfa, stripGreen = 0xfa, stripBlue = 0xd2;

int lastErrorCode = 0;

int recordError (Display*, XErrorEvent* error)
{
    // Xlib's default handler exits without saying which window; report it ourselves.
    lastErrorCode = error->error_code;
    return 0;
}

int fail (const char* message)
{
    std::fprintf (stderr, "velmorra_window_probe: %s\n", message);
    return 1;
}

// One colour component of a pixel, compared at the precision the visual has for it.
bool componentIs (unsigned long pixel, unsigned long mask, unsigned long expected8Bit)
{
    if (mask == 0)
        return false;

    const auto [shift, bits] = maskPosition (mask);
    const unsigned long value = (pixel & mask) >> shift;
    if (bits >= 8)
        return (value >> (bits - 8)) == expected8Bit;

    // Below eight bits, servers and renderers round the colour differently; allow one step.
    const unsigned long scaled = (expected8Bit * ((1ul << bits) - 1) + 127) / 255;
    return value + 1 >= scaled && value <= scaled + 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s WINDOW-ID [X Y]\n", argv[0]);
        return 2;
    }

    char* end = nullptr;
    const auto window = (Window) std::strtoul (argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0)
        return fail ("not a window id");

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open display");
    XSetErrorHandler (recordError);

    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || lastErrorCode != 0)
    {
        XCloseDisplay (display);
        return fail ("cannot read the window's attributes");
    }

    const Visual* visual = attributes.visual;
    if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor))
    {
        XCloseDisplay (display);
        return fail ("the window's visual is not true colour");
    }

    XImage* image = XGetImage (display, window, 0, 0, (unsigned int) attributes.width,
                               (unsigned int) attributes.height, AllPlanes, ZPixmap);
    XSync (display, False);
    if (image == nullptr || lastErrorCode != 0)
    {
        if (image != nullptr)
            XDestroyImage (image);
        XCloseDisplay (display);
        return fail ("cannot read the window's pixels (is it mapped and on screen?)");
    }

    if (argc == 4)
    {
        const int x = std::atoi (argv[2]), y = std::atoi (argv[3]);
        if (x < 0 || y < 0 || x >= attributes.width || y >= attributes.height)
        {
            XDestroyImage (image);
            XCloseDisplay (display);
            return fail ("the point lies outside the window");
        }
        const unsigned long pixel = XGetPixel (image, x, y);
        const auto component = [pixel] (unsigned long mask)
        {
            const auto [shift, bits] = maskPosition (mask);
            const unsigned long value = (pixel & mask) >> shift;
            return bits >= 8 ? (int) (value >> (bits - 8)) : (int) (value * 255 / ((1ul << bits) - 1));
        };
        std::printf ("%d %d %d\n", component (visual->red_mask), component (visual->green_mask),
                     component (visual->blue_mask));
        XDestroyImage (image);
        XCloseDisplay (display);
        return 0;
    }

    int stripRows = 0;
    for (int y = 0; y < attributes.height; ++y)
    {
        bool wholeRow = attributes.width > 0;
        for (int x = 0; x < attributes.width && wholeRow; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, y);
            wholeRow = componentIs (pixel, visual->red_mask, stripRed) &&
                       componentIs (pixel, visual->green_mask, stripGreen) &&
                       componentIs (pixel, visual->blue_mask, stripBlue);
        }
        if (wholeRow)
            ++stripRows;
    }

    std::printf ("%d %d %d\n", attributes.width, attributes.height, stripRows);
    XDestroyImage (image);
    XCloseDisplay (display);
    return 0;
}
