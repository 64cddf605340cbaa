/*
 * Turns parameter values into display text and parses typed text back. Writers round whole numbers
 * with roundHalfEven. Each reader splits a leading number from a lower-cased unit through
 * splitNumber, scales it by the matched unit through readScaled, then applies any further mapping,
 * such as the swing or decay curves. readerFor pairs each writer with its reader by function
 * pointer.
 */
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
    // The plus sign appears only above 0.005, so 0.004 shows 0% rather than +0%.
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
    // Near zero the text is fixed, so a tiny positive or negative value never shows a signed zero.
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
    // Two decimals below 10 kHz and one from there: 2500 gives 2.50 kHz, and 20000 gives 20.0 kHz.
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
    // The side letter comes from the sign and the amount from the magnitude times 100: -0.5 gives
    // L50, and anything that rounds to 0 gives C.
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
    // 0 gives 50% and 1 gives 75%; readSwing inverts it, so 60% reads as 0.4.
    return juce::String (roundHalfEven (x * 25.0) + 50) + "%";
}

juce::String tempo (float x)
{
    return juce::String (x, 1) + " BPM";
}

juce::String decayTime (float x)
{
    // 0 gives 0.3 s and 1 gives 0.3 × 66.67, which is 20 s; readDecayTime inverts it.
    return juce::String (0.3 * std::pow (66.666664, static_cast<double> (x)), 1) + " s";
}
} // namespace ValueText

