/*
 * Tests the processor as a whole. This covers its framework answers and bus layouts, the soft
 * clipper, level, pan and master handling, metering, the sample lock, the incoming-note queue,
 * mute and solo, parameters and saved state, host transport, gain ramps, decaying tails, oversized
 * host blocks and host program changes. Most tests drive a ProcessorRig that renders blocks and
 * reads the processor's atomics and track engines. Others build an Instrument directly and prepare
 * it by hand, and the last one turns the framework's message queue itself.
 */
#include "engine/SoftClip.h"
#include "presets/Instrument.h"

#include "helpers/FakePlayHead.h"
#include "helpers/Measure.h"
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

#include <thread>

TEST (Processor, FrameworkAnswers)
{
    Instrument p;
    EXPECT_EQ (p.getName(), "Velmorra");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 20.0);
    EXPECT_TRUE (p.hasEditor());
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Matching stereo or mono pairs and a disabled input are accepted. A quadraphonic output, a
    // 5.1 input and a disabled output are refused.
    const Case cases[]{
        { Set::stereo(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, SoftClipperFigures)
{
    struct Case
    {
        float in, out;
    };
    // The expected figures fit a clipper that passes magnitudes up to 0.7 unchanged and maps
    // larger ones to 0.7 + 0.3 * tanh((|x| - 0.7) / 0.3), keeping the sign. For example, 0.85
    // gives tanh(0.5), and 1.0 gives 0.7 + 0.3 * 0.76159, which is about 0.92848.
    const Case cases[]{
        { 0.0f, 0.0f },
        { 0.5f, 0.5f },
        { 0.7f, 0.7f },
        { -0.7f, -0.7f },
        { 1.0f, 0.7f + 0.3f * std::tanh (1.0f) },
        { -1.0f, -0.92848f },
        { 0.85f, 0.7f + 0.3f * std::tanh (0.5f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SoftClip::process (c.in), c.out, 1e-5f) << c.in;
    EXPECT_NEAR (SoftClip::process (1.0f), 0.92848f, 1e-5f);
    // Because tanh stays below 1, even an input of 1000 maps to less than 0.7 + 0.3, so the output
    // stays under 1.
    EXPECT_LT (SoftClip::process (1000.0f), 1.0f);
}

TEST (Processor, LoudPatchesStayFiniteAndBelowFullScale)
{
    ProcessorRig rig;
    for (int t = 0; t < 4; ++t)
    {
        ASSERT_TRUE (rig.processor.loadWaveform (t, "square", false));
        rig.set (Tracks::id (t, "gain"), 2.0f);
        rig.set (Tracks::id (t, "density"), 100.0f);
        rig.set (Tracks::id (t, "size"), 1000.0f);
    }
    rig.set ("master", 2.0f);
    // Adds sixteen notes, 36 to 81 in steps of 3, at full velocity on four loud tracks. This
    // drives the mix well past the clipper's 0.7 knee, which the lower bound on the peak confirms.
    for (int note = 36; note < 84; note += 3)
        rig.noteOn (note, 127);
    const auto left = rig.render (1.0);
    EXPECT_TRUE (Measure::allFinite (left.data(), (int) left.size()));
    EXPECT_LT (Measure::peakAbs (left.data(), (int) left.size()), 1.0f);
    EXPECT_GT (Measure::peakAbs (left.data(), (int) left.size()), 0.7f);
}

TEST (Processor, MonoOutputCarriesTheAverageOfTheClippedPair)
{
    // The rig built with true has a single output channel, which the next assertion checks.
    ProcessorRig stereo, mono (true);
    ASSERT_EQ (mono.processor.getTotalNumOutputChannels(), 1);
    for (auto* rig : { &stereo, &mono })
    {
        rig->processor.loadWaveform (0, "saw", false);
        rig->plainTrack (0);
        rig->set ("pan", -0.6f);
        rig->set ("gain", 2.0f); // loud enough to reach the clipper
        rig->noteOn (48, 127);
    }
    for (int i = 0; i < 20; ++i)
    {
        const auto& s = stereo.block();
        const auto& m = mono.block();
        for (int x = 0; x < s.getNumSamples(); ++x)
            ASSERT_NEAR (m.getSample (0, x), 0.5f * (s.getSample (0, x) + s.getSample (1, x)), 1e-6f)
                << "block " << i;
        // If the mono buffer carries a second channel, that channel must stay silent.
        if (m.getNumChannels() > 1)
            EXPECT_EQ (m.getMagnitude (1, 0, m.getNumSamples()), 0.0f);
    }
}

TEST (Processor, InputIsMeteredButNeverPassedThrough)
{
    ProcessorRig rig;
    rig.buffer.clear();
    // Only channel 1 is filled, and no note plays. Any sound on channel 0 could therefore only
    // come from the input, while the input meter must still read the 0.5 peak.
    juce::FloatVectorOperations::fill (rig.buffer.getWritePointer (1), 0.5f, ProcessorRig::blockSize);
    rig.processor.processBlock (rig.buffer, rig.midi);
    EXPECT_FLOAT_EQ (rig.processor.inputPeak.load(), 0.5f);
    EXPECT_EQ (rig.buffer.getMagnitude (0, ProcessorRig::blockSize), 0.0f);
}

TEST (Processor, BusySampleLockGivesSilenceAdvancesNothingAndKeepsTheNotes)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    // Setting playing makes the transport and sequencer advance, so that a frozen clock under the
    // lock can be told apart from an idle one.
    rig.processor.playing = true;
    rig.noteOn (60);
    rig.block();
    rig.block();
    ASSERT_GT (rig.buffer.getMagnitude (0, ProcessorRig::blockSize), 0.0f);

    // Taken before the lock is held, so the block under the lock can be shown to leave both values
    // exactly as they were.
    const auto clock = rig.processor.getTransport().freeBeatClock;
    const auto window = rig.processor.getSequencer().getWindowEnd();
    {
        const juce::SpinLock::ScopedLockType hold (rig.processor.getSampleLock());
        rig.noteOff (60, 100);
        rig.noteOn (67, 100, 200);
        const auto& b = rig.block();
        for (int ch = 0; ch < 2; ++ch)
            for (int x = 0; x < b.getNumSamples(); ++x)
                ASSERT_EQ (b.getSample (ch, x), 0.0f);
        EXPECT_EQ (rig.processor.outputPeak.load(), 0.0f) << "the meter shows the silence that is heard";
        EXPECT_EQ (rig.processor.getTransport().freeBeatClock, clock);
        EXPECT_EQ (rig.processor.getSequencer().getWindowEnd(), window);
    }

    rig.block(); // the held-back events arrive now
    const auto& engine = rig.processor.getTrack (0).engine;
    // The note-off at 100 and the note-on at 200 were kept back, and this block applies them:
    // voice 0 starts releasing and voice 1 takes note 67.
    EXPECT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::release);
    EXPECT_EQ (engine.getVoice (1).note, 67);
    EXPECT_GT (rig.processor.getTransport().freeBeatClock, clock);
}

TEST (Processor, OnlyTracksWithASourceTakeNotes)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (1, "sine", false);
    rig.noteOn (60);
    rig.block();
    EXPECT_TRUE (rig.processor.getTrack (1).held[60].load());
    EXPECT_FALSE (rig.processor.getTrack (0).held[60].load());
    EXPECT_EQ (rig.processor.getTrack (0).engine.countActiveVoices(), 0);
    EXPECT_EQ (rig.processor.getTrack (1).engine.countActiveVoices(), 1);

    rig.noteOff (60);
    rig.block();
    EXPECT_FALSE (rig.processor.getTrack (1).held[60].load());

    // The note-off put nothing in the queue: exactly one entry, 60, comes out before the queue
    // reports empty.
    int note = -1;
    ASSERT_TRUE (rig.processor.popIncomingNote (note));
    EXPECT_EQ (note, 60);
    EXPECT_FALSE (rig.processor.popIncomingNote (note));
}

TEST (Processor, NoteQueueDropsWhatDoesNotFit)
{
    ProcessorRig rig;
    // Queues note-ons 0 to 99 at offsets 0 to 99 in one block. Only notes 0 to 62 come back, in
    // order, so notes that do not fit are dropped rather than written over the older ones.
    for (int i = 0; i < 100; ++i)
        rig.noteOn (i, 100, i);
    rig.block();
    int note = -1, count = 0;
    while (rig.processor.popIncomingNote (note))
        EXPECT_EQ (note, count++);
    EXPECT_EQ (count, 63);
}

TEST (Processor, MuteAndSoloDecideWhichTracksSound)
{
    struct Case
    {
        const char* why;
        std::vector<const char*> switches;
        bool track0, track1;
    };
    const std::vector<Case> cases{
        { "nothing switched", {}, true, true },
        { "a solo silences the others", { "solo" }, true, false },
        { "muted and soloed is silent", { "solo", "mute" }, false, false },
        { "a soloed track without a source counts for nothing", { "t3_solo" }, true, true },
        { "a soloed empty track does not silence a muted one's neighbour",
          { "t2_mute", "t3_solo" },
          true,
          false },
    };
    // Switch ids without a prefix act on the selected track, index 0. A tN prefix addresses index
    // N - 1, so t2 is track 1 and t3 is track 2, which has no source here. Soloing track 2
    // therefore silences nothing. In the last case track 1 is silent only because of its own mute.
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        for (int t = 0; t < 2; ++t)
            rig.processor.loadWaveform (t, "sine", false);
        for (auto* id : c.switches)
            rig.set (id, 1.0f);
        rig.noteOn (60);
        rig.render (0.1);
        EXPECT_EQ (rig.processor.getTrack (0).outputPeak.load() > 0.0f, c.track0) << c.why;
        EXPECT_EQ (rig.processor.getTrack (1).outputPeak.load() > 0.0f, c.track1) << c.why;
    }
}

