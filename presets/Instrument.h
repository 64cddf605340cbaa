#pragma once

#include "engine/VelmoraProcessor.h"
#include "presets/PresetManager.h"

#include <functional>

// The instrument a host or the app creates: the processor together with the preset library
// that drives it. The processor sees the library only as its programs; everything above (the
// panel, the developer modes) reaches both through this.
class Instrument : public VelmoraProcessor
{
public:
    Instrument();
    ~Instrument() override;

    PresetManager& getPresetManager() { return presetManager; }
    const PresetManager& getPresetManager() const { return presetManager; }

    juce::AudioProcessorEditor* createEditor() override;

    // Controllers the musician mapped carry over to new projects: the map starts as the
    // settings' "MIDI MAP" section (empty until something is learned) and every change is
    // written back there. A project's own map, restored with its state, replaces it. The app
    // and the plug-ins turn this on; tests and tools keep the settings out of it.
    void keepMidiMapInSettings();
    static constexpr const char* midiMapKey = "MIDI MAP";
    // The panel lives in a library above this one; whoever links it (the app, the plug-ins)
    // installs it here. Without it the framework's generic editor shows the parameters.
    static std::function<juce::AudioProcessorEditor*(Instrument&)> editorFactory;

private:
    PresetManager presetManager{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Instrument)
};
