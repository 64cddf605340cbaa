#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's two menus as they are built; the panel shows them and acts on the chosen ID.
namespace PanelMenus
{
// VIEW: the audio and MIDI settings (1000, when the app owns the devices), the themes
// (1 + theme index), the window sizes (100 + size index).
juce::PopupMenu view (juce::LookAndFeel& lookAndFeel, bool audioSettings, size_t currentTheme,
                      float currentScale);
// SCALE: the roots (100 + root), the scales with ragas in their own sub-menu (200 + scale),
// snapping the MIDI keyboard to the scale (300).
juce::PopupMenu scale (juce::LookAndFeel& lookAndFeel, int type, int root, bool snap);
} // namespace PanelMenus
