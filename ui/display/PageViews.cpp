/*
 * Draws the page views of the LCD screen for one track: the LFO, filter, space, mixer, waveform,
 * grain and sequencer pages, each painted in the screen's logical coordinates between the header
 * and the value bars. A PageViews is built with the instrument, the theme, the selected step, the
 * row of steps and the drop highlight, and it reads the selected track once at construction, so
 * every draw call on one object shows the same track. The draw methods read parameters through
 * resolve, which turns per-track base names into that track's IDs, and read live state from the
 * track's engine, LFOs, filter, the space and the sequencer. drawInfo lays out the label and value
 * pairs under the views.
 */
#include "ui/display/PageViews.h"

#include "engine/FilterEngine.h"
#include "engine/ModEngine.h"
#include "ui/display/Fonts.h"

#include <cmath>

namespace
{
// Fixed colours for the mixer's lit M and S buttons and the running transport; they stay the same
// whatever the theme.
const juce::Colour muteRed{ 0xffff3b3b }, soloYellow{ 0xffe8e05a }, playGreen{ 0xff7fdc8a };

// Sharps, with the octave, and middle C as octave 3: note 60 gives "C3" and note 67 gives "G3".
juce::String noteName (int note)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

// The alpha is clamped to 0..255 before it becomes a byte, so 300 gives 255 instead of wrapping
// around.
juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

// The part above the floor, which stays in 0..1 for negative input too: fraction (-0.25) is 0.75.
float fraction (float v)
{
    return v - std::floor (v);
}
} // namespace

// The track is read once here, so a selection that changes while a frame paints cannot split the
// frame between two tracks.
PageViews::PageViews (Instrument& p, const Theme& t, int step, int rowOfSteps, bool highlight)
    : processor (p), theme (t), track (p.selectedTrack.load()), selectedStep (step), stepPage (rowOfSteps),
      dropHighlight (highlight)
{
}

// Names that Tracks::baseIndex knows are per-track and become this track's ID; any other name is
// looked up as given. The result is null when the tree has no such parameter.
juce::RangedAudioParameter* PageViews::resolve (const juce::String& base) const
{
    const auto id = Tracks::baseIndex (base) >= 0 ? Tracks::id (track, base) : base;
    return processor.getValueTreeState().getParameter (id);
}

// An unknown parameter gives empty text, so the readout stays blank instead of failing.
juce::String PageViews::valueText (const juce::String& base) const
{
    auto* parameter = resolve (base);
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
}

// Label in dim at y 152 and value in ink at y 165, each in a box 160 wide from x; the callers
// choose x so that the pairs do not overlap.
void PageViews::drawInfo (juce::Graphics& g, float x, const juce::String& label,
                          const juce::String& text) const
{
    g.setFont (Fonts::mono (9.0f));
    g.setColour (theme.lcdDim);
    g.drawText (label, juce::Rectangle<float> (x, 152.0f, 160.0f, 12.0f), juce::Justification::centredLeft,
                false);
    g.setColour (theme.lcdInk);
    g.drawText (text, juce::Rectangle<float> (x, 165.0f, 160.0f, 12.0f), juce::Justification::centredLeft,
                false);
}

//==============================================================================
float PageViews::lfoShape (int wave, float t)
{
    // One cycle for t in 0..1, with values in -1..1: 0 sine, 1 triangle, 2 rising saw, 3 square, 4
    // steps through the table's points, 5 the same points joined by cosine easing; any other wave
    // is flat. The table has nine entries so that case 5 can read point k + 1 on the last segment.
    static constexpr float points[] = { 0.2f, -0.7f, 0.9f, -0.1f, 0.5f, -0.9f, 0.3f, 0.7f, 0.2f };
    // The segment of eight that t falls in; the min keeps t = 1 (floor 8) on segment 7, and the
    // cases' max with 0 covers t below zero.
    const int i = std::min ((int) std::floor (8.0f * t), 7);
    switch (wave)
    {
        case 0:
            return std::sin (juce::MathConstants<float>::twoPi * t);
        case 1:
            // Triangle: t = 0 gives -1, t = 0.25 gives 0, t = 0.5 gives 1, and it falls back to -1
            // at t = 1.
            return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
        case 2:
            return 2.0f * t - 1.0f;
        case 3:
            return t < 0.5f ? 1.0f : -1.0f;
        case 4:
            return points[std::max (i, 0)];
        case 5:
        {
            const int k = std::max (i, 0);
            // The ease runs from 0 at the start of the segment to 1 at its end. For example t =
            // 0.1875 gives 8t = 1.5, so k = 1 and mix = 0.5, halfway between points 1 and 2.
            const float mix =
                0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (8.0f * t - (float) k));
            return points[k] + mix * (points[k + 1] - points[k]);
        }
        default:
            return 0.0f;
    }
}

