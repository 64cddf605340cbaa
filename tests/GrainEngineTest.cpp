#include "engine/GrainEngine.h"
#include "library/SampleData.h"
#include "library/Waveforms.h"

#include "helpers/Measure.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<SampleData> makeSource (int frames, bool builtIn, float (*value) (int, int))
{
    auto s = std::make_unique<SampleData>();
    s->buffer.setSize (1, frames);
    for (int i = 0; i < frames; ++i)
        s->buffer.setSample (0, i, value (i, frames));
    s->sampleRate = rate;
    s->builtIn = builtIn;
    return s;
}

float constantOne (int, int)
{
    return 1.0f;
}
float ramp (int i, int frames)
{
    return (float) i / (float) frames;
}

// A quiet, predictable starting point: no spray, detune, reverse or spread.
GrainEngine::Settings plainSettings()
{
    GrainEngine::Settings s;
    s.spray = 0.0f;
    s.detune = 0.0f;
    s.reverse = 0.0f;
    s.spread = 0.0f;
    s.attack = 1.0f;
    s.release = 10.0f;
    s.velocity = 0.0f; // every note at full gain
    return s;
}

struct GrainEngineTest : ::testing::Test
{
    GrainEngine engine;
    std::unique_ptr<SampleData> source = makeSource (48000, false, constantOne);
    GrainEngine::Settings settings = plainSettings();
    uint64_t generation = 1; // the track's source generation
    GrainEngine::Transport transport;
    juce::AudioBuffer<float> out{ 2, 512 };
    juce::MidiBuffer midi;

    void SetUp() override { engine.prepare (rate); }

    void noteOn (int note, int velocity = 127, int at = 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), at);
    }
    void noteOff (int note, int at = 0) { midi.addEvent (juce::MidiMessage::noteOff (1, note), at); }
    void controller (int number, int value)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
    }

    // Renders n samples in one block, then advances the transport clock by n.
    void render (int n)
    {
        out.setSize (2, n, false, false, true);
        engine.render (source.get(), generation, settings, transport, midi, out, n);
        transport.blockStart += transport.beatsPerSample * n;
        midi.clear();
    }

    // Renders n samples and returns the left channel of them.
    std::vector<float> renderLeft (int n)
    {
        std::vector<float> result;
        while (n > 0)
        {
            const int block = std::min (n, 512);
            render (block);
            result.insert (result.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
            n -= block;
        }
        return result;
    }

    // Renders n samples in blocks of at most 512.
    void renderBlocks (int n)
    {
        while (n > 0)
        {
            const int block = std::min (n, 512);
            render (block);
            n -= block;
        }
    }

    std::vector<const GrainEngine::Grain*> grainsOfVoice (int voice, bool includeFading = false) const
    {
        std::vector<const GrainEngine::Grain*> result;
        for (int i = 0; i < GrainEngine::numGrains; ++i)
        {
            const auto& g = engine.getGrain (i);
            if (g.active && g.voice == voice && (includeFading || ! g.fading))
                result.push_back (&g);
        }
        return result;
    }
};
} // namespace

TEST_F (GrainEngineTest, GrainsSpawnOncePerPeriodWithOverlapNormalisation)
{
    settings.density = 20.0f; // one grain every 2400 samples
    settings.size = 120.0f;   // 5760 samples, so grains overlap 2.4 times
    noteOn (60);

    std::vector<int> spawnedAt;
    for (int x = 0; x < 12000; ++x)
    {
        render (1);
        for (auto* g : grainsOfVoice (0))
            if (g->age == 1)
                spawnedAt.push_back (x);
    }
    // The first grain starts with the note; from then on one every period.
    EXPECT_EQ (spawnedAt, (std::vector<int>{ 0, 2399, 4799, 7199, 9599, 11999 }));
    EXPECT_EQ (engine.countActiveGrains(), 3); // 2.4 overlapping grains

    const auto grains = grainsOfVoice (0);
    ASSERT_FALSE (grains.empty());
    EXPECT_EQ (grains[0]->duration, 5760);
    EXPECT_NEAR (grains[0]->norm, 1.0f / std::sqrt (2.4f), 1e-6f);
}

