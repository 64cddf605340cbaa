#include "presets/Instrument.h"

Instrument::Instrument()
{
    setProgramLibrary (&presetManager);
    setLoadFailureListener ([this] (const juce::String& path) { presetManager.loadFailed (path); });
}

Instrument::~Instrument()
{
    // No load still decoding may finish into the library once it is gone.
    cancelLoads();
    setLoadFailureListener ({});
    // The library goes before the processor does: under the state lock, so no program change
    // or restore is still using it; the processor's timer and host threads then find none.
    const juce::ScopedLock lock (getStateLock());
    setProgramLibrary (nullptr);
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
