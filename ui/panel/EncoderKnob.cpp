/*
 * Sends mouse input either to the slider or to the menu: a menu click (right button, or Ctrl with
 * left) calls onMenu and none of its drag, release or double-click reaches juce::Slider. Wheel
 * moves call onWheel first and still turn the knob.
 */
#include "ui/panel/EncoderKnob.h"

void EncoderKnob::mouseDown (const juce::MouseEvent& e)
{
    // Kept until mouseUp, so the drag and release that follow a menu press are dropped too.
    menuClick = isMenuClick (e.mods);
    if (! menuClick)
    {
        juce::Slider::mouseDown (e);
        return;
    }
    if (isEnabled() && onMenu)
        onMenu();
}

void EncoderKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! menuClick)
        juce::Slider::mouseDrag (e);
}

void EncoderKnob::mouseUp (const juce::MouseEvent& e)
{
    if (menuClick)
        menuClick = false;
    else
        juce::Slider::mouseUp (e);
}

void EncoderKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isMenuClick (e.mods))
        juce::Slider::mouseDoubleClick (e);
}

void EncoderKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled() && isScrollWheelEnabled() && onWheel)
        onWheel();
    juce::Slider::mouseWheelMove (e, wheel);
}
