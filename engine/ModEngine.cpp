#include "engine/ModEngine.h"

const std::vector<ModEngine::Destination>& ModEngine::destinations()
{
    static const std::vector<Destination> list{ { "",
                                                  juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) },
                                                { "position", "POSITION" },
                                                { "scan", "SCAN" },
                                                { "size", "SIZE" },
                                                { "density", "DENSITY" },
                                                { "spray", "SPRAY" },
                                                { "shape", "SHAPE" },
                                                { "pitch", "PITCH" },
                                                { "detune", "DETUNE" },
                                                { "reverse", "REVERSE" },
                                                { "spread", "SPREAD" },
                                                { "cutoff", "CUTOFF" },
                                                { "reso", "RESO" },
                                                { "drive", "DRIVE" },
                                                { "delay", "DELAY" },
                                                { "feedback", "FEEDBACK" },
                                                { "reverb", "REVERB" },
                                                { "shimmer", "SHIMMER" },
                                                { "tone", "TONE" },
                                                { "gain", "GAIN" } };
    jassert (list.size() <= static_cast<size_t> (maxDestinations));
    return list;
}

const juce::StringArray& ModEngine::destinationNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray result;
        for (const auto& d : destinations())
            result.add (d.name);
        return result;
    }();
    return names;
}

const juce::StringArray& ModEngine::waveNames()
{
    static const juce::StringArray list{ "SINE", "TRI", "SAW", "SQUARE", "S&H", "DRIFT" };
    return list;
}
