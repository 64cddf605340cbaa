#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small field for typing a value over a control: Enter hands the text to `apply`, Escape or
// a click elsewhere closes it and changes nothing. Owned by the control it covers.
class ValueField : public juce::TextEditor
{
public:
    ValueField();

    // Shows the field over `area` of the owner with `text` selected; `apply` is told the typed
    // text on Enter (the field closes either way).
    void open (juce::Rectangle<int> area, const juce::String& text,
               std::function<void (const juce::String&)> apply);
    void close();
    bool isOpen() const { return isVisible(); }

private:
    std::function<void (const juce::String&)> onApply;
};
