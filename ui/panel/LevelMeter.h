#pragma once

#include "ui/display/FaceClock.h"
#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// Twelve segments of output level, 5 dB each: instant rise, 15 % fall per tick down to zero.
class LevelMeter : public juce::Component, private FaceClock::Ticking
{
public:
    LevelMeter (ThemeManager& themes, const std::atomic<float>& outputLevel);

    static constexpr float silence = 0.001f; // -60 dB: shown as nothing
    float shownLevel = 0.0f;

    // Segments lit for a level: 0 at or below silence, 12 at 0 dBFS and above.
    static int litSegments (float level);
    // One tick of the face's clock (also called directly by tests).
    void timerCallback();
    void paint (juce::Graphics&) override;

private:
    bool tick() override
    {
        timerCallback();
        return shownLevel > 0.0f;
    }
    ThemeManager& themes;
    const std::atomic<float>& level;
};
