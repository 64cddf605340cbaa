/*
 * Drives the panel's screenshot and frame-recording modes from environment variables:
 * startIfRequested tries frame recording first, then a menu snapshot, then a full snapshot pass,
 * and starts at most one. The snapshot pass has two stages: prepareSnapshotPass puts the processor
 * and panel into the requested state, and 1.5 s later snapshotPass writes one PNG per theme and
 * page plus a few extra pictures. A menu snapshot opens a menu after a delay, steps keys through
 * it on a chain of timers and then captures it. Each delayed callback holds a SafePointer and does
 * nothing once the panel is gone, and each mode ends through Capture::finish.
 */
#include "devmodes/SnapshotMode.h"

#include "devmodes/Capture.h"
#include "devmodes/Demonstration.h"
#include "devmodes/FrameRecorder.h"
#include "devmodes/HoldCheck.h"
#include "ui/panel/AudioSettingsContent.h"
#include "ui/panel/VelmoraPanel.h"

#include <iostream>

namespace SnapshotMode
{
namespace
{
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

using SafePanel = juce::Component::SafePointer<VelmoraPanel>;

// Matches names ignoring case; soundsOnly skips multis. With every set each match is loaded in
// turn, so the last one stays loaded; returns the index of the last loaded preset, or -1 when none
// matched.
int loadPresetNamed (VelmoraPanel& panel, const juce::String& name, bool soundsOnly, bool every)
{
    auto& presets = panel.getProcessor().getPresetManager();
    int loaded = -1;
    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        if (! presets.getPresetName (i).equalsIgnoreCase (name) || (soundsOnly && presets.isMulti (i)))
            continue;
        presets.loadPreset (i);
        panel.getProcessor().finishLoads(); // the pictures show its sources
        loaded = i;
        if (! every)
            break;
    }
    return loaded;
}

void snapshotPass (SafePanel safe, juce::File folder)
{
    if (safe == nullptr)
        return;
    auto& panel = *safe;
    auto& themes = panel.getThemes();
    auto& processor = panel.getProcessor();
    bool ok = true;
    juce::String error;
    // Only the first failed write is recorded as the error; later pictures are still attempted.
    const auto write = [&] (const juce::Image& image, const juce::String& name)
    {
        if (! Capture::writePng (image, folder.getChildFile (name)) && ok)
        {
            ok = false;
            error = "cannot write " + folder.getChildFile (name).getFullPathName();
        }
    };

    const auto saved = themes.getCurrent();
    // One picture per theme and page at scale 2, named "<theme id>-<page name>.png".
    for (size_t i = 0; i < Themes::all().size(); ++i)
    {
        themes.select (i);
        panel.applyThemeChange();
        for (int p = 0; p < (int) pages().size(); ++p)
        {
            panel.selectPage (p);
            write (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f),
                   Themes::all()[i].id + "-" + pages()[(size_t) p].name + ".png");
        }
    }
    // The starting theme and the first page are restored before the extra pictures.
    themes.select (saved);
    panel.applyThemeChange();
    panel.selectPage (0);

    // Taken only when the panel has a parent and a scale setter; the earlier scale, or 1 without a
    // getter, is put back afterwards.
    if (auto* editor = panel.getParentComponent(); editor != nullptr && panel.setEditorScale)
    {
        const float kept = panel.getEditorScale ? panel.getEditorScale() : 1.0f;
        panel.setEditorScale (1.2f);
        write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
               "editor-scale-120.png");
        panel.setEditorScale (kept);
    }
    // After the pictures, the demonstration sequence set up for them is stopped, pattern 0 cleared
    // and the length set to 16.
    if (env ("VELMORA_SNAPSHOT_SEQ").isNotEmpty())
    {
        processor.playing = false;
        processor.getSequencer().clearPattern (0);
        processor.setParameterValue ("seqlen", 16.0f);
    }
    if (env ("VELMORA_SNAPSHOT_SCALE").isNotEmpty())
        processor.setScale (0, 0);
    // The audio settings picture is skipped when no device manager is available.
    if (auto* devices = AudioSettingsContent::devices())
    {
        AudioSettingsContent content (*devices);
        write (content.createComponentSnapshot (content.getLocalBounds(), true, 2.0f), "audio-settings.png");
    }
    Capture::finish (ok, error);
}