TEST_F (GrainEngineTest, GrainsLastAtLeastSixteenSamples)
{
    settings.size = 0.1f; // 4.8 samples' worth
    noteOn (60);
    render (1);
    ASSERT_EQ (grainsOfVoice (0).size(), 1u);
    EXPECT_EQ (grainsOfVoice (0)[0]->duration, 16);
    render (14);
    EXPECT_EQ (engine.countActiveGrains(), 1);
    render (1);
    EXPECT_EQ (engine.countActiveGrains(), 0);
}

TEST_F (GrainEngineTest, SeventeenthNoteStealsTheQuietestReleasedVoiceElseTheOldest)
{
    settings.release = 1000.0f;
    for (int note = 40; note < 56; ++note)
        noteOn (note);
    render (100);
    ASSERT_EQ (engine.countActiveVoices(), 16);

    noteOff (45); // voice 5 starts releasing first, so it is the quieter one later
    render (2000);
    noteOff (50); // voice 10
    render (2000);
    ASSERT_LT (engine.getVoice (5).level, engine.getVoice (10).level);

    noteOn (80);
    render (1);
    EXPECT_EQ (engine.getVoice (5).note, 80);
    EXPECT_EQ (engine.getVoice (10).note, 50);

    noteOn (81); // voice 10 is now the only released voice
    render (1);
    EXPECT_EQ (engine.getVoice (10).note, 81);

    noteOn (82); // every key is down: the oldest note (40 on voice 0) goes
    render (1);
    EXPECT_EQ (engine.getVoice (0).note, 82);
    EXPECT_EQ (engine.countActiveVoices(), 16);
}

TEST_F (GrainEngineTest, StolenVoiceGrainsFadeOutOverTenMilliseconds)
{
    settings.size = 500.0f;
    for (int note = 40; note < 56; ++note)
        noteOn (note);
    render (3000);
    const auto before = grainsOfVoice (0).size();
    ASSERT_GE (before, 1u);

    noteOn (90); // steals voice 0, the oldest
    render (1);
    const auto all = grainsOfVoice (0, true);
    int fading = 0;
    for (auto* g : all)
        fading += g->fading ? 1 : 0;
    EXPECT_EQ (fading, (int) before);             // the old grains fade rather than stop
    EXPECT_EQ (all.size() - (size_t) fading, 1u); // and the new note has its first grain

    auto fadingLeft = [this]
    {
        int n = 0;
        for (auto* g : grainsOfVoice (0, true))
            n += g->fading ? 1 : 0;
        return n;
    };
    render (470);
    EXPECT_EQ (fadingLeft(), fading) << "still fading after 9.8 ms";
    render (10);
    EXPECT_EQ (fadingLeft(), 0) << "gone after 10 ms";
}

TEST_F (GrainEngineTest, AStolenGrainHoldsItsSlotUntilItsSpentFadeIsNoticed)
{
    // The fade level falls by 1 / (10 ms) per sample; the grain sounds while it stays above
    // zero, and its slot is released in the sample after that.
    const float step = (float) (1.0 / (rate * 0.01));
    int sounding = 0;
    for (float level = 1.0f - step; level > 0.0f; level -= step)
        ++sounding;

    settings.size = 500.0f;
    for (int note = 40; note < 56; ++note)
        noteOn (note);
    render (1000);
    noteOn (90); // steals voice 0
    render (sounding);
    EXPECT_EQ (grainsOfVoice (0, true).size(), 2u) << "the faded grain still holds its slot";
    render (1);
    EXPECT_EQ (grainsOfVoice (0, true).size(), 1u) << "only the new note's grain is left";
}

