/*
 * Provides a strip with prev, next and SAVE keys and a clickable name box. A 10 Hz timer polls the
 * preset manager, and the bar repaints only when the selected track, its preset name or the
 * current preset's category changes. The arrow keys step through non-multi presets; SAVE and
 * clicks in the box only call the installed callbacks.
 */
#include "ui/display/PresetBar.h"

#include "ui/display/Fonts.h"

PresetBar::PresetBar (PresetManager& manager, ThemeManager& themeManager)
    : presets (manager), themes (themeManager), prevKey ("<", themeManager), nextKey (">", themeManager),
      saveKey ("SAVE", themeManager)
{
    for (auto* key : { &prevKey, &nextKey, &saveKey })
    {
        key->showLed = false;
        addAndMakeVisible (key);
    }
    prevKey.onClick = [this] { step (-1); };
    nextKey.onClick = [this] { step (1); };
    saveKey.onClick = [this]
    {
        if (onSave)
            onSave();
    };
    // Because refresh runs ten times a second, changes made elsewhere appear within about 100 ms.
    startTimerHz (10);
}

void PresetBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // The layout works from the right: SAVE takes up to 64 px, then an 8 px gap, then up to 30 px
    // each for "<" at the left and ">" ending at the gap. For w = 300: SAVE spans 236..300, a =
    // 228, "<" spans 0..30, ">" spans 198..228, and the name box sits at x 36 with width 156.
    const int s = std::min (w, 64);
    saveKey.setBounds (w - s, 0, s, h);
    int a = w - s;
    a -= std::min (a, 8);
    const int p = std::min (a, 30);
    prevKey.setBounds (0, 0, p, h);
    const int n = std::min (a - p, 30);
    nextKey.setBounds (a - n, 0, n, h);
    // Width and height are clamped at 0, so very small strips give an empty box rather than a
    // negative size.
    nameBox = { p + 6, 2, std::max (a - p - n - 12, 0), h >= 7 ? h - 6 : 0 };
}

void PresetBar::refresh()
{
    const int track = selectedTrack();
    const auto name = presets.getTrackName (track);
    const int index = presets.getCurrentIndex();
    // With no current preset (index < 0), the category is empty.
    const auto category = index >= 0 ? presets.getPresetCategory (index) : juce::String();
    if (name == shownName && category == shownCategory && track == shownTrack)
        return;
    shownName = name;
    shownCategory = category;
    shownTrack = track;
    repaint();
}

void PresetBar::step (int direction)
{
    // The user presets are reloaded first, so the count and indices below include them.
    presets.refreshUserPresets();
    const int total = presets.getNumPresets();
    int index = presets.getCurrentIndex();
    for (int tries = 0; tries < total; ++tries)
    {
        // Forward from the last index wraps to 0, and backward from 0 or -1 goes to total-1. At
        // most total tries are made, so a list made only of multis loads nothing. With total = 0
        // the loop never runs, so the modulo is never taken.
        index = direction > 0 ? (index + 1) % total : (index <= 0 ? total : index) - 1;
        if (! presets.isMulti (index))
        {
            presets.loadPreset (index);
            break;
        }
    }
    refresh();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    if (nameBox.contains (e.getPosition()) && onNameClick)
        onNameClick();
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const auto box = nameBox.toFloat();
    g.setColour (t.line);
    g.fillRoundedRectangle (box.expanded (1.0f), 4.0f);
    g.setColour (t.lcdBackground);
    g.fillRoundedRectangle (box, 3.0f);

    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    g.drawText (shownName.toUpperCase(), nameBox, juce::Justification::centred, true);

    const auto inset = nameBox.reduced (8, 0);
    g.setColour (t.lcdDim);
    // The category appears at the left only when it is non-empty and neither FACTORY nor USER.
    if (shownCategory.isNotEmpty() && shownCategory != "FACTORY" && shownCategory != "USER")
    {
        g.setFont (Fonts::mono (8.0f));
        g.drawText (shownCategory.toUpperCase(), inset, juce::Justification::centredLeft, true);
    }
    g.setFont (Fonts::mono (8.0f, Fonts::Weight::SemiBold));
    // The track number is drawn one-based at the right, without clipping to the box.
    g.drawText ("T" + juce::String (shownTrack + 1), inset, juce::Justification::centredRight, false);
}
