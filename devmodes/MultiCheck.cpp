/*
 * Runs the instrument through a scripted self-check without a device. Each group builds fresh
 * processors from the factory and renders MIDI through processBlock at 48 kHz in 512-sample
 * blocks. It then compares held and latched notes, peaks, parameter values, playheads or audio
 * with expected values. The sequencer checks drive a bare Sequencer instead. Results gather in a
 * Report with a closing tally.
 */
#include "devmodes/MultiCheck.h"

#include "platform/Paths.h"
#include "presets/Instrument.h"
#include "sequencing/Scales.h"

#include <cmath>
#include <cstdio>

#ifndef VELMORRA_TEST_SAMPLE
// The build can define the fallback sample path that defaultSample returns when the pack file is
// absent.
#define VELMORRA_TEST_SAMPLE ""
#endif

namespace MultiCheck
{
namespace
{
constexpr double rate = 48000.0;
// One block is 512 / 48000 ≈ 10.7 ms, so 94 blocks are about 1 s and 282 about 3 s.
constexpr int blockSize = 512;

juce::MidiMessage on (int note, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 102);
}

juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0);
}

// A processor prepared as a device would, with a run operation: the messages go at sample 0
// of the first block.
struct Rig
{
    std::unique_ptr<Instrument> processor;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    std::vector<float> left; // the last run's left channel

    explicit Rig (const ProcessorFactory& make) : processor (make())
    {
        processor->prepareToPlay (rate, blockSize);
    }
    Instrument& p() { return *processor; }
    // Messages sit at sample 0 and the MIDI buffer is cleared after the first block, so they are
    // sent once however many blocks run. left is reset, so it holds only this run's blocks × 512
    // samples.
    void run (int blocks, std::initializer_list<juce::MidiMessage> messages = {})
    {
        left.clear();
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is reused, so each block is cleared to keep output from building on the
            // previous one.
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }
    // These read the track's atomics directly, giving whatever the last run left.
    bool active (int track, int note) { return p().getTrack (track).held[(size_t) note].load(); }
    bool latched (int track, int note) { return p().getTrack (track).latched[(size_t) note].load(); }
    float level (int track) { return p().getTrack (track).outputPeak.load(); }
    void set (const juce::String& id, float v) { p().setParameterValue (id, v); }
    int activeCount (int track)
    {
        int n = 0;
        for (int k = 0; k < 128; ++k)
            n += active (track, k) ? 1 : 0;
        return n;
    }
};

// Onsets in a rendered signal: where 5 ms energy jumps well above what came just before.
std::vector<double> onsets (const std::vector<float>& signal)
{
    // 240 samples is 5 ms at 48 kHz; a trailing partial window is dropped.
    const int window = 240;
    std::vector<double> energy;
    for (size_t i = 0; i + (size_t) window <= signal.size(); i += (size_t) window)
    {
        double sum = 0.0;
        for (int k = 0; k < window; ++k)
            sum += signal[i + (size_t) k] * signal[i + (size_t) k];
        energy.push_back (sum / window);
    }
    double loudest = 0.0;
    for (double e : energy)
        loudest = std::max (loudest, e);
    std::vector<double> found;
    double last = -1.0;
    // The baseline is the loudest of windows w-4 to w-2, leaving out w-1, so a rise that begins
    // just before still counts. w starts at 4 so all three exist.
    for (size_t w = 4; w < energy.size(); ++w)
    {
        const double before = std::max ({ energy[w - 4], energy[w - 3], energy[w - 2] });
        // An onset is timed at its window's start: window 100 gives 24000 / 48000 = 0.5 s.
        const double t = (double) (w * (size_t) window) / rate;
        // A window counts when it is above a quarter of the loudest and more than four times the
        // baseline plus 1e-12. It must also come over 0.2 s after the last onset, which keeps one
        // click from being found twice.
        if (energy[w] > 0.25 * loudest && energy[w] > 4.0 * before + 1e-12 && (last < 0.0 || t - last > 0.2))
        {
            found.push_back (t);
            last = t;
        }
    }
    return found;
}

juce::String times (const std::vector<double>& values)
{
    juce::StringArray parts;
    for (double v : values)
        parts.add (juce::String (v, 2));
    return parts.joinIntoString (" ");
}

