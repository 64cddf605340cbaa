#pragma once

#include "engine/VelmoraProcessor.h"
#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The LCD screen: the page's view of the selected track in a 384 x 288 logical space.
// For now it draws the header and the page name; the page views come with the screen's own work.
class LcdScreen : public juce::Component, private juce::Timer
{
public:
    LcdScreen (VelmoraProcessor& processor, ThemeManager& themes);

    std::function<void (int)> onTrackSelect;
    std::function<void (int)> onStepClick;
    bool dropHighlight = false;

    void setPage (const juce::String& pageName, int selectedStep, int stepPage);
    const juce::String& getPageName() const { return pageName; }
    // A short notice in the footer for a few seconds (a file that would not load).
    void showMessage (const juce::String& text);
    const juce::String& getMessage() const { return message; }
    void openFileChooser (int track);

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

private:
    VelmoraProcessor& processor;
    ThemeManager& themes;
    juce::String pageName{ "GRAIN" };
    int selectedStep = -1, stepPage = 0;
    juce::String message;
    juce::uint32 messageUntil = 0;
    std::unique_ptr<juce::FileChooser> chooser;
};
