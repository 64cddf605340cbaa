#include "presets/Instrument.h"

Instrument::Instrument()
{
    setProgramLibrary (&presetManager);
}

Instrument::~Instrument()
{
    setProgramLibrary (nullptr); // the library goes before the processor does
}

std::function<juce::AudioProcessorEditor*(Instrument&)> Instrument::editorFactory;

juce::AudioProcessorEditor* Instrument::createEditor()
{
    if (editorFactory)
        return editorFactory (*this);
    return VelmoraProcessor::createEditor();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Instrument();
}