TEST (Processor, OutputSilencedStillMeters)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    // The buffer stays at zero, but the output meter keeps reading the level the processor
    // produced.
    rig.processor.outputSilenced = true;
    rig.noteOn (60);
    rig.render (0.05);
    EXPECT_EQ (rig.buffer.getMagnitude (0, rig.buffer.getNumSamples()), 0.0f);
    EXPECT_GT (rig.processor.outputPeak.load(), 0.0f);
}

TEST (Processor, PanIsALinearBalance)
{
    // Lets the note settle for 0.25 s, measures the left channel for 0.25 s, then plays the same
    // note again and measures the right. The results are compared with the centre run as ratios,
    // so a louder side keeps the centre level and the other side falls linearly: pan -0.25 leaves
    // 0.75 on the right.
    auto levels = [] (float pan)
    {
        ProcessorRig rig;
        rig.processor.loadWaveform (0, "sine", false);
        rig.plainTrack (0);
        rig.set ("pan", pan);
        rig.set ("gain", 0.5f); // stays below the clipper
        rig.noteOn (60);
        rig.render (0.25);
        const auto left = rig.render (0.25, 0);
        rig.noteOn (60); // the same note again: the voice keeps sounding
        const auto right = rig.render (0.25, 1);
        return std::pair{ Measure::rms (left.data(), (int) left.size()),
                          Measure::rms (right.data(), (int) right.size()) };
    };

    const auto centre = levels (0.0f);
    ASSERT_GT (centre.first, 0.01);
    struct Case
    {
        float pan;
        double left, right;
    };
    for (const auto& c : { Case{ -1.0f, 1.0, 0.0 }, Case{ 0.5f, 0.5, 1.0 }, Case{ -0.25f, 1.0, 0.75 } })
    {
        const auto l = levels (c.pan);
        EXPECT_NEAR (l.first / centre.first, c.left, 0.02) << "pan " << c.pan;
        EXPECT_NEAR (l.second / centre.second, c.right, 0.02) << "pan " << c.pan;
    }
}

