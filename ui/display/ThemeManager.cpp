/*
 * Keeps the index of the current theme in the shared list, read from the settings file at
 * construction and written back on each new choice, then broadcast to change listeners.
 */
#include "ui/display/ThemeManager.h"

ThemeManager::ThemeManager()
{
    const auto& themes = Themes::all();
    // A missing setting, or an id that matches no theme, leaves `current` at 0, the first theme.
    const auto stored = settings->get().getValue ("theme", themes[0].id);
    for (size_t i = 0; i < themes.size(); ++i)
        if (themes[i].id == stored)
            current = i;
}

void ThemeManager::select (size_t index)
{
    if (index >= Themes::all().size() || index == current)
        return;
    current = index;
    auto& file = settings->get();
    file.setValue ("theme", theme().id);
    file.saveIfNeeded();
    sendChangeMessage();
}

const std::vector<float>& ThemeManager::scaleOptions()
{
    static const std::vector<float> scales{ 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.35f, 1.5f, 1.75f, 2.0f };
    return scales;
}
