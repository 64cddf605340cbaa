#pragma once

#include "library/Seq.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

// How the step patterns are written into the saved tree and read back: a "SEQUENCER" element
// with one "TRACK" per track that has stored steps, one "STEP" per stored step.
namespace StateFormat
{
using Patterns = std::array<Seq::Pattern, 4>;

// The XML inside the framework's binary envelope (magic "VC2!", a little-endian length, the
// text); null for anything else. Text that is not valid UTF-8 is refused before parsing: the
// framework's XML parser reads past the end of a broken multi-byte sequence.
std::unique_ptr<juce::XmlElement> unwrap (const void* data, int sizeInBytes);

// An XML file as text checked like the state (a regular file, valid UTF-8, at most 4 MiB); null
// when it cannot be read or parsed. `rootOnly` reads the root element's attributes and stops there.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, bool rootOnly = false);

// A step is stored when it is on, has a note or has a lock.
bool isStored (const Seq::Step& step);

juce::ValueTree sequencerTree (const Patterns& patterns);

// Reads what it can; anything it cannot use keeps the defaults. Values are made safe to play:
// locks that are not finite are dropped and the rest are held in their parameter's range
// (`lockLow`/`lockHigh` by base index), velocity, gate and chance in the panel's ranges.
Patterns readPatterns (const juce::ValueTree& sequencer, const std::array<float, Seq::numLocks>& lockLow,
                       const std::array<float, Seq::numLocks>& lockHigh);

juce::String notesText (const Seq::Step& step);
juce::String locksText (const Seq::Step& step);
} // namespace StateFormat
