/*
 * Shows the panel at its fixed design size, scaled as a whole by an affine transform, so the
 * window's width alone decides the scale. The constructor reads the stored scale, makes it usable
 * through storedScale and sizes the window from it. resized derives the scale from the width.
 * setScale and the destructor write the scale back to the settings file.
 */
#include "ui/panel/VelmoraEditor.h"

#include <cmath>

VelmoraEditor::VelmoraEditor (Instrument& p) : juce::AudioProcessorEditor (p), panel (p)
{
    addAndMakeVisible (panel);
    panel.setEditorScale = [this] (float s) { setScale (s); };
    panel.getEditorScale = [this] { return scale; };

    setResizable (true, true);
    setResizeLimits (576, 312, 2400, 1300);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) VelmoraPanel::panelWidth / VelmoraPanel::panelHeight);

    const float stored = storedScale (settings->get().getValue ("scale", "1.0"));
    setSize (juce::roundToInt (VelmoraPanel::panelWidth * stored),
             juce::roundToInt (VelmoraPanel::panelHeight * stored));
}

VelmoraEditor::~VelmoraEditor()
{
    storeScale();
}

float VelmoraEditor::storedScale (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto& options = ThemeManager::scaleOptions();
    // Only digits, signs, a point and an exponent get through, so text such as "big" gives 1.0
    // instead of whatever getDoubleValue would make of it.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return 1.0f;
    const double value = trimmed.getDoubleValue();
    if (std::isnan (value))
        return 1.0f;
    if (value < options.front())
        return options.front();
    // Positive infinity lands here; negative infinity was already caught by the lower bound.
    if (value > options.back() || std::isinf (value))
        return options.back();
    return (float) value;
}

void VelmoraEditor::setScale (float newScale)
{
    setBounds (getX(), getY(), juce::roundToInt (VelmoraPanel::panelWidth * newScale),
               juce::roundToInt (VelmoraPanel::panelHeight * newScale));
    // setBounds runs resized at once, which recomputes scale from the rounded width, so the value
    // stored is the one the window really has.
    storeScale();
}

void VelmoraEditor::storeScale()
{
    auto& file = settings->get();
    file.setValue ("scale", scale);
    file.saveIfNeeded();
}

void VelmoraEditor::resized()
{
    // The aspect ratio is fixed, so the width is enough: a window 1.5 times panelWidth wide gives
    // a scale of 1.5.
    scale = (float) getWidth() / (float) VelmoraPanel::panelWidth;
    panel.setBounds (0, 0, VelmoraPanel::panelWidth, VelmoraPanel::panelHeight);
    panel.setTransform (juce::AffineTransform::scale (scale));
}
