#pragma once

#include "engine/VelmoraProcessor.h"
#include "ui/display/ThemeManager.h"
#include "ui/panel/ValueField.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The LCD-style tempo field with its beat lamp: drag, scroll or double-click to set the tempo;
// "HOST" while the host sets it. The panel's timer feeds it through `update`.
class TempoDisplay : public juce::Component
{
public:
    TempoDisplay (ThemeManager& themes, juce::AudioProcessorValueTreeState& parameters,
                  const VelmoraProcessor::TransportDisplay& transport);
    ~TempoDisplay() override;

    // Reads the transport; true (and repainted, cursor set) when what is shown changed.
    bool update();
    void setValueWithGesture (float bpm);

    // Right-click or Ctrl-click (the panel shows the control menu); where edits become undo steps.
    std::function<void()> onMenu;
    UndoHistory* history = nullptr;
    juce::RangedAudioParameter* getParameter() const { return tempo; }
    // Typing a tempo ("120", "96.5 BPM"); false, nothing changed, for text that is not one.
    void showValueField();
    bool applyText (const juce::String& text);
    // The outline blinks while a controller is being learned for the tempo; true when it changed.
    bool setLearnBlink (bool on);

    int getShownTenths() const { return shownTenths; }
    bool getShownFlash() const { return shownFlash; }
    bool getShownHost() const { return shownHost; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool isGestureOpen() const { return gestureOpen; }

private:
    void endGesture();
    bool following() const { return transport.hostTempo.load(); }
    float currentTempo() const;

    void beginStep();
    void endStep();

    ThemeManager& themes;
    ValueField valueField;
    bool menuClick = false, learnBlink = false;
    bool stepOpen = false; // an undo step of a drag
    juce::RangedAudioParameter* tempo;
    const VelmoraProcessor::TransportDisplay& transport;
    float dragStartTempo = 120.0f;
    bool gestureOpen = false; // a drag's change gesture, begun and not yet ended
    int shownTenths = -1;
    bool shownFlash = false;
    bool shownHost = false;
};