// Two LFO panels, 70 px apart from y 40, each with its title, destination, rate and depth on one
// line, then its shape around a centre line and a dot at its live phase.
void PageViews::drawMod (juce::Graphics& g) const
{
    const auto& lfos = processor.getTrack (track).lfos;
    const auto& destinations = ModEngine::destinations();
    for (int i = 0; i < 2; ++i)
    {
        const juce::String prefix = "lfo" + juce::String (i + 1);
        const float y = 40.0f + 70.0f * (float) i;
        const int wave = (int) processor.valueFor (prefix + "wave");
        const float depth = processor.valueFor (prefix + "depth");
        const int dest = (int) processor.valueFor (prefix + "dest");
        // An LFO counts as active only with its depth away from zero and a destination index of at
        // least 1; inactive ones draw in dim.
        const bool active = std::abs (depth) > 0.005f && dest >= 1;
        const auto colour = active ? theme.slot (4 * i) : theme.lcdDim;

        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        g.setColour (theme.lcdInk);
        g.drawText ("LFO " + juce::String (i + 1), juce::Rectangle<float> (12.0f, y, 360.0f, 12.0f),
                    juce::Justification::centredLeft, false);
        g.setFont (Fonts::mono (9.0f));
        g.setColour (active ? theme.lcdInk : theme.lcdDim);
        // The index is clamped into the table, so a value out of range names its first or last
        // entry instead of reading past it.
        const auto& destination =
            destinations[(size_t) juce::jlimit (0, (int) destinations.size() - 1, dest)];
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + destination.name,
                    juce::Rectangle<float> (56.0f, y, 316.0f, 12.0f), juce::Justification::centredLeft,
                    false);
        g.setColour (theme.lcdDim);
        // Right-justified in the same box as the title, so title and destination on the left and
        // rate and depth on the right share one line.
        g.drawText (valueText (prefix + "rate").toUpperCase() + "   " + valueText (prefix + "depth"),
                    juce::Rectangle<float> (12.0f, y, 360.0f, 12.0f), juce::Justification::centredRight,
                    false);

        // The centre line lies 38.5 px below the panel's top, and 21.5 px per unit puts the curve
        // between y + 17 and y + 60.
        const float yc = y + 38.5f;
        g.setColour (theme.lcdLine);
        g.fillRect (12.0f, yc, 360.0f, 1.0f);

        juce::Path curve;
        // 121 points across 360 px, 3 px apart.
        for (int k = 0; k <= 120; ++k)
        {
            const float t = (float) k / 120.0f;
            const juce::Point<float> point (12.0f + 360.0f * t, yc - 21.5f * lfoShape (wave, t));
            if (k == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (colour.withMultipliedAlpha (active ? 1.0f : 0.6f));
        g.strokePath (curve, juce::PathStrokeType (1.5f));

        const float phase = juce::jlimit (0.0f, 1.0f, lfos.getShownPhase (i));
        const float x = 12.0f + 360.0f * phase;
        g.setColour (withAlphaByte (colour, 0x59));
        g.fillRect (x - 0.5f, y + 15.0f, 1.0f, 47.0f);
        // For waves 0 to 3 the dot sits on the drawn curve at the phase; for the other waves it
        // takes the LFO's shown value, so it need not lie on the drawn shape.
        const float v = wave <= 3 ? lfoShape (wave, phase) : lfos.getShownValue (i);
        g.setColour (theme.lcdInk);
        g.fillEllipse (x - 3.0f, yc - 21.5f * v - 3.0f, 6.0f, 6.0f);
    }
}

// Frequency runs on a log axis from 20 Hz to 20 kHz, three decades of 120 px each: x (100) is
// about 95.9 and x (1000) about 215.9.
void PageViews::drawFilter (juce::Graphics& g) const
{
    const auto x = [] (float f) { return 12.0f + 360.0f * std::log10 (f / 20.0f) / 3.0f; };
    g.setColour (theme.lcdLine);
    for (float f : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (x (f), 36.0f, 1.0f, 104.0f);
    // The 0 dB line: 36 + 24 * 104 / 60 = 77.6, on the same scale as the curve below.
    g.fillRect (12.0f, 77.6f, 360.0f, 1.0f);
    g.setColour (theme.lcdDim);
    g.setFont (Fonts::mono (8.0f));
    const std::pair<float, const char*> labels[] = { { 100.0f, "100" },
                                                     { 1000.0f, "1K" },
                                                     { 10000.0f, "10K" } };
    for (const auto& [f, text] : labels)
        g.drawText (text, juce::Rectangle<float> (x (f) + 3.0f, 130.0f, 30.0f, 10.0f),
                    juce::Justification::centredLeft, false);

    const auto& filter = processor.getTrack (track).filter;
    // A floor of 8000 keeps a zero or unset rate away from the magnitude calculation.
    const double rate = std::max (processor.getSampleRate(), 8000.0);
    const float liveCutoff = filter.getShownCutoff();
    const float reso = value ("reso"), mix = value ("fmix");
    const int type = (int) value ("ftype");
    juce::Path curve;
    for (int k = 0; k <= 240; ++k)
    {
        // 241 log-spaced frequencies: k = 0 is 20 Hz, k = 120 about 632 Hz and k = 240 is 20 kHz.
        // The x step is 1.5 px, so the last point lands at 372.
        const float f = 20.0f * std::pow (1000.0f, (float) k / 240.0f);
        const float m = FilterEngine::magnitudeDb (f, liveCutoff, reso, type, rate);
        // The wet path's linear gain; anything below -100 dB counts as silence.
        const float lin = m > -100.0f ? std::pow (10.0f, m / 20.0f) : 0.0f;
        // Dry and wet mix in linear gain and then go back to dB with a floor of -120: mix 0.5 with
        // a silent wet path gives 0.5, about -6 dB.
        const float mixed = (1.0f - mix) + mix * lin;
        const float db = mixed > 0.0f ? std::max (20.0f * std::log10 (mixed), -120.0f) : -120.0f;
        // +24 dB sits at y 36 and -36 dB at y 140, 60 dB over 104 px, and anything quieter pins to
        // the bottom. For example -12 dB gives 36 + 36 * 104 / 60 = 98.4.
        const float y = db < -36.0f ? 140.0f : 36.0f + (24.0f - std::min (db, 24.0f)) * 104.0f / 60.0f;
        if (k == 0)
            curve.startNewSubPath (12.0f, y);
        else
            curve.lineTo (12.0f + 1.5f * (float) k, y);
    }
    // A copy of the curve, closed along the bottom edge, is the filled area under it.
    auto area = curve;
    area.lineTo (372.0f, 140.0f);
    area.lineTo (12.0f, 140.0f);
    area.closeSubPath();
    g.setColour (withAlphaByte (theme.slot (0), 0x26));
    g.fillPath (area);
    g.setColour (theme.slot (0));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    // The triangle marks the set cutoff, while the curve follows the live cutoff, so marker and
    // knee can part while the cutoff moves. Natural logs give the same axis as x above; the clamp
    // at 1 Hz keeps log away from zero.
    const float cutoff = value ("cutoff");
    const float cx = 12.0f + 360.0f * std::log (std::max (cutoff, 1.0f) / 20.0f) / std::log (1000.0f);
    juce::Path marker;
    marker.addTriangle (cx - 4.0f, 36.0f, cx + 4.0f, 36.0f, cx, 42.0f);
    g.setColour (theme.lcdInk);
    g.fillPath (marker);

    // The filter envelope's sketch, 70 px wide at the lower left, with tau from 0 to 1500 in steps
    // of 25. The decay is floored at 1 to avoid dividing by zero, and at tau equal to the decay
    // the curve is down to about 1 %.
    const float fenv = value ("fenv"), fdecay = std::max (value ("fdecay"), 1.0f);
    juce::Path sketch;
    for (int k = 0; k <= 60; ++k)
    {
        const float tau = 1500.0f * (float) k / 60.0f;
        const float e = k == 0 ? 0.0f : tau < 2.0f ? tau * 0.5f : std::exp (-4.6f * tau / fdecay);
        const float px = 12.0f + 70.0f * (float) k / 60.0f;
        // A positive amount rises from y 178; a negative one hangs down from y 150.
        const float py = fenv >= 0.0f ? 178.0f - 28.0f * e : 150.0f + 28.0f * e;
        if (k == 0)
            sketch.startNewSubPath (px, py);
        else
            sketch.lineTo (px, py);
    }
    g.setColour (std::abs (fenv) > 0.005f ? theme.slot (4) : theme.lcdDim);
    g.strokePath (sketch, juce::PathStrokeType (1.5f));

    // From 1000 Hz up the live cutoff shows in kHz with two decimals (2500 gives "2.50 KHZ"),
    // below that as whole Hz.
    drawInfo (g, 92.0f, "LIVE",
              liveCutoff >= 1000.0f ? juce::String (liveCutoff / 1000.0f, 2) + " KHZ"
                                    : juce::String (juce::roundToInt (liveCutoff)) + " HZ");
    drawInfo (g, 172.0f, "TYPE", valueText ("ftype"));
    drawInfo (g, 232.0f, "ENV", juce::String (juce::roundToInt (filter.getShownEnvelope() * 100.0f)) + "%");
}

// Space page: delay echoes on the left half, the reverb tail on the right, each 172.8 px wide with
// a 14.4 px gap between them; the shimmer sparkles move with the clock, so this view changes on
// every frame.
void PageViews::drawSpace (juce::Graphics& g) const
{
    const float delay = value ("delay"), feedback = value ("feedback"), reverb = value ("reverb");
    const float decay = value ("decay"), shimmer = value ("shimmer"), mix = value ("mix");
    g.setFont (Fonts::mono (9.0f));
    g.setColour (theme.lcdDim);
    g.drawText ("DELAY", juce::Rectangle<float> (12.0f, 36.0f, 172.8f, 12.0f), juce::Justification::topLeft,
                false);
    g.drawText ("REVERB", juce::Rectangle<float> (199.2f, 36.0f, 172.8f, 12.0f), juce::Justification::topLeft,
                false);
    g.setColour (theme.lcdLine);
    g.fillRect (12.0f, 88.0f, 172.8f, 1.0f);
    g.fillRect (199.2f, 139.0f, 172.8f, 1.0f);
    g.setColour (theme.lcdDim);
    g.setFont (Fonts::mono (10.0f));
    if (delay <= 0.0f)
        g.drawText ("OFF", juce::Rectangle<float> (12.0f, 36.0f, 172.8f, 104.0f),
                    juce::Justification::centred, false);
    if (reverb <= 0.0f)
        g.drawText ("OFF", juce::Rectangle<float> (199.2f, 36.0f, 172.8f, 104.0f),
                    juce::Justification::centred, false);

    // Twelve echoes, each feedback * 0.95 times the one before: delay 1 with feedback 0.5 gives
    // heights 48, 22.8 and about 10.8. The bars alternate above and below the line at y 88, 14.4
    // px apart, and fade toward alpha 0.35; with the delay off they are all faint.
    float amplitude = delay;
    for (int k = 0; k < 12; ++k)
    {
        const float h = std::max (48.0f * amplitude, 1.0f);
        const float alpha = delay <= 0.0f
                                ? 0x26 / 255.0f
                                : std::min (amplitude / std::max (delay, 0.001f), 1.0f) * 0.65f + 0.35f;
        g.setColour (theme.slot (0).withAlpha (alpha));
        g.fillRect (14.4f * ((float) k + 0.5f) + 10.0f, k % 2 == 0 ? 88.0f - h : 89.0f, 4.0f, h);
        amplitude *= feedback * 0.95f;
    }

    // The amount is floored at 0.02 so that a faint tail always shows. It rises linearly over the
    // first 4 % and then decays with a time constant of 0.88 * decay + 0.12: 0.12 at decay 0 and 1
    // at decay 1.
    const float r = std::max (reverb, 0.02f);
    juce::Path tail;
    tail.startNewSubPath (199.2f, 140.0f);
    for (int k = 0; k <= 80; ++k)
    {
        const float t = (float) k / 80.0f;
        const float env = t < 0.04f ? t / 0.04f : std::exp (-5.0f * (t - 0.04f) / (0.88f * decay + 0.12f));
        tail.lineTo (199.2f + 172.8f * t, 140.0f - 88.0f * r * env);
    }
    tail.lineTo (372.0f, 140.0f);
    tail.closeSubPath();
    g.setColour (withAlphaByte (theme.slot (3), 0x2e));
    g.fillPath (tail);
    g.setColour (theme.slot (3));
    g.strokePath (tail, juce::PathStrokeType (1.2f));

    // Up to 36 sparkles at full shimmer. Each index gives a fixed rr in 0..1 that sets its x and
    // rising speed; the phase wraps with the clock, so each sparkle climbs 90 px from y 134,
    // shrinking and fading, then starts again.
    const int sparkles = juce::roundToInt (36.0f * shimmer);
    const float now = (float) (juce::Time::getMillisecondCounterHiRes() / 1000.0);
    for (int i = 0; i < sparkles; ++i)
    {
        const float s = std::sin (12.9898f * (float) i);
        const float rr = fraction (std::abs (43758.547f * s));
        const float phase = fraction (7.0f * rr + (0.1f * rr + 0.15f) * now);
        const float life = 1.0f - phase;
        const float size = 2.0f * life + 1.5f;
        g.setColour (theme.slot (5).withAlpha (0.9f * life));
        g.fillEllipse (199.2f + 172.8f * rr - size / 2.0f, 134.0f - 90.0f * phase - size / 2.0f, size, size);
    }

    g.setFont (Fonts::mono (9.0f));
    g.setColour (theme.lcdDim);
    g.drawText ("DRY", juce::Rectangle<float> (12.0f, 152.0f, 24.0f, 12.0f), juce::Justification::centredLeft,
                false);
    g.drawText ("WET", juce::Rectangle<float> (12.0f, 166.0f, 24.0f, 12.0f), juce::Justification::centredLeft,
                false);
    g.setColour (theme.lcdUnlit);
    g.fillRect (38.0f, 156.0f, 44.0f, 4.0f);
    g.fillRect (38.0f, 170.0f, 44.0f, 4.0f);
    g.setColour (theme.lcdInk);
    // Dry stays full up to mix 0.5 and then shrinks to nothing at 1; wet grows to full by 0.5. Mix
    // 0.25 gives a full dry bar and a wet bar half full.
    g.fillRect (38.0f, 156.0f, 44.0f * std::min (2.0f * (1.0f - mix), 1.0f), 4.0f);
    g.setColour (theme.slot (7));
    g.fillRect (38.0f, 170.0f, 44.0f * std::min (2.0f * mix, 1.0f), 4.0f);

    const auto& space = processor.getSpace();
    drawInfo (g, 92.0f, "TIME",
              valueText ("time") + " " + juce::String (juce::roundToInt (space.getShownDelayMs())) + " MS");
    drawInfo (g, 202.0f, "RT60", juce::String (space.getShownReverbSeconds(), 1) + " S");
    drawInfo (g, 272.0f, "BPM", juce::String (space.getShownTempo(), 1));
}

// Mixer page: one strip 84 px wide per track, 90 px apart from x 12; the selected track's strip is
// tinted and outlined in its colour.
void PageViews::drawMix (juce::Graphics& g) const
{
    auto& presets = processor.getPresetManager();
    for (int t = 0; t < Tracks::count; ++t)
    {
        const float x = 12.0f + 90.0f * (float) t, cx = x + 6.0f;
        const auto tc = theme.trackColour (t);
        const bool selected = t == track;
        const auto& trackState = processor.getTrack (t);
        const bool hasSample = trackState.hasSample.load();
        // Mute, input, keys and the buttons read the values from valueFor, while gain, pan and
        // send show their parameters' text.
        const auto effective = [this, t] (int base) { return processor.valueFor (t, base); };
        const auto text = [this, t] (const char* base)
        {
            auto* p = processor.getValueTreeState().getParameter (Tracks::id (t, base));
            return p != nullptr ? p->getCurrentValueAsText() : juce::String();
        };
        const bool muted = effective (Tracks::Base::mute) > 0.5f;

        g.setColour (selected ? withAlphaByte (tc, 0x1f) : withAlphaByte (theme.lcdLine, 0x80));
        g.fillRoundedRectangle (x, 32.0f, 84.0f, 150.0f, 3.0f);
        if (selected)
        {
            g.setColour (tc);
            g.drawRoundedRectangle (x + 0.5f, 32.5f, 83.0f, 149.0f, 3.0f, 1.0f);
        }

        g.setColour (tc.withMultipliedAlpha (hasSample ? 1.0f : 0.4f));
        g.fillRoundedRectangle (cx, 37.0f, 20.0f, 13.0f, 3.0f);
        g.setColour (juce::Colour (0xff000000));
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        g.drawText ("T" + juce::String (t + 1), juce::Rectangle<float> (cx, 37.0f, 20.0f, 13.0f),
                    juce::Justification::centred, false);
        g.setColour (theme.lcdInk);
        g.setFont (Fonts::mono (9.0f));
        g.drawText (text ("gain"), juce::Rectangle<float> (cx + 20.0f, 37.0f, 52.0f, 13.0f),
                    juce::Justification::centredRight, false);

        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        g.setColour ((hasSample ? theme.lcdInk : theme.lcdDim).withMultipliedAlpha (muted ? 0.5f : 1.0f));
        g.drawFittedText (hasSample ? presets.getTrackName (t).toUpperCase() : juce::String ("EMPTY"),
                          juce::Rectangle<int> ((int) cx, 55, 72, 12), juce::Justification::centredLeft, 1,
                          0.75f);
        g.setFont (Fonts::mono (8.0f));
        g.setColour (theme.lcdDim);
        const auto* sample = trackState.sample.get();
        g.drawFittedText (
            hasSample && sample != nullptr ? sample->name.toUpperCase() : juce::String ("DBL-CLICK KEY"),
            juce::Rectangle<int> ((int) cx, 67, 72, 11), juce::Justification::centredLeft, 1, 0.75f);

        const int input = (int) effective (Tracks::Base::input);
        const int keylo = (int) effective (Tracks::Base::keylo),
                  keyhi = (int) effective (Tracks::Base::keyhi);
        // Input 3 shows the track's own channel, and any other input its name, clamped to 0..3.
        // KEYS shows ALL when the range covers 0..127, else names like C2-G3 for notes 48 to 67.
        const std::pair<const char*, juce::String> rows[] = {
            { "IN",
              input == 3 ? "CH " + juce::String (t + 1) : Tracks::inputNames()[juce::jlimit (0, 3, input)] },
            { "KEYS",
              keylo < 1 && keyhi > 126 ? juce::String ("ALL") : noteName (keylo) + "-" + noteName (keyhi) },
            { "PAN", text ("pan") },
            { "SEND", text ("send") },
        };
        float y = 84.0f;
        for (const auto& [label, shown] : rows)
        {
            const juce::Rectangle<float> row (cx, y, 72.0f, 12.0f);
            g.setColour (theme.lcdDim);
            g.drawText (label, row, juce::Justification::centredLeft, false);
            g.setColour (theme.lcdInk);
            g.drawText (shown, row, juce::Justification::centredRight, false);
            y += 12.0f;
        }

        // The meter uses the square root of the peak; segment k lights from its midpoint (2k + 1)
        // / 24. A peak of 0.25 gives level 0.5 and lights segments 0 to 5.
        const float level = std::min (std::sqrt (std::max (trackState.outputPeak.load(), 0.0f)), 1.0f);
        for (int k = 0; k < 12; ++k)
        {
            g.setColour (level >= (2.0f * (float) k + 1.0f) / 24.0f ? tc : theme.lcdUnlit);
            g.fillRect (cx + 6.0f * (float) k, 138.0f, 4.5f, 5.0f);
        }

        // Mute, solo and hold buttons, 25 px apart at y 160; each lights in its own colour when
        // its value is above 0.5.
        const struct
        {
            const char* letter;
            float offset;
            int base;
            juce::Colour on;
        } buttons[] = { { "M", 0.0f, Tracks::Base::mute, muteRed },
                        { "S", 25.0f, Tracks::Base::solo, soloYellow },
                        { "H", 50.0f, Tracks::Base::hold, theme.accent() } };
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        for (const auto& button : buttons)
        {
            const bool on = effective (button.base) > 0.5f;
            const juce::Rectangle<float> box (cx + button.offset, 160.0f, 22.0f, 14.0f);
            g.setColour (on ? button.on : theme.lcdUnlit);
            g.fillRoundedRectangle (box, 2.5f);
            g.setColour (on ? juce::Colour (0xff000000) : theme.lcdDim);
            g.drawText (button.letter, box, juce::Justification::centred, false);
        }
    }
}

// Sound page, in three states checked in order: a file still loading, no sample (the drop target),
// and the waveform with its region, spray band, peaks, grains, markers and playhead.
void PageViews::drawWaveform (juce::Graphics& g) const
{
    if (const auto load = processor.getLoadProgress (track); load.active)
    {
        // A file still decoding: its name and how far it got, where its waveform will be.
        const juce::Rectangle<float> area (12.0f, 36.0f, 360.0f, 104.0f);
        g.setColour (theme.lcdDim);
        g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);
        g.setColour (theme.lcdInk);
        g.setFont (Fonts::mono (10.0f, Fonts::Weight::Medium));
        g.drawFittedText ("LOADING " + load.name.toUpperCase(),
                          area.withTrimmedBottom (52.0f).reduced (12.0f, 0.0f).toNearestInt(),
                          juce::Justification::centredBottom, 1, 0.8f);
        const juce::Rectangle<float> bar (32.0f, 96.0f, 270.0f, 8.0f);
        g.setColour (theme.lcdUnlit);
        g.fillRect (bar);
        g.setColour (theme.accent());
        // The bar's width is clamped to the box's width.
        g.fillRect (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, load.fraction)));
        g.setColour (theme.lcdInk);
        g.setFont (Fonts::mono (10.0f));
        g.drawText (juce::String (juce::roundToInt (100.0f * load.fraction)) + " %",
                    juce::Rectangle<float> (308.0f, 92.0f, 52.0f, 16.0f), juce::Justification::centredRight,
                    false);
        return;
    }

    const auto& trackState = processor.getTrack (track);
    const auto* sample = trackState.sample.get();
    // Either an unset flag or a null sample shows the drop target, in accent while a drag hovers.
    if (! trackState.hasSample.load() || sample == nullptr)
    {
        const auto colour = dropHighlight ? theme.accent() : theme.lcdDim;
        juce::Path box, dashed;
        box.addRoundedRectangle (12.0f, 36.0f, 360.0f, 104.0f, 3.0f);
        const float dashes[] = { 4.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, box, dashes, 2);
        g.setColour (colour);
        g.fillPath (dashed);
        g.setFont (Fonts::mono (10.0f));
        g.drawText ("DROP AUDIO FILE  /  CLICK TO LOAD",
                    juce::Rectangle<float> (12.0f, 36.0f, 360.0f, 104.0f), juce::Justification::centred,
                    false);
        return;
    }

    // Length in seconds, with the rate floored at 1 and the result at 1 ms, so the division by
    // seconds below never divides by zero.
    const float seconds =
        std::max ((float) (sample->buffer.getNumSamples() / std::max (sample->sampleRate, 1.0)), 0.001f);
    const float start = value ("start"), end = value ("end");
    const float lo = std::min (start, end), hi = std::max (start, end);
    const float pos = trackState.engine.getPlayhead();
    const auto toX = [] (float u) { return 12.0f + 360.0f * juce::jlimit (0.0f, 1.0f, u); };

    // Dividing by the length turns spray into a fraction of the width: spray 0.1 on a 2-second
    // sample gives 0.05, so the band spans the playhead plus and minus 0.05, clipped to the
    // region.
    const float w = value ("spray") / seconds;
    const float x1 = toX (std::max (pos - w, lo)), x2 = toX (std::min (pos + w, hi));
    g.setColour (theme.accent().withAlpha ((juce::uint8) (dropHighlight ? 0x40 : 0x1a)));
    g.fillRect (x1, 36.0f, std::max (x2 - x1, 0.0f), 104.0f);

    const auto& peaks = sample->peaks;
    const int n = (int) peaks.size();
    // 150 columns 2.4 px apart. Column c covers peak entries n * c / 150 up to n * (c + 1) / 150,
    // and takes at least one entry, so with fewer than 150 entries they repeat. The 64-bit product
    // keeps n * c from overflowing.
    for (int c = 0; c < 150 && n > 0; ++c)
    {
        const int from = (int) ((juce::int64) n * c / 150);
        const int to = std::min (std::max ((int) ((juce::int64) n * (c + 1) / 150), from + 1), n);
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max (
                { peak, std::abs (peaks[(size_t) i].getStart()), std::abs (peaks[(size_t) i].getEnd()) });
        // 46 % of 104 px per side about y 88, with 0.5 as the least, so silence still draws a
        // hairline.
        const float h = std::max (peak * 104.0f * 0.46f, 0.5f);
        const float u = ((float) c + 0.5f) / 150.0f;
        // Fixed greys, darkest outside the region, lighter inside before the playhead and between
        // them after it.
        g.setColour (u < lo || u > hi ? juce::Colour (0xff1a1918)
                     : u < pos        ? juce::Colour (0xff6a6865)
                                      : juce::Colour (0xff474542));
        g.fillRect (12.0f + 2.4f * (float) c, 88.0f - h, 1.44f, 2.0f * h);
    }

    const auto grainColour = theme.colour ? theme.trackColour (track) : theme.lcdInk;
    for (const auto& grain : trackState.engine.getDisplay())
    {
        // Positions outside 0..1 are not drawn; drawGrainReadout counts a position of 0 or more as
        // active, so one above 1 is counted there but not drawn here.
        const float x = grain.position.load (std::memory_order_relaxed);
        if (x < 0.0f || x > 1.0f)
            continue;
        const float y = grain.random.load (std::memory_order_relaxed);
        const float a = juce::jlimit (0.0f, 1.0f, grain.amplitude.load (std::memory_order_relaxed));
        const float d = 5.0f * a + 3.0f;
        g.setColour (withAlphaByte (grainColour, juce::roundToInt (255.0f * (0.7f * a + 0.3f))));
        g.fillEllipse (12.0f + 360.0f * x - d / 2.0f, 42.0f + 92.0f * y - d / 2.0f, d, d);
    }

    g.setColour (withAlphaByte (theme.lcdInk, 0xcc));
    // Start and end lines at lo and hi, whichever way round the parameters are; their flags point
    // inward, right at lo and left at hi.
    for (const auto& [u, direction] : { std::pair{ lo, 7.0f }, std::pair{ hi, -7.0f } })
    {
        const float x = toX (u);
        g.fillRect (x - 0.5f, 36.0f, 1.0f, 104.0f);
        juce::Path marks;
        marks.addTriangle (x, 36.0f, x + direction, 36.0f, x, 43.0f);
        marks.addTriangle (x, 140.0f, x + direction, 140.0f, x, 133.0f);
        g.fillPath (marks);
    }
    g.setColour (theme.accent());
    g.fillRect (toX (pos) - 1.0f, 32.0f, 2.0f, 112.0f);
}