TEST_F (GrainEngineTest, ANoteAfterTheBlockEndsTheIdleVoicesOldGrains)
{
    settings.size = 1000.0f;
    noteOn (60);
    render (512);
    noteOff (60);
    render (1024); // the voice is idle, its grain still runs at gain 0
    ASSERT_EQ (engine.countActiveVoices(), 0);
    ASSERT_EQ (engine.countActiveGrains(), 1);

    noteOn (72, 100, 600); // beyond this 512-sample block: applied after it
    render (512);
    EXPECT_EQ (engine.countActiveGrains(), 0);
    EXPECT_EQ (engine.getDisplay()[0].position.load(), -1.0f);
    EXPECT_FALSE (engine.isAllIdle()); // the new note sounds from the next block
}

TEST_F (GrainEngineTest, ANoteOffWithoutReleaseSilencesAtOnce)
{
    settings.release = 0.0f;
    settings.size = 1000.0f;
    noteOn (60);
    render (512);
    noteOff (60);
    render (512);
    EXPECT_EQ (engine.getVoice (0).note, -1);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
}

TEST_F (GrainEngineTest, RepeatedNoteReusesItsVoiceAndGlidesTheGain)
{
    settings.velocity = 1.0f;
    noteOn (60, 127);
    render (2000);
    ASSERT_NEAR (engine.getVoice (0).gain, 1.0f, 1e-4f);

    noteOn (60, 32);
    render (1);
    EXPECT_EQ (engine.countActiveVoices(), 1);
    const float target = std::pow (32.0f / 127.0f, 1.5f);
    EXPECT_NEAR (engine.getVoice (0).targetGain, target, 1e-6f);
    EXPECT_GT (engine.getVoice (0).gain, 0.9f); // no jump
    render (48 * 15);                           // five time constants of the 3 ms glide
    EXPECT_NEAR (engine.getVoice (0).gain, target, 0.01f);
}

TEST_F (GrainEngineTest, SharedScanCrossesTheRegionAtSourceSpeedAndRestartsFromIdle)
{
    settings.scan = 1.0f;
    settings.position = 0.3f;
    noteOn (60);
    render (512); // the scan moves only in blocks that start with a voice sounding
    EXPECT_NEAR (engine.getPlayhead(), 0.3f, 1e-6f);
    renderBlocks (24000); // half a second of a one-second source
    EXPECT_NEAR (engine.getPlayhead(), 0.8f, 1e-4f);

    noteOn (64); // a voice still sounds: the scan goes on
    render (512);
    EXPECT_NEAR (engine.getPlayhead(), 0.8f + 512.0f / 48000.0f, 1e-4f);

    noteOff (60);
    noteOff (64);
    renderBlocks (4800);
    ASSERT_EQ (engine.countActiveVoices(), 0);
    noteOn (60, 127, 100);
    render (512);
    EXPECT_NEAR (engine.getPlayhead(), 0.3f, 1e-6f);
    ASSERT_EQ (grainsOfVoice (0).size(), 1u);
    EXPECT_NEAR (grainsOfVoice (0)[0]->position - 412 * grainsOfVoice (0)[0]->speed, 0.3 * 47999, 0.01)
        << "the first grain of a fresh note starts at the restarted scan, not where the last one ended";
}

TEST_F (GrainEngineTest, WithoutScanEveryGrainStartsAtTheRegionPosition)
{
    settings.start = 0.2f;
    settings.end = 0.6f;
    settings.position = 0.5f; // 0.2 + 0.4 * 0.5
    settings.density = 100.0f;
    noteOn (60);
    for (int i = 0; i < 5; ++i)
    {
        render (480);
        double newest = -1.0;
        int youngest = 1 << 30;
        for (auto* g : grainsOfVoice (0))
            if (g->age < youngest)
                youngest = g->age, newest = g->position - g->age * g->speed;
        EXPECT_NEAR (newest, 0.4 * 47999, 0.01);
    }
}

