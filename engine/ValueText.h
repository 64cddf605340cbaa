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
} // namespace ValueText
