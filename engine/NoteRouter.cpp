/*
 * Splits one block's incoming MIDI among the tracks' buffers. start clears the buffers and
 * releases latched notes. route snaps note-ons to the scale and sends each note to the tracks its
 * input mode picks, recording them in routeTable so the note-off reaches the same tracks.
 * mergeSequencerNotes adds the sequencer's notes but holds back note-offs of latched notes, and
 * updateHeldFlags then reads the finished buffers into `held`. Call start before route, and
 * updateHeldFlags after all merging. The latched and held arrays live in the tracks; keyLatches is
 * shared with the keys.
 */
#include "engine/NoteRouter.h"

#include "sequencing/Scales.h"

NoteRouter::NoteRouter (EngineTrack::Set& t, std::array<std::atomic<int>, 128>& latches)
    : tracks (t), keyLatches (latches)
{
    // A router begins with no routed notes and no snap memory.
    forget();
}

void NoteRouter::setScale (int scale, int root)
{
    scaleType = juce::jlimit (0, (int) Scales::all().size() - 1, scale);
    scaleRoot = juce::jlimit (0, 11, root);
}

void NoteRouter::releaseLatchedNotes (EngineTrack& track)
{
    for (int note = 0; note < 128; ++note)
    {
        if (! track.latched[(size_t) note].load())
            continue;
        track.latched[(size_t) note] = false;
        track.held[(size_t) note] = false;
        // Release note-offs go out on channel 1 at sample 0, ahead of the block's own events.
        track.midi.add (RawMidi::noteOff (1, note), 0);
    }
}

void NoteRouter::start (int selectedTrack, bool releaseHeld, bool endNotes)
{
    // The buffers are cleared before the releases, so the released note-offs stay in this block.
    for (auto& track : tracks)
        track.midi.clear();

    if (releaseHeld)
        for (auto& track : tracks)
            releaseLatchedNotes (track);

    if (endNotes)
    {
        // clearAllNotes also clears the latches, so the hold check below finds nothing more to
        // release for these tracks.
        clearAllNotes();
        for (auto& track : tracks)
        {
            track.holdWasOn = false;
            track.engine.endAllNotes();
        }
    }

    for (auto& track : tracks)
    {
        // HOLD switched off since the last block releases that track's latched notes.
        const bool holdOn = track.effectiveValue (Tracks::Base::hold) > 0.5f;
        if (track.holdWasOn && ! holdOn)
            releaseLatchedNotes (track);
        track.holdWasOn = holdOn;
    }

    selected = juce::jlimit (0, (int) tracks.size() - 1, selectedTrack);
}

void NoteRouter::route (const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        auto m = RawMidi::read (meta);
        if (! m.valid)
            continue;

        const int position = meta.samplePosition;
        const int c = m.channel() - 1;
        const bool noteOn = m.isNoteOn(), noteOff = m.isNoteOff();
        if (noteOn || noteOff)
        {
            // Snap: a note-on goes to the scale's nearest note, and its note-off follows it
            // there even if the scale or the switch changed in between.
            const int incoming = m.note();
            int target = -1;
            if (noteOn)
            {
                // With snapping off, -1 is remembered, and the matching note-off passes unchanged.
                target = snapOn.load() ? Scales::snap (scaleType.load(), scaleRoot.load(), incoming) : -1;
                // The target is kept per channel and incoming note. C# snapped to D stays D for
                // its note-off even if snapping was switched off in between.
                snapMemory[(size_t) c][(size_t) incoming] = (int8_t) target;
            }
            else
            {
                target = snapMemory[(size_t) c][(size_t) incoming];
            }
            if (target >= 0 && target != incoming)
            {
                m.data1 = (uint8_t) target;
                if (noteOff)
                    m.status = (uint8_t) (0x80 | (m.status & 0x0f));
            }

            if (noteOff)
            {
                routeNoteOff (m, position);
                // Forgotten once used, so the next note-on of this key records afresh.
                snapMemory[(size_t) c][(size_t) incoming] = -1;
            }
            else
            {
                routeNoteOn (m, position);
            }
            continue;
        }

        // Every message that is not a note goes to every track.
        for (auto& track : tracks)
            track.midi.add (m, position);
        if (m.isController (120) || m.isController (123))
        {
            clearAllNotes(); // the engines let go of their voices when they read it
            // Notes the keys latched with a double tap end too: a later press plays again.
            for (auto& latch : keyLatches)
                latch.store (0, std::memory_order_relaxed);
        }
    }
}