TEST_F (GrainEngineTest, RetrigGivesEachNoteItsOwnScan)
{
    settings.retrig = true;
    settings.scan = 1.0f;
    settings.position = 0.0f;
    noteOn (60);
    renderBlocks (4800);
    const double firstScan = engine.getVoice (0).scanPosition;
    EXPECT_NEAR (firstScan, 4800.0 / 48000.0, 1e-6); // one source second per second at note 60

    noteOn (72, 127, 0);
    render (1);
    EXPECT_NEAR (engine.getVoice (1).scanPosition, 2.0 / 48000.0 * 1, 1e-9); // twice the speed, from 0
    EXPECT_NEAR (engine.getVoice (0).scanPosition, firstScan + 1.0 / 48000.0, 1e-9);

    // The new note's first grain starts at the position offset, not at the first note's scan.
    const auto grains = grainsOfVoice (1);
    ASSERT_EQ (grains.size(), 1u);
    EXPECT_NEAR (grains[0]->position - grains[0]->speed, 0.0, 1e-6);
}

TEST_F (GrainEngineTest, ReverseIsTheProbabilityOfABackwardsGrain)
{
    settings.density = 100.0f;
    for (float reverse : { 0.0f, 1.0f })
    {
        engine.prepare (rate);
        settings.reverse = reverse;
        noteOn (60);
        render (4800);
        const auto grains = grainsOfVoice (0);
        ASSERT_GE (grains.size(), 5u);
        for (auto* g : grains)
            EXPECT_EQ (g->speed<0.0, reverse> 0.5f) << "reverse " << reverse;
    }
}

TEST_F (GrainEngineTest, BuiltInSourcesWrapWhileFilesFallSilentPastTheEnd)
{
    settings.start = 0.0f;
    settings.end = 1.0f;
    settings.position = 0.999f;
    settings.size = 100.0f;
    settings.density = 10.0f;

    for (bool builtIn : { false, true })
    {
        source = makeSource (4800, builtIn, constantOne);
        engine.prepare (rate);
        noteOn (60);
        render (2400); // the grain crosses the end of the 4800-frame source after ~5 samples
        const double tail = Measure::rms (out.getReadPointer (0, 100), 2000);
        if (builtIn)
            EXPECT_GT (tail, 0.1) << "a built-in wave loops";
        else
            EXPECT_EQ (tail, 0.0) << "a file reads silence past its end";
    }
}

TEST_F (GrainEngineTest, LoopSyncPlaysTheMatchingSliceOnEverySixteenth)
{
    // One beat at 120 BPM is 24000 samples; the region holds exactly one beat.
    source = makeSource (24000, false, ramp);
    settings.sync = 1; // 1 beat
    transport.beatsPerSample = 120.0 / 60.0 / rate;
    transport.blockStart = 3.3; // a free-running clock: the grid starts at the note
    noteOn (60);

    for (int slice = 0; slice < 5; ++slice)
    {
        render (slice == 0 ? 1 : 6000);
        const GrainEngine::Grain* newest = nullptr;
        for (auto* g : grainsOfVoice (0))
            if (newest == nullptr || g->age < newest->age)
                newest = g;
        ASSERT_NE (newest, nullptr);
        EXPECT_TRUE (newest->synced);
        const double start = newest->position - newest->age * newest->speed;
        EXPECT_NEAR (start, (slice % 4) * 0.25 * 23999, 2.0) << "slice " << slice;
        EXPECT_NEAR (newest->duration, 5999, 1) << "slice " << slice;
    }
}

