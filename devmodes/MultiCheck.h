#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class Instrument;

// The scripted self-check: fresh processors driven with scripted MIDI, one report line per
// check ("ok   ", "FAIL " or "info "), "ALL OK" or the count of failures at the end.
// Started by VELMORA_MULTI_CHECK (the report's path) from the panel's construction.
namespace MultiCheck
{
// Runs and writes the report when requested; false when not requested.
bool runIfRequested();

// The checks themselves with a given sample; `makeProcessor` builds every processor the checks
// use (tests give one with a deliberate fault). Returns the report's lines.
using ProcessorFactory = std::function<std::unique_ptr<Instrument>()>;
juce::StringArray run (const juce::File& sample, const ProcessorFactory& makeProcessor);

// The sample when VELMORA_MULTI_SAMPLE is not set.
juce::File defaultSample();
} // namespace MultiCheck
