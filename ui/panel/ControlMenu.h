#pragma once

#include "engine/VelmoraProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The menu a right-click (or Ctrl-click) opens on an encoder or the tempo display: MIDI learn
// (for a track parameter also following the selected track), letting go of a mapped controller,
// typing a value and going back to the default.
namespace ControlMenu
{
enum Item
{
    learn = 1,
    learnFollowingTrack,
    typeValue,
    resetToDefault,
    clearFirst = 100
};

struct Actions
{
    std::function<void()> typeValue, resetToDefault;
};

// The parameter as a controller target, and (for a track parameter) the same parameter of
// whichever track is selected; the second is empty for a global parameter.
MidiMap::Target target (const juce::RangedAudioParameter& parameter);
MidiMap::Target followingTarget (const juce::RangedAudioParameter& parameter);
// The controllers mapped to either target, in the order the menu lists them.
std::vector<MidiMap::Entry> mappings (const MidiMap& map, const juce::RangedAudioParameter& parameter);

// `canReset`: false where a default means nothing (an encoder editing a step's lock).
juce::PopupMenu build (const MidiMap& map, const juce::RangedAudioParameter& parameter, bool canReset = true);
void handle (VelmoraProcessor& processor, const juce::RangedAudioParameter& parameter, int result,
             const Actions& actions);
// Shows the menu at `target` (asynchronously; nothing happens once `target` is gone).
void show (juce::Component& target, VelmoraProcessor& processor, const juce::RangedAudioParameter& parameter,
           Actions actions);
} // namespace ControlMenu
