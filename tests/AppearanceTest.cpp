/*
 * Tests how themes are chosen and stored, what the palettes hold, how the look-and-feel draws, and
 * which fonts it uses. A theme is stored as an id in the settings file, and a fresh ThemeManager
 * reads it back. Selecting a theme writes the file and notifies listeners. Knobs and menu items
 * are drawn into images over the theme's panel colour, then sampled at known pixels. Every
 * Appearance test starts with no settings file and deletes the file when it ends.
 */
#include "helpers/TemporaryHome.h"
#include "platform/Paths.h"
#include "ui/display/Fonts.h"
#include "ui/display/ThemeManager.h"
#include "ui/display/VelmoraLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// The file is deleted first; an empty id leaves no file at all, which is the nothing-stored case.
void storeTheme (const juce::String& id)
{
    Paths::settingsFile().deleteFile();
    if (id.isEmpty())
        return;
    juce::PropertiesFile file (Paths::settingsOptions());
    file.setValue ("theme", id);
    // A fatal assertion inside a helper only returns from the helper, and the test goes on.
    ASSERT_TRUE (file.save());
}

struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Colours differ by at most `tolerance` in each channel (antialiasing and gradients).
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    // Per-channel absolute difference; alpha is not compared.
    const auto d = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    if (d (actual.getRed(), expected.getRed()) <= tolerance &&
        d (actual.getGreen(), expected.getGreen()) <= tolerance &&
        d (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.toDisplayString (true) << " is not near " << expected.toDisplayString (true);
}

// A fresh manager starting from theme `index`, as it would after a restart.
struct Appearance : ::testing::Test
{
    void SetUp() override { storeTheme ({}); }
    void TearDown() override { Paths::settingsFile().deleteFile(); }
};
} // namespace

TEST_F (Appearance, TheStoredThemeIsFoundByItsExactId)
{
    // Matching is exact and case-sensitive: "WHITE", an unknown id and an empty id all fall back
    // to index 0, and "white" does not match "white-mono".
    const std::pair<const char*, size_t> cases[] = {
        { "white-mono", 3 }, { "graphite-mono", 1 }, { "white", 2 },
        { "WHITE", 0 },      { "sepia", 0 },         { "", 0 },
    };
    for (const auto& [stored, index] : cases)
    {
        storeTheme (stored);
        // A new pointer on each pass: the previous manager was destroyed at the end of the last
        // pass, so this one reads the file afresh.
        juce::SharedResourcePointer<ThemeManager> themes;
        EXPECT_EQ (themes->getCurrent(), index) << stored;
    }
}

TEST_F (Appearance, SelectingStoresTheIdAndTellsListenersOnlyOnAChange)
{
    juce::SharedResourcePointer<ThemeManager> themes;
    ChangeCounter counter;
    themes->addChangeListener (&counter);

    // Index 0 is already current (nothing is stored), and 4 is past the four themes, so neither
    // counts as a change.
    themes->select (0);
    themes->select (4);
    // Delivers the pending change messages now, so the count below is final.
    themes->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);
    EXPECT_FALSE (Paths::settingsFile().exists()) << "nothing changed, nothing written";

    themes->select (2);
    themes->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (themes->theme().id, "white");
    EXPECT_TRUE (Paths::settingsFile().loadFileAsString().contains ("\"white\""));
    themes->removeChangeListener (&counter);
}

TEST (Themes, PaletteSlotsAccentsAndTrackColours)
{
    const auto& themes = Themes::all();
    ASSERT_EQ (themes.size(), 4u);
    const auto& graphite = themes[0];
    const auto& mono = themes[1];
    // Out-of-range slots and tracks resolve to colours also expected elsewhere here: slot -3
    // equals the accent, and slot 12 and track 9 equal track 3.
    EXPECT_EQ (graphite.slot (-3), juce::Colour (0xffff6b4a));
    EXPECT_EQ (graphite.slot (12), juce::Colour (0xffff7fb6));
    EXPECT_EQ (graphite.accent(), juce::Colour (0xffff6b4a));
    const juce::uint32 trackColours[] = { 0xff4fd1d9, 0xffffb340, 0xff7fdc8a, 0xffff7fb6 };
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (graphite.trackColour (t), juce::Colour (trackColours[t])) << t;
    EXPECT_EQ (graphite.trackColour (9), juce::Colour (0xffff7fb6));

    // A mono theme answers every slot with one colour, and its track colour is its accent.
    for (int i : { -3, 0, 5, 12 })
        EXPECT_EQ (mono.slot (i), juce::Colour (0xfff2f0eb)) << i;
    EXPECT_EQ (mono.accent(), juce::Colour (0xffff5a1f));
    EXPECT_EQ (mono.trackColour (2), juce::Colour (0xffff5a1f));
    EXPECT_EQ (themes[3].panel, themes[2].panel) << "a mono variant keeps its family's panel";
    EXPECT_EQ (themes[3].lcdInk, themes[0].lcdInk);
}

