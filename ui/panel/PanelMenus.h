#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's two menus as they are built; the panel shows them and acts on the chosen ID.
namespace PanelMenus
{
// VIEW: undo (2000) and redo (2001) named for the step they take back or bring again (empty:
// nothing to undo or redo), the audio and MIDI settings (1000, when the app owns the devices),
// the themes (1 + theme index), the window sizes (100 + size index).
enum ViewItem
{
    undoItem = 2000,
    redoItem = 2001
};
juce::PopupMenu view (juce::LookAndFeel& lookAndFeel, bool audioSettings, size_t currentTheme,
                      float currentScale, const juce::String& undo = {}, const juce::String& redo = {});
// SCALE: the roots (100 + root), the scales with ragas in their own sub-menu (200 + scale),
// snapping the MIDI keyboard to the scale (300).
juce::PopupMenu scale (juce::LookAndFeel& lookAndFeel, int type, int root, bool snap);
} // namespace PanelMenus