TEST (Processor, SineNoteMeasuresTheExpectedPitch)
{
    struct Case
    {
        const char* why;
        bool clean;
        int note;
        double hz;
    };
    // The clean expectations are an octave apart, 261.5 and 523.0, because notes 60 and 72 are
    // twelve semitones apart.
    const Case cases[]{
        { "scan 0 locks to a multiple of the 20 Hz grain rate", false, 60, 260.0 },
        { "clean settings follow the source at 60", true, 60, 261.5 },
        { "clean settings follow the source at 72", true, 72, 523.0 },
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        ASSERT_TRUE (rig.processor.loadWaveform (0, "sine", false));
        rig.plainTrack (0);
        if (c.clean)
        {
            rig.set ("scan", 1.0f);
            rig.set ("retrig", 1.0f);
            rig.set ("size", 100.0f);
            rig.set ("density", 40.0f);
        }
        rig.noteOn (c.note, 100);
        const auto out = rig.render (2.0);
        ASSERT_TRUE (Measure::allFinite (out.data(), (int) out.size()));
        // 24000 samples is 0.5 s at the rig's 48 kHz, so only the steady part is measured, to
        // within 0.3 Hz by zero crossings.
        const int skip = 24000; // past the attack and the first grains
        const double hz =
            Measure::zeroCrossingHz (out.data() + skip, (int) out.size() - skip, ProcessorRig::rate);
        EXPECT_NEAR (hz, c.hz, 0.3) << c.why;
    }
}

