#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraPanel;

// Frame capture: numbered JPEGs of the panel at scale 1.5 while the tracks' positions sweep,
// after two seconds of settling, then "fps.txt" with the rate reached, and the app quits.
class FrameRecorder : public juce::Timer
{
public:
    FrameRecorder (VelmoraPanel& panel, const juce::File& folder, double seconds, size_t restoreTheme);

    void timerCallback() override;
    int getFrameCount() const { return frameCount; }

private:
    VelmoraPanel& panel;
    juce::File folder;
    double seconds;
    double startSeconds = -1.0;
    int frameCount = 0;
    size_t restoreTheme;
};
