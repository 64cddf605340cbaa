/*
 * Builds the instrument's parameter set from two static tables of specs, one for the per-track
 * controls and one for the global controls. makeParameter turns each spec row into a JUCE float,
 * choice or bool parameter, with display text and parsing from ValueText and a skewed range from
 * skewForCentre. create() adds the track table once for every track, then the global table.
 * readText finds a parameter's spec again by its base name, so typed text is parsed the same way
 * the parameter shows it. setPlainValue and setNormalised wrap each value change in a host
 * gesture.
 */
#include "engine/ParameterLayout.h"

#include "engine/FilterEngine.h"
#include "engine/ModEngine.h"
#include "engine/SpaceEngine.h"
#include "engine/ValueText.h"
#include "library/Seq.h"
#include "library/Tracks.h"

#include <cmath>

namespace ParameterLayout
{
namespace
{
using TextFn = juce::String (*) (float);
// Chooses which JUCE parameter class makeParameter builds, and how readText parses typed text for
// it.
enum class Kind
{
    floating,
    choice,
    toggle
};

// One row of a parameter table. Which fields matter depends on the kind: floating uses the range,
// centre, interval and text; choice uses choices, with defaultValue as an index; toggle uses only
// the id and label, and always starts off.
struct Spec
{
    const char* id;
    const char* label;
    Kind kind;
    // An interval of 0 gives a continuous range. An interval of 1 gives whole steps, as Key Low,
    // Key High and Seq Length use.
    float start = 0.0f, end = 1.0f, interval = 0.0f, centre = 0.0f; // centre 0: linear
    float defaultValue = 0.0f;                                      // choice: default index
    TextFn text = nullptr;
    const juce::StringArray* (*choices)() = nullptr;
    // Only the rows wrapped in notAutomatable turn this off: the step-entry globals.
    bool automatable = true;
};

// Centre comes before interval, and both default to 0. Pitch passes centre 0 and interval 0.01, so
// its range stays linear and moves in hundredths of a semitone.
Spec floatSpec (const char* id, const char* label, float start, float end, float def, TextFn text,
                float centre = 0.0f, float interval = 0.0f)
{
    Spec s{ id, label, Kind::floating };
    s.start = start;
    s.end = end;
    s.interval = interval;
    s.centre = centre;
    s.defaultValue = def;
    s.text = text;
    return s;
}

Spec choiceSpec (const char* id, const char* label, const juce::StringArray* (*choices)(), int def)
{
    Spec s{ id, label, Kind::choice };
    s.choices = choices;
    s.defaultValue = static_cast<float> (def);
    return s;
}

Spec toggleSpec (const char* id, const char* label)
{
    return { id, label, Kind::toggle };
}

// Takes and returns a copy, so it can wrap a floatSpec call directly inside the table's
// initialiser.
Spec notAutomatable (Spec s)
{
    s.automatable = false;
    return s;
}

const juce::StringArray* filterTypes()
{
    return &FilterEngine::typeNames();
}
const juce::StringArray* lfoWaves()
{
    return &ModEngine::waveNames();
}
const juce::StringArray* destinations()
{
    return &ModEngine::destinationNames();
}
const juce::StringArray* syncLengths()
{
    return &Seq::syncNames();
}
const juce::StringArray* trackInputs()
{
    return &Tracks::inputNames();
}
const juce::StringArray* seqRates()
{
    return &Seq::rateNames();
}
const juce::StringArray* seqDirections()
{
    return &Seq::directionNames();
}
// The choice parameter's text lambda keeps this pointer, so the list must live as long as the
// parameter. A function-local static copy gives it that lifetime; the other functions return the
// address of a list their engine already holds.
const juce::StringArray* timeDivisions()
{
    static const juce::StringArray names = SpaceEngine::timeDivisionNames();
    return &names;
}

// Built once, on the first call. The row order is the order in which create() adds each track's
// parameters. The ids are the base names that Tracks::id prefixes per track and that readText
// recovers with Tracks::parse.
const std::vector<Spec>& trackSpecs()
{
    using namespace ValueText;
    static const std::vector<Spec> list{
        floatSpec ("start", "Start", 0, 1, 0, percent),
        floatSpec ("end", "End", 0, 1, 1, percent),
        floatSpec ("position", "Position", 0, 1, 0.3f, percent),
        floatSpec ("scan", "Scan", -2, 2, 0, multiplier),
        floatSpec ("size", "Size", 10, 1000, 120, milliseconds, 120),
        floatSpec ("density", "Density", 1, 100, 20, rateHz, 15),
        floatSpec ("spray", "Spray", 0, 1, 0.1f, percent),
        floatSpec ("shape", "Shape", 0, 1, 0.5f, percent),
        floatSpec ("pitch", "Pitch", -24, 24, 0, semitones, 0, 0.01f),
        floatSpec ("detune", "Detune", 0, 12, 0, semitones, 1),
        floatSpec ("reverse", "Reverse", 0, 1, 0, percent),
        floatSpec ("spread", "Spread", 0, 1, 0.3f, percent),
        floatSpec ("attack", "Attack", 1, 5000, 10, milliseconds, 200),
        floatSpec ("release", "Release", 10, 10000, 400, milliseconds, 800),
        floatSpec ("cutoff", "Cutoff", 20, 20000, 20000, frequency, 1000),
        floatSpec ("reso", "Resonance", 0, 1, 0, percent),
        choiceSpec ("ftype", "Filter Type", filterTypes, 0),
        floatSpec ("drive", "Filter Drive", 0, 1, 0, percent),
        floatSpec ("fenv", "Filter Env", -1, 1, 0, signedPercent),
        floatSpec ("fdecay", "Filter Decay", 10, 5000, 300, milliseconds, 300),
        floatSpec ("keytrack", "Key Track", 0, 1, 0, percent),
        floatSpec ("fmix", "Filter Mix", 0, 1, 1, percent),
        choiceSpec ("lfo1wave", "LFO 1 Wave", lfoWaves, 0),
        floatSpec ("lfo1rate", "LFO 1 Rate", 0.02f, 20, 0.25f, lfoRate, 1),
        floatSpec ("lfo1depth", "LFO 1 Depth", -1, 1, 0, signedPercent),
        choiceSpec ("lfo1dest", "LFO 1 Dest", destinations, 0),
        choiceSpec ("lfo2wave", "LFO 2 Wave", lfoWaves, 0),
        floatSpec ("lfo2rate", "LFO 2 Rate", 0.02f, 20, 2, lfoRate, 1),
        floatSpec ("lfo2depth", "LFO 2 Depth", -1, 1, 0, signedPercent),
        choiceSpec ("lfo2dest", "LFO 2 Dest", destinations, 0),
        floatSpec ("velocity", "Velocity", 0, 1, 0.6f, percent),
        toggleSpec ("retrig", "Retrigger"),
        floatSpec ("gain", "Level", 0, 2, 0.7f, percent),
        choiceSpec ("sync", "Loop Sync", syncLengths, 0),
        floatSpec ("pan", "Pan", -1, 1, 0, ValueText::pan),
        floatSpec ("send", "Space Send", 0, 1, 1, percent),
        choiceSpec ("input", "Input", trackInputs, 0),
        toggleSpec ("hold", "Hold"),
        floatSpec ("keylo", "Key Low", 0, 127, 0, note, 0, 1),
        floatSpec ("keyhi", "Key High", 0, 127, 127, note, 0, 1),
        toggleSpec ("mute", "Mute"),
        toggleSpec ("solo", "Solo"),
        floatSpec ("seqlen", "Seq Length", 1, 64, 16, integer, 0, 1),
        choiceSpec ("seqrate", "Seq Rate", seqRates, 2),
        floatSpec ("seqswing", "Seq Swing", 0, 1, 0, swing),
        choiceSpec ("seqdir", "Seq Direction", seqDirections, 0),
    };
    return list;
}

// Added once, with their ids unchanged, after all the tracks' parameters. The default for Time is
// looked up by name, so it stays correct if the order of the division list changes.
const std::vector<Spec>& globalSpecs()
{
    using namespace ValueText;
    static const std::vector<Spec> list{
        floatSpec ("tempo", "Tempo", 40, 240, 110, ValueText::tempo, 0, 0.1f),
        notAutomatable (floatSpec ("stepnote", "Step Note", 0, 127, 60, note, 0, 1)),
        notAutomatable (floatSpec ("stepvel", "Step Velocity", 1, 127, 100, integer, 0, 1)),
        notAutomatable (floatSpec ("stepgate", "Step Gate", 5, 800, 50, integerPercent, 0, 1)),
        notAutomatable (floatSpec ("stepprob", "Step Chance", 0, 100, 100, integerPercent, 0, 1)),
        floatSpec ("delay", "Delay", 0, 1, 0, percent),
        choiceSpec ("time", "Time", timeDivisions, SpaceEngine::divisionIndex ("1/8D")),
        floatSpec ("feedback", "Feedback", 0, 1, 0.4f, percent),
        floatSpec ("reverb", "Reverb", 0, 1, 0, percent),
        floatSpec ("decay", "Decay", 0, 1, 0.5f, decayTime),
        floatSpec ("shimmer", "Shimmer", 0, 1, 0, percent),
        floatSpec ("tone", "Tone", 0, 1, 0.6f, percent),
        floatSpec ("mix", "Mix", 0, 1, 0.5f, percent),
        floatSpec ("master", "Master", 0, 2, 1, percent),
    };
    return list;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Spec& s, const juce::String& id,
                                                           const juce::String& name)
{
    const juce::ParameterID pid{ id, 1 };
    switch (s.kind)
    {
        case Kind::floating:
        {
            juce::NormalisableRange<float> range{ s.start, s.end, s.interval };
            // A centre above 0 skews the range. For Size (10..1000, centre 120): (120 − 10) / 990
            // ≈ 0.111, so skew = log 0.5 / log 0.111 ≈ 0.315. JUCE then maps half of the knob
            // travel to 10 + 990 × 0.5^(1/0.315) ≈ 120.
            if (s.centre > 0.0f)
                range.skew = skewForCentre (s.start, s.end, s.centre);
            const auto text = s.text;
            // readerFor can return null for a text function that has no reader. In that case every
            // typed text falls back to the default.
            const auto read = ValueText::readerFor (text);
            const float fallback = s.defaultValue;
            // Text that is not a value (a host's or a musician's typing) gives the default.
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction ([text] (float v, int) { return text (v); })
                                  .withValueFromStringFunction (
                                      [read, fallback] (const juce::String& t)
                                      {
                                          float v = fallback;
                                          return read != nullptr && read (t, v) ? v : fallback;
                                      })
                                  .withAutomatable (s.automatable);
            return std::make_unique<juce::AudioParameterFloat> (pid, name, range, s.defaultValue, attributes);
        }
        case Kind::choice:
        {
            // The lambda compares trimmed text to the names without regard to case. Text that
            // matches no name gives the default index.
            const auto* names = s.choices();
            const int fallback = static_cast<int> (s.defaultValue);
            return std::make_unique<juce::AudioParameterChoice> (
                pid, name, *names, fallback,
                juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                    [names, fallback] (const juce::String& t)
                    {
                        for (int i = 0; i < names->size(); ++i)
                            if (names->getReference (i).equalsIgnoreCase (t.trim()))
                                return i;
                        return fallback;
                    }));
        }
        case Kind::toggle:
            // A toggle starts off. Only its value-to-text direction is set here, so it displays ON
            // or OFF, and the text-to-value direction is left to the framework.
            return std::make_unique<juce::AudioParameterBool> (
                pid, name, false,
                juce::AudioParameterBoolAttributes().withStringFromValueFunction (
                    [] (bool v, int) { return juce::String (v ? "ON" : "OFF"); }));
    }
    return {};
}
} // namespace

void setPlainValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value)
{
    // The plain value goes through the parameter's own range conversion, so skew and interval
    // apply before the normalised value is sent.
    if (auto* p = parameters.getParameter (id))
        setNormalised (*p, p->convertTo0to1 (value));
}

void setNormalised (juce::RangedAudioParameter& parameter, float normalised)
{
    // Wrapping the set in a begin and an end makes the host record it as one complete touch, as it
    // would for a knob moved by hand.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

bool readText (const juce::RangedAudioParameter& parameter, const juce::String& text, float& value)
{
    // The base name is matched against the track table first, then the global table. The first
    // matching id decides the result; if nothing matches, the function returns false.
    const auto base = Tracks::parse (parameter.getParameterID()).base;
    for (const auto* specs : { &trackSpecs(), &globalSpecs() })
        for (const auto& s : *specs)
        {
            if (base != s.id)
                continue;
            float read = 0.0f;
            switch (s.kind)
            {
                case Kind::floating:
                {
                    // A reader that is missing or fails leaves `value` untouched. A parsed value
                    // is clamped to the range and then snapped to its interval, so "5000 ms" typed
                    // on Size gives 1000.
                    const auto reader = ValueText::readerFor (s.text);
                    if (reader == nullptr || ! reader (text, read))
                        return false;
                    const auto& range = parameter.getNormalisableRange();
                    value = range.snapToLegalValue (juce::jlimit (range.start, range.end, read));
                    return true;
                }
                case Kind::choice:
                {
                    // The match ignores case after trimming, and the value is the choice's index
                    // rather than a normalised value.
                    const int index = s.choices()->indexOf (text.trim(), true);
                    if (index < 0)
                        return false;
                    value = static_cast<float> (index);
                    return true;
                }
                case Kind::toggle:
                {
                    // Accepts ON, OFF, 1 or 0 in any case; ON and 1 give 1.
                    const auto t = text.trim().toUpperCase();
                    if (t != "ON" && t != "OFF" && t != "1" && t != "0")
                        return false;
                    value = (t == "ON" || t == "1") ? 1.0f : 0.0f;
                    return true;
                }
            }
        }
    return false;
}

float skewForCentre (float start, float end, float centre)
{
    // The result is positive only when start < centre < end, because then the ratio lies between 0
    // and 1 and both logarithms are negative. For Density (1..100, centre 15): log 0.5 / log
    // (14/99) ≈ 0.354. A centre below the midpoint always gives a skew below 1.
    return static_cast<float> (std::log (0.5) / std::log ((centre - start) / (end - start)));
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Goes track by track, so all of one track's parameters come before the next track's. Display
    // names read like "T1 Start", while ids come from Tracks::id.
    for (int track = 0; track < Tracks::count; ++track)
        for (const auto& s : trackSpecs())
            layout.add (
                makeParameter (s, Tracks::id (track, s.id), "T" + juce::String (track + 1) + " " + s.label));

    for (const auto& s : globalSpecs())
        layout.add (makeParameter (s, s.id, s.label));

    return layout;
}
} // namespace ParameterLayout
