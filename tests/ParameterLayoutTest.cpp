#include "engine/ParameterLayout.h"
#include "engine/Tracks.h"
#include "engine/ValueText.h"
#include "engine/VelmoraProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ProcessorFixture : ::testing::Test
{
    VelmoraProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& params() { return processor.getParameters(); }
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F (ProcessorFixture, LayoutHolds198ParametersInStoredOrder)
{
    ASSERT_EQ (params().size(), 198);

    int index = 0;
    for (int t = 0; t < 4; ++t)
        for (const auto& base : Tracks::bases())
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params()[index++]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), Tracks::id (t, base));
            EXPECT_EQ (p->getVersionHint(), 1);
        }

    const char* globals[]{ "tempo",    "stepnote", "stepvel", "stepgate", "stepprob", "delay", "time",
                           "feedback", "reverb",   "decay",   "shimmer",  "tone",     "mix",   "master" };
    for (auto* id : globals)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params()[index++]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), id);
    }
}

TEST_F (ProcessorFixture, DisplayNamesCarryTheShownTrackNumber)
{
    EXPECT_EQ (param ("position").getName (100), "T1 Position");
    EXPECT_EQ (param ("t3_ftype").getName (100), "T3 Filter Type");
    EXPECT_EQ (param ("t2_lfo1wave").getName (100), "T2 LFO 1 Wave");
    EXPECT_EQ (param ("t4_gain").getName (100), "T4 Level");
    EXPECT_EQ (param ("tempo").getName (100), "Tempo");
}

TEST_F (ProcessorFixture, RangesDefaultsAndSkews)
{
    struct Case
    {
        const char* id;
        float start, end, def, skew;
    };
    const Case cases[]{
        { "size", 10, 1000, 120, 0.31546488f },
        { "density", 1, 100, 20, 0.3543584f },
        { "detune", 0, 12, 0, 0.27894294f },
        { "attack", 1, 5000, 10, 0.21501681f },
        { "release", 10, 10000, 400, 0.2731822f },
        { "cutoff", 20, 20000, 20000, 0.22990455f },
        { "fdecay", 10, 5000, 300, 0.24361041f },
        { "lfo1rate", 0.02f, 20, 0.25f, 0.22990455f },
        { "t4_lfo2rate", 0.02f, 20, 2, 0.22990455f },
        { "position", 0, 1, 0.3f, 1 },
        { "scan", -2, 2, 0, 1 },
        { "pitch", -24, 24, 0, 1 },
        { "gain", 0, 2, 0.7f, 1 },
        { "keyhi", 0, 127, 127, 1 },
        { "seqlen", 1, 64, 16, 1 },
        { "tempo", 40, 240, 110, 1 },
        { "stepgate", 5, 800, 50, 1 },
        { "master", 0, 2, 1, 1 },
        { "feedback", 0, 1, 0.4f, 1 },
        { "tone", 0, 1, 0.6f, 1 },
    };
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&param (c.id));
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_FLOAT_EQ (p->range.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (p->range.end, c.end) << c.id;
        EXPECT_NEAR (p->range.skew, c.skew, 1e-5f) << c.id;
        EXPECT_FLOAT_EQ (
            p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), c.def)
            << c.id;
        if (c.skew != 1.0f) // the centre value sits at the middle of the knob travel
            EXPECT_NEAR (p->convertTo0to1 (p->range.convertFrom0to1 (0.5f)), 0.5f, 1e-5f) << c.id;
    }
    EXPECT_NEAR (dynamic_cast<juce::AudioParameterFloat&> (param ("size")).convertFrom0to1 (0.5f), 120.0f,
                 0.01f);
}

