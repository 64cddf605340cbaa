/*
 * collectMenu walks a popup menu depth first and appends each item before the items of its
 * sub-menu. Paths are sub-menu names joined by "/" and start from an empty root. menuEntries
 * starts the walk, and the two findEntry overloads search the flat list that results.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Every item of a popup menu, sub-menus included, with the path of sub-menu names above it.
struct MenuEntry
{
    juce::String path, text, shortcut;
    int id = 0;
    bool ticked = false, enabled = true, header = false;
};

inline void collectMenu (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ path, item.text, item.shortcutKeyDescription, item.itemID, item.isTicked,
                         item.isEnabled, item.isSectionHeader });
        // A sub-menu's own item is an entry too. For example, "Open" inside a "File" sub-menu gets
        // the path "/File".
        if (item.subMenu != nullptr)
            collectMenu (*item.subMenu, path + "/" + item.text, out);
    }
}

inline std::vector<MenuEntry> menuEntries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    collectMenu (menu, {}, out);
    return out;
}

// The first entry with this text, or null.
inline const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text == text)
            return &e;
    return nullptr;
}

// It returns the first match in walk order, and the pointer is only valid while the vector stays
// unchanged.
inline const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}
