#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class Instrument;

// Builds content offline with private processors: level-calibrated track presets for a
// sample pack, level-calibrated multis from them, and demonstration WAVs from scripted
// events. Each writes a report beside its output; a pack file that does not hold together, or
// has no entry that can be built, writes and deletes nothing and says FAIL.
namespace PackBuilder
{
struct Level
{
    double loudness = -100.0; // dB
    float peak = 0.0f;
};

// Runs the mode the environment selects; false when none is.
bool runIfRequested();

// Each returns false when its work could not be done at all: the folder is missing or cannot be
// made, no entry is usable, or the report cannot be written. The app then exits non-zero.
bool buildPack (const juce::File& spec, const juce::File& packFolder);
bool buildMultis (const juce::File& spec, const juce::File& packFolder);
bool renderDemos (const juce::File& spec, const juce::File& outputFolder);

// The measuring render: notes on at the start, off after 562 blocks, 843 blocks in all;
// loudness over the measuring window (seconds).
Level render (Instrument& processor, const juce::Array<int>& notes, double measureFrom = 1.0,
              double measureTo = 6.0);
std::unique_ptr<Instrument> freshProcessor();
} // namespace PackBuilder
