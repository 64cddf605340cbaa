#include "ui/panel/KeyPlayer.h"

KeyPlayer::KeyPlayer (Instrument& p) : processor (p) {}

bool KeyPlayer::isComputerKey (juce::juce_wchar c)
{
    return c != 0 && juce::String (computerKeys).containsChar (c);
}

void KeyPlayer::mouse (int k, bool pressed)
{
    if (mouseDown[(size_t) k] == pressed)
        return;
    mouseDown[(size_t) k] = pressed;
    if (keyDown[(size_t) k])
        return; // the computer key holds it already
    if (const auto& handler = pressed ? onPress : onRelease)
        handler (k);
}

bool KeyPlayer::scanComputerKeys()
{
    bool changed = false;
    for (int k = 0; k < numKeys; ++k)
    {
        const auto index = (size_t) k;
        const bool down = juce::KeyPress::isKeyCurrentlyDown (computerKeys[k]);
        if (down == keyDown[index])
            continue;
        // Ctrl+Y is redo, not a note (the key plays once Ctrl is let go while it is held).
        if (down && juce::ModifierKeys::currentModifiers.isCommandDown())
            continue;
        keyDown[index] = down;
        changed = true;
        if (mouseDown[index])
            continue; // the mouse holds the key already
        if (const auto& handler = down ? onPress : onRelease)
            handler (k);
    }
    return changed;
}

void KeyPlayer::startNote (int k, int note, int channel)
{
    const auto index = (size_t) k;
    keyNoteSent[index] = note;
    keyChannel[index] = channel;
    if (note < 0 || note > 127)
        return; // off the keyboard: the key does nothing
    const auto now = juce::Time::getMillisecondCounter();
    auto& keyboard = processor.getKeyboardState();

    // Pressing a latched note releases it; this key's own release then does nothing.
    if (const int latched = processor.heldChannel[(size_t) note].exchange (0); latched != 0)
    {
        keyboard.noteOff (latched, note, 0.0f);
        skipRelease[index] = true;
        lastTapMs[index] = 0;
        return;
    }

    keyboard.noteOn (channel, note, 0.8f);
    keySounding[index] = true;
    if (processor.valueFor ("hold") > 0.5f)
        return; // the track holds notes by itself

    if (lastTapMs[index] == 0 || now - lastTapMs[index] > 349)
    {
        lastTapMs[index] = now;
        return;
    }
    // A second press within 350 ms latches the note until it is pressed again.
    processor.heldChannel[(size_t) note] = channel;
    skipRelease[index] = true;
    keySounding[index] = false;
    lastTapMs[index] = 0;
}

void KeyPlayer::endNote (int k)
{
    // On every page: a note started before a switch to SEQ still ends with its key.
    const auto index = (size_t) k;
    if (skipRelease[index])
    {
        skipRelease[index] = false;
        return;
    }
    if (! keySounding[index])
        return;
    keySounding[index] = false;
    processor.getKeyboardState().noteOff (keyChannel[index], keyNoteSent[index], 0.0f);
}

void KeyPlayer::releaseAll()
{
    for (size_t index = 0; index < (size_t) numKeys; ++index)
    {
        if (keySounding[index])
            processor.getKeyboardState().noteOff (keyChannel[index], keyNoteSent[index], 0.0f);
        keySounding[index] = false;
        keyDown[index] = false;
        mouseDown[index] = false;
    }
}
