/*
 * Records the input into a stereo take of up to 60 seconds. The first press() arms it. capture()
 * then runs on the audio thread and keeps a short pre-roll ring until the input crosses a
 * threshold or a second press forces the start. It then writes into a fixed buffer and keeps one
 * peak per chunk for drawing. A third press, or a full buffer, moves the state to stopping;
 * takeStopped() copies the take out and returns to idle, and finish() trims silence, fades the
 * ends and normalises the result. prepare() sets every size and must run before capture().
 */
#include "engine/Recorder.h"

#include <cmath>

void Recorder::prepare (double newSampleRate)
{
    state = idle;
    recorded = 0;
    startNow = false;
    sampleRate = newSampleRate;
    // At 48 kHz the capacity is 2,880,000 frames and the pre-roll is 4,800 frames. The pre-roll
    // always holds at least 1 frame.
    capacity = (int) (sampleRate * 60.0);
    takeBuffer.setSize (2, capacity);
    takeBuffer.clear();
    preRollLength = std::max (1, (int) (sampleRate * 0.1));
    preRoll.setSize (2, preRollLength);
    preRoll.clear();
    preRollWrite = 0;
    preRollWrapped = false;

    // Adding one covers the partial chunk at the end of the buffer. The atomics live in a plain
    // array, and the vector holds pointers to them.
    const int numPeaks = capacity / peakChunk + 1;
    peakStore.reset (new std::atomic<float>[(size_t) numPeaks]);
    peaks.clear();
    for (int i = 0; i < numPeaks; ++i)
    {
        peakStore[(size_t) i] = 0.0f;
        peaks.push_back (&peakStore[(size_t) i]);
    }
}

float Recorder::getPeak (int chunk) const
{
    // An out-of-range chunk reads as 0. A relaxed load is enough because each peak is read on its
    // own.
    return chunk >= 0 && chunk < (int) peaks.size() ? peaks[(size_t) chunk]->load (std::memory_order_relaxed)
                                                    : 0.0f;
}

bool Recorder::press()
{
    switch (state.load())
    {
        // Clears the previous take's length and peaks before arming, so a new take never shows old
        // peaks.
        case idle:
            recorded = 0;
            for (auto* p : peaks)
                p->store (0.0f);
            startNow = false;
            state = armed;
            return true;
        // Forces the start at the beginning of the next captured block, without waiting for the
        // threshold.
        case armed:
            startNow = true;
            return true;
        case recording:
        {
            int expected = recording;
            // Fails only when the take stopped by itself meanwhile: the caller saves it first.
            return state.compare_exchange_strong (expected, stopping);
        }
        default:
            return false;
    }
}

void Recorder::capture (const juce::AudioBuffer<float>& input, int numChannels, int numSamples)
{
    if (! isPrepared() || numChannels < 1)
        return;

    if (state.load() == armed)
    {
        const float* left = input.getReadPointer (0);
        // With mono input this index is 0, so the left channel is copied into both sides.
        const float* right = input.getReadPointer (std::min (numChannels, 2) - 1);
        int trigger = -1;
        if (startNow.load())
            trigger = 0;
        else if (! input.hasBeenCleared())
            for (int i = 0; i < numSamples && trigger < 0; ++i)
                for (int ch = 0; ch < numChannels; ++ch)
                    if (std::abs (input.getSample (ch, i)) >= threshold)
                    {
                        trigger = i;
                        break;
                    }

        // Samples before the trigger, or the whole block when nothing triggered, go into the
        // pre-roll ring. The ring wraps and overwrites the oldest samples.
        const int before = trigger < 0 ? numSamples : trigger;
        for (int i = 0; i < before; ++i)
        {
            const bool cleared = input.hasBeenCleared();
            preRoll.setSample (0, preRollWrite, cleared ? 0.0f : left[i]);
            preRoll.setSample (1, preRollWrite, cleared ? 0.0f : right[i]);
            if (++preRollWrite >= preRollLength)
            {
                preRollWrite = 0;
                preRollWrapped = true;
            }
        }

        int expected = armed;
        // The compare-exchange moves to recording only if the state is still armed. The pre-roll
        // then becomes the start of the take, and the block continues from the trigger sample.
        if (trigger >= 0 && state.compare_exchange_strong (expected, recording))
        {
            unrollPreRoll();
            write (input, numChannels, trigger, numSamples - trigger);
        }
        return;
    }

    if (state.load() == recording)
        write (input, numChannels, 0, numSamples);
}

