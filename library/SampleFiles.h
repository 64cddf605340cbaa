#pragma once

#include "library/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Decoding audio files into sources.
namespace SampleFiles
{
// At most this much of a file is kept.
constexpr double maxSeconds = 300.0;

// Registers the readable formats in the order they are tried: WAV (the default), AIFF, FLAC,
// Ogg Vorbis, Opus, the system's own decoder where there is one (macOS), MP3.
void registerFormats (juce::AudioFormatManager& formats);

// Decodes the first 300 seconds of the file's first two channels; null when no registered
// format can read it or it holds no audio.
std::unique_ptr<SampleData> decode (juce::AudioFormatManager& formats, const juce::File& file);
} // namespace SampleFiles
