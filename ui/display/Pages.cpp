/*
 * Builds the fixed table of seven pages once and returns the same table by reference on every
 * call. Each page names the parameter base names that its eight encoders drive.
 */
#include "ui/display/Pages.h"

const std::vector<Page>& pages()
{
    // This is a function-local static, so it is built on the first call and stays alive for the
    // rest of the program. Its entries follow the order of Pages::Index, from grain at 0 to seq at
    // 6, so an Index can be used directly as a position in the vector.
    static const std::vector<Page> table{
        { "GRAIN", { "position", "scan", "size", "density", "spray", "shape", "reverse", "spread" } },
        { "VOICE", { "start", "end", "pitch", "detune", "attack", "release", "velocity", "retrig" } },
        { "FILTER", { "cutoff", "reso", "ftype", "drive", "fenv", "fdecay", "keytrack", "fmix" } },
        { "SPACE", { "delay", "time", "feedback", "reverb", "decay", "shimmer", "tone", "mix" } },
        { "MOD",
          { "lfo1wave", "lfo1rate", "lfo1depth", "lfo1dest", "lfo2wave", "lfo2rate", "lfo2depth",
            "lfo2dest" } },
        { "MIX", { "gain", "pan", "send", "input", "hold", "keylo", "keyhi", "sync" } },
        { "SEQ",
          { "stepnote", "stepvel", "stepgate", "stepprob", "seqlen", "seqrate", "seqswing", "tempo" } },
    };
    return table;
}
