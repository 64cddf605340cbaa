/*
 * Tests the processor's parameter layout: the number and order of parameters, their display names,
 * ranges, defaults and default texts, which ones hosts may automate, the ValueText formatters, and
 * how ParameterLayout::readText parses typed text. A fixture builds a fresh VelmoraProcessor for
 * each test and looks parameters up by ID through its value tree state. A Row describes what one
 * parameter should look like, and expectMatches checks a live parameter against that row. Track
 * parameters are listed once by their base name and checked for every track through Tracks::id,
 * which builds each track's ID.
 */
#include "engine/ParameterLayout.h"
#include "engine/ValueText.h"
#include "engine/VelmoraProcessor.h"
#include "library/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
// Each TEST_F constructs its own processor, so a value set in one test never reaches another.
struct ProcessorFixture : ::testing::Test
{
    VelmoraProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& params() { return processor.getParameters(); }
    // Looks the parameter up by ID; the EXPECT tags a failed lookup with the ID so the report
    // names the parameter that is absent.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};

// What one parameter must look like. A float's value at mid-travel is its centre when the range
// is skewed, otherwise halfway between start and end.
enum class Kind
{
    number,
    choice,
    toggle
};

// NaN marks a row with no skew centre, and expectMatches detects it with std::isnan because NaN
// compares unequal to every value, itself included.
constexpr float linear = std::numeric_limits<float>::quiet_NaN();

// For a choice, start is 0 and end is the index of the last item, so the range spans the item
// indices.
struct Row
{
    const char* id;
    Kind kind;
    float start, end, def; // choice: def is the default index
    const char* defaultText;
    // The value expected at normalised 0.5 when the range is skewed; it stays NaN for a linear
    // range.
    float centre = linear;
    // The expected range interval; 0 means a continuous range.
    float step = 0.0f;
    // Points at a StringArray that the test body owns, so that array must outlive the row; here
    // both are locals of the same test.
    const juce::StringArray* items = nullptr;

    // centredOn and steppedBy return altered copies, so a row is built in one expression, e.g.
    // number("size", ...).centredOn(120).
    Row centredOn (float value) const
    {
        auto r = *this;
        r.centre = value;
        return r;
    }
    Row steppedBy (float interval) const
    {
        auto r = *this;
        r.step = interval;
        return r;
    }
};

Row number (const char* id, float start, float end, float def, const char* defaultText)
{
    return { id, Kind::number, start, end, def, defaultText };
}

// With the four filter types, end becomes 3, so the expected range is 0..3 and def is an index
// into the items.
Row choice (const char* id, const juce::StringArray& items, int def, const char* defaultText)
{
    Row r{ id, Kind::choice, 0.0f, 0.0f, static_cast<float> (def), defaultText };
    r.end = static_cast<float> (items.size() - 1);
    r.items = &items;
    return r;
}

// A toggle is expected to range 0..1, to default to off and to show "OFF" there.
Row toggle (const char* id)
{
    return { id, Kind::toggle, 0.0f, 1.0f, 0.0f, "OFF" };
}

// Checks the range ends, default value and default text that every kind shares, then the checks
// for that kind.
void expectMatches (juce::RangedAudioParameter& p, const Row& row, const juce::String& id)
{
    auto& base = static_cast<juce::AudioProcessorParameter&> (p);
    const auto& range = p.getNormalisableRange();
    // The tolerance scales with the range width: about 0.2 for cutoff's 20..20000, and 1e-5 for a
    // 0..1 range.
    const auto tolerance = 1e-5f * (row.end - row.start);

    EXPECT_FLOAT_EQ (range.start, row.start) << id;
    EXPECT_FLOAT_EQ (range.end, row.end) << id;
    // getDefaultValue is normalised to 0..1, so it is converted back to the real range before
    // comparing with row.def; for a choice that gives the item index.
    EXPECT_NEAR (p.convertFrom0to1 (base.getDefaultValue()), row.def, tolerance) << id;
    // The expected text is read as UTF-8, so multi-byte texts compare character for character with
    // the parameter's String.
    EXPECT_EQ (p.getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (row.defaultText))) << id;

