/*
 * Drives the panel's note keys through a scripted sequence, checking the processor's keyboard
 * state and held-note table after each step. Keys 0, 2, 4 and 7 are C3, D3, E3 and G3 at octave 0,
 * as the checks read them.
 */
#include "devmodes/HoldCheck.h"

#include "ui/panel/VelmoraPanel.h"

namespace HoldCheck
{
juce::StringArray run (VelmoraPanel& panel)
{
    auto& processor = panel.getProcessor();
    auto& keyboard = processor.getKeyboardState();
    const auto tap = [&panel] (int k)
    {
        panel.notePressed (k);
        panel.noteReleased (k);
    };
    // 0xffff covers all sixteen MIDI channels.
    const auto on = [&keyboard] (int note) { return keyboard.isNoteOnForChannels (0xffff, note); };
    const auto held = [&processor] (int note) { return processor.heldChannel[(size_t) note].load() != 0; };
    juce::StringArray report;
    const auto line = [&report] (bool passed, const char* text)
    { report.add (juce::String (passed ? "ok   " : "FAIL ") + text); };

    tap (0);
    tap (0);
    line (held (60) && on (60), "double tap C3 -> HOLD, note on");
    tap (4);
    line (! held (64) && ! on (64), "single tap E3 -> no HOLD, note off");
    // Waits past the 350 ms double-tap window, so the next tap starts a fresh count.
    juce::Thread::sleep (400);
    tap (4);
    line (! held (64), "two taps slower than 350 ms -> no HOLD");
    tap (0);
    line (! held (60) && ! on (60), "tap on held C3 -> released");
    tap (0);
    tap (0);
    tap (7);
    tap (7);
    // Exactly two latches over notes 0 to 127: C3 from its new double tap and G3 from its own.
    int latched = 0;
    for (int n = 0; n < 128; ++n)
        latched += held (n) ? 1 : 0;
    line (latched == 2, "C3 and G3 held");
    juce::Thread::sleep (400);
    // The 400 ms sleep let the earlier window lapse. D3 is pressed at octave 0 and released after
    // the shift: neither 62 nor the shifted 74 may remain on.
    panel.notePressed (2);
    panel.shiftOctave (1);
    panel.noteReleased (2);
    line (! on (62) && ! on (74), "octave shift while key held -> D3 released, D4 never on");
    line (panel.keyNote (0) == 72 && panel.getNoteKey (0).getButtonText() == "C4", "OCT +1 -> first key C4");
    // +1 asked to +6 clamps to +3, then -5 clamps to -3, and the final +4 leaves +1.
    panel.shiftOctave (5);
    line (processor.octave.load() == 3, "octave clamped to +3");
    panel.shiftOctave (-8);
    line (processor.octave.load() == -3, "octave clamped to -3");
    panel.shiftOctave (4);
    return report;
}
} // namespace HoldCheck
