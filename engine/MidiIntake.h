#pragma once

#include "engine/KeyEventQueue.h"
#include "sequencing/BoundedMidi.h"
#include "sequencing/RawMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The block's MIDI in: what an earlier block could not play, the panel's keys and the host's
// events, gathered into one buffer without allocating; and what the panel is told of them
// (incoming note numbers, and the notes and all-notes-off from outside for its lamps).
class MidiIntake
{
public:
    // Audio thread. What earlier blocks could not play comes first, then the keys' notes
    // spread over the block, then the host's events in [from, to), moved to start at 0.
    void collect (KeyEventQueue& keys, const juce::MidiBuffer& host, int from, int to, int numSamples);
    const juce::MidiBuffer& events() const { return block.get(); }
    // The block could not be played: its MIDI goes to the start of the next one, so no
    // note-off is lost.
    void carry();
    // The note-ons of the block, for the panel's incoming-note display.
    void queueIncomingNotes();
    // A restarted device: nothing held back plays into it.
    void clear();

    // Message thread. False when nothing waits. `lostSome` is set when events were dropped
    // since the last call (the panel then treats it as all-notes-off).
    bool popIncomingNote (int& note);
    bool popIncomingMidi (RawMidi& message, bool& lostSome);

private:
    void reportIncoming (const RawMidi& message);

    BoundedMidi block;
    BoundedMidi carried;

    juce::AbstractFifo noteOnFifo{ 64 };
    std::array<int, 64> noteOnSlots{};
    juce::AbstractFifo incomingFifo{ 256 };
    std::array<RawMidi, 256> incomingSlots{};
    std::atomic<bool> incomingLost{ false };
};
