#pragma once

#include "engine/EngineTrack.h"
#include "sequencing/RawMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// Sends the block's notes to the tracks that take them: the play modes (LAYER, FOCUS, CYCLE,
// MIDI CH) and each track's key range choose the tracks, HOLD latches, and snapping moves a
// note into the global scale. It remembers which tracks took each open note, so its note-off
// reaches exactly those. Audio thread, except the scale setters (message thread, atomics).
class NoteRouter
{
public:
    // `keyLatches`: the channel of each note the panel's keys latched with a double tap (0 for
    // none); the panel writes it, all-notes-off clears it.
    NoteRouter (EngineTrack::Set& tracks, std::array<std::atomic<int>, 128>& keyLatches);

    void setScale (int scale, int root);
    void setSnap (bool on) { snapOn = on; }
    int getScaleType() const { return scaleType.load(); }
    int getScaleRoot() const { return scaleRoot.load(); }
    bool getSnap() const { return snapOn.load(); }

    // The block's first step: clears the tracks' MIDI, releases what HOLD keeps when asked or
    // when a track's HOLD went off, ends every note when asked, and takes the selected track
    // for FOCUS.
    void start (int selectedTrack, bool releaseHeld, bool endNotes);
    void route (const juce::MidiBuffer& midi);
    // A track's sequencer notes join its MIDI, except note-offs of notes latched by HOLD or
    // by the keys.
    void mergeSequencerNotes (EngineTrack& track, int numSamples);
    // The tracks' held flags after the block's MIDI (the panel's lamps).
    void updateHeldFlags();

    // No note open or latched anywhere, and no snapped note remembered (a restarted device).
    void forget();

private:
    void routeNoteOff (const RawMidi& message, int position);
    void routeNoteOn (const RawMidi& message, int position);
    bool takesNote (const EngineTrack& track, int trackIndex, int channelIndex, int note,
                    bool& cycleCandidate) const;
    void releaseLatchedNotes (EngineTrack& track);
    void clearAllNotes();

    EngineTrack::Set& tracks;
    std::array<std::atomic<int>, 128>& keyLatches;

    // Which tracks took each open note (a bit per track, by channel and note), where each
    // note-on was snapped to, and the CYCLE counter.
    std::array<std::array<uint8_t, 128>, 16> routeTable{};
    std::array<std::array<int8_t, 128>, 16> snapMemory{};
    uint32_t cycleCounter = 0;
    int selected = 0;

    std::atomic<int> scaleType{ 0 }, scaleRoot{ 0 };
    std::atomic<bool> snapOn{ false };
};
