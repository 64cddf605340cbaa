#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The global space effect. For now this owns the table of delay time divisions.
class SpaceEngine
{
public:
    struct Division
    {
        juce::String name;
        double beats; // length in quarter notes
    };

    static const std::vector<Division>& timeDivisions();
    static juce::StringArray timeDivisionNames();
    static int divisionIndex (const juce::String& name); // -1 when absent
};
