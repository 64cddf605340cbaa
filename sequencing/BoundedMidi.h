#pragma once

#include "sequencing/RawMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A MidiBuffer with room for a fixed number of short events, filled on the audio thread
// without allocating. Past three quarters of its room it takes only messages that end sound;
// when even those no longer fit, `finish` adds one all-notes-off after everything else, so a
// flood of events can drop notes but never leave one hanging.
class BoundedMidi
{
public:
    static constexpr int maxEvents = 2048;
    static constexpr int regularLimit = maxEvents * 3 / 4;

    BoundedMidi();

    void clear();
    // False when the event was dropped.
    bool add (const RawMidi& message, int samplePosition);
    // Closes the events of one block: an all-notes-off at `lastSample` if a release was lost.
    void finish (int lastSample);

    const juce::MidiBuffer& get() const { return buffer; }
    int size() const { return count; }
    bool isEmpty() const { return count == 0; }

private:
    juce::MidiBuffer buffer;
    int count = 0;
    bool lostRelease = false;
};
