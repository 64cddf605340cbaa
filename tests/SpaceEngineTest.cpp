#include "engine/SpaceEngine.h"

#include "helpers/Measure.h"

#include <gtest/gtest.h>

// The space effect measured from what comes out of it: echo times, the reverb's decay, the
// shimmer's octave, and that nothing runs away.
namespace
{
constexpr double rate = 48000.0;

struct SpaceRig
{
    SpaceEngine space;
    SpaceEngine::Settings settings;

    explicit SpaceRig (SpaceEngine::Settings s) : settings (s) { space.prepare (rate, settings); }

    // Processes a stereo signal (the same on both sides) in 512-sample blocks.
    std::pair<std::vector<float>, std::vector<float>> run (const std::vector<float>& input)
    {
        std::vector<float> left, right;
        juce::AudioBuffer<float> bus (2, 512);
        for (size_t done = 0; done < input.size(); done += 512)
        {
            const int n = (int) std::min<size_t> (512, input.size() - done);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.begin() + (long) done, n, bus.getWritePointer (ch));
            space.process (bus, n, settings);
            left.insert (left.end(), bus.getReadPointer (0), bus.getReadPointer (0) + n);
            right.insert (right.end(), bus.getReadPointer (1), bus.getReadPointer (1) + n);
        }
        return { left, right };
    }
};

SpaceEngine::Settings echoOnly (int time, double bpm)
{
    SpaceEngine::Settings s;
    s.delay = 1.0f;
    s.feedback = 0.0f;
    s.reverb = 0.0f;
    s.shimmer = 0.0f;
    s.mix = 1.0f;
    s.time = time;
    s.bpm = bpm;
    return s;
}

std::vector<float> impulseThenSilence (double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    x[0] = 1.0f;
    return x;
}

size_t firstAbove (const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return x.size();
}

// Energy of `x` at `hz` (Goertzel).
double energyAt (const float* x, int n, double hz)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate, c = 2.0 * std::cos (w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i)
    {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}
} // namespace