void prepareSnapshotPass (VelmoraPanel& panel, const juce::File& folder)
{
    auto& processor = panel.getProcessor();
    // Output stays silenced for the whole pass, though notes are held below.
    processor.outputSilenced = true;

    // Only a path starting with "/" or "~" is loaded, into the currently selected track.
    if (const auto sample = env ("VELMORA_SNAPSHOT_SAMPLE");
        sample.startsWithChar ('/') || sample.startsWithChar ('~'))
        processor.loadSample (processor.selectedTrack.load(), pathFrom (sample), true);
    // Exactly two comma-separated values are needed, applied as start and end; any other count is
    // ignored.
    if (const auto region = juce::StringArray::fromTokens (env ("VELMORA_SNAPSHOT_REGION"), ",", {});
        region.size() == 2)
    {
        processor.setParameterValue ("start", region[0].getFloatValue());
        processor.setParameterValue ("end", region[1].getFloatValue());
    }
    if (const auto preset = env ("VELMORA_SNAPSHOT_PRESET"); preset.isNotEmpty())
        loadPresetNamed (panel, preset, false, true);
    if (const auto tracks = env ("VELMORA_SNAPSHOT_TRACKS"); tracks.isNotEmpty())
    {
        const auto names = juce::StringArray::fromTokens (tracks, ",", {});
        // Names fill tracks in order, each with the first matching non-multi preset; names beyond
        // Tracks::count are ignored.
        for (int k = 0; k < std::min (names.size(), Tracks::count); ++k)
        {
            processor.selectedTrack = k;
            loadPresetNamed (panel, names[k].trim(), true, false);
        }
        // With two or more tracks, fixed routing values are set and the second track is selected,
        // so the pictures show a routed multi.
        if (names.size() >= 2)
        {
            processor.setParameterValue ("t2_hold", 1.0f);
            processor.setParameterValue ("t3_input", 2.0f);
            processor.setParameterValue ("t3_keylo", 60.0f);
            processor.setParameterValue ("t2_pan", -0.3f);
            panel.selectTrack (1);
        }
    }
    if (env ("VELMORA_SNAPSHOT_SEQ").isNotEmpty())
    {
        Demonstration::install (processor);
        processor.setParameterValue ("seqlen", 32.0f);
        processor.playing = true;
        panel.setSelectedStep (4);
        panel.syncStepProxies();
    }
    // Two comma-separated integers are needed; the note keys are refreshed to show the new scale.
    if (const auto scale = juce::StringArray::fromTokens (env ("VELMORA_SNAPSHOT_SCALE"), ",", {});
        scale.size() == 2)
    {
        processor.setScale (scale[0].trim().getIntValue(), scale[1].trim().getIntValue());
        panel.updateNoteKeys();
    }
    // Without VELMORA_SNAPSHOT_HOLD, notes 60 and 67 are held at 0.8; with it, HoldCheck runs
    // instead, and failing to write its report only prints to stderr, leaving the pass going.
    if (env ("VELMORA_SNAPSHOT_HOLD").isEmpty())
    {
        processor.getKeyboardState().noteOn (1, 60, 0.8f);
        processor.getKeyboardState().noteOn (1, 67, 0.8f);
    }
    else
    {
        const auto report = HoldCheck::run (panel).joinIntoString ("\r\n") + "\r\n";
        if (! folder.getChildFile ("hold-check.txt").replaceWithText (report, false, false, "\r\n"))
            std::cerr << "velmorra: cannot write " << folder.getChildFile ("hold-check.txt").getFullPathName()
                      << "\n";
    }
    if (env ("VELMORA_SNAPSHOT_RECORD").isNotEmpty())
        processor.pressRecord();

    // The 1.5 s wait happens before any picture is taken; the SafePointer ends the pass if the
    // panel is gone by then.
    juce::Timer::callAfterDelay (1500, [safe = SafePanel (&panel), folder] { snapshotPass (safe, folder); });
}

