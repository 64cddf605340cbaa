#include "engine/GrainKernel.h"
#include "engine/GrainEngine.h"
#include "library/SampleData.h"

#include <gtest/gtest.h>

// Every renderer this processor can run computes what the scalar one does, sample for sample.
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
        w[i] = (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * (double) i / 1023.0)));
    return w;
}
} // namespace

TEST (GrainKernel, EveryRendererMatchesTheScalarOne)
{
    const auto left = noise (20000, 1), right = noise (20000, 2), window = raisedCosine();
    const auto levels = noise (300, 3);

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
    };

    for (const auto& [name, renderer] : GrainKernel::available())
    {
        for (const auto& c : cases)
        {
            GrainKernel::Run run;
            run.left = left.data();
            run.right = c.stereo ? right.data() : left.data();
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

            std::vector<float> expectedLeft (300, 0.25f), expectedRight (300, -0.25f);
            std::vector<float> gotLeft = expectedLeft, gotRight = expectedRight;
            run.outLeft = expectedLeft.data();
            run.outRight = expectedRight.data();
            GrainKernel::renderScalar (run);
            run.outLeft = gotLeft.data();
            run.outRight = gotRight.data();
            renderer (run);

            for (int k = 0; k < 300; ++k)
            {
                ASSERT_NEAR (gotLeft[(size_t) k], expectedLeft[(size_t) k],
                             1e-6f * std::abs (expectedLeft[(size_t) k]))
                    << name << ": " << c.what << ", sample " << k;
                ASSERT_NEAR (gotRight[(size_t) k], expectedRight[(size_t) k],
                             1e-6f * std::abs (expectedRight[(size_t) k]))
                    << name << ": " << c.what << ", sample " << k;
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
