/*
 * Checks the track filter against its own analytic response curve. magnitudeDb supplies the
 * expected gain, and FilterRig pushes real signals through FilterEngine in 512-sample stereo
 * blocks to measure the actual gain. Steady tones compare RMS gain with the curve, an impulse
 * finds the comb's period by autocorrelation, and the shown-envelope and shown-cutoff getters
 * expose the modulation path. Further tests cover extreme and non-numeric cutoffs, sleeping after
 * silence and waking bit-close to a fresh filter, and the accuracy of the tanh and tangent
 * functions the filter relies on.
 */
#include "engine/FilterEngine.h"
#include "engine/Saturation.h"

#include "helpers/Measure.h"

#include <gtest/gtest.h>

// The track filter measured on tones and impulses, against the response curve it draws.
namespace
{
constexpr double rate = 48000.0;

struct FilterRig
{
    FilterEngine filter;
    FilterEngine::Settings settings;
    // Holds events for the next block only; run clears it after the first block, so a note-on is
    // delivered once.
    juce::MidiBuffer midi;

    // prepare must run before process, so every rig is prepared when it is built.
    explicit FilterRig (double sampleRate = rate) { filter.prepare (sampleRate); }

    // Filters a stereo signal in 512-sample blocks; returns the left channel.
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        // The last block may be short. For example, 0.6 s is 28800 samples: 56 full blocks (28672
        // samples) and then 128.
        for (size_t done = 0; done < input.size(); done += 512)
        {
            const int n = (int) std::min<size_t> (512, input.size() - done);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.begin() + (long) done, n, buffer.getWritePointer (ch));
            filter.process (buffer, n, midi, settings);
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        return out;
    }
};

std::vector<float> sine (double hz, double seconds, float amplitude = 0.1f)
{
    // The length is truncated to whole samples; 0.6 s gives 28800.
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
    return x;
}

std::vector<float> noise (double seconds, float amplitude)
{
    // The fixed seed makes every call return the same noise, which lets two rigs be fed identical
    // input.
    juce::Random r (3);
    std::vector<float> x ((size_t) (seconds * rate));
    for (auto& v : x)
        v = amplitude * (2.0f * r.nextFloat() - 1.0f);
    return x;
}
} // namespace

TEST (FilterEngine, ResponseCurveFigures)
{
    // The arguments are tone, cutoff, reso, type and rate, as the tone test's call shows. At the
    // cutoff, type 0 with reso 0 gives 20·log10(1/2) = -6.02 dB.
    EXPECT_NEAR (FilterEngine::magnitudeDb (1000, 1000, 0, 0, 48000), -6.02f, 0.01f); // 1 / k, k = 2
    EXPECT_NEAR (FilterEngine::magnitudeDb (1000, 1000, 1, 1, 48000), 0.0f, 0.01f);   // band-pass peak
    EXPECT_NEAR (FilterEngine::magnitudeDb (10, 1000, 0, 0, 48000), 0.0f, 0.01f);
    EXPECT_LT (FilterEngine::magnitudeDb (10000, 1000, 0, 0, 48000), -35.0f);
    EXPECT_NEAR (FilterEngine::magnitudeDb (440, 440, 1, 3, 48000),
                 20.0f * std::log10 (std::sqrt (1 - 0.97 * 0.97) / 0.03), 0.01f);
    // Even at 24000 Hz with a 20 Hz cutoff the figure is floored, not minus infinity.
    EXPECT_GE (FilterEngine::magnitudeDb (24000, 20, 0, 0, 48000), -120.0f);
}

TEST (FilterEngine, StateVariableFilterMatchesItsCurveOnTones)
{
    struct Case
    {
        int type;
        float cutoff, reso;
        double tone;
    };
    // For each type, the cases put the tone below, at and above the cutoff, at several reso
    // values.
    const Case cases[]{
        { 0, 1000, 0, 250 },   { 0, 1000, 0, 1000 },    { 0, 1000, 0, 4000 },   { 0, 3000, 1.0f, 3000 },
        { 0, 500, 0.5f, 700 }, { 1, 2000, 0.5f, 2000 }, { 1, 2000, 0.5f, 500 }, { 1, 800, 0, 6000 },
        { 2, 500, 0.8f, 250 }, { 2, 500, 0.8f, 500 },   { 2, 500, 0.8f, 2000 }, { 2, 5000, 0, 1000 },
    };
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.settings.type = c.type;
        rig.settings.cutoff = c.cutoff;
        rig.settings.reso = c.reso;
        const auto in = sine (c.tone, 0.6);
        const auto out = rig.run (in);
        // Skips the first 14400 samples and measures the next 14400, exactly the rest of the
        // 28800-sample tone.
        const int from = (int) (0.3 * rate), n = (int) (0.3 * rate); // after the glide and the transient
        const double measured =
            20.0 * std::log10 (Measure::rms (out.data() + from, n) / Measure::rms (in.data() + from, n));
        // The curve and the measurement must agree within 0.5 dB.
        EXPECT_NEAR (measured, FilterEngine::magnitudeDb ((float) c.tone, c.cutoff, c.reso, c.type, rate),
                     0.5)
            << "type " << c.type << " cutoff " << c.cutoff << " reso " << c.reso << " tone " << c.tone;
    }
}

