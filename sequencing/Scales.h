#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The scale table, the root names, snapping a note into a scale and the note each of the
// panel's keys plays.
namespace Scales
{
struct Scale
{
    juce::String name;
    juce::String shortName;
    std::vector<int> intervals; // semitones above the root, ascending; empty for Chromatic
};

const std::vector<Scale>& all();
// The index of the scale with this name, or -1.
int indexOf (const juce::String& name);
const juce::StringArray& rootNames(); // "C" … "B", index = pitch class

// A few words on the scale's character; indices past the table (negative ones included)
// give the last row's.
juce::String mood (int index);

// The scale note nearest to `note`, the lower one on a tie; `note` itself for Chromatic or an
// index outside the table.
int snap (int scale, int root, int note);

// The note that key `key` (0, 1, 2 …) plays at octave shift `octave`: the scale's notes upwards
// from the root near middle C; Chromatic plays every semitone from middle C.
int keyToNote (int scale, int root, int octave, int key);
} // namespace Scales
