/*
 * Draws an overlay card of fixed size, centred on a darkened backdrop, and turns clicks on it into
 * update actions, a setting toggle and opened links. paint builds the layout from the top down by
 * trimming one working rectangle. On the way it stores the bounds of the button, toggle, links and
 * logo, so mouseMove and clickAt always hit-test against the last painted layout. The update
 * texts, colours and button label are read from the shared UpdateManager's check and download
 * states. Its change broadcasts repaint the panel. hovered records the element under the mouse: 1
 * button, 2 toggle, 3 maker link, 4 site link, 5 logo, 0 none.
 */
#include "ui/display/InfoPanel.h"

#include "platform/Launch.h"
#include "platform/Paths.h"

#include "ui/display/Fonts.h"

#include <BinaryData.h>

namespace
{
// Moves each colour channel toward white by scaling its distance from 255 by factor, and keeps
// alpha as it is. For example, v = 55 with factor 0.8 gives 255 - 200 * 0.8 = 95. A factor of 1
// leaves the colour unchanged.
juce::Colour lightened (juce::Colour c, float factor)
{
    const auto channel = [factor] (juce::uint8 v)
    { return (juce::uint8) (255.0f - (255.0f - (float) v) * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// Only the domain part of the URL is shown as a link's visible text.
juce::String hostOf (const juce::String& url)
{
    return juce::URL (url).getDomain();
}

// The embedded logo data is tried first as a raster image, then as SVG text. If neither works the
// result is null: paint then draws no logo, but logoBounds is still set, so the empty square still
// responds to hover and clicks.
std::unique_ptr<juce::Drawable> loadLogo()
{
    const auto* data = VelmorraFonts::quillfernlogo_svg;
    const int size = VelmorraFonts::quillfernlogo_svgSize;
    const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    if (image.isValid())
    {
        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (image);
        return drawable;
    }
    const auto text = juce::String::fromUTF8 (data, size);
    // A cheap check for an SVG tag means arbitrary non-SVG bytes never reach the XML parser.
    if (! text.contains ("<svg"))
        return nullptr;
    if (const auto xml = juce::parseXML (text))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}

const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
} // namespace

// The panel never takes keyboard focus, not even when clicked, so key presses keep going to the
// component that had focus before it opened.
InfoPanel::InfoPanel (ThemeManager& manager, int wrapper)
    : themes (manager), wrapperType (wrapper), logo (loadLogo())
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // Registering here and unregistering in the destructor stops the shared update manager from
    // calling repaint on a destroyed panel.
    updates->addChangeListener (this);
}

InfoPanel::~InfoPanel()
{
    updates->removeChangeListener (this);
}

// The card is centred in the component. If the component is smaller than the card, x or y goes
// negative and the card overhangs the edges.
juce::Rectangle<int> InfoPanel::getCard() const
{
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

// The wrapper type number is used as an index into the table. Any value outside 0..8 gives an
// empty string, so the FORMAT row shows nothing after its label.
juce::String InfoPanel::formatName (int type)
{
    static const char* const names[] = { "Undefined", "VST",        "VST3",  "AU", "AUv3",
                                         "AAX",       "Standalone", "Unity", "LV2" };
    return type >= 0 && type < (int) std::size (names) ? juce::String (names[type]) : juce::String();
}

juce::String InfoPanel::systemText()
{
    return juce::SystemStats::getOperatingSystemName().replace ("Mac OSX", "macOS");
}

// The day in __DATE__ is space-padded, so for a single-digit day substring(4, 6) trims to one
// digit and paddedLeft restores two. A month abbreviation missing from the table gives indexOf -1,
// so the month prints as 00.
juce::String InfoPanel::buildDate()
{
    // The compiler's date ("Oct 10 2026") as 2026-10-10.
    const juce::StringArray months{ "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const juce::String date (__DATE__);
    const int month = months.indexOf (date.substring (0, 3)) + 1;
    return date.substring (7, 11) + "-" + juce::String (month).paddedLeft ('0', 2) + "-" +
           juce::String (date.substring (4, 6).trim().getIntValue()).paddedLeft ('0', 2);
}

//==============================================================================
juce::String InfoPanel::statusText() const
{
    // The three simple states map straight to a label. For an available update, the label says the
    // installer was opened or names the latest version in capitals. Every other state, including
    // unknown ones, reads NOT CHECKED.
    switch (updates->getCheckState())
    {
        case UpdateManager::checking:
            return "CHECKING...";
        case UpdateManager::upToDate:
            return "UP TO DATE";
        case UpdateManager::updateAvailable:
            return updates->getDownloadState() == UpdateManager::installerOpened
                       ? juce::String ("INSTALLER OPENED")
                       : "NEW VERSION " + updates->getLatestVersion().toUpperCase() + " AVAILABLE";
        case UpdateManager::noConnection:
            return "NO CONNECTION";
        default:
            return "NOT CHECKED";
    }
}

// Slot colours come from the theme by fixed index. The default lcdDim covers checking, not-checked
// and any other state.
juce::Colour InfoPanel::statusColour() const
{
    const auto& t = themes.theme();
    switch (updates->getCheckState())
    {
        case UpdateManager::upToDate:
            return t.slot (3);
        case UpdateManager::updateAvailable:
            return t.accent();
        case UpdateManager::noConnection:
            return t.slot (0);
        default:
            return t.lcdDim;
    }
}

// The second line follows a priority. First come download-stage messages while an update is
// available, then the last error after a failed check, then the time of the last check, else
// empty. The idle download state has no text of its own and falls through to the later cases.
juce::String InfoPanel::detailText() const
{
    if (updates->getCheckState() == UpdateManager::updateAvailable)
    {
        switch (updates->getDownloadState())
        {
            case UpdateManager::downloading:
                // Where the file really goes: the fallback when there is no Downloads folder.
                return updates->getTargetFile().getParentDirectory() == Paths::privateDownloads()
                           ? "DOWNLOADING TO VELMORRA CACHE FOLDER"
                           : "DOWNLOADING TO DOWNLOADS FOLDER";
            case UpdateManager::verifying:
                return "CHECKING SHA-256";
            case UpdateManager::installerOpened:
                return "QUIT VELMORRA AND YOUR DAW, THEN INSTALL";
            case UpdateManager::downloadFailed:
                return "DOWNLOAD FAILED";
            case UpdateManager::checksumMismatch:
                return "CHECKSUM MISMATCH, FILE REMOVED";
            default:
                break;
        }
    }
    // A failed check says why (no site in this build, no connection, a broken manifest).
    if (updates->getCheckState() == UpdateManager::noConnection && updates->getLastError().isNotEmpty())
        return updates->getLastError();
    // The stored check time is used as milliseconds since the epoch. Zero or less means no check
    // has finished yet, so no CHECKED line is shown.
    if (updates->getLastCheckTime() >= 1)
        return "CHECKED " + juce::Time (updates->getLastCheckTime()).formatted ("%Y-%m-%d %H:%M");
    return {};
}

juce::String InfoPanel::buttonText() const
{
    // The label follows the states: "..." while checking, CHECK NOW with no known update, and
    // otherwise a label for the download stage. During a download, progress 0.374 shows as 37%.
    // downloadFailed, checksumMismatch and any other stage read RETRY.
    const int check = updates->getCheckState(), download = updates->getDownloadState();
    if (check == UpdateManager::checking)
        return "...";
    if (check != UpdateManager::updateAvailable)
        return "CHECK NOW";
    switch (download)
    {
        case UpdateManager::idle:
            return updates->hasInstaller() ? "INSTALL UPDATE" : "DOWNLOAD";
        case UpdateManager::downloading:
            return juce::String ((int) std::nearbyint (updates->getDownloadProgress() * 100.0f)) + "%";
        case UpdateManager::verifying:
            return "VERIFYING";
        case UpdateManager::installerOpened:
            return "SHOW FILE";
        default:
            return "RETRY";
    }
}

// Decides only the filled accent look in paint. clickAt makes its own decision about what a click
// on the button does.
bool InfoPanel::buttonActive() const
{
    const int download = updates->getDownloadState();
    return updates->getCheckState() == UpdateManager::updateAvailable &&
           download != UpdateManager::downloading && download != UpdateManager::verifying;
}

//==============================================================================
void InfoPanel::label (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const
{
    g.setFont (Fonts::mono (9.5f, Fonts::Weight::Medium).withExtraKerningFactor (0.12f));
    g.setColour (themes.theme().lcdDim);
    g.drawText (text, area, juce::Justification::centredLeft, false);
}

// Takes a 22-pixel strip off the top of area, which is passed by reference, so successive calls
// stack rows downward. The first 110 pixels hold the name and the rest the value, which gets an
// ellipsis if it is too long. The value strip is returned.
juce::Rectangle<int> InfoPanel::row (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& name,
                                     const juce::String& value) const
{
    auto strip = area.removeFromTop (22);
    label (g, strip.removeFromLeft (110), name);
    g.setFont (Fonts::mono (11.0f));
    g.setColour (themes.theme().lcdInk);
    g.drawText (value, strip, juce::Justification::centredLeft, true);
    return strip;
}

// The width is measured with the graphics context's current font, so the caller must set the font
// before calling. The text takes that width plus 2 from the left of area, capped at what is left.
// The underline is drawn 8 pixels below the vertical centre at the text's width. hot swaps accent
// for ink to show hover.
juce::Rectangle<int> InfoPanel::link (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& text,
                                      bool hot) const
{
    const int width = juce::roundToInt (g.getCurrentFont().getStringWidthFloat (text));
    const auto bounds = area.removeFromLeft (std::min (area.getWidth(), width + 2));
    const auto colour = hot ? themes.theme().lcdInk : themes.theme().accent();
    g.setColour (colour);
    g.drawText (text, bounds, juce::Justification::centredLeft, false);
    g.fillRect (bounds.getX(), bounds.getY() + bounds.getHeight() / 2 + 8, width, 1);
    return bounds;
}

void InfoPanel::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const auto card = getCard();
    const int x = card.getX(), y = card.getY();

    // The wash fills the whole component, not just the card. Behind the card go a shadow shifted
    // down 4 pixels and a border 5 pixels larger on every side (570 = 560 + 10, 356 = 346 + 10).
    g.fillAll (juce::Colour (0x8c000000));
    g.setColour (juce::Colour (0x80000000));
    g.fillRoundedRectangle ((float) (x - 2), (float) (y + 4), 564.0f, 350.0f, 12.0f);
    g.setColour (t.line);
    g.fillRoundedRectangle ((float) (x - 5), (float) (y - 5), 570.0f, 356.0f, 12.0f);
    g.setColour (t.lcdBackground);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);

    // Content is inset 28 pixels on both sides of the card, which leaves 504 = 560 - 2 * 28 pixels
    // of width.
    const juce::Rectangle<int> title (x + 28, y + 22, 504, 30);
    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (20.0f, Fonts::Weight::Medium).withExtraKerningFactor (0.6f));
    g.drawText ("VELMORRA", title, juce::Justification::centredLeft, false);
    g.setColour (t.accent());
    g.setFont (Fonts::mono (13.0f, Fonts::Weight::SemiBold));
    g.drawText ("v" + Updates::currentVersion(), title, juce::Justification::centredRight, false);

    // From here on each block removes its own height from the top of area, so the order of the
    // removeFromTop calls is the vertical layout order.
    juce::Rectangle<int> area (x + 28, y + 52, 504, 272);
    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (9.0f).withExtraKerningFactor (0.14f));
    g.drawText ("GRANULAR SYNTHESIZER", area.removeFromTop (16), juce::Justification::centredLeft, false);
    // Each rule takes 21 pixels: a 10-pixel gap, a 1-pixel line in lcdLine, then another 10-pixel
    // gap.
    const auto rule = [&]
    {
        area.removeFromTop (10);
        g.setColour (t.lcdLine);
        g.fillRect (area.removeFromTop (1));
        area.removeFromTop (10);
    };
    rule();
    row (g, area, "VERSION", Updates::currentVersion() + separator + "BUILD " + buildDate());
    row (g, area, "FORMAT", formatName (wrapperType));
    row (g, area, "SYSTEM", systemText() + separator + Updates::architecture());
    rule();

    auto block = area.removeFromTop (34);
    label (g, block.withWidth (110), "UPDATES");
    // The stored button bounds are what mouseMove and clickAt test against. Before the first paint
    // they are empty, so nothing can hit the button.
    buttonBounds = { block.getRight() - 150, block.getY() + 3, 150, 28 };
    // The status column starts after the 110-pixel label and is 232 pixels wide. Its top 20 pixels
    // hold the status line, with the text sitting on their bottom edge, and the rest holds the
    // detail line.
    const juce::Rectangle<int> status (block.getX() + 110, block.getY(), 232, 34);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    g.setColour (statusColour());
    g.drawText (statusText(), status.withHeight (20), juce::Justification::bottomLeft, true);
    g.setFont (Fonts::mono (9.5f));
    g.setColour (t.lcdDim);
    g.drawText (detailText(), status.withTrimmedTop (20), juce::Justification::topLeft, true);

    const bool active = buttonActive();
    const auto button = buttonBounds.toFloat();
    // An active button is filled with accent. An inactive one uses the unlit colour, lightened
    // slightly while the mouse is over it.
    g.setColour (active ? t.accent() : hovered == 1 ? lightened (t.lcdUnlit, 0.8f) : t.lcdUnlit);
    g.fillRoundedRectangle (button, 5.0f);
    // Progress is drawn as a translucent accent fill whose width is the clamped fraction of the
    // button. For example, 0.5 covers the left 75 pixels of the 150-pixel button.
    if (updates->getDownloadState() == UpdateManager::downloading)
    {
        g.setColour (t.accent().withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (
            button.withWidth (button.getWidth() * juce::jlimit (0.0f, 1.0f, updates->getDownloadProgress())),
            5.0f);
    }
    g.setColour (active ? t.accent() : t.lcdDim);
    // The outline is inset by half a pixel so the 1-pixel stroke lands on whole pixels. The max
    // calls keep the size from going negative on an empty button rectangle.
    g.drawRoundedRectangle (button.getX() + 0.5f, button.getY() + 0.5f,
                            std::max (button.getWidth() - 1.0f, 0.0f),
                            std::max (button.getHeight() - 1.0f, 0.0f), 5.0f, 1.0f);
    g.setFont (Fonts::mono (10.5f, Fonts::Weight::SemiBold).withExtraKerningFactor (0.12f));
    g.setColour (active ? juce::Colour (0xff000000) : t.lcdInk);
    g.drawText (buttonText(), buttonBounds, juce::Justification::centred, false);

    auto toggleRow = area.removeFromTop (26);
    const auto toggleFont = Fonts::mono (9.5f, Fonts::Weight::Medium).withExtraKerningFactor (0.08f);
    const bool on = updates->getAutoCheck();
    const auto toggleText = juce::String ("CHECK AUTOMATICALLY ON LAUNCH  ") + (on ? "ON" : "OFF");
    // The toggle's hit area is 110 pixels in, as wide as the text plus 22 pixels. The indicator
    // dot is centred 4 pixels into it, and the text starts 16 pixels in, after the dot.
    toggleBounds = { toggleRow.getX() + 110, toggleRow.getY(),
                     juce::roundToInt (toggleFont.getStringWidthFloat (toggleText)) + 22, 26 };
    // The dot is accent when the automatic check is on, and a lightened unlit colour when it is
    // off.
    g.setColour (on ? t.accent() : lightened (t.lcdUnlit, 0.71428573f));
    g.fillEllipse ((float) toggleRow.getX() + 114.0f - 3.5f, (float) toggleRow.getY() + 13.0f - 3.5f, 7.0f,
                   7.0f);
    g.setFont (toggleFont);
    g.setColour (hovered == 2 ? t.lcdInk : t.lcdDim);
    g.drawText (toggleText, toggleBounds.withTrimmedLeft (16), juce::Justification::centredLeft, false);
    rule();

    auto footer = area.removeFromTop (44);
    // The logo gets a 44-pixel square at the left of the footer, followed by a 16-pixel gap.
    logoBounds = footer.removeFromLeft (44);
    if (logo != nullptr)
        logo->drawWithin (g, logoBounds.toFloat(), juce::RectanglePlacement::centred,
                          hovered == 5 ? 0.85f : 1.0f);
    footer.removeFromLeft (16);
    const int year = buildDate().substring (0, 4).getIntValue();
    g.setFont (Fonts::mono (9.0f));
    g.setColour (t.lcdDim);
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + juce::String (year) + " " +
                    Updates::companyName().toUpperCase(),
                footer.withHeight (22), juce::Justification::centredLeft, false);
    auto links = footer.withTrimmedTop (22);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
    // The stored link bounds drive hover and clicks, and there is a 24-pixel gap between the two
    // links.
    makerLinkBounds = link (g, links, hostOf (Updates::companyUrl()), hovered == 3);
    links.removeFromLeft (24);
    siteLinkBounds = link (g, links, hostOf (Updates::siteUrl()), hovered == 4);

    g.setFont (Fonts::mono (9.0f));
    g.setColour (t.lcdDim);
    // The closing hint sits at a fixed 318 pixels below the card top, independent of how much of
    // area the blocks above used.
    g.drawText ("ESC  CLOSE", x + 28, y + 318, 504, 14, juce::Justification::centredRight, false);
}

//==============================================================================
void InfoPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The order of the tests settles overlaps: the button counts only while the update manager is
    // not busy, and the logo is tested before the site link. Anything else gives 0.
    const int target = buttonBounds.contains (p) && ! updates->isBusy() ? 1
                       : toggleBounds.contains (p)                      ? 2
                       : makerLinkBounds.contains (p)                   ? 3
                       : logoBounds.contains (p)                        ? 5
                       : siteLinkBounds.contains (p)                    ? 4
                                                                        : 0;
    // Returning early skips a repaint for every mouse move that stays over the same element.
    if (target == hovered)
        return;
    hovered = target;
    setMouseCursor (target != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void InfoPanel::mouseExit (const juce::MouseEvent&)
{
    hovered = 0;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void InfoPanel::mouseUp (const juce::MouseEvent& e)
{
    clickAt (e.getPosition());
}

// A click outside the card closes the panel through onClose, if it is set. Inside the card, the
// button's action depends on the update state, and the toggle, logo and links act on their own.
void InfoPanel::clickAt (juce::Point<int> p)
{
    auto& u = *updates;
    if (! getCard().contains (p))
    {
        if (onClose)
            onClose();
        return;
    }
    if (buttonBounds.contains (p))
    {
        // Clicks during a check are ignored, so a second check cannot start while one is running.
        if (u.getCheckState() == UpdateManager::checking)
            return;
        // With no update known, the button starts a new check.
        if (u.getCheckState() != UpdateManager::updateAvailable)
            u.checkNow (false);
        else if (u.getDownloadState() == UpdateManager::installerOpened)
        {
            // The file is revealed only if it still exists. If it was removed after the installer
            // opened, the click does nothing.
            if (u.getTargetFile().existsAsFile())
                Launch::reveal (u.getTargetFile());
        }
        else
            u.downloadAndInstall();
        return;
    }
    // The logo and the maker link both open the company URL.
    if (toggleBounds.contains (p))
        u.setAutoCheck (! u.getAutoCheck());
    else if (makerLinkBounds.contains (p) || logoBounds.contains (p))
        Launch::openUrl (juce::URL (Updates::companyUrl()));
    else if (siteLinkBounds.contains (p))
        Launch::openUrl (juce::URL (Updates::siteUrl()));
}