TEST (Processor, ParameterAccessors)
{
    Instrument p;
    // A prefixed id sets one track. Unprefixed per-track ids read the selected track, a zero-based
    // index clamped to 3, so 9 reads track index 3, which the test then changes.
    p.setParameterValue ("t3_cutoff", 440.0f);
    p.setParameterValue ("tempo", 97.3f);
    p.setParameterValue ("nonsense", 1.0f); // ignored

    EXPECT_NEAR (p.valueFor ("t3_cutoff"), 440.0f, 0.01f);
    EXPECT_NEAR (p.valueFor ("tempo"), 97.3f, 1e-4f);
    EXPECT_FLOAT_EQ (p.valueFor ("cutoff"), 20000.0f); // track 1 is selected
    p.selectedTrack = 2;
    EXPECT_NEAR (p.valueFor ("cutoff"), 440.0f, 0.01f);
    p.selectedTrack = 9; // clamped to track 4
    EXPECT_FLOAT_EQ (p.valueFor ("cutoff"), 20000.0f);
    // A value in a track's lockValues takes precedence over that track's cutoff parameter when
    // valueFor reads it.
    p.getTrack (3).lockValues[Tracks::Base::cutoff] = 300.0f;
    EXPECT_FLOAT_EQ (p.valueFor ("cutoff"), 300.0f);

    EXPECT_FLOAT_EQ (p.getModulatedValue ("position"), 0.0f);
    EXPECT_FLOAT_EQ (p.getModulatedValue ("t4_gain"), 0.0f);
    EXPECT_FLOAT_EQ (p.getModulatedValue ("delay"), 0.0f);
    EXPECT_FLOAT_EQ (p.getModulatedValue ("attack"), -1.0f);
    EXPECT_FLOAT_EQ (p.getModulatedValue ("mix"), -1.0f);

    // modulatedGlobal gives back the stored 0.75 for both second arguments tried here.
    p.setParameterValue ("feedback", 0.75f);
    EXPECT_FLOAT_EQ (p.modulatedGlobal ("feedback", 15), 0.75f);
    EXPECT_FLOAT_EQ (p.modulatedGlobal ("feedback", 0), 0.75f);
}

