#pragma once

#include "sequencing/RawMidi.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// Notes of the on-screen keys and the computer keyboard, handed from the message thread (the
// one writer) to the audio thread (the one reader) without a lock. A full queue drops note-ons;
// note-offs that do not fit are kept as flags and still arrive, so a key can never hang.
class KeyEventQueue
{
public:
    static constexpr int capacity = 256;

    // Message thread. Velocity 1..127 plays the note; 0 releases it. Channels are 1..16.
    void noteOn (int channel, int note, int velocity);
    void noteOff (int channel, int note);

    // Audio thread: calls `handle (RawMidi, index, total)` for every waiting event, in order.
    template <typename Handler>
    void drain (Handler&& handle)
    {
        const int ready = fifo.getNumReady();
        int index = 0;
        const auto scope = fifo.read (ready);
        scope.forEach ([&] (int slot) { handle (events[(size_t) slot], index++, ready); });

        for (size_t word = 0; word < pendingOffs.size(); ++word)
        {
            auto bits = pendingOffs[word].exchange (0, std::memory_order_acq_rel);
            while (bits != 0)
            {
                const int bit = __builtin_ctzll (bits);
                bits &= bits - 1;
                const int key = (int) word * 64 + bit;
                handle (RawMidi::noteOff (key / 128 + 1, key % 128), ready, ready);
            }
        }
    }

    // Forgets everything waiting; only while the audio thread is not reading (device stopped).
    void reset();

private:
    juce::AbstractFifo fifo{ capacity };
    std::array<RawMidi, capacity> events{};
    std::array<std::atomic<uint64_t>, 16 * 128 / 64> pendingOffs{}; // channel × note
};