TEST (FilterEngine, MixZeroPassesTheInputUntouchedEvenWithDrive)
{
    for (int type = 0; type < 4; ++type)
    {
        FilterRig rig;
        rig.settings.type = type;
        rig.settings.cutoff = 300;
        rig.settings.reso = 1;
        rig.settings.drive = 1;
        rig.settings.mix = 0;
        const auto in = noise (0.1, 0.9f);
        // With mix 0 the output must equal the input bit for bit, even with drive and full reso.
        EXPECT_EQ (rig.run (in), in) << "type " << type;
    }
}

TEST (FilterEngine, EnvelopeAndKeyTrackingMoveTheCutoff)
{
    struct Case
    {
        const char* what;
        float cutoff, envelope, keytrack;
        int note;
        float expected; // Hz, once the glide has settled
    };
    // Full depth moves the cutoff seven octaves (×128): 100 gives 12800, and 1000 would give
    // 128000 but is held at 0.45·48000 = 21600. 5120/128 = 40, and 1000/128 ≈ 7.8 stops at 20.
    // Keytrack scales the octaves from note 60: 72 at 1 gives 2000, and 36 at 0.5 gives 500.
    const Case cases[]{
        { "fenv +1 opens seven octaves", 100, 1, 0, 60, 12800 },
        { "and is held at 0.45 x rate", 1000, 1, 0, 60, 21600 },
        { "fenv -1 closes seven octaves", 5120, -1, 0, 60, 40 },
        { "and stops at 20 Hz", 1000, -1, 0, 60, 20 },
        { "keytrack 1 doubles an octave up", 1000, 0, 1, 72, 2000 },
        { "keytrack 0.5 at note 36", 1000, 0, 0.5f, 36, 500 },
    };
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.settings.cutoff = c.cutoff;
        rig.settings.envelopeDepth = c.envelope;
        rig.settings.keytrack = c.keytrack;
        rig.settings.decayMs = 1.0e9f; // the envelope stays at its peak
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 100), 0);
        // 96 samples is 2 ms at 48 kHz.
        rig.run (std::vector<float> (96, 0.0f)); // the 2 ms attack
        EXPECT_NEAR (rig.filter.getShownEnvelope(), 1.0f, 1e-4f) << c.what;
        // 2048 samples is about 42.7 ms, more than twice the glide.
        rig.run (std::vector<float> (2048, 0.0f)); // past the 20 ms glide
        EXPECT_NEAR (rig.filter.getShownCutoff(), c.expected, c.expected * 1e-3f) << c.what;
    }
}

TEST (FilterEngine, TheEnvelopeFallsToOnePercentInItsDecayTime)
{
    FilterRig rig;
    rig.settings.decayMs = 100;
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    rig.run (std::vector<float> (96 + 4800, 0.0f)); // attack, then 100 ms
    // The envelope decays so that it has fallen to 1% of its peak once decayMs has passed after
    // the attack.
    EXPECT_NEAR (rig.filter.getShownEnvelope(), 0.01f, 0.0015f);
}

TEST (FilterEngine, CombRingsAtItsCutoff)
{
    FilterRig rig;
    rig.settings.type = 3;
    rig.settings.cutoff = 440;
    rig.settings.reso = 1;
    std::vector<float> impulse ((size_t) (0.3 * rate), 0.0f);
    // The impulse falls at sample 2400.
    impulse[(size_t) (0.05 * rate)] = 1.0f; // after the glide from 1000 Hz has settled
    const auto out = rig.run (impulse);

    // The ringing repeats every rate / 440 = 109.09 samples.
    const int from = (int) (0.06 * rate), n = (int) (0.15 * rate);
    // Searches lags 80 to 139, around the expected 109.09, for the strongest autocorrelation.
    int bestLag = 0;
    double best = -1e30;
    for (int lag = 80; lag < 140; ++lag)
    {
        double sum = 0;
        for (int i = from; i < from + n; ++i)
            sum += (double) out[(size_t) i] * out[(size_t) (i + lag)];
        if (sum > best)
            best = sum, bestLag = lag;
    }
    EXPECT_NEAR (bestLag, rate / 440.0, 1.0);
    // Measures 4800 samples from 0.2 s, which is 7200 samples after the impulse.
    EXPECT_GT (Measure::rms (out.data() + (int) (0.2 * rate), 4800), 1e-4)
        << "with reso 1 it is still ringing";
}

