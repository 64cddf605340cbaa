#include "engine/GrainKernel.h"
#include "engine/GrainEngine.h"
#include "library/SampleData.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

// Every renderer this processor can run computes what the scalar one does, sample for sample,
// up to rounding.
namespace
{
std::vector<float> noise (int frames, int seed)
{
    juce::Random r (seed);
    std::vector<float> x ((size_t) frames);
    for (auto& v : x)
        v = 2.0f * r.nextFloat() - 1.0f;
    return x;
}

std::vector<float> raisedCosine()
{
    std::vector<float> w (1024);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = GrainKernel::raisedCosine ((float) i);
    return w;
}
// Renders `run` into outputs that start at `startLeft` and `startRight`, with the scalar renderer
// and with `renderer`, and checks that they agree within 1e-6 of the output's peak. Renderers
// that fuse multiply-adds round differently: near a zero crossing the difference, tiny as it
// is, is not small beside the sample itself, so the measure is the signal's level.
void expectTheSameRender (GrainKernel::Run run, GrainKernel::Renderer renderer, size_t length,
                          float startLeft, float startRight, const std::string& what)
{
    std::vector<float> expectedLeft (length, startLeft), expectedRight (length, startRight);
    std::vector<float> gotLeft = expectedLeft, gotRight = expectedRight;
    run.outLeft = expectedLeft.data();
    run.outRight = expectedRight.data();
    GrainKernel::renderScalar (run);
    run.outLeft = gotLeft.data();
    run.outRight = gotRight.data();
    renderer (run);

    float peak = 0.0f;
    for (size_t k = 0; k < length; ++k)
        peak = std::max ({ peak, std::abs (expectedLeft[k]), std::abs (expectedRight[k]) });
    ASSERT_GT (peak, 0.0f) << what;
    for (size_t k = 0; k < length; ++k)
    {
        ASSERT_NEAR (gotLeft[k], expectedLeft[k], 1e-6f * peak) << what << ", sample " << k;
        ASSERT_NEAR (gotRight[k], expectedRight[k], 1e-6f * peak) << what << ", sample " << k;
    }
}
} // namespace

TEST (GrainKernel, TheEvaluatedWindowIsTheRaisedCosine)
{
    // The renderers evaluate the window rather than look it up: it must keep the shape.
    for (int i = 0; i < 1024; ++i)
    {
        const double exact = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * i / 1023.0));
        ASSERT_NEAR (GrainKernel::raisedCosine ((float) i), exact, 1e-6) << "entry " << i;
    }
    EXPECT_EQ (GrainKernel::raisedCosine (0.0f), 0.0f); // grains start from silence
}

TEST (GrainKernel, EveryRendererMatchesTheScalarOne)
{
    const auto left = noise (20000, 1), right = noise (20000, 2), window = raisedCosine();
    const auto levels = noise (600, 3);

    struct Case
    {
        const char* what;
        double position, speed;
        int age, duration, count;
        float shape;
        bool stereo;
    };
    const Case cases[]{
        { "speed 1, from the start of the grain", 100.0, 1.0, 0, 4800, 256, 0.5f, true },
        { "speed above 1, mid-grain", 5000.25, 2.37, 1200, 4800, 256, 0.2f, true },
        { "speed below 1", 300.7, 0.31, 10, 900, 200, 0.9f, false },
        { "backwards", 19000.5, -1.5, 0, 2000, 256, 0.5f, true },
        { "a count that is not a multiple of the width", 42.0, 1.01, 3, 500, 37, 0.0f, true },
        { "one sample", 1.0, 1.0, 0, 16, 1, 1.0f, false },
        { "the end of a grain", 777.0, 0.5, 4790, 4800, 10, 0.5f, true },
        { "high pitch", 10.0, 16.0, 0, 1200, 256, 0.5f, true },
        // Up to about 1.85 a batch of 16 reads its frames from two registers loaded once.
        { "speed where a batch's frames just fit", 2000.3, 1.8, 0, 4800, 256, 0.5f, true },
        { "speed where they just do not", 2000.3, 1.9, 0, 4800, 256, 0.5f, true },
        { "backwards, slowly", 15000.6, -0.7, 0, 4800, 256, 0.5f, true },
        { "a whole block", 3000.5, 1.3, 100, 9600, 512, 0.3f, true },
        // The first position the engine gives a renderer: the first samples lie too close to
        // the edge for the vector renderers' fixed-point steps.
        { "from the first position", 1.0, 1.0, 0, 4800, 512, 0.5f, true },
        { "from the first position, slowly", 1.0, 0.37, 0, 4800, 512, 0.5f, false },
    };

    for (const auto& [name, renderer] : GrainKernel::available())
    {
        for (const auto& c : cases)
        {
            GrainKernel::Run run;
            run.left = left.data();
            run.right = c.stereo ? right.data() : left.data();
            run.frames = (int) left.size();
            run.position = c.position;
            run.speed = c.speed;
            run.age = c.age;
            const float skew = 0.03f + 0.94f * c.shape;
            run.invDuration = 1.0f / (float) c.duration;
            run.riseScale = 1.0f / skew;
            run.fallScale = 1.0f / (1.0f - skew);
            run.window = window.data();
            run.norm = 0.7f;
            run.leftGain = 1.2f;
            run.rightGain = 0.8f;
            run.levels = levels.data();
            run.count = c.count;

            expectTheSameRender (run, renderer, 600, 0.25f, -0.25f, std::string (name) + ": " + c.what);
        }
    }
}

