#pragma once

#include "library/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// Decoding audio files into sources.
namespace SampleFiles
{
// At most this much of a file is kept.
constexpr double maxSeconds = 300.0;

// Registers the readable formats in the order they are tried: WAV (the default), AIFF, FLAC,
// Ogg Vorbis, Opus, the system's own decoder where there is one (macOS), MP3.
void registerFormats (juce::AudioFormatManager& formats);

// Told how much of the file is decoded (0 .. 1) between chunks, from the decoding thread;
// returning false stops the decode, which then gives null.
using KeepGoing = std::function<bool (double fraction)>;

// Opus decodes slowly (about a second a minute of stereo) and seeks to the exact frame, so a long
// file is read as two halves on two threads; other formats decode as fast as a disk reads.
bool readsInHalves (const juce::AudioFormat& format, juce::int64 length);

// Decodes the first 300 seconds of the file's first two channels; null when no registered
// format can read it or it holds no audio. A long Opus file decodes in two halves at once.
std::unique_ptr<SampleData> decode (juce::AudioFormatManager& formats, const juce::File& file,
                                    const KeepGoing& keepGoing = {});
} // namespace SampleFiles
