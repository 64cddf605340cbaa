#include "engine/SpaceEngine.h"

const std::vector<SpaceEngine::Division>& SpaceEngine::timeDivisions()
{
    static const std::vector<Division> list{ { "1/32", 0.125 },  { "1/16T", 1.0 / 6.0 }, { "1/16", 0.25 },
                                             { "1/16D", 0.375 }, { "1/8T", 1.0 / 3.0 },  { "1/8", 0.5 },
                                             { "1/8D", 0.75 },   { "1/4T", 2.0 / 3.0 },  { "1/4", 1.0 },
                                             { "1/4D", 1.5 },    { "1/2", 2.0 },         { "1/1", 4.0 } };
    return list;
}

juce::StringArray SpaceEngine::timeDivisionNames()
{
    juce::StringArray names;
    for (const auto& d : timeDivisions())
        names.add (d.name);
    return names;
}

int SpaceEngine::divisionIndex (const juce::String& name)
{
    const auto& list = timeDivisions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int> (i);
    return -1;
}
