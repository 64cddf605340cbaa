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
    setWantsKeyboardFocus (true);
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
    grabKeyboardFocus();
    selectAll();
    // A menu that opened the field may hand the focus back to where it was once it has closed:
    // the field takes it again after that.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<ValueField> (this)]
        {
            if (safe != nullptr && safe->isVisible() && ! safe->hasKeyboardFocus (false))
            {
                safe->grabKeyboardFocus();
                safe->selectAll();
            }
        });
}

void ValueField::close()
{
    onApply = nullptr;
    if (! isVisible())
        return;
    setVisible (false);
    // The keys play again: the panel takes the keyboard back.
    if (auto* parent = getParentComponent())
        for (auto* c = parent; c != nullptr; c = c->getParentComponent())
            if (c->getWantsKeyboardFocus())
            {
                c->grabKeyboardFocus();
                break;
            }
}