// The track's held notes from low to high, space-separated, with "*" after those latched or with a
// non-zero heldChannel entry; empty when none are held.
juce::String PageViews::activeNotes() const
{
    const auto& trackState = processor.getTrack (track);
    juce::StringArray names;
    for (size_t k = 0; k < 128; ++k)
    {
        if (! trackState.held[k].load())
            continue;
        const bool latched = trackState.latched[k].load() || processor.heldChannel[k].load() != 0;
        names.add (noteName ((int) k) + (latched ? "*" : ""));
    }
    return names.joinIntoString (" ");
}

void PageViews::drawGrainReadout (juce::Graphics& g) const
{
    // The shape maps to a peak at s from 0.03 to 0.97, so neither t / s nor the division by 1 - s
    // ever divides by zero. The raised cosine reaches 1 at t = s: shape 0.5 gives a symmetric
    // window.
    const float s = 0.94f * value ("shape") + 0.03f;
    juce::Path window;
    for (int k = 0; k <= 60; ++k)
    {
        const float t = (float) k / 60.0f;
        const float u = t < s ? t / s : 1.0f - (t - s) / (1.0f - s);
        const float w = (1.0f - std::cos (juce::MathConstants<float>::pi * u)) / 2.0f;
        if (k == 0)
            window.startNewSubPath (12.0f, 178.0f - 28.0f * w);
        else
            window.lineTo (12.0f + 70.0f * t, 178.0f - 28.0f * w);
    }
    g.setColour (theme.slot (5));
    g.strokePath (window, juce::PathStrokeType (1.5f));

    int active = 0;
    for (const auto& grain : processor.getTrack (track).engine.getDisplay())
        active += grain.position.load (std::memory_order_relaxed) >= 0.0f ? 1 : 0;
    const auto notes = activeNotes();
    drawInfo (g, 92.0f, "GRAIN", juce::String (juce::roundToInt (value ("size"))) + " MS");
    // Padded to three digits: 7 active grains show as "007".
    drawInfo (g, 162.0f, "ACTIVE", juce::String (active).paddedLeft ('0', 3));
    drawInfo (g, 222.0f, "NOTES",
              notes.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) : notes);
}