    switch (row.kind)
    {
        case Kind::number:
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr) << id;
            EXPECT_FLOAT_EQ (range.interval, row.step) << id;
            // E.g. density 1..100 centred on 15 must give 15 at mid-travel, and a linear 0..1 row
            // must give 0.5; pitch's 0.01 step widens the allowed gap by 0.005.
            const auto mid = std::isnan (row.centre) ? (row.start + row.end) / 2.0f : row.centre;
            // A stepped range lands mid-travel on its nearest step.
            EXPECT_NEAR (p.convertFrom0to1 (0.5f), mid, tolerance + row.step / 2.0f) << id;
            break;
        }
        case Kind::choice:
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p);
            // A failed ASSERT returns from this helper only, so c is never null at the comparison
            // below, while the test itself carries on.
            ASSERT_NE (c, nullptr) << id;
            // Joining with "|" makes one comparison check both the item names and their order.
            EXPECT_EQ (c->choices.joinIntoString ("|"), row.items->joinIntoString ("|")) << id;
            break;
        }
        case Kind::toggle:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&p), nullptr) << id;
            // Normalised 1.0 is the on state, whose text must read "ON".
            EXPECT_EQ (base.getText (1.0f, 1024), "ON") << id;
            break;
    }
}
} // namespace

// 198 is four tracks of 46 bases plus 14 globals, the same counts as the row tables in the range
// test. Stored order is every base for track 0, then every base for track 1, and so on, followed
// by the globals.
TEST_F (ProcessorFixture, LayoutHolds198ParametersInStoredOrder)
{
    // Asserting the size first keeps the indexed reads below inside the array.
    ASSERT_EQ (params().size(), 198);

    int index = 0;
    for (int t = 0; t < 4; ++t)
        for (const auto& base : Tracks::bases())
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params()[index++]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), Tracks::id (t, base));
            // Each track parameter must carry version hint 1.
            EXPECT_EQ (p->getVersionHint(), 1);
        }

    // index carries on from the track loop, so these IDs must be the last 14 parameters, in
    // exactly this order.
    const char* globals[]{ "tempo",    "stepnote", "stepvel", "stepgate", "stepprob", "delay", "time",
                           "feedback", "reverb",   "decay",   "shimmer",  "tone",     "mix",   "master" };
    for (auto* id : globals)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params()[index++]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), id);
    }
}

// An unprefixed ID such as "position" is named T1, and a prefixed ID keeps its number ("t3_ftype"
// is T3). A name need not echo its ID either: "t4_gain" shows as "Level".
TEST_F (ProcessorFixture, DisplayNamesCarryTheShownTrackNumber)
{
    EXPECT_EQ (param ("position").getName (100), "T1 Position");
    EXPECT_EQ (param ("t3_ftype").getName (100), "T3 Filter Type");
    EXPECT_EQ (param ("t2_lfo1wave").getName (100), "T2 LFO 1 Wave");
    EXPECT_EQ (param ("t4_gain").getName (100), "T4 Level");
    EXPECT_EQ (param ("tempo").getName (100), "Tempo");
}

