#pragma once

#include "engine/EngineTrack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// Hardware controllers mapped to parameters: a fixed table of 16 channels x 128 controllers,
// each naming a parameter, or a track parameter of whichever track is selected when the
// controller moves. The audio thread reads the table and sets the values the engine reads at
// once; the host and the panel hear of the move from the message thread (notifyHost), since
// telling the framework's listeners takes locks. The message thread also learns, maps, clears
// and stores. Controllers 64 (sustain) and 120 to 127 (channel modes) already mean something
// and are never mapped.
class MidiMap
{
public:
    static constexpr int channels = 16, controllers = 128;

    // What a controller moves: a parameter by its identifier, or with `followsTrack` a track
    // parameter by its base name ("density"), on the selected track.
    struct Target
    {
        juce::String id;
        bool followsTrack = false;
        bool operator== (const Target& other) const
        {
            return id == other.id && followsTrack == other.followsTrack;
        }
    };
    struct Entry
    {
        int channel = 1; // 1..16
        int controller = 0;
        Target target;
    };

    static bool learnable (int controller)
    {
        return controller >= 0 && controller <= 119 && controller != 64;
    }

    // Once, before the first block: the parameters targets may name.
    void bind (juce::AudioProcessorValueTreeState& tree, const EngineTrack::Set& tracks);

    // Audio thread: every mapped controller of the block moves its parameter (0 is the bottom of
    // its range, 127 the top, through its normalised range, so skews hold); the first learnable
    // controller while armed is reported for learning instead. Allocates nothing, takes no lock.
    void handle (const juce::MidiBuffer& events, int selectedTrack);
    // Message thread: the parameters controllers moved since the last call take their values
    // through the framework, which tells the host and the panel.
    void notifyHost();

    // Message thread. The next learnable controller maps to `target` (see takeLearned).
    void arm (const Target& target);
    void disarm();
    bool isArmed() const { return armed.load() >= 0; }
    bool isArmedFor (const Target& target) const;
    // The controller that came while armed, now mapped to the target (any other controller
    // of that target let go); false when none came since the last call.
    bool takeLearned (Entry& learned);
    // How many controllers were learned so far, and the last one (for the screen).
    int getLearnedCount() const { return learnedCount; }
    const Entry& getLastLearned() const { return lastLearned; }
    // The parameter a mapped controller moved last, once; nullptr when none since.
    juce::RangedAudioParameter* takeMoved();

    // False for a controller that cannot be mapped or a target that names no parameter.
    bool map (int channel, int controller, const Target& target);
    void clear (int channel, int controller);
    void clearAll();
    std::vector<Entry> entries() const;
    std::vector<Entry> entriesFor (const Target& target) const;

    // Stored as <MIDIMAP><MAP ch="1" cc="74" id="t2_size"/><MAP ch="1" cc="75" base="size"/>.
    // Reading replaces the whole map; entries that are not valid are passed over.
    juce::ValueTree toTree() const;
    void fromTree (const juce::ValueTree& tree);
    static constexpr const char* treeType = "MIDIMAP";

private:
    static constexpr int follows = 1 << 16; // a code at or above: a base index of the selected track
    int codeOf (const Target& target) const;
    Target targetOf (int code) const;
    int resolve (int code, int selectedTrack) const; // an index into `all`, or -1
    static int slot (int channel, int controller) { return (channel - 1) * controllers + controller; }

    static constexpr int maxParameters = 256;
    std::vector<juce::RangedAudioParameter*> all;
    std::vector<std::atomic<float>*> raw; // what the engine reads, per parameter of `all`
    std::array<std::array<int, Tracks::numBases>, Tracks::count> perTrack{}; // indices into `all`
    std::array<std::atomic<float>, maxParameters> pending{}; // normalised values the host awaits; NaN: none
    std::array<std::atomic<int>, channels * controllers> table{};
    std::atomic<int> armed{ -1 };
    std::atomic<int> learned{ -1 }; // (code << 11) | slot
    std::atomic<int> moved{ -1 };   // index in `all`
    int learnedCount = 0;
    Entry lastLearned;
};