TEST_F (GrainEngineTest, LoopSyncKeepsBeatPositionsAtAnotherTempo)
{
    source = makeSource (24000, false, ramp); // one beat at 120 BPM
    settings.sync = 1;
    transport.beatsPerSample = 100.0 / 60.0 / rate; // slices every 7200 samples at 100 BPM
    noteOn (60);
    render (1);
    render (7199);
    EXPECT_EQ (grainsOfVoice (0).size(), 0u); // the 6000-sample slice has ended, the next not begun
    render (1);
    ASSERT_EQ (grainsOfVoice (0).size(), 1u);
    EXPECT_NEAR (grainsOfVoice (0)[0]->position - grainsOfVoice (0)[0]->speed * grainsOfVoice (0)[0]->age,
                 0.25 * 23999, 2.0);
}

TEST_F (GrainEngineTest, SustainPedalHoldsReleasedKeysAndRetakenVoicesStayHeld)
{
    controller (64, 127);
    noteOn (60);
    render (100);
    noteOff (60);
    render (100);
    EXPECT_TRUE (engine.getVoice (0).sustained);
    EXPECT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::sustain);

    noteOn (60); // the same key again while the pedal still holds it
    render (100);
    controller (64, 0);
    render (100);
    EXPECT_TRUE (engine.getVoice (0).keyDown);
    EXPECT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::sustain)
        << "pedal-up must not release a key that is held down";

    noteOff (60);
    render (1);
    EXPECT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::release);
}

TEST_F (GrainEngineTest, PedalUpReleasesAKeyLiftedWhileItWasDown)
{
    controller (64, 127);
    noteOn (60);
    render (100);
    noteOff (60);
    render (100);
    ASSERT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::sustain);

    controller (64, 0);
    render (1);
    EXPECT_EQ (engine.getVoice (0).envelope.getState(), VoiceEnvelope::State::release);
    EXPECT_FALSE (engine.getVoice (0).sustained);
    render (48 * 20); // the 10 ms release has run out
    EXPECT_EQ (engine.countActiveVoices(), 0);
}

TEST_F (GrainEngineTest, AllNotesOffAndAllSoundOffReleaseEveryVoice)
{
    for (int number : { 120, 123 })
    {
        engine.prepare (rate);
        controller (64, 127);
        noteOn (60);
        noteOn (64);
        render (100);
        controller (number, 0);
        render (1);
        EXPECT_FALSE (engine.isSustainPedalDown());
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ (engine.getVoice (k).envelope.getState(), VoiceEnvelope::State::release) << number;
    }
}

TEST_F (GrainEngineTest, AVoiceRestartedFromIdleDropsItsOldGrains)
{
    settings.size = 1000.0f; // grains outlive the 10 ms release
    noteOn (60);
    render (2000);
    noteOff (60);
    render (1000);
    ASSERT_EQ (engine.countActiveVoices(), 0);
    ASSERT_GT (engine.countActiveGrains(), 0);

    noteOn (72);
    render (1);
    for (auto* g : grainsOfVoice (0))
        EXPECT_NEAR (g->speed, 2.0, 1e-9) << "a grain of the old note would sound at the new level";
}

TEST_F (GrainEngineTest, PrepareSilencesEveryVoice)
{
    noteOn (60);
    render (512);
    ASSERT_EQ (engine.countActiveVoices(), 1);

    engine.prepare (44100.0);
    EXPECT_EQ (engine.countActiveVoices(), 0);
    EXPECT_EQ (engine.countActiveGrains(), 0);
    EXPECT_TRUE (engine.isAllIdle());
    EXPECT_EQ (engine.getVoice (0).note, -1);
    EXPECT_FALSE (engine.getVoice (0).keyDown);

    render (512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
}

TEST_F (GrainEngineTest, LosingTheSourceSilencesTheTrackForGood)
{
    noteOn (60);
    render (512);
    ASSERT_GT (out.getMagnitude (0, 0, 512), 0.0f);

    auto kept = std::move (source); // the note-off never arrives while the track is empty
    render (512);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (engine.countActiveVoices(), 0);
    EXPECT_EQ (engine.countActiveGrains(), 0);

    source = std::move (kept);
    render (512);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f) << "the dropped note must not come back";
}

