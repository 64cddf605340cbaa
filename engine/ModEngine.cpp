/*
 * Builds the modulation tables once and steps each track's two LFOs. destinations is the ordered
 * list of what can be modulated, and destinationNames copies its names in the same order, so an
 * index names the same destination in both. advance moves an LFO's phase by a block, draws new
 * random values at each wrap, shapes the phase into one of six waves and publishes value and phase
 * for the panel.
 */
#include "engine/ModEngine.h"

#include <cmath>

const std::vector<ModEngine::Destination>& ModEngine::destinations()
{
    // A destination's position is its number, and the LFO destination parameters and Modulation
    // use it as an index. Index 0, with an empty id, is the none entry.
    static const std::vector<Destination> list{ { "",
                                                  juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) },
                                                { "position", "POSITION" },
                                                { "scan", "SCAN" },
                                                { "size", "SIZE" },
                                                { "density", "DENSITY" },
                                                { "spray", "SPRAY" },
                                                { "shape", "SHAPE" },
                                                { "pitch", "PITCH" },
                                                { "detune", "DETUNE" },
                                                { "reverse", "REVERSE" },
                                                { "spread", "SPREAD" },
                                                { "cutoff", "CUTOFF" },
                                                { "reso", "RESO" },
                                                { "drive", "DRIVE" },
                                                { "delay", "DELAY" },
                                                { "feedback", "FEEDBACK" },
                                                { "reverb", "REVERB" },
                                                { "shimmer", "SHIMMER" },
                                                { "tone", "TONE" },
                                                { "gain", "GAIN" } };
    // Modulation and the tracks keep arrays of maxDestinations per destination, so the list may
    // not outgrow them.
    jassert (list.size() <= static_cast<size_t> (maxDestinations));
    return list;
}

const juce::StringArray& ModEngine::destinationNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray result;
        for (const auto& d : destinations())
            result.add (d.name);
        return result;
    }();
    return names;
}

const juce::StringArray& ModEngine::waveNames()
{
    static const juce::StringArray list{ "SINE", "TRI", "SAW", "SQUARE", "S&H", "DRIFT" };
    return list;
}

//==============================================================================
ModEngine::Lfos::Lfos()
{
    random.setSeedRandomly();
}

float ModEngine::Lfos::bipolar()
{
    // The draw is read unsigned and divided by 2^32 to give 0..1, capped just under 1, then
    // stretched to -1..1: a draw of 2^31 gives 0.
    const double r = std::min ((double) (uint32_t) random.nextInt() * (1.0 / 4294967296.0), 0.9999999);
    return (float) (2.0 * r - 1.0);
}

void ModEngine::Lfos::drawStartValues()
{
    for (size_t i = 0; i < 2; ++i)
    {
        held[i] = bipolar();
        driftFrom[i] = bipolar();
        driftTo[i] = bipolar();
    }
}

float ModEngine::Lfos::advance (int index, int numSamples, double sampleRate, float rate, int wave)
{
    const auto i = (size_t) index;

    // A rate from a stored lock can be anything; out of range it would spin the phase or leave
    // it not a number.
    const double hz =
        std::isnan (rate) ? (double) lowestRate : (double) juce::jlimit (lowestRate, highestRate, rate);
    // The phase moves by block length times rate: 512 samples at 48000 Hz and 1 Hz add 0.0107.
    phase[i] += numSamples * hz / sampleRate;
    if (phase[i] >= 1.0)
    {
        // One block can wrap more than once at high rates with long blocks; floor counts the
        // wraps, and the loop still draws two values for each, so the generator's sequence depends
        // only on how many wraps there were.
        const double wraps = std::floor (phase[i]);
        phase[i] -= wraps;
        // Every wrap draws two values; only the last wrap's stay.
        float previousTo = driftTo[i], a = 0.0f, b = driftTo[i];
        for (int w = 0; w < (int) wraps; ++w)
        {
            previousTo = b;
            a = bipolar();
            b = bipolar();
        }
        held[i] = a;
        // DRIFT starts from the target of the wrap before, so it carries on from where it was
        // heading without a jump.
        driftFrom[i] = previousTo;
        driftTo[i] = b;
    }

    const float w = (float) phase[i];
    float y = 0.0f;
    switch (wave)
    {
        case 0:
            y = std::sin (juce::MathConstants<float>::twoPi * w);
            break;
        case 1:
            // The triangle runs from -1 at phase 0 to 1 at 0.5 and back to -1 at 1.
            y = w < 0.5f ? 4.0f * w - 1.0f : 3.0f - 4.0f * w;
            break;
        case 2:
            y = 2.0f * w - 1.0f;
            break;
        case 3:
            y = w < 0.5f ? 1.0f : -1.0f;
            break;
        case 4:
            y = held[i];
            break;
        case 5:
            // A half-cosine ease from driftFrom at phase 0 to driftTo as the phase nears 1,
            // halfway at 0.5.
            y = driftFrom[i] +
                (driftTo[i] - driftFrom[i]) * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * w));
            break;
        // An unknown wave number gives a flat 0.
        default:
            break;
    }
    shownValue[i].store (y, std::memory_order_relaxed);
    shownPhase[i].store (w, std::memory_order_relaxed);
    return y;
}