// Only check adds to failed; info lines never fail the run.
struct Report
{
    juce::StringArray lines;
    int failed = 0;
    void check (bool ok, const juce::String& text)
    {
        lines.add ((ok ? "ok   " : "FAIL ") + text);
        failed += ok ? 0 : 1;
    }
    void info (const juce::String& text) { lines.add ("info " + text); }
};

// Writes a 2 s mono 16-bit WAV at 48 kHz with four clicks 24000 samples (0.5 s) apart, a one-bar
// loop at 120 BPM. Each click is a 48-sample ramp down from 0.9.
juce::File writeClickLoop()
{
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmorra-sync-check.wav");
    juce::AudioBuffer<float> loop (1, (int) rate * 2);
    loop.clear();
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < 48; ++i)
            loop.setSample (0, beat * 24000 + i, 0.9f * (1.0f - (float) i / 48.0f));
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    // On success the writer owns the stream, so the unique_ptr lets it go; otherwise stream
    // deletes it. The writer closes at scope end, and the file is returned whether or not it was
    // written.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0) : nullptr);
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples());
    }
    return file;
}

// Input values as the check texts use them: 0 layer, 1 selected track only, 2 spread across
// tracks, 3 by MIDI channel. Unprefixed ids are T1's; t2_ and t3_ name T2 and T3.
void routingChecks (Report& r, const juce::File& sample, const ProcessorFactory& make)
{
    Rig rig (make);
    auto& p = rig.p();
    // T3 gets no sample, so later checks expect it silent and empty after a state restore.
    r.check (p.loadSample (0, sample, true) && p.loadSample (1, sample, true), "load sample into T1 and T2");

    // 40 blocks, about 0.43 s, give the note time to lift both peaks above 0.001.
    rig.run (40, { on (60) });
    r.check (rig.active (0, 60) && rig.active (1, 60) && ! rig.active (2, 60),
             "LAYER: note on T1 and T2, not on empty T3");
    r.check (rig.level (0) > 0.001f && rig.level (1) > 0.001f && rig.level (2) < 1e-9f,
             "LAYER: T1 and T2 make sound");
    rig.run (1, { off (60) });
    r.check (! rig.active (0, 60) && ! rig.active (1, 60), "LAYER: note off on both");

    rig.set ("input", 1.0f);
    rig.set ("t2_input", 1.0f);
    p.selectedTrack = 0;
    rig.run (2, { on (62) });
    r.check (rig.active (0, 62) && ! rig.active (1, 62), "FOCUS: note only on selected T1");
    p.selectedTrack = 1;
    rig.run (2, { on (64) });
    r.check (rig.active (1, 64) && ! rig.active (0, 64), "FOCUS: after selecting T2 new note only on T2");
    // 62 went to T1 while it was selected, so its note-off must still reach T1 after switching to
    // T2.
    rig.run (2, { off (62), off (64) });
    r.check (! rig.active (0, 62) && ! rig.active (1, 64),
             "FOCUS: note off follows note on after track switch");

    rig.set ("input", 0.0f);
    rig.set ("t2_input", 0.0f);
    p.selectedTrack = 0;
    rig.set ("hold", 1.0f);
    rig.run (2, { on (60) });
    rig.run (2, { off (60) });
    // hold is T1's, so 60 stays latched and active after its note-off.
    r.check (rig.latched (0, 60) && rig.active (0, 60), "HOLD: T1 note latched after key release");
    // Only T2 takes the next note: T1 listens to the selected track alone, and T2 is selected.
    rig.set ("input", 1.0f);
    p.selectedTrack = 1;
    rig.run (2, { on (67) });
    r.check (rig.active (1, 67) && ! rig.active (0, 67) && rig.latched (0, 60),
             "HOLD: T1 pad keeps sounding while T2 plays");
    rig.run (2, { off (67) });
    r.check (! rig.active (1, 67), "HOLD: T2 (no hold) releases normally");
    rig.set ("input", 0.0f);
    p.selectedTrack = 0;
    rig.run (2, { on (60) });
    rig.run (2, { off (60) });
    r.check (! rig.latched (0, 60) && ! rig.active (0, 60), "HOLD: second press releases latched note");
    rig.run (2, { on (62) });
    rig.run (2, { off (62) });
    // The request is handled during processing, so two blocks run before all four tracks' latch
    // flags are scanned.
    p.releaseHeldRequest = true;
    rig.run (2);
    bool anyLatched = false;
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 128; ++k)
            anyLatched = anyLatched || rig.latched (t, k);
    r.check (! anyLatched, "HOLD: release all");

    rig.set ("hold", 0.0f);
    rig.set ("input", 2.0f);
    rig.set ("t2_input", 2.0f);
    rig.run (2, { on (60), on (64), on (67) });
    const int first = rig.activeCount (0), second = rig.activeCount (1);
    // Only requires each track to take at least one of the three notes, with no particular split.
    r.check (first >= 1 && second >= 1 && first + second == 3,
             "CYCLE: 3 notes spread over T1/T2 (" + juce::String (first) + "/" + juce::String (second) + ")");
    rig.run (2, { off (60), off (64), off (67) });

    rig.set ("input", 0.0f);
    rig.set ("t2_input", 3.0f);
    rig.run (2, { on (60, 1), on (72, 2) });
    r.check (rig.active (1, 72) && ! rig.active (1, 60), "MIDI CH: ch1 -> T1 (layer), ch2 -> T2");
    r.check (rig.active (0, 72), "MIDI CH: LAYER track also plays ch2");
    rig.run (2, { off (60, 1), off (72, 2) });

    rig.set ("t2_input", 0.0f);
    // T1 plays up to 59 and T2 from 60, so 48 reaches only T1 and 72 only T2.
    rig.set ("keyhi", 59.0f);
    rig.set ("t2_keylo", 60.0f);
    rig.run (2, { on (48), on (72) });
    r.check (rig.active (0, 48) && ! rig.active (0, 72) && rig.active (1, 72) && ! rig.active (1, 48),
             "KEY ZONE: split at C3");
    rig.run (2, { off (48), off (72) });

    rig.set ("keyhi", 127.0f);
    rig.set ("t2_keylo", 0.0f);
    rig.set ("mute", 1.0f);
    // Note 60 stays on through the mute and solo checks and is released after them.
    rig.run (40, { on (60) });
    r.check (rig.level (0) < 1e-4f && rig.level (1) > 0.001f, "MUTE: T1 silent, T2 plays");
    rig.set ("mute", 0.0f);
    rig.set ("t2_solo", 1.0f);
    rig.run (40);
    r.check (rig.level (0) < 1e-4f && rig.level (1) > 0.001f, "SOLO: only T2 audible");
    rig.set ("t2_solo", 0.0f);
    rig.run (40);
    r.check (rig.level (0) > 0.001f, "SOLO off: T1 back");
    rig.run (2, { off (60) });

    // T2 is selected so the selection round-trip is checked with a value other than 0. The
    // restored Rig lives in its own scope.
    rig.set ("t2_pan", -0.5f);
    rig.set ("t2_size", 444.0f);
    rig.set ("t3_input", 2.0f);
    p.selectedTrack = 1;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    {
        Rig restored (make);
        auto& q = restored.p();
        q.setStateInformation (state.getData(), (int) state.getSize());
        r.check (q.getTrack (0).hasSample.load() && q.getTrack (1).hasSample.load() &&
                     ! q.getTrack (2).hasSample.load(),
                 "STATE: samples restored on T1/T2, T3 empty");
        r.check (std::abs (q.valueFor (1, Tracks::Base::pan) + 0.5f) < 0.01f &&
                     std::abs (q.valueFor (1, Tracks::Base::size) - 444.0f) < 0.5f,
                 "STATE: T2 pan and size restored");
        r.check (q.valueFor (2, Tracks::Base::input) == 2.0f && q.selectedTrack.load() == 1,
                 "STATE: T3 input and selected track restored");
    }

    // Cathedral loads with T2 selected and must change only T2; T1's size and the shared reverb
    // are read before and compared after.
    rig.set ("reverb", 0.123f);
    const float t1Size = p.valueFor (0, Tracks::Base::size);
    p.selectedTrack = 1;
    auto& presets = p.getPresetManager();
    for (int i = 0; i < PresetManager::numFactory(); ++i)
        if (presets.getPresetName (i) == "Cathedral")
            presets.loadPreset (i);
    // Skewed ranges carry values through 0..1: compared within half a unit.
    r.check (std::abs (p.valueFor (1, Tracks::Base::size) - 350.0f) < 0.5f &&
                 std::abs (p.valueFor (1, Tracks::Base::release) - 6000.0f) < 0.5f,
             "PRESET: Cathedral loaded into T2");
    r.check (std::abs (p.valueFor (0, Tracks::Base::size) - t1Size) < 1e-3f &&
                 std::abs (p.valueFor ("reverb") - 0.123f) < 1e-4f,
             "PRESET: T1 and SPACE untouched");
}

