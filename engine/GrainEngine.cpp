#include "engine/GrainEngine.h"

#include "engine/GrainKernel.h"
#include "library/SampleData.h"
#include "library/Seq.h"

#include <algorithm>
#include <cmath>

namespace
{
double frac (double x)
{
    return x - std::floor (x);
}

int countTrailingZeros (uint64_t bits)
{
    return __builtin_ctzll (bits);
}
} // namespace

GrainEngine::GrainEngine()
{
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = GrainKernel::raisedCosine ((float) i);

    for (auto& v : voices)
    {
        v.envelope.setSampleRate (44100.0);
        v.envelope.setParameters ({ 0.1f, 0.1f, 1.0f, 0.1f });
    }

    random.setSeedRandomly();
    fadeLength = fadeSamples();
}

void GrainEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    gainSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * 0.003)));
    fadeStep = static_cast<float> (1.0 / (sampleRate * 0.01));
    invSyncedTail = static_cast<float> (1.0 / std::max (sampleRate * 0.004, 1.0));
    fadeLength = fadeSamples();
    lastAttack = lastRelease = -1.0f;
    sustainPedal = false;

    // A device change silences everything: a voice left sounding here could never be reached
    // by a note-off, because its note and rate would no longer match.
    for (auto& v : voices)
        v.envelope.setSampleRate (sampleRate);
    silenceEverything();
}

void GrainEngine::silenceEverything()
{
    for (auto& v : voices)
    {
        v.envelope.reset();
        v.note = -1;
        v.level = 0.0f;
        v.keyDown = v.sustained = false;
    }
    freeAllGrains();
    for (auto& d : display)
        d.position.store (-1.0f, std::memory_order_relaxed);
    allIdle.store (true, std::memory_order_relaxed);
}

//==============================================================================
void GrainEngine::handleMidi (const juce::MidiMessage& m)
{
    handleMidi (RawMidi::read (m.getRawData(), m.getRawDataSize()));
}

void GrainEngine::handleMidi (const RawMidi& m)
{
    if (m.isNoteOn())
    {
        noteOn (m.note(), (float) m.velocity() / 127.0f);
    }
    else if (m.isNoteOff())
    {
        noteOff (m.note());
    }
    else if (m.isController())
    {
        const int number = m.controller();
        if (number == 64)
        {
            if (m.controllerValue() >= 64)
            {
                sustainPedal = true;
            }
            else
            {
                sustainPedal = false;
                releaseSustained();
            }
        }
        else if (number == 120 || number == 123)
        {
            sustainPedal = false;
            releaseAll();
        }
    }
}

void GrainEngine::noteOn (int note, float velocity)
{
    if (! anyVoiceActive())
    {
        // Restart the shared scan, and let this block's grains start there too rather than
        // where the previous phrase left off.
        scanPhase = 0.0;
        block.basePosition = block.lo + block.range * frac (block.settings.position);
        playhead.store ((float) block.basePosition, std::memory_order_relaxed);
    }

    enum class Choice
    {
        retrigger,
        idle,
        steal
    };
    int chosen = -1;
    auto choice = Choice::steal;

    for (int k = 0; k < numVoices && chosen < 0; ++k)
        if (voices[(size_t) k].note == note && voices[(size_t) k].envelope.isActive())
            chosen = k, choice = Choice::retrigger;

    for (int k = 0; k < numVoices && chosen < 0; ++k)
        if (! voices[(size_t) k].envelope.isActive())
            chosen = k, choice = Choice::idle;

    if (chosen < 0)
    {
        // Prefer the quietest voice whose key is already up, else the oldest note.
        for (int k = 0; k < numVoices; ++k)
        {
            const auto& v = voices[(size_t) k];
            if (! v.keyDown && ! v.sustained && (chosen < 0 || v.level < voices[(size_t) chosen].level))
                chosen = k;
        }
        if (chosen < 0)
        {
            chosen = 0;
            for (int k = 1; k < numVoices; ++k)
                if (voices[(size_t) k].noteOnOrder < voices[(size_t) chosen].noteOnOrder)
                    chosen = k;
        }
    }

    auto& v = voices[(size_t) chosen];
    const float s = velocitySensitivity;
    const float g = (1.0f - s) + s * std::pow (velocity, 1.5f);

    switch (choice)
    {
        case Choice::retrigger:
            v.targetGain = g; // the smoothed gain glides from where it is
            break;
        case Choice::idle:
            // Grains of the previous note still run at gain 0; under the new note's level
            // they would sound again at the old pitch.
            freeVoiceGrains (chosen);
            v.targetGain = v.gain = g;
            break;
        case Choice::steal:
            for (auto& gr : grains)
            {
                if (isSounding (gr) && gr.voice == chosen && ! gr.fading)
                {
                    gr.fading = true;
                    gr.fadeFrom = chunkSample;
                    gr.frozenGain = v.level;
                    gr.fadeLevel = 1.0f;
                    // The fade silences it after fadeLength samples; the slot itself is
                    // released one sample later, when the spent fade is noticed.
                    if (gr.endSample > chunkSample + fadeLength)
                    {
                        gr.soundEnd = chunkSample + fadeLength;
                        gr.endSample = gr.soundEnd + 1;
                    }
                }
            }
            v.envelope.reset();
            v.targetGain = v.gain = g;
            break;
    }

    v.note = note;
    v.noteOnOrder = noteOnCounter++;
    v.spawnCountdown = 0.0;
    v.scanPosition = 0.0;
    v.startBeat = currentBeat;
    v.lastGridSlot = -1;
    v.scanIncrement = std::pow (2.0, (note - 60) / 12.0) * retrigScanSpeed;
    v.keyDown = true;
    v.sustained = false; // a re-used voice must not be released by the next pedal-up
    v.envelope.noteOn();
}

