#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The complete parameter set: 46 parameters for each of the four tracks (track by track,
// in base-name order), then the 14 global parameters. The identifiers are a stored format.
namespace ParameterLayout
{
constexpr int numGlobals = 14;
constexpr int numParameters = 4 * 46 + numGlobals;

juce::AudioProcessorValueTreeState::ParameterLayout create();

// A complete change as a hand on the knob makes it (gesture begun, value set with the host told,
// gesture ended), in the parameter's own units; an unknown identifier is ignored.
void setPlainValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value);
// The same for a parameter in hand, with a normalised value.
void setNormalised (juce::RangedAudioParameter& parameter, float normalised);

// Typed text (what the value text shows: "120 ms", "1/8D", "C3", "50%") as a value in the
// parameter's own units, held in its range. False, with `value` untouched, when the text is not
// a value of that parameter.
bool readText (const juce::RangedAudioParameter& parameter, const juce::String& text, float& value);

// Skew factor that puts `centre` at the middle of the knob travel of start..end.
float skewForCentre (float start, float end, float centre);
} // namespace ParameterLayout
