#pragma once

#include "sequencing/Sequencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

// Where the music is in each block: the host's tempo and position when it plays, else the
// internal clock; the beat time the grain engines sync to; and what the tempo display and the
// screen show of it. Audio thread, except `Display` (read by the panel).
class HostTransport
{
public:
    // Timing of the current block, shared by the tracks' grain engines.
    struct Block
    {
        double blockStart = 0.0;
        double beatsPerSample = 0.0;
        double freeBeatClock = 0.0;
        double sampleRate = 44100.0;
        bool playing = false;
    };

    // What the tempo display and the screen show of the transport.
    struct Display
    {
        std::atomic<double> bpm{ 110.0 };
        std::atomic<bool> hostTempo{ false };
        std::atomic<double> position{ 0.0 };
        std::atomic<bool> playing{ false };
    };

    // What the host says of the block: its tempo (else the tempo parameter's), and its
    // position when it plays.
    struct Reading
    {
        double bpm = 110.0;
        std::optional<double> position;
        bool hostTempo = false;
    };

    HostTransport (Display& display, std::atomic<bool>& hostPlaying);

    void prepare (double sampleRate) { block.sampleRate = sampleRate; }

    // `pieceStart`: where this piece begins in the host's block, when a block larger than the
    // prepared size is rendered in pieces; the host's position is advanced by that much.
    Reading read (juce::AudioPlayHead* head, double parameterBpm, int pieceStart) const;
    // After the sequencer ran: the block's beat time, then the free clock moves on.
    void advance (const Reading& reading, bool internalPlaying, const Sequencer& sequencer, int numSamples);

    const Block& get() const { return block; }

private:
    Block block;
    Display& display;
    std::atomic<bool>& hostPlaying;
};
