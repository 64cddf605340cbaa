/*
 * Function-local static lists give the display names of the loop sync, step rate and direction
 * choices, built on first use and then shared, and map a sync choice to its loop length in beats.
 */
#include "sequencing/Seq.h"

namespace Seq
{
const juce::StringArray& syncNames()
{
    static const juce::StringArray list{ "OFF",     "1 BEAT",   "2 BEATS", "4 BEATS",
                                         "8 BEATS", "16 BEATS", "32 BEATS" };
    return list;
}

const juce::StringArray& rateNames()
{
    static const juce::StringArray list{ "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4" };
    return list;
}

const juce::StringArray& directionNames()
{
    static const juce::StringArray list{ "FWD", "REV", "PING-PONG", "RANDOM" };
    return list;
}

double syncBeats (int index)
{
    static constexpr double beats[]{ 0.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0 };
    // The index is clamped first, so 9 gives 32 beats and -1 gives 0 beats (off).
    return beats[juce::jlimit (0, 6, index)];
}
} // namespace Seq