TEST_F (ProcessorFixture, ChoicesAndToggles)
{
    struct Case
    {
        const char* id;
        int items;
        int def;
        const char* defaultText;
    };
    const Case cases[]{
        { "ftype", 4, 0, "LP" },   { "lfo1wave", 6, 0, "SINE" },  { "lfo2dest", 20, 0, "\xe2\x80\x94" },
        { "sync", 7, 0, "OFF" },   { "t2_input", 4, 0, "LAYER" }, { "seqrate", 6, 2, "1/16" },
        { "seqdir", 4, 0, "FWD" }, { "time", 12, 6, "1/8D" },
    };
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (&param (c.id));
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->choices.size(), c.items) << c.id;
        EXPECT_EQ (p->getIndex(), c.def) << c.id;
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (c.defaultText))) << c.id;
    }
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (param ("lfo1dest")).choices[19], "GAIN");
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (param ("time")).choices[11], "1/1");

    for (auto* id : { "retrig", "hold", "mute", "t4_solo" })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (&param (id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_FALSE (p->get()) << id;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getText (0.0f, 10), "OFF");
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getText (1.0f, 10), "ON");
    }
}

TEST_F (ProcessorFixture, OnlyTheStepParametersAreHiddenFromAutomation)
{
    for (auto* p : params())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        const bool stepProxy = id == "stepnote" || id == "stepvel" || id == "stepgate" || id == "stepprob";
        EXPECT_EQ (p->isAutomatable(), ! stepProxy) << id;
    }
}

TEST (ValueText, Table)
{
    struct Case
    {
        juce::String (*fn) (float);
        float x;
        const char* expected;
    };
    const Case cases[]{
        { ValueText::percent, 0.3f, "30%" },
        { ValueText::percent, 0.0f, "0%" },
        { ValueText::signedPercent, 0.25f, "+25%" },
        { ValueText::signedPercent, -0.4f, "-40%" },
        { ValueText::signedPercent, 0.004f, "0%" },
        { ValueText::signedPercent, -0.004f, "0%" },
        { ValueText::milliseconds, 120.0f, "120 ms" },
        { ValueText::milliseconds, 1500.0f, "1.50 s" },
        { ValueText::milliseconds, 1000.0f, "1.00 s" },
        { ValueText::semitones, 0.001f, "0.00 st" },
        { ValueText::semitones, 7.0f, "+7.00 st" },
        { ValueText::semitones, -12.5f, "-12.50 st" },
        { ValueText::multiplier, 1.0f, "+1.00x" },
        { ValueText::multiplier, -0.5f, "-0.50x" },
        { ValueText::multiplier, 0.0f, "0.00x" },
        { ValueText::rateHz, 20.0f, "20.0 Hz" },
        { ValueText::frequency, 440.0f, "440 Hz" },
        { ValueText::frequency, 2500.0f, "2.50 kHz" },
        { ValueText::frequency, 20000.0f, "20.0 kHz" },
        { ValueText::frequency, 999.6f, "1000 Hz" },
        { ValueText::lfoRate, 0.25f, "0.25 Hz" },
        { ValueText::lfoRate, 2.0f, "2.0 Hz" },
        { ValueText::pan, -0.004f, "C" },
        { ValueText::pan, -0.5f, "L50" },
        { ValueText::pan, 1.0f, "R100" },
        { ValueText::note, 60.0f, "C3" },
        { ValueText::note, 0.0f, "C-2" },
        { ValueText::note, 127.0f, "G8" },
        { ValueText::note, 61.0f, "C#3" },
        { ValueText::integer, 16.0f, "16" },
        { ValueText::integerPercent, 50.0f, "50%" },
        { ValueText::swing, 0.0f, "50%" },
        { ValueText::swing, 1.0f, "75%" },
        { ValueText::swing, 0.5f, "62%" }, // ties to even
        { ValueText::tempo, 110.0f, "110.0 BPM" },
        { ValueText::decayTime, 0.0f, "0.3 s" },
        { ValueText::decayTime, 0.5f, "2.4 s" },
        { ValueText::decayTime, 1.0f, "20.0 s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.x), c.expected) << "x = " << c.x;
}

TEST_F (ProcessorFixture, ParametersUseTheirTextFunctions)
{
    EXPECT_EQ (param ("t2_cutoff").getCurrentValueAsText(), "20.0 kHz");
    EXPECT_EQ (param ("pan").getCurrentValueAsText(), "C");
    EXPECT_EQ (param ("keyhi").getCurrentValueAsText(), "G8");
    EXPECT_EQ (param ("decay").getCurrentValueAsText(), "2.4 s");
    EXPECT_EQ (param ("seqswing").getCurrentValueAsText(), "50%");
}