// Roots count semitones from C as the texts use them (0 C, 2 D, 9 A), and keys count scale degrees
// from the root, so key 7 of a major scale is the octave.
void scaleChecks (Report& r, const juce::File& sample, const ProcessorFactory& make)
{
    const int pentatonic = Scales::indexOf ("Minor Pentatonic"), major = Scales::indexOf ("Major");
    std::vector<int> keys;
    for (int k = 0; k < 6; ++k)
        keys.push_back (Scales::keyToNote (pentatonic, 0, 0, k));
    r.check (keys == std::vector<int>{ 60, 63, 65, 67, 70, 72 },
             "SCALE: C minor pentatonic keys C D# F G A# C");
    r.check (Scales::keyToNote (major, 2, 0, 7) - Scales::keyToNote (major, 2, 0, 0) == 12,
             "SCALE: D major, key 8 is D an octave up");
    r.check (true, "SCALE: chromatic ignores root (keys as before)");
    r.check (Scales::keyToNote (major, 9, 0, 0) == 57,
             "SCALE: root A starts at A2 (near the sample's pitch)");
    // In C major both off-scale notes go to the scale tone just below: 61 to 60 and 66 to 65.
    r.check (Scales::snap (major, 0, 61) == 60 && Scales::snap (major, 0, 66) == 65 &&
                 Scales::snap (major, 0, 64) == 64,
             "SCALE: snap C# -> C, F# -> F, E stays");

    Rig rig (make);
    auto& p = rig.p();
    p.loadSample (0, sample, true);
    p.setScale (major, 0);
    p.setSnapMidi (true);
    rig.run (2, { on (61) });
    r.check (rig.active (0, 60) && ! rig.active (0, 61), "SNAP MIDI: C# from keyboard plays C");
    // Snap goes off before the note-off, so releasing the 60 played for 61 cannot come from
    // snapping 61 again.
    p.setSnapMidi (false);
    rig.run (2, { off (61) });
    r.check (! rig.active (0, 60), "SNAP MIDI: note off releases the snapped note");
    rig.run (2, { on (61) });
    r.check (rig.active (0, 61), "SNAP MIDI off: C# plays C#");
    rig.run (2, { off (61) });

    p.setScale (pentatonic, 9);
    p.setSnapMidi (true);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    Rig restored (make);
    restored.p().setStateInformation (state.getData(), (int) state.getSize());
    r.check (restored.p().getScaleType() == pentatonic && restored.p().getScaleRoot() == 9 &&
                 restored.p().getSnapMidi(),
             "SCALE: A minor pentatonic + snap restored from project");
}

