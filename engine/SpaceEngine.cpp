/*
 * Processes a bus through a ping-pong echo, a reverb and an octave-up shimmer that feeds back into
 * the reverb, then mixes dry and wet. The reverb runs four diffuser stages per side into eight
 * modulated lines mixed by an orthogonal Hadamard matrix. prepare sizes every line for the sample
 * rate before process runs. Each block, process retargets its smoothed levels, refreshes the
 * network when the decay moves, and publishes the delay, tempo and reverb time through the shown
 * atomics. After a long enough quiet stretch it clears the lines and sleeps, skipping the
 * per-sample loop while the input is silent or the effects are off.
 */
#include "engine/SpaceEngine.h"

#include "engine/Saturation.h"

#include <cmath>

// sin² over one cycle, zero at both ends. The two shimmer voices sit half a cycle apart, so their
// weights are sin² and cos² of the same angle and always sum to 1.
const std::array<float, SpaceEngine::shimmerSteps> SpaceEngine::shimmerWindow = []
{
    std::array<float, shimmerSteps> window{};
    for (size_t m = 0; m < window.size(); ++m)
    {
        const float s = std::sin (juce::MathConstants<float>::pi * ((float) m / (float) shimmerSteps));
        window[m] = s * s;
    }
    return window;
}();

namespace
{
// Each size is the base time × 1.6 (for example 0.0297 × 1.6 = 0.04752), the largest scale
// updateNetwork uses at decay 1. The extra 64 samples in prepare leave room for the sway.
constexpr double networkBase[8]{ 0.0297, 0.0371, 0.0411, 0.0437, 0.0533, 0.0599, 0.0677, 0.0733 };
constexpr double networkSize[8]{ 0.04752, 0.05936, 0.06576, 0.06992, 0.08528, 0.09584, 0.10832, 0.11728 };
constexpr double diffuserLeft[4]{ 0.0047, 0.0036, 0.0127, 0.0093 };
// Each right stage is the left one × 1.13 (0.0047 × 1.13 = 0.005311), so the two sides diffuse
// differently.
constexpr double diffuserRight[4]{ 0.005311, 0.004068, 0.014351, 0.010509 };
constexpr int shimmerLength = 4096;
constexpr float hadamardScale = 0.35355338f; // 1 / sqrt (8)
} // namespace

const std::vector<SpaceEngine::Division>& SpaceEngine::timeDivisions()
{
    // Beats per division, with a quarter note as one beat. Triplets are two thirds of the straight
    // value and dotted ones 1.5 times it, so 1/8T is 1/3 beat.
    static const std::vector<Division> list{ { "1/32", 0.125 },  { "1/16T", 1.0 / 6.0 }, { "1/16", 0.25 },
                                             { "1/16D", 0.375 }, { "1/8T", 1.0 / 3.0 },  { "1/8", 0.5 },
                                             { "1/8D", 0.75 },   { "1/4T", 2.0 / 3.0 },  { "1/4", 1.0 },
                                             { "1/4D", 1.5 },    { "1/2", 2.0 },         { "1/1", 4.0 } };
    return list;
}

juce::StringArray SpaceEngine::timeDivisionNames()
{
    juce::StringArray names;
    for (const auto& d : timeDivisions())
        names.add (d.name);
    return names;
}

int SpaceEngine::divisionIndex (const juce::String& name)
{
    const auto& list = timeDivisions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int> (i);
    return -1;
}

double SpaceEngine::delaySeconds (const Settings& s)
{
    // The index is clamped to the 12 entries. For example, 1/4 at 120 bpm gives 1 × 60 / 120 = 0.5
    // s, capped at longestDelay, as is any non-finite result.
    const double beats = timeDivisions()[(size_t) juce::jlimit (0, 11, s.time)].beats;
    if (! (std::isfinite (s.bpm) && s.bpm > 0.0))
        return longestDelay;
    const double seconds = beats * 60.0 / s.bpm;
    return std::isfinite (seconds) ? std::min (seconds, longestDelay) : longestDelay;
}

SpaceEngine::SpaceEngine()
{
    // Preparing here lets process run before any host prepare.
    prepare (44100.0, {});
}

