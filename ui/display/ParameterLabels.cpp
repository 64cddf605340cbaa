/*
 * Turns parameters into short upper-case labels. A fixed map keyed by base name is checked first;
 * otherwise the parameter's own name is trimmed of a track prefix and upper-cased. withTrack
 * appends a one-based track suffix.
 */
#include "ui/display/ParameterLabels.h"

#include "library/Tracks.h"

#include <map>

juce::String ParameterLabels::shortName (const juce::RangedAudioParameter& p)
{
    // Several bases share one label, such as WAVE, RATE, DEPTH and DEST for both LFOs, and RATE
    // for seqrate too. A label alone therefore does not say which parameter it is.
    static const std::map<juce::String, juce::String> labels{
        { "ftype", "TYPE" },     { "fenv", "ENV" },        { "fdecay", "DECAY" },  { "keytrack", "KEYTRK" },
        { "fmix", "MIX" },       { "reso", "RESO" },       { "drive", "DRIVE" },   { "lfo1wave", "WAVE" },
        { "lfo1rate", "RATE" },  { "lfo1depth", "DEPTH" }, { "lfo1dest", "DEST" }, { "lfo2wave", "WAVE" },
        { "lfo2rate", "RATE" },  { "lfo2depth", "DEPTH" }, { "lfo2dest", "DEST" }, { "gain", "LEVEL" },
        { "retrig", "RETRIG" },  { "sync", "SYNC" },       { "stepnote", "NOTE" }, { "stepvel", "VEL" },
        { "stepgate", "GATE" },  { "stepprob", "CHANCE" }, { "seqlen", "LENGTH" }, { "seqrate", "RATE" },
        { "seqswing", "SWING" }, { "tempo", "TEMPO" },     { "send", "SEND" },     { "keylo", "KEY LO" },
        { "keyhi", "KEY HI" },
    };
    // The lookup uses the parsed base rather than the full parameter ID.
    const auto parsed = Tracks::parse (p.getParameterID());
    if (const auto found = labels.find (parsed.base); found != labels.end())
        return found->second;

    auto name = p.getName (32);
    // Drops a three-character prefix that starts with 'T' and has a space at index 2. For example,
    // "T1 Density" becomes "Density" and then "DENSITY". Names of three characters or fewer are
    // kept whole.
    if (name.length() > 3 && name.startsWithChar ('T') && name[2] == ' ')
        name = name.substring (3);
    return name.toUpperCase();
}

juce::String ParameterLabels::withTrack (const juce::RangedAudioParameter& parameter)
{
    const int track = Tracks::parse (parameter.getParameterID()).track;
    // A negative parsed track adds no suffix, and track 0 shows as " T1".
    return shortName (parameter) + (track >= 0 ? " T" + juce::String (track + 1) : juce::String());
}
