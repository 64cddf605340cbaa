/*
 * Builds the instrument's front panel and keeps it in step with the processor. The constructor
 * creates and wires every child, binds the eight encoders to the current page's parameters for the
 * selected track, and maps the note keys either to scale notes or, on the sequencer page, to steps
 * in pages of sixteen. timerCallback polls the processor on each tick: it takes incoming notes and
 * MIDI, rebinds when the track or scale changed elsewhere, updates lamps and key faces, and
 * decides whether the panel is busy. Keyboard input, file drops, menus and undo all end in
 * selectPage, updateNoteKeys or updateStepKeys to redraw.
 */
#include "ui/panel/VelmoraPanel.h"

#include "platform/WindowEvents.h"
#include "sequencing/Scales.h"
#include "ui/display/ParameterLabels.h"
#include "ui/panel/AudioSettingsContent.h"
#include "ui/panel/ControlMenu.h"
#include "ui/panel/PanelMenus.h"
#include "ui/panel/PanelSurface.h"

#include <cmath>

namespace
{
// Parameters that mirror the selected step; the panel listens to them, and parameterChanged writes
// their changes into that step.
const char* const stepProxies[] = { "stepnote", "stepvel", "stepgate", "stepprob" };
const juce::Colour playGreen{ 0xff7fdc8a };
// On these pages, while a step is selected, encoders edit that step's locks instead of the track's
// own values.
constexpr int lockablePages[] = { Pages::grain, Pages::voice, Pages::filter, Pages::mod };
constexpr int numSoundBases = 34; // start … sync: the parameters a step can lock

// The undo step of an edit of step `s` (0-based) of `track`: "STEP 5 T1".
juce::String stepLabel (int s, int track)
{
    return "STEP " + juce::String (s + 1) + " T" + juce::String (track + 1);
}

bool isLockablePage (int page)
{
    return std::find (std::begin (lockablePages), std::end (lockablePages), page) != std::end (lockablePages);
}

// Sets a key's lamp and repaints it only when something changed.
void setLamp (HardwareKey& key, bool lit, juce::Colour colour)
{
    if (key.lit == lit && key.ledColour == colour)
        return;
    key.lit = lit;
    key.ledColour = colour;
    key.repaint();
}

// Why a file would not load, in a few words for the screen.
bool namedLikeAudio (const juce::File& file, const juce::String& wildcards)
{
    // Wildcards such as "*.wav;*.aif" become ".wav;.aif", the semicolon list hasFileExtension
    // takes; commas are turned into semicolons too.
    return file.hasFileExtension (wildcards.removeCharacters ("*").replaceCharacter (',', ';'));
}

juce::String loadFailure (const juce::File& file, const juce::String& wildcards)
{
    // Checked in this order: a missing file first, then a name that is not audio; anything left is
    // taken to have failed to decode.
    if (! file.existsAsFile())
        return "NOT FOUND";
    if (! namedLikeAudio (file, wildcards))
        return "NOT AN AUDIO FILE";
    return "UNREADABLE OR EMPTY AUDIO";
}
} // namespace