//==============================================================================
struct Drawing : Appearance
{
    juce::SharedResourcePointer<ThemeManager> themes;

    // Drawn over the panel colour so that pixels with no arc can be told apart. A slot of -1 makes
    // the arc draw in the text colour.
    juce::Image knob (float position, bool enabled, int slot = 3)
    {
        VelmoraLookAndFeel look (*themes);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.getProperties().set ("slot", slot);
        slider.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        g.fillAll (themes->theme().panel);
        const auto p = slider.getRotaryParameters();
        look.drawRotarySlider (g, 0, 0, 200, 200, position, p.startAngleRadians, p.endAngleRadians, slider);
        return image;
    }

    // A pixel at `radius` from the knob's centre, `fraction` of the way round its travel.
    static juce::Colour at (const juce::Image& image, float radius, float fraction)
    {
        // Angles run clockwise from straight up, so x uses sin and y uses minus cos. Example:
        // fraction 0.5 gives 2π, the pixel (100, 10) at radius 90.
        const juce::Slider::RotaryParameters p{ juce::MathConstants<float>::pi * 1.2f,
                                                juce::MathConstants<float>::pi * 2.8f, true };
        const float a = p.startAngleRadians + fraction * (p.endAngleRadians - p.startAngleRadians);
        return image.getPixelAt (juce::roundToInt (100.0f + radius * std::sin (a)),
                                 juce::roundToInt (100.0f - radius * std::cos (a)));
    }

    juce::Image menuItem (bool ticked, bool highlighted)
    {
        VelmoraLookAndFeel look (*themes);
        juce::Image image (juce::Image::ARGB, 240, 20, true);
        juce::Graphics g (image);
        g.fillAll (themes->theme().panel);
        look.drawPopupMenuItem (g, { 0, 0, 240, 20 }, false, true, highlighted, ticked, false, "ITEM", {},
                                nullptr, nullptr);
        return image;
    }
};

TEST_F (Drawing, KnobValueArcFollowsPositionSlotAndEnablement)
{
    const auto& t = themes->theme();
    const float arc = 90.0f; // 45 units at 2 pixels per unit

    EXPECT_TRUE (near (at (knob (0.5f, true), arc, 0.25f), t.slot (3))) << "value arc in the slot's colour";
    // With a wide tolerance of 40, EXPECT_FALSE asks for a clearly different colour.
    EXPECT_FALSE (near (at (knob (0.5f, true), arc, 0.75f), t.slot (3), 40)) << "no arc past the value";
    EXPECT_FALSE (near (at (knob (0.001f, true), arc, 0.0005f), t.slot (3), 40)) << "no arc near zero";
    EXPECT_FALSE (near (at (knob (0.5f, false), arc, 0.25f), t.slot (3), 40)) << "no arc when disabled";
    EXPECT_TRUE (near (at (knob (0.5f, true, -1), arc, 0.25f), t.text)) << "a negative slot draws in text";

    // Half-way along the pointer: full strength when enabled, 40 % over the cap when not.
    // At 0.5 the pointer stands straight up: sample it 12 pixels above the centre, and the
    // cap a little to its side.
    const auto enabled = knob (0.5f, true).getPixelAt (100, 88);
    const auto disabledKnob = knob (0.5f, false);
    const auto disabled = disabledKnob.getPixelAt (100, 88);
    const auto under = disabledKnob.getPixelAt (109, 88);
    EXPECT_TRUE (near (enabled, t.knobPointer));
    // The disabled pointer is expected as the cap colour moved 40 % toward the pointer colour.
    EXPECT_TRUE (near (disabled, under.interpolatedWith (t.knobPointer, 0.4f), 12));
}

