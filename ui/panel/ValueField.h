#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A small field for typing a value over a control: Enter hands the text to `apply`, Escape or
// a click elsewhere closes it and changes nothing. Owned by the control it covers. Its text
// editor exists only while it is open: a live text editor listens to the mouse globally, which
// keeps the framework asking the window system for the pointer ten times a second, even in a
// window nobody touches.
class ValueField : public juce::Component
{
public:
    ValueField();

    // Shows the field over `area` of the owner with `text` selected; `apply` is told the typed
    // text on Enter (the field closes either way).
    void open (juce::Rectangle<int> area, const juce::String& text,
               std::function<void (const juce::String&)> apply);
    void close();
    bool isOpen() const { return editor != nullptr && isVisible(); }

    void resized() override;

private:
    void makeEditor();

    std::unique_ptr<juce::TextEditor> editor;
    std::function<void (const juce::String&)> onApply;
};
