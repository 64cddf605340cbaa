#pragma once

#include "presets/Instrument.h"
#include "ui/display/FaceClock.h"
#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The four track keys: activity LED, number, hold/solo/mute badges and the sound's name.
// Click selects, Alt-click mutes, Shift-click solos, right- or Ctrl-click opens the track menu,
// double-click on an empty track loads a sample.
class TrackKeys : public juce::Component, private FaceClock::Ticking
{
public:
    TrackKeys (Instrument& processor, ThemeManager& themes);

    std::function<void (int)> onTrackSelect;
    std::function<void (int)> onLoadSample;

    // The track under a point, or -1 in a gap or outside.
    int trackAt (juce::Point<int> position) const;
    juce::Rectangle<int> keyBounds (int track) const;
    void toggle (int track, const juce::String& base);
    void showMenu (int track);
    juce::PopupMenu buildMenu (int track);
    void handleMenuResult (int track, int result);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    // Draws again only when what the keys show changed (LEDs, badges, names, the selection).
    bool tick() override;
    juce::String shownState() const;
    int ledLevel (int track) const;
    float value (int track, const char* base) const;
    int keyWidth() const { return std::max ((getWidth() - 24) / 4, 0); }

    Instrument& processor;
    ThemeManager& themes;
    juce::String drawnState;
    juce::uint32 changedAtMs = 0;
    std::array<int, Tracks::count> drawnLeds{};
};
