#pragma once

#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The panel's push key: a raised key face with an optional LED beside (or above) its label.
// The owner sets the fields and repaints; the key never changes them itself.
class HardwareKey : public juce::Button
{
public:
    HardwareKey (const juce::String& label, ThemeManager& themes);

    bool lit = false;
    bool dimFace = false; // the darker face
    bool compact = false; // small label under the LED
    bool showLed = true;
    bool underline = false; // accent bar along the bottom of the face
    bool marker = false;    // short accent bar at the top centre
    juce::Colour ledColour;

    // The user's own press and release with the mouse, one call each, whatever the button's
    // drawn state does: a click too quick to be painted makes the framework flash the key down
    // again afterwards, which must never count as a second press.
    std::function<void()> onPress, onRelease;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    ThemeManager& themes;
    bool pressedByMouse = false;
};