void SpaceEngine::prepare (double newSampleRate, const Settings& settings)
{
    sampleRate = newSampleRate;
    const auto f = sampleRate;

    // Four seconds of delay plus 4 samples: 176404 at 44.1 kHz.
    delayLeft.resize ((size_t) (int) (f * 4.0) + 4);
    delayRight.resize ((size_t) (int) (f * 4.0) + 4);
    delayTime.reset ((int) std::floor (f * 0.25));
    // The delay time glides over a quarter second later on, but starts at the settings' time
    // without a glide.
    delayTime.setCurrentAndTargetValue ((float) (f * delaySeconds (settings)));
    lpL = lpR = hsL = hsR = 0.0f;

    for (int i = 0; i < 4; ++i)
    {
        auto setUp = [&] (Diffuser& d, double seconds)
        {
            d.length = std::max (1, (int) (f * seconds));
            // Lines are at least 1 sample long, with two spare slots and never fewer than 4.
            d.data.assign ((size_t) std::max (4, d.length + 2), 0.0f);
            d.index = 0;
        };
        setUp (diffusers[(size_t) i], diffuserLeft[i]);
        setUp (diffusers[(size_t) i + 4], diffuserRight[i]);
    }
    for (size_t i = 0; i < network.size(); ++i)
    {
        network[i].resize ((size_t) (int) (f * networkSize[i]) + 64);
        networkDamp[i] = 0.0f;
        // The phases are spread in eighths so the lines sway out of step.
        networkPhase[i] = (float) i / 8.0f;
    }
    // -1 differs from every clamped decay by at least 1, so the first process always calls
    // updateNetwork.
    lastDecay = -1.0f;

    shimmerLine.resize (shimmerLength);
    shimmerPhase = shimmerState = shimmerOutput = 0.0f;

    for (auto* s : { &delayLevel, &reverbLevel, &shimmerLevel, &dryGain, &wetGain })
        s->reset ((int) std::floor (f * 0.05));
    // Makes the first process jump its levels to their targets instead of gliding up from zero.
    levelsUnset = true;

    size_t longest = std::max (delayLeft.data.size(), shimmerLine.data.size());
    for (const auto& line : network)
        longest = std::max (longest, line.data.size());
    sleepAfter = (int) longest + 4 * 8192; // and the diffusers' few thousand samples
    asleep = true;                         // every line was just emptied
    quietSamples = 0;
}

void SpaceEngine::clearLines()
{
    for (auto* line : { &delayLeft, &delayRight, &shimmerLine })
        std::fill (line->data.begin(), line->data.end(), 0.0f);
    for (auto& line : network)
        std::fill (line.data.begin(), line.data.end(), 0.0f);
    for (auto& d : diffusers)
        std::fill (d.data.begin(), d.data.end(), 0.0f);
    lpL = lpR = hsL = hsR = 0.0f;
    networkDamp.fill (0.0f);
    shimmerState = shimmerOutput = 0.0f;
}

void SpaceEngine::updateNetwork (float decay)
{
    lastDecay = decay;
    // The line delays scale with F, from 0.6 to 1.6 times the base. rt60 runs from 0.3 s at decay
    // 0 to about 20 s at decay 1.
    const double F = decay + 0.6;
    const double rt60 = 0.3 * std::pow (66.666664, (double) decay);
    shownReverb.store ((float) rt60, std::memory_order_relaxed);
    for (size_t i = 0; i < network.size(); ++i)
    {
        networkDelay[i] = (float) (networkBase[i] * F * sampleRate);
        networkGain[i] = (float) std::pow (10.0, -3.0 * networkDelay[i] / (rt60 * sampleRate));
    }
}

