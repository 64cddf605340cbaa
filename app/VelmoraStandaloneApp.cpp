#include "app/VelmoraStandaloneApp.h"

#include "app/KeyRepeat.h"
#include "devmodes/Demonstration.h"
#include "devmodes/MultiCheck.h"
#include "devmodes/PackBuilder.h"
#include "devmodes/SnapshotMode.h"
#include "platform/Paths.h"
#include "platform/SettingsFile.h"
#include "presets/Instrument.h"
#include "ui/panel/AudioSettingsContent.h"
#include "ui/panel/VelmoraEditor.h"

VelmoraStandaloneApp::VelmoraStandaloneApp()
{
    // The developer modes start with the panel, from the app only: inside a plug-in host they
    // would stop the host's message loop. The headless builders and the self-check run here,
    // then the app quits.
    Instrument::editorFactory = [] (Instrument& p)
    {
        auto* editor = new VelmoraEditor (p);
        SnapshotMode::startIfRequested (editor->getPanel());
        Demonstration::startIfRequested (editor->getPanel());
        if (PackBuilder::runIfRequested() || MultiCheck::runIfRequested())
            juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        return editor;
    };
    Paths::migrateSettings();
    properties.setStorageParameters (Paths::settingsOptions());
}

juce::PropertiesFile* VelmoraStandaloneApp::userSettings()
{
    if (auto* app = dynamic_cast<VelmoraStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
        return app->properties.getUserSettings();
    return nullptr;
}

void VelmoraStandaloneApp::initialise (const juce::String&)
{
    auto* settings = properties.getUserSettings();
    if (systemSettings = Paths::openSystemSettings(); systemSettings != nullptr)
        settings->setFallbackPropertySet (systemSettings.get());
    SettingsFile::useApplicationFile (settings);

    KeyRepeat::makeDetectable();
    AudioSettingsContent::standaloneDevices = [this]() -> juce::AudioDeviceManager*
    { return mainWindow != nullptr ? &mainWindow->pluginHolder->deviceManager : nullptr; };
    mainWindow = std::make_unique<VelmoraStandaloneWindow> (settings);
    mainWindow->setVisible (true);

    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
    autosave = std::make_unique<StateAutosave> (*mainWindow->pluginHolder, *settings);

    // The input starts muted; arming the recorder opens it.
    if (auto* processor = dynamic_cast<Instrument*> (mainWindow->pluginHolder->processor.get()))
    {
        auto* holder = mainWindow->pluginHolder.get();
        processor->onRecordArmed = [holder] { holder->getMuteInputValue().setValue (false); };
    }
    // After the restored state: its loads are older, so the file wins on the selected track.
    openFiles (getCommandLineParameterArray());
}

void VelmoraStandaloneApp::openFiles (const juce::StringArray& arguments)
{
    // Paths as a shell passes them (relative to where the app started) or file:// addresses as
    // some file managers do ("file://localhost/x" names "/x"); options and anything that is not
    // a file are passed over.
    const auto fileOf = [] (const juce::String& argument)
    {
        if (! argument.startsWithIgnoreCase ("file://"))
            return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        auto path = argument.substring (7);
        if (path.startsWithIgnoreCase ("localhost/"))
            path = path.substring (9);
        return juce::URL ("file://" + path).getLocalFile();
    };
    juce::StringArray files;
    for (const auto& argument : arguments)
        if (argument.isNotEmpty() && ! argument.startsWithChar ('-'))
            if (const auto file = fileOf (argument); file.existsAsFile())
                files.add (file.getFullPathName());
    if (files.isEmpty() || mainWindow == nullptr || mainWindow->pluginHolder->processor == nullptr)
        return;
    if (auto* editor = dynamic_cast<VelmoraEditor*> (mainWindow->pluginHolder->processor->getActiveEditor()))
        editor->getPanel().loadDroppedFiles (files);
}

void VelmoraStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
    {
        mainWindow->finishRecording(); // a take being recorded is saved, not lost
        mainWindow->pluginHolder->savePluginState();
    }

    // Open menus and dialogs close first; ask again once they are gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }
    quit();
}

void VelmoraStandaloneApp::shutdown()
{
    quitSignals = nullptr;
    autosave = nullptr;
    // However the app is ending (the window's close button, a signal, the system), no dialog
    // outlives the device manager it shows.
    AudioSettingsContent::closeOpenDialog();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    AudioSettingsContent::standaloneDevices = nullptr;
    mainWindow = nullptr; // stores the window position, the device setup, closes the devices
    SettingsFile::useApplicationFile (nullptr);
    properties.saveIfNeeded();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VelmoraStandaloneApp();
}
