/*
 * Filters one track's block in place with a state-variable low-, band- or high-pass or a feedback
 * comb, each with an optional tanh drive and a dry/wet mix. Note-ons restart an envelope that,
 * with the key's distance from note 60, shifts the cutoff in octaves. The cutoff glides in its log
 * over 20 ms, and the coefficients are worked out again only while it moves. After enough quiet
 * the states are cleared, and silent blocks then return at once. `magnitudeDb` gives the settings'
 * response from the formula, without drive or mix.
 */
#include "engine/FilterEngine.h"

#include "engine/Saturation.h"
#include "sequencing/RawMidi.h"

#include <cmath>

const juce::StringArray& FilterEngine::typeNames()
{
    static const juce::StringArray list{ "LP", "BP", "HP", "COMB" };
    return list;
}

FilterEngine::FilterEngine()
{
    prepare (44100.0);
}

void FilterEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 44100 Hz this is 2205 + 4 = 2209 samples; the comb's delay of rate / cutoff samples is at
    // most rate / 20, since the cutoff is never aimed below 20 Hz.
    const auto combLength = (size_t) (int) (sampleRate / 20.0) + 4; // room for a 20 Hz comb
    for (auto& comb : combs)
    {
        comb.line.assign (combLength, 0.0f);
        comb.writeIndex = 0;
        comb.damping = 0.0f;
    }

    cutoffRamp = (int) std::floor (sampleRate * 0.02);
    cutoffLog = cutoffTargetLog = std::log (1000.0f);
    cutoffStep = 0.0f;
    arrivedCutoff = 1000.0f;
    cutoffCountdown = 0;

    mixSmoother.reset ((int) std::floor (sampleRate * 0.05));
    driveSmoother.reset ((int) std::floor (sampleRate * 0.05));
    smoothersUnset = true;
    // -1 matches no real value, so the first sample afterwards works out the coefficients and the
    // drive gain.
    lastFc = lastK = lastDrive = -1.0f;

    for (int ch = 0; ch < 2; ++ch)
        ic1[ch] = ic2[ch] = 0.0f;
    asleep = false;
    quietSamples = 0;
    envelope = 0.0f;
    envelopeRising = false;
}

float FilterEngine::nextCutoff (float targetLog)
{
    // A new aim starts a straight glide in the log from wherever the cutoff is now: 1000 to 2000
    // Hz over the 882 samples of 44100 Hz steps by ln 2 / 882, about 0.00079, a sample. Below 50
    // Hz the ramp is 0 and the cutoff jumps.
    if (targetLog != cutoffTargetLog)
    {
        cutoffTargetLog = targetLog;
        arrivedCutoff = -1.0f;
        if (cutoffRamp < 1)
        {
            cutoffLog = targetLog;
            cutoffCountdown = 0;
        }
        else
        {
            cutoffStep = (targetLog - cutoffLog) / (float) cutoffRamp;
            cutoffCountdown = cutoffRamp;
        }
    }
    if (cutoffCountdown > 0)
    {
        cutoffLog += cutoffStep;
        if (--cutoffCountdown > 0)
            return std::exp (cutoffLog);
        // The last step lands on the target exactly, so summed steps cannot drift from it, and its
        // exponential is taken once and cached.
        cutoffLog = cutoffTargetLog;
    }
    if (arrivedCutoff < 0.0f)
        arrivedCutoff = std::exp (cutoffTargetLog);
    return arrivedCutoff;
}

float FilterEngine::tangent (float x)
{
    // Folded to 0 .. pi/4 (tan x = 1 / tan (pi/2 - x) above), where tan x = x + x^3 P (x^2);
    // in double, the folding loses nothing. Within 1e-7 of tan (relative), as std::tan is.
    constexpr double quarterPi = 0.78539816339744831, halfPi = 1.5707963267948966;
    // The argument is pi * cutoff / rate with the cutoff at most 0.45 of the rate, so it stays
    // below pi/2 and the folded t stays positive.
    const bool folded = x > quarterPi;
    const double t = folded ? halfPi - (double) x : (double) x;
    const double z = t * t;
    const double y =
        (((((9.38540185543e-3 * z + 3.11992232697e-3) * z + 2.44301354525e-2) * z + 5.34112807005e-2) * z +
          1.33387994085e-1) *
             z +
         3.33331568548e-1) *
            z * t +
        t;
    return (float) (folded ? 1.0 / y : y);
}

