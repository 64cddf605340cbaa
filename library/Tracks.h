#pragma once

#include <juce_core/juce_core.h>

// Track numbering and the identifier scheme that gives each track its own copy of the
// per-track parameters: track 0 owns the bare base names, tracks 1..3 use "t2_".."t4_".
namespace Tracks
{
constexpr int count = 4;
constexpr int numBases = 46;

// Index of each base name in bases(); also the index of a track's lock values.
namespace Base
{
enum Index : int
{
    start,
    end,
    position,
    scan,
    size,
    density,
    spray,
    shape,
    pitch,
    detune,
    reverse,
    spread,
    attack,
    release,
    cutoff,
    reso,
    ftype,
    drive,
    fenv,
    fdecay,
    keytrack,
    fmix,
    lfo1wave,
    lfo1rate,
    lfo1depth,
    lfo1dest,
    lfo2wave,
    lfo2rate,
    lfo2depth,
    lfo2dest,
    velocity,
    retrig,
    gain,
    sync,
    pan,
    send,
    input,
    hold,
    keylo,
    keyhi,
    mute,
    solo,
    seqlen,
    seqrate,
    seqswing,
    seqdir,
    numBases
};
}
static_assert (Base::numBases == numBases);

struct Parsed
{
    int track = -1;    // 0..3, or -1 for a global (or unknown) identifier
    juce::String base; // the base name, or the whole identifier when track is -1
};

const juce::StringArray& bases();
const juce::StringArray& inputNames();

// Index of a base name in bases(), or -1.
int baseIndex (const juce::String& name);

juce::String id (int track, const juce::String& name);
Parsed parse (const juce::String& id);

// The palette index of a track's colour: cyan, amber, green, pink for tracks 1..4.
int colourSlot (int track);
} // namespace Tracks
