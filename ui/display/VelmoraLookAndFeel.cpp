/*
 * Draws the instrument's popup menus and rotary knobs from the current theme, and feeds that theme
 * into the framework's colour table for the parts it draws itself. The drawing overrides read the
 * theme through `theme()` on every paint, so they follow a new theme at once. The colour table
 * only changes when `applyTheme` runs again. Menus can be kept inside a chosen ancestor component
 * by finding the nearest one that carries `menuHostProperty`.
 */
#include "ui/display/VelmoraLookAndFeel.h"

#include "ui/display/Fonts.h"

#include <cmath>

namespace
{
// A point at `radius` from the centre, at `angle` radians clockwise from straight up.
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    // Angle 0 gives (cx, cy - radius), the top; pi/2 gives (cx + radius, cy), the right. This is
    // the clockwise-from-up convention of the rotary angles passed to `drawRotarySlider`.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

// Strokes an open two-segment line a-b-c, 1.4 px wide with rounded joints and ends, in the current
// colour.
void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path chevron;
    chevron.startNewSubPath (a);
    chevron.lineTo (b);
    chevron.lineTo (c);
    g.strokePath (chevron,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// `manager` is held only by pointer, so it must outlive this look-and-feel. The colour table is
// filled at once so that widgets show the theme before any change.
VelmoraLookAndFeel::VelmoraLookAndFeel (ThemeManager& manager) : themes (&manager)
{
    applyTheme();
}

// `setColour` stores colour values, not the theme. This must run again after a theme change, or
// framework-drawn widgets keep the old colours.
void VelmoraLookAndFeel::applyTheme()
{
    const auto& t = theme();
    setColour (juce::PopupMenu::backgroundColourId, t.panel);
    setColour (juce::PopupMenu::textColourId, t.text);
    setColour (juce::PopupMenu::headerTextColourId, t.textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent());
    // Black text on the accent highlight, the same in every theme.
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
    setColour (juce::AlertWindow::backgroundColourId, t.panel);
    setColour (juce::AlertWindow::textColourId, t.text);
    setColour (juce::AlertWindow::outlineColourId, t.line);
    setColour (juce::TextEditor::backgroundColourId, t.lcdBackground);
    setColour (juce::TextEditor::textColourId, t.lcdInk);
    setColour (juce::TextEditor::outlineColourId, t.line);
    setColour (juce::TextEditor::focusedOutlineColourId, t.accent());
    setColour (juce::TextButton::buttonColourId, t.keyFace);
    setColour (juce::TextButton::textColourOffId, t.text);
}

// Every font request gets the regular weight of the embedded face, whatever weight or style it
// asks for.
juce::Typeface::Ptr VelmoraLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return Fonts::typeface (Fonts::Weight::Regular);
}

//==============================================================================
void VelmoraLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& t = theme();
    g.fillAll (t.panel);
    // The gradient runs from `panelTop` at the top to `panel` at 40% of the height and stays
    // `panel` below it. For a 200 px menu it ends at y = 80.
    g.setGradientFill (
        juce::ColourGradient (t.panelTop, 0.0f, 0.0f, t.panel, 0.0f, 0.4f * (float) height, false));
    g.fillAll();
    g.setColour (t.line);
    g.drawRect (0, 0, width, height, 1);
    // A faint white inner line under the top border, drawn only when at least one pixel fits
    // between the side borders (width over 2).
    if (width - 1 > 1)
    {
        g.setColour (juce::Colour (0x0dffffff));
        g.fillRect (1, 1, width - 2, 1);
    }
}

void VelmoraLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                            bool isSeparator, bool isActive, bool isHighlighted,
                                            bool isTicked, bool hasSubMenu, const juce::String& text,
                                            const juce::String& shortcutKeyText, const juce::Drawable*,
                                            const juce::Colour* textColour)
{
    const auto& t = theme();
    if (isSeparator)
    {
        g.setColour (t.line);
        // A 1 px rule inset 10 px on each side and centred vertically. In the 9 px separator row
        // from `getIdealPopupMenuItemSize` it sits at y + 4.
        g.fillRect (area.getX() + 10, area.getY() + (area.getHeight() - 1) / 2, area.getWidth() - 20, 1);
        return;
    }

    // The inset is clamped at zero so that a tiny item area gives an empty rectangle rather than a
    // negative one.
    const juce::Rectangle<int> r (area.getX() + 4, area.getY() + 1, std::max (area.getWidth() - 8, 0),
                                  std::max (area.getHeight() - 2, 0));
    const auto accent = t.accent();
    // Disabled items never show the hover plate, even when the menu reports them highlighted.
    if (isActive && isHighlighted)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
        g.setColour (accent.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 4.0f, 1.0f);
    }

    const float dotX = (float) r.getX() + 12.0f;
    const float cy = (float) r.getY() + (float) r.getHeight() / 2.0f;
    // The lamp dot 12 px into the item: lit in the accent with a translucent halo when ticked,
    // otherwise in the off-LED colour.
    if (isTicked)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (dotX - 5.5f, cy - 5.5f, 11.0f, 11.0f);
        g.setColour (accent);
    }
    else
    {
        g.setColour (t.ledOff);
    }
    g.fillEllipse (dotX - 2.5f, cy - 2.5f, 5.0f, 5.0f);

    // An explicit item colour wins. Otherwise highlighted or ticked items use full text and the
    // rest use a mix 55% of the way from `textDim` to `text`. A disabled item keeps 40% of its
    // alpha, so 255 becomes 102.
    auto colour = textColour != nullptr         ? *textColour
                  : (isHighlighted || isTicked) ? t.text
                                                : t.textDim.interpolatedWith (t.text, 0.55f);
    if (! isActive)
        colour = colour.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) (colour.getAlpha() * 0.4f)));

    const int textX = r.getX() + 24;
    // Text starts 24 px past the inset edge, clear of the lamp. It leaves 18 px at the right for a
    // submenu chevron, or 10 px otherwise. For r at x = 4 and 200 wide: textX = 28, right = 204,
    // and the width is 176 - 18 = 158.
    const int textWidth = std::max (std::max (r.getRight() - textX, 0) - (hasSubMenu ? 18 : 10), 0);
    const juce::Rectangle<int> textArea (textX, r.getY(), textWidth, r.getHeight());
    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    // One line only; the text may be squeezed to 90% width before it is cut.
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 0.9f);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (t.textDim);
        g.setFont (Fonts::mono (10.0f));
        // The shortcut shares `textArea` and is only right-justified inside it.
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const float right = (float) r.getRight();
        g.setColour (isHighlighted ? accent : t.textDim);
        // A right-pointing chevron 8 px tall with its tip 8.5 px from the item's right edge, in
        // the accent colour while hovered.
        strokeChevron (g, { right - 12.5f, cy - 4.0f }, { right - 8.5f, cy }, { right - 12.5f, cy + 4.0f });
    }
}

void VelmoraLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& sectionName)
{
    const auto& t = theme();
    const auto font = Fonts::mono (9.0f, Fonts::Weight::SemiBold).withExtraKerningFactor (0.22f);
    const auto text = sectionName.toUpperCase();
    // The height is clamped so that an area under 4 px tall gives zero rather than a negative
    // height.
    const juce::Rectangle<int> box (area.getX() + 10, area.getY() + 4, std::max (area.getWidth() - 20, 0),
                                    std::max (area.getHeight(), 4) - 4);
    g.setColour (t.textDim);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centredLeft, true);

    // The rule starts 8 px after the measured header text, rounded up, and runs to the box's right
    // edge. It is skipped when the text already fills the box.
    const int ruleX = box.getX() + (int) std::ceil (font.getStringWidthFloat (text)) + 8;
    if (ruleX < box.getRight())
    {
        g.setColour (t.line);
        g.fillRect (ruleX, box.getCentreY(), box.getRight() - ruleX, 1);
    }
}

juce::Font VelmoraLookAndFeel::getPopupMenuFont()
{
    return Fonts::mono (10.5f).withExtraKerningFactor (0.1f);
}

void VelmoraLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height,
                                                   bool isScrollUpArrow)
{
    const auto& t = theme();
    g.setColour (t.panel);
    g.fillRect (0, 0, width, height);
    const float cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    // For the up arrow the tip sits 2.5 px above centre and the ends 2 px below; for the down
    // arrow both signs flip.
    const float apex = isScrollUpArrow ? -2.5f : 2.5f, ends = isScrollUpArrow ? 2.0f : -2.0f;
    g.setColour (t.textDim);
    strokeChevron (g, { cx - 5.0f, cy + ends }, { cx, cy + apex }, { cx + 5.0f, cy + ends });
}

void VelmoraLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 40;
        idealHeight = 9;
        return;
    }
    idealHeight = 20;
    // The 58 px covers the 28 px from the item's left edge to the text and the 22 px after it when
    // a chevron is drawn, with 8 px to spare.
    idealWidth = juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text)) + 58;
}

