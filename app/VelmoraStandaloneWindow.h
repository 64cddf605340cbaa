#pragma once

#include "app/StandaloneHost.h"

// The host window: the framework's standalone window without its "Options" button and menu
// (the panel has its own audio settings) and without its input-muted strip, with the
// operating system's title bar.
class VelmoraStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    VelmoraStandaloneWindow (juce::PropertySet* settings);

    // Stops a take being recorded and saves it, as the app does before it quits.
    void finishRecording();
    void closeButtonPressed() override;

private:
    void hideInputMutedStrip();
};