void GrainEngine::noteOff (int note)
{
    for (auto& v : voices)
    {
        if (v.note != note || ! v.keyDown)
            continue;
        v.keyDown = false;
        if (sustainPedal)
            v.sustained = true;
        else
            v.envelope.noteOff();
    }
}

void GrainEngine::releaseSustained()
{
    for (auto& v : voices)
    {
        if (! v.sustained)
            continue;
        v.envelope.noteOff();
        v.keyDown = v.sustained = false;
    }
}

void GrainEngine::releaseAll()
{
    for (auto& v : voices)
    {
        if (! v.envelope.isActive())
            continue;
        v.envelope.noteOff();
        v.keyDown = v.sustained = false;
    }
}

void GrainEngine::endAllNotes()
{
    sustainPedal = false;
    for (auto& v : voices)
    {
        v.keyDown = v.sustained = false;
        v.envelope.fadeOut (endFadeSeconds);
    }
}

void GrainEngine::silence (const juce::MidiBuffer& midi)
{
    // Without a source the track takes no notes, but the pedal state still follows.
    for (const auto meta : midi)
    {
        const auto m = RawMidi::read (meta);
        if (m.isController())
            handleMidi (m);
    }

    if (allIdle.load (std::memory_order_relaxed))
        return;

    // The source is gone: nothing may keep sounding or come back when a new one arrives.
    silenceEverything();
}

//==============================================================================
void GrainEngine::render (const SampleData* source, uint64_t generation, const Settings& settings,
                          const Transport& transport, const juce::MidiBuffer& midi,
                          juce::AudioBuffer<float>& out, int numSamples)
{
    if (source == nullptr || source->buffer.getNumSamples() <= 0 || source->buffer.getNumChannels() <= 0)
    {
        silence (midi);
        out.clear (0, numSamples);
        trackPeak.store (0.0f, std::memory_order_relaxed);
        return;
    }

    if (allIdle.load (std::memory_order_relaxed) && midi.isEmpty())
    {
        out.clear (0, numSamples);
        trackPeak.store (0.0f, std::memory_order_relaxed);
        return;
    }

    beginBlock (*source, generation, settings, transport, numSamples);

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();

    // The voices run sample by sample (notes, envelopes, spawning); the grains then render a
    // whole chunk at a time from the voices' recorded levels, which keeps each grain's state
    // in registers for its inner loop.
    for (int done = 0; done < numSamples; done += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - done);
        std::fill_n (mixLeft.begin(), length, 0.0f);
        std::fill_n (mixRight.begin(), length, 0.0f);

        for (chunkSample = 0; chunkSample < length;)
        {
            const int x = done + chunkSample;
            currentBeat = transport.blockStart + x * transport.beatsPerSample;

            for (; event != eventsEnd && (*event).samplePosition <= x; ++event)
                handleMidi (RawMidi::read (*event));

            // The voices run on to the next event or the end of the chunk.
            const int to = event != eventsEnd ? std::min (length, (*event).samplePosition - done) : length;
            runVoices (done, to);
        }

        renderChunk (length);
        writeChunk (out, done, length);
    }
    chunkSample = 0;

    for (; event != eventsEnd; ++event)
        handleMidi (RawMidi::read (*event));

    finishBlock (out, numSamples);
}