TEST (SpaceEngine, EchoTimesFollowTheTempoUpToTheCap)
{
    struct Case
    {
        const char* what;
        int time;
        double bpm, seconds;
    };
    const Case cases[]{
        { "1/8D at 120 BPM", 6, 120.0, 0.375 },
        { "1/16 at 90 BPM", 2, 90.0, 1.0 / 6.0 },
        { "1/1 at 40 BPM is capped", 11, 40.0, 3.99 },
        { "a tempo of 0", 6, 0.0, 3.99 },
        { "a negative tempo", 6, -120.0, 3.99 },
        { "a tempo that is not a number", 6, std::numeric_limits<double>::quiet_NaN(), 3.99 },
        { "an infinite tempo", 6, std::numeric_limits<double>::infinity(), 3.99 },
        { "a time index past the table", 40, 120.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        SpaceRig rig (echoOnly (c.time, c.bpm));
        EXPECT_NEAR (SpaceEngine::delaySeconds (rig.settings), c.seconds, 1e-9) << c.what;
        const auto [left, right] = rig.run (impulseThenSilence (c.seconds + 0.1));
        // The echo arrives at once at its full time: no glide from zero after preparing.
        EXPECT_NEAR ((double) firstAbove (left, 0.1f), c.seconds * rate, 1.5) << c.what;
        EXPECT_TRUE (Measure::allFinite (left.data(), (int) left.size())) << c.what;
        EXPECT_NEAR (rig.space.getShownDelayMs(), c.seconds * 1000.0, 1e-3) << c.what;
    }
}

TEST (SpaceEngine, EchoesAlternateSides)
{
    auto s = echoOnly (8, 120.0); // 1/4: 0.5 s
    s.feedback = 0.8f;
    s.tone = 1.0f;
    SpaceRig rig (s);
    std::vector<float> click ((size_t) (1.6 * rate), 0.0f);
    for (int i = 0; i < 48; ++i)
        click[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
    const auto [left, right] = rig.run (click);
    const auto at = [] (const std::vector<float>& x, double second)
    { return Measure::peakAbs (x.data() + (int) (second * rate) - 100, 400); };
    EXPECT_GT (at (left, 0.5), 0.1f);
    EXPECT_LT (at (right, 0.5), 1e-3f);
    EXPECT_GT (at (right, 1.0), 0.05f);
    EXPECT_LT (at (left, 1.0), 1e-3f);
    EXPECT_GT (at (left, 1.5), 0.02f);
}

TEST (SpaceEngine, MixBlendsDryAndWet)
{
    juce::Random r (5);
    std::vector<float> noise ((size_t) rate / 4);
    for (auto& v : noise)
        v = r.nextFloat() - 0.5f;

    auto dry = echoOnly (6, 120.0);
    dry.reverb = 1.0f;
    dry.mix = 0.0f;
    SpaceRig dryRig (dry);
    EXPECT_EQ (dryRig.run (noise).first, noise) << "mix 0 passes the send dry";

    auto wet = echoOnly (6, 120.0);
    wet.delay = 0.0f; // nothing feeds the delay or the reverb
    wet.mix = 1.0f;
    SpaceRig wetRig (wet);
    const auto out = wetRig.run (noise).first;
    EXPECT_EQ (Measure::peakAbs (out.data(), (int) out.size()), 0.0f) << "mix 1 drops the dry signal";
}

TEST (SpaceEngine, ReverbDecaysSixtyDecibelsInItsTime)
{
    SpaceEngine::Settings s;
    s.delay = 0.0f;
    s.reverb = 1.0f;
    s.shimmer = 0.0f;
    s.decay = 0.5f;
    s.tone = 1.0f;
    s.mix = 1.0f;
    SpaceRig rig (s);

    // A low tone, where the loop's damping takes almost nothing.
    std::vector<float> burst ((size_t) (2.4 * rate), 0.0f);
    for (int i = 0; i < (int) (0.2 * rate); ++i)
        burst[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 150.0 * i / rate);
    const auto [left, right] = rig.run (burst);

    // Level in dB over 20 ms windows from 0.5 s to 2.3 s, and the slope of a line through it.
    std::vector<double> t, db;
    for (double second = 0.5; second < 2.3; second += 0.02)
    {
        const int from = (int) (second * rate), n = (int) (0.02 * rate);
        const double level =
            std::sqrt (0.5 * (Measure::rms (left.data() + from, n) * Measure::rms (left.data() + from, n) +
                              Measure::rms (right.data() + from, n) * Measure::rms (right.data() + from, n)));
        t.push_back (second);
        db.push_back (20.0 * std::log10 (level));
    }
    double mt = 0, md = 0;
    for (size_t i = 0; i < t.size(); ++i)
        mt += t[i], md += db[i];
    mt /= (double) t.size();
    md /= (double) t.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < t.size(); ++i)
        num += (t[i] - mt) * (db[i] - md), den += (t[i] - mt) * (t[i] - mt);
    const double rt60 = -60.0 / (num / den);

    EXPECT_NEAR (rig.space.getShownReverbSeconds(), 0.3 * std::sqrt (66.666664), 1e-3);
    EXPECT_NEAR (rt60, 2.45, 2.45 * 0.15);
}

TEST (SpaceEngine, ShimmerAddsTheOctaveAbove)
{
    auto energyAtOctave = [] (float shimmer)
    {
        SpaceEngine::Settings s;
        s.delay = 0.0f;
        s.reverb = 1.0f;
        s.shimmer = shimmer;
        s.decay = 0.7f;
        s.tone = 1.0f;
        s.mix = 1.0f;
        SpaceRig rig (s);
        std::vector<float> tone ((size_t) (2.0 * rate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] =
                0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) i / rate);
        const auto out = rig.run (tone).first;
        const int from = (int) (1.0 * rate), n = (int) rate;
        // The shifter's grains spread the octave a little around 880 Hz: take the whole band.
        double octave = 0.0, root = 0.0;
        for (double hz = 800.0; hz <= 960.0; hz += 1.0)
            octave += energyAt (out.data() + from, n, hz);
        for (double hz = 400.0; hz <= 480.0; hz += 1.0)
            root += energyAt (out.data() + from, n, hz);
        return std::pair{ octave, root };
    };
    const auto [plainOctave, plainRoot] = energyAtOctave (0.0f);
    const auto [shimmerOctave, shimmerRoot] = energyAtOctave (1.0f);
    EXPECT_GT (shimmerOctave, 100.0 * plainOctave);
    EXPECT_GT (shimmerOctave, 1e-3 * shimmerRoot) << "the octave is an audible part of the sound";
}

TEST (SpaceEngine, NothingRunsAwayWithEveryLevelAtFull)
{
    SpaceEngine::Settings s;
    s.delay = s.feedback = s.reverb = s.shimmer = s.tone = s.decay = s.mix = 1.0f;
    s.time = 0;
    s.bpm = 240.0;
    SpaceRig rig (s);

    juce::Random r (9);
    std::vector<float> input ((size_t) (60.0 * rate), 0.0f);
    for (size_t i = 0; i < (size_t) (2.0 * rate); ++i)
        input[i] = 2.0f * r.nextFloat() - 1.0f; // two seconds of full-scale noise
    for (size_t i = (size_t) (10.0 * rate); i < (size_t) (11.0 * rate); ++i)
        input[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) i / rate);

    const auto [left, right] = rig.run (input);
    ASSERT_TRUE (Measure::allFinite (left.data(), (int) left.size()));
    ASSERT_TRUE (Measure::allFinite (right.data(), (int) right.size()));
    const float peak = std::max (Measure::peakAbs (left.data(), (int) left.size()),
                                 Measure::peakAbs (right.data(), (int) right.size()));
    EXPECT_LT (peak, 16.0f);
    // A minute on, the tails are dying away rather than growing.
    const int second = (int) rate;
    EXPECT_LT (Measure::rms (left.data() + 58 * second, second),
               Measure::rms (left.data() + 12 * second, second));
}

