#pragma once

#include "platform/SettingsFile.h"
#include "ui/display/ThemeManager.h"
#include "ui/panel/VelmoraPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's editor: the panel scaled as a whole to the window, the scale kept in the
// settings file under "scale".
class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraEditor (Instrument& processor);
    ~VelmoraEditor() override;

    void resized() override;

    float getScale() const { return scale; }
    void setScale (float newScale);
    VelmoraPanel& getPanel() { return panel; }

    // A stored scale made usable: unreadable gives 1.0, outside the offered range the nearest
    // offered scale.
    static float storedScale (const juce::String& text);

private:
    void storeScale();

    juce::SharedResourcePointer<ThemeManager> themes;
    juce::SharedResourcePointer<SettingsFile> settings;
    VelmoraPanel panel;
    float scale = 1.0f;
};