TEST (GrainKernel, EveryRendererMatchesTheScalarOneFarIntoALongSource)
{
    // Five minutes at 48 kHz: positions this large keep fewer bits of their fraction in a
    // double, and the renderers step from them in fixed point.
    const int frames = 5 * 60 * 48000;
    std::vector<float> source ((size_t) frames, 0.0f);
    const int from = frames - 6000;
    const auto values = noise (5000, 5);
    std::copy (values.begin(), values.end(), source.begin() + from);
    const auto window = raisedCosine();
    const auto levels = noise (300, 6);

    for (const auto& [name, renderer] : GrainKernel::available())
    {
        for (const double speed : { 0.37, 1.0, 1.61, 2.9, -1.3 })
        {
            GrainKernel::Run run;
            run.left = run.right = source.data();
            run.frames = frames;
            run.position = from + 2500.123456789;
            run.speed = speed;
            run.offset = 17;
            run.invDuration = 1.0f / 4800.0f;
            run.window = window.data();
            run.levels = levels.data();
            run.age = 1000;
            run.count = 256;
            expectTheSameRender (run, renderer, 300, 0.0f, 0.0f,
                                 std::string (name) + ", speed " + std::to_string (speed));
        }
    }
}

namespace
{
// A source channel with no readable memory on either side: a read before frame 0 or past
// the last frame stops the test.
class GuardedChannel
{
public:
    explicit GuardedChannel (int seed)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        size = page * 4;
        auto* base = static_cast<char*> (
            mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED)
            return;
        mapping = base;
        mprotect (base, page, PROT_NONE);
        mprotect (base + 3 * page, page, PROT_NONE);
        samples = reinterpret_cast<float*> (base + page);
        frames = (int) (2 * page / sizeof (float));
        const auto values = noise (frames, seed);
        std::copy (values.begin(), values.end(), samples);
    }
    ~GuardedChannel()
    {
        if (mapping != nullptr)
            munmap (mapping, size);
    }
    GuardedChannel (const GuardedChannel&) = delete;
    GuardedChannel& operator= (const GuardedChannel&) = delete;

    float* samples = nullptr;
    int frames = 0;

private:
    void* mapping = nullptr;
    size_t size = 0;
};
} // namespace

TEST (GrainKernel, OnArm64NeonIsChosen)
{
#if defined(__aarch64__)
    const auto list = GrainKernel::available();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_STREQ (list.back().first, "neon64");
    EXPECT_EQ (GrainKernel::best(), list.back().second);
#else
    GTEST_SKIP() << "not an arm64 processor";
#endif
}

