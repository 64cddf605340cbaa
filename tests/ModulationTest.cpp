/*
 * Drives the processor block by block, either through a ProcessorRig or a bare processor, and
 * after each block reads the LFO values and phases the displays show, or the modulated parameter
 * values. The lfo helper writes the four per-LFO parameters of one track, so each test only picks
 * a wave, rate, destination and depth. The checks cover square timing, four plain waves against
 * formulas of their own shown phase, sample-and-hold and drift ranges, how amounts from several
 * LFOs and tracks add on one destination, and finite output under any locked value.
 */
#include "helpers/Measure.h"
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

// The tracks' LFOs through the processor's block: stepping, waves, where their amounts go and
// what the displays show.
namespace
{
// Destination numbers as the dest parameter takes them; the same numbers index a track's
// modulationAmounts and go to modulatedGlobal below.
constexpr float cutoffDestination = 11, delayDestination = 14;

// which is 1 or 2 and builds ids such as "lfo1wave", while getShownValue takes it zero-based, so
// LFO 1 reads back as index 0. The wave is passed as a float like every other parameter value.
void lfo (ProcessorRig& rig, int track, int which, int wave, float rate, float destination, float depth)
{
    const juce::String prefix = "lfo" + juce::String (which);
    rig.set (Tracks::id (track, prefix + "wave"), (float) wave);
    rig.set (Tracks::id (track, prefix + "rate"), rate);
    rig.set (Tracks::id (track, prefix + "dest"), destination);
    rig.set (Tracks::id (track, prefix + "depth"), depth);
}
} // namespace

// Each 480-sample block is ten milliseconds at the rig's rate, so a 1 Hz square changes sign every
// 0.5 s, that is every 50 blocks: flips near blocks 50, 100, 150, 200 and 250, each within one
// block.
TEST (Modulation, ASquareAtOneHertzFlipsEveryFiftyBlocksOfTenMilliseconds)
{
    ProcessorRig rig;
    lfo (rig, 0, 1, 3, 1.0f, cutoffDestination, 1.0f);
    std::vector<int> flips;
    float last = 0.0f;
    for (int block = 1; block <= 300; ++block)
    {
        rig.block (480);
        const float y = rig.processor.getTrack (0).lfos.getShownValue (0);
        ASSERT_TRUE (y == 1.0f || y == -1.0f);
        // Block 1 is skipped because last starts at 0, which is no square value and would count as
        // a flip.
        if (block > 1 && y != last)
            flips.push_back (block);
        last = y;
    }
    ASSERT_EQ (flips.size(), 5u);
    for (size_t i = 0; i < flips.size(); ++i)
        EXPECT_NEAR (flips[i], 50 * (int) (i + 1), 1) << "flip " << i;
}

TEST (Modulation, WavesOverOneCycle)
{
    struct Case
    {
        int wave;
        float (*expected) (float w);
    };
    // Shapes as functions of the shown phase w: the triangle gives -1 at w 0, 0 at 0.25, +1 at 0.5
    // and 0 at 0.75; the saw rises from -1 to +1; the square is +1 for the first half.
    const Case cases[]{
        { 0, [] (float w) { return std::sin (juce::MathConstants<float>::twoPi * w); } },
        { 1, [] (float w) { return w < 0.5f ? 4 * w - 1 : 3 - 4 * w; } },
        { 2, [] (float w) { return 2 * w - 1; } },
        { 3, [] (float w) { return w < 0.5f ? 1.0f : -1.0f; } },
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        // Depth 0 and destination 0 still leave the LFO running and shown, and the check reads
        // only the display.
        lfo (rig, 1, 2, c.wave, 0.37f, 0, 0);
        for (int block = 0; block < 200; ++block)
        {
            rig.block();
            const auto& l = rig.processor.getTrack (1).lfos;
            ASSERT_NEAR (l.getShownValue (1), c.expected (l.getShownPhase (1)), 1e-5f) << "wave " << c.wave;
        }
    }
}