VelmoraPanel::VelmoraPanel (Instrument& p)
    : processor (p), lookAndFeel (*themes), presetBar (p.getPresetManager(), *themes),
      viewKey ("VIEW", *themes), infoKey ("INFO", *themes), infoPanel (*themes, (int) p.wrapperType),
      screen (p, *themes), trackKeys (p, *themes), masterEncoder (*themes, p.getValueTreeState(), -1),
      levelMeter (*themes, p.outputPeak), tempoDisplay (*themes, p.getValueTreeState(), p.transportDisplay),
      recKey ("REC", *themes), playKey ("PLAY", *themes),
      octaveDownKey (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), *themes),
      octaveUpKey ("+", *themes), scaleKey ("SCALE", *themes), keys (p)
{
    // The theme is applied before the look-and-feel is set, so children see the current colours
    // from their first paint.
    lookAndFeel.applyTheme();
    setLookAndFeel (&lookAndFeel);
    // Text the framework draws outside the panel (dialogs, alerts) takes its face from the
    // default look-and-feel: make it ours while the panel lives.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    getProperties().set (VelmoraLookAndFeel::menuHostProperty, true);

    presetBar.selectedTrackSource = [this] { return processor.selectedTrack.load(); };
    presetBar.onTracksReset = [this] { selectTrack (processor.selectedTrack.load()); };
    viewKey.onClick = [this] { showViewMenu(); };
    infoKey.onClick = [this]
    {
        infoPanel.setVisible (! infoPanel.isVisible());
        if (infoPanel.isVisible())
            infoPanel.toFront (false);
        updateInfoKey();
    };
    infoPanel.onClose = [this]
    {
        infoPanel.setVisible (false);
        updateInfoKey();
    };
    screen.onTrackSelect = [this] (int t) { selectTrack (t); };
    screen.onStepClick = [this] (int step) { stepClicked (step); };
    trackKeys.onTrackSelect = [this] (int t) { selectTrack (t); };
    // The track is selected first, so the screen and encoders already show it while the chooser is
    // open.
    trackKeys.onLoadSample = [this] (int t)
    {
        selectTrack (t);
        screen.openFileChooser (t);
    };
    recKey.onClick = [this] { processor.pressRecord(); };
    playKey.onClick = [this] { toggleTransport(); };
    octaveDownKey.onClick = [this] { shiftOctave (-1); };
    octaveUpKey.onClick = [this] { shiftOctave (1); };
    scaleKey.onClick = [this] { showScaleMenu(); };

    for (auto* child : std::initializer_list<juce::Component*>{
             &presetBar, &viewKey, &infoKey, &screen, &trackKeys, &masterEncoder, &levelMeter, &tempoDisplay,
             &recKey, &playKey, &octaveDownKey, &octaveUpKey, &scaleKey })
        addAndMakeVisible (child);
    // The info panel starts hidden; the INFO key and Escape show and hide it.
    addChildComponent (infoPanel);
    // Both broadcasters end in changeListenerCallback, which tells them apart by source.
    themes->addChangeListener (this);
    infoPanel.getUpdates().addChangeListener (this);
    updateInfoKey();
    startAutomaticUpdateCheck();

    for (int i = 0; i < (int) pages().size(); ++i)
    {
        auto key = std::make_unique<HardwareKey> (pages()[(size_t) i].name, *themes);
        // Each page key captures its own index for selectPage.
        key->onClick = [this, i] { selectPage (i); };
        addAndMakeVisible (*key);
        pageKeys.push_back (std::move (key));
    }
    const auto modulation = [this] (const juce::String& id) { return processor.getModulatedValue (id); };
    for (int i = 0; i < 8; ++i)
    {
        auto encoder = std::make_unique<Encoder> (*themes, processor.getValueTreeState(), i);
        encoder->modulationSource = modulation;
        addAndMakeVisible (*encoder);
        encoders.push_back (std::move (encoder));
    }
    auto& history = processor.getUndo();
    // History and the control menu are given to every encoder allEncoders returns, so edits from
    // any of them become undo steps.
    for (auto* encoder : allEncoders())
    {
        encoder->history = &history;
        encoder->onMenu = [this, encoder] { showControlMenu (*encoder); };
    }
    tempoDisplay.history = &history;
    tempoDisplay.onMenu = [this] { showTempoMenu(); };
    presetBar.history = &history;
    // Undoing a load brings the source back at once: replaced sources are kept while a panel is open.
    processor.keepSourcesForUndo (true);
    masterEncoder.modulationSource = modulation;
    masterEncoder.labelSize = 10.0f;
    masterEncoder.valueSize = 12.0f;
    masterEncoder.bind ("master");
    // The listener is removed in the destructor, before the processor can outlive the panel.
    for (auto* id : stepProxies)
        processor.getValueTreeState().addParameterListener (id, this);

    for (int k = 0; k < numKeys; ++k)
    {
        auto key = std::make_unique<HardwareKey> (juce::String(), *themes);
        key->compact = true;
        // Presses are the user's mouse-downs, never the key's drawn state (see HardwareKey).
        key->onPress = [this, k] { mousePressed (k, true); };
        key->onRelease = [this, k] { mousePressed (k, false); };
        addAndMakeVisible (*key);
        noteKeys.push_back (std::move (key));
    }
    keys.onPress = [this] (int k) { notePressed (k); };
    keys.onRelease = [this] (int k) { noteReleased (k); };
    updateNoteKeys();

    // The panel takes the keys; no child keeps the focus from it.
    std::function<void (juce::Component&)> noFocus = [&noFocus] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
            noFocus (*child);
        }
    };
    // Runs once, over the children present now. The lambda refers to itself by reference to
    // recurse, so it is only called within the constructor.
    noFocus (*this);
    setWantsKeyboardFocus (true);

    // Binds the encoders and lights the first page key; setSize then runs resized, which computes
    // the layout everything else draws into.
    selectPage (0);
    setSize (panelWidth, panelHeight);
    // Files, presets and multis chosen here decode in the background: the panel goes on moving.
    processor.setLoadsInBackground (true);
    processor.setServicedByPanel (true);
}

