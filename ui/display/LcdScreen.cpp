#include "ui/display/LcdScreen.h"

#include "ui/display/Fonts.h"

namespace
{
constexpr float logicalWidth = 384.0f, logicalHeight = 288.0f;
constexpr juce::uint32 messageMs = 4000;
} // namespace

LcdScreen::LcdScreen (VelmoraProcessor& p, ThemeManager& manager) : processor (p), themes (manager)
{
    startTimerHz (60);
}

void LcdScreen::setPage (const juce::String& name, int step, int page)
{
    pageName = name;
    selectedStep = step;
    stepPage = page;
    repaint();
}

void LcdScreen::showMessage (const juce::String& text)
{
    message = text;
    messageUntil = juce::Time::getMillisecondCounter() + messageMs;
    repaint();
}

void LcdScreen::openFileChooser (int track)
{
    chooser = std::make_unique<juce::FileChooser> ("Load sample", juce::File(),
                                                   processor.getAudioFormatWildcards());
    chooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<LcdScreen> (this), track] (const juce::FileChooser& fc)
        {
            if (safe == nullptr || fc.getResult() == juce::File())
                return;
            if (! safe->processor.loadSample (track, fc.getResult(), true))
                safe->showMessage ("COULD NOT LOAD " + fc.getResult().getFileName().toUpperCase());
        });
}

void LcdScreen::paint (juce::Graphics& g)
{
    const auto& t = themes.theme();
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / logicalWidth,
                                                  (float) getHeight() / logicalHeight));
    g.fillAll (t.lcdBackground);

    const int track = processor.selectedTrack.load();
    const bool space = pageName == "SPACE";
    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::SemiBold));
    g.drawText (pageName, 12, 6, 50, 16, juce::Justification::centredLeft, false);

    const juce::Rectangle<float> badge (62.0f, 8.0f, 22.0f, 13.0f);
    g.setColour (space ? t.lcdDim : t.trackColour (track));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (juce::Colour (0xff000000));
    g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
    g.drawText (space ? juce::String ("ALL") : "T" + juce::String (track + 1), badge,
                juce::Justification::centred, false);

    auto& presets = processor.getPresetManager();
    const bool multiPage = space || pageName == "MIX";
    const auto multiName = presets.getMultiName();
    const auto presetName =
        multiPage ? (multiName.isEmpty() ? juce::String ("MULTI") : multiName) : presets.getTrackName (track);
    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (10.0f));
    g.drawText (presetName.toUpperCase(), 90, 6, 104, 16, juce::Justification::centredLeft, true);

    g.setColour (t.lcdLine);
    g.fillRect (0, 26, 384, 1);

    // The page's own view is still to come: a quiet placeholder with the page's name.
    g.setColour (t.lcdLine);
    g.drawRect (12, 40, 360, 200, 1);
    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (10.0f));
    g.drawText (pageName + " VIEW", 12, 40, 360, 200, juce::Justification::centred, false);

    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() < messageUntil)
    {
        g.setColour (t.accent());
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::Medium));
        g.drawFittedText (message, 12, 256, 360, 24, juce::Justification::centredLeft, 2, 0.8f);
    }

    if (dropHighlight)
    {
        g.setColour (t.accent());
        g.drawRect (0.0f, 0.0f, logicalWidth, logicalHeight, 2.0f);
    }
}
