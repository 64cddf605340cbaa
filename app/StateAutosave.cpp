/*
 * Each tick serialises the processor's state and compares it with the last successful write. Only
 * when the bytes differ does it store them Base64-encoded in the settings and save.
 */
#include "app/StateAutosave.h"

StateAutosave::StateAutosave (juce::StandalonePluginHolder& h, juce::PropertiesFile& s)
    : host (h), settings (s)
{
    startTimer (intervalMs);
}

StateAutosave::~StateAutosave()
{
    stopTimer();
}

bool StateAutosave::saveIfChanged()
{
    if (host.processor == nullptr)
        return false;

    juce::MemoryBlock state;
    host.processor->getStateInformation (state);
    if (state == lastWritten)
        return true;

    settings.setValue ("filterState", state.toBase64Encoding());
    if (! settings.saveIfNeeded())
        return false; // kept as changed: the next tick tries again
    lastWritten = state;
    return true;
}
