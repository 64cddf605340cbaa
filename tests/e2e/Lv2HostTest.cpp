// The built LV2 bundle in a host of our own (lilv), which talks to it the way Ardour and jalv
// do: the transport's position only when it changes, given as bar and beat in the bar with no
// running beat; patch:Get to learn the parameters' values; states restored through the state
// interface. No other LV2 plug-in on the machine is loaded.
#include "engine/VelmoraProcessor.h"
#include "library/Seq.h"
#include "library/Tracks.h"
#include "tests/helpers/SixteenthsState.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The plug-in URI comes from a build-time macro; the host instantiates it at a fixed 48 kHz.
const char* const pluginUri = VELMORRA_LV2_URI;
constexpr double sampleRate = 48000.0;

// Hands out URIDs in the order URIs are first asked for, starting at 1, so 0 is never a valid id.
// The first URI gets 1, the second 2, and asking for the first again gives 1.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        // emplace inserts only when the URI is new, and names.size() + 1 is then the next unused
        // id; for a known URI the existing id is returned and nothing is added.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (names.size() + 1));
        if (added)
            names.emplace_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard lock (mutex);
        // Ids 0 and above the count of names unmap to nullptr.
        return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr;
    }

private:
    std::mutex mutex; // the wrapper may map from its message thread
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> names; // addresses stay put as it grows
};

// What a host reads of one parameter in the bundle's description.
struct Description
{
    // The URI of the declared range, such as atom Int, Float or Bool; left empty when none is
    // declared.
    std::string range;
    // A value that is absent or not a number in the description is NaN.
    double defaultValue = 0.0, minimum = 0.0, maximum = 0.0;
    std::vector<std::pair<std::string, double>> scalePoints;
};

// A value the plug-in reported with patch:Set.
struct Reported
{
    // The URID of the value's atom type, compared against the declared range.
    LV2_URID type = 0;
    // NaN unless the value was a Float, Int or Bool atom.
    double value = 0.0;
};

// Ardour's way of saying where the transport is.
struct Position
{
    // The defaults describe a rolling transport at 120 bpm in 4/4, at bar 0, beat 0, frame 0.
    double speed = 1.0, bpm = 120.0;
    long bar = 0;
    float barBeat = 0.0f, beatsPerBar = 4.0f;
    int beatUnit = 4;
    long frame = 0;
};

// Loads only this plug-in's bundle into a lilv world and instantiates the plug-in with URID map
// and unmap, block-size, sequence-size and sample-rate options. Then it connects every port to
// buffers it owns and activates the plug-in. If the plug-in or its instance is missing, ready() is
// false and no other method may be used.
class Host
{
public:
    // maxBlock is both the declared maximum block length and the length of each audio buffer, so
    // run() must never be given more frames than this.
    explicit Host (int32_t maxBlockIn) : maxBlock (maxBlockIn)
    {
        world = lilv_world_new();
        auto* bundle = lilv_new_file_uri (world, nullptr, VELMORRA_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        // Captureless lambdas convert to the plain function pointers LV2 expects; the handle is
        // this host's UridMap.
        mapFeature = { &urids, [] (LV2_URID_Map_Handle h, const char* u)
                       { return static_cast<UridMap*> (h)->map (u); } };
        unmapFeature = { &urids, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                         { return static_cast<UridMap*> (h)->unmap (id); } };
        const auto atomInt = map (LV2_ATOM__Int), atomFloat = map (LV2_ATOM__Float);
        // Each option points at a member of this object; the plug-in may read them, and the
        // features, only while the Host stays alive.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt,
                      &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt,
                      &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt,
                      &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat,
                      &sampleRateOption },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        // boundedBlockLength carries no data; it tells the plug-in that blocks stay within the
        // announced minimum and maximum.
        featureList = { { LV2_URID__map, &mapFeature },
                        { LV2_URID__unmap, &unmapFeature },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : featureList)
            features.push_back (&f);
        // LV2 requires the feature list to end with a null pointer.
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;
        connectPorts();
        lilv_instance_activate (instance);
    }

    // The instance is deactivated before it is freed, and the world is freed last because the
    // plugin description belongs to it.
    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool ready() const { return instance != nullptr; }
    LV2_URID map (const char* uri) { return urids.map (uri); }

