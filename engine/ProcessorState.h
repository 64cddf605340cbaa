#pragma once

#include "sequencing/Sequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The whole instrument as one tree, saved and restored: the parameters, the patterns, the
// sources' paths and the settings kept as properties. A restored tree is cleaned first, so
// no stored value reaches a parameter it cannot take. Message thread or a host's thread.
class ProcessorState
{
public:
    ProcessorState (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                    Sequencer& sequencer);

    // The live tree, with the selected track and the patterns written into it, as the
    // framework's binary form of its XML.
    void save (juce::MemoryBlock& destination, int selectedTrack);
    void writeSequencerState();
    // The tree a save would write, taken without touching the live tree (for undo).
    juce::ValueTree snapshot (int selectedTrack) const;

    // The tree stored in a host's data; invalid when it is not a parameter tree of ours.
    juce::ValueTree read (const void* data, int sizeInBytes) const;
    // Replaces the live tree by a cleaned copy of `stored` and returns it; invalid, with the
    // live tree kept, when `stored` is not ours. Values that are not numbers are dropped (the
    // parameter keeps its value), others are held in range, and a parameter the tree does not
    // name keeps its value.
    juce::ValueTree replace (const juce::ValueTree& stored);

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    Sequencer& sequencer;
};
