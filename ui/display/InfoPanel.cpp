#include "ui/display/InfoPanel.h"

#include "ui/display/Fonts.h"

InfoPanel::InfoPanel (ThemeManager& manager) : themes (manager) {}

void InfoPanel::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    g.fillAll (juce::Colour (0xd8000000));
    const auto card = getLocalBounds().withSizeKeepingCentre (420, 200).toFloat();
    g.setColour (t.lcdBackground);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (20.0f, Fonts::Weight::Medium).withExtraKerningFactor (0.6f));
    g.drawText ("VELMORRA", card.withTrimmedBottom (80.0f), juce::Justification::centred, false);
    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (10.0f));
    g.drawText ("VERSION " + juce::String (JucePlugin_VersionString), card.withTrimmedTop (80.0f),
                juce::Justification::centred, false);
}

void InfoPanel::mouseDown (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}
