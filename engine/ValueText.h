#pragma once

#include <juce_core/juce_core.h>

// Value-to-text functions of the parameters, as shown on the panel and to hosts.
// Rounding is to the nearest integer with ties to even.
namespace ValueText
{
juce::String percent (float x);        // 30%
juce::String signedPercent (float x);  // +25%, -40%, 0%
juce::String milliseconds (float x);   // 120 ms, 1.50 s
juce::String semitones (float x);      // +7.00 st, 0.00 st
juce::String multiplier (float x);     // +1.00x, -0.50x
juce::String rateHz (float x);         // 20.0 Hz
juce::String frequency (float x);      // 440 Hz, 2.50 kHz, 20.0 kHz
juce::String lfoRate (float x);        // 0.25 Hz, 2.0 Hz
juce::String pan (float x);            // C, L50, R100
juce::String note (float x);           // C3 for note 60
juce::String integer (float x);        // 16
juce::String integerPercent (float x); // 50%
juce::String swing (float x);          // 50%..75%
juce::String tempo (float x);          // 110.0 BPM
juce::String decayTime (float x);      // 0.3 s .. 20.0 s

int roundHalfEven (double x);

// The way back: text as the functions above write it (or as a musician types it: "120", "1.5 s",
// "c#3", "l50") to the value, in the parameter's own units. False when the text is not one;
// the value is then left alone. Numbers may carry a sign; units are matched without case.
using Reader = bool (*) (const juce::String& text, float& value);
bool readPercent (const juce::String& text, float& value);        // "50%", "50" -> 0.5
bool readMilliseconds (const juce::String& text, float& value);   // "120 ms", "1.5 s"
bool readSemitones (const juce::String& text, float& value);      // "+7 st", "-7"
bool readMultiplier (const juce::String& text, float& value);     // "-0.5x"
bool readHz (const juce::String& text, float& value);             // "20 Hz", "2.5 kHz"
bool readPan (const juce::String& text, float& value);            // "C", "L50", "R100"
bool readNote (const juce::String& text, float& value);           // "C3", "F#2", "60"
bool readInteger (const juce::String& text, float& value);        // "16"
bool readIntegerPercent (const juce::String& text, float& value); // "50%" -> 50
bool readSwing (const juce::String& text, float& value);          // "60%" -> 0.4
bool readTempo (const juce::String& text, float& value);          // "120", "120 BPM"
bool readDecayTime (const juce::String& text, float& value);      // "2.0 s"

// The reader of a value-to-text function above; nullptr for one without.
Reader readerFor (juce::String (*text) (float));
} // namespace ValueText
