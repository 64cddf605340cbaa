#pragma once

#include "presets/Instrument.h"
#include "ui/display/Theme.h"

#include <juce_graphics/juce_graphics.h>

// The middle band of the screen (y 26 to 188 of its 384 x 288 space), one view per page, each
// drawn from the processor's parameters and the engine's display values of this moment.
class PageViews
{
public:
    PageViews (Instrument& processor, const Theme& theme, int selectedStep, int stepPage, bool dropHighlight);

    void drawMod (juce::Graphics&) const;
    void drawFilter (juce::Graphics&) const;
    void drawSpace (juce::Graphics&) const;
    void drawMix (juce::Graphics&) const;
    void drawWaveform (juce::Graphics&) const;
    void drawGrainReadout (juce::Graphics&) const;
    void drawSeq (juce::Graphics&) const;

    // One cycle of an LFO wave at t (0..1), -1..1.
    static float lfoShape (int wave, float t);
    // The note names of the selected track's sounding notes, "*" marking latched ones.
    juce::String activeNotes() const;

private:
    void drawInfo (juce::Graphics&, float x, const juce::String& label, const juce::String& value) const;
    float value (const char* base) const { return processor.valueFor (base); }
    juce::String valueText (const juce::String& base) const;
    juce::RangedAudioParameter* resolve (const juce::String& base) const;

    Instrument& processor;
    const Theme& theme;
    int track, selectedStep, stepPage;
    bool dropHighlight;
};