void menuStep (SafePanel safe, juce::StringArray keys, std::shared_ptr<int> sent, juce::String menu,
               juce::File folder, float kept)
{
    if (safe == nullptr)
        return;
    auto& panel = *safe;
    // One key per call, every 250 ms, sent to the panel's last child if it has one; the shared
    // counter keeps the position across the copied lambdas. "down", "up" and "right" map to their
    // keys, any other name to left.
    if (*sent < keys.size())
    {
        if (auto* open = panel.getChildComponent (panel.getNumChildComponents() - 1))
        {
            const auto name = keys[(*sent)++].trim();
            const int code = name == "down"    ? juce::KeyPress::downKey
                             : name == "up"    ? juce::KeyPress::upKey
                             : name == "right" ? juce::KeyPress::rightKey
                                               : juce::KeyPress::leftKey;
            open->keyPressed (juce::KeyPress (code));
        }
        juce::Timer::callAfterDelay (250, [=] { menuStep (safe, keys, sent, menu, folder, kept); });
        return;
    }
    // The editor is captured when there is one, otherwise the panel, at scale 2; the menus are
    // then dismissed and the scale restored before finishing.
    auto* target = panel.getParentComponent() != nullptr ? panel.getParentComponent() : &panel;
    const auto file = folder.getChildFile ("menu-" + menu + ".png");
    const bool written =
        Capture::writePng (target->createComponentSnapshot (target->getLocalBounds(), true, 2.0f), file);
    juce::PopupMenu::dismissAllActiveMenus();
    if (panel.setEditorScale)
        panel.setEditorScale (kept);
    Capture::finish (written, "cannot write " + file.getFullPathName());
}

void menuSnapshot (VelmoraPanel& panel, const juce::String& menu, const juce::File& folder)
{
    panel.getProcessor().outputSilenced = true;
    // Waits 800 ms, applies VELMORA_SNAPSHOT_MENU_SCALE when it parses above 0, brings the window
    // forward with focus, then opens the named menu; an unknown name opens nothing but is still
    // captured.
    juce::Timer::callAfterDelay (
        800,
        [safe = SafePanel (&panel), menu, folder]
        {
            if (safe == nullptr)
                return;
            auto& p = *safe;
            const float kept = p.getEditorScale ? p.getEditorScale() : 1.0f;
            const auto scale = env ("VELMORA_SNAPSHOT_MENU_SCALE");
            const float s = scale.isEmpty() ? 1.0f : scale.getFloatValue();
            if (s > 0.0f && p.setEditorScale)
                p.setEditorScale (s);
            juce::Process::makeForegroundProcess();
            if (auto* top = p.getTopLevelComponent())
                top->toFront (true);
            p.grabKeyboardFocus();

            if (menu == "preset")
                p.getPresetBar().showPresetMenu();
            else if (menu == "save")
                p.getPresetBar().showSaveMenu();
            else if (menu == "view")
                p.showViewMenu();
            else if (menu == "info")
            {
                p.getInfoPanel().setVisible (true);
                p.getInfoPanel().toFront (false);
                p.updateInfoKey();
                if (env ("VELMORA_UPDATE_MANIFEST").isNotEmpty())
                    p.getInfoPanel().getUpdates().checkNow (true);
            }
            else if (menu == "scale")
                p.showScaleMenu();
            else if (menu == "track")
                p.getTrackKeys().showMenu (1);

            const auto keys = juce::StringArray::fromTokens (env ("VELMORA_SNAPSHOT_MENU_KEYS"), ",", {});
            // Key stepping starts 400 ms after the menu opens, with a fresh counter at 0.
            juce::Timer::callAfterDelay (
                400, [safe, keys, menu, folder, kept]
                { menuStep (safe, keys, std::make_shared<int> (0), menu, folder, kept); });
        });
}
} // namespace

