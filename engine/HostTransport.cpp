#include "engine/HostTransport.h"

#include <algorithm>
#include <cmath>

HostTransport::HostTransport (Display& d, std::atomic<bool>& playing) : display (d), hostPlaying (playing) {}

HostTransport::Reading HostTransport::read (juce::AudioPlayHead* head, double parameterBpm,
                                            int pieceStart) const
{
    Reading reading;
    reading.bpm = parameterBpm;
    if (head == nullptr)
        return reading;
    const auto position = head->getPosition();
    if (! position)
        return reading;

    // A tempo of zero or less, or not a number, would stop or reverse the beat clock; an
    // absurdly fast one would ask for millions of steps in one block.
    if (const auto hostBpm = position->getBpm();
        hostBpm.hasValue() && std::isfinite (*hostBpm) && *hostBpm > 0.0)
    {
        reading.bpm = std::clamp (*hostBpm, 1.0, 999.0);
        reading.hostTempo = true;
    }
    // Positions past a billion beats (decades of music) are not a host's real answer. Every
    // piece of a block reads the host's one position for the block's start; a later piece is
    // that far ahead of it.
    if (const auto ppq = position->getPpqPosition();
        ppq.hasValue() && std::abs (*ppq) < 1.0e9 && position->getIsPlaying())
        reading.position = *ppq + (double) pieceStart * reading.bpm / 60.0 / block.sampleRate;
    return reading;
}

void HostTransport::advance (const Reading& reading, bool internalPlaying, const Sequencer& sequencer,
                             int numSamples)
{
    block.beatsPerSample = reading.bpm / 60.0 / block.sampleRate;
    if (reading.position.has_value())
    {
        block.playing = true;
        block.blockStart =
            sequencer.continuedPastHostRounding() ? sequencer.getWindowStart() : *reading.position;
    }
    else
    {
        block.playing = internalPlaying;
        block.blockStart = internalPlaying ? sequencer.getWindowStart() : block.freeBeatClock;
    }
    block.freeBeatClock += block.beatsPerSample * numSamples;

    hostPlaying.store (reading.position.has_value(), std::memory_order_relaxed);
    display.bpm.store (reading.bpm, std::memory_order_relaxed);
    display.hostTempo.store (reading.hostTempo, std::memory_order_relaxed);
    display.position.store (block.blockStart, std::memory_order_relaxed);
    display.playing.store (block.playing, std::memory_order_relaxed);
}