void Recorder::unrollPreRoll()
{
    int at = 0;
    auto copy = [&] (int from, int to)
    {
        for (int ch = 0; ch < 2; ++ch)
            takeBuffer.copyFrom (ch, at, preRoll, ch, from, to - from);
        at += to - from;
    };
    // Copies the ring oldest first. With a length of 4,800 and the write position at 1,000 after
    // wrapping, frames 1,000..4,800 are copied and then 0..1,000, giving 4,800 frames.
    if (preRollWrapped)
        copy (preRollWrite, preRollLength);
    copy (0, preRollWrite);

    for (int chunk = 0; chunk * peakChunk < at; ++chunk)
    {
        const int start = chunk * peakChunk, length = std::min (peakChunk, at - start);
        const float peak =
            std::max (takeBuffer.getMagnitude (0, start, length), takeBuffer.getMagnitude (1, start, length));
        peaks[(size_t) chunk]->store (peak, std::memory_order_relaxed);
    }
    recorded = at;
    // Resetting the ring here means the next arming starts with an empty pre-roll.
    preRollWrite = 0;
    preRollWrapped = false;
}

void Recorder::write (const juce::AudioBuffer<float>& input, int numChannels, int startSample, int count)
{
    const int done = recorded.load();
    // The count is clipped to the space that is left. A full buffer writes nothing.
    count = std::min (count, capacity - done);
    if (count < 1)
        return;

    const int rightChannel = std::min (numChannels, 2) - 1;
    if (input.hasBeenCleared())
    {
        takeBuffer.clear (done, count);
    }
    else
    {
        takeBuffer.copyFrom (0, done, input, 0, startSample, count);
        takeBuffer.copyFrom (1, done, input, rightChannel, startSample, count);
    }

    for (int at = done; at < done + count;)
    {
        const int chunk = at / peakChunk;
        const int end = std::min (done + count, (chunk + 1) * peakChunk);
        const float peak =
            std::max (takeBuffer.getMagnitude (0, at, end - at), takeBuffer.getMagnitude (1, at, end - at));
        auto* p = peaks[(size_t) chunk];
        // A chunk can span two blocks, so the new peak is combined by maximum with the one already
        // stored.
        p->store (std::max (p->load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
        at = end;
    }

    recorded = done + count;
    if (done + count >= capacity)
    {
        int expected = recording;
        state.compare_exchange_strong (expected, stopping); // a take stops by itself after 60 s
    }
}

bool Recorder::takeStopped (juce::AudioBuffer<float>& take)
{
    // While stopping, capture() writes nothing, so the copy reads a buffer that does not change.
    // Setting the state to idle only after the copy gives the buffer back.
    if (state.load() != stopping)
        return false;
    const int d = recorded.load();
    take.setSize (2, std::max (d, 0));
    for (int ch = 0; ch < 2 && d > 0; ++ch)
        take.copyFrom (ch, 0, takeBuffer, ch, 0, d);
    state = idle; // new recordings may start from here on
    return true;
}

void Recorder::finish (juce::AudioBuffer<float>& take, double rate)
{
    const int d = take.getNumSamples();
    if (d < 1)
        return;

    const auto peakOf = [] (const juce::AudioBuffer<float>& b)
    { return std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples())); };

    // Trimming is tried only on takes of at least 50 ms. The loudness threshold is 0.3% of the
    // take's peak, and never below 0.0001.
    if (d >= (int) (rate * 0.05))
    {
        const float level = std::max (0.003f * peakOf (take), 0.0001f);
        const auto loud = [&] (int i)
        { return std::abs (take.getSample (0, i)) >= level || std::abs (take.getSample (1, i)) >= level; };
        int first = d - 1, last = d - 1;
        for (int i = 0; i <= d - 2; ++i)
            if (loud (i))
            {
                first = i;
                break;
            }
        for (int i = d - 1; i >= first; --i)
            if (loud (i))
            {
                last = i;
                break;
            }
        // Keeps 150 ms after the last loud sample and 20 ms before the first. If no sample is
        // loud, both searches stay at the last frame; the length then comes to about 20 ms, which
        // is below 50 ms, so the take is kept whole.
        last += (int) (rate * 0.15);
        first -= (int) (rate * 0.02);
        const int start = std::max (first, 0);
        // The length counts from start to last inclusive, so the copy takes length + 1 frames.
        const int length = std::min (last, d - 1) - start;
        if (length > (int) (rate * 0.05))
        {
            juce::AudioBuffer<float> trimmed (2, length + 1);
            for (int ch = 0; ch < 2; ++ch)
                trimmed.copyFrom (ch, 0, take, ch, start, length + 1);
            take = std::move (trimmed);
        }
    }

    const int frames = take.getNumSamples();
    // Fades of 5 ms (240 frames at 48 kHz), capped at half the take so the fade-in and fade-out
    // never overlap.
    const int w = std::min ((int) (rate * 0.005), frames / 2);
    if (w > 0)
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < w; ++j)
            {
                take.setSample (ch, j, take.getSample (ch, j) * (float) j / (float) w);
                take.setSample (ch, frames - w + j,
                                take.getSample (ch, frames - w + j) * (1.0f - (float) j / (float) w));
            }

    const float peak = peakOf (take);
    // Scales the take so its loudest sample becomes 0.8912509. A take that is almost silent is
    // left unscaled.
    if (peak > 0.0001f)
        take.applyGain (0.8912509f / peak);
}
