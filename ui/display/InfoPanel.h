#pragma once

#include "ui/display/ThemeManager.h"
#include "updates/UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The information overlay: a card over the darkened panel with the product, its version,
// build, format and system, the update state with one action button, the automatic-check
// switch, and the maker's logo and links.
class InfoPanel : public juce::Component, public juce::ChangeListener
{
public:
    static constexpr int cardWidth = 560, cardHeight = 346;

    InfoPanel (ThemeManager& themes, int wrapperType);
    ~InfoPanel() override;

    std::function<void()> onClose;

    UpdateManager& getUpdates() { return *updates; }
    juce::Rectangle<int> getCard() const;
    juce::Rectangle<int> getButtonBounds() const { return buttonBounds; }
    juce::Rectangle<int> getToggleBounds() const { return toggleBounds; }

    // Texts of the update block for the current state.
    juce::String statusText() const;
    juce::String detailText() const;
    juce::String buttonText() const;
    static juce::String formatName (int wrapperType);
    static juce::String systemText();
    static juce::String buildDate();

    // What a click at `position` does (the mouse-up handler).
    void clickAt (juce::Point<int> position);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

private:
    juce::Rectangle<int> row (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& label,
                              const juce::String& value) const;
    void label (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text) const;
    juce::Rectangle<int> link (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& text,
                               bool hot) const;
    juce::Colour statusColour() const;
    bool buttonActive() const;

    ThemeManager& themes;
    int wrapperType;
    juce::SharedResourcePointer<UpdateManager> updates;
    int hovered = 0;
    juce::Rectangle<int> buttonBounds, toggleBounds, makerLinkBounds, siteLinkBounds, logoBounds;
    std::unique_ptr<juce::Drawable> logo;
};