float FilterEngine::targetLog (float knobLog, float octaves, float lowestLog, float highestLog)
{
    // log (cutoff * 2^octaves), within 20 Hz .. the highest; a cutoff that is no number aims at
    // the highest.
    const float aim = knobLog + octaves * 0.69314718f; // ln 2
    return aim == aim ? juce::jlimit (lowestLog, highestLog, aim) : highestLog;
}

void FilterEngine::process (juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midi,
                            const Settings& s)
{
    const float rate = (float) sampleRate;
    // Resonance 0 gives k = 2, with no peak; 1 gives k = 0.04; 0.5 gives about 2 - 1.96 * 0.616 =
    // 0.79.
    const float k = 2.0f - 1.96f * std::pow (juce::jlimit (0.0f, 1.0f, s.reso), 0.7f);
    // A per-sample factor that takes the envelope down by e^-4.6, about 1%, over the decay time:
    // 100 ms at 44100 Hz is 4410 samples.
    const float decay = std::exp (-1.0f / (std::max (s.decayMs, 1.0f) * 0.001f * rate / 4.6f));
    // The attack climbs by this step from wherever the envelope had fallen, reaching 1 from 0 in 2
    // ms, or 88.2 samples at 44100 Hz.
    const float attackStep = 1.0f / (rate * 0.002f);
    const float c = juce::jlimit (0.0f, 1.0f, s.reso) * 0.97f;
    // 56548.668 is 2 pi * 9000: a one-pole smoothing near 9 kHz in the comb's feedback.
    const float a = 1.0f - std::exp (-56548.668f / rate);
    // The same factor as `magnitudeDb`'s comb, so a peak there is sqrt ((1 + c) / (1 - c)), about
    // 8.1 or 18 dB at c = 0.97.
    const float combScale = std::sqrt (1.0f - c * c);
    const float envelopeOctaves = s.envelopeDepth * 7.0f;
    const float highest = 0.45f * rate;
    // The cutoff glides in its log, where the envelope's and the keys' octaves simply add: one
    // exponential a sample while it moves, none once it has arrived.
    const float knobLog = s.cutoff <= 0.0f ? -1.0e30f : std::log (s.cutoff); // no number stays one
    const float lowestLog = std::log (20.0f), highestLog = std::log (highest);
    // A keytrack of 12 moves the cutoff an octave for each octave of the last note away from 60:
    // note 72 adds one octave.
    const float keyOctaves = s.keytrack / 12.0f;

    if (smoothersUnset)
    {
        // A device start has no earlier values to glide from.
        mixSmoother.setCurrentAndTargetValue (s.mix);
        driveSmoother.setCurrentAndTargetValue (s.drive);
        smoothersUnset = false;
    }
    mixSmoother.setTargetValue (s.mix);
    driveSmoother.setTargetValue (s.drive);

    const int channels = std::min (2, buffer.getNumChannels());
    float* data[2]{ buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Silent means no MIDI, no attack under way and every input sample exactly zero; only a filter
    // already put to sleep below skips the work.
    bool silent = midi.isEmpty() && ! envelopeRising;
    for (int ch = 0; ch < channels && silent; ++ch)
        for (int x = 0; x < numSamples && silent; ++x)
            silent = data[ch][x] == 0.0f;
    if (silent && asleep)
    {
        // Silence passes as silence; the envelope, the cutoff's glide and the smoothers move on
        // to where they would be, so the filter wakes where it would have been.
        envelope *= std::pow (decay, (float) numSamples);
        cutoffLog = cutoffTargetLog =
            targetLog (knobLog, envelopeOctaves * envelope + keyOctaves * (float) (lastNote - 60), lowestLog,
                       highestLog);
        arrivedCutoff = std::exp (cutoffTargetLog);
        cutoffCountdown = 0;
        mixSmoother.setCurrentAndTargetValue (s.mix);
        driveSmoother.setCurrentAndTargetValue (s.drive);
        shownCutoff.store (arrivedCutoff, std::memory_order_relaxed);
        shownEnvelope.store (envelope, std::memory_order_relaxed);
        return;
    }
    asleep = false;
    float loudest = 0.0f;

    auto event = midi.cbegin();
    const auto end = midi.cend();
    // Left at the last sample's cutoff for the panel; with no samples it stays the knob's cutoff.
    float fc = s.cutoff;

    // A stretch at a time: first what every sample of it needs (the notes, the envelope, the
    // glide, the coefficients), then each channel's filter on its own, its state in registers.
    constexpr int stretch = 64;
    float cutoffs[stretch], gs[stretch], hs[stretch], drives[stretch], gains[stretch], norms[stretch],
        mixes[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            // All events up to this sample are read before it; only note-ons matter, each
            // restarting the attack and setting the note that keytracking follows.
            for (; event != end && (*event).samplePosition <= start + i; ++event)
            {
                const auto m = RawMidi::read (*event);
                if (m.isNoteOn())
                {
                    lastNote = m.note();
                    envelopeRising = true;
                }
            }

            if (envelopeRising)
            {
                envelope += attackStep;
                if (envelope >= 1.0f)
                {
                    envelope = 1.0f;
                    envelopeRising = false;
                }
            }
            else
            {
                envelope *= decay;
            }

            fc = nextCutoff (targetLog (knobLog,
                                        envelopeOctaves * envelope + keyOctaves * (float) (lastNote - 60),
                                        lowestLog, highestLog));
            if (fc != lastFc || k != lastK) // the coefficients only while the cutoff moves
            {
                lastFc = fc;
                lastK = k;
                // The prewarped integrator gain g = tan (pi fc / rate), about 0.0714 at 1 kHz and
                // 44100 Hz, and h, the shared solve for both integrators.
                lastG = tangent (juce::MathConstants<float>::pi * fc / rate);
                lastH = 1.0f / (1.0f + lastG * (lastG + k));
            }
            const float u = driveSmoother.getNextValue();
            if (u != lastDrive)
            {
                lastDrive = u;
                // Drive 1 gives a gain of 16 into the tanh and 1/4 after it; below a drive of
                // 0.001 the saturation is skipped.
                driveGain = 1.0f + 15.0f * u * u;
                driveNorm = 1.0f / std::sqrt (driveGain);
            }
            cutoffs[i] = fc;
            gs[i] = lastG;
            hs[i] = lastH;
            drives[i] = u;
            gains[i] = driveGain;
            norms[i] = driveNorm;
            mixes[i] = mixSmoother.getNextValue();
        }

        const auto drive = [&] (int i, float in)
        { return drives[i] > 0.001f ? Saturation::tanh (gains[i] * in) * norms[i] : in; };
        if (s.type == 3)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                float* samples = data[ch] + start;
                auto& comb = combs[ch];
                const int length = (int) comb.line.size();
                for (int i = 0; i < n; ++i)
                {
                    const float in = samples[i];
                    const float driven = drive (i, in);
                    // The tap sits rate / cutoff samples behind the write, 100 samples for 441 Hz
                    // at 44100 Hz, so the peaks lie at multiples of the cutoff.
                    float r = (float) comb.writeIndex - rate / cutoffs[i];
                    while (r < 0.0f)
                        r += (float) length;
                    const int i0 = (int) r;
                    const float frac = r - (float) i0;
                    // Linear interpolation between the samples around the fractional tap; the
                    // second index wraps to 0 at the line's end.
                    const float z0 = comb.line[(size_t) (i0 % length)];
                    const float z1 = comb.line[(size_t) ((i0 + 1) % length)];
                    const float z = z0 + (z1 - z0) * frac;
                    loudest = std::max (loudest, std::abs (z));
                    comb.damping += a * (z - comb.damping);
                    // The feedback is the smoothed tap scaled by c and bounded by tanh, added to
                    // the driven input.
                    comb.line[(size_t) comb.writeIndex] = driven + Saturation::tanh (c * comb.damping);
                    if (++comb.writeIndex >= length)
                        comb.writeIndex = 0;
                    const float y = combScale * z;
                    // The dry side of the mix is the input before the drive, here and in the
                    // state-variable filter.
                    samples[i] = in + (y - in) * mixes[i];
                }
            }
            continue;
        }

        // The state-variable filter: each sample waits on the one before, so both channels go
        // through the same loop and their chains overlap.
        const auto filter = [&] (int i, float in, float& z1, float& z2)
        {
            const float g = gs[i], h = hs[i];
            const float driven = drive (i, in);
            const float bp = h * z1 + g * h * (driven - z2);
            z1 = 2.0f * bp - z1;
            const float lp = z2 + g * bp;
            z2 = 2.0f * lp - z2;
            // Type 1 is the band-pass scaled by k, unity at its centre; type 2 is the high-pass;
            // type 0, or any type but 1 to 3, is the low-pass.
            const float y = s.type == 1 ? k * bp : s.type == 2 ? driven - k * bp - lp : lp;
            return in + (y - in) * mixes[i];
        };
        // The states stay in locals across the stretch and are stored back below; in mono the
        // right pair is written back unchanged.
        float left1 = ic1[0], left2 = ic2[0], right1 = ic1[1], right2 = ic2[1];
        float* left = data[0] + start;
        if (channels > 1)
        {
            float* right = data[1] + start;
            for (int i = 0; i < n; ++i)
            {
                const float l = filter (i, left[i], left1, left2);
                const float r = filter (i, right[i], right1, right2);
                left[i] = l;
                right[i] = r;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                left[i] = filter (i, left[i], left1, left2);
        }
        ic1[0] = left1;
        ic2[0] = left2;
        ic1[1] = right1;
        ic2[1] = right2;
    }

    shownCutoff.store (numSamples > 0 ? fc : s.cutoff, std::memory_order_relaxed);
    shownEnvelope.store (envelope, std::memory_order_relaxed);

    // The filter states and the comb's damping count toward loudness too, so a ringing tail keeps
    // the filter awake.
    for (int ch = 0; ch < 2; ++ch)
        loudest =
            std::max ({ loudest, std::abs (ic1[ch]), std::abs (ic2[ch]), std::abs (combs[ch].damping) });
    quietSamples = silent && loudest < quietLevel ? quietSamples + numSamples : 0;
    // The comb's line empties through its taps within one line's length.
    if (quietSamples > (int) combs[0].line.size())
    {
        for (auto& comb : combs)
        {
            std::fill (comb.line.begin(), comb.line.end(), 0.0f);
            comb.damping = 0.0f;
            comb.writeIndex = 0;
        }
        for (int ch = 0; ch < 2; ++ch)
            ic1[ch] = ic2[ch] = 0.0f;
        // From the next block on, silent blocks take the early return until sound or a note wakes
        // the filter.
        asleep = true;
        quietSamples = 0;
    }
}

