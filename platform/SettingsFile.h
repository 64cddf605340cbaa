#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The one handle on the per-user settings file for everything that keeps keys in it (themes,
// the panel, updates). Hold it through juce::SharedResourcePointer<SettingsFile>. In the app it
// is the app's own file; without an app (tests, plug-ins) the first holder opens the file and
// the others share it, so there are never two objects writing one file.
class SettingsFile
{
public:
    SettingsFile();

    juce::PropertiesFile& get() { return *file; }

    // The app hands over its settings object before any holder exists, and takes it back
    // (nullptr) when it shuts down.
    static void useApplicationFile (juce::PropertiesFile* appFile);

private:
    std::unique_ptr<juce::PropertiesFile> own;
    juce::PropertiesFile* file = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
