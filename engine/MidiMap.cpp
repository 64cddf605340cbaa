/*
 * Turns hardware controller messages into parameter values. bind lists the processor's parameters,
 * so that a code is either a position in that list or `follows` plus a track base index that
 * resolves against the selected track. The table holds one atomic code per channel and controller
 * slot. handle, on the audio thread, writes the engine's raw value and leaves a normalised value
 * in `pending`, which notifyHost, on the message thread, hands to the framework. Learning passes a
 * packed code and slot from handle to takeLearned through `learned`. toTree and fromTree store and
 * rebuild the table.
 */
#include "engine/MidiMap.h"

#include "sequencing/RawMidi.h"

#include <cmath>
#include <limits>

void MidiMap::bind (juce::AudioProcessorValueTreeState& tree, const EngineTrack::Set& tracks)
{
    // `all` and `raw` are rebuilt in the processor's parameter order, so a code is a parameter's
    // position; a parameter that is not ranged keeps a nullptr slot, so the positions after it
    // stay aligned.
    all.clear();
    raw.clear();
    for (auto* p : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        all.push_back (ranged);
        raw.push_back (ranged != nullptr ? tree.getRawParameterValue (ranged->getParameterID()) : nullptr);
    }
    // `pending` holds maxParameters values; resolve also refuses any index at or above it.
    jassert ((int) all.size() <= maxParameters);
    for (int t = 0; t < Tracks::count; ++t)
        for (int b = 0; b < Tracks::numBases; ++b)
        {
            auto* p = tracks[(size_t) t].parameters[(size_t) b];
            // -1 marks a base the track has no parameter for; resolve then returns -1.
            perTrack[(size_t) t][(size_t) b] = p != nullptr ? p->getParameterIndex() : -1;
        }
    // Mappings made before bind are dropped here, so fromTree has to run after it.
    for (auto& entry : table)
        entry.store (-1);
    for (auto& value : pending)
        value.store (std::numeric_limits<float>::quiet_NaN());
}

int MidiMap::codeOf (const Target& target) const
{
    // A follow target becomes `follows` plus its base index: base 2 gives 65538, which no
    // parameter position can reach.
    if (target.followsTrack)
    {
        const int base = Tracks::baseIndex (target.id);
        return base >= 0 ? follows + base : -1;
    }
    // Linear search by identifier; it runs on the message thread only.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != nullptr && all[i]->getParameterID() == target.id)
            return (int) i;
    return -1;
}

MidiMap::Target MidiMap::targetOf (int code) const
{
    if (code >= follows)
        return { Tracks::bases()[code - follows], true };
    if (code >= 0 && code < (int) all.size() && all[(size_t) code] != nullptr)
        return { all[(size_t) code]->getParameterID(), false };
    return {};
}

// A follow code picks the parameter of the selected track, which is first clamped, so -1 reads
// track 0. Either way the index must name a ranged parameter with a raw value.
int MidiMap::resolve (int code, int selectedTrack) const
{
    int index = code;
    if (code >= follows)
    {
        const int base = code - follows;
        const int track = juce::jlimit (0, Tracks::count - 1, selectedTrack);
        index = base < Tracks::numBases ? perTrack[(size_t) track][(size_t) base] : -1;
    }
    const bool usable = index >= 0 && index < (int) all.size() && index < maxParameters &&
                        all[(size_t) index] != nullptr && raw[(size_t) index] != nullptr;
    return usable ? index : -1;
}

void MidiMap::handle (const juce::MidiBuffer& events, int selectedTrack)
{
    for (const auto meta : events)
    {
        const auto m = RawMidi::read (meta);
        if (! m.isController() || ! learnable (m.data1))
            continue;
        const int at = slot (m.channel(), m.data1);
        // The relaxed load keeps the common unarmed path free of a read-modify-write. The exchange
        // hands the armed code to one controller only; if a disarm lands in between, the message
        // moves its mapped parameter instead.
        if (armed.load (std::memory_order_relaxed) >= 0)
        {
            const int code = armed.exchange (-1);
            if (code >= 0)
            {
                // 16 × 128 slots fit in 11 bits. Channel 2, controller 74 is slot 202, and with
                // code 5 this stores 5 × 2048 + 202 = 10442.
                learned.store ((code << 11) | at);
                continue;
            }
        }
        const int code = table[(size_t) at].load (std::memory_order_relaxed);
        const int index = code >= 0 ? resolve (code, selectedTrack) : -1;
        if (index < 0)
            continue;
        // The engine plays the new value from this block on; the framework's own value (and
        // with it the host) follows from the message thread.
        const float normalised = (float) m.data2 / 127.0f;
        raw[(size_t) index]->store (all[(size_t) index]->convertFrom0to1 (normalised),
                                    std::memory_order_relaxed);
        // Several moves in one block leave only the last value. The release store pairs with the
        // acquire exchange in notifyHost.
        pending[(size_t) index].store (normalised, std::memory_order_release);
        moved.store (index, std::memory_order_relaxed);
    }
}

