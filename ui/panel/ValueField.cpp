#include "ui/panel/ValueField.h"

#include "ui/display/Fonts.h"

ValueField::ValueField()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setVisible (false);
}

void ValueField::makeEditor()
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setMultiLine (false);
    editor->setJustification (juce::Justification::centred);
    editor->setSelectAllWhenFocused (true);
    editor->setEscapeAndReturnKeysConsumed (true);
    editor->setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    editor->setInputRestrictions (24);
    editor->onReturnKey = [this]
    {
        const auto text = editor->getText();
        auto apply = std::move (onApply);
        close();
        if (apply)
            apply (text);
    };
    editor->onEscapeKey = [this] { close(); };
    editor->onFocusLost = [this] { close(); };
    addAndMakeVisible (*editor);
    resized();
}

void ValueField::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void ValueField::open (juce::Rectangle<int> area, const juce::String& text,
                       std::function<void (const juce::String&)> apply)
{
    onApply = std::move (apply);
    if (editor == nullptr)
        makeEditor();
    setBounds (area);
    editor->setText (text, false);
    setVisible (true);
    toFront (false);
    // The panel keeps the keys from all its children (they play notes); while open, the field
    // is the one that takes them, and gives them back when it closes.
    editor->grabKeyboardFocus();
    editor->selectAll();
}

void ValueField::close()
{
    onApply = nullptr;
    if (! isVisible())
        return;
    setVisible (false);
    // The keys play again: the panel takes the keyboard back.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus())
        {
            c->grabKeyboardFocus();
            break;
        }
    // The editor goes once the callback of its own that closed the field has returned.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<ValueField> (this)]
        {
            if (safe != nullptr && ! safe->isVisible())
                safe->editor.reset();
        });
}