TEST_F (GrainEngineTest, SkippedBlocksClearTheScratchBuffer)
{
    out.setSize (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 0.5f, 256);
    engine.render (source.get(), generation, settings, transport, midi, out, 256);
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (engine.getTrackPeak(), 0.0f);

    juce::FloatVectorOperations::fill (out.getWritePointer (0), 0.5f, 256);
    engine.render (nullptr, generation, settings, transport, midi, out, 256);
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
}

TEST_F (GrainEngineTest, DisplayShowsActiveGrainsAndFreeSlots)
{
    settings.position = 0.5f;
    noteOn (60);
    render (100);
    const auto& d = engine.getDisplay();
    EXPECT_NEAR (d[0].position.load(), (0.5 * 47999 + 99) / 48000.0, 1e-4);
    EXPECT_GT (d[0].amplitude.load(), 0.0f);
    EXPECT_GE (d[0].random.load(), 0.0f);
    EXPECT_EQ (d[1].position.load(), -1.0f);
    EXPECT_GT (engine.getTrackPeak(), 0.0f);
    EXPECT_FALSE (engine.isAllIdle());
}

TEST_F (GrainEngineTest, ANewSourceAtTheOldAddressStillDropsTheOldGrains)
{
    settings.size = 1000.0f;
    noteOn (60);
    render (512);
    ASSERT_GT (engine.countActiveGrains(), 0);

    // The same record address but a new generation: the track's source was replaced and
    // the new one landed where the old one was freed.
    ++generation;
    render (1);
    for (int i = 0; i < GrainEngine::numGrains; ++i)
        if (engine.getGrain (i).active)
            EXPECT_EQ (engine.getGrain (i).age, 1) << "a grain of the old source played on";
}

namespace
{
// A steep quadratic around frame 1211 of a 4800-frame source.
double quadraticAt (double position)
{
    const double x = position - 1211.0;
    return 0.1 + 0.002 * x * x;
}
float quadratic (int i, int)
{
    return (float) quadraticAt (i);
}
} // namespace

TEST_F (GrainEngineTest, HalfSpeedReadsOfAQuadraticAreExact)
{
    // Four-point Catmull-Rom reproduces a quadratic exactly; a linear read would be off by
    // about 4e-4 between two frames here. A constant source gives the same grain's window and
    // gains, so the ratio of the two renders is the value read from the source.
    settings.size = 1.0f;      // 48 samples: at half speed the grain reads 24 frames
    settings.density = 1.0f;   // one grain
    settings.position = 0.25f; // frame 0.25 * 4799 = 1199.75
    settings.pitch = -12.0f;

    auto renderWith = [&] (float (*shape) (int, int))
    {
        engine.prepare (rate);
        source = makeSource (4800, false, shape);
        ++generation;
        noteOn (60);
        return renderLeft (48);
    };
    const auto ones = renderWith (constantOne);
    const auto read = renderWith (quadratic);

    int checked = 0;
    for (int i = 0; i < 48; ++i)
    {
        if (ones[(size_t) i] < 0.05f)
            continue;
        EXPECT_NEAR (read[(size_t) i] / ones[(size_t) i], quadraticAt (0.25 * 4799 + 0.5 * i), 2e-5)
            << "sample " << i;
        ++checked;
    }
    EXPECT_GT (checked, 30);
}

