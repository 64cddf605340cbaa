/*
 * Checks VoiceEnvelope's note-on, attack, sustain, release and fade-out behaviour at a 1 kHz
 * sample rate, so each millisecond of a time parameter is exactly one sample. Two helpers build an
 * envelope and count the samples until it goes idle. Each test then steps getNextSample() and
 * checks the value and state it reaches.
 */
#include "engine/VoiceEnvelope.h"

#include <gtest/gtest.h>

namespace
{
// At the default 1 kHz, a time in seconds times 1000 is a sample count: an attack of 0.01 s is 10
// samples. Attack is the first value of the parameter set and release the last.
VoiceEnvelope makeEnvelope (float attack, float release, double rate = 1000.0)
{
    VoiceEnvelope e;
    e.setSampleRate (rate);
    e.setParameters ({ attack, 0.0f, 1.0f, release });
    return e;
}

// Returns the count of samples pulled, including the one after which isActive() turned false, or
// -1 if the envelope is still active after `limit` samples.
int samplesUntilIdle (VoiceEnvelope& e, int limit = 100000)
{
    for (int i = 1; i <= limit; ++i)
    {
        e.getNextSample();
        if (! e.isActive())
            return i;
    }
    return -1;
}
} // namespace

TEST (VoiceEnvelope, LinearAttackThenSustainAtFullLevel)
{
    auto e = makeEnvelope (0.01f, 0.1f); // 10 samples of attack at 1 kHz
    e.noteOn();
    EXPECT_EQ (e.getState(), VoiceEnvelope::State::attack);
    // The attack climbs in equal steps of 1/10 from 0, so sample i reads i × 0.1.
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR (e.getNextSample(), i * 0.1f, 1e-5f);
    // The tenth sample reaches 1 exactly and hands over to sustain in that same call.
    EXPECT_FLOAT_EQ (e.getNextSample(), 1.0f);
    EXPECT_EQ (e.getState(), VoiceEnvelope::State::sustain);
    EXPECT_FLOAT_EQ (e.getNextSample(), 1.0f);
}

TEST (VoiceEnvelope, ReleaseFallsFromTheCurrentValueOverTheReleaseTime)
{
    auto e = makeEnvelope (0.01f, 0.02f);
    e.noteOn();
    for (int i = 0; i < 5; ++i)
        e.getNextSample(); // halfway up the attack
    // Five samples in, the value is 0.5; the release still takes its whole 20 samples from there,
    // so its slope comes from the value at note-off rather than from full scale.
    e.noteOff();
    EXPECT_EQ (e.getState(), VoiceEnvelope::State::release);
    EXPECT_NEAR (samplesUntilIdle (e), 20, 1);
    EXPECT_FLOAT_EQ (e.getValue(), 0.0f);
}

TEST (VoiceEnvelope, RetriggerAttacksFromTheCurrentValue)
{
    auto e = makeEnvelope (0.01f, 0.1f);
    e.noteOn();
    for (int i = 0; i < 20; ++i)
        e.getNextSample();
    e.noteOff();
    // The 20 samples above leave it in sustain at 1; 50 of the 100 release samples bring it to
    // about half.
    for (int i = 0; i < 50; ++i)
        e.getNextSample(); // half released
    const float before = e.getValue();
    e.noteOn();
    // The new attack starts from the released value and keeps the 0.1-per-sample step, rather than
    // restarting from 0.
    EXPECT_NEAR (e.getNextSample(), before + 0.1f, 1e-5f);
}

TEST (VoiceEnvelope, ZeroTimesJumpAndNoteOffWhenIdleDoesNothing)
{
    // With zero times, note-on goes straight to sustain and note-off straight to idle at 0, and a
    // note-off while idle changes nothing.
    auto e = makeEnvelope (0.0f, 0.0f);
    e.noteOff();
    EXPECT_FALSE (e.isActive());
    e.noteOn();
    EXPECT_EQ (e.getState(), VoiceEnvelope::State::sustain);
    EXPECT_FLOAT_EQ (e.getNextSample(), 1.0f);
    e.noteOff();
    EXPECT_FALSE (e.isActive());
    EXPECT_FLOAT_EQ (e.getValue(), 0.0f);
}

TEST (VoiceEnvelope, AFadeOutEndsInItsOwnTimeWhateverHappensMeanwhile)
{
    // 10 s of release, faded out over 20 samples at 1 kHz: a changed release time and a
    // later note-off must not stretch the fade again.
    auto e = makeEnvelope (0.0f, 10.0f);
    e.noteOn();
    e.getNextSample();
    e.fadeOut (0.02f);
    for (int i = 0; i < 5; ++i)
        e.getNextSample();
    e.setParameters ({ 0.0f, 0.0f, 1.0f, 8.0f });
    e.noteOff();
    // One sample before the 20-sample fade plus five during it leaves about 15, however the
    // release time or note-off changes meanwhile.
    EXPECT_NEAR (samplesUntilIdle (e), 15, 1);

    // A note-on ends the fade: the next release takes the release time again.
    e.noteOn();
    e.getNextSample();
    e.fadeOut (0.02f);
    e.noteOn();
    e.getNextSample();
    e.noteOff();
    // The release time is now 8 s, which is 8000 samples from 1, so a count above 7000 shows the
    // fade no longer governs.
    EXPECT_GT (samplesUntilIdle (e), 7000);
}