// Undoes the constructor's settings on the processor, so a closed panel leaves the processor
// working without it.
VelmoraPanel::~VelmoraPanel()
{
    processor.setServicedByPanel (false);
    processor.keepSourcesForUndo (false);
    processor.getMidiMap().disarm();
    processor.setLoadsInBackground (false);
    for (auto* id : stepProxies)
        processor.getValueTreeState().removeParameterListener (id, this);
    themes->removeChangeListener (this);
    infoPanel.getUpdates().removeChangeListener (this);
    // Cleared only if the default is still ours; a default set by someone else since is left
    // alone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Detached here so no child still points at lookAndFeel once the members are destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void VelmoraPanel::resized()
{
    // layout.encoders and layout.noteKeys must hold at least as many rectangles as there are
    // encoders and note keys, since they are indexed by those counts below.
    layout = PanelLayout::compute (getLocalBounds(), (int) pageKeys.size());
    viewKey.setBounds (layout.viewKey);
    infoKey.setBounds (layout.infoKey);
    presetBar.setBounds (layout.presetBar);
    infoPanel.setBounds (layout.infoPanel);
    screen.setBounds (layout.screen);
    for (size_t i = 0; i < pageKeys.size(); ++i)
        pageKeys[i]->setBounds (layout.pageKeys[i]);
    masterEncoder.setBounds (layout.master);
    levelMeter.setBounds (layout.levelMeter);
    tempoDisplay.setBounds (layout.tempo);
    playKey.setBounds (layout.play);
    recKey.setBounds (layout.rec);
    octaveDownKey.setBounds (layout.octaveDown);
    octaveUpKey.setBounds (layout.octaveUp);
    scaleKey.setBounds (layout.scale);
    trackKeys.setBounds (layout.trackKeys);
    for (size_t i = 0; i < encoders.size(); ++i)
        encoders[i]->setBounds (layout.encoders[i]);
    for (size_t k = 0; k < noteKeys.size(); ++k)
        noteKeys[k]->setBounds (layout.noteKeys[k]);
}

void VelmoraPanel::paint (juce::Graphics& g)
{
    // The surface gets the meter level, whether the sequencer page shows, the step page and the
    // octave, so its printed labels match the keys.
    PanelSurface::paint (
        g, themes->theme(), layout, getLocalBounds(),
        { levelMeter.shownLevel, currentPage == Pages::seq, stepPage, processor.octave.load() });
}

//==============================================================================
void VelmoraPanel::selectPage (int page)
{
    const bool wasSeq = currentPage == Pages::seq;
    // Out-of-range pages are clamped, so selectPage (99) opens the last page.
    currentPage = juce::jlimit (0, (int) pages().size() - 1, page);
    // Remembered so that timerCallback rebinds as soon as the selected track is changed from
    // somewhere else.
    boundTrack = processor.selectedTrack.load();
    bindEncoders (boundTrack);

    // Leaving the sequencer page puts note names back on keys that showed step labels.
    if (wasSeq && currentPage != Pages::seq)
        updateNoteKeys();
    if (currentPage == Pages::seq)
        updateStepKeys();

    screen.setPage (currentPage, selectedStep, stepPage);
    // Both areas print text that depends on the page and the step page.
    repaint (layout.octaveLabel);
    repaint (layout.hint);

    const auto accent = themes->theme().accent();
    for (int i = 0; i < (int) pageKeys.size(); ++i)
        setLamp (*pageKeys[(size_t) i], i == currentPage, accent);
}

void VelmoraPanel::bindEncoders (int track)
{
    // Locking needs a selected step on a lockable page; any other case binds encoders to plain
    // parameters.
    const bool locking = selectedStep >= 0 && isLockablePage (currentPage);
    auto& sequencer = processor.getSequencer();
    const auto& names = pages()[(size_t) currentPage].bases;
    for (int i = 0; i < 8; ++i)
    {
        const auto& name = names[(size_t) i];
        const int base = Tracks::baseIndex (name);
        auto& encoder = *encoders[(size_t) i];
        // Only bases below numSoundBases can be locked; other names on a lockable page stay bound
        // to their parameter.
        if (locking && base >= 0 && base < numSoundBases)
        {
            // Each callback reads the selection when it runs, so a stale binding never
            // writes into a step that is no longer selected.
            encoder.bindLock (
                Tracks::id (track, name),
                [this, track, base, &sequencer]
                {
                    // NaN means the step holds no lock, so an unlocked step shows the track's own
                    // current value.
                    const float lock = selectedStep >= 0 ? sequencer.getLock (track, selectedStep, base)
                                                         : std::numeric_limits<float>::quiet_NaN();
                    return std::isnan (lock) ? processor.getTrack (track).raw[(size_t) base]->load() : lock;
                },
                [this, track, base, &sequencer] (float v)
                {
                    if (selectedStep >= 0)
                        sequencer.setLock (track, selectedStep, base, v);
                },
                [this, track, base, &sequencer] {
                    // Reports whether the selected step holds its own value for this base.
                    return selectedStep >= 0 && ! std::isnan (sequencer.getLock (track, selectedStep, base));
                });
        }
        else
        {
            // A track base binds to that track's copy of the parameter; a name that is not a track
            // base (index -1) binds as a global parameter id.
            encoder.bind (base >= 0 ? Tracks::id (track, name) : name);
        }
    }
}

void VelmoraPanel::selectTrack (int track)
{
    // A selected step belongs to the old track's pattern, so the selection is dropped.
    selectedStep = -1;
    capturedNotes.clearQuick(); // a chord still gathering has no step to go to
    // Clamped, so any out-of-range track number lands on the first or last track.
    processor.selectedTrack = juce::jlimit (0, Tracks::count - 1, track);
    keys.forgetTaps();
    // Rebinds the encoders to the new track's parameters.
    selectPage (currentPage);
    trackKeys.repaint();
    screen.repaint();
}

void VelmoraPanel::shiftOctave (int direction)
{
    // On the sequencer page the octave keys page through the steps instead.
    if (currentPage == Pages::seq)
    {
        const int length =
            (int) processor.getTrack (processor.selectedTrack.load()).raw[Tracks::Base::seqlen]->load();
        // A length of 20 gives (20 + 15) / 16 = 2 pages, so stepPage stays in 0..1; a length of 0
        // still allows page 0.
        stepPage = juce::jlimit (0, std::max (1, (length + 15) / 16) - 1, stepPage + direction);
        screen.setPage (currentPage, selectedStep, stepPage);
        updateStepKeys();
    }
    else
    {
        // The octave stays within -3..3; at a limit nothing changes and nothing is redrawn.
        const int octave = juce::jlimit (-3, 3, processor.octave.load() + direction);
        if (octave == processor.octave.load())
            return;
        processor.octave = octave;
        updateNoteKeys();
    }
    repaint (layout.octaveLabel);
}

void VelmoraPanel::toggleTransport()
{
    const bool wasPlaying = processor.playing.load();
    processor.playing = ! wasPlaying;
    if (! wasPlaying)
        return;
    // Stopping also lets go of every note the keys latched with a double tap.
    processor.releaseKeyLatches();
}

void VelmoraPanel::updateInfoKey()
{
    // UPDATE replaces INFO while an update is available; the lamp is lit then, or while the info
    // panel is open.
    const bool updateAvailable = infoPanel.getUpdates().getCheckState() == UpdateManager::updateAvailable;
    const juce::String label = updateAvailable ? "UPDATE" : "INFO";
    if (infoKey.getButtonText() != label)
        infoKey.setButtonText (label);
    setLamp (infoKey, updateAvailable || infoPanel.isVisible(), themes->theme().accent());
}

//==============================================================================
int VelmoraPanel::keyNote (int key) const
{
    // The note can fall outside 0..127; callers check before naming or looking it up.
    return Scales::keyToNote (processor.getScaleType(), processor.getScaleRoot(), processor.octave.load(),
                              key);
}

void VelmoraPanel::updateNoteKeys()
{
    // Cached so that timerCallback can notice a scale changed from somewhere else and call this
    // again.
    cachedScaleType = processor.getScaleType();
    cachedScaleRoot = processor.getScaleRoot();
    // Type 0, or a type past the list, counts as no scale: no root markers and the plain SCALE
    // label.
    const bool scaleActive = cachedScaleType > 0 && cachedScaleType < (int) Scales::all().size();
    for (int k = 0; k < numKeys; ++k)
    {
        auto& key = *noteKeys[(size_t) k];
        const int note = keyNote (k);
        // Kept positive for negative notes: -1 gives ((-1 % 12) + 12) % 12 = 11.
        const int pitchClass = ((note % 12) + 12) % 12;
        // With octave number 3, note 60 is named C3; notes off the MIDI range get no name.
        key.setButtonText (note >= 0 && note <= 127 ? juce::MidiMessage::getMidiNoteName (note, true, true, 3)
                                                    : juce::String());
        // Pitch classes 1, 3, 6, 8 and 10 are the black keys, drawn dimmed.
        key.dimFace =
            pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
        // Marks each root: with root 2, note 62 gives (62 - 2) % 12 = 0, so that key is marked.
        key.marker = scaleActive && ((note - cachedScaleRoot) % 12 + 12) % 12 == 0;
        // Cleared here; updateNoteLamps underlines held or latched notes again on the next tick.
        key.underline = false;
        key.repaint();
    }
    keys.forgetTaps(); // a new note under a key: its next press is a first one
    const auto label =
        scaleActive
            ? (Scales::rootNames()[cachedScaleRoot] + " " + Scales::all()[(size_t) cachedScaleType].name)
                  .toUpperCase()
            : juce::String ("SCALE");
    if (scaleKey.getButtonText() != label)
        scaleKey.setButtonText (label);
}

void VelmoraPanel::updateStepKeys()
{
    const int track = processor.selectedTrack.load();
    const auto& sequencer = processor.getSequencer();
    const int length = (int) processor.getTrack (track).raw[Tracks::Base::seqlen]->load();
    const int playhead = sequencer.getCurrentStep (track);
    const auto& t = themes->theme();
    for (int k = 0; k < numKeys; ++k)
    {
        // Key k shows step stepPage * 16 + k: on page 1, key 3 is step 19.
        const int s = stepPage * 16 + k;
        const auto step = sequencer.getStep (track, s);
        auto& key = *noteKeys[(size_t) k];
        // A step that is on and holds a note shows the note's name; any other shows its number,
        // padded to two digits ("07").
        const auto label = step.on && step.notes[0] >= 0
                               ? juce::MidiMessage::getMidiNoteName (step.notes[0], true, true, 3)
                               : juce::String (s + 1).paddedLeft ('0', 2);
        bool locked = false;
        // A step counts as locked if any of its lock values is not NaN.
        for (float lock : step.locks)
            locked = locked || ! std::isnan (lock);
        // Steps past the pattern's length are dimmed; the playhead lights its key in the text
        // colour, which overrides the track colour.
        const bool dim = s >= length, underline = s == selectedStep, lit = step.on || s == playhead;
        const auto colour = s == playhead ? t.text : t.trackColour (track);
        // Runs every tick on the sequencer page, so unchanged keys are left alone to save
        // repaints.
        if (key.getButtonText() == label && key.dimFace == dim && key.underline == underline &&
            key.marker == locked && key.lit == lit && key.ledColour == colour)
            continue;
        key.setButtonText (label);
        key.dimFace = dim;
        key.underline = underline;
        key.marker = locked;
        key.lit = lit;
        key.ledColour = colour;
        key.repaint();
    }
}

//==============================================================================
juce::PopupMenu VelmoraPanel::buildViewMenu()
{
    auto& history = processor.getUndo();
    history.endBurst(); // the menu names the step that undo takes back
    return PanelMenus::view (lookAndFeel, AudioSettingsContent::devices() != nullptr, themes->getCurrent(),
                             getEditorScale ? getEditorScale() : 1.0f, history.undoLabel(),
                             history.redoLabel());
}

void VelmoraPanel::undo()
{
    // The step proxies follow the restored state; they must not write into the selected step.
    const juce::ScopedValueSetter<bool> quiet (syncingProxies, true);
    // Nothing is refreshed when there was nothing to undo.
    if (processor.getUndo().undo())
        refreshAfterRestore();
}

void VelmoraPanel::redo()
{
    const juce::ScopedValueSetter<bool> quiet (syncingProxies, true);
    if (processor.getUndo().redo())
        refreshAfterRestore();
}

void VelmoraPanel::refreshAfterRestore()
{
    // A selection is kept only while it names a real step.
    if (selectedStep >= Seq::numSteps)
        selectedStep = -1;
    // The restore bypasses the controls, so everything drawn from processor state is rebuilt here.
    selectPage (currentPage);
    updateNoteKeys();
    updateStepKeys();
    presetBar.refresh();
    trackKeys.repaint();
}

void VelmoraPanel::showControlMenu (Encoder& encoder)
{
    if (auto* parameter = encoder.getParameter())
    {
        ControlMenu::Actions actions;
        actions.typeValue = [&encoder] { encoder.showValueField(); };
        // An encoder bound to a lock gets no reset action from here.
        if (! encoder.isLockBound())
            actions.resetToDefault = [&encoder] { encoder.resetToDefault(); };
        ControlMenu::show (encoder, processor, *parameter, std::move (actions));
    }
}

void VelmoraPanel::showTempoMenu()
{
    if (auto* tempo = tempoDisplay.getParameter())
    {
        ControlMenu::Actions actions;
        actions.typeValue = [this] { tempoDisplay.showValueField(); };
        actions.resetToDefault = [this, tempo]
        { tempoDisplay.setValueWithGesture (tempo->convertFrom0to1 (tempo->getDefaultValue())); };
        ControlMenu::show (tempoDisplay, processor, *tempo, std::move (actions));
    }
}

bool VelmoraPanel::updateMidiLearn (juce::uint32 now)
{
    auto& map = processor.getMidiMap();
    bool changed = false;
    // Blinks in 250 ms halves while learning is armed: now 1000 gives 4, on; now 1250 gives 5,
    // off.
    const bool blinkOn = map.isArmed() && (now / 250) % 2 == 0;
    const auto armedFor = [&map] (const juce::RangedAudioParameter* p)
    {
        // A control blinks if learning is armed for its parameter directly or for the
        // track-following target.
        return p != nullptr && (map.isArmedFor (ControlMenu::target (*p)) ||
                                map.isArmedFor (ControlMenu::followingTarget (*p)));
    };
    for (auto* encoder : allEncoders())
        changed = encoder->setLearnBlink (blinkOn && armedFor (encoder->getParameter())) | changed;
    changed = tempoDisplay.setLearnBlink (blinkOn && armedFor (tempoDisplay.getParameter())) | changed;
    changed = changed || map.isArmed(); // the blink keeps the face's clock fast

    // A new learn since the last one shown produces a line such as "CC 74 / CH 1 > NAME".
    if (map.getLearnedCount() != shownLearnedCount)
    {
        shownLearnedCount = map.getLearnedCount();
        const auto& learned = map.getLastLearned();
        auto name = learned.target.id.toUpperCase();
        // A track-following target is looked up through track 0's id only to get a label, shown
        // with "(TRACK)" appended.
        if (auto* p = processor.getValueTreeState().getParameter (
                learned.target.followsTrack ? Tracks::id (0, learned.target.id) : learned.target.id))
            name = learned.target.followsTrack ? ParameterLabels::shortName (*p) + " (TRACK)"
                                               : ParameterLabels::withTrack (*p);
        screen.showMessage ("CC " + juce::String (learned.controller) + " / CH " +
                            juce::String (learned.channel) + " > " + name);
        changed = true;
    }
    // A mapped controller moved a parameter: its name and value, briefly.
    if (auto* moved = map.takeMoved())
    {
        // What the engine plays now (the parameter itself catches up at the processor's tick).
        const float playing =
            processor.getValueTreeState().getRawParameterValue (moved->getParameterID())->load();
        // The value is shown as the parameter's own text for the playing value, for 1500 ms.
        screen.showMessage (ParameterLabels::withTrack (*moved) + "  " +
                                moved->getText (moved->convertTo0to1 (playing), 32),
                            1500);
        changed = true;
    }
    return changed;
}

void VelmoraPanel::handleViewMenuResult (int result)
{
    const auto& scales = ThemeManager::scaleOptions();
    // Undo and redo are tested before the numeric ranges. Items 1 to the theme count pick theme
    // result - 1 (3 gives theme 2), 100 upwards pick an editor scale (101 gives scales[1]), and
    // 1000 opens audio settings.
    if (result == PanelMenus::undoItem)
        undo();
    else if (result == PanelMenus::redoItem)
        redo();
    else if (result == 1000)
        openAudioSettings();
    else if (result >= 1 && result <= (int) Themes::all().size())
        themes->select ((size_t) (result - 1));
    else if (result >= 100 && result < 100 + (int) scales.size() && setEditorScale)
        setEditorScale (scales[(size_t) (result - 100)]);
}

void VelmoraPanel::showViewMenu()
{
    buildViewMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&viewKey),
                                   [safe = juce::Component::SafePointer<VelmoraPanel> (this)] (int result)
                                   {
                                       // The menu returns later, so the panel may be gone by then;
                                       // 0 means it was dismissed.
                                       if (safe != nullptr && result != 0)
                                           safe->handleViewMenuResult (result);
                                   });
}