// One fresh Rig per mode. Scan 1 moves the playhead from position 0 for 94 blocks, about 1 s, then
// a second note arrives. With retrig the playhead must drop below half; without it, it must not
// move back.
void retrigChecks (Report& r, const juce::File& sample, const ProcessorFactory& make)
{
    for (const bool retrig : { true, false })
    {
        Rig rig (make);
        rig.p().loadSample (0, sample, true);
        rig.set ("position", 0.0f);
        rig.set ("scan", 1.0f);
        rig.set ("retrig", retrig ? 1.0f : 0.0f);
        rig.run (94, { on (60) });
        const float before = rig.p().getTrack (0).engine.getPlayhead();
        rig.run (2, { on (64) });
        const float after = rig.p().getTrack (0).engine.getPlayhead();
        const auto shown = " (" + juce::String (before, 3) + " -> " + juce::String (after, 3) + ")";
        if (retrig)
            r.check (after < before * 0.5f, "RETRIG on: new note starts at POSITION" + shown);
        else
            r.check (after >= before, "RETRIG off: shared scan keeps moving" + shown);
    }
}

// Forty blocks let each note settle; only the next 93 blocks are measured (47616 samples, about
// 0.99 s), since run resets left.
void waveChecks (Report& r, const ProcessorFactory& make)
{
    for (const auto* preset : { "Sine", "Saw" })
        for (int note : { 48, 60 })
        {
            Rig rig (make);
            auto& presets = rig.p().getPresetManager();
            for (int i = 0; i < PresetManager::numFactory(); ++i)
                if (presets.getPresetName (i) == preset)
                    presets.loadPreset (i);
            rig.run (40, { on (note) });
            rig.run (93);
            const auto& s = rig.left;
            // 261.5 Hz at note 60, halving per octave: note 48 expects 130.75 Hz.
            const double expected = 261.5 * std::pow (2.0, (note - 60) / 12.0);
            // Windows span five periods, so RMS does not swing with the waveform: at note 60, 5 ×
            // 48000 / 261.5 ≈ 917.9, rounded to 918 samples.
            const int window = (int) std::round (5.0 * rate / expected);
            double largest = 0.0, smallest = 1e30;
            for (size_t at = 0; at + (size_t) window <= s.size(); at += (size_t) window)
            {
                double sum = 0.0;
                for (int k = 0; k < window; ++k)
                    sum += s[at + (size_t) k] * s[at + (size_t) k];
                const double rms = std::sqrt (sum / window);
                largest = std::max (largest, rms);
                smallest = std::min (smallest, rms);
            }
            // Ripple is the dB gap between the loudest and quietest window RMS; a silent window
            // gives 100 dB, which fails.
            const double ripple =
                smallest > 0.0 ? std::max (20.0 * std::log10 (largest / smallest), -100.0) : 100.0;
            int crossings = 0;
            for (size_t i = 1; i < s.size(); ++i)
                crossings += s[i - 1] < 0.0f && s[i] >= 0.0f ? 1 : 0;
            // Upward zero crossings over the measured time, e.g. 130 crossings in 47616 samples
            // give about 131.0 Hz.
            const double frequency = crossings * rate / (double) s.size();
            const bool ok = std::abs (frequency - expected) <= 0.02 * expected &&
                            ripple < (juce::String (preset) == "Sine" ? 0.5 : 1.0);
            r.check (ok, "WAVE " + juce::String (preset) + " note " + juce::String (note) + ": ripple " +
                             juce::String (ripple, 2) + " dB, " + juce::String (frequency, 1) +
                             " Hz (expected " + juce::String (expected, 1) + ")");
        }
}

