/*
 * Declares the look-and-feel that takes every colour from a shared ThemeManager. Framework colour
 * ids are filled by `applyTheme`, while menu and knob drawing reads the theme live. Popup menus
 * can be confined to an ancestor marked with `menuHostProperty`, which also turns off their
 * scaling to the target.
 */
#pragma once

#include "ui/display/ThemeManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The instrument's look: the current theme pushed into the framework's colour table, every
// framework-drawn text in the embedded mono face, and popup menus and rotary knobs drawn in
// the panel's style.
class VelmoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The property a component sets to have menus opened inside it open as its children.
    static constexpr const char* menuHostProperty = "velmorraMenuHost";

    // Keeps a pointer to `themes`, which must outlive this object, and fills the colour table at
    // once.
    explicit VelmoraLookAndFeel (ThemeManager& themes);

    // Call again after the theme changes. The stored colour ids do not follow the theme on their
    // own.
    void applyTheme();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    // Returns the nearest marked ancestor of the menu's target, or the options' own parent when
    // there is none.
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    // Never scales inside a host; otherwise scales only when no parent is given.
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options) override;
    int getPopupMenuBorderSize() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawPopupMenuColumnSeparatorWithOptions (juce::Graphics&, const juce::Rectangle<int>& bounds,
                                                  const juce::PopupMenu::Options&) override;
    int getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

private:
    const Theme& theme() const { return themes->theme(); }
    // Null when the target and all its ancestors lack the host property.
    static juce::Component* menuHost (const juce::PopupMenu::Options& options);

    // Not owned.
    ThemeManager* themes;
};
