#pragma once

#include "app/QuitSignals.h"
#include "app/StateAutosave.h"
#include "app/VelmoraStandaloneWindow.h"

#include <memory>

// The application: migrates legacy settings, keeps the one settings file, and runs the
// standalone host and its window.
class VelmoraStandaloneApp : public juce::JUCEApplication
{
public:
    VelmoraStandaloneApp();

    const juce::String getApplicationName() override { return "Velmorra"; }
    const juce::String getApplicationVersion() override { return "1.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The settings file's one writer. Every part of the app that keeps keys in the settings
    // file reads and writes them here; a second object on the same file would undo its keys.
    // Null when no application runs (tests, tools).
    static juce::PropertiesFile* userSettings();

private:
    // Files named on the command line ("Open with", the desktop entry) load into the selected
    // track, as if dropped on the panel.
    void openFiles (const juce::StringArray& arguments);

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::PropertiesFile> systemSettings;
    std::unique_ptr<VelmoraStandaloneWindow> mainWindow;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StateAutosave> autosave;
};
