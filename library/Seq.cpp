/*
 * Holds the sequencer's fixed name and value tables, and maps a running step count to a pattern
 * step for each play direction. Table lookups clamp their index, so an out-of-range value falls on
 * the nearest row.
 */
#include "library/Seq.h"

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

double rateBeats (int index)
{
    // Beats are quarter notes: 1/32 is 0.125 and the 1/16 triplet is 1/6. The rows follow
    // rateNames() in order.
    static constexpr double beats[]{ 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 1.0 };
    return beats[juce::jlimit (0, 5, index)];
}

TrackSettings TrackSettings::from (float length, float rate, float swing, float direction)
{
    TrackSettings s;
    s.length = juce::jlimit (1, numSteps, (int) length);
    s.rate = juce::jlimit (0, 5, (int) rate);
    s.swing = juce::jlimit (0.0f, 1.0f, swing);
    // Direction is not clamped. stepIndex plays any value outside 1..3 forward.
    s.direction = (int) direction;
    return s;
}

int stepIndex (int direction, int64_t j, int length)
{
    const int64_t n = juce::jlimit (1, numSteps, length);
    // A negative count plays as position 0.
    const int64_t position = j < 0 ? 0 : j;
    switch (direction)
    {
        case 1:
            // With n = 16, position 0 gives step 15 and position 16 gives step 15 again.
            return (int) (n - 1 - position % n);
        case 2:
        {
            if (n < 2)
                return 0;
            // The two end steps are not repeated. With n = 4 the period is 6, and positions 0..5
            // give 0, 1, 2, 3, 2, 1.
            const int64_t period = 2 * n - 2;
            const int64_t c = position % period;
            return (int) (c < n ? c : period - c);
        }
        case 3:
        {
            // The multiply wraps in 64 bits and the shifted xor mixes the high bits down, so a
            // given count always gives the same step and a random run repeats the same way.
            const uint64_t h = (uint64_t) position * 0x9E3779B97F4A7C15ull;
            return (int) ((h ^ (h >> 29)) % (uint64_t) n);
        }
        default:
            return (int) (position % n);
    }
}

double syncBeats (int index)
{
    static constexpr double beats[]{ 0.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0 };
    return beats[juce::jlimit (0, 6, index)];
}
} // namespace Seq