void SpaceEngine::process (juce::AudioBuffer<float>& bus, int numSamples, const Settings& s)
{
    const auto f = (float) sampleRate;

    const double seconds = delaySeconds (s);
    delayTime.setTargetValue ((float) (sampleRate * seconds));
    shownDelay.store ((float) (seconds * 1000.0), std::memory_order_relaxed);
    shownTempo.store ((float) s.bpm, std::memory_order_relaxed);

    const float decay = juce::jlimit (0.0f, 1.0f, s.decay);
    if (std::abs (decay - lastDecay) >= 0.0001f)
        updateNetwork (decay);

    // T runs from 1 to 22.5, moving the echo's low-pass from 800 Hz to 18 kHz and the reverb
    // damping from 640 Hz to 14.4 kHz.
    const float T = std::pow (22.5f, juce::jlimit (0.0f, 1.0f, s.tone));
    const float cLP = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 800.0f * T / f);
    const float damping = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 640.0f * T / f);
    const float cHP = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 120.0f / f);
    const float shimmerLowPass = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 7000.0f / f);

    const float mix = juce::jlimit (0.0f, 1.0f, s.mix);
    // A crossfade that keeps dry full up to mix 0.5 and wet full from there. For example, mix 0.25
    // gives dry 1 and wet 0.5.
    const float targets[5]{ s.delay, s.reverb, s.shimmer, std::min (2.0f * (1.0f - mix), 1.0f),
                            std::min (2.0f * mix, 1.0f) };
    juce::LinearSmoothedValue<float>* levels[5]{ &delayLevel, &reverbLevel, &shimmerLevel, &dryGain,
                                                 &wetGain };
    for (int i = 0; i < 5; ++i)
    {
        if (levelsUnset)
            levels[i]->setCurrentAndTargetValue (targets[i]);
        else
            levels[i]->setTargetValue (targets[i]);
    }
    levelsUnset = false;

    const float phi = 0.95f * s.feedback;
    float phaseStep[8];
    for (int i = 0; i < 8; ++i)
        phaseStep[i] = (0.07f + 0.031f * (float) i) / f;
    constexpr int swayStride = 16;
    // The sway stretches start afresh each block. swayStarted false makes the first stretch work
    // out its own starting sine.
    float swayFrom[8]{}, swaySlope[8]{}, swayTo[8]{};
    int swayLeft = 0;
    bool swayStarted = false;

    const bool stereo = bus.getNumChannels() > 1;
    float* left = bus.getWritePointer (0);
    float* right = stereo ? bus.getWritePointer (1) : nullptr;

    bool silentInput = true;
    for (int x = 0; x < numSamples && silentInput; ++x)
        silentInput = left[x] == 0.0f && (! stereo || right[x] == 0.0f);
    // With the echo, the reverb and the shimmer all at zero for the whole block, nothing of
    // the input reaches the lines: they only ring out, and once empty they stay so.
    bool effectsOff = true;
    for (auto* level : { &delayLevel, &reverbLevel, &shimmerLevel })
        effectsOff = effectsOff && ! level->isSmoothing() && level->getCurrentValue() == 0.0f;
    // Sleeping needs empty lines too (asleep), so a tail still ringing is always processed.
    if (asleep && (silentInput || effectsOff))
    {
        // Silence in, silence out (the bus is all zeros already), or the dry part alone, as
        // the whole effect would give it with empty lines; values jump to where they would
        // have glided, as nothing sounds that could show it.
        if (! silentInput)
        {
            for (int x = 0; x < numSamples; ++x)
            {
                const float dry = dryGain.getNextValue();
                left[x] *= dry;
                if (stereo)
                    right[x] *= dry;
            }
        }
        // Without these jumps, the next block that wakes would glide from stale values.
        delayTime.setCurrentAndTargetValue (delayTime.getTargetValue());
        for (auto* level : levels)
            level->setCurrentAndTargetValue (level->getTargetValue());
        return;
    }
    asleep = false;
    float loudest = 0.0f;

    for (int x = 0; x < numSamples; ++x)
    {
        const float inL = left[x];
        const float inR = stereo ? right[x] : inL;
        const float D = delayTime.getNextValue();
        const float dl = delayLevel.getNextValue(), rl = reverbLevel.getNextValue();
        const float sh = shimmerLevel.getNextValue(), dry = dryGain.getNextValue(),
                    wet = wetGain.getNextValue();

        // Ping-pong delay with tone filtering in its feedback.
        const float tapL = delayLeft.read (D);
        const float tapR = delayRight.read (D);
        // Each tap is low-passed, then its low part below 120 Hz (hs) is subtracted, so feedback
        // passes only the band between.
        lpR += (tapR - lpR) * cLP;
        lpL += (tapL - lpL) * cLP;
        hsR += (lpR - hsR) * cHP;
        hsL += (lpL - hsL) * cHP;
        const float hpR = lpR - hsR, hpL = lpL - hsL;
        // The input enters the left line only, and each line is fed by the other's filtered tap,
        // so echoes alternate sides. tanh bounds the feedback.
        delayLeft.push (Saturation::tanh (phi * hpR) + dl * (inL + inR) * 0.5f);
        delayRight.push (Saturation::tanh (phi * hpL));

        // Reverb: diffusion, then the network.
        const float shimmerReturn = Saturation::tanh (shimmerOutput * sh * 0.4f);
        // The echo taps feed the reverb too, so echoes are reverberated along with the input.
        float xL = rl * (inL + tapL) + shimmerReturn;
        float xR = rl * (inR + tapR) + shimmerReturn;
        for (int i = 0; i < 4; ++i)
        {
            xL = diffusers[(size_t) i].process (xL);
            xR = diffusers[(size_t) i + 4].process (xR);
        }
        const float uL = 0.5f * xL, uR = 0.5f * xR;

        // The lines' slow sway (under 0.3 Hz, 6 samples deep): its sine is worked out every
        // `swayStride` samples and drawn straight between, which stays within 3e-7 samples of it.
        for (size_t i = 0; i < 8; ++i)
        {
            networkPhase[i] += phaseStep[i];
            if (networkPhase[i] >= 1.0f)
                networkPhase[i] -= 1.0f;
        }
        if (swayLeft == 0)
        {
            // Each stretch starts where the one before ended: one sine per line and stretch.
            for (size_t i = 0; i < 8; ++i)
            {
                const float now = swayStarted
                                      ? swayTo[i]
                                      : 6.0f * std::sin (juce::MathConstants<float>::twoPi * networkPhase[i]);
                swayTo[i] = 6.0f * std::sin (juce::MathConstants<float>::twoPi *
                                             (networkPhase[i] + (float) swayStride * phaseStep[i]));
                swayFrom[i] = now;
                swaySlope[i] = (swayTo[i] - now) / (float) swayStride;
            }
            swayStarted = true;
            swayLeft = swayStride;
        }
        // Counts 0 to 15 through the stretch as swayLeft runs down.
        const auto swayed = (float) (swayStride - swayLeft--);
        float a[8];
        for (size_t i = 0; i < 8; ++i)
            a[i] = network[i].read (networkDelay[i] + (swayFrom[i] + swaySlope[i] * swayed));
        // Butterflies giving all eight ±1 sums in 24 additions. With hadamardScale below the mix
        // is orthonormal, so the loop loses level only through networkGain and damping.
        const float s0 = a[0] + a[1] + a[2] + a[3], s1 = a[4] + a[5] + a[6] + a[7];
        const float p0 = (a[0] + a[1]) - (a[2] + a[3]), p1 = (a[4] + a[5]) - (a[6] + a[7]);
        const float q0 = (a[0] - a[1]) + (a[2] - a[3]), q1 = (a[4] - a[5]) + (a[6] - a[7]);
        const float r0 = (a[0] - a[1]) - (a[2] - a[3]), r1 = (a[4] - a[5]) - (a[6] - a[7]);
        const float sums[8]{ s0 + s1, q0 + q1, p0 + p1, r0 + r1, s0 - s1, q0 - q1, p0 - p1, r0 - r1 };
        // Trims the loop gain by up to 6.5%, reached at full shimmer.
        const float feedbackScale = 1.0f - 0.065f * sh;
        for (size_t i = 0; i < 8; ++i)
        {
            networkDamp[i] += (hadamardScale * sums[i] - networkDamp[i]) * damping;
            // Even lines take the left input and odd lines the right.
            network[i].push (((i & 1) == 0 ? uL : uR) + feedbackScale * networkDamp[i] * networkGain[i]);
        }
        const float revL = 0.5f * (a[0] - a[2] + a[4] - a[6]);
        const float revR = 0.5f * (a[1] - a[3] + a[5] - a[7]);
        // Whatever the lines hold comes out at their taps before the longest line is through.
        loudest = std::max ({ loudest, std::abs (tapL), std::abs (tapR), std::abs (xL), std::abs (xR),
                              std::abs (s0) + std::abs (s1) + std::abs (r0) + std::abs (r1) + std::abs (p0) +
                                  std::abs (p1) + std::abs (q0) + std::abs (q1) });

        // Shimmer: a two-voice octave-up pitch shifter on the reverb, fed back into it.
        if (sh > 0.0f)
        {
            shimmerLine.push ((revL + revR) * 0.5f);
            shimmerPhase += 1.0f / (float) shimmerSteps;
            if (shimmerPhase >= 1.0f)
                shimmerPhase -= 1.0f;
            float second = shimmerPhase + 0.5f;
            if (second >= 1.0f)
                second -= 1.0f;
            float sum = 0.0f;
            for (const float p : { shimmerPhase, second })
            {
                // The read delay sweeps from 2048 samples down toward 0 each cycle, staying within
                // shimmerLength. Since p stays below 1, the window index stays below shimmerSteps.
                sum += shimmerLine.read (2048.0f * (1.0f - p)) *
                       shimmerWindow[(size_t) (p * (float) shimmerSteps)];
            }
            shimmerState += (sum - shimmerState) * shimmerLowPass;
            shimmerOutput = shimmerState;
        }
        else
        {
            // Off, it holds nothing: a shimmer turned up later starts from silence, and a
            // held value would keep the effect from ever sleeping.
            shimmerState = shimmerOutput = 0.0f;
        }

        const float outL = dry * inL + wet * (tapL + revL);
        const float outR = dry * inR + wet * (tapR + revR);
        if (stereo)
        {
            left[x] = outL;
            right[x] = outR;
        }
        else
        {
            // A mono bus gets the average of both output sides.
            left[x] = 0.5f * (outL + outR);
        }
    }

    // Any block that is loud, or has input with an effect on, resets the count. Only an unbroken
    // quiet run reaches sleepAfter.
    quietSamples = (silentInput || effectsOff) && loudest < quietLevel && std::abs (shimmerState) < quietLevel
                       ? quietSamples + numSamples
                       : 0;
    if (quietSamples >= sleepAfter)
    {
        // Clearing zeroes the residue below quietLevel, so the lines are truly empty while asleep.
        clearLines();
        asleep = true;
        quietSamples = 0;
    }
}
