#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the capture modes share: how they end, and how they write a picture.
namespace Capture
{
// Ends the mode: quits, with an error on standard error and a failing exit code when not ok.
void finish (bool ok, const juce::String& error = {});
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace Capture