void NoteRouter::routeNoteOff (const RawMidi& m, int position)
{
    const auto c = (size_t) (m.channel() - 1);
    const auto n = (size_t) m.note();
    // Bit t is set when track t took this note-on.
    const uint8_t took = routeTable[c][n];
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        if ((took & (1u << t)) == 0 || track.latched[n].load())
            continue; // a latched note keeps sounding
        track.midi.add (m, position);
        track.held[n] = false;
    }
    // The route is dropped even for tracks that skipped the note-off because the note was latched;
    // those end only through a release.
    routeTable[c][n] = 0;
}

bool NoteRouter::takesNote (const EngineTrack& track, int t, int c, int note, bool& cycleCandidate) const
{
    namespace B = Tracks::Base;
    cycleCandidate = false;
    // A track without a sample takes no notes, whatever its mode.
    if (! track.hasSample.load())
        return false;
    const auto lo = (int) track.effectiveValue (B::keylo);
    const auto hi = (int) track.effectiveValue (B::keyhi);
    if (note < lo || note > hi)
        return false;

    switch ((int) track.effectiveValue (B::input))
    {
        case 0:
            return true; // LAYER
        case 1:
            return t == selected; // FOCUS
        case 2:
            cycleCandidate = true;
            return false; // CYCLE: one candidate takes it
        case 3:
            // The channel is 0-based here, so channel 1 feeds track 0.
            return c == t; // MIDI CH: channel 1 feeds track 1
        default:
            return false;
    }
}

void NoteRouter::routeNoteOn (const RawMidi& m, int position)
{
    constexpr int numTracks = Tracks::count;
    const int c = m.channel() - 1;
    const int n = m.note();

    std::array<bool, numTracks> receives{};
    std::array<int, numTracks> candidates{};
    int numCandidates = 0;
    for (int t = 0; t < numTracks; ++t)
    {
        bool candidate = false;
        receives[(size_t) t] = takesNote (tracks[(size_t) t], t, c, n, candidate);
        if (candidate)
            candidates[(size_t) numCandidates++] = t;
    }
    if (numCandidates > 0)
        receives[(size_t) candidates[(size_t) (cycleCounter++ % (uint32_t) numCandidates)]] = true;

    for (int t = 0; t < numTracks; ++t)
    {
        if (! receives[(size_t) t])
            continue;
        auto& track = tracks[(size_t) t];
        if (track.effectiveValue (Tracks::Base::hold) > 0.5f)
        {
            if (track.latched[(size_t) n].load())
            {
                // Pressing a latched note again lets it go.
                track.latched[(size_t) n] = false;
                track.held[(size_t) n] = false;
                // A second press releases the note and records no route, so its key-up note-off
                // reaches no track.
                track.midi.add (RawMidi::noteOff (c + 1, n), position);
                continue;
            }
            track.latched[(size_t) n] = true;
        }
        track.midi.add (m, position);
        track.held[(size_t) n] = true;
        // The bit is set for this channel and note, for routeNoteOff to read.
        routeTable[(size_t) c][(size_t) n] |= (uint8_t) (1u << t);
    }
}

void NoteRouter::mergeSequencerNotes (EngineTrack& track, int numSamples)
{
    track.sequencerMidi.finish (numSamples - 1);
    for (const auto meta : track.sequencerMidi.get())
    {
        const auto m = RawMidi::read (meta);
        const auto note = (size_t) m.note();
        // A latched note ends only by its own release: a second tap, the HOLD badge, HOLD
        // switched off, all-notes-off.
        if (m.isNoteOff() &&
            (track.latched[note].load() || (keyLatches[note].load() != 0 && track.held[note].load())))
            continue;
        track.midi.add (m, meta.samplePosition);
    }
    track.sequencerMidi.clear();
}

// Runs after every note is in the buffers, so `held` follows what each engine will hear this
// block; latched notes stay held.
void NoteRouter::updateHeldFlags()
{
    for (auto& track : tracks)
    {
        for (const auto meta : track.midi.get())
        {
            const auto m = RawMidi::read (meta);
            const auto note = (size_t) m.note(); // 0..127: RawMidi takes no larger data byte
            if (m.isNoteOn())
                track.held[note] = true;
            else if (m.isNoteOff() && ! track.latched[note].load())
                track.held[note] = false;
            else if (m.isController (120) || m.isController (123))
                for (size_t k = 0; k < track.held.size(); ++k)
                    if (! track.latched[k].load())
                        track.held[k] = false; // the engine let go of every voice
        }
    }
}

void NoteRouter::forget()
{
    clearAllNotes();
    // Unlike clearAllNotes, this also forgets the snap targets, so a note-off arriving later
    // passes unchanged.
    for (auto& row : snapMemory)
        row.fill (-1);
}

void NoteRouter::clearAllNotes()
{
    for (auto& row : routeTable)
        row.fill (0);
    for (auto& track : tracks)
        for (size_t n = 0; n < 128; ++n)
        {
            track.latched[n] = false;
            track.held[n] = false;
        }
}