void GrainEngine::writeChunk (juce::AudioBuffer<float>& out, int offset, int length) const
{
    if (out.getNumChannels() > 1)
    {
        std::copy_n (mixLeft.begin(), length, out.getWritePointer (0, offset));
        std::copy_n (mixRight.begin(), length, out.getWritePointer (1, offset));
        return;
    }
    auto* mono = out.getWritePointer (0, offset);
    for (int x = 0; x < length; ++x)
        mono[x] = 0.5f * (mixLeft[(size_t) x] + mixRight[(size_t) x]);
}

void GrainEngine::beginBlock (const SampleData& source, uint64_t generation, const Settings& s,
                              const Transport& transport, int numSamples)
{
    if (! hasLastSource || generation != lastGeneration)
    {
        freeAllGrains();
        lastGeneration = generation;
        hasLastSource = true;
    }

    if (s.attack != lastAttack || s.release != lastRelease)
    {
        lastAttack = s.attack;
        lastRelease = s.release;
        for (auto& v : voices)
            v.envelope.setParameters ({ s.attack / 1000.0f, 0.0f, 1.0f, s.release / 1000.0f });
    }

    velocitySensitivity = s.velocity;

    auto& b = block;
    b.settings = s;
    b.frames = source.buffer.getNumSamples();
    b.left = source.buffer.getReadPointer (0);
    b.right = source.buffer.getReadPointer (source.buffer.getNumChannels() - 1);
    b.sourceRate = source.sampleRate;
    b.wraps = source.builtIn;
    b.lo = std::min (s.start, s.end);
    b.hi = std::max ((double) std::max (s.start, s.end), b.lo + 0.001);
    b.range = b.hi - b.lo;

    const double frames = b.frames;
    const double speedRatio = b.sourceRate / sampleRate;

    // The shared scan moves only while something sounds.
    if (anyVoiceActive())
        scanPhase = frac (scanPhase + numSamples * s.scan * speedRatio / (frames * b.range));
    b.basePosition = b.lo + b.range * frac (scanPhase + s.position);
    playhead.store ((float) b.basePosition, std::memory_order_relaxed);

    b.retrig = s.retrig && b.frames > 0;
    if (b.retrig)
    {
        retrigScanSpeed = speedRatio * s.scan * std::pow (2.0, s.pitch / 12.0) / (frames * b.range);
        for (auto& v : voices)
            if (v.envelope.isActive())
                v.scanIncrement = retrigScanSpeed * std::pow (2.0, (v.note - 60) / 12.0);
    }
    else
    {
        retrigScanSpeed = 0.0;
    }

    b.blockStart = transport.blockStart;
    b.beatsPerSample = transport.beatsPerSample;
    b.transportPlaying = transport.playing;
    b.loopBeats = Seq::syncBeats (s.sync);
    b.loopSync = b.frames > 0 && b.beatsPerSample > 0.0 && b.loopBeats > 0.0;

    b.duration = std::max (16, (int) (sampleRate * s.size / 1000.0));
    b.skew = 0.03f + 0.94f * s.shape;
    b.norm = 1.0f / std::sqrt (std::max (s.density * s.size / 1000.0f, 1.0f));
    b.period = sampleRate / std::max (s.density, 0.1f);
}

