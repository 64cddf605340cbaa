/*
 * Paints the panel's fixed surface, which the components then cover. It draws the background
 * gradient and a top highlight, the name in the header, and the VOICE and CLIP lamps lit from
 * shown.level. It also draws the screen bezel, the hint line for the current page, and the label
 * between the octave keys, which shows the step range on the steps page and the octave elsewhere.
 * It reads only its arguments and keeps no state.
 */
#include "ui/panel/PanelSurface.h"

#include "ui/display/Fonts.h"

namespace PanelSurface
{
void paint (juce::Graphics& g, const Theme& t, const PanelLayout& layout, juce::Rectangle<int> bounds,
            const Shown& shown)
{
    // Fades from panelTop at the top to panel at 30 % of the height; the rest stays plain panel.
    g.setGradientFill (juce::ColourGradient (t.panelTop, 0.0f, 0.0f, t.panel, 0.0f,
                                             0.3f * (float) bounds.getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0x0fffffff));
    g.fillRect (0, 0, bounds.getWidth(), 1);

    g.setColour (t.text);
    g.setFont (Fonts::mono (20.0f, Fonts::Weight::Medium).withExtraKerningFactor (0.6f));
    g.drawText ("VELMORRA", layout.header.withWidth (240), juce::Justification::centredLeft, false);

    g.setFont (Fonts::mono (9.0f).withExtraKerningFactor (0.14f));
    const struct
    {
        const char* label;
        bool on;
        juce::Colour colour;
    } lamps[] = { { "VOICE", shown.level > voiceLampLevel, t.accent() },
                  { "CLIP", shown.level > clipLampLevel, clipRed } };
    auto slots = layout.lamps;
    for (const auto& lamp : lamps)
    {
        // Two 64 px slots fill the layout's 128 px lamp area.
        const auto slot = slots.removeFromLeft (64);
        // The 6 px dot sits 1 px in from the slot's left and is centred vertically. A lit lamp's
        // 12 px halo is centred on it.
        const float x = (float) slot.getX() + 1.0f,
                    y = (float) slot.getY() + (float) slot.getHeight() / 2.0f - 3.0f;
        if (lamp.on)
        {
            g.setColour (lamp.colour.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (x - 3.0f, y - 3.0f, 12.0f, 12.0f);
            g.setColour (lamp.colour);
        }
        else
        {
            g.setColour (t.ledOff);
        }
        g.fillEllipse (x, y, 6.0f, 6.0f);
        g.setColour (t.textDim);
        g.drawText (lamp.label, slot.getX() + 14, slot.getY(), 50, slot.getHeight(),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (t.line);
    // The line colour is filled 1 px larger, then the dark bezel over it, which leaves a 1 px
    // outline.
    g.fillRoundedRectangle (layout.screenBezel.toFloat().expanded (1.0f), 7.0f);
    g.setColour (juce::Colour (0xff050505));
    g.fillRoundedRectangle (layout.screenBezel.toFloat(), 6.0f);

    g.setColour (t.textDim);
    g.drawText (
        shown.stepsPage
            ? "STEPS: CLICK ON/OFF   SHIFT-CLICK SELECT (NOTES + MOTION)   ALT-CLICK CLEAR   -/+ PAGE   "
              "SPACE PLAY"
            : "KEYS: A W S E D F T G Y H U J K O L P   OCT: Z X   TRACK: 1-4   SPACE PLAY   REC: R",
        layout.hint, juce::Justification::centredRight, false);

    g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    if (shown.stepsPage)
    {
        g.setColour (t.text);
        // Pages hold 16 steps: page 0 shows "1-16", page 2 shows "33-48".
        g.drawText (juce::String (shown.stepPage * 16 + 1) + "-" + juce::String (shown.stepPage * 16 + 16),
                    layout.octaveLabel, juce::Justification::centred, false);
    }
    else
    {
        const int octave = shown.octave;
        g.setColour (octave != 0 ? t.text : t.textDim);
        // For example, "OCT +1", "OCT 0" or "OCT -2", where String supplies the minus sign. Octave
        // 0 is dimmed.
        g.drawText ("OCT " + juce::String (octave > 0 ? "+" : "") + juce::String (octave), layout.octaveLabel,
                    juce::Justification::centred, false);
    }
}
} // namespace PanelSurface
