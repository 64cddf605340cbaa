/*
 * Draws the row of track keys and handles clicks on them. tick compares a text summary of
 * everything drawn except the LEDs with the summary last drawn, and repaints the whole row when it
 * changed. It also compares each track's LED level with the last one drawn and repaints only that
 * key's LED corner. A click finds its track through keyBounds and trackAt, then selects the track,
 * toggles mute or solo, opens the per-track menu or asks for a sample. Toggles and menu edits run
 * inside UndoHistory gestures on the processor's undo history.
 */
#include "ui/panel/TrackKeys.h"

#include "engine/ParameterLayout.h"
#include "ui/display/Fonts.h"
#include "ui/display/ParameterLabels.h"

TrackKeys::TrackKeys (Instrument& p, ThemeManager& manager) : processor (p), themes (manager) {}

juce::String TrackKeys::shownState() const
{
    // The string holds the selected track, the theme, and for each track the sample, hold, solo
    // and mute flags and the track name, so comparing two strings shows whether any of these
    // changed.
    juce::String state;
    state << processor.selectedTrack.load() << ':' << (int) themes.getCurrent();
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto& track = processor.getTrack (t);
        state << '|' << (track.hasSample.load() ? 'S' : '-') << (value (t, "hold") > 0.5f ? 'H' : '-')
              << (value (t, "solo") > 0.5f ? 'S' : '-') << (value (t, "mute") > 0.5f ? 'M' : '-')
              << processor.getPresetManager().getTrackName (t);
    }
    return state;
}

int TrackKeys::ledLevel (int t) const
{
    // The steps the LED can show: off, then 64 levels of brightness.
    const float b = std::min (2.0f * processor.getTrack (t).outputPeak.load(), 1.0f);
    // The peak is doubled and capped at 1; a result at or below 0.02 gives level 0, and anything
    // else gives 1 + round(b * 64). A 0.25 peak gives b = 0.5 and level 33, and a full peak gives
    // 65.
    return b <= 0.02f ? 0 : 1 + juce::roundToInt (b * 64.0f);
}

bool TrackKeys::tick()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (auto state = shownState(); state != drawnState)
    {
        drawnState = std::move (state);
        // changedAtMs marks the last change, so tick keeps returning true for busyAfterChangeMs
        // after it.
        changedAtMs = now;
        repaint();
    }
    // A changed LED alone draws only its own corner of the key.
    bool lit = false;
    for (int t = 0; t < Tracks::count; ++t)
    {
        const int level = ledLevel (t);
        lit = lit || level > 0;
        if (level != drawnLeds[(size_t) t])
        {
            drawnLeds[(size_t) t] = level;
            // The 24-pixel strip covers the LED at x + 8 and its 11-pixel glow from x + 5 to x +
            // 16.
            repaint (keyBounds (t).withWidth (24));
        }
    }
    // True while any LED is lit or a change happened recently.
    return lit || now - changedAtMs < FaceClock::busyAfterChangeMs;
}

juce::Rectangle<int> TrackKeys::keyBounds (int track) const
{
    const int kw = keyWidth();
    // Keys are keyWidth wide with 8-pixel gaps between them, so trackAt returns -1 in a gap or
    // past the last key.
    return { (kw + 8) * track, 0, kw, getHeight() };
}

int TrackKeys::trackAt (juce::Point<int> position) const
{
    for (int t = 0; t < Tracks::count; ++t)
        if (keyBounds (t).contains (position))
            return t;
    return -1;
}

float TrackKeys::value (int track, const char* base) const
{
    return processor.valueFor (track, Tracks::baseIndex (base));
}

