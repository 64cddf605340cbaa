/*
 * Shows and changes the selected track's preset. The bar asks `selectedTrackSource` for the track,
 * reads the name, category and edited flag from the PresetManager, and keeps copies of them so
 * that paint draws only what refresh last read. The arrow keys step through presets that are not
 * multis. A click on the name box opens an async menu built from every preset grouped by category.
 * SAVE opens a small menu, then a name dialog, then save, which can loop back through a replace
 * prompt. Loads, clears and resets run inside UndoHistory gestures on `history`, and each path
 * ends in refresh so the shown copies follow the manager.
 */
#include "ui/panel/PresetBar.h"

#include "platform/Launch.h"
#include "ui/display/Fonts.h"

#include <map>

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
    saveKey.onClick = [this] { showSaveMenu(); };
}

void PresetBar::resized()
{
    // SAVE takes the right-hand 64 pixels (or the whole of a narrower bar), an 8-pixel gap
    // follows, and each arrow gets at most 30. For a 300x24 bar, SAVE sits at 236..300, "<" at
    // 0..30, ">" at 198..228 and the name box is {36, 2, 156, 18}.
    const int w = getWidth(), h = getHeight();
    const int s = std::min (w, 64);
    saveKey.setBounds (w - s, 0, s, h);
    int a = w - s;
    a -= std::min (a, 8);
    const int p = std::min (a, 30);
    prevKey.setBounds (0, 0, p, h);
    const int n = std::min (a - p, 30);
    nextKey.setBounds (a - n, 0, n, h);
    // The min and max calls keep each width at zero or above on a bar that is too narrow, and a
    // height under 7 gives an empty box.
    nameBox = { p + 6, 2, std::max (a - p - n - 12, 0), h >= 7 ? h - 6 : 0 };
}

void PresetBar::refresh()
{
    // All four shown values are read first, and the bar repaints only if one differs from its
    // copy, so calling this on every tick costs no paint while nothing changes. A category is read
    // only when the current index is 0 or above.
    const int track = selectedTrack();
    const auto name = presets.getTrackName (track);
    const int index = presets.getCurrentIndex();
    const auto category = index >= 0 ? presets.getPresetCategory (index) : juce::String();
    const bool edited = presets.isEdited (track);
    if (name == shownName && category == shownCategory && track == shownTrack && edited == shownEdited)
        return;
    shownName = name;
    shownCategory = category;
    shownTrack = track;
    shownEdited = edited;
    repaint();
}

void PresetBar::step (int direction)
{
    // User presets are rescanned before counting, so the wrap point counts files added since the
    // last scan.
    presets.refreshUserPresets();
    const int total = presets.getNumPresets();
    int index = presets.getCurrentIndex();
    // The loop makes at most `total` tries. Multis are skipped, so if every preset is a multi
    // nothing loads, and with no presets the loop does not run.
    for (int tries = 0; tries < total; ++tries)
    {
        // The index wraps both ways: forward from the last index gives 0, and backward from 0
        // gives total - 1. A current index of -1 gives 0 going forward and total - 1 going back.
        index = direction > 0 ? (index + 1) % total : (index <= 0 ? total : index) - 1;
        if (! presets.isMulti (index))
        {
            // The gesture lives only as long as the load, so the load becomes one undo step
            // labelled with the track, e.g. "PRESET T2".
            const UndoHistory::Gesture load (history, "PRESET T" + juce::String (selectedTrack() + 1));
            presets.loadPreset (index);
            break;
        }
    }
    refresh();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    if (nameBox.contains (e.getPosition()))
        showPresetMenu();
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    // The name box is drawn as an LCD with a 1-pixel rim. The name is upper-cased, with "*" added
    // when the track is edited. The category goes at the left, except FACTORY and USER, and the
    // track number at the right, both inset 8 pixels.
    const auto box = nameBox.toFloat();
    g.setColour (t.line);
    g.fillRoundedRectangle (box.expanded (1.0f), 4.0f);
    g.setColour (t.lcdBackground);
    g.fillRoundedRectangle (box, 3.0f);

    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    g.drawText (shownName.toUpperCase() + (shownEdited ? "*" : ""), nameBox, juce::Justification::centred,
                true);

    const auto inset = nameBox.reduced (8, 0);
    g.setColour (t.lcdDim);
    if (shownCategory.isNotEmpty() && shownCategory != "FACTORY" && shownCategory != "USER")
    {
        g.setFont (Fonts::mono (8.0f));
        g.drawText (shownCategory.toUpperCase(), inset, juce::Justification::centredLeft, true);
    }
    g.setFont (Fonts::mono (8.0f, Fonts::Weight::SemiBold));
    g.drawText ("T" + juce::String (shownTrack + 1), inset, juce::Justification::centredRight, false);
}

//==============================================================================
namespace
{
// The longest list that is shown flat; longer lists are split into submenus of this many items.
constexpr int chunkSize = 17;

juce::String twoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}
} // namespace

