#pragma once

#include <juce_core/juce_core.h>

// The per-track filter. For now this owns the filter type list of the parameter layout.
class FilterEngine
{
public:
    static const juce::StringArray& typeNames();
};
