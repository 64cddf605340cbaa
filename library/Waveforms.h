#pragma once

#include "library/SampleData.h"

#include <memory>

// The four built-in waveforms: 96000 frames at 48 kHz holding exactly 523 cycles, so the
// buffer loops without a step and plays at 261.5 Hz.
namespace Waveforms
{
constexpr int frames = 96000;
constexpr double sampleRate = 48000.0;
constexpr int cycles = 523;

const juce::StringArray& types(); // "sine", "square", "triangle", "saw"

// nullptr when `type` is not one of types() (compared case-sensitively).
std::unique_ptr<SampleData> generate (const juce::String& type);
} // namespace Waveforms