juce::PopupMenu VelmoraPanel::buildScaleMenu()
{
    return PanelMenus::scale (lookAndFeel, processor.getScaleType(), processor.getScaleRoot(),
                              processor.getSnapMidi());
}

void VelmoraPanel::handleScaleMenuResult (int result)
{
    // 300 is tested first, since it also passes result >= 200. 203 sets scale type 3 and keeps the
    // root; 107 sets root 7 and keeps the type.
    if (result == 300)
        processor.setSnapMidi (! processor.getSnapMidi());
    else if (result >= 200)
        processor.setScale (result - 200, processor.getScaleRoot());
    else if (result >= 100)
        processor.setScale (processor.getScaleType(), result - 100);
    // Redrawn at once instead of waiting for timerCallback to notice the cached scale changed.
    updateNoteKeys();
}

void VelmoraPanel::showScaleMenu()
{
    buildScaleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleKey),
                                    [safe = juce::Component::SafePointer<VelmoraPanel> (this)] (int result)
                                    {
                                        if (safe != nullptr && result != 0)
                                            safe->handleScaleMenuResult (result);
                                    });
}

void VelmoraPanel::openAudioSettings()
{
    if (auto* devices = AudioSettingsContent::devices())
        AudioSettingsContent::launch (*devices);
}

//==============================================================================
bool VelmoraPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One file with an audio extension is enough to accept the drop; loading then tries the files
    // in order.
    const auto extensions = processor.getAudioFormatWildcards().removeCharacters ("*");
    for (const auto& path : files)
        if (juce::File (path).hasFileExtension (extensions))
            return true;
    return false;
}

void VelmoraPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    // Cleared again on exit and on drop, so the highlight never outlives the drag.
    screen.dropHighlight = true;
    screen.repaint();
}

void VelmoraPanel::fileDragExit (const juce::StringArray&)
{
    screen.dropHighlight = false;
    screen.repaint();
}

void VelmoraPanel::filesDropped (const juce::StringArray& files, int, int)
{
    screen.dropHighlight = false;
    screen.repaint();
    loadDroppedFiles (files);
}

bool VelmoraPanel::loadDroppedFiles (const juce::StringArray& files)
{
    // The drop is one undo step: the state names the file from the start of its load.
    const int track = processor.selectedTrack.load();
    // The track is read once, so retries after a failed load keep going to the track the files
    // were dropped on, even if the selection changes meanwhile.
    const UndoHistory::Gesture load (processor.getUndo(), "LOAD T" + juce::String (track + 1));
    return loadDroppedFrom (track, files, 0, {});
}

bool VelmoraPanel::loadDroppedFrom (int track, const juce::StringArray& files, int first,
                                    const juce::File& failedBefore)
{
    // The first file that loads wins; each is decoded in the background, the next tried when one
    // fails, on the track the files were dropped on. Nothing loaded: the track keeps its sound,
    // and the screen says which file and why.
    const auto wildcards = processor.getAudioFormatWildcards();
    // The first failing file is carried across retries, so the message names it.
    juce::File failed = failedBefore;

    for (int i = first; i < files.size(); ++i)
    {
        const juce::File file (files[i]);
        // Only existing files with an audio extension go to the loader; any other file is just
        // noted as a failure.
        if (file.existsAsFile() && namedLikeAudio (file, wildcards))
        {
            LcdScreen::rememberSampleFolder (file.getParentDirectory());
            // On failure the callback tries the files after this one. With [a.txt, b.wav, c.wav]:
            // a.txt is noted, b.wav loads; if b.wav fails, c.wav is tried; if that fails too, the
            // screen reads "A.TXT: NOT AN AUDIO FILE". If the panel is gone, the remaining files
            // are not tried.
            processor.loadSampleInBackground (track, file, true,
                                              [safe = juce::Component::SafePointer<VelmoraPanel> (this),
                                               track, files, i,
                                               failed = failed == juce::File() ? file : failed] (bool loaded)
                                              {
                                                  if (! loaded && safe != nullptr)
                                                      safe->loadDroppedFrom (track, files, i + 1, failed);
                                              });
            // True means a load started, not that it succeeded; that is only known in the
            // callback.
            return true;
        }
        if (failed == juce::File())
            failed = file;
    }
    // The message shows only when no load was started at all.
    if (failed != juce::File())
        screen.showMessage (failed.getFileName().toUpperCase() + ": " + loadFailure (failed, wildcards));
    return false;
}

