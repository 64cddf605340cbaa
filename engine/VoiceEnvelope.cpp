/*
 * Steps a linear envelope by a fixed increment per sample. Each stage's increment is worked out
 * from the parameters and the sample rate, and is worked out again whenever either changes. A rate
 * of -1 marks a stage of zero length, and the state changes skip it. While a fade is on, the
 * release rate it set stays fixed until a note-on or a reset.
 */
#include "engine/VoiceEnvelope.h"

namespace
{
// Gives the per-sample step that covers `distance` in `seconds`. For example, a distance of 1 over
// 0.1 s at 44100 Hz gives 1/4410. A time of zero or less gives -1.
float rateFor (float distance, float seconds, double sampleRate)
{
    return seconds > 0.0f ? static_cast<float> (distance / (seconds * sampleRate)) : -1.0f;
}
} // namespace

VoiceEnvelope::VoiceEnvelope()
{
    recalculateRates();
}

void VoiceEnvelope::setSampleRate (double rate)
{
    sampleRate = rate;
    recalculateRates();
}

void VoiceEnvelope::setParameters (const Parameters& p)
{
    parameters = p;
    recalculateRates();
}

void VoiceEnvelope::recalculateRates()
{
    attackRate = rateFor (1.0f, parameters.attack, sampleRate);
    decayRate = rateFor (1.0f - parameters.sustain, parameters.decay, sampleRate);
    // A fade's release rate must survive parameter changes, so nothing after this point runs while
    // fading.
    if (fading)
        return;
    releaseRate = rateFor (parameters.sustain, parameters.release, sampleRate);

    // A stage whose time has become zero ends now: a release falls idle, and an attack goes to
    // sustain.
    if (state == State::release && releaseRate <= 0.0f)
        reset();
    else if (state == State::decay || (state == State::attack && attackRate <= 0.0f))
        state = State::sustain;
}

void VoiceEnvelope::noteOn()
{
    if (fading)
    {
        fading = false;
        recalculateRates();
    }
    // The value is left as it is, so the attack rises from the current level.
    if (attackRate > 0.0f)
    {
        state = State::attack;
    }
    else if (decayRate > 0.0f)
    {
        value = 1.0f;
        state = State::decay;
    }
    else
    {
        value = parameters.sustain;
        state = State::sustain;
    }
}

void VoiceEnvelope::noteOff()
{
    if (state == State::idle || fading)
        return;

    if (parameters.release > 0.0f)
    {
        // The rate is scaled from the current value rather than from sustain, so the fall always
        // takes `release` seconds. For example, 0.5 over 0.1 s at 44100 Hz gives 0.5/4410.
        releaseRate = static_cast<float> (value / (parameters.release * sampleRate));
        state = State::release;
    }
    else
    {
        reset();
    }
}

void VoiceEnvelope::fadeOut (float seconds)
{
    if (state == State::idle)
        return;
    // Measured from the current value, so silence is reached in `seconds`.
    const float rate = rateFor (value, seconds, sampleRate);
    if (rate <= 0.0f || value <= 0.0f)
    {
        reset();
        return;
    }
    // A release already falling faster keeps its pace.
    if (state != State::release || rate > releaseRate)
        releaseRate = rate;
    state = State::release;
    fading = true;
}

void VoiceEnvelope::reset()
{
    value = 0.0f;
    state = State::idle;
    // Ending a fade brings back the release rate from the parameters.
    if (fading)
    {
        fading = false;
        recalculateRates();
    }
}

void VoiceEnvelope::goToNextState()
{
    if (state == State::attack)
        state = decayRate > 0.0f ? State::decay : State::sustain;
    else if (state == State::decay)
        state = State::sustain;
}
