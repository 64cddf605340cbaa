/*
 * Defines an eight-colour palette and four built-in themes: graphite and white, each in colour and
 * mono form. In colour themes, slot, accent and trackColour pick from the palette; mono themes
 * return lcdInk or Themes::monoAccent instead.
 */
#include "ui/display/Theme.h"

#include "library/Tracks.h"

juce::Colour Theme::slot (int i) const
{
    // The index is clamped to 0..numPalette-1, so an out-of-range slot takes the first or last
    // colour. numPalette must not exceed the palette's eight entries, or the index would run past
    // the end.
    return colour ? Themes::palette()[(size_t) juce::jlimit (0, Themes::numPalette - 1, i)] : lcdInk;
}

juce::Colour Theme::accent() const
{
    // Colour themes take their accent from palette slot 0.
    return colour ? slot (0) : Themes::monoAccent;
}

juce::Colour Theme::trackColour (int track) const
{
    // A track's colour goes through Tracks::colourSlot and then through slot's clamp.
    return colour ? slot (Tracks::colourSlot (track)) : Themes::monoAccent;
}

namespace Themes
{
const std::vector<juce::Colour>& palette()
{
    static const std::vector<juce::Colour> colours{
        juce::Colour (0xffff6b4a), juce::Colour (0xffffb340), juce::Colour (0xffe8e05a),
        juce::Colour (0xff7fdc8a), juce::Colour (0xff4fd1d9), juce::Colour (0xff6f9dff),
        juce::Colour (0xffb58cff), juce::Colour (0xffff7fb6),
    };
    return colours;
}

Theme graphite (bool colour)
{
    // Only panel, text, knob, key and LED colours are set here. Fields such as lcdInk,
    // lcdBackground and lcdDim keep whatever Theme's default construction gives them.
    Theme t;
    // The mono variant gets a distinct id and name, so both forms of a theme can be listed and
    // chosen.
    t.id = colour ? "graphite" : "graphite-mono";
    t.name = colour ? "GRAPHITE" : "GRAPHITE MONO";
    t.colour = colour;
    t.panelTop = juce::Colour (0xff2d2e31);
    t.panel = juce::Colour (0xff232426);
    t.line = juce::Colour (0xff121213);
    t.textDim = juce::Colour (0xff8d8c88);
    t.text = juce::Colour (0xffe9e7e2);
    t.knobLight = juce::Colour (0xffd9d8d4);
    t.knobShade = juce::Colour (0xff8f8e8a);
    t.knobGrip = juce::Colour (0x47000000);
    t.knobPointer = juce::Colour (0xff1a1a1a);
    t.keyFace = juce::Colour (0xff1b1c1e);
    t.keyFaceAlt = juce::Colour (0xff151618);
    t.keyBase = juce::Colour (0xff0d0d0e);
    t.keyLabel = juce::Colour (0xff77767a);
    t.ledOff = juce::Colour (0xff3a3a3c);
    return t;
}

Theme white (bool colour)
{
    Theme t;
    t.id = colour ? "white" : "white-mono";
    t.name = colour ? "WHITE" : "WHITE MONO";
    t.colour = colour;
    t.panelTop = juce::Colour (0xffefeeea);
    t.panel = juce::Colour (0xffe4e2dd);
    t.line = juce::Colour (0xffb9b7b1);
    t.textDim = juce::Colour (0xff85837d);
    t.text = juce::Colour (0xff26262a);
    t.knobLight = juce::Colour (0xfffbfaf8);
    t.knobShade = juce::Colour (0xffc9c7c2);
    t.knobGrip = juce::Colour (0x24000000);
    t.knobPointer = juce::Colour (0xff26262a);
    t.keyFace = juce::Colour (0xfff4f3f0);
    t.keyFaceAlt = juce::Colour (0xffdcdad5);
    t.keyBase = juce::Colour (0xffc3c1bb);
    t.keyLabel = juce::Colour (0xff8b8983);
    t.ledOff = juce::Colour (0xffc8c6c0);
    return t;
}

const std::vector<Theme>& all()
{
    // The themes are built once, in the order graphite, graphite mono, white, white mono.
    static const std::vector<Theme> themes{ graphite (true), graphite (false), white (true), white (false) };
    return themes;
}
} // namespace Themes
