#include "app/VelmoraStandaloneWindow.h"

#include "engine/VelmoraProcessor.h"

VelmoraStandaloneWindow::VelmoraStandaloneWindow (juce::PropertySet* settings)
    : juce::StandaloneFilterWindow ("Velmorra", juce::Colour (0xff1b1b1d), settings, false)
{
    // The wrapper's own "Options" button (its device, save-state and load-state menu) sits
    // directly on the window; the panel has its own audio settings. Buttons further down the
    // tree belong to the editor and stay.
    for (auto* child : getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            child->setVisible (false);

    hideInputMutedStrip();

    // The framework sized the window for its own title bar and border; with the system's
    // title bar the same window would stretch the editor, so fit the window to it again.
    const auto editorArea =
        getContentComponent() != nullptr ? getContentComponent()->getLocalBounds() : juce::Rectangle<int>();
    setUsingNativeTitleBar (true);
    if (! editorArea.isEmpty())
        setContentComponentSize (editorArea.getWidth(), editorArea.getHeight());
}

void VelmoraStandaloneWindow::hideInputMutedStrip()
{
    // The input starts muted and the record key unmutes it, so the wrapper's "input is muted"
    // strip above the editor would show on every start. The strip follows the mute value it
    // was given at construction: hand the host a fresh value holding the same setting (the
    // host keeps muting and storing through it), then tell the strip's old one "not muted".
    auto& mute = pluginHolder->getMuteInputValue();
    juce::Value shown (mute);
    mute.referTo (juce::Value (mute.getValue()));
    shown = false;
    shown.getValueSource().sendChangeMessage (true);
}

void VelmoraStandaloneWindow::finishRecording()
{
    if (auto* processor = dynamic_cast<VelmoraProcessor*> (pluginHolder->processor.get()))
        processor->stopAndCommitRecording();
}

void VelmoraStandaloneWindow::closeButtonPressed()
{
    finishRecording();
    juce::StandaloneFilterWindow::closeButtonPressed();
}
