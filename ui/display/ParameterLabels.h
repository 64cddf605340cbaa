#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The short upper-case names the encoders and the screen show for parameters.
namespace ParameterLabels
{
juce::String shortName (const juce::RangedAudioParameter& parameter);
// The short name with the track for a track parameter: "DENSITY T1"; "MASTER".
juce::String withTrack (const juce::RangedAudioParameter& parameter);
} // namespace ParameterLabels
