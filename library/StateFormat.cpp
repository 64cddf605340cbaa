/*
 * Converts between the four step patterns and the saved value tree, and turns a raw state block or
 * file into parsed XML after checking its size and its UTF-8. sequencerTree writes only stored
 * steps, with notes as a comma list and locks as "base:value" entries joined by semicolons.
 * readPatterns reverses this, starting from default steps and clamping every value it accepts.
 * Locks are keyed by Tracks base names, so the order of bases() and the lock array indexes must
 * stay matched.
 */
#include "library/StateFormat.h"

#include "library/Tracks.h"
#include "library/Utf8.h"
#include "platform/Paths.h"

#include <cmath>

namespace StateFormat
{
// The header is eight bytes: the magic at byte 0 and the text length at byte 4, both
// little-endian. A block of eight bytes or fewer holds no text and is refused.
std::unique_ptr<juce::XmlElement> unwrap (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length <= 0)
        return nullptr;
    const char* text = static_cast<const char*> (data) + 8;
    // A stated length larger than the block is cut to what the block holds. With sizeInBytes 100
    // and a length of 200, 92 bytes are read.
    int bytes = std::min (sizeInBytes - 8, length);
    while (bytes > 0 && text[bytes - 1] == 0)
        --bytes; // a terminating zero ends the text; one inside it is refused below
    if (! Utf8::isValid (text, (size_t) bytes))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, bytes));
}

// The size is checked before opening, and the read is capped at one byte over the limit. Together
// these refuse a file that grows past 4 MiB after its size was taken.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, bool rootOnly)
{
    // A preset or multi is a few hundred kilobytes at most; a FIFO or a device is never read.
    constexpr juce::int64 maximumBytes = 4 << 20;
    if (! Paths::isRegularFile (file) || file.getSize() > maximumBytes)
        return nullptr;
    juce::MemoryBlock data;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;
    in.readIntoMemoryBlock (data, maximumBytes + 1);
    if (data.getSize() == 0 || data.getSize() > (size_t) maximumBytes)
        return nullptr;
    const auto* text = static_cast<const char*> (data.getData());
    auto bytes = data.getSize();
    // Trailing zero bytes are trimmed as in unwrap, because Utf8::isValid refuses any zero byte.
    while (bytes > 0 && text[bytes - 1] == 0)
        --bytes;
    if (! Utf8::isValid (text, bytes))
        return nullptr;
    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) bytes));
    return document.getDocumentElement (rootOnly);
}

// Velocity, gate and chance alone do not make a step stored. A step that is off, with no notes and
// no locks, reads back with those three at their defaults.
bool isStored (const Seq::Step& step)
{
    if (step.on || step.hasNotes())
        return true;
    // NaN marks an empty lock slot, as filled by Step::noLocks().
    for (float lock : step.locks)
        if (! std::isnan (lock))
            return true;
    return false;
}

juce::String notesText (const Seq::Step& step)
{
    juce::StringArray notes;
    for (int n : step.notes)
        if (n >= 0)
            notes.add (juce::String (n));
    return notes.joinIntoString (",");
}

// The slot index picks the name, so a lock in the cutoff slot is written under "cutoff", followed
// by a colon and its value.
juce::String locksText (const Seq::Step& step)
{
    juce::StringArray entries;
    const auto& bases = Tracks::bases();
    for (size_t b = 0; b < step.locks.size(); ++b)
        if (! std::isnan (step.locks[b]))
            entries.add (bases[(int) b] + ":" + juce::String ((double) step.locks[b]));
    return entries.joinIntoString (";");
}