    // Gathers each parameter the plug-in lists as patch:writable, keyed by its URI, with its
    // range, default, minimum, maximum and labelled scale points, as a host would read them to
    // build controls.
    std::map<std::string, Description> describeParameters()
    {
        std::map<std::string, Description> result;
        auto* pluginNode = lilv_new_uri (world, pluginUri);
        // Loads the plug-in's own data files so that the parameter properties can be queried.
        lilv_world_load_resource (world, pluginNode);
        auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
        auto* range = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
        auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        auto* value = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        auto* def = lilv_new_uri (world, LV2_CORE__default);
        auto* min = lilv_new_uri (world, LV2_CORE__minimum);
        auto* max = lilv_new_uri (world, LV2_CORE__maximum);
        auto* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
        const auto number = [&] (const LilvNode* subject, const LilvNode* predicate)
        {
            auto* node = lilv_world_get (world, subject, predicate, nullptr);
            // Integers and floats are both widened to double; a missing or non-numeric node gives
            // NaN.
            const double v = node == nullptr             ? std::nan ("")
                             : lilv_node_is_int (node)   ? (double) lilv_node_as_int (node)
                             : lilv_node_is_float (node) ? (double) lilv_node_as_float (node)
                                                         : std::nan ("");
            lilv_node_free (node);
            return v;
        };

        auto* parameters = lilv_world_find_nodes (world, pluginNode, writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, i);
            Description d;
            if (auto* r = lilv_world_get (world, parameter, range, nullptr))
            {
                d.range = lilv_node_as_uri (r);
                lilv_node_free (r);
            }
            d.defaultValue = number (parameter, def);
            d.minimum = number (parameter, min);
            d.maximum = number (parameter, max);
            auto* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);
            LILV_FOREACH (nodes, j, points)
            {
                const auto* point = lilv_nodes_get (points, j);
                auto* l = lilv_world_get (world, point, label, nullptr);
                // A scale point without a label is stored with an empty label.
                d.scalePoints.emplace_back (l != nullptr ? lilv_node_as_string (l) : "",
                                            number (point, value));
                lilv_node_free (l);
            }
            lilv_nodes_free (points);
            result[lilv_node_as_uri (parameter)] = d;
        }
        lilv_nodes_free (parameters);
        for (auto* n : { pluginNode, writable, range, label, value, def, min, max, scalePoint })
            lilv_node_free (n);
        return result;
    }

    // Restores a state through the plug-in's state interface, as a host does with a preset.
    bool restore (const juce::MemoryBlock& state)
    {
        // Returns false when the plug-in offers no state interface.
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (iface == nullptr)
            return false;
        // The state is passed as base64 text in a String atom under the key "<plugin
        // URI>:StateString". The text is kept in a member so the pointer handed back stays valid
        // after the callback returns.
        restoreText = state.toBase64Encoding().toStdString();
        restoreKey = map ((std::string (pluginUri) + ":StateString").c_str());
        restoreType = map (LV2_ATOM__String);
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<Host*> (handle);
            // Any key other than the state string is answered with nullptr, meaning not stored.
            if (key != self.restoreKey)
                return nullptr;
            *size = self.restoreText.size() + 1;
            *type = self.restoreType;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // The size counts the terminating null, as LV2 string atoms include it.
            return self.restoreText.c_str();
        };
        return iface->restore (lilv_instance_get_handle (instance), retrieve, this, 0, features.data()) ==
               LV2_STATE_SUCCESS;
    }

    // One block of `frames`; `position` is sent first when given, `askValues` sends patch:Get.
    // Returns the parameter values the plug-in reported in this block.
    // `ask` sends patch:Get: for that property, or for all when empty.
    std::map<std::string, Reported> run (uint32_t frames, const std::optional<Position>& position = {},
                                         const std::optional<std::string>& ask = {})
    {
        // Every event written below carries frame time 0, the start of the block. The position
        // object comes first, then the patch:Get, when either is given.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &mapFeature);
        // The input buffer holds 1 << 15 uint64 words, which is 262144 bytes, the same as the
        // announced sequenceSize of 1 << 18.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()),
                                   atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        if (position)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, position->frame);
            lv2_atom_forge_key (&forge, map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, (float) position->speed);
            lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat));
            lv2_atom_forge_float (&forge, position->barBeat);
            lv2_atom_forge_key (&forge, map (LV2_TIME__bar));
            lv2_atom_forge_long (&forge, position->bar);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, position->beatUnit);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, position->beatsPerBar);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, (float) position->bpm);
            lv2_atom_forge_pop (&forge, &object);
        }
        if (ask)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            // A patch:Get with no property asks for every parameter; with one, only for that
            // property.
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Get));
            if (! ask->empty())
            {
                lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, map (ask->c_str()));
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // Before each run, the output port is offered as an empty Chunk sized to the whole buffer
        // minus its atom header. The plug-in overwrites this with a Sequence of what it sends.
        out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        out->atom.type = map (LV2_ATOM__Chunk);

        lilv_instance_run (instance, frames);

        std::map<std::string, Reported> reported;
        // If the plug-in wrote no sequence, nothing is counted as reported.
        if (out->atom.type != map (LV2_ATOM__Sequence))
            return reported;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // Only patch:Set objects are collected; other output events are skipped.
            if (object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value,
                                 0);
            // A Set whose property is missing or not a URID, or that has no value, is ignored.
            if (property == nullptr || value == nullptr || property->type != map (LV2_ATOM__URID))
                continue;
            Reported r{ value->type, std::nan ("") };
            if (value->type == map (LV2_ATOM__Float))
                r.value = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            else if (value->type == map (LV2_ATOM__Int) || value->type == map (LV2_ATOM__Bool))
                r.value = reinterpret_cast<const LV2_Atom_Int*> (value)->body;
            // Properties are keyed by their unmapped URI; a second Set for the same property in
            // one block replaces the first.
            if (const char* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                reported[name] = r;
        }
        return reported;
    }

    // Holds maxBlock samples; only the first `frames` of it come from the latest run().
    const std::vector<float>& output (int channel) const { return audioOut[(size_t) channel]; }

