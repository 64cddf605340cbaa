/*
 * Shows and edits the tempo parameter. update, called by the panel's timer, copies the transport's
 * bpm in tenths, the beat flash and the host flag into shown fields, repainting only on a change,
 * and paint draws from those copies. Drags, wheel notches, double-clicks and typed values move the
 * "tempo" parameter, clamped to 40..240 BPM, except while the host is setting the tempo. A drag
 * pairs the parameter's change gesture with an UndoHistory begin/end step. gestureOpen and
 * stepOpen track both, so endGesture can close them on mouse-up, on host takeover or on
 * destruction.
 */
#include "ui/panel/TempoDisplay.h"

#include "engine/ParameterLayout.h"
#include "ui/display/Fonts.h"
#include "ui/panel/EncoderKnob.h"

namespace
{
constexpr float lowest = 40.0f, highest = 240.0f;

// Each colour channel moves toward 255 by dividing its distance from 255 by 1 + amount, and alpha
// is kept: a channel of 100 with amount 0.35 gives 255 - 155 / 1.35, about 140.
juce::Colour brighter (juce::Colour c, float amount)
{
    const auto channel = [amount] (juce::uint8 v)
    { return (juce::uint8) (255.0f - (255.0f - (float) v) / (1.0f + amount)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

// The tempo parameter may be null, and every edit path checks for that. The field never takes
// keyboard focus, and the value editor is added hidden until showValueField opens it.
TempoDisplay::TempoDisplay (ThemeManager& manager, juce::AudioProcessorValueTreeState& parameters,
                            const VelmoraProcessor::TransportDisplay& shown)
    : themes (manager), tempo (parameters.getParameter ("tempo")), transport (shown)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    addChildComponent (valueField);
}

TempoDisplay::~TempoDisplay()
{
    // Closes a drag's change gesture and undo step if the component goes away mid-drag.
    endGesture();
}

void TempoDisplay::beginStep()
{
    // stepOpen allows one begin per drag, so each begin is matched by exactly one end.
    if (history != nullptr && ! stepOpen)
    {
        stepOpen = true;
        history->begin ("TEMPO");
    }
}

void TempoDisplay::endStep()
{
    if (history != nullptr && stepOpen)
        history->end();
    stepOpen = false;
}

void TempoDisplay::showValueField()
{
    if (following() || tempo == nullptr)
        return;
    // The editor opens over the whole field with the tempo to one decimal, and the SafePointer
    // stops a late commit from reaching a deleted display.
    valueField.open (getLocalBounds(), juce::String (currentTempo(), 1),
                     [safe = juce::Component::SafePointer<TempoDisplay> (this)] (const juce::String& text)
                     {
                         if (safe != nullptr)
                             safe->applyText (text);
                     });
}

bool TempoDisplay::applyText (const juce::String& text)
{
    float bpm = 0.0f;
    if (following() || tempo == nullptr || ! ParameterLayout::readText (*tempo, text, bpm))
        return false;
    setValueWithGesture (bpm);
    return true;
}

bool TempoDisplay::setLearnBlink (bool on)
{
    if (on == learnBlink)
        return false;
    learnBlink = on;
    repaint();
    return true;
}

bool TempoDisplay::update()
{
    if (following())
        endGesture(); // the host took over mid-drag
    // Tenths are compared, so 96.54 BPM is held as 965 and drift of less than 0.05 BPM causes no
    // repaint. The lamp flashes during the first 0.18 of each beat while the transport is playing.
    const int tenths = juce::roundToInt (transport.bpm.load() * 10.0);
    const double beat = transport.position.load();
    const bool flash = transport.playing.load() && beat - std::floor (beat) < 0.18;
    const bool host = transport.hostTempo.load();
    if (tenths == shownTenths && flash == shownFlash && host == shownHost)
        return false;
    shownTenths = tenths;
    shownFlash = flash;
    shownHost = host;
    setMouseCursor (host ? juce::MouseCursor::NormalCursor : juce::MouseCursor::UpDownResizeCursor);
    repaint();
    return true;
}

float TempoDisplay::currentTempo() const
{
    // With no parameter, 120 is used as the tempo.
    return tempo != nullptr ? tempo->convertFrom0to1 (tempo->getValue()) : 120.0f;
}

void TempoDisplay::setValueWithGesture (float bpm)
{
    if (tempo == nullptr)
        return;
    const UndoHistory::Gesture step (history, "TEMPO");
    // Each one-shot edit is clamped to 40..240 and wrapped in its own TEMPO gesture.
    ParameterLayout::setNormalised (*tempo, tempo->convertTo0to1 (juce::jlimit (lowest, highest, bpm)));
}

void TempoDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Remembered so that the drag and release of a menu click do nothing.
    menuClick = EncoderKnob::isMenuClick (e.mods);
    if (menuClick)
    {
        if (onMenu && tempo != nullptr)
            onMenu();
        return;
    }
    if (following() || tempo == nullptr)
        return;
    dragStartTempo = currentTempo();
    // Any leftover gesture is closed before a new one opens. The start tempo is the base from
    // which the whole drag is measured.
    endGesture();
    beginStep();
    tempo->beginChangeGesture();
    gestureOpen = true;
}

void TempoDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (menuClick)
        return;
    // Host sync may start during a drag: the drag stops moving the tempo and its gesture ends.
    if (following() || tempo == nullptr || ! gestureOpen)
    {
        endGesture();
        return;
    }
    // The offset is taken from the press point, not from the last event, so the tempo cannot
    // drift. Dragging 20 pixels up adds 10 BPM, or 1 BPM with Shift.
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const float perPixel = e.mods.isShiftDown() ? 0.05f : 0.5f;
    tempo->setValueNotifyingHost (
        tempo->convertTo0to1 (juce::jlimit (lowest, highest, dragStartTempo - (float) dy * perPixel)));
}

void TempoDisplay::mouseUp (const juce::MouseEvent&)
{
    menuClick = false;
    endGesture();
}

void TempoDisplay::endGesture()
{
    // Whatever happened meanwhile (host sync, the component going), an open gesture is closed.
    if (gestureOpen && tempo != nullptr)
        tempo->endChangeGesture();
    gestureOpen = false;
    endStep();
}

void TempoDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Back to the parameter's own default, as the TEMPO encoder's double-click does.
    if (! following() && tempo != nullptr && ! EncoderKnob::isMenuClick (e.mods))
        setValueWithGesture (tempo->convertFrom0to1 (tempo->getDefaultValue()));
}

void TempoDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (following() || wheel.deltaY == 0.0f)
        return;
    // Shift makes each notch 0.1 BPM instead of 1, and the new value goes through the usual clamp.
    const float step = e.mods.isShiftDown() ? 0.1f : 1.0f;
    if (history != nullptr)
        history->touch ("TEMPO"); // a burst of notches is one step
    setValueWithGesture (currentTempo() + (wheel.deltaY > 0.0f ? step : -step));
}

void TempoDisplay::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const float width = (float) getWidth(), height = (float) getHeight();
    g.setColour (t.lcdBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 5.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, 5.0f, 1.0f);

    // Inside 9-pixel margins, the lamp column takes up to 8 pixels, then comes an 8-pixel gap, and
    // the unit takes up to 30 pixels at the right. At width 120 the lamp centres at x 13, the
    // number spans 25..81 and the unit 81..111.
    const int inner = std::max (getWidth() - 18, 0);
    const int column = std::min (inner, 8);
    const float lampX = 9.0f + (float) column / 2.0f, lampY = height / 2.0f;
    if (shownFlash)
    {
        g.setColour (t.accent().withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (lampX - 6.0f, lampY - 6.0f, 12.0f, 12.0f);
        g.setColour (t.accent());
    }
    else
    {
        g.setColour (brighter (t.lcdUnlit, 0.35f));
    }
    g.fillEllipse (lampX - 3.0f, lampY - 3.0f, 6.0f, 6.0f);

    int rest = inner - column;
    const int gap = std::min (rest, 8);
    rest -= gap;
    const int unitWidth = std::min (rest, 30);
    const int numberX = 9 + column + gap;
    const int unitX = 9 + inner - unitWidth;

    g.setFont (Fonts::mono (8.5f, Fonts::Weight::Medium).withExtraKerningFactor (0.12f));
    g.setColour (t.lcdDim);
    g.drawText (shownHost ? "HOST" : "BPM", unitX, 0, unitWidth, getHeight(),
                juce::Justification::centredRight, false);

    g.setFont (Fonts::mono (13.0f, Fonts::Weight::SemiBold));
    g.setColour (shownHost ? brighter (t.lcdDim, 0.4f) : t.lcdInk);
    // The -1 that shownTenths starts at is drawn as 0.0.
    g.drawText (juce::String ((double) std::max (shownTenths, 0) / 10.0, 1), numberX, 0,
                std::max (unitX - numberX, 0), getHeight(), juce::Justification::centredLeft, false);

    if (learnBlink)
    {
        g.setColour (t.accent());
        g.drawRoundedRectangle (1.0f, 1.0f, width - 2.0f, height - 2.0f, 5.0f, 2.0f);
    }
}
