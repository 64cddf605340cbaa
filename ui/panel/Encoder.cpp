/*
 * A labelled rotary control that binds either to a parameter through a slider attachment, or to a
 * step lock through get, set and is-locked callbacks. `bind` and `bindLock` each reset the other
 * mode's state. Drags, wheel bursts, typed values and resets each form one undo step in `history`.
 * Learn blinking and a modulation dot are drawn over the slider, and their setters return whether
 * anything changed.
 */
#include "ui/panel/Encoder.h"

#include "engine/ParameterLayout.h"
#include "ui/display/Fonts.h"
#include "ui/display/ParameterLabels.h"

#include <map>

Encoder::Encoder (ThemeManager& manager, juce::AudioProcessorValueTreeState& tree, int index)
    : themes (manager), parameters (tree)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A 200 px drag sweeps the whole range. The velocity settings let Shift switch to
    // velocity-sensitive dragging.
    slider.setMouseDragSensitivity (200);
    slider.setVelocityModeParameters (0.3, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setVelocityBasedMode (false);
    // Read by the look-and-feel to choose the colour of the value arc.
    slider.getProperties().set ("slot", index);
    slider.onValueChange = [this] { repaint(); };
    // A drag (and a double-click or Alt-click reset, which the slider wraps as one) is one
    // undo step; wheel moves gather into bursts.
    slider.onDragStart = [this]
    {
        // `dragStep` keeps a second drag start from opening a step while one is still open.
        if (history != nullptr && parameter != nullptr && ! dragStep)
        {
            dragStep = true;
            history->begin (undoLabel());
        }
    };
    slider.onDragEnd = [this]
    {
        if (history != nullptr && dragStep)
            history->end();
        dragStep = false;
    };
    slider.onWheel = [this]
    {
        if (history != nullptr && parameter != nullptr)
            history->touch (undoLabel());
    };
    slider.onMenu = [this]
    {
        if (onMenu && parameter != nullptr)
            onMenu();
    };
    addAndMakeVisible (slider);
    addChildComponent (valueField);
    // Starts unbound: the slider is disabled and the label is a placeholder.
    bind ({});
}

juce::String Encoder::undoLabel() const
{
    if (parameter == nullptr)
        return {};
    // Lock edits are labelled with a prefix so that their undo steps stand apart from plain
    // parameter edits.
    return juce::String (lockSetter ? "LOCK " : "") + ParameterLabels::withTrack (*parameter);
}

void Encoder::showValueField()
{
    if (parameter == nullptr)
        return;
    // In lock mode the value lives in the slider, not in the parameter, so the text is made from
    // the slider's value.
    const auto shown = lockSetter
                           ? parameter->getText (parameter->convertTo0to1 ((float) slider.getValue()), 16)
                           : parameter->getCurrentValueAsText();
    // The field covers the bottom strip of the encoder, at most 20 px tall.
    const int h = std::min (getHeight(), 20);
    valueField.open ({ 0, getHeight() - h, getWidth(), h }, shown,
                     [safe = juce::Component::SafePointer<Encoder> (this)] (const juce::String& text)
                     {
                         if (safe != nullptr)
                             safe->applyText (text);
                     });
}

bool Encoder::applyText (const juce::String& text)
{
    float value = 0.0f;
    // Text the parameter cannot read leaves everything unchanged and returns false.
    if (parameter == nullptr || ! ParameterLayout::readText (*parameter, text, value))
        return false;
    {
        // The step is scoped so that it closes before the repaint.
        const UndoHistory::Gesture step (history, undoLabel());
        if (lockSetter)
            slider.setValue (value, juce::sendNotificationSync); // into the step's lock
        else
            ParameterLayout::setNormalised (*parameter, parameter->convertTo0to1 (value));
    }
    repaint();
    return true;
}

void Encoder::resetToDefault()
{
    // Nothing happens in lock mode, where the slider has no default to return to.
    if (parameter == nullptr || lockSetter)
        return;
    const UndoHistory::Gesture step (history, undoLabel());
    ParameterLayout::setNormalised (*parameter, parameter->getDefaultValue());
}

bool Encoder::setLearnBlink (bool on)
{
    if (on == learnBlink)
        return false;
    learnBlink = on;
    repaint();
    return true;
}

Encoder::~Encoder()
{
    // The attachment goes first so that it never refers to a slider being torn down.
    attachment.reset();         // before the slider it drives
    slider.onDragEnd = nullptr; // the slider's own end of the drag comes after this
    if (history != nullptr && dragStep)
        history->end(); // a drag cut short by the encoder's end still ends its step
    dragStep = false;
}