private:
    // Gives every port a buffer: audio ports get arrays of maxBlock samples, atom ports get the
    // shared sequence buffers, and control ports get one float each in `controls`, so output
    // controls are written there too.
    void connectPorts()
    {
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        int audioIns = 0, audioOuts = 0;
        // `controls` is sized before any port is connected and never resized afterwards, so the
        // addresses handed to the plug-in stay valid.
        controls.assign (lilv_plugin_get_num_ports (plugin), 0.0f);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            void* data = &controls[i];
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // Audio ports past the second on either side all share the second buffer, because
                // the index stops at 1.
                auto& buffer = input ? audioIn[(size_t) std::min (audioIns++, 1)]
                                     : audioOut[(size_t) std::min (audioOuts++, 1)];
                buffer.assign ((size_t) maxBlock, 0.0f);
                data = buffer.data();
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
                data = input ? atomIn.data() : atomOut.data();
            else if (input)
            {
                // The "enabled" switch reads 1; the rest of the controls 0.
                const auto* symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                controls[i] = std::string (symbol).find ("enabled") != std::string::npos ? 1.0f : 0.0f;
            }
            lilv_instance_connect_port (instance, i, data);
        }
        for (auto* n : { audioClass, atomClass, inputClass })
            lilv_node_free (n);
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    // maxBlock has no default here; the constructor sets it.
    int32_t minBlock = 1, maxBlock, sequenceSize = 1 << 18;
    float sampleRateOption = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    std::array<std::vector<float>, 2> audioIn, audioOut;
    std::vector<float> controls;
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (1 << 15), atomOut = std::vector<uint64_t> (1 << 15);
    std::string restoreText;
    LV2_URID restoreKey = 0, restoreType = 0;
};