void GrainEngine::runVoices (int offset, int to)
{
    // Each voice runs alone through the stretch, its state in registers, and notes the grains
    // it owes; they are then spawned in the order a sample-by-sample run over all the voices
    // would spawn them (by sample, then by voice), so the random draws and the slots they take
    // come out the same. Nothing else touches the voices or the grains within a stretch.
    const auto& b = block;
    const int from = chunkSample;
    const bool synced = b.loopSync, playing = b.transportPlaying;
    const double period = b.period, blockStart = b.blockStart, beatsPerSample = b.beatsPerSample;
    const float smoothing = gainSmoothing;
    int owed = 0;
    for (int k = 0; k < numVoices; ++k)
    {
        auto& v = voices[(size_t) k];
        float* levels = levelBuffer[(size_t) k].data();
        int x = from;
        if (v.envelope.isActive())
        {
            // The envelope's values first, then the voice's level over them. The gain glides
            // until a step no longer changes it: from there on it is one number (most of the
            // time, as notes are held), and nothing waits on the sample before.
            const int end = from + v.envelope.getNextSamples (levels + from, to - from);
            const float target = v.targetGain;
            float gain = v.gain;
            for (; x < end; ++x)
            {
                const float next = gain + smoothing * (target - gain);
                if (next == gain)
                    break;
                gain = next;
                levels[x] = gain * levels[x];
            }
            for (; x < end; ++x)
                levels[x] = gain * levels[x];

            // The grains the voice owes, with its scan position at each.
            const int note = v.note;
            const double increment = v.scanIncrement;
            double scan = v.scanPosition;
            int scanned = from; // the sample `scan` belongs to
            const auto scanAt = [&] (int sample)
            {
                for (; scanned < sample; ++scanned)
                    scan += increment;
                return scan;
            };
            double countdown = v.spawnCountdown;
            int64_t lastSlot = v.lastGridSlot;
            if (synced)
            {
                // Without a running transport the loop starts at the note.
                const double startBeat = playing ? 0.0 : v.startBeat;
                for (int y = from; y < end; ++y)
                {
                    const double beat = (blockStart + (offset + y) * beatsPerSample) - startBeat;
                    const auto slot = (int64_t) std::floor (beat * 4.0 + 1e-9);
                    if (slot != lastSlot)
                    {
                        spawns[(size_t) owed++] = { y * numVoices + k, note, beat };
                        lastSlot = slot;
                    }
                }
            }
            else
            {
                // The countdown loses one a sample and a grain is owed where it reaches zero.
                // Down to 1 every step is exact, so n steps are one subtraction of n.
                for (int y = from; y < end;)
                {
                    int steps = 1;
                    if (countdown > 1.0)
                        steps = (int) std::min (std::ceil (countdown), 1.0e9);
                    else if (! (countdown <= 1.0)) // not a number: it never reaches zero
                        steps = end - y + 1;
                    if (y + steps > end)
                    {
                        countdown -= (double) (end - y);
                        break;
                    }
                    y += steps - 1;
                    countdown = (countdown - (double) (steps - 1)) - 1.0;
                    spawns[(size_t) owed++] = { y * numVoices + k, note, scanAt (y) };
                    countdown += period;
                    ++y;
                }
            }
            scanAt (end);
            const float level = levels[end - 1];
            v.gain = gain;
            v.spawnCountdown = countdown;
            v.scanPosition = scan;
            v.lastGridSlot = lastSlot;
            v.level = level;
            if (! v.envelope.isActive())
            {
                v.note = -1;
                v.keyDown = v.sustained = false;
                v.level = levels[x - 1] = 0.0f;
            }
        }
        if (x < to)
        {
            // A voice can also fall idle outside this loop (a note-off without release time).
            if (v.note >= 0)
            {
                v.note = -1;
                v.keyDown = v.sustained = false;
            }
            v.level = 0.0f;
            std::fill (levels + x, levels + to, 0.0f);
        }
    }

    // Seldom more than a few: sorted in place.
    for (int i = 1; i < owed; ++i)
        for (int j = i; j > 0 && spawns[(size_t) j].order < spawns[(size_t) j - 1].order; --j)
            std::swap (spawns[(size_t) j], spawns[(size_t) j - 1]);
    for (int i = 0; i < owed; ++i)
    {
        const auto& spawn = spawns[(size_t) i];
        chunkSample = spawn.order / numVoices;
        if (b.loopSync)
            spawnSynced (spawn.order % numVoices, spawn.note, spawn.at);
        else
            spawnNormal (spawn.order % numVoices, spawn.note, spawn.at);
    }
    chunkSample = to;
}

GrainEngine::GrainWindow::GrainWindow (const Grain& g, const float* windowTable, float invSyncedTail)
    : table (windowTable), synced (g.synced), invDuration (g.invDuration), riseScale (g.riseScale),
      fallScale (g.fallScale), length ((float) g.duration), invFadeIn (1.0f / std::max (g.fadeIn, 1.0f)),
      tailScale (invSyncedTail)
{
}

float GrainEngine::windowValue (const Grain& g, int age) const
{
    return GrainWindow (g, window.data(), invSyncedTail).at (age);
}

