/*
 * Builds and runs the context menu for a parameter control. `build` lists learn items, one clear
 * item per mapped controller, then the value actions. `handle` maps the chosen item id back onto
 * the MIDI map or the given callbacks. Clear items are numbered by their position in `mappings`,
 * so `build` and `handle` must both list the controllers in the same order.
 */
#include "ui/panel/ControlMenu.h"

namespace ControlMenu
{
MidiMap::Target target (const juce::RangedAudioParameter& parameter)
{
    // The fixed target: this exact parameter, not following the track selection.
    return { parameter.getParameterID(), false };
}

MidiMap::Target followingTarget (const juce::RangedAudioParameter& parameter)
{
    const auto parsed = Tracks::parse (parameter.getParameterID());
    // A parse with a negative track means the id is no track parameter, so an empty target is
    // returned.
    if (parsed.track < 0)
        return {};
    return { parsed.base, true };
}

std::vector<MidiMap::Entry> mappings (const MidiMap& map, const juce::RangedAudioParameter& parameter)
{
    // Controllers for the fixed target come first, then those for the following target. Clear item
    // `clearFirst + i` names entry i of this list.
    auto result = map.entriesFor (target (parameter));
    const auto following = followingTarget (parameter);
    if (following.id.isNotEmpty())
        for (const auto& entry : map.entriesFor (following))
            result.push_back (entry);
    return result;
}

juce::PopupMenu build (const MidiMap& map, const juce::RangedAudioParameter& parameter, bool canReset)
{
    juce::PopupMenu menu;
    const auto fixed = target (parameter);
    const auto following = followingTarget (parameter);
    // Ticked while the map is already waiting for a controller for this target.
    menu.addItem (learn, "MIDI LEARN", true, map.isArmedFor (fixed));
    if (following.id.isNotEmpty())
        menu.addItem (learnFollowingTrack, "MIDI LEARN (FOLLOWS TRACK)", true, map.isArmedFor (following));
    const auto mapped = mappings (map, parameter);
    for (size_t i = 0; i < mapped.size(); ++i)
        menu.addItem (clearFirst + (int) i, "CLEAR MIDI CC " + juce::String (mapped[i].controller) +
                                                " / CH " + juce::String (mapped[i].channel) +
                                                (mapped[i].target.followsTrack ? " (FOLLOWS TRACK)" : ""));
    menu.addSeparator();
    menu.addItem (typeValue, juce::String (juce::CharPointer_UTF8 ("TYPE VALUE\xe2\x80\xa6")));
    menu.addItem (resetToDefault, "RESET TO DEFAULT", canReset);
    return menu;
}

void handle (VelmoraProcessor& processor, const juce::RangedAudioParameter& parameter, int result,
             const Actions& actions)
{
    auto& map = processor.getMidiMap();
    if (result == learn || result == learnFollowingTrack)
    {
        const auto which = result == learn ? target (parameter) : followingTarget (parameter);
        // Choosing the armed learn item again cancels the wait instead of re-arming it.
        if (map.isArmedFor (which))
            map.disarm(); // asked twice: no longer waiting
        else
            map.arm (which);
    }
    else if (result == typeValue && actions.typeValue)
    {
        actions.typeValue();
    }
    else if (result == resetToDefault && actions.resetToDefault)
    {
        actions.resetToDefault();
    }
    else if (result >= clearFirst)
    {
        // Read again: a controller learned while the menu was open may have moved the list.
        const auto mapped = mappings (map, parameter);
        // The index is checked against the list as it is now. An item that no longer exists is
        // ignored.
        const auto index = (size_t) (result - clearFirst);
        if (index < mapped.size())
        {
            map.clear (mapped[index].channel, mapped[index].controller);
            processor.midiMapChanged();
        }
    }
}

void show (juce::Component& target, VelmoraProcessor& processor, const juce::RangedAudioParameter& parameter,
           Actions actions)
{
    // Reset is enabled only when a reset callback was given.
    auto menu = build (processor.getMidiMap(), parameter, actions.resetToDefault != nullptr);
    menu.setLookAndFeel (&target.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe = juce::Component::SafePointer<juce::Component> (&target), &processor,
                         &parameter, actions = std::move (actions)] (int result)
                        {
                            // A result of 0 means the menu was dismissed. `processor` and
                            // `parameter` are captured by reference and must outlive the open
                            // menu.
                            if (safe != nullptr && result != 0)
                                handle (processor, parameter, result, actions);
                        });
}
} // namespace ControlMenu