TEST (Modulation, SampleAndHoldAndDriftStayInRangeAndMoveOncePerWrap)
{
    // 20 Hz with 4096-sample blocks at 44.1 kHz wraps about 1.86 times a block.
    VelmoraProcessor p;
    p.prepareToPlay (44100.0, 4096);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    p.setParameterValue ("lfo1wave", 4);
    p.setParameterValue ("lfo1rate", 20);
    p.setParameterValue ("lfo2wave", 5);
    p.setParameterValue ("lfo2rate", 0.02f);
    std::set<float> held;
    // Starts above the range so the first block has nothing to compare against.
    float previousDrift = 2.0f;
    for (int block = 0; block < 100; ++block)
    {
        p.processBlock (buffer, midi);
        const auto& l = p.getTrack (0).lfos;
        const float h = l.getShownValue (0), d = l.getShownValue (1);
        EXPECT_TRUE (h >= -1.0f && h < 1.0f);
        EXPECT_TRUE (d >= -1.0f && d <= 1.0f);
        if (previousDrift <= 1.0f)
            EXPECT_LT (std::abs (d - previousDrift), 0.01f) << "DRIFT glides";
        previousDrift = d;
        held.insert (h);
    }
    // With at least one wrap per block, nearly every one of the 100 blocks must show a new held
    // value; 90 allows for a few repeats.
    EXPECT_GT (held.size(), 90u) << "a new held value every block";
}

TEST (Modulation, AmountsAddPerDestinationAndShowOnTheDisplays)
{
    ProcessorRig rig;
    // Equal waves with opposite depths on one destination cancel: no modulation at all.
    lfo (rig, 0, 1, 3, 1.0f, cutoffDestination, 0.5f);
    lfo (rig, 0, 2, 3, 1.0f, cutoffDestination, -0.5f);
    // Depth 0 with a destination leaves it alone.
    lfo (rig, 1, 1, 3, 1.0f, cutoffDestination, 0.0f);
    // Two tracks aim at the one global delay level.
    lfo (rig, 2, 1, 3, 1.0f, delayDestination, 0.3f);
    lfo (rig, 3, 1, 3, 1.0f, delayDestination, 0.2f);
    rig.set ("t2_pitch", 0.0f);
    lfo (rig, 1, 2, 3, 1.0f, 7, 0.25f); // track 2's pitch, half-way from -24 to +24, up a quarter

    rig.block();
    // -1 marks a value with no modulation on it, as the master check shows; the opposite depths on
    // cutoff sum to exactly 0.
    EXPECT_EQ (rig.processor.getModulatedValue ("cutoff"), -1.0f);
    EXPECT_EQ (rig.processor.getTrack (0).modulationAmounts[11], 0.0f);
    EXPECT_EQ (rig.processor.getModulatedValue ("t2_cutoff"), -1.0f);
    // Tracks 3 and 4 add 0.3 + 0.2 = 0.5 on the one global delay level, read by name and through
    // destination 14.
    EXPECT_NEAR (rig.processor.getModulatedValue ("delay"), 0.5f, 1e-6f);
    EXPECT_NEAR (rig.processor.modulatedGlobal ("delay", 14), 0.5f, 1e-6f);
    // Pitch 0 sits at normalised 0.5, and track 2's second LFO adds its quarter: 0.75.
    EXPECT_NEAR (rig.processor.getModulatedValue ("t2_pitch"), 0.75f, 1e-6f);
    EXPECT_EQ (rig.processor.getModulatedValue ("master"), -1.0f) << "not a destination";
}

TEST (Modulation, UnusableValuesNeverReachTheSound)
{
    // Stored locks can hold anything. Every lockable parameter of every track locked to one
    // bad value at a time, with the whole chain busy, keeps the output finite.
    const float bad[]{ 0.0f,
                       -120.0f,
                       std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       1.0e30f,
                       -1.0e30f };
    for (float value : bad)
    {
        ProcessorRig rig;
        for (int t = 0; t < 4; ++t)
        {
            rig.processor.loadWaveform (t, "saw", false);
            Seq::Step step;
            step.on = true;
            // Notes 48, 55, 62 and 69 let all four tracks sound together, each sending at full
            // into delay, reverb, shimmer and feedback at full.
            step.notes[0] = 48 + 7 * t;
            step.gate = 400;
            step.locks.fill (value);
            rig.processor.getSequencer().setStep (t, 0, step);
            rig.set (Tracks::id (t, "send"), 1.0f);
        }
        for (const auto* id : { "delay", "reverb", "shimmer", "feedback" })
            rig.set (id, 1.0f);
        rig.processor.playing = true;
        const auto out = rig.render (1.0);
        EXPECT_TRUE (Measure::allFinite (out.data(), (int) out.size())) << value;
        // The first track's LFO phase is checked as well as the audio.
        EXPECT_TRUE (std::isfinite (rig.processor.getTrack (0).lfos.getPhase (0))) << value;
    }
}
