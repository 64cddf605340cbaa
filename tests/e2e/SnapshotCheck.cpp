// Checks what the capture modes wrote:
//   velmorra_snapshot_check pass DIR      the snapshot pass: 31 files, sizes, themes, HOLD report
//   velmorra_snapshot_check menu A.png B.png   the menu picture A differs from B where a menu stands
//   velmorra_snapshot_check frames DIR SECONDS  numbered JPEGs and an fps.txt that matches them
#include "ui/display/Pages.h"
#include "ui/display/Theme.h"

#include <cstdio>
#include <set>

namespace
{
// Every failed check adds one here, and main turns any nonzero count into exit code 1.
int failures = 0;

// Failures are reported on stderr and the run goes on, so one run lists every problem instead of
// stopping at the first.
void fail (const juce::String& message)
{
    std::fprintf (stderr, "velmorra_snapshot_check: %s\n", message.toRawUTF8());
    ++failures;
}

juce::Image load (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

// Only red, green and blue are compared, each within the tolerance, and alpha is ignored; with a
// tolerance of 6, a red of 40 matches anything from 34 to 46.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

void checkPass (const juce::File& dir)
{
    for (const auto& theme : Themes::all())
        for (const auto& page : pages())
        {
            // Each theme and page pair needs its own picture, named by the theme's id, a dash and
            // the page's name.
            const auto file = dir.getChildFile (theme.id + "-" + page.name + ".png");
            const auto image = load (file);
            if (! image.isValid())
            {
                fail ("missing or unreadable " + file.getFileName());
                continue;
            }
            if (image.getWidth() != 1920 || image.getHeight() != 1040)
                fail (file.getFileName() + " is " + juce::String (image.getWidth()) + "x" +
                      juce::String (image.getHeight()));
            // The panel's own colour covers most of the strip between the screen and the
            // encoders, and the picture is more than one colour.
            int panelPixels = 0, samples = 0;
            std::set<juce::uint32> colours;
            // The grid is 10 columns (x 860 to 896, step 4) by 60 rows (y 300 to 890, step 10), so
            // 600 samples, of which at least 300 must match the panel colour.
            for (int y = 300; y < 900; y += 10)
                for (int x = 860; x < 900; x += 4)
                {
                    ++samples;
                    panelPixels += near (image.getPixelAt (x, y), theme.panel, 6) ? 1 : 0;
                }
            // Odd steps of 37 and 41 spread the probe over the whole image, and distinct ARGB
            // values are counted.
            for (int y = 0; y < image.getHeight(); y += 37)
                for (int x = 0; x < image.getWidth(); x += 41)
                    colours.insert (image.getPixelAt (x, y).getARGB());
            // This is the integer form of "less than half", so it needs no division.
            if (panelPixels * 2 < samples)
                fail (file.getFileName() + ": the theme's panel colour covers only " +
                      juce::String (panelPixels) + " of " + juce::String (samples) + " samples");
            if (colours.size() < 8)
                fail (file.getFileName() + " has hardly any colours");
        }
    // These two pictures are checked only for size: each rectangle starts at the origin so that it
    // can be compared with the image's bounds.
    const std::pair<const char*, juce::Rectangle<int>> others[] = {
        { "editor-scale-120.png", { 0, 0, 1152, 624 } }, { "audio-settings.png", { 0, 0, 1040, 800 } }
    };
    for (const auto& [name, size] : others)
    {
        const auto image = load (dir.getChildFile (name));
        if (! image.isValid() || image.getBounds() != size)
            fail (juce::String (name) + " is missing or not " + size.toString());
    }
    const auto report =
        juce::StringArray::fromLines (dir.getChildFile ("hold-check.txt").loadFileAsString().trimEnd());
    if (report.size() != 9)
        fail ("hold-check.txt has " + juce::String (report.size()) + " lines");
    for (const auto& line : report)
        if (! line.startsWith ("ok   "))
            fail ("hold check: " + line);
    // The file is read again as raw text, because fromLines has already split the lines on either
    // ending.
    if (! dir.getChildFile ("hold-check.txt").loadFileAsString().contains ("\r\n"))
        fail ("hold-check.txt does not end its lines in CR LF");
}

void checkMenu (const juce::File& withMenu, const juce::File& without)
{
    const auto a = load (withMenu), b = load (without);
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return fail ("cannot compare " + withMenu.getFileName() + " with " + without.getFileName());
    int changed = 0;
    // Only every second pixel in each direction is compared, so the 2000 threshold counts sampled
    // pixels, about a quarter of the image.
    for (int y = 0; y < a.getHeight(); y += 2)
        for (int x = 0; x < a.getWidth(); x += 2)
            changed += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    if (changed < 2000)
        fail (withMenu.getFileName() + " shows no menu (" + juce::String (changed) + " pixels differ)");
}

void checkFrames (const juce::File& dir, double seconds)
{
    const auto frames = dir.findChildFiles (juce::File::findFiles, false, "frame-*.jpg");
    const auto fps = dir.getChildFile ("fps.txt").loadFileAsString();
    if (frames.isEmpty())
        return fail ("no frames");
    // The rate must equal the number of frames divided by the seconds, within 0.0011; for 300
    // frames over 10 seconds, fps.txt must read between 29.9989 and 30.0011.
    if (fps.isEmpty() || std::abs (fps.getDoubleValue() - frames.size() / seconds) > 0.0011)
        fail ("fps.txt says " + fps + " for " + juce::String (frames.size()) + " frames");
    // Only the first frame's size is checked, and it is looked up by its exact name.
    const auto first = load (dir.getChildFile ("frame-0000.jpg"));
    if (! first.isValid() || first.getWidth() != 1440 || first.getHeight() != 780)
        fail ("frame-0000.jpg is not 1440x780");
    std::printf ("%d frames, %s fps\n", frames.size(), fps.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // With no mode given, the empty string matches no branch and the usage text is shown.
    const juce::String mode (argc > 1 ? argv[1] : "");
    const auto path = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]); };
    // Each mode needs exactly its own number of arguments; more or fewer shows the usage text.
    if (mode == "pass" && argc == 3)
        checkPass (path (2));
    else if (mode == "menu" && argc == 4)
        checkMenu (path (2), path (3));
    else if (mode == "frames" && argc == 4)
        checkFrames (path (2), juce::String (argv[3]).getDoubleValue());
    else
    {
        std::fprintf (stderr, "usage: %s pass DIR | menu WITH.png WITHOUT.png | frames DIR SECONDS\n",
                      argv[0]);
        // Bad usage exits with 2, apart from the 1 that failed checks give.
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
