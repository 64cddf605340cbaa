/*
 * Turns the embedded font data into typefaces once, then hands out fonts. mono asks typeface for
 * the cached face of a weight and returns a new font at the requested height on each call.
 */
#include "ui/display/Fonts.h"

#include <BinaryData.h>

#include <array>

namespace Fonts
{
juce::Typeface::Ptr typeface (Weight weight)
{
    // A function-local static: the three faces are parsed on the first call, with initialisation
    // the language makes thread-safe, and reused after that.
    static const std::array<juce::Typeface::Ptr, 3> faces{
        juce::Typeface::createSystemTypefaceFor (VelmorraFonts::IBMPlexMonoRegular_ttf,
                                                 (size_t) VelmorraFonts::IBMPlexMonoRegular_ttfSize),
        juce::Typeface::createSystemTypefaceFor (VelmorraFonts::IBMPlexMonoMedium_ttf,
                                                 (size_t) VelmorraFonts::IBMPlexMonoMedium_ttfSize),
        juce::Typeface::createSystemTypefaceFor (VelmorraFonts::IBMPlexMonoSemiBold_ttf,
                                                 (size_t) VelmorraFonts::IBMPlexMonoSemiBold_ttfSize),
    };
    // Clamping the enum value to 0..2 makes an out-of-range weight fall back to Regular or
    // SemiBold.
    return faces[(size_t) juce::jlimit (0, 2, (int) weight)];
}

juce::Font mono (float height, Weight weight)
{
    juce::Font font (typeface (weight));
    font.setHeight (height);
    return font;
}
} // namespace Fonts
