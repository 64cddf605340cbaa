/*
 * Records the panel as numbered JPEGs while sweeping each track's position, then writes the rate
 * reached and ends the app. Each tick moves the positions; after a 2 s settle it also snaps the
 * panel at 1.5x. Once one full sweep cycle is done, it stops, writes fps.txt, restores the theme
 * and calls Capture::finish.
 */
#include "devmodes/FrameRecorder.h"

#include "devmodes/Capture.h"
#include "ui/panel/VelmoraPanel.h"

#include <cmath>

FrameRecorder::FrameRecorder (VelmoraPanel& p, const juce::File& f, double s, size_t theme)
    : panel (p), folder (f), seconds (s), restoreTheme (theme)
{
}

void FrameRecorder::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (startSeconds < 0.0)
        startSeconds = now;
    const double elapsed = now - startSeconds;
    // Phase stays 0 during the settle, then reaches 1 after `seconds` more, e.g. seconds 10 and 7
    // s elapsed gives 0.5.
    const double phase = std::max (elapsed - 2.0, 0.0) / seconds;

    auto& parameters = panel.getProcessor().getValueTreeState();
    // Track k is offset by k radians and stays between 0.20 and 0.64.
    for (int k = 0; k < Tracks::count; ++k)
        if (auto* position = parameters.getParameter (Tracks::id (k, "position")))
            position->setValueNotifyingHost (
                (float) (0.42 + 0.22 * std::sin (juce::MathConstants<double>::twoPi * phase + k)));

    if (elapsed < 2.0)
        return;
    if (phase >= 1.0)
    {
        stopTimer();
        const bool written =
            folder.getChildFile ("fps.txt").replaceWithText (juce::String ((double) frameCount / seconds, 3));
        panel.getThemes().select (restoreTheme);
        Capture::finish (written, "cannot write fps.txt in " + folder.getFullPathName());
        return;
    }

    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.5f);
    const auto file = folder.getChildFile ("frame-" + juce::String (frameCount).paddedLeft ('0', 4) + ".jpg");
    ++frameCount;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.92f);
    // A FileOutputStream on an existing file appends, so the old frame goes first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! jpeg.writeImageToStream (image, out))
    {
        stopTimer();
        Capture::finish (false, "cannot write " + file.getFullPathName());
    }
}
