/*
 * Maps parameter identifiers to a track and a base name and back. Track 0 uses the bare base name
 * and tracks 1..3 add the prefixes "t2_".."t4_". parse takes only a single digit 2..4 followed by
 * a known base, and treats anything else as global.
 */
#include "library/Tracks.h"

namespace Tracks
{
const juce::StringArray& bases()
{
    static const juce::StringArray list{
        "start",     "end",      "position", "scan",     "size",      "density",  "spray",    "shape",
        "pitch",     "detune",   "reverse",  "spread",   "attack",    "release",  "cutoff",   "reso",
        "ftype",     "drive",    "fenv",     "fdecay",   "keytrack",  "fmix",     "lfo1wave", "lfo1rate",
        "lfo1depth", "lfo1dest", "lfo2wave", "lfo2rate", "lfo2depth", "lfo2dest", "velocity", "retrig",
        "gain",      "sync",     "pan",      "send",     "input",     "hold",     "keylo",    "keyhi",
        "mute",      "solo",     "seqlen",   "seqrate",  "seqswing",  "seqdir"
    };
    // The list must follow the Base enum order, because baseIndex and the lock arrays use the
    // position in this list.
    jassert (list.size() == numBases);
    return list;
}

const juce::StringArray& inputNames()
{
    static const juce::StringArray list{ "LAYER", "FOCUS", "CYCLE", "MIDI CH" };
    return list;
}

int baseIndex (const juce::String& name)
{
    // The match is exact and case-sensitive.
    return bases().indexOf (name, false);
}

juce::String id (int track, const juce::String& name)
{
    if (track == 0)
        return name;
    // id (2, "cutoff") gives "t3_cutoff".
    return "t" + juce::String (track + 1) + "_" + name;
}

Parsed parse (const juce::String& identifier)
{
    if (identifier.length() > 3 && identifier[0] == 't' && identifier[2] == '_' && identifier[1] >= '2' &&
        identifier[1] <= '4')
    {
        const auto rest = identifier.substring (3);
        if (baseIndex (rest) >= 0)
            return { static_cast<int> (identifier[1] - '1'), rest };
    }

    if (baseIndex (identifier) >= 0)
        return { 0, identifier };

    // "t1_cutoff", "t5_gain" or an unknown name all give -1 with the whole identifier.
    return { -1, identifier };
}

int colourSlot (int track)
{
    static constexpr int slots[count] = { 4, 1, 3, 7 };
    // A track outside 0..3 takes the colour of the nearest end.
    return slots[juce::jlimit (0, count - 1, track)];
}
} // namespace Tracks
