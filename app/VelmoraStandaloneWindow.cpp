#include "app/VelmoraStandaloneWindow.h"

namespace
{
void hideTextButtons (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            child->setVisible (false);
        else
            hideTextButtons (*child);
    }
}
} // namespace

VelmoraStandaloneWindow::VelmoraStandaloneWindow (juce::PropertySet* settings)
    : juce::StandaloneFilterWindow ("Velmorra", juce::Colour (0xff1b1b1d), settings, false)
{
    hideTextButtons (*this);
    setUsingNativeTitleBar (true);
}
