#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Where a finished take of the recorder is kept: a 24-bit stereo WAV named after the moment,
// never over an existing file. Message thread.
namespace TakeFiles
{
// The file written, or none when the folder or the file could not be made (nothing is left
// half written).
juce::File save (const juce::AudioBuffer<float>& take, double sampleRate, const juce::File& folder);
} // namespace TakeFiles