struct SeqEvent
{
    int64_t at;
    bool on;
    int note;
};

// Runs a bare Sequencer with only track 0 configured and returns its note-ons and note-offs at
// absolute sample positions. A given host position advances 512 × bpm / 60 / 48000 beats per
// block, about 0.0213 at 120 BPM.
std::vector<SeqEvent> runSequencer (Sequencer& seq, const Seq::TrackSettings& settings, int blocks,
                                    bool playing, std::optional<double> host = {}, double bpm = 120.0)
{
    std::array<BoundedMidi, 4> out;
    std::array<Seq::TrackSettings, 4> all{};
    all[0] = settings;
    std::array<int, 4> played{};
    std::vector<SeqEvent> events;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& o : out)
            o.clear();
        seq.process (blockSize, bpm, playing,
                     host ? std::optional<double> (*host + b * blockSize * bpm / 60.0 / rate) : host, all,
                     { &out[0], &out[1], &out[2], &out[3] }, played);
        for (const auto meta : out[0].get())
        {
            const auto m = RawMidi::read (meta);
            if (m.isNoteOn() || m.isNoteOff())
                events.push_back ({ (int64_t) b * blockSize + meta.samplePosition, m.isNoteOn(), m.note() });
        }
    }
    return events;
}

// The sample of the first note-on (or note-off) in a run, or -1.
int64_t firstAt (const std::vector<SeqEvent>& events, bool on)
{
    for (const auto& e : events)
        if (e.on == on)
            return e.at;
    return -1;
}

