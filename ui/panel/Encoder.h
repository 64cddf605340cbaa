#pragma once

#include "engine/UndoHistory.h"
#include "ui/display/ThemeManager.h"
#include "ui/panel/EncoderKnob.h"
#include "ui/panel/ValueField.h"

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
    // Right-click or Ctrl-click on the knob (the panel shows the control's menu).
    std::function<void()> onMenu;
    // Where drags, wheel bursts, typed values and resets become undo steps; none: no steps.
    UndoHistory* history = nullptr;

    // An empty or unknown id unbinds.
    void bind (const juce::String& id);
    void bindLock (const juce::String& id, std::function<float()> get, std::function<void (float)> set,
                   std::function<bool()> isLocked);

    const juce::String& getBoundId() const { return boundId; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }
    bool isLockBound() const { return lockSetter != nullptr; }
    juce::Slider& getSlider() { return slider; }

    // The undo step's name: "DENSITY T1", "LOCK SIZE T2", "MASTER".
    juce::String undoLabel() const;
    // The field for typing a value over the value text; Enter sets what it reads (see applyText).
    void showValueField();
    bool isValueFieldOpen() const { return valueField.isOpen(); }
    void closeValueField() { valueField.close(); }
    // Sets the bound value (or lock) from typed text, as one undo step; false, and nothing
    // changed, when the text is not a value of the parameter.
    bool applyText (const juce::String& text);
    // Back to the parameter's default, as one undo step (plain binding only).
    void resetToDefault();
    // The ring blinks while the encoder waits to learn a controller; true when it changed.
    bool setLearnBlink (bool on);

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
    EncoderKnob slider;
    ValueField valueField;
    bool learnBlink = false;
    bool dragStep = false; // a drag's undo step is open
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String boundId;
    float modulationValue = -1.0f;
    std::function<void (float)> lockSetter;
    std::function<bool()> lockedQuery;

    JUCE_DECLARE_NON_COPYABLE (Encoder)
};
