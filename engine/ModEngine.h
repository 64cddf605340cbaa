#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The two LFOs of a track. For now this holds the fixed lists that the parameter layout and
// the processor share: the LFO wave names and the modulation destinations.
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
};