// Once every tail has died away the effect sleeps: silence passes without work, and a sound
// after it comes out as from a freshly prepared effect. It never sleeps on an echo still
// travelling through the longest delay.
TEST (SpaceEngine, SleepsOnlyWhenNothingIsLeftAndWakesAsNew)
{
    SpaceEngine::Settings s;
    s.delay = s.reverb = s.shimmer = 1.0f;
    s.feedback = 0.7f;
    s.decay = 0.4f;
    s.time = 6;
    s.bpm = 120.0;

    SpaceRig rig (s);
    rig.run (impulseThenSilence (1.0));
    EXPECT_FALSE (rig.space.isAsleep()) << "the tails still ring";
    const auto [tail, tailRight] = rig.run (std::vector<float> ((size_t) (60.0 * rate), 0.0f));
    EXPECT_TRUE (rig.space.isAsleep());
    EXPECT_EQ (Measure::peakAbs (tail.data() + (int) (55.0 * rate), (int) (5.0 * rate)), 0.0f);

    // The echoes after waking are those of a fresh effect (the reverb's slow modulation has no
    // fixed phase, so it is left out of the comparison).
    s.reverb = s.shimmer = 0.0f;
    rig.settings = s;
    SpaceRig fresh (s);
    const std::vector<float> oneBlock (512, 0.0f); // the new values reach the sleeping effect
    rig.run (oneBlock);
    fresh.run (oneBlock);
    EXPECT_TRUE (rig.space.isAsleep());
    const auto woken = rig.run (impulseThenSilence (3.0)).first;
    const auto expected = fresh.run (impulseThenSilence (3.0)).first;
    ASSERT_EQ (woken.size(), expected.size());
    float worst = 0.0f;
    for (size_t i = 0; i < woken.size(); ++i)
        worst = std::max (worst, std::abs (woken[i] - expected[i]));
    EXPECT_LT (worst, 1.0e-6f) << "woken, it sounds as if just prepared";

    // An echo at the longest time: 3.99 s of silence at the taps, and then the echo.
    SpaceRig echo (echoOnly (11, 40.0));
    const auto first = echo.run (impulseThenSilence (3.95)).first;
    EXPECT_FALSE (echo.space.isAsleep());
    const auto rest = echo.run (std::vector<float> ((size_t) (0.2 * rate), 0.0f)).first;
    EXPECT_GT (Measure::peakAbs (rest.data(), (int) rest.size()), 0.5f) << "the echo arrives";
}

// A musician who leaves the space at zero pays nothing for it: once the tails of an earlier
// setting have rung out under a sound that keeps playing, the effect sleeps and passes the dry
// part alone; turning an effect up wakes it.
TEST (SpaceEngine, WithEveryEffectAtZeroItSleepsUnderSoundAndPassesTheDryPart)
{
    SpaceEngine::Settings s;
    s.delay = s.reverb = s.shimmer = 1.0f;
    s.feedback = 0.7f;
    s.decay = 0.4f;
    s.mix = 0.7f; // the dry part at 0.6
    s.bpm = 120.0;
    const auto noise = [] (double seconds, int seed)
    {
        juce::Random random (seed);
        std::vector<float> x ((size_t) (seconds * rate));
        for (auto& v : x)
            v = random.nextFloat() - 0.5f;
        return x;
    };

    SpaceRig rig (s);
    rig.run (noise (1.0, 1));
    s.delay = s.reverb = s.shimmer = 0.0f;
    rig.settings = s;
    rig.run (noise (1.0, 2));
    EXPECT_FALSE (rig.space.isAsleep()) << "the tails still ring";
    rig.run (noise (20.0, 3));
    EXPECT_TRUE (rig.space.isAsleep()) << "the tails have rung out under the sound";

    // Empty lines give nothing to the wet part: what comes out is the input at the dry gain.
    const auto input = noise (1.0, 4);
    const float dry = std::min (2.0f * (1.0f - s.mix), 1.0f);
    const auto [left, right] = rig.run (input);
    EXPECT_TRUE (rig.space.isAsleep());
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (left[i], dry * input[i]) << "sample " << i;
        ASSERT_EQ (right[i], dry * input[i]) << "sample " << i;
    }

    s.reverb = 0.5f;
    rig.settings = s;
    const auto reverb = rig.run (input).first;
    EXPECT_FALSE (rig.space.isAsleep());
    float difference = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
        difference = std::max (difference, std::abs (reverb[i] - dry * input[i]));
    EXPECT_GT (difference, 0.01f) << "the reverb sounds again";
}
