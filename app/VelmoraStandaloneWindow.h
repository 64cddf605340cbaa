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

    // Keeps the whole window inside the user area of its display, its VIEW key reachable: a
    // scale too large for the display becomes the largest that fits, and a window off the
    // screen moves onto it. Called at start and whenever the editor changes size.
    void keepOnScreen();
    void childBoundsChanged (juce::Component* child) override;
    // Once on the screen the window's frame (title bar, borders) is known: fitted again with it.
    void visibilityChanged() override;

private:
    void hideInputMutedStrip();
    bool fitting = false;
};
