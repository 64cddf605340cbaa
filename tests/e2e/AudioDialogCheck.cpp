// The audio/MIDI settings content over a real device manager on the running JACK server:
//   velmorra_audio_dialog_check [PICTURE.png]
// checks its size, that it offers JACK and ALSA with JACK chosen, and that it shows the server's
// block size as the chosen buffer size. Prints what it found; exits non-zero on the first
// failed check.
#include "ui/panel/AudioSettingsContent.h"

#include <cstdio>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "velmorra_audio_dialog_check: %s\n", message.toRawUTF8());
    return 1;
}

void findCombos (juce::Component& parent, juce::Array<juce::ComboBox*>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
            out.add (combo);
        findCombos (*child, out);
    }
}

bool lists (const juce::ComboBox& combo, const juce::String& text)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i).containsIgnoreCase (text))
            return true;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioDeviceManager devices;
    devices.setCurrentAudioDeviceType ("JACK", true);
    if (const auto error = devices.initialise (2, 2, nullptr, false); error.isNotEmpty())
        return fail ("JACK did not open: " + error);
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return fail ("no JACK device");
    const int serverBlock = device->getCurrentBufferSizeSamples();

    AudioSettingsContent content (devices);
    if (content.getWidth() != 520 || content.getHeight() != 400)
        return fail ("the content is " + content.getBounds().toString());
    // The selector fits its own height to its rows; its place and width are ours.
    if (content.getSelector().getBounds().withHeight (376) != juce::Rectangle<int> (12, 12, 496, 376))
        return fail ("the selector sits at " + content.getSelector().getBounds().toString());

    juce::Array<juce::ComboBox*> combos;
    findCombos (content, combos);
    juce::ComboBox* types = nullptr;
    juce::ComboBox* buffers = nullptr;
    for (auto* combo : combos)
    {
        if (lists (*combo, "JACK") && lists (*combo, "ALSA"))
            types = combo;
        if (lists (*combo, juce::String (serverBlock) + " samples"))
            buffers = combo;
    }
    if (types == nullptr)
        return fail ("no device type list offering JACK and ALSA");
    if (! types->getText().containsIgnoreCase ("JACK"))
        return fail ("JACK is not the chosen type: " + types->getText());
    if (buffers == nullptr)
        return fail ("no buffer size list showing the server's " + juce::String (serverBlock) + " samples");

    // JACK's block size is the server's: the list offers it alone, chosen.
    if (buffers->getSelectedId() != serverBlock)
        return fail ("the buffer size shown is " + buffers->getText());
    if (argc > 1) // a picture of the content, to be looked at
    {
        juce::File out (argv[1]);
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat().writeImageToStream (content.createComponentSnapshot (content.getLocalBounds()),
                                                   stream);
    }
    std::printf ("JACK and ALSA offered, JACK chosen, the server's %d-sample blocks shown\n", serverBlock);
    return 0;
}
