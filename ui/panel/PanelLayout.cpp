/*
 * Carves the panel's bounds into fixed-size pixel areas, mostly with removeFromTop, Left and
 * Right, so the order of the removals fixes every position. A 26 px side margin and 18 px top gap
 * come first. Then come the header row, the main block (screen and page keys on the left, master
 * column on the right, encoders between), and last the note-key row and the hint line. The info
 * panel alone takes the whole bounds.
 */
#include "ui/panel/PanelLayout.h"

#include <cmath>

PanelLayout PanelLayout::compute (juce::Rectangle<int> bounds, int numPageKeys)
{
    PanelLayout l;
    auto area = bounds.reduced (26, 0);
    area.removeFromTop (18);
    l.header = area.removeFromTop (26);
    {
        auto header = l.header;
        l.viewKey = header.removeFromRight (80);
        header.removeFromRight (8);
        l.infoKey = header.removeFromRight (80);
        header.removeFromRight (16);
        l.lamps = header.removeFromRight (128);
        header.removeFromRight (16);
        // The header is cut from its right edge: VIEW, INFO, lamps, preset bar. The left remainder
        // is where the panel draws its name.
        l.presetBar = header.removeFromRight (380);
    }
    l.infoPanel = bounds;

    area.removeFromTop (18);
    auto main = area.removeFromTop (350);
    auto left = main.removeFromLeft (400);
    l.screenBezel = left.removeFromTop (304);
    l.screen = l.screenBezel.reduced (8);
    left.removeFromTop (12);
    const auto pageRow = left.removeFromTop (34);
    // n is at least 1, so no page keys cannot divide by zero. For example, a 400 px row with 4
    // keys gives (400 - 24) / 4 = 94 px each, at offsets 0, 102, 204 and 306.
    const int n = std::max (1, numPageKeys);
    const int pageKeyWidth = (pageRow.getWidth() - 8 * (n - 1)) / n;
    for (int i = 0; i < numPageKeys; ++i)
        l.pageKeys.emplace_back (pageRow.getX() + (pageKeyWidth + 8) * i, pageRow.getY(), pageKeyWidth,
                                 pageRow.getHeight());

    main.removeFromLeft (28);
    auto right = main.removeFromRight (120);
    l.master = right.removeFromTop (144);
    right.reduce (6, 0);
    right.removeFromTop (6);
    l.levelMeter = right.removeFromTop (12);
    right.removeFromTop (8);
    l.tempo = right.removeFromTop (24);
    right.removeFromTop (6);
    {
        auto row = right.removeFromTop (34);
        // Play and rec split the row around a 6 px gap.
        l.play = row.removeFromLeft (row.getWidth() / 2 - 3);
        row.removeFromLeft (6);
        l.rec = row;
    }
    right.removeFromTop (8);
    {
        auto row = right.removeFromTop (30);
        l.octaveDown = row.removeFromLeft (30);
        l.octaveUp = row.removeFromRight (30);
        l.octaveLabel = row;
    }
    right.removeFromTop (6);
    l.scale = right.removeFromTop (30);

    main.removeFromRight (28);
    // Sits on the page keys' row, as wide as the encoder block, with its x measured back from
    // area's right edge.
    l.trackKeys = { area.getRight() - main.getWidth(), pageRow.getY(), main.getWidth(), 34 };
    const int cell = main.getWidth() / 4;
    // Four encoders per row in cells of a quarter of the block's width; the second row starts 136
    // px (118 + 18) below the first.
    for (int i = 0; i < numEncoders; ++i)
        l.encoders[(size_t) i] = { main.getX() + cell * (i % 4), main.getY() + 6 + (i < 4 ? 0 : 118 + 18),
                                   cell, 118 };

    area.removeFromTop (20);
    const auto keyRow = area.removeFromTop (40);
    // 16 keys with 15 gaps of 6 px take 90 px. Each x is rounded from (keyWidth + 6) * k, so
    // rounding never builds up. For example, a 1000 px row gives keyWidth 56.875, and key 15
    // starts at 943 with width 57, ending at 1000.
    const float keyWidth = (float) (keyRow.getWidth() - 90) / (float) numNoteKeys;
    for (int k = 0; k < numNoteKeys; ++k)
        l.noteKeys[(size_t) k] = { keyRow.getX() + (int) std::nearbyint ((keyWidth + 6.0f) * (float) k),
                                   keyRow.getY(), juce::roundToInt (keyWidth), keyRow.getHeight() };
    area.removeFromTop (10);
    l.hint = area.removeFromTop (12);
    return l;
}
