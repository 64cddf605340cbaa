#pragma once

#include "ui/display/ThemeManager.h"
#include "ui/display/VelmoraLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

// The audio/MIDI settings: the framework's device selector over the app's device manager, in
// the instrument's colours. Device changes act on the manager; the app stores them.
class AudioSettingsContent : public juce::Component
{
public:
    explicit AudioSettingsContent (juce::AudioDeviceManager& devices);
    ~AudioSettingsContent() override;

    juce::AudioDeviceSelectorComponent& getSelector() { return selector; }

    // Opens the content in its own dialog window.
    static void launch (juce::AudioDeviceManager& devices);
    // Deletes the dialog, if one is open, at once: the app does this before its device manager
    // goes, which the dialog's selector still uses while it is destroyed.
    static void closeOpenDialog();

    // The standalone app's device manager, installed by the app; empty (or null) inside a
    // plug-in host, where the host owns the devices and no dialog is offered.
    static std::function<juce::AudioDeviceManager*()> standaloneDevices;
    static juce::AudioDeviceManager* devices();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    static juce::Component::SafePointer<juce::DialogWindow> openDialog;
    juce::SharedResourcePointer<ThemeManager> themes;
    VelmoraLookAndFeel lookAndFeel{ *themes };
    juce::AudioDeviceSelectorComponent selector;
};
