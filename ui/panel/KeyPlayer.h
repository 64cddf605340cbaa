#pragma once

#include "presets/Instrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The sixteen note keys as hands play them, with the mouse and the computer keyboard
// ("awsedftgyhujkolp"). A press starts a note and its release ends exactly that note, whatever
// changed in between; a second press within 350 ms latches it, and a press on a latched note
// lets it go. The mouse and the computer key on one key count as one hand. Message thread.
class KeyPlayer
{
public:
    static constexpr int numKeys = 16;
    static constexpr const char* computerKeys = "awsedftgyhujkolp";

    explicit KeyPlayer (Instrument& processor);

    // Where a press and a release of key k go (the panel plays a note, or edits a step on the
    // steps page).
    std::function<void (int)> onPress, onRelease;

    // A mouse press or release on key k.
    void mouse (int key, bool pressed);
    // Reads which computer keys are down now and passes on what changed; true when something did.
    bool scanComputerKeys();
    static bool isComputerKey (juce::juce_wchar character);

    // Plays `note` on `channel` for key k (nothing for a note off the keyboard).
    void startNote (int key, int note, int channel);
    // Ends what key k's press started.
    void endNote (int key);
    // The next press of every key is a first tap (another track, other notes under the keys).
    void forgetTaps() { lastTapMs.fill (0); }
    // Ends every note a key still holds (focus lost, window minimised); latched notes stay.
    void releaseAll();

private:
    Instrument& processor;
    std::array<bool, numKeys> keyDown{}, mouseDown{}, skipRelease{};
    std::array<juce::uint32, numKeys> lastTapMs{};
    std::array<int, numKeys> keyNoteSent{}, keyChannel{};
    // A key whose press sent a note-on that no release has ended yet.
    std::array<bool, numKeys> keySounding{};
};