TEST (FilterEngine, ExtremeCutoffsStayFinite)
{
    // Three rates, four types and seven cutoffs: 84 rigs, each driven hard with full reso and
    // drive.
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (int type = 0; type < 4; ++type)
            for (float cutoff : { 0.0f, 1.0f, 20.0f, 20000.0f, 1.0e9f, std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN() })
            {
                FilterRig rig (sampleRate);
                rig.settings.type = type;
                rig.settings.cutoff = cutoff;
                rig.settings.reso = 1;
                rig.settings.drive = 1;
                const auto out = rig.run (noise (0.2, 1.0f));
                EXPECT_TRUE (Measure::allFinite (out.data(), (int) out.size()))
                    << "rate " << sampleRate << " type " << type << " cutoff " << cutoff;
                // Below 20 Hz it stops at 20 Hz; above the highest, or no number, at the highest.
                const float expected = cutoff <= 20.0f                       ? 20.0f
                                       : cutoff < 0.45f * (float) sampleRate ? cutoff
                                                                             : 0.45f * (float) sampleRate;
                // At 44100 Hz the ceiling is 19845, so 20000 is clamped there but passes unchanged
                // at 48000 (ceiling 21600). NaN fails both comparisons and lands on the ceiling.
                EXPECT_NEAR (rig.filter.getShownCutoff(), expected, expected * 1e-5f)
                    << "rate " << sampleRate << " type " << type << " cutoff " << cutoff;
            }
}

TEST (FilterEngine, SaturationIsTanh)
{
    // The step is 2^-9, so about 12289 points cover -12 to 12.
    for (float x = -12.0f; x <= 12.0f; x += 0.001953125f)
        ASSERT_NEAR (Saturation::tanh (x), std::tanh (x), 2e-7f) << x;
    // Infinite inputs saturate to exactly ±1, and NaN must come out as NaN.
    EXPECT_EQ (Saturation::tanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (Saturation::tanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (Saturation::tanh (std::numeric_limits<float>::quiet_NaN())));
}

// Once its memory has died away the filter sleeps: silence passes without work, and it wakes
// where a filter that slept from the start would be, for every type (the comb rings longest).
TEST (FilterEngine, SleepsWhenQuietAndWakesWhereItWouldBe)
{
    for (int type = 0; type < 4; ++type)
    {
        // slept gets a note and noise before going quiet; fresh only ever hears silence, so it
        // stands for a filter that slept from the start.
        FilterRig slept, fresh;
        slept.settings.type = fresh.settings.type = type;
        slept.settings.reso = fresh.settings.reso = 0.9f;
        slept.settings.envelopeDepth = fresh.settings.envelopeDepth = 0.5f;
        // Only slept has this cutoff, and both are set to 3000 before the silence, so the wake
        // comparison uses matching settings.
        slept.settings.cutoff = 500.0f;
        slept.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        slept.run (noise (0.5, 0.5f));
        EXPECT_FALSE (slept.filter.isAsleep()) << type;

        // Ten seconds of silence, with other values meanwhile.
        slept.settings.cutoff = fresh.settings.cutoff = 3000.0f;
        const auto tail = slept.run (std::vector<float> ((size_t) (10.0 * rate), 0.0f));
        fresh.run (std::vector<float> ((size_t) (10.0 * rate), 0.0f));
        EXPECT_TRUE (slept.filter.isAsleep()) << type;
        // The last second of the ten must be exactly zero: a sleeping filter outputs true silence.
        EXPECT_EQ (Measure::peakAbs (tail.data() + (int) (9.0 * rate), (int) rate), 0.0f) << type;

        slept.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        fresh.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        // fresh has never had input, so it is already asleep before its first note.
        EXPECT_TRUE (fresh.filter.isAsleep()) << type;
        // Both rigs receive the same noise because of its fixed seed, so any difference comes from
        // leftover filter state.
        const auto woken = slept.run (noise (0.2, 0.5f)), expected = fresh.run (noise (0.2, 0.5f));
        float worst = 0.0f;
        for (size_t i = 0; i < woken.size(); ++i)
            worst = std::max (worst, std::abs (woken[i] - expected[i]));
        EXPECT_LT (worst, 1.0e-6f) << type;
        EXPECT_FALSE (slept.filter.isAsleep()) << type;
    }
}

TEST (FilterEngine, ItsTangentIsTanOverEveryCutoff)
{
    // From 1 Hz to 0.45 of the rate, densely: the filter's coefficient must be tan itself.
    double worst = 0.0;
    // Checks 200001 evenly spaced arguments from 1e-4 up to 0.45π. The error is relative, so small
    // arguments are judged as strictly as large ones.
    for (int i = 0; i <= 200000; ++i)
    {
        const float x = 1.0e-4f + (0.45f * juce::MathConstants<float>::pi - 1.0e-4f) * (float) i / 200000.0f;
        const double exact = std::tan ((double) x);
        worst = std::max (worst, std::abs (FilterEngine::tangent (x) - exact) / exact);
    }
    EXPECT_LT (worst, 1.0e-7);
}