// Each item's id is its preset index + 1, so 0 stays free for a dismissed menu and
// handlePresetMenuResult subtracts 1 to get the index back. The current preset's item is ticked,
// and so is each submenu that contains it.
juce::PopupMenu PresetBar::buildPresetMenu()
{
    presets.refreshUserPresets();
    const int current = presets.getCurrentIndex();
    juce::StringArray categories;
    std::map<juce::String, std::vector<int>> sounds, multis;
    // Categories keep the order in which they first appear, and each index goes to its category's
    // multi list or sound list.
    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        const auto category = presets.getPresetCategory (i);
        categories.addIfNotAlreadyThere (category);
        (presets.isMulti (i) ? multis : sounds)[category].push_back (i);
    }
    const auto contains = [current] (const std::vector<int>& list)
    { return std::find (list.begin(), list.end(), current) != list.end(); };
    const auto item = [this, current] (juce::PopupMenu& menu, int index, const juce::String& text)
    { menu.addItem (index + 1, text, true, index == current); };
    // A numbered list, in chunks of 17 when it is longer.
    const auto numbered = [&] (const std::vector<int>& list)
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel (&getLookAndFeel());
        const auto text = [this, &list] (size_t i)
        { return twoDigits ((int) i + 1) + "  " + presets.getPresetName (list[i]).toUpperCase(); };
        if (list.size() <= (size_t) chunkSize)
        {
            for (size_t i = 0; i < list.size(); ++i)
                item (menu, list[i], text (i));
            return menu;
        }
        // With 40 presets the chunks are 01-17, 18-34 and 35-40. Each is titled with its range and
        // its first preset's name, and the item numbers carry on across chunks.
        for (size_t first = 0; first < list.size(); first += chunkSize)
        {
            const size_t last = std::min (first + chunkSize, list.size());
            juce::PopupMenu chunk;
            chunk.setLookAndFeel (&getLookAndFeel());
            std::vector<int> members (list.begin() + (long) first, list.begin() + (long) last);
            for (size_t i = first; i < last; ++i)
                item (chunk, list[i], text (i));
            menu.addSubMenu (twoDigits ((int) first + 1) + "-" + twoDigits ((int) last) + "  " +
                                 presets.getPresetName (list[first]).toUpperCase(),
                             chunk, true, nullptr, contains (members));
        }
        return menu;
    };

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("TRACK " + juce::String (shownTrack + 1) + " SOUND");
    // Factory and user track sounds come first, then the MULTI category's multis as MY MULTIS.
    // Every other category follows under one PACKS header, each as a submenu with its multis
    // before its track presets.
    for (const auto& [category, title] :
         { std::pair<juce::String, juce::String>{ "FACTORY", "FACTORY" }, { "USER", "USER" } })
        if (sounds.count (category) > 0)
            menu.addSubMenu (title, numbered (sounds[category]), true, nullptr, contains (sounds[category]));
    if (multis.count ("MULTI") > 0)
        menu.addSubMenu ("MY MULTIS", numbered (multis["MULTI"]), true, nullptr, contains (multis["MULTI"]));

    bool packsHeader = false;
    for (const auto& category : categories)
    {
        if (category == "FACTORY" || category == "USER" || category == "MULTI")
            continue;
        if (! packsHeader)
        {
            menu.addSectionHeader ("PACKS");
            packsHeader = true;
        }
        juce::PopupMenu pack;
        pack.setLookAndFeel (&getLookAndFeel());
        bool ticked = false;
        if (multis.count (category) > 0)
        {
            pack.addSectionHeader (juce::String (juce::CharPointer_UTF8 ("MULTI \xc2\xb7 ALL TRACKS")));
            for (int index : multis[category])
                item (pack, index, presets.getPresetName (index).toUpperCase());
            ticked = ticked || contains (multis[category]);
        }
        if (sounds.count (category) > 0)
        {
            pack.addSectionHeader ("TRACK PRESETS");
            for (int index : sounds[category])
                item (pack, index, presets.getPresetName (index).toUpperCase());
            ticked = ticked || contains (sounds[category]);
        }
        menu.addSubMenu (category.toUpperCase(), pack, true, nullptr, ticked);
    }

    // The three fixed actions use their own ids, 10000 to 10002, and these are checked before a
    // result is read as a preset index.
    menu.addSeparator();
    menu.addItem (clearTrackId, "CLEAR TRACK " + juce::String (shownTrack + 1));
    menu.addItem (initAllId, "INIT ALL TRACKS");
    menu.addItem (openFolderId, "OPEN PRESETS FOLDER");
    return menu;
}

