#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// The LFOs and what they can modulate: the wave names, the destinations and each track's pair
// of LFOs.
class ModEngine
{
public:
    struct Destination
    {
        juce::String id;   // parameter identifier (a per-track base name or a global id)
        juce::String name; // upper-case display name
    };

    static constexpr int maxDestinations = 32;

    // Index 0 ("—") means no destination.
    static const std::vector<Destination>& destinations();
    static const juce::StringArray& destinationNames();
    static const juce::StringArray& waveNames();

    // The two LFOs of one track, stepped once per block. Both draw from one generator, in a
    // fixed order, so S&H and DRIFT values follow from the seed.
    class Lfos
    {
    public:
        static constexpr float lowestRate = 0.02f, highestRate = 20.0f; // Hz

        Lfos();

        // Device start: fresh S&H and DRIFT values (held 1, from 1, to 1, held 2, from 2, to 2).
        void drawStartValues();

        // Advances LFO `index` (0 or 1) by `numSamples` and returns its value, -1..1.
        float advance (int index, int numSamples, double sampleRate, float rate, int wave);

        void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }
        float getShownValue (int index) const
        {
            return shownValue[(size_t) index].load (std::memory_order_relaxed);
        }
        float getShownPhase (int index) const
        {
            return shownPhase[(size_t) index].load (std::memory_order_relaxed);
        }
        double getPhase (int index) const { return phase[(size_t) index]; }

    private:
        float bipolar();

        std::array<double, 2> phase{};
        juce::Random random;
        std::array<float, 2> held{}, driftFrom{}, driftTo{};
        std::array<std::atomic<float>, 2> shownValue{}, shownPhase{};
    };
};
