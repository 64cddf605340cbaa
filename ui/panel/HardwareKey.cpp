/*
 * Paints a panel key from the owner's flags and reports mouse presses. Each paint draws the base,
 * then the face, an optional marker and underline bar, then the label with or without its LED.
 * When showLed is set, compact puts the lamp above a small label, and otherwise the lamp sits
 * beside a label that may be narrowed to fit. mouseDown and mouseUp pair the left button's press
 * and release into one onPress and one onRelease call, tracked by pressedByMouse.
 */
#include "ui/panel/HardwareKey.h"

#include <utility>

#include "ui/display/Fonts.h"

HardwareKey::HardwareKey (const juce::String& label, ThemeManager& manager)
    : juce::Button (label), themes (manager)
{
}

void HardwareKey::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto& t = themes.theme();
    const int width = getWidth(), height = getHeight();
    // The face drops 1 px when pressed or underlined, so it looks pushed in. For example, with
    // height 30 the base spans y 2..30 and the 26 px face starts at y 1 or y 2.
    const float y0 = down || underline ? 2.0f : 1.0f;
    // Clamped at zero so a key smaller than its borders gets an empty face rather than negative
    // sizes.
    const float fw = (float) std::max (width - 2, 0);
    const float fh = (float) std::max (height - 4, 0);
    const bool enabled = isEnabled();

    g.setColour (t.keyBase);
    g.fillRoundedRectangle (0.0f, 2.0f, (float) width, (float) (height - 2), 4.0f);
    g.setColour (dimFace ? t.keyFaceAlt : t.keyFace);
    g.fillRoundedRectangle (1.0f, y0, fw, fh, 4.0f);

    if (marker)
    {
        g.setColour (t.accent().withAlpha ((juce::uint8) (enabled ? 0xe6 : 0x66)));
        // A 12 px bar, roughly centred on the face, 4 px below its top.
        g.fillRoundedRectangle ((float) (width / 2 + 1 - 6), y0 + 4.0f, 12.0f, 2.0f, 1.0f);
    }
    if (underline)
    {
        g.setColour (t.accent());
        // Inset 7 px on each side and resting on the face's bottom edge.
        g.fillRoundedRectangle (7.0f, y0 + fh - 3.0f, (float) (width - 14), 3.0f, 1.5f);
    }

    const float alpha = enabled ? 1.0f : 0.55f;
    auto font = Fonts::mono (compact ? 9.0f : 10.0f).withExtraKerningFactor (0.14f);
    const auto label = getButtonText();
    g.setFont (font);
    const auto labelColour = (lit ? t.text : t.keyLabel).withMultipliedAlpha (alpha);

    // Without a lamp the label is centred on the whole face.
    if (! showLed)
    {
        g.setColour (labelColour);
        g.drawText (label, juce::Rectangle<float> (1.0f, y0, fw, fh), juce::Justification::centred, false);
        return;
    }

    juce::Point<float> led;
    if (compact)
    {
        g.setColour (labelColour);
        g.drawText (label, juce::Rectangle<float> (1.0f, y0 + fh / 2.0f, fw, fh / 2.0f),
                    juce::Justification::centredTop, false);
        led = { fw / 2.0f + 1.0f, y0 + fh / 2.0f - 6.0f };
    }
    else
    {
        // A long label (a scale's name) is narrowed, then cut, to fit beside its lamp: the lamp
        // always stays on the key.
        const float room = std::max (fw - 11.0f - 10.0f, 1.0f);
        // Example: fw 78 gives room 57. A label 80 px wide is scaled by max(57/80, 0.7) = 0.7125.
        // If it is still too wide, tw is capped at room and drawText's ellipsis cuts it.
        float tw = font.getStringWidthFloat (label);
        if (tw > room)
        {
            font = font.withHorizontalScale (std::max (room / tw, 0.7f));
            g.setFont (font);
            tw = std::min (font.getStringWidthFloat (label), room);
        }
        // Centres the lamp slot (11 px) plus the label on the face, so u is the left edge of that
        // group. The label starts 11 px to its right and the lamp dot sits at u + 2.5.
        const float u = fw / 2.0f + 1.0f - (tw + 11.0f) / 2.0f;
        g.setColour (labelColour);
        g.drawText (label, juce::Rectangle<float> (u + 11.0f, y0, tw + 4.0f, fh),
                    juce::Justification::centredLeft, true);
        led = { u + 2.5f, y0 + fh / 2.0f };
    }

    if (lit)
    {
        g.setColour (ledColour.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (led.x - 5.5f, led.y - 5.5f, 11.0f, 11.0f);
        g.setColour (ledColour);
    }
    else
    {
        g.setColour (t.ledOff.withMultipliedAlpha (alpha));
    }
    g.fillEllipse (led.x - 2.5f, led.y - 2.5f, 5.0f, 5.0f);
}

void HardwareKey::mouseDown (const juce::MouseEvent& e)
{
    // The base class runs first so the button's own state stays in step. Only a left press that no
    // earlier mouseDown already counted calls onPress.
    juce::Button::mouseDown (e);
    if (pressedByMouse || ! e.mods.isLeftButtonDown())
        return;
    pressedByMouse = true;
    if (onPress)
        onPress();
}

void HardwareKey::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);
    // Clears the flag and tells whether this release ends a counted press, so a release without
    // one calls nothing.
    if (! std::exchange (pressedByMouse, false))
        return;
    if (onRelease)
        onRelease();
}