// Reads one interpolated frame of the source (left and right) at a fractional position.
inline void GrainEngine::readSource (double position, bool wraps, float& left, float& right) const
{
    auto i = (int64_t) position; // floor() without a library call
    if ((double) i > position)
        --i;
    const auto w = GrainKernel::catmullRom ((float) (position - (double) i));
    const bool stereo = block.left != block.right;

    if (i >= 1 && i + 2 < block.frames)
    {
        left = GrainKernel::interpolate (w, block.left + i - 1);
        right = stereo ? GrainKernel::interpolate (w, block.right + i - 1) : left;
        return;
    }

    // Near or past the ends: a built-in wave wraps round, a file reads silence.
    const int64_t frames = block.frames;
    auto read = [&] (const float* channel)
    {
        float y[4];
        for (int k = 0; k < 4; ++k)
        {
            auto index = i - 1 + k;
            if (wraps)
            {
                index %= frames;
                y[k] = channel[index < 0 ? index + frames : index];
            }
            else
            {
                y[k] = (index >= 0 && index < frames) ? channel[index] : 0.0f;
            }
        }
        return GrainKernel::interpolate (w, y);
    };
    left = read (block.left);
    right = stereo ? read (block.right) : left;
}

// Renders the grain from where it stands in the chunk up to (not including) sample `to`.
// Sample x of the call reads the source at the grain's position + (x - first) * speed. While
// the grain follows its voice and every read stays inside the source, the samples go through
// the vector kernel; the ends of the source, fades and synced grains take the scalar path.
void GrainEngine::renderGrain (Grain& g, int to)
{
    const int first = g.renderFrom;
    if (first >= to)
        return;

    const double start = g.position, speed = g.speed;
    const int startAge = g.age;
    float fadeLevel = g.fadeLevel;
    const float norm = g.norm, leftGain = g.leftGain, rightGain = g.rightGain, frozenGain = g.frozenGain;
    const bool wraps = g.wraps;
    const float step = fadeStep;
    const GrainWindow shape (g, window.data(), invSyncedTail);
    float* outLeft = mixLeft.data();
    float* outRight = mixRight.data();
    const auto positionAt = [&] (int x) { return start + (double) (x - first) * speed; };
    const double lastInside = (double) block.frames - 2.0; // four frames around p need p < frames - 2

    auto play = [&] (int x, float gain)
    {
        const float a = gain * shape.at (startAge + x - first) * norm;
        if (a != 0.0f)
        {
            float l, r;
            readSource (positionAt (x), wraps, l, r);
            outLeft[x] += leftGain * a * l;
            outRight[x] += rightGain * a * r;
        }
    };
    const auto inside = [&] (int x)
    {
        const double p = positionAt (x);
        return p >= 1.0 && p < lastInside;
    };

    // Until a steal, the grain follows its voice's level; from then on it fades out.
    const float* levels = levelBuffer[(size_t) g.voice].data();
    const int normalEnd = std::min (to, std::max (first, g.fadeFrom));
    int x = first;
    if (! g.synced)
    {
        // Positions move one way, so the samples that read inside the source are one stretch.
        while (x < normalEnd && ! inside (x))
            play (x, levels[x]), ++x;
        if (x < normalEnd)
        {
            const double bound = speed > 0.0 ? lastInside : 1.0;
            int end = x + (int) std::clamp (std::floor ((bound - positionAt (x)) / speed), 0.0,
                                            (double) (normalEnd - x));
            while (end > x && ! inside (end - 1))
                --end;
            while (end < normalEnd && inside (end))
                ++end;
            if (end > x)
            {
                GrainKernel::Run run;
                run.left = block.left;
                run.right = block.right;
                run.frames = block.frames;
                run.position = start; // the same formula as positionAt, so the same bounds
                run.offset = x - first;
                run.speed = speed;
                run.age = startAge + x - first;
                run.invDuration = shape.invDuration;
                run.riseScale = shape.riseScale;
                run.fallScale = shape.fallScale;
                run.window = window.data();
                run.norm = norm;
                run.leftGain = leftGain;
                run.rightGain = rightGain;
                run.levels = levels + x;
                run.outLeft = outLeft + x;
                run.outRight = outRight + x;
                run.count = end - x;
                renderer (run);
                x = end;
            }
        }
    }
    for (; x < normalEnd; ++x)
        play (x, levels[x]);
    for (; x < to; ++x)
    {
        const float before = fadeLevel;
        fadeLevel -= step;
        play (x, frozenGain * before);
    }

    g.position = positionAt (to);
    g.age = startAge + to - first;
    g.fadeLevel = fadeLevel;
    g.renderFrom = to;
}

