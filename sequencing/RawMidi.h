#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

// One short MIDI event read straight from a MidiBuffer's bytes. The audio thread reads events
// this way: building a juce::MidiMessage copies anything longer than 8 bytes to the heap.
// Events that are not well-formed channel messages (SysEx, system messages, data bytes of
// 128 or more, missing bytes) read as invalid and are passed over.
struct RawMidi
{
    uint8_t status = 0, data1 = 0, data2 = 0;
    bool valid = false;

    static RawMidi read (const uint8_t* data, int numBytes)
    {
        RawMidi m;
        if (data == nullptr || numBytes < 1 || data[0] < 0x80 || data[0] >= 0xf0)
            return m;

        const int type = data[0] & 0xf0;
        const int needed = (type == 0xc0 || type == 0xd0) ? 2 : 3;
        if (numBytes < needed)
            return m;
        for (int i = 1; i < needed; ++i)
            if (data[i] >= 0x80)
                return m;

        m.status = data[0];
        m.data1 = data[1];
        m.data2 = needed == 3 ? data[2] : 0;
        m.valid = true;
        return m;
    }

    static RawMidi read (const juce::MidiMessageMetadata& meta) { return read (meta.data, meta.numBytes); }

    // Channels 1..16, notes 0..127 (out-of-range values are masked into range).
    static RawMidi noteOn (int channel, int note, int velocity)
    {
        const uint8_t bytes[3]{ (uint8_t) (0x90 | ((channel - 1) & 0x0f)), (uint8_t) (note & 0x7f),
                                (uint8_t) std::clamp (velocity, 1, 127) };
        return read (bytes, 3);
    }
    static RawMidi noteOff (int channel, int note)
    {
        const uint8_t bytes[3]{ (uint8_t) (0x80 | ((channel - 1) & 0x0f)), (uint8_t) (note & 0x7f), 0 };
        return read (bytes, 3);
    }

    int type() const { return status & 0xf0; }
    int channel() const { return (status & 0x0f) + 1; } // 1..16
    int note() const { return data1; }
    int velocity() const { return data2; }

    bool isNoteOn() const { return valid && type() == 0x90 && data2 > 0; }
    bool isNoteOff() const { return valid && (type() == 0x80 || (type() == 0x90 && data2 == 0)); }
    bool isController() const { return valid && type() == 0xb0; }
    int controller() const { return data1; }
    int controllerValue() const { return data2; }
    bool isController (int number) const { return isController() && data1 == number; }

    // Messages that end sound: they must never be dropped, or a note could hang.
    bool isRelease() const
    {
        return isNoteOff() || isController (120) || isController (123) || (isController (64) && data2 < 64);
    }

    int size() const { return (type() == 0xc0 || type() == 0xd0) ? 2 : 3; }
    void copyTo (uint8_t* out) const
    {
        out[0] = status;
        out[1] = data1;
        out[2] = data2;
    }
};