float FilterEngine::magnitudeDb (float f, float fc, float r, int type, double rate)
{
    double magnitude;
    if (type == 3)
    {
        // The comb's response is |H| = sqrt (1 - c^2) / |1 - c e^(-j phi)|, with peaks where f is
        // a multiple of fc; the damping and the tanh are left out.
        const double phi = juce::MathConstants<double>::twoPi * f / fc;
        const double c = 0.97 * r;
        const double e = 1.0 - c * std::cos (phi);
        magnitude = std::sqrt (1.0 - c * c) / std::sqrt (e * e + (c * std::sin (phi)) * (c * std::sin (phi)));
    }
    else
    {
        const double k = 2.0 - 1.96 * std::pow ((double) r, 0.7);
        const double pi = juce::MathConstants<double>::pi;
        // The analog prototype is taken at the prewarped ratio o of f to fc, both held below 0.49
        // of the rate; den is |1 - o^2 + j k o|, floored above zero.
        const double G = std::tan (pi * std::min (0.49 * rate, (double) fc) / rate);
        const double o = std::tan (pi * std::min (0.49 * rate, (double) f) / rate) / G;
        const double q = k * o;
        const double den = std::max (std::sqrt ((1.0 - o * o) * (1.0 - o * o) + q * q), 1e-9);
        magnitude = type == 1 ? q / den : type == 2 ? o * o / den : 1.0 / den;
    }
    // A zero or NaN magnitude, such as the high-pass at f = 0, reads as the -120 dB floor.
    if (! (magnitude > 0.0))
        return -120.0f;
    return (float) std::max (20.0 * std::log10 (magnitude), -120.0);
}