juce::File pathFrom (const juce::String& value)
{
    // "~/x" and "~x" both resolve to x in the home folder, and "~" alone to the home folder;
    // anything else is resolved against the working directory, so absolute paths stay as given.
    if (value.startsWithChar ('~'))
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (value.substring (1).trimCharactersAtStart ("/"));
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

double frameSeconds (const juce::String& value)
{
    const auto text = value.trim();
    // Only digits, ".", signs and exponent letters are accepted; anything else, zero, a negative
    // or a non-finite value gives 8 s. For example "12.5" gives 12.5 and "-3" gives 8.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE"))
        return 8.0;
    const double seconds = text.getDoubleValue();
    return std::isfinite (seconds) && seconds > 0.0 ? seconds : 8.0;
}

bool startFrameRecordingIfRequested (VelmoraPanel& panel)
{
    const auto dir = env ("VELMORA_FRAMES_DIR");
    if (dir.isEmpty())
        return false;
    const auto folder = pathFrom (dir);
    // Returns true even on failure so that no other mode starts; the failure is reported
    // asynchronously, once the message loop runs.
    if (! folder.createDirectory() || ! folder.hasWriteAccess())
    {
        // Quit once the message loop runs, as every mode does.
        juce::MessageManager::callAsync (
            [folder] { Capture::finish (false, "cannot create " + folder.getFullPathName()); });
        return true;
    }
    auto& processor = panel.getProcessor();
    processor.outputSilenced = true;
    if (const auto preset = env ("VELMORA_FRAMES_PRESET"); preset.isNotEmpty())
        loadPresetNamed (panel, preset, false, false);

    auto& themes = panel.getThemes();
    const auto restore = themes.getCurrent();
    // A theme id that matches none leaves the current theme; the earlier theme goes to the
    // recorder as restore.
    if (const auto theme = env ("VELMORA_FRAMES_THEME"); theme.isNotEmpty())
        for (size_t i = 0; i < Themes::all().size(); ++i)
            if (Themes::all()[i].id == theme)
            {
                themes.select (i);
                panel.applyThemeChange();
            }
    // The page name is matched ignoring case and defaults to GRAIN; an unknown name leaves the
    // page unchanged.
    const auto page =
        env ("VELMORA_FRAMES_PAGE").isEmpty() ? juce::String ("GRAIN") : env ("VELMORA_FRAMES_PAGE");
    for (int p = 0; p < (int) pages().size(); ++p)
        if (pages()[(size_t) p].name.equalsIgnoreCase (page))
            panel.selectPage (p);
    for (int note : { 48, 55, 64, 67 })
        processor.getKeyboardState().noteOn (1, note, 0.75f);

    // The panel takes ownership of the recorder, which runs on a 30 Hz timer.
    auto recorder = std::make_unique<FrameRecorder> (panel, folder,
                                                     frameSeconds (env ("VELMORA_FRAMES_SECONDS")), restore);
    recorder->startTimerHz (30);
    panel.setFrameRecorder (std::move (recorder));
    return true;
}

void startIfRequested (VelmoraPanel& panel)
{
    // Frame recording takes precedence over menu snapshots, which take precedence over the
    // snapshot pass.
    if (startFrameRecordingIfRequested (panel))
        return;
    if (const auto menu = env ("VELMORA_SNAPSHOT_MENU"); menu.isNotEmpty())
    {
        // With no VELMORA_SNAPSHOT_DIR the menu picture goes to the working directory, since
        // pathFrom of an empty string resolves there.
        menuSnapshot (panel, menu, pathFrom (env ("VELMORA_SNAPSHOT_DIR")));
        return;
    }
    if (const auto dir = env ("VELMORA_SNAPSHOT_DIR"); dir.isNotEmpty())
    {
        const auto folder = pathFrom (dir);
        // Unlike the frame folder, the snapshot folder is not created and must already exist and
        // be writable.
        if (! folder.isDirectory() || ! folder.hasWriteAccess())
        {
            juce::MessageManager::callAsync (
                [folder] { Capture::finish (false, "cannot write into " + folder.getFullPathName()); });
            return;
        }
        prepareSnapshotPass (panel, folder);
    }
}
} // namespace SnapshotMode