TEST_F (GrainEngineTest, WindowRisesToItsSkewPointThenFallsAsARaisedCosine)
{
    const int duration = 4800; // 100 ms
    for (const float shape : { 0.0f, 0.5f, 1.0f })
    {
        engine.prepare (rate);
        ++generation;
        settings.size = 100.0f;
        settings.density = 1.0f; // one grain, norm 1
        settings.shape = shape;
        settings.attack = 0.0f;
        noteOn (60);
        const auto left = renderLeft (duration);

        const double skew = 0.03 + 0.94 * shape;
        const auto peak = std::max_element (left.begin() + 1, left.end()) - left.begin();
        EXPECT_NEAR ((double) peak / duration, skew, 0.01) << "shape " << shape;

        for (int age = 1; age < duration; age += 37)
        {
            const double t = (double) age / duration;
            const double u = std::min (t / skew, (1.0 - t) / (1.0 - skew));
            const double expected = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * u));
            // The window is read from a 1024-entry table without interpolation.
            EXPECT_NEAR (left[(size_t) age], expected, 0.004) << "shape " << shape << " age " << age;
        }
        // With no spread both sides get the full grain.
        const int last = out.getNumSamples();
        for (int i = 0; i < last; ++i)
            EXPECT_EQ (left[left.size() - (size_t) last + (size_t) i], out.getSample (1, i));
    }
}

TEST_F (GrainEngineTest, FullSpreadKeepsEachGrainsPowerConstant)
{
    settings.spread = 1.0f;
    settings.density = 100.0f;
    settings.size = 200.0f;
    for (int note : { 60, 64, 67 })
        noteOn (note);
    int seen = 0;
    float widest = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        render (512);
        for (int i = 0; i < GrainEngine::numGrains; ++i)
        {
            const auto& g = engine.getGrain (i);
            if (! g.active)
                continue;
            EXPECT_NEAR (g.leftGain * g.leftGain + g.rightGain * g.rightGain, 2.0f, 1e-4f);
            widest = std::max (widest, std::abs (g.leftGain - g.rightGain));
            ++seen;
        }
    }
    EXPECT_GT (seen, 500);
    EXPECT_GT (widest, 1.0f) << "full spread should place some grains far to one side";
}

TEST_F (GrainEngineTest, AStolenVoiceFadesLinearlyToSilenceOverTenMilliseconds)
{
    // One loud voice among fifteen nearly silent ones; the grains are long and flat around the
    // steal so the loud voice's level is 1. The render without the steal tells what the others
    // and the window add, so the difference is the stolen voice's fade alone.
    settings.size = 2000.0f; // 96000 samples; the window is within 3e-4 of 1 around its peak
    settings.density = 0.5f;
    settings.velocity = 1.0f; // full velocity sensitivity: velocity 1 is almost silent
    settings.attack = 1.0f;
    const int stealAt = 48000;

    auto run = [&] (bool steal)
    {
        engine.prepare (rate);
        ++generation;
        noteOn (40, 127);
        for (int note = 41; note < 56; ++note)
            noteOn (note, 1);
        renderLeft (stealAt);
        if (steal)
            noteOn (90, 1); // every key is down: the oldest, the loud one, is taken
        return renderLeft (600);
    };
    const auto plain = run (false);
    const auto stolen = run (true);
    ASSERT_EQ (engine.getVoice (0).note, 90);

    const int fade = 480; // 10 ms at 48 kHz
    for (int t = 0; t < 600; t += 8)
    {
        const float expected = t < fade ? 1.0f - (float) t / fade : 0.0f;
        // The loud voice alone contributed about 1 in the plain render.
        EXPECT_NEAR (stolen[(size_t) t] - plain[(size_t) t] + 1.0f, expected, 3e-3f) << "sample " << t;
    }
}

TEST_F (GrainEngineTest, ADensityThatIsNoNumberSpawnsNoMoreThanTheNotesFirstGrain)
{
    settings.density = std::numeric_limits<float>::quiet_NaN();
    noteOn (60);
    renderBlocks (4096);
    EXPECT_LE (engine.countActiveGrains(), 1);
}