// Sequencer page. The pattern is copied under the spin lock and drawn from the copy, so the lock
// is held only while copying and the whole frame shows one pattern.
void PageViews::drawSeq (juce::Graphics& g) const
{
    auto& sequencer = processor.getSequencer();
    Seq::Pattern pattern;
    {
        const juce::SpinLock::ScopedLockType lock (sequencer.patternLock);
        for (int s = 0; s < Seq::numSteps; ++s)
            pattern[(size_t) s] = sequencer.getStepUnlocked (track, s);
    }
    const int length = (int) value ("seqlen");
    const int current = sequencer.getCurrentStep (track);
    const auto tc = theme.trackColour (track);

    // Four marks at the left, one per row; the row in stepPage lights in accent.
    for (int k = 0; k < 4; ++k)
    {
        g.setColour (stepPage == k ? theme.accent() : theme.lcdUnlit);
        g.fillRoundedRectangle (12.0f, 38.0f + 27.0f * (float) k, 3.0f, 16.0f, 1.5f);
    }

    for (int s = 0; s < Seq::numSteps; ++s)
    {
        const auto& step = pattern[(size_t) s];
        // Sixteen steps to a row, 22 px apart, rows 27 px apart: step index 17 sits at x 42, y 61.
        const float x = 20.0f + 22.0f * (float) (s % 16), y = 34.0f + 27.0f * (float) (s / 16);
        // Steps beyond the length draw at 35 %.
        g.setColour (theme.lcdUnlit.withMultipliedAlpha (s >= length ? 0.35f : 1.0f));
        g.fillRoundedRectangle (x, y, 20.0f, 24.0f, 2.5f);

        int notes = 0;
        for (int n : step.notes)
            notes += n >= 0 ? 1 : 0;
        // Only an in-length step that is on and has at least one note (entries below zero are
        // empty) fills. Alpha is 1 for chance 100 and above, else 0.55, times 0.35..1 by velocity:
        // velocity 0 at chance 50 gives about 0.19.
        if (s < length && step.on && notes > 0)
        {
            const float alpha =
                (step.prob >= 100 ? 1.0f : 0.55f) * (0.65f * (float) step.vel / 127.0f + 0.35f);
            g.setColour (withAlphaByte (tc, juce::roundToInt (255.0f * alpha)));
            g.fillRoundedRectangle (x, y, 20.0f, 24.0f, 2.5f);
            g.setColour (step.gate >= 101 ? theme.lcdInk : juce::Colour (0x8c000000));
            // The gate bar reaches its full 16 px at 100 %; from 101 up it draws in ink instead of
            // dark.
            g.fillRect (x + 2.0f, y + 20.0f, 16.0f * std::min ((float) step.gate / 100.0f, 1.0f), 2.0f);
            if (notes >= 2)
            {
                g.setColour (juce::Colour (0x99000000));
                for (int d = 0; d < notes; ++d)
                    g.fillEllipse (x + 3.0f + 4.0f * (float) d, y + 3.0f, 2.5f, 2.5f);
            }
        }
        // A NaN lock means none, and any other value puts a dot at the step's top right.
        bool locked = false;
        for (float lock : step.locks)
            locked = locked || ! std::isnan (lock);
        if (locked)
        {
            g.setColour (theme.lcdInk);
            g.fillEllipse (x + 14.0f, y + 3.0f, 3.5f, 3.5f);
        }
        if (s == current)
        {
            g.setColour (theme.lcdInk);
            g.drawRoundedRectangle (x - 0.5f, y - 0.5f, 21.0f, 25.0f, 3.0f, 1.2f);
        }
        if (s == selectedStep)
        {
            g.setColour (theme.accent());
            g.drawRoundedRectangle (x - 1.5f, y - 1.5f, 23.0f, 27.0f, 3.5f, 1.5f);
        }
    }

    g.setFont (Fonts::mono (9.0f));
    const auto status = "LEN " + juce::String (length) + "  " + valueText ("seqrate") + "  SWING " +
                        valueText ("seqswing") + "  DIR ";
    g.setColour (theme.lcdDim);
    g.drawText (status, juce::Rectangle<float> (12.0f, 146.0f, 230.0f, 14.0f),
                juce::Justification::centredLeft, false);
    const int direction = (int) value ("seqdir");
    const auto& directions = Seq::directionNames();
    g.setColour (theme.lcdInk);
    // The direction follows the status at its measured width, whatever that text's length; an
    // index out of range draws nothing.
    g.drawText (direction >= 0 && direction < directions.size() ? directions[direction] : juce::String(),
                juce::Rectangle<float> (12.0f + g.getCurrentFont().getStringWidthFloat (status), 146.0f,
                                        80.0f, 14.0f),
                juce::Justification::centredLeft, false);

    const bool hostPlaying = processor.hostPlaying.load();
    // The transport runs when either the instrument or the host plays; with the host playing,
    // "HOST" replaces the tempo.
    const bool running = processor.playing.load() || hostPlaying;
    // The mono face has no play or stop symbol: the text keeps a space for it and the symbol
    // is drawn into that space.
    const auto font = Fonts::mono (9.0f, Fonts::Weight::SemiBold);
    const auto text = juce::String (running ? "  STOP  " : "  PLAY  ") +
                      (hostPlaying ? juce::String ("HOST") : valueText ("tempo"));
    const juce::Rectangle<float> transport (264.0f, 146.0f, 108.0f, 14.0f);
    g.setFont (font);
    g.setColour (running ? playGreen : theme.lcdInk);
    g.drawText (text, transport, juce::Justification::centredRight, false);
    // symbolX is the left edge of the right-justified text, where its two leading spaces leave
    // room: a square for stop, a triangle for play.
    const float symbolX = transport.getRight() - font.getStringWidthFloat (text), cy = transport.getCentreY();
    if (running)
    {
        g.fillRect (symbolX + 0.5f, cy - 3.0f, 6.0f, 6.0f);
    }
    else
    {
        juce::Path play;
        play.addTriangle (symbolX + 0.5f, cy - 3.5f, symbolX + 0.5f, cy + 3.5f, symbolX + 6.5f, cy);
        g.fillPath (play);
    }

    g.setFont (Fonts::mono (9.0f));
    // No step selected (or one out of range): a hint instead of the step's details.
    if (selectedStep < 0 || selectedStep >= Seq::numSteps)
    {
        g.setColour (theme.lcdDim);
        g.drawText ("SHIFT-CLICK A STEP: PLAY NOTES INTO IT, TURN KNOBS FOR MOTION",
                    juce::Rectangle<float> (12.0f, 163.0f, 360.0f, 14.0f), juce::Justification::centredLeft,
                    false);
        return;
    }
    const auto& step = pattern[(size_t) selectedStep];
    g.setColour (theme.accent());
    g.drawText ("STEP " + juce::String (selectedStep + 1).paddedLeft ('0', 2),
                juce::Rectangle<float> (12.0f, 163.0f, 360.0f, 14.0f), juce::Justification::centredLeft,
                false);
    juce::StringArray names;
    for (int n : step.notes)
        if (n >= 0)
            names.add (noteName (n));
    int locks = 0;
    for (float lock : step.locks)
        locks += std::isnan (lock) ? 0 : 1;
    g.setColour (theme.lcdInk);
    // Notes, velocity, gate, chance and the count of locks; the final true puts an ellipsis on
    // text that does not fit.
    g.drawText ((names.isEmpty() ? juce::String ("NO NOTES") : names.joinIntoString (" ")) + "   VEL " +
                    juce::String (step.vel) + "   GATE " + juce::String (step.gate) + "%   CHANCE " +
                    juce::String (step.prob) + "%   MOTION " + juce::String (locks),
                juce::Rectangle<float> (64.0f, 163.0f, 308.0f, 14.0f), juce::Justification::centredLeft,
                true);
}