TEST (GrainKernel, NoRendererReadsOutsideTheSource)
{
    const GuardedChannel left (1), right (2);
    ASSERT_NE (left.samples, nullptr);
    ASSERT_NE (right.samples, nullptr);
    const auto window = raisedCosine();
    const std::vector<float> levels (256, 1.0f);
    const double last = left.frames - 2.0; // four frames around a position p need p < frames - 2

    // Runs that end on the last position the engine gives a renderer, or start on the first,
    // forwards and backwards, at speeds on both sides of where the wide renderers change how
    // they read, with every alignment of their last whole batch to the end of the source, on a
    // stereo and a mono source.
    for (const auto& [name, renderer] : GrainKernel::available())
    {
        for (const double speed : { 0.5, 0.9, 1.0, 1.7, 3.0, -0.5, -0.9, -1.7, -3.0 })
        {
            for (const bool atTheEnd : { true, false })
            {
                for (int count = 256; count > 256 - 16; --count)
                {
                    GrainKernel::Run run;
                    run.left = left.samples;
                    run.right = count % 2 == 0 ? right.samples : left.samples;
                    run.frames = left.frames;
                    run.speed = speed;
                    // The edge position, as the renderers compute it, as close to the edge as
                    // the engine allows.
                    const bool nearTheTop = atTheEnd == (speed > 0.0);
                    const double edge = nearTheTop ? std::nextafter (last, 0.0) : 1.0;
                    const int n = atTheEnd ? count - 1 : 0;
                    const auto edgePosition = [&] { return run.position + n * speed; };
                    run.position = edge - n * speed;
                    while (edgePosition() >= last)
                        run.position = std::nextafter (run.position, 0.0);
                    while (edgePosition() < 1.0)
                        run.position = std::nextafter (run.position, last);
                    run.invDuration = 1.0f / 512.0f;
                    run.window = window.data();
                    run.levels = levels.data();
                    run.count = count;
                    expectTheSameRender (run, renderer, 256, 0.0f, 0.0f,
                                         std::string (name) + ", speed " + std::to_string (speed) + ", " +
                                             std::to_string (count) + " samples" +
                                             (atTheEnd ? ", ending at the edge" : ", starting at the edge"));
                }
            }
        }
    }
}

TEST (GrainKernel, TheEngineSoundsTheSameWithEveryRenderer)
{
    // Whole blocks through the engine: wrapping built-ins and files read past their ends,
    // fades from steals, synced grains; every renderer against the scalar one.
    auto renderWith = [] (GrainKernel::Renderer renderer, bool builtIn)
    {
        GrainEngine engine;
        engine.setRenderer (renderer);
        engine.prepare (48000.0);
        SampleData source;
        source.buffer.setSize (2, 24000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 24000; ++i)
                source.buffer.setSample (ch, i, (float) std::sin (0.01 * i * (ch + 1)) * 0.5f);
        source.sampleRate = 48000.0;
        source.builtIn = builtIn;

        GrainEngine::Settings s;
        s.spray = 0.0f; // the generators differ between engines; spread is drawn but not used
        s.spread = 0.0f;
        s.detune = 0.0f;
        s.reverse = 0.0f;
        s.position = 0.9f;
        s.size = 400.0f;
        s.density = 80.0f;
        GrainEngine::Transport transport{ 0.0, 120.0 / 60.0 / 48000.0, true };
        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> all;
        for (int block = 0; block < 60; ++block)
        {
            midi.clear();
            if (block < 20)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block * 2, (juce::uint8) 100), block * 7);
            if (block == 30)
                s.sync = 3;
            engine.render (&source, 1, s, transport, midi, out, 512);
            transport.blockStart += transport.beatsPerSample * 512;
            all.insert (all.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
            all.insert (all.end(), out.getReadPointer (1), out.getReadPointer (1) + 512);
        }
        return all;
    };

    for (bool builtIn : { false, true })
    {
        const auto reference = renderWith (GrainKernel::renderScalar, builtIn);
        for (const auto& [name, renderer] : GrainKernel::available())
        {
            const auto got = renderWith (renderer, builtIn);
            ASSERT_EQ (got.size(), reference.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR (got[i], reference[i], 1e-6f * std::max (1.0f, std::abs (reference[i])))
                    << name << (builtIn ? " built-in" : " file") << ", sample " << i;
        }
    }
}