TEST (Processor, StateRoundTripsAndIgnoresGarbage)
{
    juce::MemoryBlock state;
    {
        Instrument p;
        p.setParameterValue ("t2_size", 333.0f);
        p.setParameterValue ("master", 1.5f);
        p.getStateInformation (state);
    }
    Instrument q;
    q.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (q.valueFor ("t2_size"), 333.0f, 0.01f);
    EXPECT_NEAR (q.valueFor ("master"), 1.5f, 1e-5f);

    // Neither bytes that are not a state nor an XML tree with the wrong root tag change the values
    // restored before.
    const char garbage[] = "not a state at all";
    q.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_NEAR (q.valueFor ("t2_size"), 333.0f, 0.01f);

    juce::MemoryBlock wrongTree;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), wrongTree);
    q.setStateInformation (wrongTree.getData(), (int) wrongTree.getSize());
    EXPECT_NEAR (q.valueFor ("master"), 1.5f, 1e-5f);
}

TEST (Processor, BlocksLargerThanPreparedAreRendered)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "sine", false);
    rig.noteOn (60);
    const auto& b = rig.block (2048);
    EXPECT_EQ (b.getNumSamples(), 2048);
    // Samples 1536 to 2047 lie beyond the prepared block size, yet still carry sound.
    EXPECT_GT (b.getMagnitude (0, 1536, 512), 0.0f);
}

TEST (Processor, HostTempoAndPositionAreUsedOnlyWhenReported)
{
    struct Case
    {
        const char* what;
        bool hasPosition;
        std::optional<double> bpm, ppq;
        bool hostPlays, internalPlays;
        double expectBpm;
        bool expectHostTempo, expectHostPlaying, expectPlaying;
        double expectBlockStart; // -1: the free beat clock; -2: the sequencer's window
    };
    // Without a host tempo the rig shows 110 bpm. A host position is used only while the host
    // plays. The internal transport on its own starts from the sequencer's window, and every other
    // case starts the free clock at 0.
    const Case cases[]{
        { "no play head position", false, {}, {}, false, false, 110, false, false, false, -1 },
        { "host tempo only", true, 90.0, {}, false, false, 90, true, false, false, -1 },
        { "host plays at a position", true, 140.0, 12.5, true, false, 140, true, true, true, 12.5 },
        { "host position while stopped is ignored", true, 140.0, 12.5, false, false, 140, true, false, false,
          -1 },
        { "position without tempo keeps ours", true, {}, 3.0, true, false, 110, false, true, true, 3.0 },
        { "internal transport without a host", false, {}, {}, false, true, 110, false, false, true, -2 },
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig;
        FakePlayHead head;
        if (c.hasPosition)
        {
            juce::AudioPlayHead::PositionInfo info;
            if (c.bpm)
                info.setBpm (*c.bpm);
            if (c.ppq)
                info.setPpqPosition (*c.ppq);
            info.setIsPlaying (c.hostPlays);
            head.position = info;
        }
        rig.processor.setPlayHead (&head);
        rig.processor.playing = c.internalPlays;
        rig.block();

        const auto& shown = rig.processor.transportDisplay;
        const auto& transport = rig.processor.getTransport();
        EXPECT_DOUBLE_EQ (shown.bpm.load(), c.expectBpm) << c.what;
        EXPECT_EQ (shown.hostTempo.load(), c.expectHostTempo) << c.what;
        EXPECT_EQ (rig.processor.hostPlaying.load(), c.expectHostPlaying) << c.what;
        EXPECT_EQ (transport.playing, c.expectPlaying) << c.what;
        // beatsPerSample is bpm / 60 / rate; at 140 bpm and 48 kHz that is 140 / 60 / 48000, about
        // 4.86e-5.
        EXPECT_NEAR (transport.beatsPerSample, c.expectBpm / 60.0 / ProcessorRig::rate, 1e-15) << c.what;
        if (c.expectBlockStart >= 0.0)
            EXPECT_DOUBLE_EQ (transport.blockStart, c.expectBlockStart) << c.what;
        else if (c.expectBlockStart < -1.5)
            EXPECT_DOUBLE_EQ (transport.blockStart, rig.processor.getSequencer().getWindowStart()) << c.what;
        else
            EXPECT_DOUBLE_EQ (transport.blockStart, 0.0) << c.what << ": the free clock's first block";
        // Detaches the play head before `head` goes out of scope at the end of this pass.
        rig.processor.setPlayHead (nullptr);
    }
}

