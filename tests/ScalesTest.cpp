/*
 * Tests the Scales table rows and names and the mood text. It also tests snap, which moves a note
 * to the nearest scale note, and keyToNote, which turns key indices into notes of a scale placed
 * near middle C. Last, it tests how the processor clamps the scale and root it is given and stores
 * them, together with the snap flag, as value-tree properties.
 */
#include "sequencing/Scales.h"
#include "engine/VelmoraProcessor.h"

#include <gtest/gtest.h>

TEST (Scales, TableRowsAndNames)
{
    const auto& all = Scales::all();
    // The table has 20 rows. Row 0, Chromatic, has no intervals, and the snap and key tests show
    // it treats every semitone as a scale note.
    ASSERT_EQ (all.size(), 20u);
    EXPECT_EQ (all[0].name, "Chromatic");
    EXPECT_TRUE (all[0].intervals.empty());
    EXPECT_EQ (all[9].shortName, "PENT MIN");
    EXPECT_EQ (all[9].intervals, (std::vector<int>{ 0, 3, 5, 7, 10 }));
    EXPECT_EQ (all[17].intervals, (std::vector<int>{ 0, 1, 4, 6, 9, 11 }));
    // Every other row must start on the root (0) and list its intervals in ascending order.
    for (const auto& s : all)
        if (! s.intervals.empty())
        {
            EXPECT_EQ (s.intervals.front(), 0) << s.name;
            EXPECT_TRUE (std::is_sorted (s.intervals.begin(), s.intervals.end())) << s.name;
        }
    EXPECT_EQ (Scales::rootNames().joinIntoString (" "), "C C# D D# E F F# G G# A A# B");
    // Row 0 has no mood, while indices 40 and -1, outside 0–19 on both sides, give the same
    // non-empty text.
    EXPECT_EQ (Scales::mood (0), "");
    EXPECT_EQ (Scales::mood (4), "dark, cinematic");
    EXPECT_EQ (Scales::mood (40), "night, meditative");
    EXPECT_EQ (Scales::mood (-1), "night, meditative");
}

TEST (Scales, SnapTakesTheNearestScaleNoteAndTheLowerOnATie)
{
    struct Case
    {
        int scale, root, note, expected;
    };
    // C major with C# gives 60 because C (1 below) is nearer than D (1 above) only by the tie
    // rule. F# at 66 likewise ties between F and G and takes the lower note. Indices 20 and -1 lie
    // outside the table and leave the note unchanged.
    const Case cases[]{
        { 1, 0, 61, 60 },                   // C major: C# to C
        { 1, 0, 66, 65 },                   // F# to F
        { 1, 0, 64, 64 },                   // E stays
        { 0, 0, 61, 61 },                   // Chromatic changes nothing
        { 20, 0, 61, 61 },                  // nor does an index past the table
        { -1, 0, 61, 61 },  { 8, 2, 0, 2 }, // D major pentatonic at the bottom: only upwards
        { 8, 2, 127, 126 },                 // and at the top only downwards
        { 9, 9, 58, 57 },                   // A minor pentatonic: A# to A
        { 12, 0, 61, 60 },                  // Whole Tone, C#: C and D are equally near, the lower wins
    };
    for (const auto& c : cases)
        EXPECT_EQ (Scales::snap (c.scale, c.root, c.note), c.expected)
            << "scale " << c.scale << " root " << c.root << " note " << c.note;
}

TEST (Scales, KeysPlayTheScaleFromNearMiddleC)
{
    struct Case
    {
        const char* what;
        int scale, root, octave;
        std::vector<int> notes; // keys 0, 1, 2 …
    };
    // C minor pentatonic uses intervals {0,3,5,7,10} from row 9, giving keys 0–4 as 60, 63, 65, 67
    // and 70. Key 5 wraps to 72, an octave above the root. An octave of -2 moves everything by 24,
    // so C starts at 36.
    const Case cases[]{
        { "C minor pentatonic", 9, 0, 0, { 60, 63, 65, 67, 70, 72 } },
        { "Chromatic ignores the root", 0, 9, 0, { 60, 61, 62, 63 } },
        { "root A starts below middle C", 2, 9, 0, { 57, 59, 60 } },
        { "Whole Tone wraps after six keys", 12, 0, 0, { 60, 62, 64, 66, 68, 70, 72 } },
        { "octave shift", 1, 0, -2, { 36, 38, 40 } },
    };
    for (const auto& c : cases)
        for (size_t k = 0; k < c.notes.size(); ++k)
            EXPECT_EQ (Scales::keyToNote (c.scale, c.root, c.octave, (int) k), c.notes[k])
                << c.what << ", key " << k;

    // D is placed 2 above middle C (62), whereas A goes to 57 rather than 69, so the root lands
    // nearest to 60. The eighth key of a seven-note scale is 62 + 12 = 74.
    EXPECT_EQ (Scales::keyToNote (1, 2, 0, 7), 74) << "D major, the eighth key";
    EXPECT_EQ (Scales::keyToNote (1, 2, 0, 0), 62);
}

TEST (Scales, TheProcessorClampsAndStoresTheSetting)
{
    VelmoraProcessor p;
    auto& state = p.getValueTreeState().state;
    // Scale 25 clamps to the last row (19) and root 14 to 11. Negative values clamp to 0. Both the
    // getters and the stored properties show the clamped values.
    p.setScale (25, 14);
    EXPECT_EQ (p.getScaleType(), 19);
    EXPECT_EQ (p.getScaleRoot(), 11);
    EXPECT_EQ ((int) state.getProperty ("scaleType"), 19);
    EXPECT_EQ ((int) state.getProperty ("scaleRoot"), 11);

    p.setScale (-3, -1);
    EXPECT_EQ (p.getScaleType(), 0);
    EXPECT_EQ (p.getScaleRoot(), 0);
    EXPECT_EQ ((int) state.getProperty ("scaleType"), 0);

    p.setSnapMidi (true);
    EXPECT_TRUE (p.getSnapMidi());
    EXPECT_TRUE ((bool) state.getProperty ("snapMidi"));
}
