/*
 * Applies the track LFOs to the values the engine plays. resolve, before audio runs, links each
 * track base to its destination index and each destination to a parameter per track. In each
 * block, startBlock zeroes the global sums and runLfos runs for every track. Only after that do
 * globalValue and publishGlobal see the full global sum; trackValue needs only its own track's
 * runLfos. Amounts are in normalised units and are clamped to the range after they are added.
 */
#include "engine/Modulation.h"

#include <cmath>

namespace
{
// A value moved by a modulation amount in the parameter's normalised range.
float withModulation (const juce::RangedAudioParameter& p, float value, float amount)
{
    // A value at 0.3 normalised with an amount of 0.5 plays at 0.8; with 0.9 it is clamped to 1.0.
    if (! (std::abs (amount) >= 1e-6f)) // NaN is no modulation either
        return value;
    return p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.convertTo0to1 (value) + amount));
}

// Where a modulated knob stands, 0..1, for the displays; -1 while nothing modulates it.
float shownPosition (const juce::RangedAudioParameter& p, float amount)
{
    // The display starts from the framework's normalised value, not from a locked or MIDI-moved
    // value.
    return std::abs (amount) > 1e-6f ? juce::jlimit (0.0f, 1.0f, p.getValue() + amount) : -1.0f;
}
} // namespace

void Modulation::resolve (EngineTrack::Set& tracks, juce::AudioProcessorValueTreeState& parameters)
{
    const auto& destinations = ModEngine::destinations();
    const auto& bases = Tracks::bases();
    for (int b = 0; b < Tracks::numBases; ++b)
    {
        // A base that no destination names stays 0, so trackValue returns it unmodulated.
        destinationIndexByBase[(size_t) b] = 0;
        for (size_t d = 1; d < destinations.size(); ++d)
            if (destinations[d].id == bases[b])
                destinationIndexByBase[(size_t) b] = (int) d;
    }

    for (int t = 0; t < Tracks::count; ++t)
        for (size_t d = 1; d < destinations.size(); ++d)
        {
            const auto& id = destinations[d].id;
            const bool isBase = Tracks::baseIndex (id) >= 0;
            globalDestination[d] = ! isBase;
            // A base id resolves to this track's own parameter, any other id to the same global
            // parameter for every track; an id that matches no parameter gives nullptr and is
            // skipped later.
            tracks[(size_t) t].destinationParameters[d] =
                parameters.getParameter (isBase ? Tracks::id (t, id) : id);
        }
}

void Modulation::runLfos (EngineTrack& track, int numSamples)
{
    namespace B = Tracks::Base;
    const float y1 = track.lfos.advance (0, numSamples, track.sampleRate, track.effectiveValue (B::lfo1rate),
                                         (int) track.effectiveValue (B::lfo1wave));
    const float y2 = track.lfos.advance (1, numSamples, track.sampleRate, track.effectiveValue (B::lfo2rate),
                                         (int) track.effectiveValue (B::lfo2wave));

    auto& amounts = track.modulationAmounts;
    // The amounts are rebuilt each block. Two LFOs aimed at one destination add up: 0.3 × 1 plus
    // 0.2 × -0.5 gives 0.2.
    amounts.fill (0.0f);
    const int destinations = (int) ModEngine::destinations().size();
    const auto aim = [&] (float destination, float depth, float y)
    {
        // The destination value is truncated to an index; 0 (none) and anything past the list add
        // nothing.
        const int d = (int) destination;
        if (d >= 1 && d < destinations)
            amounts[(size_t) d] += depth * y;
    };
    aim (track.effectiveValue (B::lfo1dest), track.effectiveValue (B::lfo1depth), y1);
    aim (track.effectiveValue (B::lfo2dest), track.effectiveValue (B::lfo2depth), y2);

    for (size_t j = 1; j < (size_t) destinations; ++j)
    {
        const auto* p = track.destinationParameters[j];
        if (p == nullptr)
            continue;
        if (globalDestination[j])
        {
            // Global amounts add up across tracks and are shown only by publishGlobal, not per
            // track.
            globalAmounts[j] += amounts[j];
            continue;
        }
        track.modulationDisplay[j].store (shownPosition (*p, amounts[j]), std::memory_order_relaxed);
    }
}

float Modulation::trackValue (const EngineTrack& track, int base) const
{
    const float value = track.effectiveValue (base);
    const int destination = destinationIndexByBase[(size_t) base];
    if (destination <= 0)
        return value;
    return withModulation (*track.parameters[(size_t) base], value,
                           track.modulationAmounts[(size_t) destination]);
}

float Modulation::globalValue (const juce::RangedAudioParameter* parameter, const std::atomic<float>* raw,
                               int destination) const
{
    if (parameter == nullptr || raw == nullptr)
        return 0.0f;
    const float value = raw->load (std::memory_order_relaxed);
    // An index outside the destinations gives the raw value unmodulated.
    if (destination < 1 || destination >= maxDestinations)
        return value;
    return withModulation (*parameter, value, globalAmounts[(size_t) destination]);
}

void Modulation::publishGlobal (const EngineTrack& anyTrack)
{
    const auto destinations = ModEngine::destinations().size();
    for (size_t j = 1; j < destinations; ++j)
        if (const auto* p = anyTrack.destinationParameters[j]; globalDestination[j] && p != nullptr)
            globalDisplay[j].store (shownPosition (*p, globalAmounts[j]), std::memory_order_relaxed);
}
