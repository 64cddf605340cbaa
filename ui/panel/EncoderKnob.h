#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The encoder's knob: a rotary slider that hands a right-click (or Ctrl-click) to its menu
// instead of starting a drag, and says when the wheel is about to move it.
class EncoderKnob : public juce::Slider
{
public:
    std::function<void()> onMenu;
    std::function<void()> onWheel;

    // A click that opens a control's menu: the right button, or Ctrl with the left one.
    static bool isMenuClick (const juce::ModifierKeys& mods)
    {
        return mods.isPopupMenu() || (mods.isCtrlDown() && mods.isLeftButtonDown());
    }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    bool menuClick = false; // this press opened the menu: its drag and release are not the knob's
};