//==============================================================================
void VelmoraPanel::startAutomaticUpdateCheck()
{
    // Not while pictures are taken: they must not depend on the network.
    for (const auto* mode : { "VELMORA_SNAPSHOT_DIR", "VELMORA_FRAMES_DIR" })
        if (juce::SystemStats::getEnvironmentVariable (mode, {}).isNotEmpty())
            return;
    auto& updates = infoPanel.getUpdates();
    // Checks only when automaticCheckDue says one is due.
    if (updates.automaticCheckDue())
        updates.checkNow (false);
}

void VelmoraPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &infoPanel.getUpdates())
    {
        updateInfoKey();
        return;
    }
    if (source == &*themes)
        applyThemeChange();
}

void VelmoraPanel::applyThemeChange()
{
    // The page keys relight with the new accent through selectPage, and one tick now recolours
    // lamps and keys without waiting for the clock.
    lookAndFeel.applyTheme();
    selectPage (currentPage);
    timerCallback();
    // Children pick up the new colours from the look-and-feel.
    sendLookAndFeelChange();
    repaint();
}

void VelmoraPanel::parameterChanged (const juce::String& id, float value)
{
    // Automation of the proxies (from another thread) does not edit steps.
    if (! juce::MessageManager::existsAndIsCurrentThread() || syncingProxies || selectedStep < 0)
        return;
    auto& sequencer = processor.getSequencer();
    const int track = processor.selectedTrack.load();
    if (id == "stepvel")
        sequencer.setStepVelocity (track, selectedStep, value);
    else if (id == "stepgate")
        sequencer.setStepGate (track, selectedStep, value);
    else if (id == "stepprob")
        sequencer.setStepChance (track, selectedStep, value);
    else if (id == "stepnote")
        sequencer.setStepNote (track, selectedStep, value);
}

void VelmoraPanel::visibilityChanged()
{
    // Grabbed on showing, so computer keys play at once.
    if (isShowing())
        grabKeyboardFocus();
}

void VelmoraPanel::updateTransportLamps()
{
    // Lit for the panel's own transport or the host's.
    setLamp (playKey, processor.playing.load() || processor.hostPlaying.load(), playGreen);
    const int recorder = processor.getRecorder().getState();
    // While armed, the record lamp blinks in 400 ms halves; it stays lit while recording.
    const bool blinkOn = (juce::Time::getMillisecondCounter() / 400) % 2 == 0;
    setLamp (recKey, recorder == Recorder::recording || (recorder == Recorder::armed && blinkOn),
             PanelSurface::clipRed);
}

void VelmoraPanel::timerCallback()
{
    WindowEvents::handOnQueued();
    processor.service();
    bool changed = tempoDisplay.update();

    // The keys play when nothing else takes them: no focus at all, or focus left on the window
    // or editor around the panel.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if ((focused == nullptr || focused->isParentOf (this)) && isShowing())
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
            grabKeyboardFocus();
    // A minimised window hears no key-ups: nothing a key started may hang meanwhile.
    if (auto* peer = getPeer(); peer != nullptr && peer->isMinimised())
        releaseSoundingKeys();

    // The track was changed from elsewhere: rebind the encoders to it.
    if (processor.selectedTrack.load() != boundTrack)
        selectPage (currentPage);
    // The scale was changed from elsewhere, for example by a preset or the processor.
    if (processor.getScaleType() != cachedScaleType || processor.getScaleRoot() != cachedScaleRoot)
        updateNoteKeys();

    const auto now = juce::Time::getMillisecondCounter();
    // The bitwise | runs both intakes every tick, whatever the one before returned.
    changed = takeIncomingNotes (now) | changed;
    changed = takeOutsideMidi() | changed;

    updateTransportLamps();
    if (currentPage == Pages::seq)
        updateStepKeys();
    else
        updateNoteLamps();

    changed = updateMidiLearn (now) | changed;
    for (auto* encoder : allEncoders())
    {
        const bool bound = encoder->getParameter() != nullptr && encoder->modulationSource != nullptr;
        changed =
            encoder->setModulationValue (bound ? encoder->modulationSource (encoder->getBoundId()) : -1.0f) |
            changed;
    }
    // The VOICE and CLIP lamps, drawn again when one turns on or off.
    const int lamps = (levelMeter.shownLevel > PanelSurface::voiceLampLevel ? 1 : 0) |
                      (levelMeter.shownLevel > PanelSurface::clipLampLevel ? 2 : 0);
    if (lamps != litLamps)
    {
        litLamps = lamps;
        repaint (layout.lamps);
    }

    // Fast while the music or the keys move something, slow when the window only waits.
    if (changed)
        changedAtMs = now;
    const int recorder = processor.getRecorder().getState();
    bool busy = processor.playing.load() || processor.hostPlaying.load() || recorder == Recorder::armed ||
                recorder == Recorder::recording || levelMeter.shownLevel > 0.0f ||
                now - changedAtMs < FaceClock::busyAfterChangeMs;
    // Engines are asked only while nothing else has already made the panel busy.
    for (int t = 0; t < Tracks::count && ! busy; ++t)
        busy = ! processor.getTrack (t).engine.isIdle();
    moving = busy;
}

