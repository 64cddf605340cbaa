#include "engine/FilterEngine.h"

const juce::StringArray& FilterEngine::typeNames()
{
    static const juce::StringArray list{ "LP", "BP", "HP", "COMB" };
    return list;
}
