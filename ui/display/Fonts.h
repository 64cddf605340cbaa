#pragma once

#include <juce_graphics/juce_graphics.h>

// The instrument's one typeface, IBM Plex Mono, embedded in three weights. Each weight is
// parsed from its bytes on first use and kept for the life of the process.
namespace Fonts
{
enum class Weight
{
    Regular = 0,
    Medium = 1,
    SemiBold = 2
};

juce::Typeface::Ptr typeface (Weight weight);
// `height` is the framework's font height, not points.
juce::Font mono (float height, Weight weight = Weight::Regular);
} // namespace Fonts