void TrackKeys::toggle (int track, const juce::String& base)
{
    if (auto* p = processor.getValueTreeState().getParameter (Tracks::id (track, base)))
    {
        const UndoHistory::Gesture step (processor.getUndo(), ParameterLabels::withTrack (*p));
        // Flips the value across 0.5 to exactly 0 or 1, as one undo step named after the parameter
        // and its track.
        ParameterLayout::setNormalised (*p, p->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    repaint();
}

void TrackKeys::mouseDown (const juce::MouseEvent& e)
{
    const int t = trackAt (e.getPosition());
    if (t < 0)
        return;
    // A menu click or Ctrl comes first, then Alt mutes, then Shift solos; a plain click selects
    // the track.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        showMenu (t);
    else if (e.mods.isAltDown())
        toggle (t, "mute");
    else if (e.mods.isShiftDown())
        toggle (t, "solo");
    else if (onTrackSelect)
        onTrackSelect (t);
}

void TrackKeys::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int t = trackAt (e.getPosition());
    // A double-click asks for a sample only on a track that has none.
    if (t >= 0 && ! processor.getTrack (t).hasSample.load() && onLoadSample)
        onLoadSample (t);
}

juce::PopupMenu TrackKeys::buildMenu (int track)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("TRACK " + juce::String (track + 1));
    // Ids 1 to 5 are actions and 100 + i is input i, so handleMenuResult tells them apart by
    // range.
    menu.addItem (1, "MUTE", true, value (track, "mute") > 0.5f);
    menu.addItem (2, "SOLO", true, value (track, "solo") > 0.5f);
    menu.addItem (3, "HOLD MODE", true, value (track, "hold") > 0.5f);
    juce::PopupMenu input;
    const int currentInput = (int) value (track, "input");
    for (int i = 0; i < Tracks::inputNames().size(); ++i)
    {
        // The fourth input is named after the track's own MIDI channel, e.g. MIDI CH 3 for track
        // index 2.
        const auto name = i == 3 ? "MIDI CH " + juce::String (track + 1) : Tracks::inputNames()[i];
        input.addItem (100 + i, name, true, i == currentInput);
    }
    menu.addSubMenu ("INPUT", input);
    menu.addSeparator();
    menu.addItem (4, "LOAD SAMPLE...");
    // CLEAR TRACK is greyed out only for track 1 when it has no sample.
    menu.addItem (5, "CLEAR TRACK", track > 0 || processor.getTrack (track).hasSample.load());
    return menu;
}

void TrackKeys::handleMenuResult (int track, int result)
{
    if (result == 1)
        toggle (track, "mute");
    else if (result == 2)
        toggle (track, "solo");
    else if (result == 3)
        toggle (track, "hold");
    else if (result >= 100)
    {
        const UndoHistory::Gesture step (processor.getUndo(), "INPUT T" + juce::String (track + 1));
        // The input is set from the item's index as a plain value, inside an undo step named INPUT
        // T plus the track number.
        processor.setParameterValue (Tracks::id (track, "input"), (float) (result - 100));
    }
    else if (result == 4 && onLoadSample)
    {
        onLoadSample (track);
    }
    else if (result == 5)
    {
        const UndoHistory::Gesture step (processor.getUndo(), "CLEAR TRACK " + juce::String (track + 1));
        processor.getPresetManager().clearTrack (track);
    }
    repaint();
}

void TrackKeys::showMenu (int track)
{
    // The menu is anchored to the key's screen area. The SafePointer drops a result that arrives
    // after the row is gone, and 0 is a dismissed menu.
    const auto area = localAreaToGlobal (keyBounds (track));
    buildMenu (track).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
        [safe = juce::Component::SafePointer<TrackKeys> (this), track] (int result)
        {
            if (safe != nullptr && result != 0)
                safe->handleMenuResult (track, result);
        });
}