juce::ValueTree sequencerTree (const Patterns& patterns)
{
    juce::ValueTree sequencer ("SEQUENCER");
    for (int t = 0; t < (int) patterns.size(); ++t)
    {
        juce::ValueTree track ("TRACK");
        // The track number is written because tracks with no stored step are left out, so position
        // alone would shift the later tracks.
        track.setProperty ("i", t, nullptr);
        for (int s = 0; s < Seq::numSteps; ++s)
        {
            const auto& step = patterns[(size_t) t][(size_t) s];
            if (! isStored (step))
                continue;
            juce::ValueTree node ("STEP");
            node.setProperty ("s", s, nullptr);
            node.setProperty ("on", step.on ? 1 : 0, nullptr);
            node.setProperty ("notes", notesText (step), nullptr);
            node.setProperty ("vel", step.vel, nullptr);
            node.setProperty ("gate", step.gate, nullptr);
            node.setProperty ("prob", step.prob, nullptr);
            node.setProperty ("locks", locksText (step), nullptr);
            track.appendChild (node, nullptr);
        }
        if (track.getNumChildren() > 0)
            sequencer.appendChild (track, nullptr);
    }
    return sequencer;
}

namespace
{
int intOf (const juce::ValueTree& node, const char* name, int fallback)
{
    // A missing property gives the fallback. Text that is present but not a number gives what
    // getIntValue makes of it, 0 for plain letters.
    return node.hasProperty (name) ? node.getProperty (name).toString().getIntValue() : fallback;
}

Seq::Step readStep (const juce::ValueTree& node, const std::array<float, Seq::numLocks>& lockLow,
                    const std::array<float, Seq::numLocks>& lockHigh)
{
    Seq::Step step;
    // A missing "on" reads as off.
    step.on = node.getProperty ("on").toString().getIntValue() != 0;

    // An empty text holds no notes; at most four are taken.
    const auto tokens = juce::StringArray::fromTokens (node.getProperty ("notes").toString(), ",", "");
    int slot = 0;
    for (const auto& token : tokens)
    {
        if (slot >= Seq::maxNotes)
            break;
        // Blank tokens take no slot, so later notes still fill the slots in order.
        if (token.trim().isEmpty())
            continue;
        // Notes are held in the MIDI range, so "200" reads as 127.
        step.notes[(size_t) slot++] = juce::jlimit (0, 127, token.getIntValue());
    }

    step.vel = juce::jlimit (1, 127, intOf (node, "vel", 100));
    // Gate is a percent of one step, so 800 lets a note last eight steps.
    step.gate = juce::jlimit (5, 800, intOf (node, "gate", 50));
    step.prob = juce::jlimit (0, 100, intOf (node, "prob", 100));

    const auto entries = juce::StringArray::fromTokens (node.getProperty ("locks").toString(), ";", "");
    for (const auto& entry : entries)
    {
        const int colon = entry.indexOfChar (':');
        if (colon < 0)
            continue;
        // The name must match a base exactly, including case. An unknown name gives -1 and the
        // entry is dropped.
        const int base = Tracks::baseIndex (entry.substring (0, colon));
        const double value = entry.substring (colon + 1).getDoubleValue();
        if (base < 0 || ! std::isfinite (value))
            continue;
        // Were a base's range 0..1, an entry holding 1.5 would read back as 1.
        step.locks[(size_t) base] =
            juce::jlimit (lockLow[(size_t) base], lockHigh[(size_t) base], (float) value);
    }
    return step;
}
} // namespace

Patterns readPatterns (const juce::ValueTree& sequencer, const std::array<float, Seq::numLocks>& lockLow,
                       const std::array<float, Seq::numLocks>& lockHigh)
{
    // Value-initialised, so every step starts with the Step defaults: off, no notes, no locks.
    Patterns patterns{};
    for (const auto& track : sequencer)
    {
        // An out-of-range track number lands on track 0 or 3. A later TRACK with the same number
        // overwrites the steps it shares with the earlier one.
        const int t = juce::jlimit (0, 3, intOf (track, "i", 0));
        for (const auto& node : track)
        {
            const int index = intOf (node, "s", 0);
            if (index < 0 || index >= Seq::numSteps)
                continue;
            // When two STEP nodes name the same index, the later one wins.
            patterns[(size_t) t][(size_t) index] = readStep (node, lockLow, lockHigh);
        }
    }
    return patterns;
}
} // namespace StateFormat