void GrainEngine::renderChunk (int length)
{
    for (size_t word = 0; word < activeMask.size(); ++word)
    {
        for (uint64_t bits = activeMask[word]; bits != 0; bits &= bits - 1)
        {
            const int index = (int) (word * 64) + countTrailingZeros (bits);
            auto& g = grains[(size_t) index];
            renderGrain (g, std::min (g.soundEnd, length));

            if (g.endSample <= length)
            {
                freeGrain (index);
                continue;
            }
            // Carry on in the next chunk.
            g.renderFrom = 0;
            g.soundEnd = std::max (0, g.soundEnd - length);
            g.endSample -= length;
            g.fadeFrom = g.fading ? 0 : notFading;
        }
    }
}

int GrainEngine::fadeSamples() const
{
    // The number of samples a stolen grain still sounds: its fade level starts at 1 and it is
    // freed in the sample where the level would reach zero.
    int samples = 0;
    for (float next = 1.0f - fadeStep; next > 0.0f; next -= fadeStep)
        ++samples;
    return samples;
}

void GrainEngine::finishBlock (const juce::AudioBuffer<float>& out, int numSamples)
{
    const auto& b = block;

    if (b.retrig)
    {
        // The shown playhead follows the newest sounding note.
        const Voice* newest = nullptr;
        for (const auto& v : voices)
            if (v.envelope.isActive() && (newest == nullptr || v.noteOnOrder > newest->noteOnOrder))
                newest = &v;
        if (newest != nullptr)
            playhead.store ((float) regionPosition (newest->scanPosition), std::memory_order_relaxed);
    }

    for (int i = 0; i < numGrains; ++i)
    {
        const auto& g = grains[(size_t) i];
        auto& d = display[(size_t) i];
        if (g.active)
        {
            d.position.store ((float) (g.position / b.frames), std::memory_order_relaxed);
            d.random.store (g.random, std::memory_order_relaxed);
            d.amplitude.store (windowValue (g, g.age), std::memory_order_relaxed);
        }
        else
        {
            d.position.store (-1.0f, std::memory_order_relaxed);
        }
    }

    float peak = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        peak = std::max (peak, out.getMagnitude (ch, 0, numSamples));
    trackPeak.store (peak, std::memory_order_relaxed);

    allIdle.store (! anyVoiceActive() && countActiveGrains() == 0, std::memory_order_relaxed);
}

//==============================================================================
double GrainEngine::regionPosition (double scanPosition) const
{
    const double u = scanPosition + block.settings.position;
    return block.lo + block.range * (block.wraps ? frac (u) : juce::jlimit (0.0, 1.0, u));
}

void GrainEngine::spawnNormal (int voiceIndex, int note, double scanPosition)
{
    const int index = takeFreeGrain();
    if (index < 0)
        return;

    const auto& b = block;
    const auto& s = b.settings;
    const double lastFrame = b.frames - 1;

    const float r1 = random.nextFloat();
    const float r2 = random.nextFloat();
    const float r3 = random.nextFloat();
    const float r4 = random.nextFloat();
    const float r5 = random.nextFloat();

    const double base = b.retrig ? regionPosition (scanPosition) : b.basePosition;

    auto& g = grains[(size_t) index];
    g.voice = voiceIndex;
    g.position = juce::jlimit (b.lo * lastFrame, b.hi * lastFrame,
                               base * lastFrame + b.sourceRate * s.spray * (2.0f * r1 - 1.0f));
    g.speed = std::pow (2.0, ((2.0f * r2 - 1.0f) * s.detune + note - 60 + s.pitch) / 12.0) *
              (b.sourceRate / sampleRate);
    if (r3 < s.reverse)
        g.speed = -g.speed;
    g.age = 0;
    g.duration = b.duration;
    g.skew = b.skew;
    g.invDuration = 1.0f / (float) g.duration;
    g.riseScale = 1.0f / b.skew;
    g.fallScale = 1.0f / (1.0f - b.skew);
    g.norm = b.norm;
    const double theta = ((2.0f * r4 - 1.0f) * s.spread + 1.0f) * juce::MathConstants<double>::pi / 4.0;
    g.leftGain = (float) (juce::MathConstants<double>::sqrt2 * std::cos (theta));
    g.rightGain = (float) (juce::MathConstants<double>::sqrt2 * std::sin (theta));
    g.random = r5;
    g.wraps = b.wraps;
    g.synced = false;
    g.fadeIn = 0.0f;
    g.fading = false;
    g.frozenGain = 0.0f;
    g.fadeLevel = 1.0f;
    activateGrain (index);
}

