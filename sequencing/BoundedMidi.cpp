/*
 * Reserves the buffer once so that later adds on the audio thread stay within that room. `add`
 * checks each event against two limits and remembers a dropped release, which `finish` turns into
 * a single all-notes-off.
 */
#include "sequencing/BoundedMidi.h"

namespace
{
// A stored event: sample position (4 bytes), size (2 bytes) and at most 3 data bytes.
constexpr int bytesPerEvent = 4 + 2 + 3;
} // namespace

BoundedMidi::BoundedMidi()
{
    buffer.ensureSize ((size_t) (bytesPerEvent * (maxEvents + 1))); // one spare for `finish`
}

void BoundedMidi::clear()
{
    buffer.clear();
    count = 0;
    lostRelease = false;
}

bool BoundedMidi::add (const RawMidi& message, int samplePosition)
{
    if (! message.valid)
        return false;

    const bool release = message.isRelease();
    // With 2048 events of room the regular limit is 1536, so a 1537th note-on is dropped while
    // note-offs are still taken up to 2048.
    if (count >= maxEvents || (count >= regularLimit && ! release))
    {
        lostRelease = lostRelease || release;
        return false;
    }

    uint8_t bytes[3];
    message.copyTo (bytes);
    buffer.addEvent (bytes, message.size(), samplePosition);
    ++count;
    return true;
}

void BoundedMidi::finish (int lastSample)
{
    if (! lostRelease)
        return;
    lostRelease = false;
    // Controller 123 (all notes off), sent on channel 1.
    const uint8_t allNotesOff[3]{ 0xb0, 123, 0 };
    buffer.addEvent (allNotesOff, 3, lastSample);
    ++count;
}
