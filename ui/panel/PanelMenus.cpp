/*
 * Builds the VIEW and SCALE popup menus with the given look-and-feel, ticking the current choices.
 * Every item carries a numeric ID in its own range, which the caller decodes. Nothing here acts on
 * a choice or keeps state.
 */
#include "ui/panel/PanelMenus.h"

#include "sequencing/Scales.h"
#include "ui/display/ThemeManager.h"

namespace PanelMenus
{
juce::PopupMenu view (juce::LookAndFeel& lookAndFeel, bool audioSettings, size_t currentTheme,
                      float currentScale, const juce::String& undo, const juce::String& redo)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSectionHeader ("EDIT");
    // Named for the step it takes back ("UNDO " plus the name); an empty name leaves a plain,
    // disabled entry.
    juce::PopupMenu::Item undoEntry (undo.isNotEmpty() ? "UNDO " + undo : "UNDO");
    undoEntry.itemID = undoItem;
    undoEntry.isEnabled = undo.isNotEmpty();
    undoEntry.shortcutKeyDescription = "CTRL+Z";
    menu.addItem (undoEntry);
    juce::PopupMenu::Item redoEntry (redo.isNotEmpty() ? "REDO " + redo : "REDO");
    redoEntry.itemID = redoItem;
    redoEntry.isEnabled = redo.isNotEmpty();
    redoEntry.shortcutKeyDescription = "CTRL+SHIFT+Z";
    menu.addItem (redoEntry);
    if (audioSettings)
    {
        menu.addSectionHeader ("AUDIO");
        menu.addItem (1000, "AUDIO / MIDI SETTINGS...");
    }
    menu.addSectionHeader ("THEME");
    const auto& all = Themes::all();
    for (size_t i = 0; i < all.size(); ++i)
        menu.addItem (1 + (int) i, all[i].name, true, i == currentTheme);
    menu.addSectionHeader ("SCALE");
    const auto& scales = ThemeManager::scaleOptions();
    for (size_t i = 0; i < scales.size(); ++i)
        menu.addItem (100 + (int) i, juce::String (juce::roundToInt (scales[i] * 100.0f)) + "%", true,
                      std::abs (scales[i] - currentScale) < 0.01f);
    return menu;
}

juce::PopupMenu scale (juce::LookAndFeel& lookAndFeel, int type, int root, bool snap)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSectionHeader ("ROOT");
    juce::PopupMenu roots;
    for (int r = 0; r < Scales::rootNames().size(); ++r)
        roots.addItem (100 + r, Scales::rootNames()[r], true, r == root);
    // The sub-menu's title names the current root, so root must be a valid index into rootNames.
    menu.addSubMenu ("ROOT  " + Scales::rootNames()[root], roots);

    menu.addSectionHeader ("SCALE");
    juce::PopupMenu ragas;
    bool ragaCurrent = false;
    const auto& all = Scales::all();
    for (int i = 0; i < (int) all.size(); ++i)
    {
        const auto& name = all[(size_t) i].name;
        // Ragas lose their five-character "Raga " prefix and move into their own sub-menu.
        const bool raga = name.startsWith ("Raga ");
        juce::PopupMenu::Item item ((raga ? name.substring (5) : name).toUpperCase());
        item.itemID = 200 + i;
        item.isTicked = i == type;
        // Each scale's mood goes in the shortcut column. The index is capped at 19, so every scale
        // from 19 on shows mood 19.
        item.shortcutKeyDescription = Scales::mood (std::min (i, 19)).toUpperCase();
        if (raga)
        {
            // Remembered so the RAGA sub-menu itself is ticked when the current scale is inside
            // it.
            ragaCurrent = ragaCurrent || i == type;
            ragas.addItem (item);
        }
        else
        {
            menu.addItem (item);
        }
    }
    // The sub-menu is added only when at least one raga exists.
    if (ragas.getNumItems() > 0)
        menu.addSubMenu ("RAGA", ragas, true, nullptr, ragaCurrent);
    menu.addSeparator();
    menu.addItem (300, "SNAP MIDI KEYBOARD TO SCALE", true, snap);
    return menu;
}
} // namespace PanelMenus
