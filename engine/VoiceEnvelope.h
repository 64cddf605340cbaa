#pragma once

// Linear attack-decay-sustain-release envelope of one grain voice.
// A note-on does not reset the value, so a retriggered voice attacks from where it is.
class VoiceEnvelope
{
public:
    enum class State
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    struct Parameters
    {
        float attack = 0.1f;  // seconds
        float decay = 0.1f;   // seconds
        float sustain = 1.0f; // level 0..1
        float release = 0.1f; // seconds
    };

    VoiceEnvelope();

    void setSampleRate (double rate);
    void setParameters (const Parameters& p);

    void noteOn();
    void noteOff();
    // Falls from the current value to silence within `seconds`, whatever the release time is
    // or later becomes; a note-on or reset ends the fade.
    void fadeOut (float seconds);
    void reset(); // idle, value 0

    // The next `count` values into `out`; returns how many there are before the envelope
    // falls idle (the value of the sample it falls idle at, 0, included).
    int getNextSamples (float* __restrict out, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            out[i] = getNextSample();
            if (state == State::idle)
                return i + 1;
        }
        return count;
    }

    // Inline: the voices call it for every sample.
    float getNextSample()
    {
        switch (state)
        {
            case State::idle:
                break;
            case State::attack:
                value += attackRate;
                if (value >= 1.0f)
                {
                    value = 1.0f;
                    goToNextState();
                }
                break;
            case State::decay:
                value -= decayRate;
                if (value <= parameters.sustain)
                {
                    value = parameters.sustain;
                    state = State::sustain;
                }
                break;
            case State::sustain:
                value = parameters.sustain;
                break;
            case State::release:
                value -= releaseRate;
                if (value <= 0.0f)
                    reset();
                break;
        }
        return value;
    }

    bool isActive() const { return state != State::idle; }
    State getState() const { return state; }
    float getValue() const { return value; }

private:
    void recalculateRates();
    void goToNextState();

    Parameters parameters;
    double sampleRate = 44100.0;
    float attackRate = -1.0f, decayRate = -1.0f, releaseRate = -1.0f;
    float value = 0.0f;
    State state = State::idle;
    bool fading = false;
};
