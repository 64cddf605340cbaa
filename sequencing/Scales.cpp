/*
 * Keeps one table of scales, each with a mood line. `all` copies the scales out of it once, and
 * `snap` and `keyToNote` look a scale up by its index, with index 0 (or any index outside the
 * table) playing every semitone. Pitch classes are counted from the root, so one interval list
 * serves every key.
 */
#include "sequencing/Scales.h"

#include <algorithm>

namespace Scales
{
namespace
{
struct Row
{
    Scale scale;
    const char* mood;
};

const std::vector<Row>& rows()
{
    // The row order fixes the indices that `snap`, `keyToNote` and `mood` take; row 0 must stay
    // Chromatic, since the first two treat index 0 as no scale.
    static const std::vector<Row> table{
        { { "Chromatic", "CHROMATIC", {} }, "" },
        { { "Major", "MAJOR", { 0, 2, 4, 5, 7, 9, 11 } }, "bright" },
        { { "Minor", "MINOR", { 0, 2, 3, 5, 7, 8, 10 } }, "melancholic" },
        { { "Dorian", "DORIAN", { 0, 2, 3, 5, 7, 9, 10 } }, "soulful" },
        { { "Phrygian", "PHRYGIAN", { 0, 1, 3, 5, 7, 8, 10 } }, "dark, cinematic" },
        { { "Lydian", "LYDIAN", { 0, 2, 4, 6, 7, 9, 11 } }, "dreamy, floating" },
        { { "Mixolydian", "MIXOLYD", { 0, 2, 4, 5, 7, 9, 10 } }, "warm, open" },
        { { "Harmonic Minor", "HARM MIN", { 0, 2, 3, 5, 7, 8, 11 } }, "epic, cinematic" },
        { { "Major Pentatonic", "PENT MAJ", { 0, 2, 4, 7, 9 } }, "pure, ambient" },
        { { "Minor Pentatonic", "PENT MIN", { 0, 3, 5, 7, 10 } }, "deep, ambient" },
        { { "Hirajoshi", "HIRAJOSHI", { 0, 2, 3, 7, 8 } }, "japanese" },
        { { "In Sen", "IN SEN", { 0, 1, 5, 7, 10 } }, "japanese, mysterious" },
        { { "Whole Tone", "WHOLE TONE", { 0, 2, 4, 6, 8, 10 } }, "weightless" },
        { { "Raga Bhairav", "BHAIRAV", { 0, 1, 4, 5, 7, 8, 11 } }, "dawn, devotional" },
        { { "Raga Yaman", "YAMAN", { 0, 2, 4, 6, 7, 9, 11 } }, "evening, serene" },
        { { "Raga Bhairavi", "BHAIRAVI", { 0, 1, 3, 5, 7, 8, 10 } }, "tender, devotional" },
        { { "Raga Todi", "TODI", { 0, 1, 3, 6, 7, 8, 11 } }, "intense, morning" },
        { { "Raga Marwa", "MARWA", { 0, 1, 4, 6, 9, 11 } }, "sunset, longing" },
        { { "Raga Purvi", "PURVI", { 0, 1, 4, 6, 7, 8, 11 } }, "dusk, mystical" },
        { { "Raga Malkauns", "MALKAUNS", { 0, 3, 5, 8, 10 } }, "night, meditative" },
    };
    return table;
}

bool inScale (const Scale& s, int root, int note)
{
    // The second modulo keeps notes below the root in range: note 58 with root 60 gives (-2 % 12 +
    // 12) % 12 = 10.
    const int pitchClass = ((note - root) % 12 + 12) % 12;
    return std::find (s.intervals.begin(), s.intervals.end(), pitchClass) != s.intervals.end();
}
} // namespace

const std::vector<Scale>& all()
{
    static const std::vector<Scale> scales = []
    {
        std::vector<Scale> list;
        for (const auto& row : rows())
            list.push_back (row.scale);
        return list;
    }();
    return scales;
}

const juce::StringArray& rootNames()
{
    static const juce::StringArray names{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

juce::String mood (int index)
{
    const auto last = rows().size() - 1;
    // The cast through unsigned turns a negative index into a huge value, so `min` sends it to the
    // last row too.
    return rows()[std::min ((size_t) (unsigned int) index, last)].mood;
}

int snap (int scale, int root, int note)
{
    if (scale <= 0 || scale >= (int) all().size())
        return note;
    const auto& s = all()[(size_t) scale];
    // Searches outward one semitone at a time, trying below before above, which settles ties low.
    // For example, Major with root C and note 61 checks 60 first at d = 1 and returns it.
    for (int d = 0; d < 12; ++d)
    {
        if (note - d >= 0 && inScale (s, root, note - d))
            return note - d;
        if (note + d <= 127 && inScale (s, root, note + d))
            return note + d;
    }
    return note;
}

int indexOf (const juce::String& name)
{
    const auto& scales = all();
    for (size_t i = 0; i < scales.size(); ++i)
        if (scales[i].name == name)
            return (int) i;
    return -1;
}

int keyToNote (int scale, int root, int octave, int key)
{
    const int base = 60 + 12 * octave;
    // Negative keys play key 0.
    key = std::max (0, key);
    if (scale <= 0 || scale >= (int) all().size())
        return base + key;

    const auto& intervals = all()[(size_t) scale].intervals;
    const int n = (int) intervals.size();
    // Key 9 of Major (7 notes) with root D and octave 0 gives h = 1, interval 4 and 60 + 12 + 2 +
    // 4 = 78.
    const int h = key / n;
    // Roots above F# are taken an octave down so the scale starts near middle C: root A gives -3,
    // and key 0 plays 57.
    const int r = root <= 6 ? root : root - 12;
    return base + 12 * h + r + intervals[(size_t) (key - h * n)];
}
} // namespace Scales