TEST (Processor, LevelPanAndMasterChangesRampOverTwentyMilliseconds)
{
    // Two identical rigs; one gets the change. The ratio of their outputs is the gain ramp.
    struct Case
    {
        const char* id;
        float to;
        int channel;
        float from; // the gain that channel had before the change
        float toGain;
    };
    const Case cases[]{
        { "gain", 0.2f, 0, 0.7f, 0.2f },
        { "pan", -1.0f, 1, 0.7f, 0.0f },   // the right side falls silent
        { "master", 0.5f, 0, 1.0f, 0.5f }, // relative to the master gain of 1
    };
    // 20 ms times 48000 samples per second gives 960 samples.
    const int ramp = 960; // 20 ms at 48 kHz
    for (const auto& c : cases)
    {
        ProcessorRig changed, kept;
        for (auto* rig : { &changed, &kept })
        {
            rig->processor.loadWaveform (0, "sine", false);
            rig->plainTrack (0);
            rig->set ("gain", 0.5f);
            // The last value, 0.7, is the level every case changes from; for pan that means 0.7 on
            // each side at the centre.
            rig->set ("gain", 0.7f);
            rig->noteOn (60);
            rig->render (0.5);
        }
        changed.set (c.id, c.to);
        const auto a = changed.render (0.03, c.channel);
        const auto b = kept.render (0.03, c.channel);

        int checked = 0;
        // Checks every seventh sample and skips places where the unchanged rig is below 0.02,
        // where the ratio would be dominated by rounding. The 0.03 s render is 1440 samples, about
        // 206 candidates.
        for (int i = 0; i < (int) a.size(); i += 7)
        {
            if (std::abs (b[(size_t) i]) < 0.02f)
                continue;
            // For example, at sample 479 the progress is 0.5, so a gain change from 0.7 to 0.2
            // expects (0.7 - 0.25) / 0.7, about 0.643. From sample 959 on, the ratio holds at the
            // final gain.
            const float progress = std::min (1.0f, (float) (i + 1) / ramp);
            const float expected = (c.from + (c.toGain - c.from) * progress) / c.from;
            EXPECT_NEAR (a[(size_t) i] / b[(size_t) i], expected, 2e-3f) << c.id << " sample " << i;
            ++checked;
        }
        EXPECT_GT (checked, 100) << c.id;
    }
}

namespace
{
// Plays `note` for `held` seconds, lets it go, waits `tail` seconds and renders one more block.
const juce::AudioBuffer<float>& blockAfterRelease (ProcessorRig& rig, int note, int velocity, double held,
                                                   double tail)
{
    rig.noteOn (note, velocity);
    rig.render (held);
    rig.noteOff (note);
    rig.render (tail);
    // Returns the rig's block buffer, which the caller must read before rendering again.
    return rig.block();
}
} // namespace

TEST (Processor, TailsDieAwayToNothingAfterALoudNote)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "saw", false);
    // Sets delay, reverb, shimmer, high feedback and a resonant comb filter, the settings most
    // likely to keep ringing after the note ends.
    for (const auto* id : { "delay", "reverb", "shimmer" })
        rig.set (id, 1.0f);
    rig.set ("feedback", 0.7f);
    rig.set ("decay", 0.3f);
    rig.set ("reso", 1.0f);
    rig.set ("ftype", 3.0f); // a ringing comb
    const auto& last = blockAfterRelease (rig, 48, 127, 1.0, 30.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < last.getNumSamples(); ++i)
        {
            const float x = last.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (x));
            ASSERT_LT (std::abs (x), 1e-6f);
            // Nothing lingers as a denormal number, which would cost far more than a zero.
            ASSERT_TRUE (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
        }
}

