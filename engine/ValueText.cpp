#include "engine/ValueText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace ValueText
{
int roundHalfEven (double x)
{
    // nearbyint follows the default rounding mode, which is ties-to-even.
    return static_cast<int> (std::nearbyint (x));
}

juce::String percent (float x)
{
    return juce::String (roundHalfEven (x * 100.0)) + "%";
}

juce::String signedPercent (float x)
{
    return juce::String (x > 0.005f ? "+" : "") + juce::String (roundHalfEven (x * 100.0)) + "%";
}

juce::String milliseconds (float x)
{
    if (x >= 1000.0f)
        return juce::String (x * 0.001, 2) + " s";
    return juce::String (roundHalfEven (x)) + " ms";
}

juce::String semitones (float x)
{
    if (std::abs (x) < 0.005f)
        return "0.00 st";
    return juce::String (x > 0.0f ? "+" : "") + juce::String (x, 2) + " st";
}

juce::String multiplier (float x)
{
    return juce::String (x > 0.0f ? "+" : "") + juce::String (x, 2) + "x";
}

juce::String rateHz (float x)
{
    return juce::String (x, 1) + " Hz";
}

juce::String frequency (float x)
{
    if (x >= 1000.0f)
        return juce::String (x * 0.001, x >= 10000.0f ? 1 : 2) + " kHz";
    return juce::String (roundHalfEven (x)) + " Hz";
}

juce::String lfoRate (float x)
{
    return juce::String (x, x < 1.0f ? 2 : 1) + " Hz";
}

juce::String pan (float x)
{
    const auto n = roundHalfEven (std::abs (x) * 100.0);
    if (n == 0)
        return "C";
    return juce::String (x < 0.0f ? "L" : "R") + juce::String (n);
}

juce::String note (float x)
{
    const auto n = juce::jlimit (0, 127, roundHalfEven (x));
    return juce::MidiMessage::getMidiNoteName (n, true, true, 3);
}

juce::String integer (float x)
{
    return juce::String (roundHalfEven (x));
}

juce::String integerPercent (float x)
{
    return juce::String (roundHalfEven (x)) + "%";
}

juce::String swing (float x)
{
    return juce::String (roundHalfEven (x * 25.0) + 50) + "%";
}

juce::String tempo (float x)
{
    return juce::String (x, 1) + " BPM";
}

juce::String decayTime (float x)
{
    return juce::String (0.3 * std::pow (66.666664, static_cast<double> (x)), 1) + " s";
}
} // namespace ValueText