void PresetBar::handlePresetMenuResult (int result)
{
    // A result of 0 is a dismissed menu.
    if (result == 0)
        return;
    if (result == openFolderId)
    {
        const auto folder = presets.getUserDirectory();
        // createDirectory makes the folder when it is missing, and the folder is opened only if
        // that worked and it is a directory.
        if (folder.createDirectory() && folder.isDirectory())
            Launch::openFile (folder);
        return;
    }
    // The undo label names the action: a picked multi gives "MULTI", and any other preset gives
    // "PRESET T" plus the selected track.
    const auto label = result == clearTrackId         ? "CLEAR TRACK " + juce::String (shownTrack + 1)
                       : result == initAllId          ? juce::String ("INIT ALL TRACKS")
                       : presets.isMulti (result - 1) ? juce::String ("MULTI")
                                                      : "PRESET T" + juce::String (selectedTrack() + 1);
    {
        // The braces end the gesture, and with it the undo step, before refresh runs.
        const UndoHistory::Gesture step (history, label);
        if (result == clearTrackId || result == initAllId)
        {
            if (result == clearTrackId)
                presets.clearTrack (shownTrack);
            else
                presets.initAllTracks();
            // Both resets call onTracksReset inside the same gesture, so the panel drops what
            // pointed into the old patterns as part of that step.
            if (onTracksReset)
                onTracksReset();
        }
        else
        {
            presets.loadPreset (result - 1); // an index gone since the menu opened is ignored there
        }
    }
    refresh();
}

void PresetBar::showPresetMenu()
{
    // The menu is async, and the SafePointer makes a late result do nothing if the bar is gone by
    // the time it is picked.
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                     [safe = juce::Component::SafePointer<PresetBar> (this)] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->handlePresetMenuResult (result);
                                     });
}

void PresetBar::showSaveMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Id 1 saves the track preset and id 2 the multi; the callback turns id 2 into the multi flag,
    // and 0 (dismissed) does nothing.
    menu.addItem (1, "SAVE TRACK " + juce::String (shownTrack + 1) + " PRESET...");
    menu.addItem (2, "SAVE MULTI (ALL TRACKS)...");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&saveKey),
                        [safe = juce::Component::SafePointer<PresetBar> (this)] (int result)
                        {
                            if (safe != nullptr && result > 0)
                                safe->showSaveDialog (result == 2);
                        });
}

void PresetBar::showSaveDialog (bool multi)
{
    // The window is created on the heap and handed to the modal manager with delete-when-dismissed
    // set by the last true, so nothing here frees it. The callback reads the typed name from the
    // window while it still exists.
    auto* window =
        new juce::AlertWindow (multi ? "SAVE MULTI" : "SAVE TRACK PRESET",
                               multi ? "Multi name:" : "Preset name:", juce::MessageBoxIconType::NoIcon);
    window->setLookAndFeel (&getLookAndFeel());
    const auto multiName = presets.getMultiName();
    // A multi starts from the current multi name, or "My Multi" when there is none; a track preset
    // starts from the track's name.
    window->addTextEditor ("name", multi ? (multiName.isEmpty() ? juce::String ("My Multi") : multiName)
                                         : presets.getTrackName (selectedTrack()));
    window->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<PresetBar> (this), window, multi] (int result)
            {
                const auto typed = window->getTextEditorContents ("name");
                if (safe != nullptr && result == 1)
                    safe->saveAsked (multi, typed, false);
                // Refresh runs after a cancel too, as long as the bar still exists.
                if (safe != nullptr)
                    safe->refresh();
            }),
        true);
}

void PresetBar::saveAsked (bool multi, const juce::String& typedName, bool replace)
{
    juce::String error;
    const auto outcome = save (multi, typedName, replace, &error);
    // An existing file prompts before replacing. REPLACE calls this again with replace set, so the
    // second save skips the exists check. The prompt shows the name as PresetManager::legalName
    // returns it, upper-cased.
    if (outcome == SaveOutcome::exists)
    {
        const auto name = PresetManager::legalName (typedName).toUpperCase();
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, multi ? "SAVE MULTI" : "SAVE TRACK PRESET",
            "\"" + name + "\" EXISTS. REPLACE IT?", "REPLACE", "CANCEL", this,
            juce::ModalCallbackFunction::create (
                [safe = juce::Component::SafePointer<PresetBar> (this), multi, typedName] (int result)
                {
                    if (safe != nullptr && result == 1)
                        safe->saveAsked (multi, typedName, true);
                }));
    }
    else if (outcome == SaveOutcome::failed)
    {
        // A failed save shows the error text the manager filled in; SaveOutcome::nothing shows no
        // message.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "SAVE FAILED", error,
                                                "OK", this);
    }
    refresh();
}

PresetBar::SaveOutcome PresetBar::save (bool multi, const juce::String& typedName, bool replace,
                                        juce::String* error)
{
    // An empty File from presetFile means the typed name gives no usable file.
    const auto file = presets.presetFile (typedName, multi);
    if (file == juce::File())
        return SaveOutcome::nothing;
    if (file.exists() && ! replace)
        return SaveOutcome::exists;
    const bool saved = multi ? presets.saveMulti (typedName, error)
                             : presets.saveTrackPreset (selectedTrack(), typedName, error);
    // Refresh runs here as well, so a caller that calls save directly sees the new name shown.
    refresh();
    return saved ? SaveOutcome::saved : SaveOutcome::failed;
}
