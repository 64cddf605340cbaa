#include "engine/ProcessorState.h"

#include "library/StateFormat.h"
#include "library/Tracks.h"

#include <cmath>

ProcessorState::ProcessorState (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& tree,
                                Sequencer& s)
    : processor (p), parameters (tree), sequencer (s)
{
}

void ProcessorState::save (juce::MemoryBlock& destination, int selectedTrack)
{
    parameters.state.setProperty ("selectedTrack", juce::jlimit (0, Tracks::count - 1, selectedTrack),
                                  nullptr);
    writeSequencerState();
    if (auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void ProcessorState::writeSequencerState()
{
    // The patterns are copied under the lock and turned into a tree after it, so the audio
    // thread never finds the lock held for longer than one copy.
    const auto sequencerTree = StateFormat::sequencerTree (sequencer.getPatterns());
    auto& state = parameters.state;
    state.removeChild (state.getChildWithName ("SEQUENCER"), nullptr);
    state.appendChild (sequencerTree, nullptr);
}

juce::ValueTree ProcessorState::snapshot (int selectedTrack) const
{
    auto tree = parameters.copyState();
    tree.setProperty ("selectedTrack", juce::jlimit (0, Tracks::count - 1, selectedTrack), nullptr);
    tree.removeChild (tree.getChildWithName ("SEQUENCER"), nullptr);
    tree.appendChild (StateFormat::sequencerTree (sequencer.getPatterns()), nullptr);
    return tree;
}

juce::ValueTree ProcessorState::read (const void* data, int sizeInBytes) const
{
    // Anything that is not a parameter tree is ignored and the current state kept.
    auto xml = StateFormat::unwrap (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return {};
    return juce::ValueTree::fromXml (*xml);
}

juce::ValueTree ProcessorState::replace (const juce::ValueTree& stored)
{
    if (! stored.isValid() ||
        ! stored.getType().toString().equalsIgnoreCase (parameters.state.getType().toString()))
        return {};

    // A copy under our own root name, holding only parameter values a parameter can take.
    juce::ValueTree tree (parameters.state.getType());
    tree.copyPropertiesFrom (stored, nullptr);
    for (const auto& child : stored)
    {
        auto copy = child.createCopy();
        if (copy.hasType ("PARAM"))
        {
            auto* p = parameters.getParameter (copy.getProperty ("id").toString());
            const double value = copy.getProperty ("value").toString().getDoubleValue();
            if (p == nullptr)
                continue;
            if (! std::isfinite (value))
                continue;
            const auto& range = p->getNormalisableRange();
            const double held = juce::jlimit ((double) range.start, (double) range.end, value);
            if (held != value)
                copy.setProperty ("value", held, nullptr);
        }
        tree.appendChild (copy, nullptr);
    }
    // A parameter the state does not name keeps its value (the framework would reset it).
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->getParameterID(), nullptr);
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }
    parameters.replaceState (tree);
    return tree;
}