TEST (Processor, ABlockBeforePreparingIsSilentAndReturns)
{
    Instrument p;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // After processBlock, the 0.5 placed at sample 3 must be gone even though the processor was
    // never prepared.
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

namespace
{
// Onsets of a short-gated pattern in a mono signal, in samples: the first 2 ms window above
// -80 dBFS after at least 20 ms below it (or at the very start), when the sound then reaches
// -40 dBFS within 8 ms.
std::vector<int> onsets (const std::vector<float>& x)
{
    // 96 samples is 2 ms at 48 kHz. Peaks are taken per whole window, and any leftover samples
    // shorter than a window are ignored.
    constexpr int window = 96;
    std::vector<float> peaks;
    for (size_t start = 0; start + window <= x.size(); start += window)
    {
        float peak = 0.0f;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max (peak, std::abs (x[i]));
        peaks.push_back (peak);
    }
    std::vector<int> found;
    // Starting at 10 lets sound in the very first window count as an onset. The counter resets on
    // every window that is not quiet, so sound that stays up yields only one onset.
    int quiet = 10;
    for (size_t w = 0; w < peaks.size(); ++w)
    {
        if (peaks[w] < 1.0e-4f)
        {
            ++quiet;
            continue;
        }
        if (quiet >= 10)
            for (size_t k = w; k < std::min (peaks.size(), w + 4); ++k)
                if (peaks[k] > 0.01f)
                {
                    // An onset is reported at the start of its window, so it is accurate only to
                    // 96 samples.
                    found.push_back ((int) w * window);
                    break;
                }
        quiet = 0;
    }
    return found;
}
} // namespace

// A host that sends blocks larger than it announced: each piece of such a block stands at its own
// place in the host's time, so every sixteenth of a playing pattern sounds once, on time.
TEST (Processor, LargeHostBlocksKeepThePatternInTime)
{
    // In three of the four pairs the host sends blocks larger than the size the processor was
    // prepared for; 256 against 4096 is a factor of sixteen.
    for (const auto& [prepared, hostBlock] :
         { std::pair{ 2048, 2048 }, { 512, 2048 }, { 1024, 1536 }, { 256, 4096 } })
    {
        SCOPED_TRACE (juce::String (prepared) + " / " + juce::String (hostBlock));
        Instrument p;
        p.prepareToPlay (48000.0, prepared);
        ASSERT_TRUE (p.loadWaveform (0, "sine", false));
        // Fixes a short, plain sound so that each gated step gives one sharp rise in level.
        for (const auto& [id, value] : { std::pair{ "spray", 0.0f },
                                         { "detune", 0.0f },
                                         { "spread", 0.0f },
                                         { "attack", 1.0f },
                                         { "release", 10.0f },
                                         { "size", 20.0f },
                                         { "density", 100.0f },
                                         { "send", 0.0f } })
            p.setParameterValue (id, value);
        Seq::Step step;
        step.on = true;
        step.notes = { 60, -1, -1, -1 };
        step.gate = 25;
        // All 16 steps play note 60 with gate 25, so every sixteenth note has its own separate
        // onset.
        for (int s = 0; s < 16; ++s)
            p.getSequencer().setStep (0, s, step);

        FakePlayHead head;
        p.setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        const double beatsPerSample = 120.0 / 60.0 / 48000.0;
        for (int done = 0; done < 48000 * 5; done += hostBlock)
        {
            // Before each block the play head reports 120 bpm, playing, at the beat position of
            // the block's first sample. At 120 bpm a sixteenth lasts 0.125 s, which is 6000
            // samples.
            head.set (120.0, done * beatsPerSample, true);
            buffer.clear();
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        }
        // Cuts the overhang of the last block; for 4096, 59 blocks render 241664 samples against
        // the 240000 that are checked. Five seconds at one onset per 6000 samples gives the 40
        // onsets expected, each within two windows, or 192 samples.
        out.resize (48000 * 5);
        const auto found = onsets (out);
        ASSERT_EQ (found.size(), 40u) << "a sixteenth every 6000 samples for 5 s";
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_NEAR (found[k], (double) k * 6000.0, 2.0 * 96) << k;
    }
}

// After the last sound has died away the output is digital silence, so hosts can tell.
TEST (Processor, SilenceAfterSoundIsExactlyZero)
{
    ProcessorRig rig;
    rig.processor.loadWaveform (0, "saw", false);
    // 25 seconds after the release, every sample of both channels must be exactly zero.
    const auto& b = blockAfterRelease (rig, 60, 100, 0.5, 25.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (c, i), 0.0f) << c << ":" << i;
}

namespace juce
{
// The framework's own message pump on Linux; the test turns it by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The host's programs: a restored state's program is current at once (from any thread), so the
// host's own restore of that program loads nothing over the restored edits; program changes from
// another thread are reported at once and all applied, in order, on the message thread.
TEST (Processor, HostProgramsFollowRestoresAndArriveInOrder)
{
    Instrument first;
    first.setCurrentProgram (5); // "Cloud"
    ASSERT_EQ (first.getCurrentProgram(), 5);
    first.setParameterValue ("density", 53.5f);
    first.setParameterValue ("cutoff", 1000.0f);
    juce::MemoryBlock state;
    // The saved state carries program 5 together with the density and cutoff edits made after it
    // was chosen.
    first.getStateInformation (state);

    Instrument reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    int seen = -1;
    // Reads the program on a second thread to show that the restore made program 5 current
    // straight away.
    std::thread ([&] { seen = reopened.getCurrentProgram(); }).join();
    EXPECT_EQ (seen, 5) << "exact on the host's thread right after the restore";
    reopened.setCurrentProgram (5); // the host restores its program parameter
    EXPECT_FLOAT_EQ (reopened.valueFor ("density"), 53.5f);
    EXPECT_FLOAT_EQ (reopened.valueFor ("cutoff"), 1000.0f);

    // Ardour sets the stored program first and restores the state right after, both on its
    // own thread: the state is the newer word, and the program change left waiting is dropped.
    Instrument ardour;
    std::thread (
        [&]
        {
            ardour.setCurrentProgram (5);
            ardour.setStateInformation (state.getData(), (int) state.getSize());
        })
        .join();
    ardour.setCurrentProgram (5); // on the message thread: whatever waits in the queue runs first
    EXPECT_FLOAT_EQ (ardour.valueFor ("density"), 53.5f);
    EXPECT_FLOAT_EQ (ardour.valueFor ("cutoff"), 1000.0f);
    EXPECT_EQ (ardour.getCurrentProgram(), 5);

    Instrument host;
    std::thread (
        [&]
        {
            // Both program changes are made off the message thread, and the second one is reported
            // at once. Only their application waits for the message thread.
            host.setCurrentProgram (4); // "Saw": a source
            host.setCurrentProgram (5); // "Cloud": keeps the source
            seen = host.getCurrentProgram();
        })
        .join();
    EXPECT_EQ (seen, 5) << "reported at once";
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    // Turns the message queue for up to 2 s, sleeping 2 ms whenever nothing is pending, until the
    // first program has given track 0 a sample.
    while (host.getTrack (0).sample == nullptr && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    ASSERT_NE (host.getTrack (0).sample, nullptr) << "Saw was applied";
    EXPECT_EQ (host.getTrack (0).sample->name, "SAW (BUILT-IN)");
    // A size of 400 after the sample was loaded shows that the second program ran after the first.
    EXPECT_FLOAT_EQ (host.valueFor ("size"), 400.0f) << "then Cloud";
    EXPECT_EQ (host.getCurrentProgram(), 5);
}