juce::Component* VelmoraLookAndFeel::menuHost (const juce::PopupMenu::Options& options)
{
    // Walks from the target component up through its parents. It returns the first one that
    // carries the host property, or null if there is no target or no such ancestor.
    for (auto* c = options.getTargetComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (menuHostProperty))
            return c;
    return nullptr;
}

juce::Component*
VelmoraLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // A host found among the target's ancestors takes priority over the parent named in the
    // options.
    if (auto* host = menuHost (options))
        return host;
    return options.getParentComponent();
}

bool VelmoraLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options)
{
    // Menus inside a host never scale with the target. Otherwise they scale only when no parent
    // component is given.
    if (menuHost (options) != nullptr)
        return false;
    return options.getParentComponent() == nullptr;
}

// Both border queries return the same 6 px, so menus opened with or without options lay out alike.
int VelmoraLookAndFeel::getPopupMenuBorderSize()
{
    return 6;
}

int VelmoraLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 6;
}

void VelmoraLookAndFeel::drawPopupMenuColumnSeparatorWithOptions (juce::Graphics& g,
                                                                  const juce::Rectangle<int>& bounds,
                                                                  const juce::PopupMenu::Options&)
{
    g.setColour (theme().line);
    // A 1 px line centred in the column gap, stopping 8 px short of the top and bottom. It sits at
    // x + 4 of the 9 px gap set below.
    g.fillRect (bounds.getX() + (bounds.getWidth() - 1) / 2, bounds.getY() + 8, 1, bounds.getHeight() - 16);
}

int VelmoraLookAndFeel::getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&)
{
    return 9;
}

//==============================================================================
void VelmoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float position, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    const auto& t = theme();
    // Everything is laid out in a 100-unit square fitted to the smaller side. For an 80 x 100 area
    // u = 0.8, the knob radius is 27.2 px and the arc radius is 36 px.
    const float u = (float) std::min (width, height) / 100.0f;
    const float cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const float radius = 34.0f * u, arcRadius = 45.0f * u;
    const float angle = startAngle + position * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    // The slot is set per encoder. A negative slot or a mono theme paints the value arc in the
    // text colour instead of a palette colour.
    const int slot = (int) slider.getProperties().getWithDefault ("slot", 0);

    const juce::PathStrokeType arcStroke (2.4f * u, juce::PathStrokeType::curved,
                                          juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0x47808080));
    g.strokePath (track, arcStroke);

    // Values within 0.002 of the start, and disabled knobs, show only the grey track, with no
    // coloured arc.
    if (position > 0.002f && enabled)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
        g.setColour (slot < 0 || ! t.colour ? t.text : t.slot (slot));
        g.strokePath (value, arcStroke);
    }

    g.setColour (juce::Colour (0x59000000));
    // A dark shadow disc offset 2 units down, under the knob body.
    g.fillEllipse (cx - radius, cy + 2.0f * u - radius, 2.0f * radius, 2.0f * radius);

    // A radial gradient centred up and left of the middle, lit towards the top-left. It is reused
    // for the cap so body and cap shade alike.
    const juce::ColourGradient body (t.knobLight, cx - 0.2f * radius, cy - 0.36f * radius, t.knobShade,
                                     cx + radius, cy + radius, true);
    g.setGradientFill (body);
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    g.setColour (t.knobGrip);
    // 48 grip ticks, 7.5 degrees apart, each from 6 units to 0.5 units inside the rim. The cap
    // drawn next covers their inner part, 7 units in.
    for (int k = 0; k < 48; ++k)
    {
        const float theta = juce::MathConstants<float>::twoPi * (float) k / 48.0f;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, radius - 6.0f * u, theta),
                                       onCircle (cx, cy, radius - 0.5f * u, theta)),
                    1.2f * u);
    }

    const float cap = radius - 7.0f * u;
    g.setGradientFill (body);
    g.fillEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap);
    g.setColour (juce::Colour (0x1f000000));
    g.drawEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap, 1.0f);

    // The pointer runs from the centre to 9 units inside the rim and is drawn at 40% alpha when
    // the slider is disabled.
    g.setColour (t.knobPointer.withMultipliedAlpha (enabled ? 1.0f : 0.4f));
    g.drawLine (juce::Line<float> ({ cx, cy }, onCircle (cx, cy, radius - 9.0f * u, angle)), 3.0f * u);
}
