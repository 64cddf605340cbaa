/*
 * Tests the built-in waveform generator, the peak summary of SampleData, and VelmoraProcessor's
 * loading and unloading of built-in waveforms on a track. Each shape from Waveforms::types() is
 * checked for format, name, a start at zero and a seamless loop. Peak counts are checked for
 * several buffer sizes and channel counts. The processor test follows one track through a refused
 * load, two accepted loads, a failed reload and two unloads, checking the sample, the hasSample
 * flag, the stored path and the start/end range after each.
 */
#include "library/Waveforms.h"
#include "engine/VelmoraProcessor.h"

#include <gtest/gtest.h>

TEST (Waveforms, EveryShapeStartsAtZeroAndLoopsWithoutAStep)
{
    // Each type name from types() must be accepted by generate(), giving mono, 96000 frames at 48
    // kHz (two seconds), flagged built-in and named as the upper-cased type plus " (BUILT-IN)".
    for (const auto& type : Waveforms::types())
    {
        auto data = Waveforms::generate (type);
        ASSERT_NE (data, nullptr) << type;
        const auto& b = data->buffer;
        EXPECT_EQ (b.getNumChannels(), 1);
        EXPECT_EQ (b.getNumSamples(), 96000);
        EXPECT_EQ (data->sampleRate, 48000.0);
        EXPECT_TRUE (data->builtIn);
        EXPECT_EQ (data->name, type.toUpperCase() + " (BUILT-IN)");
        EXPECT_NEAR (b.getSample (0, 0), 0.0f, 1e-6f) << type;

        // The jump from the last frame back to the first is no larger than a step inside.
        const float seam = std::abs (b.getSample (0, 0) - b.getSample (0, 95999));
        // The step from frame 0 to frame 1 sets the scale for the seam: the wrap from frame 95999
        // back to frame 0 must match it to within 1e-4.
        const float inside = std::abs (b.getSample (0, 1) - b.getSample (0, 0));
        EXPECT_NEAR (seam, inside, 1e-4f) << type;
        // findMinMax's end is the highest sample over all 96000 frames; no shape may exceed full
        // scale.
        EXPECT_LE (b.findMinMax (0, 0, 96000).getEnd(), 1.0f) << type;
    }
    EXPECT_NEAR (Waveforms::generate ("sine")->buffer.getSample (0, 24000), -0.8f, 1e-6f);
}

TEST (Waveforms, UnknownOrMiscasedTypesAreRefused)
{
    // Type names match case-sensitively, so "Sine" is refused while "sine" is accepted; an unknown
    // or empty name gives nullptr.
    EXPECT_EQ (Waveforms::generate ("Sine"), nullptr);
    EXPECT_EQ (Waveforms::generate ("noise"), nullptr);
    EXPECT_EQ (Waveforms::generate (""), nullptr);
}

TEST (SampleData, PeaksCoverTheWholeBuffer)
{
    struct Case
    {
        int channels;
        int frames;
        size_t expectedPeaks;
    };
    // Each case is channels, frames and the expected number of peaks; with 1000 frames there is
    // one peak per frame.
    const Case cases[]{ { 1, 44100, 1026 }, { 1, 96000, 1033 }, { 2, 1000, 1000 } };
    for (const auto& c : cases)
    {
        SampleData d;
        d.buffer.setSize (c.channels, c.frames);
        d.buffer.clear();
        // Only the last frame holds a value: -0.5 on channel 0 and 0.75 on channel 1. The last
        // peak's start must be the minimum and its end the maximum across channels, or 0 for mono,
        // where nothing is above zero.
        d.buffer.setSample (0, c.frames - 1, -0.5f);
        if (c.channels > 1)
            d.buffer.setSample (1, c.frames - 1, 0.75f);
        d.computePeaks();
        ASSERT_EQ (d.peaks.size(), c.expectedPeaks) << c.frames;
        EXPECT_FLOAT_EQ (d.peaks.back().getStart(), -0.5f);
        EXPECT_FLOAT_EQ (d.peaks.back().getEnd(), c.channels > 1 ? 0.75f : 0.0f);
    }
}

// Track index 1 owns the parameters prefixed "t2_". The third loadWaveform argument chooses
// whether start and end are reset to 0 and 1: false keeps 0.25, true resets.
TEST (Waveforms, LoadingInstallsTheSourceAndItsPath)
{
    VelmoraProcessor p;
    p.setParameterValue ("t2_start", 0.25f);
    p.setParameterValue ("t2_end", 0.5f);

    // A refused load returns false and leaves no sample, no flag and no t2_samplePath property.
    EXPECT_FALSE (p.loadWaveform (1, "Sine", true));
    EXPECT_FALSE (p.getTrack (1).hasSample.load());
    EXPECT_FALSE (p.getValueTreeState().state.hasProperty ("t2_samplePath"));

    ASSERT_TRUE (p.loadWaveform (1, "saw", false));
    EXPECT_TRUE (p.getTrack (1).hasSample.load());
    EXPECT_EQ (p.getTrack (1).sample->name, "SAW (BUILT-IN)");
    EXPECT_EQ (p.getTrack (1).sample->peaks.size(), 1033u);
    // The stored path of a built-in waveform is "builtin:" followed by its type name.
    EXPECT_EQ (p.getValueTreeState().state["t2_samplePath"].toString(), "builtin:saw");
    EXPECT_FLOAT_EQ (p.valueFor ("t2_start"), 0.25f); // kept without a range reset

    ASSERT_TRUE (p.loadWaveform (1, "sine", true));
    EXPECT_EQ (p.getValueTreeState().state["t2_samplePath"].toString(), "builtin:sine");
    EXPECT_FLOAT_EQ (p.valueFor ("t2_start"), 0.0f);
    EXPECT_FLOAT_EQ (p.valueFor ("t2_end"), 1.0f);

    EXPECT_FALSE (p.loadWaveform (1, "noise", true)); // a failed load keeps the source
    EXPECT_EQ (p.getTrack (1).sample->name, "SINE (BUILT-IN)");

    // Unloading clears the sample pointer, the flag and the path property together; unloading an
    // empty track again leaves it empty.
    p.unloadSample (1);
    EXPECT_FALSE (p.getTrack (1).hasSample.load());
    EXPECT_EQ (p.getTrack (1).sample, nullptr);
    EXPECT_FALSE (p.getValueTreeState().state.hasProperty ("t2_samplePath"));
    p.unloadSample (1); // an empty track stays empty
    EXPECT_FALSE (p.getTrack (1).hasSample.load());
}