//==============================================================================
void VelmoraPanel::notePressed (int k)
{
    // On the sequencer page the note keys edit steps instead of playing.
    if (currentPage == Pages::seq)
    {
        stepPressed (k);
        return;
    }
    // MIDI channels count from 1, so track 0 plays on channel 1.
    keys.startNote (k, keyNote (k), processor.selectedTrack.load() + 1);
}

void VelmoraPanel::mousePressed (int k, bool pressed)
{
    keys.mouse (k, pressed);
}

void VelmoraPanel::noteReleased (int k)
{
    keys.endNote (k);
}

void VelmoraPanel::releaseSoundingKeys()
{
    keys.releaseAll();
}

void VelmoraPanel::focusLost (FocusChangeType)
{
    // Key-ups go elsewhere once focus leaves, so the sounding keys are released now.
    releaseSoundingKeys();
}

int VelmoraPanel::stepLength() const
{
    return (int) processor.getTrack (processor.selectedTrack.load()).raw[Tracks::Base::seqlen]->load();
}

void VelmoraPanel::selectStep (int step)
{
    selectedStep = step;
    // The step page follows the selection: step 20 opens page 1.
    if (selectedStep >= 0)
        stepPage = selectedStep / 16;
    else
        capturedNotes.clearQuick();
    // Proxies first, then selectPage, which rebinds the encoders to the step's locks or back to
    // the track.
    syncStepProxies();
    selectPage (currentPage);
}

void VelmoraPanel::stepPressed (int k, juce::ModifierKeys mods)
{
    const int s = stepPage * 16 + k;
    // Guarded, since a key on the last page can point past the last step.
    if (s < 0 || s >= Seq::numSteps)
        return;
    if (mods.isShiftDown())
    {
        // Shift selects the step, or deselects it if it was already selected.
        selectStep (selectedStep == s ? -1 : s);
    }
    else
    {
        auto& sequencer = processor.getSequencer();
        const int track = processor.selectedTrack.load();
        // Each press is one undo step, labelled with the step and track.
        const UndoHistory::Gesture edit (processor.getUndo(), stepLabel (s, track));
        if (mods.isAltDown())
            sequencer.resetStep (track, s);
        else
            sequencer.toggleStep (track, s, lastNote);
        if (s == selectedStep)
            syncStepProxies();
    }
    updateStepKeys();
}

void VelmoraPanel::stepClicked (int step, juce::ModifierKeys mods)
{
    if (step < 0 || step >= Seq::numSteps)
        return;
    if (mods.isShiftDown())
    {
        selectStep (selectedStep == step ? -1 : step);
        updateStepKeys();
        return;
    }
    // stepPressed adds stepPage * 16 back, so step 21 on page 1 becomes key 5 and then step 21
    // again; a step on another page maps to itself too.
    stepPressed (step - stepPage * 16, mods);
}

void VelmoraPanel::syncStepProxies()
{
    // With no step selected the proxies show lastNote, velocity 100, gate 50 and chance 100.
    float note = (float) lastNote, vel = 100.0f, gate = 50.0f, prob = 100.0f;
    if (selectedStep >= 0)
    {
        const auto step = processor.getSequencer().getStep (processor.selectedTrack.load(), selectedStep);
        vel = (float) step.vel;
        gate = (float) step.gate;
        prob = (float) step.prob;
        if (step.notes[0] >= 0)
            note = (float) step.notes[0];
    }
    // The previous flag is restored rather than cleared, so a call inside undo's ScopedValueSetter
    // leaves it set.
    const bool previous = syncingProxies;
    syncingProxies = true;
    processor.setParameterValue ("stepnote", note);
    processor.setParameterValue ("stepvel", vel);
    processor.setParameterValue ("stepgate", gate);
    processor.setParameterValue ("stepprob", prob);
    syncingProxies = previous;
}

