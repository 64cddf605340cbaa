#pragma once

#include <juce_core/juce_core.h>

class VelmoraPanel;

// The scripted check of the keys' double-tap HOLD, run on the live panel: nine steps, one
// report line each ("ok   " or "FAIL " and the step's text). Blocks the message thread twice
// for 400 ms so the double-tap window passes.
namespace HoldCheck
{
juce::StringArray run (VelmoraPanel& panel);
}