// Where sound starts: the first sample past a thousandth of the loudest after at least 20 ms
// below a ten-thousandth of it (between the steps the output is digital silence).
std::vector<double> onsets (const std::vector<float>& audio)
{
    float peak = 0.0f;
    for (float x : audio)
        peak = std::max (peak, std::abs (x));
    std::vector<double> result;
    // At 48 kHz, 20 ms is 960 samples of quiet needed before the next onset can count.
    const auto quietNeeded = (size_t) (0.02 * sampleRate);
    size_t quiet = 0;
    bool armed = true;
    for (size_t i = 0; i < audio.size(); ++i)
    {
        const float a = std::abs (audio[i]);
        // Any sample at or above a ten-thousandth of the peak resets the quiet run.
        quiet = a < 1.0e-4f * peak ? quiet + 1 : 0;
        // Armed from the start, so the first onset needs no silence before it; afterwards a new
        // one needs a full quiet run.
        armed = armed || quiet >= quietNeeded;
        // With a peak of 1.0 the threshold is 0.001; all-zero audio has a zero peak, so no sample
        // passes the strict comparison and no onset is found.
        if (armed && a > 1.0e-3f * peak)
        {
            result.push_back ((double) i);
            armed = false;
        }
    }
    return result;
}
} // namespace

class Lv2Host : public ::testing::Test
{
protected:
    // Each call builds a fresh host and plug-in instance, freeing the previous one, with blocks of
    // up to 4096 frames.
    void SetUp() override
    {
        host = std::make_unique<Host> (4096);
        ASSERT_TRUE (host->ready()) << "the bundle " VELMORRA_LV2_BUNDLE " did not load";
    }
    std::unique_ptr<Host> host;
};