void MidiMap::notifyHost()
{
    for (size_t i = 0; i < all.size() && i < pending.size(); ++i)
    {
        // Exchanging with NaN takes each value once, so a value is never sent twice.
        const float value =
            pending[i].exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_acquire);
        if (std::isnan (value) || all[i] == nullptr)
            continue;
        // The framework's value holder compares against what the audio thread wrote already and
        // would see no change: put back the value it knows, so it writes the tree (saved states,
        // undo) and tells its listeners. The engine hears the old value for a block at most.
        raw[i]->store (all[i]->convertFrom0to1 (all[i]->getValue()));
        all[i]->setValueNotifyingHost (value);
    }
}

void MidiMap::arm (const Target& target)
{
    // A controller learned for an earlier target is dropped before arming. A target with no code
    // stores -1, which leaves nothing armed.
    learned.store (-1);
    armed.store (codeOf (target));
}

void MidiMap::disarm()
{
    armed.store (-1);
}

bool MidiMap::isArmedFor (const Target& target) const
{
    const int code = armed.load();
    return code >= 0 && code == codeOf (target);
}

bool MidiMap::takeLearned (Entry& entry)
{
    const int packed = learned.exchange (-1);
    if (packed < 0)
        return false;
    // Unpacks what handle stored: 10442 gives slot 202, so channel 2, controller 74, and code 5.
    const int at = packed & 0x7ff;
    entry.channel = at / controllers + 1;
    entry.controller = at % controllers;
    entry.target = targetOf (packed >> 11);
    // map checks the code again, so a target that no longer resolves is not counted as learned.
    if (! map (entry.channel, entry.controller, entry.target))
        return false;
    lastLearned = entry;
    ++learnedCount;
    return true;
}

juce::RangedAudioParameter* MidiMap::takeMoved()
{
    const int index = moved.exchange (-1, std::memory_order_relaxed);
    return index >= 0 && index < (int) all.size() ? all[(size_t) index] : nullptr;
}

bool MidiMap::map (int channel, int controller, const Target& target)
{
    const int code = codeOf (target);
    // Channels are 1-based here and slots 0-based; slot turns channel 1, controller 0 into 0.
    if (channel < 1 || channel > channels || ! learnable (controller) || code < 0)
        return false;
    // One controller per target: learning again moves it.
    for (auto& entry : table)
        if (entry.load() == code)
            entry.store (-1);
    table[(size_t) slot (channel, controller)].store (code);
    return true;
}

void MidiMap::clear (int channel, int controller)
{
    // Unlike map, this takes any controller number in 0..127.
    if (channel >= 1 && channel <= channels && controller >= 0 && controller < controllers)
        table[(size_t) slot (channel, controller)].store (-1);
}

void MidiMap::clearAll()
{
    for (auto& entry : table)
        entry.store (-1);
}

std::vector<MidiMap::Entry> MidiMap::entries() const
{
    std::vector<Entry> result;
    // Entries come out channel by channel, controllers ascending.
    for (int at = 0; at < channels * controllers; ++at)
        if (const int code = table[(size_t) at].load(); code >= 0)
            result.push_back ({ at / controllers + 1, at % controllers, targetOf (code) });
    return result;
}

std::vector<MidiMap::Entry> MidiMap::entriesFor (const Target& target) const
{
    std::vector<Entry> result;
    for (const auto& entry : entries())
        if (entry.target == target)
            result.push_back (entry);
    return result;
}

juce::ValueTree MidiMap::toTree() const
{
    juce::ValueTree tree (treeType);
    for (const auto& entry : entries())
    {
        juce::ValueTree map ("MAP");
        map.setProperty ("ch", entry.channel, nullptr);
        map.setProperty ("cc", entry.controller, nullptr);
        // A follow target is written as "base", a fixed one as "id", and fromTree tells them apart
        // by which is present.
        map.setProperty (entry.target.followsTrack ? "base" : "id", entry.target.id, nullptr);
        tree.appendChild (map, nullptr);
    }
    return tree;
}

void MidiMap::fromTree (const juce::ValueTree& tree)
{
    // Reading replaces the table, so entries missing from the tree end unmapped.
    clearAll();
    for (const auto& child : tree)
    {
        if (! child.hasType ("MAP"))
            continue;
        const auto number = [&child] (const char* name, int& value)
        {
            const auto text = child.getProperty (name).toString().trim();
            // Only digits pass, so negative, signed or empty values drop the entry; map then
            // rejects channels outside 1..16, unlearnable controllers and unknown targets.
            if (text.isEmpty() || ! text.containsOnly ("0123456789"))
                return false;
            value = text.getIntValue();
            return true;
        };
        int channel = 0, controller = 0;
        if (! number ("ch", channel) || ! number ("cc", controller))
            continue;
        // When a child has both properties, "base" wins.
        const bool followsTrack = child.hasProperty ("base");
        map (channel, controller,
             { child.getProperty (followsTrack ? "base" : "id").toString(), followsTrack });
    }
}
