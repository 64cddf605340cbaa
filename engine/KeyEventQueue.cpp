/*
 * Checks the range of each key event and writes it to the fifo. A note-off that finds the fifo
 * full sets its bit in `pendingOffs` instead.
 */
#include "engine/KeyEventQueue.h"

void KeyEventQueue::noteOn (int channel, int note, int velocity)
{
    // Velocity 0 or less releases the note, as in MIDI.
    if (velocity <= 0)
    {
        noteOff (channel, note);
        return;
    }
    if (channel < 1 || channel > 16 || note < 0 || note > 127)
        return;

    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        events[(size_t) scope.startIndex1] = RawMidi::noteOn (channel, note, velocity);
}

void KeyEventQueue::noteOff (int channel, int note)
{
    if (channel < 1 || channel > 16 || note < 0 || note > 127)
        return;

    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
    {
        events[(size_t) scope.startIndex1] = RawMidi::noteOff (channel, note);
        return;
    }
    // One bit per channel and note: channel 2, note 60 gives key 188, which is bit 60 of word 2.
    const int key = (channel - 1) * 128 + note;
    pendingOffs[(size_t) (key / 64)].fetch_or (uint64_t{ 1 } << (key % 64), std::memory_order_acq_rel);
}

void KeyEventQueue::reset()
{
    fifo.reset();
    for (auto& word : pendingOffs)
        word.store (0);
}
