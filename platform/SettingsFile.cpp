#include "platform/SettingsFile.h"

#include "platform/Paths.h"

namespace
{
juce::PropertiesFile* applicationFile = nullptr;
}

SettingsFile::SettingsFile()
{
    if (applicationFile != nullptr)
    {
        file = applicationFile;
        return;
    }
    // Without the app (inside a plug-in host) the legacy folders are moved here, once per process.
    Paths::migrateSettings();
    own = std::make_unique<juce::PropertiesFile> (Paths::settingsOptions());
    file = own.get();
}

void SettingsFile::useApplicationFile (juce::PropertiesFile* appFile)
{
    applicationFile = appFile;
}
