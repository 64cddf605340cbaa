// Writes what an X11 window shows as a PNG, and says how much of it changed since another shot:
//   velmorra_window_shot WINDOW-ID OUT.png [PREVIOUS.png]
// prints the number of pixels that differ from PREVIOUS (or 0 without one).
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XPixels.h"

#include <cstdio>
#include <cstdlib>

namespace
{
int fail (const char* message)
{
    std::fprintf (stderr, "velmorra_window_shot: %s\n", message);
    return 1;
}

// A colour component of an X pixel scaled to eight bits.
juce::uint8 component (unsigned long pixel, unsigned long mask)
{
    // A zero mask means the visual has no such component, so it reads as 0 instead of being
    // shifted by an empty mask.
    if (mask == 0)
        return 0;
    const auto [shift, bits] = maskPosition (mask);
    const unsigned long value = (pixel & mask) >> shift;
    // Wide components keep their top eight bits (10-bit 1023 >> 2 = 255); narrow ones are scaled
    // so their maximum maps to 255 (5-bit 16 becomes 16*255/31 = 131).
    return (juce::uint8) (bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s WINDOW-ID OUT.png [PREVIOUS.png]\n", argv[0]);
        return 2;
    }
    // Base 0 accepts both "0x…" and decimal ids; text that does not parse gives 0, which is
    // rejected below.
    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open display");
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
        return fail ("cannot read the window's attributes");
    // ZPixmap packs each pixel into one value, which is then split with the image's own colour
    // masks.
    XImage* shot = XGetImage (display, window, 0, 0, (unsigned) attributes.width,
                              (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (shot == nullptr)
        return fail ("cannot read the window's pixels");

    // No alpha channel; it is not cleared because the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y,
                              juce::Colour (component (pixel, shot->red_mask),
                                            component (pixel, shot->green_mask),
                                            component (pixel, shot->blue_mask)));
        }
    XDestroyImage (shot);
    XCloseDisplay (display);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    // A JUCE FileOutputStream on an existing file writes at its end, so the old file is removed
    // first.
    out.deleteFile();
    {
        juce::FileOutputStream stream (out);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return fail ("cannot write the PNG");
    }

    long changed = 0;
    if (argc == 4)
    {
        const auto previous =
            juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
        // A missing, unreadable or differently sized previous shot counts every pixel as changed,
        // e.g. 800×600 gives 480000.
        if (! previous.isValid() || previous.getBounds() != image.getBounds())
            changed = (long) image.getWidth() * image.getHeight();
        else
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    changed += previous.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
    }
    // Without a previous shot this prints 0.
    std::printf ("%ld\n", changed);
    return 0;
}