TEST_F (Drawing, MenuItemsUseTheThemeAccent)
{
    for (size_t index : { 0u, 1u })
    {
        themes->select (index);
        const auto& t = themes->theme();
        SCOPED_TRACE (t.id.toStdString());
        // The same accents the palette test expects from accent() for these two themes.
        const auto accent = index == 0 ? juce::Colour (0xffff6b4a) : juce::Colour (0xffff5a1f);

        const auto lit = menuItem (true, true);
        // The dot is sampled near the left edge and the highlight near the right edge, away from
        // the text.
        EXPECT_TRUE (near (lit.getPixelAt (16, 10), accent, 2)) << "the ticked dot";
        EXPECT_TRUE (
            near (lit.getPixelAt (200, 10), t.panel.overlaidWith (accent.withAlpha ((juce::uint8) 0x29)), 2))
            << "the highlight";

        const auto plain = menuItem (false, false);
        EXPECT_TRUE (near (plain.getPixelAt (16, 10), t.ledOff, 2)) << "the unticked dot";
        // Tolerance 0: with no highlight the pixel must be exactly the panel colour.
        EXPECT_TRUE (near (plain.getPixelAt (200, 10), t.panel, 0)) << "no highlight";
    }
}

TEST_F (Drawing, MenusOpenInsideTheirHostAndScaleOnlyOnTheDesktop)
{
    VelmoraLookAndFeel look (*themes);
    juce::Component host, inner, control, outside, parent;
    // The property marks the host. A menu opened from a control two levels inside it gets the host
    // as parent and does not scale.
    host.getProperties().set (VelmoraLookAndFeel::menuHostProperty, true);
    host.addAndMakeVisible (inner);
    inner.addAndMakeVisible (control);

    const auto fromControl = juce::PopupMenu::Options().withTargetComponent (&control);
    EXPECT_EQ (look.getParentComponentForMenuOptions (fromControl), &host);
    EXPECT_FALSE (look.shouldPopupMenuScaleWithTargetComponent (fromControl));

    const auto fromOutside = juce::PopupMenu::Options().withTargetComponent (&outside);
    EXPECT_EQ (look.getParentComponentForMenuOptions (fromOutside), nullptr);
    EXPECT_TRUE (look.shouldPopupMenuScaleWithTargetComponent (fromOutside));

    // An explicit parent wins over the desktop, and the menu then does not scale either.
    const auto withParent = fromOutside.withParentComponent (&parent);
    EXPECT_EQ (look.getParentComponentForMenuOptions (withParent), &parent);
    EXPECT_FALSE (look.shouldPopupMenuScaleWithTargetComponent (withParent));
}

TEST (Fonts, TheThreeWeightsLoadAndInkDiffers)
{
    // Plex Mono gives every weight the same advance, so the weights show in their ink.
    const auto ink = [] (Fonts::Weight weight)
    {
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (Fonts::mono (30.0f, weight));
        g.drawSingleLineText ("MWMW", 4, 32);
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    for (auto weight : { Fonts::Weight::Regular, Fonts::Weight::Medium, Fonts::Weight::SemiBold })
    {
        const auto face = Fonts::typeface (weight);
        ASSERT_NE (face, nullptr);
        EXPECT_TRUE (face->getName().contains ("Plex")) << face->getName();
    }
    const double regular = ink (Fonts::Weight::Regular), medium = ink (Fonts::Weight::Medium),
                 semiBold = ink (Fonts::Weight::SemiBold);
    EXPECT_GT (regular, 100.0);
    EXPECT_LT (regular, medium);
    EXPECT_LT (medium, semiBold);
    // Equal widths at different weights confirm that only the ink tells the weights apart.
    EXPECT_EQ (Fonts::mono (12.0f, Fonts::Weight::Regular).getStringWidth ("MMMM"),
               Fonts::mono (12.0f, Fonts::Weight::SemiBold).getStringWidth ("MMMM"));

    // Whatever a framework control asks for, it draws in the mono face.
    juce::SharedResourcePointer<ThemeManager> themes;
    VelmoraLookAndFeel look (*themes);
    // A bold sans request still maps to the regular mono typeface.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font ("Sans", 14.0f, juce::Font::bold)),
               Fonts::typeface (Fonts::Weight::Regular));
}

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv);
}
