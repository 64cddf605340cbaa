/*
 * Turns each block's beat window into sample-exact MIDI for four tracks. process picks where the
 * window starts: from the host position, from where the last block ended, or from the internal
 * clock. It then fires every grid cell of each track that lands in the window through noteOn, and
 * finally counts down the pending note-offs through flushOffs. Each track's pending list is shared
 * by noteOn, flushOffs and stopAll, and every entry's samplesLeft is measured from the current
 * block's start. The editors write patterns under patternLock and bump the edit count; the audio
 * thread only tries the lock.
 */
#include "sequencing/Sequencer.h"

#include <cmath>

namespace
{
// A step falls on the first sample at or after its time. Positions are computed from beats, so
// a time that lies exactly on a sample can come out a hair early or late depending on where the
// block started; this tolerance keeps such steps on the same sample at every block size.
constexpr double sampleTolerance = 1e-6;

// Longest note in samples; a huge gate saturates here instead of overflowing.
constexpr double longestNote = 1 << 30;
} // namespace

// A current step of -1 means no step is shown for that track.
Sequencer::Sequencer()
{
    // setRandomSeed replaces this seed when the chance rolls must repeat.
    random.setSeedRandomly();
    for (auto& step : currentStep)
        step = -1;
    reserve();
}

void Sequencer::reserve()
{
    // Only grows capacity, so calling it again costs nothing and never shrinks a list.
    for (auto& list : pending)
        if (list.capacity() < (size_t) maxPending)
            list.reserve ((size_t) maxPending);
}

// Pending notes are dropped without note-offs here. Because running is now false, the next host
// position counts as a fresh start rather than a jump.
void Sequencer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    running = false;
    windowEnd = 0.0;
    for (auto& list : pending)
        list.clear();
    for (auto& step : currentStep)
        step = -1;
}

void Sequencer::process (int numSamples, double bpm, bool playing, std::optional<double> hostPosition,
                         const std::array<Seq::TrackSettings, numTracks>& settings, const Buffers& out,
                         std::array<int, numTracks>& playedSteps)
{
    // Each track reports -1 unless one of its steps fires in this block.
    playedSteps.fill (-1);
    continued = false;

    // Stopped with no host position: the note-offs go out once, on the block where running turns
    // false.
    if (! playing && ! hostPosition.has_value())
    {
        if (running)
            stopAll (out);
        running = false;
    }
    else
    {
        // Example: 120 bpm at 48000 Hz gives 120 / 60 / 48000 = 1/24000 beat per sample.
        const double beatsPerSample = bpm / 60.0 / sampleRate;
        double c = 0.0;
        if (hostPosition.has_value())
        {
            const double p = *hostPosition;
            const double drift = std::abs (p - windowEnd);
            // Starting a hair before the position puts a step lying exactly on it at sample 0,
            // instead of letting rounding push it below 0 and skip it.
            if (! running)
                c = p - 1e-9;
            else if (drift <= 0.5 * beatsPerSample)
            {
                c = windowEnd; // the host's rounding: carry on from where the last block ended
                continued = true;
            }
            else if (drift > 1.5 * beatsPerSample * numSamples + 1e-6)
            {
                stopAll (out); // a jump: end what sounds and start afresh there
                c = p - 1e-9;
            }
            else
                c = p;
        }
        else
        {
            // The same small offset as for the host puts step 0 at sample 0 of the first block.
            c = running ? windowEnd : -1e-9; // the internal clock restarts at beat 0
        }

        windowStart = c;
        running = true;
        const double d = c + beatsPerSample * numSamples;
        windowEnd = d;

        // When an editor holds the lock, this block fires no steps, but the note-offs below still
        // go out on time.
        if (patternLock.tryEnter())
        {
            for (int t = 0; t < numTracks; ++t)
            {
                const auto& s = settings[(size_t) t];
                const double stepBeats = Seq::rateBeats (s.rate);
                // The grid cells holding the window's ends. Example: stepBeats 0.25, c = 1.0, d =
                // 1.3 gives cells 4 to 5, and the loop below starts at 3.
                const auto first = (int64_t) std::floor (c / stepBeats);
                const auto last = (int64_t) std::floor (d / stepBeats);
                const double swingDelay = stepBeats * juce::jlimit (0.0f, 1.0f, s.swing) * 0.5;

                // One grid step early, so that a swung step of the previous cell is not missed.
                for (int64_t j = first < 2 ? 0 : first - 1; j <= last; ++j)
                {
                    // Odd cells are delayed by up to half a step. Example: stepBeats 0.25 with
                    // swing 0.5 gives a delay of 0.0625, so cell 5 starts at 1.3125 beats.
                    const double w = (double) j * stepBeats + ((j & 1) != 0 ? swingDelay : 0.0);
                    const double at = std::floor ((w - c) / beatsPerSample + sampleTolerance);
                    if (at < 0.0 || at >= numSamples)
                        continue;

                    // The shown step is updated even when the step then stays silent (off, empty
                    // or chance lost).
                    const int index = Seq::stepIndex (s.direction, j, s.length);
                    currentStep[(size_t) t] = index;
                    const auto& step = patterns[(size_t) t][(size_t) index];
                    // nextInt (100) gives 0..99, so prob 30 plays on rolls 0..29, prob 100 always
                    // plays and prob 0 never does. The roll is only taken for a step that is on
                    // and has notes.
                    if (! step.on || ! step.hasNotes() || random.nextInt (100) >= step.prob)
                        continue;

                    const int offset = (int) at;
                    // Gate is a percentage of the step. Example: stepBeats 0.25 at 1/24000 beat
                    // per sample is 6000 samples, so gate 50 gives 3000 and gate 800 gives 48000.
                    // The result is held between 1 sample and longestNote.
                    const int length = (int) juce::jlimit (
                        1.0, longestNote, std::floor (stepBeats * step.gate / 100.0 / beatsPerSample));
                    // Negative entries are empty chord slots.
                    for (int note : step.notes)
                        if (note >= 0)
                            noteOn (t, note, step.vel, offset, length, *out[(size_t) t]);
                    // When several steps fire in one block, the last one is reported.
                    playedSteps[(size_t) t] = index;
                }
            }
            patternLock.exit();
        }
    }

    // Runs on every block, including stopped blocks and blocks that missed the lock, so notes
    // already sounding end on time.
    for (int t = 0; t < numTracks; ++t)
        flushOffs (t, numSamples, *out[(size_t) t]);
}

