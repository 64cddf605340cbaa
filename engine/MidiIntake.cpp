/*
 * Gathers each piece's events into `block`. Events carried from the previous piece come first at
 * sample 0, then the on-screen key events spread over the piece, then the host's events of [from,
 * to) shifted so that `from` becomes 0. It also feeds two fifos the panel reads: note and all-off
 * messages, and note-on numbers.
 */
#include "engine/MidiIntake.h"

#include <algorithm>

void MidiIntake::collect (KeyEventQueue& keys, const juce::MidiBuffer& midi, int from, int to, int numSamples)
{
    block.clear();
    for (const auto meta : carried.get())
        block.add (RawMidi::read (meta), 0);
    carried.clear();

    const int lastSample = std::max (0, numSamples - 1);
    keys.drain ([&] (const RawMidi& m, int index, int total)
                { block.add (m, total > 0 ? std::min (index * numSamples / total, lastSample) : 0); });

    for (auto it = midi.findNextSamplePosition (from); it != midi.cend(); ++it)
    {
        const auto meta = *it;
        if (meta.samplePosition >= to)
            break;
        const auto m = RawMidi::read (meta);
        block.add (m, meta.samplePosition - from);
        reportIncoming (m);
    }
    block.finish (lastSample);
}

void MidiIntake::reportIncoming (const RawMidi& m)
{
    // Only note-ons, note-offs and controllers 120 and 123 are passed on to the panel.
    if (! m.isNoteOn() && ! m.isNoteOff() && ! m.isController (120) && ! m.isController (123))
        return;
    const auto scope = incomingFifo.write (1);
    if (scope.blockSize1 > 0)
        incomingSlots[(size_t) scope.startIndex1] = m;
    else
        incomingLost.store (true, std::memory_order_relaxed); // the panel puts out every lamp
}

void MidiIntake::carry()
{
    carried.clear();
    // Everything gathered is stamped at sample 0, so the next `collect` plays it at the start of
    // its piece.
    for (const auto meta : block.get())
        carried.add (RawMidi::read (meta), 0);
    carried.finish (0);
    block.clear();
}

void MidiIntake::queueIncomingNotes()
{
    for (const auto meta : block.get())
    {
        const auto m = RawMidi::read (meta);
        if (! m.isNoteOn())
            continue;
        const auto scope = noteOnFifo.write (1);
        if (scope.blockSize1 > 0)
            noteOnSlots[(size_t) scope.startIndex1] = m.note();
    }
}

void MidiIntake::clear()
{
    carried.clear();
    block.clear();
}

bool MidiIntake::popIncomingNote (int& note)
{
    const auto scope = noteOnFifo.read (1);
    if (scope.blockSize1 < 1)
        return false;
    note = noteOnSlots[(size_t) scope.startIndex1];
    return true;
}

bool MidiIntake::popIncomingMidi (RawMidi& message, bool& lostSome)
{
    // `exchange` clears the flag, and the OR keeps a true that the caller already holds.
    lostSome = incomingLost.exchange (false) || lostSome;
    const auto scope = incomingFifo.read (1);
    if (scope.blockSize1 < 1)
        return false;
    message = incomingSlots[(size_t) scope.startIndex1];
    return true;
}
