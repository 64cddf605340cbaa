#pragma once

#include "engine/VelmoraProcessor.h"
#include "ui/display/ThemeManager.h"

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

    ThemeManager& themes;
    juce::RangedAudioParameter* tempo;
    const VelmoraProcessor::TransportDisplay& transport;
    float dragStartTempo = 120.0f;
    bool gestureOpen = false; // a drag's change gesture, begun and not yet ended
    int shownTenths = -1;
    bool shownFlash = false;
    bool shownHost = false;
};