void Encoder::bind (const juce::String& id)
{
    // Drops any lock callbacks and restores the plain repaint handler before rebinding.
    lockSetter = nullptr;
    lockedQuery = nullptr;
    slider.onValueChange = [this] { repaint(); };
    attachment.reset();
    boundId = id;
    // A negative value hides the modulation dot until a new value arrives.
    modulationValue = -1.0f;

    parameter = id.isNotEmpty() ? parameters.getParameter (id) : nullptr;
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, nullptr);
        // Double-click or Alt-click returns to the parameter's default, converted to real units.
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
    }
    else
    {
        slider.setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);
        // Unbound: a 0..1 range at 0, set without notification.
        slider.setRange (0.0, 1.0);
        slider.setValue (0.0, juce::dontSendNotification);
    }
    slider.setEnabled (parameter != nullptr);
    repaint();
}

void Encoder::bindLock (const juce::String& id, std::function<float()> get, std::function<void (float)> set,
                        std::function<bool()> isLocked)
{
    attachment.reset();
    boundId = id;
    modulationValue = -1.0f;
    parameter = parameters.getParameter (id);
    if (parameter == nullptr)
    {
        bind ({});
        return;
    }

    const auto& range = parameter->getNormalisableRange();
    // With no attachment, the slider copies the parameter's range so that lock values are in the
    // same units.
    juce::NormalisableRange<double> sliderRange (range.start, range.end, range.interval, range.skew,
                                                 range.symmetricSkew);
    slider.setNormalisableRange (sliderRange);
    slider.setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);

    lockSetter = std::move (set);
    lockedQuery = std::move (isLocked);
    slider.onValueChange = [this]
    {
        if (lockSetter)
            lockSetter ((float) slider.getValue());
        repaint();
    };
    // Set without notification so that binding does not call the lock setter. A missing getter
    // starts at 0.
    slider.setValue (get ? (double) get() : 0.0, juce::dontSendNotification);
    slider.setEnabled (true);
    repaint();
}

bool Encoder::setModulationValue (float value)
{
    // Returns false for an unchanged value so that callers can skip work. Any negative value hides
    // the dot.
    if (value == modulationValue)
        return false;
    modulationValue = value;
    repaint();
    return true;
}

juce::String Encoder::displayName (const juce::RangedAudioParameter& p)
{
    return ParameterLabels::shortName (p);
}

void Encoder::resized()
{
    // Leaves 18 px above for the label and 20 px below for the value. A 100 px encoder gets a 62
    // px slider at y = 18.
    slider.setBounds (0, 18, getWidth(), std::max (getHeight() - 38, 0));
}

void Encoder::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const int width = getWidth(), height = getHeight();

    g.setFont (Fonts::mono (labelSize).withExtraKerningFactor (0.14f));
    // The accent colour marks lock mode; when unbound the dim label is faded to 35%.
    g.setColour (lockSetter ? t.accent()
                            : t.textDim.withMultipliedAlpha (parameter != nullptr ? 1.0f : 0.35f));
    auto label = parameter != nullptr ? displayName (*parameter)
                                      : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    // A marker prefix shows when the step's lock is set.
    if (lockedQuery && lockedQuery())
        label = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) + label;
    const int labelHeight = std::min (height, 14);
    g.drawText (label, 0, 0, width, labelHeight, juce::Justification::centred, false);

    if (parameter == nullptr)
        return;
    g.setFont (Fonts::mono (valueSize, Fonts::Weight::Medium));
    g.setColour (t.text);
    const auto value = lockSetter
                           ? parameter->getText (parameter->convertTo0to1 ((float) slider.getValue()), 16)
                           : parameter->getCurrentValueAsText();
    // The value strip is at most 16 px tall and never taller than the space under the label.
    const int strip = std::min (height - labelHeight, 16);
    g.drawText (value, 0, height - strip, width, strip, juce::Justification::centred, false);
}

void Encoder::paintOverChildren (juce::Graphics& g)
{
    const auto b = slider.getBounds().toFloat();
    if (learnBlink)
    {
        // Waiting for a controller: a ring in the accent colour around the knob.
        const float d = std::min (b.getWidth(), b.getHeight()) - 2.0f;
        g.setColour (themes.theme().accent());
        g.drawEllipse (juce::Rectangle<float> (d, d).withCentre (b.getCentre()), 2.0f);
    }
    if (modulationValue < 0.0f)
        return;
    const auto rotary = slider.getRotaryParameters();
    const float angle =
        rotary.startAngleRadians + modulationValue * (rotary.endAngleRadians - rotary.startAngleRadians);
    // 45 per 100 of the smaller side matches the value arc radius in `drawRotarySlider`, so the
    // dot rides on the arc.
    const float r = std::min (b.getWidth(), b.getHeight()) * 45.0f / 100.0f;
    const float x = b.getX() + b.getWidth() / 2.0f + r * std::sin (angle);
    const float y = b.getY() + b.getHeight() / 2.0f - r * std::cos (angle);
    g.setColour (themes.theme().text);
    g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
}
