#pragma once

#include "ui/display/ThemeManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The panel's rotary control: a knob with a short label above and the value below, attached
// either to a parameter (plain binding) or to one motion-lock slot of the selected step (lock
// binding, through callbacks from the panel), with a dot where modulation takes the value.
class Encoder : public juce::Component
{
public:
    Encoder (ThemeManager& themes, juce::AudioProcessorValueTreeState& parameters, int index);
    ~Encoder() override;

    std::function<float (const juce::String& id)> modulationSource;

    // An empty or unknown id unbinds.
    void bind (const juce::String& id);
    void bindLock (const juce::String& id, std::function<float()> get, std::function<void (float)> set,
                   std::function<bool()> isLocked);

    const juce::String& getBoundId() const { return boundId; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }
    bool isLockBound() const { return lockSetter != nullptr; }
    juce::Slider& getSlider() { return slider; }

    // Written by the panel's timer; true when it changed (the encoder has repainted).
    bool setModulationValue (float value);
    float getModulationValue() const { return modulationValue; }

    float labelSize = 10.0f, valueSize = 11.0f;

    // The short label of a parameter: "KEYTRK", "LEVEL", or its name without the track prefix.
    static juce::String displayName (const juce::RangedAudioParameter& parameter);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    ThemeManager& themes;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Slider slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String boundId;
    float modulationValue = -1.0f;
    std::function<void (float)> lockSetter;
    std::function<bool()> lockedQuery;

    JUCE_DECLARE_NON_COPYABLE (Encoder)
};