void GrainEngine::spawnSynced (int voiceIndex, int note, double beat)
{
    const auto& b = block;
    if (b.beatsPerSample <= 0.0)
        return;
    const int index = takeFreeGrain();
    if (index < 0)
        return;

    const double loop = b.loopBeats;
    const double lastFrame = b.frames - 1;

    const double c = beat - std::floor (beat / loop) * loop; // beat inside the loop
    const double framesPerBeat = b.range * lastFrame / loop;
    const double speed = (b.sourceRate / sampleRate) * std::pow (2.0, (note - 60 + b.settings.pitch) / 12.0);
    const double sixteenth = std::floor (c * 4.0 + 1e-9);
    const double toNext = (sixteenth + 1.0) * 0.25 - c;

    auto& g = grains[(size_t) index];
    g.voice = voiceIndex;
    g.position = b.lo * lastFrame + c * framesPerBeat;
    g.speed = speed;
    g.age = 0;
    g.duration = std::max (
        16, (int) std::min (framesPerBeat * toNext / speed, sampleRate * 0.004 + toNext / b.beatsPerSample));
    g.fadeIn = (float) (sampleRate * (c * 4.0 - sixteenth < 0.001 ? 0.0003 : 0.003));
    g.skew = 0.5f;
    g.norm = 1.0f;
    g.leftGain = g.rightGain = 1.0f;
    g.random = random.nextFloat();
    g.wraps = false;
    g.synced = true;
    g.fading = false;
    g.frozenGain = 0.0f;
    g.fadeLevel = 1.0f;
    activateGrain (index);
}

//==============================================================================
int GrainEngine::takeFreeGrain()
{
    // A slot whose grain has ended earlier in this chunk is free again once that grain's
    // last samples are rendered.
    for (int i = 0; i < numGrains; ++i)
    {
        auto& g = grains[(size_t) i];
        if (! g.active)
            return i;
        if (g.endSample <= chunkSample)
        {
            renderGrain (g, g.soundEnd);
            freeGrain (i);
            return i;
        }
    }
    return -1;
}

void GrainEngine::activateGrain (int index)
{
    auto& g = grains[(size_t) index];
    g.active = true;
    g.renderFrom = chunkSample;
    g.soundEnd = g.endSample = chunkSample + g.duration;
    g.fadeFrom = notFading;
    activeMask[(size_t) (index >> 6)] |= uint64_t{ 1 } << (index & 63);
}

void GrainEngine::freeGrain (int index)
{
    grains[(size_t) index].active = false;
    activeMask[(size_t) (index >> 6)] &= ~(uint64_t{ 1 } << (index & 63));
}

bool GrainEngine::isSounding (const Grain& g) const
{
    return g.active && g.endSample > chunkSample;
}

void GrainEngine::freeAllGrains()
{
    for (auto& g : grains)
        g.active = false;
    activeMask.fill (0);
}

void GrainEngine::freeVoiceGrains (int voiceIndex)
{
    for (int i = 0; i < numGrains; ++i)
    {
        auto& g = grains[(size_t) i];
        if (! isSounding (g) || g.voice != voiceIndex || g.fading)
            continue;
        // With nothing of this chunk left to render (between blocks, or at the chunk's first
        // sample) the slot is free at once; otherwise it ends here once its earlier samples
        // are rendered.
        if (g.renderFrom >= chunkSample)
            freeGrain (i);
        else
            g.soundEnd = g.endSample = chunkSample;
    }
}

bool GrainEngine::anyVoiceActive() const
{
    for (const auto& v : voices)
        if (v.envelope.isActive())
            return true;
    return false;
}

int GrainEngine::countActiveVoices() const
{
    int n = 0;
    for (const auto& v : voices)
        n += v.envelope.isActive() ? 1 : 0;
    return n;
}

int GrainEngine::countActiveGrains() const
{
    int n = 0;
    for (auto word : activeMask)
        n += __builtin_popcountll (word);
    return n;
}