// The voices run through the stretches between events on their own and owe their grains to
// the end: whatever the block size, the grains must come out as a sample-by-sample run makes
// them (the same random draws, the same slots), for plain, retriggered and synced playing,
// with steals, the pedal and releases that end within a stretch.
TEST (GrainEngineStretches, EveryBlockSizeSoundsAsOneSampleAtATime)
{
    auto source = std::make_unique<SampleData>();
    source->buffer.setSize (2, 48000);
    juce::Random noise (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            source->buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
    source->sampleRate = rate;

    struct Event
    {
        int at;
        juce::MidiMessage message;
    };
    std::vector<Event> events{
        { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
        { 100, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 70) },
        { 700, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
        { 701, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127) },
        { 3000, juce::MidiMessage::noteOff (1, 55) },
        { 3001, juce::MidiMessage::noteOff (1, 48) },
        { 4000, juce::MidiMessage::controllerEvent (1, 64, 127) },
        { 4100, juce::MidiMessage::noteOff (1, 60) },
        { 6000, juce::MidiMessage::controllerEvent (1, 64, 0) },
    };
    for (int n = 0; n < 17; ++n) // the seventeenth steals
        events.push_back ({ 7000 + n * 3, juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) (60 + n)) });
    for (int n = 0; n < 17; ++n)
        events.push_back ({ 17000 + n * 5, juce::MidiMessage::noteOff (1, 40 + n) });
    constexpr int length = 20000;

    const auto play = [&] (const GrainEngine::Settings& settings, int blockSize)
    {
        GrainEngine engine;
        engine.setRenderer (GrainKernel::renderScalar); // the same rounding at any block size
        engine.prepare (rate);
        engine.setRandomSeed (11);
        GrainEngine::Transport transport{ 0.0, 120.0 / 60.0 / rate, true };
        juce::AudioBuffer<float> out (2, blockSize);
        std::array<std::vector<float>, 2> result;
        bool poolRanOut = false;
        size_t next = 0;
        for (int done = 0; done < length; done += blockSize)
        {
            const int n = std::min (blockSize, length - done);
            juce::MidiBuffer midi;
            for (; next < events.size() && events[next].at < done + n; ++next)
                midi.addEvent (events[next].message, events[next].at - done);
            engine.render (source.get(), 1, settings, transport, midi, out, n);
            poolRanOut = poolRanOut || engine.countActiveGrains() == GrainEngine::numGrains;
            transport.blockStart = (done + n) * transport.beatsPerSample;
            for (int ch = 0; ch < 2; ++ch)
                result[(size_t) ch].insert (result[(size_t) ch].end(), out.getReadPointer (ch),
                                            out.getReadPointer (ch) + n);
        }
        return std::pair{ result, poolRanOut };
    };

    GrainEngine::Settings plain;
    plain.spray = 0.3f;
    plain.detune = 0.5f;
    plain.spread = 0.7f;
    plain.reverse = 0.3f;
    plain.density = 150.0f;
    plain.size = 300.0f; // 45 grains a voice: the pool runs out, and the order decides who gets one
    plain.attack = 5.0f;
    plain.release = 30.0f;
    auto retriggered = plain;
    retriggered.retrig = true;
    retriggered.scan = 0.5f;
    auto synced = plain;
    synced.sync = 3;

    for (const auto& [name, settings] :
         { std::pair{ "plain", plain }, std::pair{ "retriggered", retriggered },
           std::pair{ "synced", synced } })
    {
        const auto [reference, ranOut] = play (settings, 1);
        if (settings.sync == 0)
            EXPECT_TRUE (ranOut) << name;
        float peak = 0.0f;
        for (const auto& channel : reference)
            for (const float v : channel)
                peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.01f) << name;
        for (const int blockSize : { 512, 100, 7 })
        {
            const auto got = play (settings, blockSize).first;
            for (size_t c = 0; c < 2; ++c)
                for (size_t x = 0; x < (size_t) length; ++x)
                    ASSERT_NEAR (got[c][x], reference[c][x], 1e-5f * peak)
                        << name << ", blocks of " << blockSize << ", channel " << c << ", sample " << x;
        }
    }
}
