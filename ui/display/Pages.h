#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The seven pages of the panel and the parameter each gives to the eight encoders (0..3 the
// top row, 4..7 the bottom row). Per-track base names are resolved for the selected track.
struct Page
{
    juce::String name;
    std::array<juce::String, 8> bases;
};

const std::vector<Page>& pages();

namespace Pages
{
enum Index : int
{
    grain,
    voice,
    filter,
    space,
    mod,
    mix,
    seq
};
} // namespace Pages
