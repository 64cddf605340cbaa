#include "ui/panel/ValueField.h"

#include "ui/display/Fonts.h"

ValueField::ValueField()
{
    setMultiLine (false);
    setJustification (juce::Justification::centred);
    setSelectAllWhenFocused (true);
    setEscapeAndReturnKeysConsumed (true);
    setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    setInputRestrictions (24);
    onReturnKey = [this]
    {
        const auto text = getText();
        auto apply = std::move (onApply);
        close();
        if (apply)
            apply (text);
    };
    onEscapeKey = [this] { close(); };
    onFocusLost = [this] { close(); };
    setVisible (false);
}

void ValueField::open (juce::Rectangle<int> area, const juce::String& text,
                       std::function<void (const juce::String&)> apply)
{
    onApply = std::move (apply);
    setBounds (area);
    setText (text, false);
    setVisible (true);
    toFront (true);
    // The panel keeps the keys from all its children (they play notes); while open, the field
    // is the one that takes them, and gives them back when it closes.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    grabKeyboardFocus();
    selectAll();
}

void ValueField::close()
{
    onApply = nullptr;
    if (! isVisible())
        return;
    setVisible (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // The keys play again: the panel takes the keyboard back.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus())
        {
            c->grabKeyboardFocus();
            break;
        }
}
