#pragma once

#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The information overlay over the whole panel. For now it shows the name and version and
// closes on a click; the update check comes with the update work.
class InfoPanel : public juce::Component
{
public:
    explicit InfoPanel (ThemeManager& themes);

    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    ThemeManager& themes;
};
