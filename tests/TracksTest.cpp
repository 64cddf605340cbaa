/*
 * Checks how a track index and a parameter base name map to an identifier and back. Tracks::id
 * prefixes the name with "tN_", where N is the index plus one, for every track but track 0.
 * Tracks::parse splits an identifier back into its index and base, or gives -1 with the identifier
 * unchanged. The last test runs every track with every base through both functions.
 */
#include "library/Tracks.h"

#include <gtest/gtest.h>

TEST (Tracks, IdPrefixesEveryTrackButTheFirst)
{
    struct Case
    {
        int track;
        const char* name;
        const char* expected;
    };
    // Indices count from zero and prefixes from one, so track 3 gets "t4_".
    const Case cases[]{
        { 0, "cutoff", "cutoff" },    { 1, "hold", "t2_hold" },   { 2, "keylo", "t3_keylo" },
        { 3, "cutoff", "t4_cutoff" }, { 1, "tempo", "t2_tempo" }, // the helper does not know which names are global
        { 0, "tempo", "tempo" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Tracks::id (c.track, c.name), c.expected) << c.track << " " << c.name;
}

TEST (Tracks, ParseSplitsTrackAndBase)
{
    struct Case
    {
        const char* id;
        int track;
        const char* base;
    };
    // Plain "cutoff" parses as track 0, but "tempo", "mix" and "samplePath" give -1. "t2_tempo",
    // "t2_Cutoff", "t2_" and "t5_cutoff" give -1 too. So parse accepts only the per-track bases it
    // knows, with a prefix from t2 to t4, and not every split at an underscore.
    const Case cases[]{
        { "cutoff", 0, "cutoff" },          { "t2_hold", 1, "hold" },
        { "t3_keylo", 2, "keylo" },         { "t4_position", 3, "position" },
        { "t1_cutoff", -1, "t1_cutoff" },   { "t5_cutoff", -1, "t5_cutoff" },
        { "t2_tempo", -1, "t2_tempo" },     { "mix", -1, "mix" },
        { "tempo", -1, "tempo" },           { "t2_", -1, "t2_" },
        { "t2_Cutoff", -1, "t2_Cutoff" },   { "", -1, "" },
        { "samplePath", -1, "samplePath" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = Tracks::parse (c.id);
        EXPECT_EQ (parsed.track, c.track) << c.id;
        EXPECT_EQ (parsed.base, c.base) << c.id;
    }
}

TEST (Tracks, EveryIdentifierRoundTrips)
{
    for (int t = 0; t < Tracks::count; ++t)
        for (const auto& base : Tracks::bases())
        {
            const auto parsed = Tracks::parse (Tracks::id (t, base));
            EXPECT_EQ (parsed.track, t);
            EXPECT_EQ (parsed.base, base);
        }
}