namespace ValueText
{
namespace
{
// A number with an optional sign at the start of `text` and what follows it, trimmed and in
// lower case. False when the text does not start with a number.
bool splitNumber (const juce::String& text, double& number, juce::String& unit)
{
    const auto t = text.trim();
    int i = 0;
    const int n = t.length();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    const int digitsFrom = i;
    bool digits = false, point = false;
    for (; i < n; ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
    }
    // At least one digit is needed, so a lone sign or a lone point fails.
    if (! digits || i == digitsFrom)
        return false;
    // Only the sign, the digits and one point form the number: "1.5.2" reads as 1.5 with unit
    // ".2", which no reader accepts.
    number = t.substring (0, i).getDoubleValue();
    unit = t.substring (i).trim().toLowerCase();
    // Far beyond any parameter's range, and beyond what a float holds.
    return std::isfinite (number) && std::abs (number) < 1.0e30;
}

// A number followed by nothing or one of `units` (lower case); `scales` multiply by unit.
bool readScaled (const juce::String& text, float& value, std::initializer_list<const char*> units,
                 std::initializer_list<double> scales, double bare)
{
    double number = 0.0;
    juce::String unit;
    if (! splitNumber (text, number, unit))
        return false;
    if (unit.isEmpty())
    {
        value = static_cast<float> (number * bare);
        return true;
    }
    // units and scales pair by position, so they must have the same length; with no units given,
    // any unit text fails.
    auto scale = scales.begin();
    for (const auto* u : units)
    {
        if (unit == u)
        {
            value = static_cast<float> (number * *scale);
            return true;
        }
        ++scale;
    }
    return false;
}
} // namespace

bool readPercent (const juce::String& text, float& value)
{
    return readScaled (text, value, { "%" }, { 0.01 }, 0.01);
}

bool readMilliseconds (const juce::String& text, float& value)
{
    return readScaled (text, value, { "ms", "s" }, { 1.0, 1000.0 }, 1.0);
}

bool readSemitones (const juce::String& text, float& value)
{
    return readScaled (text, value, { "st" }, { 1.0 }, 1.0);
}

bool readMultiplier (const juce::String& text, float& value)
{
    return readScaled (text, value, { "x" }, { 1.0 }, 1.0);
}

bool readHz (const juce::String& text, float& value)
{
    return readScaled (text, value, { "hz", "khz" }, { 1.0, 1000.0 }, 1.0);
}

bool readPan (const juce::String& text, float& value)
{
    const auto t = text.trim().toUpperCase();
    if (t == "C")
    {
        value = 0.0f;
        return true;
    }
    if (t.startsWithChar ('L') || t.startsWithChar ('R'))
    {
        double number = 0.0;
        juce::String unit;
        const auto rest = t.substring (1);
        // A sign after the letter is refused, so "L-50" fails. "L50" gives -0.5, and "R" alone
        // fails for lack of a number.
        if (rest.trim().startsWithChar ('+') || rest.trim().startsWithChar ('-') ||
            ! splitNumber (rest, number, unit) || unit.isNotEmpty())
            return false;
        value = static_cast<float> ((t.startsWithChar ('L') ? -number : number) / 100.0);
        return true;
    }
    // Without C, L or R, a bare number is read as a percentage: "-50" gives -0.5.
    return readScaled (text, value, {}, {}, 0.01);
}

bool readNote (const juce::String& text, float& value)
{
    const auto t = text.trim().toUpperCase();
    if (t.isEmpty())
        return false;
    // Spaces hold the black keys' places, so a letter's index is its semitone in the octave: E is
    // 4 and B is 11.
    static const char* const letters = "C D EF G A B";
    const int letter = juce::String (letters).indexOfChar (t[0]);
    // Text that starts with no note letter, such as "60", is read as a note number.
    if (letter < 0 || t[0] == ' ')
        return readInteger (text, value);
    int note = letter, i = 1;
    // A B after the letter is read as flat only when more text follows: "BB2" is B flat, while
    // "EB" alone fails.
    if (i < t.length() && t[i] == '#')
        ++note, ++i;
    else if (i < t.length() && t[i] == 'B' && i + 1 < t.length())
        --note, ++i;
    double octave = 0.0;
    juce::String unit;
    // The octave must be a whole number, possibly negative, with nothing after it.
    if (! splitNumber (t.substring (i), octave, unit) || unit.isNotEmpty() || octave != std::floor (octave))
        return false;
    // C3 is note 60, as the value text writes it.
    value = static_cast<float> (note + 12 * (octave + 2));
    return true;
}

bool readInteger (const juce::String& text, float& value)
{
    return readScaled (text, value, {}, {}, 1.0);
}

bool readIntegerPercent (const juce::String& text, float& value)
{
    return readScaled (text, value, { "%" }, { 1.0 }, 1.0);
}

bool readSwing (const juce::String& text, float& value)
{
    float percentage = 0.0f;
    if (! readIntegerPercent (text, percentage))
        return false;
    value = (percentage - 50.0f) / 25.0f;
    return true;
}

bool readTempo (const juce::String& text, float& value)
{
    return readScaled (text, value, { "bpm" }, { 1.0 }, 1.0);
}

bool readDecayTime (const juce::String& text, float& value)
{
    float seconds = 0.0f;
    // Times at or below zero are refused, since the logarithm needs a positive time; "2 s" gives
    // about 0.45.
    if (! readScaled (text, seconds, { "s", "ms" }, { 1.0, 0.001 }, 1.0) || seconds <= 0.0f)
        return false;
    value = static_cast<float> (std::log (seconds / 0.3) / std::log (66.666664));
    return true;
}

Reader readerFor (juce::String (*text) (float))
{
    // Writers that share a unit share a reader: both percent forms read with readPercent, and the
    // three frequency forms with readHz.
    static const std::pair<juce::String (*) (float), Reader> table[]{
        { percent, readPercent },
        { signedPercent, readPercent },
        { milliseconds, readMilliseconds },
        { semitones, readSemitones },
        { multiplier, readMultiplier },
        { rateHz, readHz },
        { frequency, readHz },
        { lfoRate, readHz },
        { pan, readPan },
        { note, readNote },
        { integer, readInteger },
        { integerPercent, readIntegerPercent },
        { swing, readSwing },
        { tempo, readTempo },
        { decayTime, readDecayTime },
    };
    for (const auto& [write, read] : table)
        if (write == text)
            return read;
    return nullptr;
}
} // namespace ValueText
