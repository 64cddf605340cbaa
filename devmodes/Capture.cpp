/*
 * Ends a capture run, on failure printing the error and setting exit code 1, and writes images as
 * PNG files.
 */
#include "devmodes/Capture.h"

#include <iostream>

namespace Capture
{
void finish (bool ok, const juce::String& error)
{
    if (! ok)
    {
        std::cerr << "velmorra: " << error << std::endl;
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue (1);
    }
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Removed first, as the output stream would otherwise append to the old file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out) &&
           out.getStatus().wasOk();
}
} // namespace Capture
