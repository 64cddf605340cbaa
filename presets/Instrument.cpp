#include "presets/Instrument.h"

#include "platform/SettingsFile.h"

Instrument::Instrument()
{
    setProgramLibrary (&presetManager);
    setLoadFailureListener ([this] (const juce::String& path) { presetManager.loadFailed (path); });
}

void Instrument::keepMidiMapInSettings()
{
    juce::SharedResourcePointer<SettingsFile> settings;
    if (const auto xml = settings->get().getXmlValue (midiMapKey))
    {
        getMidiMap().fromTree (juce::ValueTree::fromXml (*xml));
        midiMapChanged();
    }
    onMidiMapChanged = [this]
    {
        juce::SharedResourcePointer<SettingsFile> file;
        if (const auto xml = getMidiMap().toTree().createXml())
            file->get().setValue (midiMapKey, xml.get());
    };
}

Instrument::~Instrument()
{
    onMidiMapChanged = nullptr;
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
    auto* instrument = new Instrument();
    instrument->keepMidiMapInSettings();
    return instrument;
}