TEST_F (ProcessorFixture, EveryParameterHasItsRangeDefaultAndText)
{
    // none is the first destination item, which a destination parameter shows at its default; it
    // is built from the same UTF-8 bytes as those rows' defaultText.
    const juce::String none (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    const juce::StringArray filterTypes{ "LP", "BP", "HP", "COMB" };
    const juce::StringArray lfoWaves{ "SINE", "TRI", "SAW", "SQUARE", "S&H", "DRIFT" };
    const juce::StringArray destinations (none, "POSITION", "SCAN", "SIZE", "DENSITY", "SPRAY", "SHAPE",
                                          "PITCH", "DETUNE", "REVERSE", "SPREAD", "CUTOFF", "RESO", "DRIVE",
                                          "DELAY", "FEEDBACK", "REVERB", "SHIMMER", "TONE", "GAIN");
    const juce::StringArray syncLengths{ "OFF",     "1 BEAT",   "2 BEATS", "4 BEATS",
                                         "8 BEATS", "16 BEATS", "32 BEATS" };
    const juce::StringArray trackInputs{ "LAYER", "FOCUS", "CYCLE", "MIDI CH" };
    const juce::StringArray seqRates{ "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4" };
    const juce::StringArray seqDirections{ "FWD", "REV", "PING-PONG", "RANDOM" };
    const juce::StringArray timeDivisions{ "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8",
                                           "1/8D", "1/4T",  "1/4",  "1/4D",  "1/2",  "1/1" };

    // One row per track base, in stored order and without a track prefix; the loop below adds the
    // prefix for each track through Tracks::id.
    const Row trackRows[]{
        number ("start", 0, 1, 0, "0%"),
        number ("end", 0, 1, 1, "100%"),
        number ("position", 0, 1, 0.3f, "30%"),
        number ("scan", -2, 2, 0, "0.00x"),
        number ("size", 10, 1000, 120, "120 ms").centredOn (120),
        number ("density", 1, 100, 20, "20.0 Hz").centredOn (15),
        number ("spray", 0, 1, 0.1f, "10%"),
        number ("shape", 0, 1, 0.5f, "50%"),
        number ("pitch", -24, 24, 0, "0.00 st").steppedBy (0.01f),
        number ("detune", 0, 12, 0, "0.00 st").centredOn (1),
        number ("reverse", 0, 1, 0, "0%"),
        number ("spread", 0, 1, 0.3f, "30%"),
        number ("attack", 1, 5000, 10, "10 ms").centredOn (200),
        number ("release", 10, 10000, 400, "400 ms").centredOn (800),
        number ("cutoff", 20, 20000, 20000, "20.0 kHz").centredOn (1000),
        number ("reso", 0, 1, 0, "0%"),
        choice ("ftype", filterTypes, 0, "LP"),
        number ("drive", 0, 1, 0, "0%"),
        number ("fenv", -1, 1, 0, "0%"),
        number ("fdecay", 10, 5000, 300, "300 ms").centredOn (300),
        number ("keytrack", 0, 1, 0, "0%"),
        number ("fmix", 0, 1, 1, "100%"),
        choice ("lfo1wave", lfoWaves, 0, "SINE"),
        number ("lfo1rate", 0.02f, 20, 0.25f, "0.25 Hz").centredOn (1),
        number ("lfo1depth", -1, 1, 0, "0%"),
        choice ("lfo1dest", destinations, 0, "\xe2\x80\x94"),
        choice ("lfo2wave", lfoWaves, 0, "SINE"),
        number ("lfo2rate", 0.02f, 20, 2, "2.0 Hz").centredOn (1),
        number ("lfo2depth", -1, 1, 0, "0%"),
        choice ("lfo2dest", destinations, 0, "\xe2\x80\x94"),
        number ("velocity", 0, 1, 0.6f, "60%"),
        toggle ("retrig"),
        number ("gain", 0, 2, 0.7f, "70%"),
        choice ("sync", syncLengths, 0, "OFF"),
        number ("pan", -1, 1, 0, "C"),
        number ("send", 0, 1, 1, "100%"),
        choice ("input", trackInputs, 0, "LAYER"),
        toggle ("hold"),
        number ("keylo", 0, 127, 0, "C-2").steppedBy (1),
        number ("keyhi", 0, 127, 127, "G8").steppedBy (1),
        toggle ("mute"),
        toggle ("solo"),
        number ("seqlen", 1, 64, 16, "16").steppedBy (1),
        choice ("seqrate", seqRates, 2, "1/16"),
        number ("seqswing", 0, 1, 0, "50%"),
        choice ("seqdir", seqDirections, 0, "FWD"),
    };

    // Text need not follow the range: decay runs 0..1 but shows a time, so its default of 0.5
    // reads "2.4 s".
    const Row globalRows[]{
        number ("tempo", 40, 240, 110, "110.0 BPM").steppedBy (0.1f),
        number ("stepnote", 0, 127, 60, "C3").steppedBy (1),
        number ("stepvel", 1, 127, 100, "100").steppedBy (1),
        number ("stepgate", 5, 800, 50, "50%").steppedBy (1),
        number ("stepprob", 0, 100, 100, "100%").steppedBy (1),
        number ("delay", 0, 1, 0, "0%"),
        choice ("time", timeDivisions, 6, "1/8D"),
        number ("feedback", 0, 1, 0.4f, "40%"),
        number ("reverb", 0, 1, 0, "0%"),
        number ("decay", 0, 1, 0.5f, "2.4 s"),
        number ("shimmer", 0, 1, 0, "0%"),
        number ("tone", 0, 1, 0.6f, "60%"),
        number ("mix", 0, 1, 0.5f, "50%"),
        number ("master", 0, 2, 1, "100%"),
    };

    // Every parameter of the layout is covered exactly once by the loops below.
    EXPECT_EQ (std::size (trackRows), static_cast<size_t> (Tracks::numBases));
    EXPECT_EQ (std::size (globalRows), static_cast<size_t> (ParameterLayout::numGlobals));

    // ADD_FAILURE records a missing ID and lets the loop go on, so one absent parameter does not
    // hide the checks on the rest.
    auto check = [this] (const Row& row, const juce::String& id)
    {
        if (auto* p = processor.getValueTreeState().getParameter (id))
            expectMatches (*p, row, id);
        else
            ADD_FAILURE() << "missing parameter " << id;
    };

    // Every track is held to the same rows, so all tracks share ranges, defaults and texts.
    for (int track = 0; track < Tracks::count; ++track)
        for (const auto& row : trackRows)
            check (row, Tracks::id (track, row.id));

    for (const auto& row : globalRows)
        check (row, row.id);
}

// Only the four step parameters may report isAutomatable false; every other parameter must report
// true.
TEST_F (ProcessorFixture, OnlyTheStepParametersAreHiddenFromAutomation)
{
    for (auto* p : params())
    {
        // The cast result is dereferenced directly, which requires every parameter to be a
        // RangedAudioParameter, as the order test checks.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        const bool stepProxy = id == "stepnote" || id == "stepvel" || id == "stepgate" || id == "stepprob";
        EXPECT_EQ (p->isAutomatable(), ! stepProxy) << id;
    }
}

// Each case names a formatter, an input and the exact text expected. The cases pin the rounding
// edges: signedPercent of ±0.004 gives "0%" with no sign, milliseconds switches to seconds at
// 1000, and frequency 999.6 rounds to "1000 Hz" without switching to kHz.
TEST (ValueText, Table)
{
    // fn is a plain function pointer, so each formatter listed must be callable as a free or
    // static function taking a float.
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
    // The input is streamed with each failure, so the failing case can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.x), c.expected) << "x = " << c.x;
}

// Typed values: what a musician types into an encoder's field, read through the parameter.
TEST_F (ProcessorFixture, TypedTextReadsWhatTheValueShowsAndRefusesTheRest)
{
    // A NaN expected value marks a choice case, which is checked through the text its index shows,
    // not through a number.
    constexpr float choice = std::numeric_limits<float>::quiet_NaN(); // the index of the name typed
    struct Case
    {
        const char* id;
        const char* text;
        bool readable;
        float expected;
    };
    // Values past a range end are held at that end: "1.5 s" for size gives 1000, "999" for tempo
    // gives 240. A bare number takes the unit that is shown, so gain "50" reads as 50%, i.e. 0.5.
    // "0 s" is refused for decay, which starts at 0.3 s.
    const Case cases[]{
        { "size", "120 ms", true, 120.0f },
        { "size", "1.5 s", true, 1000.0f }, // held in range
        { "t2_attack", "1.5 s", true, 1500.0f },
        { "attack", " 250 ", true, 250.0f },
        { "time", "1/8D", true, choice },
        { "time", "1/8d", true, choice },
        { "keylo", "C3", true, 60.0f },
        { "keyhi", "c#3", true, 61.0f },
        { "keylo", "Bb2", true, 58.0f },
        { "keylo", "C-2", true, 0.0f },
        { "gain", "50%", true, 0.5f },
        { "gain", "50", true, 0.5f },
        { "fenv", "-40%", true, -0.4f },
        { "pan", "L50", true, -0.5f },
        { "pan", "R100", true, 1.0f },
        { "pan", "C", true, 0.0f },
        { "cutoff", "2.5 kHz", true, 2500.0f },
        { "cutoff", "440", true, 440.0f },
        { "pitch", "+7 st", true, 7.0f },
        { "pitch", "-12.5", true, -12.5f },
        { "tempo", "120 BPM", true, 120.0f },
        { "tempo", "999", true, 240.0f },
        { "seqswing", "75%", true, 1.0f },
        { "hold", "on", true, 1.0f },
        { "ftype", "comb", true, choice },
        { "decay", "0.3 s", true, 0.0f },
        { "size", "", false, 0.0f },
        { "size", "abc", false, 0.0f },
        { "size", "120 furlongs", false, 0.0f },
        { "pan", "X50", false, 0.0f },
        { "keylo", "H3", false, 0.0f },
        { "time", "1/7", false, 0.0f },
        { "hold", "maybe", false, 0.0f },
        { "tempo", "-", false, 0.0f },
        { "gain", "1e9", false, 0.0f },
        { "decay", "0 s", false, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // The sentinel lies outside every range, so a refused text that still wrote a value would
        // show up.
        float value = -12345.0f;
        EXPECT_EQ (ParameterLayout::readText (p, c.text, value), c.readable)
            << c.id << " \"" << c.text << '"';
        // A refused text must leave value untouched. A choice index is turned back into text and
        // compared ignoring case, so "1/8d" passes only when it reads as the "1/8D" item.
        if (! c.readable)
            EXPECT_EQ (value, -12345.0f) << "a refused text leaves the value alone: " << c.id;
        else if (std::isnan (c.expected))
            EXPECT_TRUE (p.getText (p.convertTo0to1 (value), 32).equalsIgnoreCase (c.text)) << c.id;
        else
            EXPECT_NEAR (value, c.expected, 1e-4f) << c.id << " \"" << c.text << '"';
    }

    // Every parameter reads back what it shows, at both ends and across its travel, and its own
    // text-to-value conversion (what hosts use) agrees.
    for (auto* param : params())
    {
        // Round-trips every parameter at five normalised points, the two ends among them.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (param);
        for (float n : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
        {
            const auto shown = p->getText (n, 64);
            float value = 0.0f;
            // The ASSERT stops the test at the first shown text that readText cannot parse.
            ASSERT_TRUE (ParameterLayout::readText (*p, shown, value)) << p->getParameterID() << " " << shown;
            // Only the shown text must match again, not the exact value, so a stepped or rounded
            // display still passes.
            EXPECT_EQ (p->getText (p->convertTo0to1 (value), 64), shown) << p->getParameterID();
            // getValueForText returns a normalised value, hence the comparison with convertTo0to1
            // of the value that readText produced.
            EXPECT_FLOAT_EQ (p->getValueForText (shown), p->convertTo0to1 (value))
                << "the parameter's own conversion: " << p->getParameterID() << " " << shown;
        }
    }
}