void TrackKeys::paint (juce::Graphics& g)
{
    const auto& theme = themes.theme();
    const int kw = keyWidth(), height = getHeight();
    const int selected = processor.selectedTrack.load();

    for (int t = 0; t < Tracks::count; ++t)
    {
        const int x = (kw + 8) * t;
        const auto tc = theme.trackColour (t);
        const bool sel = t == selected;
        // The selected key's face sits one pixel lower and gets a track-coloured bar along its
        // bottom.
        const int y0 = sel ? 2 : 1;
        const auto& track = processor.getTrack (t);
        const bool hasSample = track.hasSample.load();

        g.setColour (theme.keyBase);
        g.fillRoundedRectangle ((float) x, 2.0f, (float) kw, (float) (height - 2), 4.0f);
        g.setColour (theme.keyFace);
        g.fillRoundedRectangle ((float) (x + 1), (float) y0, (float) (kw - 2), (float) (height - 4), 4.0f);
        if (sel)
        {
            g.setColour (tc);
            g.fillRoundedRectangle ((float) (x + 7), (float) (y0 + height - 4 - 3), (float) (kw - 14), 3.0f,
                                    1.5f);
        }

        const int top = y0 + 4;
        const int ch = std::max (height - 12, 0);
        const int rh = std::min (ch, 14);

        // The selected key's LED is always at full brightness; other LEDs follow the doubled peak
        // as in ledLevel, and a lit LED gets a glow behind it of up to 35% alpha.
        const float b = sel ? 1.0f : std::min (2.0f * track.outputPeak.load(), 1.0f);
        const float ledX = (float) (x + 8), ledY = (float) top + (float) rh / 2.0f - 2.5f;
        if (b <= 0.02f)
        {
            g.setColour (theme.ledOff);
        }
        else
        {
            g.setColour (tc.withAlpha (juce::jlimit (0.0f, 1.0f, b * 0.35f)));
            g.fillEllipse (ledX - 3.0f, ledY - 3.0f, 11.0f, 11.0f);
            g.setColour (tc.withMultipliedAlpha (std::min (0.4f + 0.6f * b, 1.0f)));
        }
        g.fillEllipse (ledX, ledY, 5.0f, 5.0f);

        g.setFont (Fonts::mono (10.0f, Fonts::Weight::SemiBold));
        g.setColour (sel ? theme.text : theme.keyLabel);
        g.drawText (juce::String (t + 1), x + 18, top, kw - 26, rh, juce::Justification::centredLeft, false);

        // Badges fill fixed 11-pixel slots from the right: H, then S, then M.
        const int stripWidth = std::min (kw - 16, 34);
        const int stripRight = x + 8 + kw - 16;
        const struct
        {
            const char* letter;
            const char* base;
            juce::Colour colour;
        } badges[] = { { "H", "hold", theme.accent() },
                       { "S", "solo", juce::Colour (0xffe8e05a) },
                       { "M", "mute", juce::Colour (0xffff3b3b) } };
        g.setFont (Fonts::mono (8.0f, Fonts::Weight::SemiBold));
        // A slot is drawn only when all 11 of its pixels fit in the strip, so a key 40 pixels wide
        // gets a 24-pixel strip with room for H and S but not M. A flag that is off leaves its
        // slot empty.
        for (int slot = 0; slot < 3 && (slot + 1) * 11 <= stripWidth; ++slot)
        {
            if (value (t, badges[slot].base) <= 0.5f)
                continue;
            const int slotX = stripRight - (slot + 1) * 11;
            g.setColour (badges[slot].colour);
            g.fillRoundedRectangle ((float) slotX + 0.5f, (float) top + 1.5f, 10.0f, (float) rh - 3.0f, 2.0f);
            g.setColour (juce::Colour (0xff000000));
            g.drawText (badges[slot].letter, slotX, top, 11, rh, juce::Justification::centred, false);
        }

        const bool muted = value (t, "mute") > 0.5f;
        g.setFont (Fonts::mono (8.0f));
        // A muted track's name is drawn at 45% alpha, and a track with no sample shows EMPTY in
        // the dim text colour.
        g.setColour ((hasSample ? theme.text : theme.textDim).withMultipliedAlpha (muted ? 0.45f : 1.0f));
        const auto name =
            hasSample ? processor.getPresetManager().getTrackName (t).toUpperCase() : juce::String ("EMPTY");
        // The name is fitted to one line and may be squeezed to 80% width before it is cut.
        g.drawFittedText (name, juce::Rectangle<int> (x + 8, top + rh, kw - 16, std::min (ch - rh, 12)),
                          juce::Justification::centredLeft, 1, 0.8f);
    }
}