void Sequencer::emitOff (BoundedMidi& out, int note, int offset)
{
    out.add (RawMidi::noteOff (1, note), offset);
}

void Sequencer::stopAll (const Buffers& out)
{
    for (int t = 0; t < numTracks; ++t)
    {
        // Every note-off goes out at sample 0 of this block.
        for (const auto& p : pending[(size_t) t])
            emitOff (*out[(size_t) t], p.note, 0);
        pending[(size_t) t].clear();
        currentStep[(size_t) t] = -1;
    }
}

void Sequencer::noteOn (int track, int note, int velocity, int offset, int length, BoundedMidi& out)
{
    auto& list = pending[(size_t) track];

    // A note still sounding ends first: at its own time when that comes before this note,
    // otherwise just before it.
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        // Each noteOn removes the old entry before adding a new one, so a note has at most one
        // entry and the first match is the only one.
        if (it->note != note)
            continue;
        // Example: an old note due at 100 with the new one at 300 ends at 100; one due at 500 ends
        // at 300, added before the new note-on.
        emitOff (out, note, std::min (std::max (it->samplesLeft, 0), offset));
        list.erase (it);
        break;
    }
    // Full: the oldest note makes room, so the list never grows on the audio thread.
    if (list.size() >= (size_t) maxPending)
    {
        // push_back appends and erase keeps the order, so the front is the oldest note.
        emitOff (out, list.front().note, std::min (std::max (list.front().samplesLeft, 0), offset));
        list.erase (list.begin());
    }

    out.add (RawMidi::noteOn (1, note, velocity), offset);
    // A length below 1 becomes 1, and the end is capped at longestNote.
    const auto end = (int64_t) offset + std::max (length, 1);
    list.push_back ({ note, (int) std::min (end, (int64_t) longestNote) });
}

// Entries due inside this block emit their note-off and are dropped; the rest are counted down by
// the block length. They are compacted in place, which keeps their order and the list's capacity.
// Example: samplesLeft 700 in a 512-sample block becomes 188, and the note-off goes out at sample
// 188 of the next block.
void Sequencer::flushOffs (int track, int numSamples, BoundedMidi& out)
{
    auto& list = pending[(size_t) track];
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto p = list[i];
        // An entry due exactly at numSamples is kept with 0 left and ends at sample 0 of the next
        // block.
        if (p.samplesLeft >= numSamples)
        {
            p.samplesLeft -= numSamples;
            list[kept++] = p;
        }
        else
        {
            emitOff (out, p.note, std::max (p.samplesLeft, 0));
        }
    }
    list.resize (kept);
}

