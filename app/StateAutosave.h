#pragma once

#include "app/StandaloneHost.h"

// Writes the instrument's state into the settings file every 30 seconds while it has changed
// since the last write, so a crash or a power cut loses at most half a minute of work. It runs
// on the message thread through the one settings object, whose save goes through a temporary
// file and a rename; a save that fails is tried again at the next tick.
class StateAutosave : private juce::Timer
{
public:
    static constexpr int intervalMs = 30000;

    StateAutosave (juce::StandalonePluginHolder& host, juce::PropertiesFile& settings);
    ~StateAutosave() override;

    // One tick now: true when the state on disk is the current one afterwards.
    bool saveIfChanged();

private:
    void timerCallback() override { saveIfChanged(); }

    juce::StandalonePluginHolder& host;
    juce::PropertiesFile& settings;
    juce::MemoryBlock lastWritten;
};
