/*
 * Wraps the framework's audio and MIDI device selector in a component whose private look-and-feel
 * carries the theme's colours. `launch` puts a new instance in an asynchronous dialog and keeps a
 * safe pointer to it, so `closeOpenDialog` can delete it at once. `devices` returns the manager
 * only when the app has installed `standaloneDevices`.
 */
#include "ui/panel/AudioSettingsContent.h"

AudioSettingsContent::AudioSettingsContent (juce::AudioDeviceManager& devices)
    : selector (devices, 0, 2, 0, 2, true, false, true, false)
{
    lookAndFeel.applyTheme();
    const auto& t = themes->theme();
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, t.panel },
        { juce::Label::textColourId, t.text },
        { juce::ComboBox::backgroundColourId, t.lcdBackground },
        { juce::ComboBox::textColourId, t.lcdInk },
        { juce::ComboBox::outlineColourId, t.line },
        { juce::ComboBox::arrowColourId, t.accent() },
        { juce::ListBox::backgroundColourId, t.lcdBackground },
        { juce::ListBox::textColourId, t.lcdInk },
        { juce::ListBox::outlineColourId, t.line },
        { juce::ToggleButton::textColourId, t.lcdInk },
        { juce::ToggleButton::tickColourId, t.accent() },
        { juce::ToggleButton::tickDisabledColourId, t.lcdDim },
        { juce::TextButton::buttonOnColourId, t.accent() },
        { juce::TextButton::textColourOnId, juce::Colour (0xff000000) },
        { juce::ScrollBar::thumbColourId, t.lcdDim },
        { juce::Slider::thumbColourId, t.accent() },
    };
    // The overrides go into this component's own look-and-feel, so the settings colours do not
    // spread to other views.
    for (const auto& [id, colour] : colours)
        lookAndFeel.setColour (id, colour);
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (selector);
    setSize (520, 400);
}

AudioSettingsContent::~AudioSettingsContent()
{
    // Detached before the `lookAndFeel` member is destroyed after this body, so the component and
    // its children never point to a destroyed look-and-feel.
    setLookAndFeel (nullptr);
}

std::function<juce::AudioDeviceManager*()> AudioSettingsContent::standaloneDevices;
juce::Component::SafePointer<juce::DialogWindow> AudioSettingsContent::openDialog;

juce::AudioDeviceManager* AudioSettingsContent::devices()
{
    // Null when no function has been installed.
    return standaloneDevices ? standaloneDevices() : nullptr;
}

void AudioSettingsContent::launch (juce::AudioDeviceManager& devices)
{
    juce::SharedResourcePointer<ThemeManager> themes;
    juce::DialogWindow::LaunchOptions options;
    // The dialog owns the content and deletes it when it closes.
    options.content.setOwned (new AudioSettingsContent (devices));
    options.dialogTitle = "Audio / MIDI";
    options.dialogBackgroundColour = themes->theme().panel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    // The safe pointer becomes null by itself once the dialog is deleted, so `closeOpenDialog`
    // then has nothing to delete.
    openDialog = options.launchAsync();
}

void AudioSettingsContent::closeOpenDialog()
{
    // Deleted here, not by the modal manager's asynchronous clean-up, which would come too
    // late; the manager lets go of a modal component that is deleted.
    delete openDialog.getComponent();
}

void AudioSettingsContent::paint (juce::Graphics& g)
{
    const auto panel = themes->theme().panel;
    // With a fully transparent panel colour nothing is filled.
    if (! panel.isTransparent())
        g.fillAll (panel);
}

void AudioSettingsContent::resized()
{
    selector.setBounds (getLocalBounds().reduced (12));
}