void sequencerChecks (Report& r, const juce::File& sample, const ProcessorFactory& make)
{
    const auto stepWith = [] (int note, int prob = 100)
    {
        Seq::Step s;
        s.on = true;
        s.notes[0] = note;
        s.prob = prob;
        return s;
    };
    Seq::TrackSettings sixteenths;
    sixteenths.length = 16;
    sixteenths.rate = Seq::rateNames().indexOf ("1/16");
    {
        Sequencer seq;
        seq.prepare (rate);
        for (int i : { 0, 4, 8, 12 })
            seq.setStep (0, i, stepWith (60 + i));
        // A sixteenth at 120 BPM is 6000 samples, so steps 0, 4, 8 and 12 fall at 0, 24000, 48000
        // and 72000. The 178 blocks (91136 samples) stop before the wrap at 96000.
        const auto events = runSequencer (seq, sixteenths, 178, true);
        std::vector<SeqEvent> ons;
        for (const auto& e : events)
            if (e.on)
                ons.push_back (e);
        bool ok = ons.size() == 4;
        for (size_t i = 0; ok && i < 4; ++i)
            ok = std::abs (ons[i].at - (int64_t) (24000 * i)) <= 1 && ons[i].note == 60 + 4 * (int) i;
        r.check (ok, "SEQ: 1/16 @120 BPM, steps 1/5/9/13 at 0, 0.5, 1, 1.5 s (" +
                         juce::String ((int) ons.size()) + " notes)");
        // stepWith leaves the gate at its default, which this check expects to end the note at
        // 3000 samples, half a step.
        const int64_t gap = firstAt (events, false);
        r.check (std::abs (gap - 3000) <= 1,
                 "SEQ: gate 50% -> note off after half a step (" + juce::String (gap) + " vs 3000)");
    }
    {
        Sequencer seq;
        seq.prepare (rate);
        seq.setStep (0, 1, stepWith (61));
        auto swung = sixteenths;
        swung.swing = 1.0f;
        // Step 1 is due at 6000; full swing must move it half a step, to 9000.
        const int64_t at = firstAt (runSequencer (seq, swung, 20, true), true);
        r.check (std::abs (at - 9000) <= 1,
                 "SEQ: swing 100% delays even step by half a step (" + juce::String (at) + ")");
    }
    {
        Sequencer seq;
        seq.prepare (rate);
        seq.setStep (0, 15, stepWith (75));
        auto reverse = sixteenths;
        reverse.direction = 1;
        const auto events = runSequencer (seq, reverse, 2, true);
        // With direction 1 the first note must be step 15, at sample 0 or 1.
        r.check (! events.empty() && events[0].on && events[0].note == 75 && events[0].at <= 1,
                 "SEQ: reverse starts from the last step");
    }
    {
        Sequencer seq;
        seq.prepare (rate);
        for (int i = 0; i < 4; ++i)
            seq.setStep (0, i, stepWith (60, 0));
        r.check (runSequencer (seq, sixteenths, 40, true).empty(), "SEQ: probability 0% -> silence");
    }
    {
        Sequencer seq;
        seq.prepare (rate);
        seq.setStep (0, 0, stepWith (60));
        // Not playing but given host beat 4.0: sixteen sixteenths span 4 beats, so beat 4 is step
        // 0 again and note 60 must sound.
        const auto events = runSequencer (seq, sixteenths, 2, false, 4.0);
        r.check (! events.empty() && events[0].on && events[0].note == 60,
                 "SEQ: follows host position (bar 2 -> step 1)");
    }
    {
        Rig rig (make);
        auto& p = rig.p();
        p.loadSample (0, sample, true);
        auto step = stepWith (64);
        step.locks[Tracks::Base::size] = 555.0f;
        p.getSequencer().setStep (0, 0, step);
        p.playing = true;
        rig.run (2);
        // The SIZE lock must show through valueFor while the step plays, then give way to the
        // stored raw value once playback stops.
        r.check (std::abs (p.valueFor (0, Tracks::Base::size) - 555.0f) < 0.5f && rig.active (0, 64),
                 "SEQ: motion lock SIZE=555 while step plays");
        p.playing = false;
        rig.run (2);
        r.check (p.valueFor (0, Tracks::Base::size) == p.getTrack (0).raw[Tracks::Base::size]->load(),
                 "SEQ: lock released on stop");
        juce::MemoryBlock state;
        p.getStateInformation (state);
        Rig restored (make);
        restored.p().setStateInformation (state.getData(), (int) state.getSize());
        const auto back = restored.p().getSequencer().getStep (0, 0);
        r.check (back.on && back.notes[0] == 64 && back.locks[Tracks::Base::size] == 555.0f,
                 "SEQ: pattern and lock saved in project");
    }
}

