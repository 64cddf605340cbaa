// Draws the app's mark at the sizes desktops look for:
//   velmorra_icon_render MARK.svg OUT_FOLDER SIZE...
// writes OUT_FOLDER/<size>x<size>/apps/velmorra.png for each size (the hicolor theme's layout).
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

// Renders an SVG mark into square PNGs with a transparent background, one for each size argument
// from the third on, each scaled to fit and centred. Both paths are taken relative to the working
// directory. The exit code is 2 for too few arguments or for a size outside 8 to 1024 (text that
// is not a number reads as 0), and 1 for an unreadable SVG or an unwritable file. Sizes written
// before a failure stay on disk. The Graphics object sits in its own scope so drawing ends before
// encoding. The old file is deleted first so the new PNG is not written onto its bytes.
int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s MARK.svg OUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File mark (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    auto drawing = juce::Drawable::createFromSVGFile (mark);
    if (drawing == nullptr)
    {
        std::fprintf (stderr, "cannot read %s as SVG\n", argv[1]);
        return 1;
    }
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    for (int i = 3; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        if (size < 8 || size > 1024)
        {
            std::fprintf (stderr, "bad size %s\n", argv[i]);
            return 2;
        }
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            drawing->drawWithin (g, juce::Rectangle<float> ((float) size, (float) size),
                                 juce::RectanglePlacement::centred, 1.0f);
        }
        const auto file = out.getChildFile (juce::String (size) + "x" + juce::String (size))
                              .getChildFile ("apps")
                              .getChildFile ("velmorra.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
