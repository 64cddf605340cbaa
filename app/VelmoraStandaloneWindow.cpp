#include "app/VelmoraStandaloneWindow.h"

#include "presets/Instrument.h"
#include "ui/panel/VelmoraEditor.h"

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
    keepOnScreen();
}

void VelmoraStandaloneWindow::childBoundsChanged (juce::Component* child)
{
    juce::StandaloneFilterWindow::childBoundsChanged (child);
    keepOnScreen();
}

void VelmoraStandaloneWindow::visibilityChanged()
{
    juce::StandaloneFilterWindow::visibilityChanged();
    if (isVisible())
        keepOnScreen();
}

void VelmoraStandaloneWindow::keepOnScreen()
{
    if (fitting)
        return;
    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr || display->userArea.isEmpty())
        return;
    const auto area = display->userArea;
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    auto outer = frame.addedTo (getScreenBounds());

    // Larger than the display: the editor takes the largest scale that fits.
    auto* editor = pluginHolder->processor != nullptr
                       ? dynamic_cast<VelmoraEditor*> (pluginHolder->processor->getActiveEditor())
                       : nullptr;
    if (editor != nullptr && (outer.getWidth() > area.getWidth() || outer.getHeight() > area.getHeight()))
    {
        const int extraWidth = outer.getWidth() - editor->getWidth();
        const int extraHeight = outer.getHeight() - editor->getHeight();
        const float fit =
            std::min ((float) (area.getWidth() - extraWidth) / (float) VelmoraPanel::panelWidth,
                      (float) (area.getHeight() - extraHeight) / (float) VelmoraPanel::panelHeight);
        if (fit < editor->getScale())
        {
            editor->setScale (std::max (fit, ThemeManager::scaleOptions().front()));
            outer = frame.addedTo (getScreenBounds());
        }
    }

    const int x =
        juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
    const int y = juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - outer.getHeight()),
                                outer.getY());
    if (x != outer.getX() || y != outer.getY())
        setTopLeftPosition (x + frame.getLeft(), y + frame.getTop());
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
    if (auto* processor = dynamic_cast<Instrument*> (pluginHolder->processor.get()))
        processor->stopAndCommitRecording();
}

void VelmoraStandaloneWindow::closeButtonPressed()
{
    // The same way out as the system's quit: the take saved, the state saved, menus and
    // dialogs closed before the window and its device manager go.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::StandaloneFilterWindow::closeButtonPressed();
}