bool VelmoraPanel::takeIncomingNotes (juce::uint32 now)
{
    int note = 0;
    bool came = false;
    while (processor.popIncomingNote (note))
    {
        came = true;
        // lastNote always follows the most recent incoming note; it is the note toggleStep puts
        // into new steps.
        lastNote = note;
        // Notes are gathered only on the sequencer page with a step selected; a repeated note in
        // the same chord is ignored.
        if (currentPage == Pages::seq && selectedStep >= 0 && ! capturedNotes.contains (note))
        {
            if (capturedNotes.isEmpty())
                captureStartMs = now;
            capturedNotes.add (note);
        }
    }
    // The chord stays open for 120 ms: first note at 1000, still waiting at 1119, written at the
    // first call at or after 1120.
    if (capturedNotes.isEmpty() || now - captureStartMs <= 119)
        return came;

    // Notes that began within 120 ms of the first make one chord: the lowest four go into the
    // selected step, and the selection moves on, wrapping at the pattern's length.
    capturedNotes.sort();
    if (selectedStep >= 0)
    {
        auto& sequencer = processor.getSequencer();
        const int track = processor.selectedTrack.load();
        auto step = sequencer.getStep (track, selectedStep);
        // Every earlier note is cleared; after the sort, the lowest Seq::maxNotes notes are kept.
        step.notes = { -1, -1, -1, -1 };
        for (int i = 0; i < std::min (capturedNotes.size(), Seq::maxNotes); ++i)
            step.notes[(size_t) i] = capturedNotes[i];
        step.on = true;
        {
            const UndoHistory::Gesture edit (processor.getUndo(), stepLabel (selectedStep, track));
            sequencer.setStep (track, selectedStep, step);
            // Wraps at the pattern's length: with length 16, step 15 moves on to step 0.
            selectStep ((selectedStep + 1) % std::max (1, stepLength()));
        }
        updateStepKeys();
    }
    capturedNotes.clearQuick();
    // True because the chord was written or dropped, which changes what the keys show.
    return true;
}

bool VelmoraPanel::takeOutsideMidi()
{
    RawMidi m;
    bool lost = false, came = false;
    while (processor.popIncomingMidi (m, lost))
    {
        came = true;
        if (m.isNoteOn() || m.isNoteOff())
        {
            // Channels count from 1, so channel 1 fills row 0.
            outsideNotes[(size_t) m.channel() - 1][(size_t) m.note()] = m.isNoteOn();
            continue;
        }
        // All notes off (or all sound off) from outside: nothing sounds now, so no key stays
        // lit, neither by an outside note nor by one the keys latched (the audio thread has
        // ended those latches already).
        for (auto& channel : outsideNotes)
            channel.fill (false);
        processor.getKeyboardState().allNotesOff (0);
    }
    if (lost) // events were dropped: better dark than lit for nothing
        for (auto& channel : outsideNotes)
            channel.fill (false);
    // True when anything came in or events were lost, either of which can change the lamps.
    return came || lost;
}

bool VelmoraPanel::outsideNoteOn (int note) const
{
    for (const auto& channel : outsideNotes)
        if (channel[(size_t) note])
            return true;
    return false;
}

void VelmoraPanel::updateNoteLamps()
{
    const auto& track = processor.getTrack (processor.selectedTrack.load());
    const auto& t = themes->theme();
    const auto accent = t.accent(), trackColour = t.trackColour (processor.selectedTrack.load());
    auto& keyboard = processor.getKeyboardState();
    for (int k = 0; k < numKeys; ++k)
    {
        auto& key = *noteKeys[(size_t) k];
        const int m = keyNote (k);
        const bool onKeyboard = m >= 0 && m <= 127;
        // Clamped only to keep the index in range; the onKeyboard test makes off-keyboard notes
        // read false.
        const auto n = (size_t) juce::jlimit (0, 127, m);
        const bool keyLatched = onKeyboard && processor.heldChannel[n].load() != 0;
        const bool held = onKeyboard && (track.latched[n].load() || (keyLatched && track.held[n].load()));
        const bool underline = held || keyLatched;
        // The mask 0xffff takes all sixteen channels, so a note on any of them lights the key.
        const bool lit = onKeyboard && (keyboard.isNoteOnForChannels (0xffff, m) || track.held[n].load() ||
                                        outsideNoteOn (m));
        // Held or latched keys use the accent colour; other lit keys use the track's colour.
        const auto colour = underline ? accent : trackColour;
        if (key.underline == underline && key.lit == lit && key.ledColour == colour)
            continue;
        key.underline = underline;
        key.lit = lit;
        key.ledColour = colour;
        key.repaint();
    }
}

//==============================================================================
bool VelmoraPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Command or Ctrl with Z undoes, with Shift added it redoes, and with Y it redoes; any
    // combination with Alt is left alone.
    if (mods.isCommandDown() && ! mods.isAltDown())
    {
        // Upper-cased so the letter matches however the platform reports its key code.
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        if (code == 'Z')
        {
            mods.isShiftDown() ? redo() : undo();
            return true;
        }
        if (code == 'Y')
        {
            redo();
            return true;
        }
    }
    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    if (c >= '1' && c <= '4')
    {
        // Keys 1 to 4 pick tracks 0 to 3.
        selectTrack ((int) (c - '1'));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::spaceKey || c == ' ')
    {
        // Auto-repeat of a held space must not toggle the transport again; keyStateChanged clears
        // the latch when space comes up.
        if (! spaceLatch)
        {
            spaceLatch = true;
            toggleTransport();
        }
        return true;
    }
    if (c == 'z' || c == 'x')
    {
        shiftOctave (c == 'z' ? -1 : 1);
        return true;
    }
    if (c == 'r')
    {
        processor.pressRecord();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey &&
        ! key.getModifiers().testFlags (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                                        juce::ModifierKeys::altModifier |
                                        juce::ModifierKeys::commandModifier))
    {
        // A plain Escape first closes the info panel, then clears a step selection; with neither,
        // it stays unhandled so the window or host may use it.
        if (infoPanel.isVisible())
        {
            infoPanel.setVisible (false);
            updateInfoKey();
            return true;
        }
        if (selectedStep >= 0)
        {
            selectStep (-1);
            updateStepKeys();
            return true;
        }
        return false;
    }
    // Other keys count as handled only if they are playing keys; playing them is left to
    // keyStateChanged.
    return KeyPlayer::isComputerKey (c);
}

bool VelmoraPanel::keyStateChanged (bool)
{
    if (spaceLatch && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
        spaceLatch = false;
    // Every key change rescans the computer keys, which is where notes start and stop.
    return keys.scanComputerKeys();
}
