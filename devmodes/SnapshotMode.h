#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraPanel;

// The capture modes the panel starts when their environment variables are set: frame capture,
// a menu snapshot, or the snapshot pass of every theme and page. Each silences the output and
// quits the app when done.
namespace SnapshotMode
{
void startIfRequested (VelmoraPanel& panel);
bool startFrameRecordingIfRequested (VelmoraPanel& panel);

// A path from the environment: "~" is the home folder, a relative path is taken from the
// working folder.
juce::File pathFrom (const juce::String& value);
// The capture length: a positive number of seconds, else 8.
double frameSeconds (const juce::String& value);
} // namespace SnapshotMode
