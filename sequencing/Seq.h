#pragma once

#include <juce_core/juce_core.h>

// Fixed tables of the step sequencer and loop sync.
namespace Seq
{
const juce::StringArray& syncNames();
const juce::StringArray& rateNames();
const juce::StringArray& directionNames();

// Loop length in beats of a loop sync choice (index clamped to 0..6); 0 means off.
double syncBeats (int index);
} // namespace Seq