// A host's controls show the values the plug-in reports, typed as the description declares:
// switches, choices with a scale point per choice, whole numbers and plain floats.
TEST_F (Lv2Host, ReportsEveryValueAsDescribed)
{
    const auto described = host->describeParameters();
    ASSERT_GT (described.size(), 100u);
    // The first block reports every described parameter once, and a second block with nothing
    // changed reports none.
    EXPECT_EQ (host->run (256).size(), described.size()) << "every value once at the start";
    EXPECT_TRUE (host->run (256).empty()) << "then only what changes";
    // An empty property string sends patch:Get with no property, which must be answered for all
    // parameters.
    const auto reported = host->run (256, {}, std::string());
    ASSERT_EQ (reported.size(), described.size()) << "patch:Get must be answered for every parameter";
    // A parameter's URI is the plug-in URI, a colon, then the track parameter id; track 0's cutoff
    // is used here.
    const auto cutoff = std::string (pluginUri) + ":" + Tracks::id (0, "cutoff").toStdString();
    const auto one = host->run (256, {}, cutoff);
    EXPECT_EQ (one.size(), 1u);
    EXPECT_EQ (one.count (cutoff), 1u) << "patch:Get for one property answers that one";

    const std::string prefix = std::string (pluginUri) + ":";
    for (const auto& [uri, d] : described)
    {
        SCOPED_TRACE (uri);
        const auto it = reported.find (uri);
        ASSERT_NE (it, reported.end());
        // The reported atom type must equal the declared range once mapped.
        EXPECT_EQ (host->map (d.range.c_str()), it->second.type);
        // The tolerance scales with the default: ±0.001 for defaults up to 1, ±20 for a default of
        // 20000.
        EXPECT_NEAR (it->second.value, d.defaultValue, 1.0e-3 * std::max (1.0, std::abs (d.defaultValue)));
        // A missing minimum or maximum is NaN, so these comparisons cannot pass for it.
        EXPECT_LE (d.minimum, it->second.value);
        EXPECT_GE (d.maximum, it->second.value);
    }

    struct Case
    {
        const char* id;
        const char* range;
        double min, max, def;
        std::vector<std::string> firstLabels;
    };
    // Each case gives a track-0 parameter id, its range, minimum, maximum and default. firstLabels
    // is only checked for its count, and only where choices are expected.
    const Case cases[] = {
        { "ftype", LV2_ATOM__Int, 0, 3, 0, { "LP", "BP" } }, { "hold", LV2_ATOM__Bool, 0, 1, 0, {} },
        { "seqlen", LV2_ATOM__Int, 1, 64, 16, {} },          { "density", LV2_ATOM__Float, 1, 100, 20, {} },
        { "cutoff", LV2_ATOM__Float, 20, 20000, 20000, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto it = described.find (prefix + Tracks::id (0, c.id).toStdString());
        ASSERT_NE (it, described.end());
        EXPECT_EQ (it->second.range, c.range);
        EXPECT_DOUBLE_EQ (it->second.minimum, c.min);
        EXPECT_DOUBLE_EQ (it->second.maximum, c.max);
        EXPECT_NEAR (it->second.defaultValue, c.def, 1.0e-3);
        if (c.firstLabels.empty())
            continue;
        ASSERT_GE (it->second.scalePoints.size(), c.firstLabels.size());
        std::vector<double> values;
        for (const auto& [label, value] : it->second.scalePoints)
            values.push_back (value);
        std::sort (values.begin(), values.end());
        // Sorted scale point values must run 0, 1, 2 and so on without gaps.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ (values[i], (double) i) << "a choice's scale points are its indices";
    }
}

// The sequencer plays in time from one position message in Ardour's form and keeps playing
// through the blocks that bring none, at any block size, in 4/4 and 6/8.
TEST_F (Lv2Host, SequencerFollowsBarAndBeatPositions)
{
    struct Case
    {
        uint32_t block;
        Position start;
        double startQuarters;
    };
    // startQuarters is (bar × beatsPerBar + barBeat) × 4 / beatUnit. In 4/4, bar 1 beat 0.6 gives
    // 4.6. In 6/8, (6 + 1.3) × 4 / 8 gives 3.65. The frame field plays no part.
    const Case cases[] = {
        { 64, { 1.0, 120.0, 0, 0.0f, 4.0f, 4, 0 }, 0.0 },
        { 512, { 1.0, 120.0, 1, 0.6f, 4.0f, 4, 96000 }, 4.6 },
        { 4096, { 1.0, 120.0, 2, 3.1f, 4.0f, 4, 200000 }, 11.1 },
        { 512, { 1.0, 120.0, 1, 1.3f, 6.0f, 8, 0 }, 3.65 }, // 6/8: beats are eighths
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block " + std::to_string (c.block) + ", from quarter " +
                      std::to_string (c.startQuarters));
        // A fresh instance per case, so nothing carries over from the previous case's transport.
        SetUp();
        const auto state = sixteenthsState();
        ASSERT_GT (state.getSize(), 0u);
        // The state is restored before any block runs.
        ASSERT_TRUE (host->restore (state));
        std::vector<float> rendered;
        // Five seconds is 240000 samples. Blocks stop once they reach or pass that, so with
        // 4096-frame blocks 59 blocks render 241664 samples.
        const auto total = (size_t) (5.0 * sampleRate);
        for (size_t done = 0; done < total; done += c.block)
        {
            // Only the first block carries a position; the plug-in must keep time through the rest
            // on its own.
            host->run (c.block, done == 0 ? std::optional (c.start) : std::nullopt);
            rendered.insert (rendered.end(), host->output (0).begin(), host->output (0).begin() + c.block);
        }

        // Every sixteenth from the start on, where the start's quarter note puts it.
        const double samplesPerQuarter = sampleRate * 60.0 / c.start.bpm;
        std::vector<double> expected;
        // The first sixteenth at or after the start: from 4.6 quarters, ceil(18.4) / 4 gives 4.75,
        // expected 0.15 × 24000 = 3600 samples in. The small epsilon keeps a start exactly on the
        // grid, such as 0.0, from rounding up to the next sixteenth.
        for (double q = std::ceil (c.startQuarters * 4.0 - 1.0e-9) / 4.0;; q += 0.25)
        {
            const double at = (q - c.startQuarters) * samplesPerQuarter;
            // Steps in the last 5 ms (240 samples) are not expected, as their sound would be cut
            // off.
            if (at > (double) total - 0.005 * sampleRate)
                break;
            expected.push_back (at);
        }
        const auto heard = onsets (rendered);
        const auto list = [] (const std::vector<double>& v)
        {
            std::string text;
            for (double x : v)
                text += std::to_string ((long) x) + " ";
            return text;
        };
        ASSERT_EQ (heard.size(), expected.size())
            << "heard at " << list (heard) << "\nexpected at " << list (expected);
        // The sound starts a little after the step (attack, grain window); that lag is the same
        // for every step, and no step strays from it by more than a millisecond.
        const double lag = heard[0] - expected[0];
        EXPECT_GE (lag, 0.0);
        // The common lag must stay under 10 ms (480 samples), and each step must stay within 1 ms
        // (48 samples) of it.
        EXPECT_LT (lag, 0.010 * sampleRate);
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR (heard[i] - expected[i], lag, 0.001 * sampleRate) << "step " << i;
    }
}