//==============================================================================
template <typename Edit>
void Sequencer::editStep (int track, int step, Edit&& edit)
{
    // Out-of-range indexes are ignored: no write and no edit count.
    if (track < 0 || track >= numTracks || step < 0 || step >= Seq::numSteps)
        return;
    const juce::SpinLock::ScopedLockType lock (patternLock);
    edit (patterns[(size_t) track][(size_t) step]);
    edits.fetch_add (1, std::memory_order_relaxed);
}

Seq::Step Sequencer::getStep (int track, int step) const
{
    // Out of range gives a default Step.
    if (track < 0 || track >= numTracks || step < 0 || step >= Seq::numSteps)
        return {};
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return patterns[(size_t) track][(size_t) step];
}

void Sequencer::setStep (int track, int step, const Seq::Step& value)
{
    editStep (track, step, [&] (Seq::Step& s) { s = value; });
}

void Sequencer::toggleStep (int track, int step, int currentNote)
{
    editStep (track, step,
              [&] (Seq::Step& s)
              {
                  // Turning a step off leaves its notes in place, so turning it on again brings
                  // back its chord.
                  s.on = ! s.on;
                  if (s.on && ! s.hasNotes())
                      s.notes[0] = juce::jlimit (0, 127, currentNote);
              });
}

void Sequencer::resetStep (int track, int step)
{
    editStep (track, step, [] (Seq::Step& s) { s = Seq::Step(); });
}

void Sequencer::setStepNote (int track, int step, float note)
{
    // Rounded and clamped before the lock is taken.
    const int value = juce::jlimit (0, 127, juce::roundToInt (note));
    editStep (track, step,
              [&] (Seq::Step& s)
              {
                  if (s.notes[0] < 0)
                  {
                      s.notes[0] = value;
                  }
                  else
                  {
                      // Moves the whole chord with its first note.
                      const int shift = value - s.notes[0];
                      for (auto& n : s.notes)
                          if (n >= 0)
                              n = juce::jlimit (0, 127, n + shift);
                  }
                  // Setting a note also turns the step on.
                  s.on = true;
              });
}

void Sequencer::setStepVelocity (int track, int step, float velocity)
{
    // Velocity, gate and chance are only rounded to the nearest integer here.
    editStep (track, step, [&] (Seq::Step& s) { s.vel = juce::roundToInt (velocity); });
}

void Sequencer::setStepGate (int track, int step, float gate)
{
    editStep (track, step, [&] (Seq::Step& s) { s.gate = juce::roundToInt (gate); });
}

void Sequencer::setStepChance (int track, int step, float chance)
{
    editStep (track, step, [&] (Seq::Step& s) { s.prob = juce::roundToInt (chance); });
}

float Sequencer::getLock (int track, int step, int base) const
{
    // An index out of range reads as NaN, the same as a cleared lock.
    if (base < 0 || base >= Seq::numLocks)
        return std::numeric_limits<float>::quiet_NaN();
    return getStep (track, step).locks[(size_t) base];
}

void Sequencer::setLock (int track, int step, int base, float value)
{
    if (base < 0 || base >= Seq::numLocks)
        return;
    editStep (track, step, [&] (Seq::Step& s) { s.locks[(size_t) base] = value; });
}

std::array<Seq::Pattern, Sequencer::numTracks> Sequencer::getPatterns() const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    // The copy is made while the lock is held, so it never shows an edit half done.
    return patterns;
}

void Sequencer::setPatterns (const std::array<Seq::Pattern, numTracks>& replacement)
{
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        // The inner scope releases the lock before the counter and the flags are touched.
        patterns = replacement;
    }
    edits.fetch_add (1, std::memory_order_relaxed);
    // Each track's flag is raised, since every pattern was replaced.
    for (auto& request : lockRelease)
        request = true;
}

void Sequencer::clearPattern (int track)
{
    if (track < 0 || track >= numTracks)
        return;
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        patterns[(size_t) track] = Seq::Pattern();
    }
    edits.fetch_add (1, std::memory_order_relaxed);
    lockRelease[(size_t) track] = true;
}