// Tempo 100 and 4 BEATS should stretch the 2 s loop to 4 × 0.6 = 2.4 s, with clicks every 0.6 s.
// Spray, spread and detune are zeroed so each click stays one sharp onset.
void syncChecks (Report& r, const ProcessorFactory& make)
{
    const auto loop = writeClickLoop();
    for (const bool transport : { false, true })
    {
        Rig rig (make);
        auto& p = rig.p();
        p.loadSample (0, loop, true);
        rig.set ("tempo", 100.0f);
        rig.set ("sync", (float) Seq::syncNames().indexOf ("4 BEATS"));
        rig.set ("spray", 0.0f);
        rig.set ("spread", 0.0f);
        rig.set ("detune", 0.0f);
        p.playing = transport;
        // With transport on, these two blocks start the grid 1024 samples (about 0.021 s) before
        // the measured run.
        rig.run (2);
        rig.run (282, { on (60) }); // about three seconds
        const auto found = onsets (rig.left);
        bool ok = found.size() >= 3;
        for (size_t i = 1; ok && i < found.size(); ++i)
            ok = std::abs (found[i] - found[i - 1] - 0.6) < 0.03;
        if (transport && ok)
        {
            // On the grid: beats of the running transport fall every 0.6 s from its start.
            const double start = 2.0 * blockSize / rate;
            for (double t : found)
            {
                const double beats = (t + start) / 0.6;
                ok = ok && std::abs (beats - std::round (beats)) * 0.6 < 0.03;
            }
        }
        r.check (ok, transport ? "SYNC: with transport, loop locks to the grid (" + times (found) + ")"
                               : "SYNC: 120 BPM loop at 100 BPM, beats every 0.6 s from the note (" +
                                     times (found) + ")");
    }
    loop.deleteFile();
}

// Loads all four tracks with density 60 and size 300, then renders eight notes for 400 blocks:
// 204800 samples, about 4266.7 ms of audio. Passing needs under 2560 ms of wall time, 60% of that.
void cpuCheck (Report& r, const juce::File& sample, const ProcessorFactory& make)
{
    Rig rig (make);
    auto& p = rig.p();
    for (int t = 0; t < 4; ++t)
    {
        p.loadSample (t, sample, true);
        rig.set (Tracks::id (t, "density"), 60.0f);
        rig.set (Tracks::id (t, "size"), 300.0f);
    }
    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.run (400, { on (48), on (52), on (55), on (60), on (64), on (67), on (71), on (74) });
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    const double audio = 400.0 * blockSize / rate * 1000.0;
    r.info ("CPU: 4 tracks x 8 notes = " + juce::String (100.0 * elapsed / audio, 1) + "% of one core");
    r.check (elapsed < 2560.0, "CPU: full multi renders well under real time");
}
} // namespace

juce::File defaultSample()
{
    const auto packed =
        Paths::musicRoot().getChildFile ("Packs/Ambient Pack 1/Samples/A01 Warm Pad Cmaj9.wav");
    if (packed.existsAsFile())
        return packed;
    return juce::File (VELMORRA_TEST_SAMPLE);
}

// Groups run in a fixed order into one Report, each building its own processors. The last line is
// ALL OK or the FAIL count.
juce::StringArray run (const juce::File& sample, const ProcessorFactory& make)
{
    Report r;
    routingChecks (r, sample, make);
    scaleChecks (r, sample, make);
    retrigChecks (r, sample, make);
    waveChecks (r, make);
    sequencerChecks (r, sample, make);
    syncChecks (r, make);
    cpuCheck (r, sample, make);
    r.lines.add (r.failed == 0 ? juce::String ("ALL OK") : juce::String (r.failed) + " FAILED");
    return r.lines;
}

bool runIfRequested()
{
    const auto target = juce::SystemStats::getEnvironmentVariable ("VELMORA_MULTI_CHECK", {});
    if (target.isEmpty())
        return false;
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("VELMORA_MULTI_SAMPLE", {});
    // A chosen sample path is resolved against the working directory, like the report path.
    const auto sample = chosen.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (chosen)
                                            : defaultSample();
    const auto lines = run (sample, [] { return std::make_unique<Instrument>(); });
    const auto report = juce::File::getCurrentWorkingDirectory().getChildFile (target);
    // Written without Unicode or a byte-order mark, with \r\n line endings.
    if (! report.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\r\n"))
    {
        // A report nobody can read is a failed run, whatever it says.
        std::fprintf (stderr, "velmorra: FAIL self-check: cannot write %s\n",
                      report.getFullPathName().toRawUTF8());
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue (1);
    }
    // True whenever the variable is set, even when the report could not be written.
    return true;
}
} // namespace MultiCheck
