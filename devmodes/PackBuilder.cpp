/*
 * Builds pack content offline from a JSON spec named by the environment, each item on its own
 * freshly made processor: calibrated track presets, multis assembled from those presets, and
 * normalized demonstration WAVs. Pack and multi building share render and calibrate: render plays
 * notes for a fixed number of blocks and measures loudness in a window, and calibrate rescales one
 * parameter from that measure until it lands near a target. Multis read the track presets that
 * buildPack wrote into the same folder, told apart from multis by the "M" file prefix, so packs
 * are built before multis. runIfRequested runs at most one mode, checking demos, then multis, then
 * pack.
 */
#include "devmodes/PackBuilder.h"

#include "library/SampleFiles.h"
#include "library/StateFormat.h"
#include "platform/Paths.h"
#include "presets/Instrument.h"

#include <cmath>
#include <cstdio>

namespace PackBuilder
{
namespace
{
// Fixed render format: 48 kHz in 512-sample blocks; both render and renderDemos prepare the
// processor with these values.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// At these settings 843 blocks last 843*512/48000 ≈ 8.99 s, and the note-off at block 562 comes at
// ≈ 5.99 s.
constexpr int totalBlocks = 843, releaseBlock = 562;

juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Lines are joined with "\n" and written with "\r\n" as the line ending; this returns false when
// the file cannot be replaced.
bool writeReport (const juce::File& file, const juce::StringArray& lines)
{
    return file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\r\n");
}

// Only int, int64 and double count as numbers; a numeric string such as "3" does not.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// A missing key and a non-numeric value both give the fallback, so code that must reject
// non-numbers checks isNumber separately, as the validation steps do.
double number (const juce::var& object, const char* key, double fallback)
{
    const auto v = object.getProperty (key, {});
    return isNumber (v) ? (double) v : fallback;
}

// A name from a pack, multi or demo file as a file name that stays in its folder.
juce::String safeName (const juce::String& name)
{
    // Each ".." is removed after legalizing, so " a..b " becomes "ab"; callers treat an empty
    // result as an unusable name.
    const auto legal = juce::File::createLegalFileName (name.trim()).trim();
    return legal.contains ("..") ? legal.replace ("..", "") : legal;
}

// An output folder from the environment: a non-empty absolute path, or nothing.
juce::File folderFrom (const juce::String& path)
{
    // A relative or empty path gives the default juce::File, which runIfRequested compares against
    // to fail the run.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void applyParams (Instrument& p, const juce::var& params)
{
    // Only numeric properties are applied, each with its property name as the parameter id; other
    // values, or a params value that is not an object, are skipped.
    if (auto* object = params.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (isNumber (property.value))
                p.setParameterValue (property.name.toString(), (float) (double) property.value);
}

// Renders, then moves `id` by the difference to the target until within 1 dB.
Level calibrate (Instrument& p, const juce::String& id, double target, float low, float high, int adjustments,
                 const juce::Array<int>& notes, double from, double to, bool releaseBetween)
{
    auto level = render (p, notes, from, to);
    // Stops after `adjustments` retries, on near-silence (-90 dB or below), or once within 1 dB.
    // Example: target -18, measured -24, difference 6, factor 10^(6/20) ≈ 1.995, so a value of 0.5
    // becomes about 0.998 before clamping to [low, high].
    for (int i = 0; i < adjustments && level.loudness > -90.0 && std::abs (level.loudness - target) > 1.0;
         ++i)
    {
        const float g = p.valueFor (juce::StringRef (id));
        const double difference = target - level.loudness;
        // The factor drops to 0 only when the measure is at least 100 dB above the target.
        const float factor = difference <= -100.0 ? 0.0f : (float) std::pow (10.0, difference / 20.0);
        p.setParameterValue (id, juce::jlimit (low, high, g * factor));
        // With releaseBetween, latches are released after each change and once more before
        // returning.
        if (releaseBetween)
            p.releaseKeyLatches();
        // Each render re-prepares the processor, so the returned level is from the last render
        // after the last change.
        level = render (p, notes, from, to);
    }
    if (releaseBetween)
        p.releaseKeyLatches();
    return level;
}

juce::String padRight (const juce::String& s, int width)
{
    // Pads with spaces to width; a longer string is kept whole and pushes the later columns of its
    // report row to the right.
    return s.paddedRight (' ', width).substring (0, std::max (width, s.length()));
}

juce::String padLeft (const juce::String& s, int width)
{
    return s.paddedLeft (' ', width);
}

juce::var readSpec (const juce::File& spec)
{
    // A path that is not a regular file, or a file of 1 MiB or more, gives a void var whose
    // property lookups return defaults, so callers then find no presets, multis or demos.
    return Paths::isRegularFile (spec) && spec.getSize() < (1 << 20)
               ? juce::JSON::parse (spec.loadFileAsString())
               : juce::var();
}

// A regular file that a reader opens and that claims some audio: checked before anything is
// deleted, without decoding the whole file.
bool isReadableAudio (const juce::File& file)
{
    if (! Paths::isRegularFile (file))
        return false;
    juce::AudioFormatManager formats;
    SampleFiles::registerFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A reader that opens but reports zero length counts as unreadable; the reader is released on
    // return.
    return reader != nullptr && reader->lengthInSamples > 0;
}

// Why a pack entry cannot be built, or empty when it can.
juce::String entryProblem (const juce::var& entry, const juce::File& packFolder)
{
    const auto name = entry.getProperty ("name", {}).toString();
    const auto sample = entry.getProperty ("sample", {}).toString();
    if (safeName (name).isEmpty())
        return "a preset without a usable name";
    // The sample must be a bare name: empty, any "..", or any slash rejects it before the file is
    // looked for under Samples/ with ".wav" appended.
    if (sample.isEmpty() || sample.contains ("..") || sample.containsAnyOf ("/\\") ||
        ! isReadableAudio (packFolder.getChildFile ("Samples").getChildFile (sample + ".wav")))
        return name + ": sample not found " + sample + ".wav";
    // Absent keys are accepted because the pack-wide values apply; present ones must be numeric.
    for (const auto* key : { "measureFrom", "measureTo" })
        if (entry.hasProperty (key) && ! isNumber (entry.getProperty (key, {})))
            return name + ": " + key + " is not a number";
    // A notes value that is not an array is not checked here and is ignored later, leaving the
    // default notes.
    if (const auto* notes = entry.getProperty ("notes", {}).getArray())
        for (const auto& n : *notes)
            if (! isNumber (n))
                return name + ": a note is not a number";
    return {};
}
} // namespace

std::unique_ptr<Instrument> freshProcessor()
{
    // Every parameter is set back to its default through the host-notifying path before the seeds
    // are fixed.
    auto p = std::make_unique<Instrument>();
    for (auto* parameter : p->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    // The same build gives the same files: every render starts from the same randomness.
    p->setRandomSeeds (0x5eed);
    return p;
}

Level render (Instrument& p, const juce::Array<int>& notes, double measureFrom, double measureTo)
{
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Worked window: from 1.0 and to 6.0 give first = floor(93.75) = 93 and end =
    // min(floor(562.5), 562) = 562, so blocks 93 to 561 are measured; the cut at the note-off
    // block keeps the release out of the loudness.
    const int first = (int) std::floor (measureFrom * rate / blockSize);
    const int end = std::min ((int) std::floor (measureTo * rate / blockSize), releaseBlock);
    double sum = 0.0;
    int count = 0;
    Level level;
    for (int j = 0; j < totalBlocks; ++j)
    {
        midi.clear();
        for (int note : notes)
        {
            // Every note starts at sample 0 of block 0 with velocity 102 and stops at the start of
            // block 562, its pitch clamped to 0..127.
            if (j == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, note), (juce::uint8) 102),
                               0);
            if (j == releaseBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, note), (juce::uint8) 0),
                               0);
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        // The peak covers every block, release tail included, unlike the loudness.
        level.peak = std::max (level.peak, buffer.getMagnitude (0, blockSize));
        if (j >= first && j < end)
            for (int c = 0; c < 2; ++c)
            {
                const float rms =
                    buffer.getRMSLevel (std::min (c, buffer.getNumChannels() - 1), 0, blockSize);
                // Both channels' block RMS values are squared and summed, so the result is the
                // power mean over channels and blocks.
                sum += (double) rms * rms;
                ++count;
            }
    }
    // max(count, 1) keeps an empty window (for instance a measureFrom past 5.99 s) from dividing
    // by zero; such a window then reads as -100 dB.
    const double mean = std::sqrt (sum / std::max (count, 1));
    level.loudness = mean > 0.0 ? std::max (20.0 * std::log10 (mean), -100.0) : -100.0;
    return level;
}

//==============================================================================
bool buildPack (const juce::File& spec, const juce::File& packFolder)
{
    // Each built preset adds a row under these columns, each failure a "FAIL  " line.
    juce::StringArray report{
        "preset                         sample                        gain   rms dB   peak"
    };
    // Without the folder there is nowhere to write the report, so this returns false and writes
    // nothing.
    if (! packFolder.isDirectory())
        return false;
    const auto reportFile = packFolder.getChildFile ("build-report.txt");
    const auto json = readSpec (spec);
    const auto* presets = json.getProperty ("presets", {}).getArray();
    // Pack-wide defaults: a -18 dB target and a window from 1 to 6 s; each entry may override the
    // window.
    const double target = number (json, "target", -18.0);
    const double from = number (json, "measureFrom", 1.0), to = number (json, "measureTo", 6.0);

    // The whole pack file first: nothing is deleted or written for one that does not hold
    // together or that has no entry that can be built. A single entry that cannot (a missing
    // sample) only gets its FAIL line below.
    juce::StringArray problems;
    if (presets == nullptr)
        problems.add ("no presets");
    for (const auto* key : { "target", "measureFrom", "measureTo" })
        if (json.hasProperty (key) && ! isNumber (json.getProperty (key, {})))
            problems.add (juce::String (key) + " is not a number");
    // One usable entry is enough to go on; only when none is are the reasons for every entry
    // listed.
    bool anyUsable = false;
    if (presets != nullptr)
        for (const auto& entry : *presets)
            anyUsable = anyUsable || entryProblem (entry, packFolder).isEmpty();
    if (presets != nullptr && ! anyUsable)
        for (const auto& entry : *presets)
            problems.add (entryProblem (entry, packFolder));
    // An empty presets array leaves anyUsable false but adds no entry reasons, so it is reported
    // here.
    if (presets != nullptr && presets->isEmpty())
        problems.add ("no presets");
    if (! problems.isEmpty())
    {
        for (const auto& problem : problems)
            report.add ("FAIL  " + problem);
        writeReport (reportFile, report);
        return false;
    }

    // Old track presets go only after validation passes; files starting with "M" are multis and
    // stay. The files written below start with two digits, so they never take that prefix.
    for (const auto& old : packFolder.findChildFiles (juce::File::findFiles, false, "*.velmora"))
        if (! old.getFileName().startsWith ("M"))
            old.deleteFile();

    // n only grows after a successful write, so file numbers stay contiguous ("01", "02", ...)
    // when entries fail, and n > 1 means at least one preset was written.
    int n = 1;
    for (const auto& entry : *presets)
    {
        const auto name = entry.getProperty ("name", {}).toString();
        const auto sample = entry.getProperty ("sample", {}).toString();
        // Checked again per entry, since a pack may mix usable and unusable entries.
        if (const auto problem = entryProblem (entry, packFolder); problem.isNotEmpty())
        {
            report.add ("FAIL  " + problem);
            continue;
        }
        auto p = freshProcessor();
        if (! p->loadSample (0, packFolder.getChildFile ("Samples").getChildFile (sample + ".wav"), true))
        {
            report.add ("FAIL  " + name + ": sample not found " + sample + ".wav");
            continue;
        }
        applyParams (*p, entry.getProperty ("params", {}));
        // Default notes; a notes array replaces them entirely, so an empty array renders silence,
        // which calibrate leaves at -100 dB without adjusting.
        juce::Array<int> notes{ 60, 67 };
        if (const auto* list = entry.getProperty ("notes", {}).getArray())
        {
            notes.clear();
            for (const auto& note : *list)
                notes.add ((int) (double) note);
        }
        // The gain is calibrated within 0.05 to 2 with at most four changes; an entry's
        // measureFrom and measureTo override the pack's.
        const auto level =
            calibrate (*p, "gain", target, 0.05f, 2.0f, 4, notes, number (entry, "measureFrom", from),
                       number (entry, "measureTo", to), false);
        auto tree = p->getPresetManager().createTrackPreset (0);
        // The stored sample path is relative to the pack folder.
        tree.setProperty ("samplePath", "Samples/" + sample + ".wav", nullptr);
        const auto file = packFolder.getChildFile (juce::String (n).paddedLeft ('0', 2) + " " +
                                                   safeName (name) + ".velmora");
        if (! PresetManager::writeXml (tree, file))
        {
            report.add ("FAIL  " + name + ": cannot write " + file.getFileName());
            continue;
        }
        ++n;
        const float gain = p->valueFor ("gain");
        // QUIET when still more than 3 dB under target (e.g. -21.5 against -18); otherwise LIMITED
        // when the peak passed 0.99. QUIET wins when both hold.
        const auto flag = level.loudness < target - 3.0 ? "  QUIET" : level.peak > 0.99f ? "  LIMITED" : "";
        // Row: name in 30 columns, a space, sample in 29, then gain with two decimals, loudness
        // with one and peak with two, each right-aligned.
        report.add (padRight (name, 30) + " " + padRight (sample, 29) + padLeft (juce::String (gain, 2), 5) +
                    padLeft (juce::String (level.loudness, 1), 9) +
                    padLeft (juce::String (level.peak, 2), 7) + flag);
    }
    // A run that wrote no preset at all failed, whatever its report says.
    return writeReport (reportFile, report) && n > 1;
}

//==============================================================================
bool buildMultis (const juce::File& spec, const juce::File& packFolder)
{
    juce::StringArray report{ "multi                          tracks  master   rms dB   peak" };
    if (! packFolder.isDirectory())
        return false;
    const auto json = readSpec (spec);
    const auto* multis = json.getProperty ("multis", {}).getArray();
    if (multis == nullptr)
    {
        report.add ("FAIL  no multis");
        writeReport (packFolder.getChildFile ("build-report-multi.txt"), report);
        return false;
    }
    // Multis default to a -16 dB target with the same 1 to 6 s window, and entries cannot override
    // the window.
    const double target = number (json, "target", -16.0);
    const double from = number (json, "measureFrom", 1.0), to = number (json, "measureTo", 6.0);

    // Candidates are every non-"M" preset in the folder, sorted so that a name shared by several
    // files resolves to the first in sort order.
    juce::Array<juce::File> trackPresets;
    for (const auto& f : packFolder.findChildFiles (juce::File::findFiles, false, "*.velmora"))
        if (! f.getFileName().startsWith ("M"))
            trackPresets.add (f);
    trackPresets.sort();

    // Every number a number and every multi named, before the old multis are deleted.
    for (const auto& entry : *multis)
    {
        // The run stops at the first multi without a usable name or with a non-numeric track
        // value, writing only the header and that FAIL line and deleting nothing.
        bool usable = safeName (entry.getProperty ("name", {}).toString()).isNotEmpty();
        if (const auto* tracks = entry.getProperty ("tracks", {}).getArray())
            for (const auto& track : *tracks)
                for (const auto* key : { "input", "hold", "keylo", "keyhi", "pan", "send", "level" })
                    usable = usable && (! track.hasProperty (key) || isNumber (track.getProperty (key, {})));
        if (! usable)
        {
            report.add ("FAIL  " + entry.getProperty ("name", {}).toString() +
                        ": a value is not a number, or no name");
            writeReport (packFolder.getChildFile ("build-report-multi.txt"), report);
            return false;
        }
    }
    // Every old multi is deleted once all entries validate, including ones this run then fails to
    // write; an empty multis array also gets here and leaves a report with only its header.
    for (const auto& old : packFolder.findChildFiles (juce::File::findFiles, false, "M*.velmora"))
        old.deleteFile();

    int n = 1;
    for (const auto& entry : *multis)
    {
        const auto name = entry.getProperty ("name", {}).toString();
        auto p = freshProcessor();
        auto& presets = p->getPresetManager();
        const auto* tracks = entry.getProperty ("tracks", {}).getArray();
        bool complete = true;
        // More than four tracks: the extra ones are ignored.
        for (int i = 0; tracks != nullptr && i < std::min (tracks->size(), Tracks::count); ++i)
        {
            const auto& track = tracks->getReference (i);
            const auto preset = track.getProperty ("preset", {}).toString();
            juce::File found;
            for (const auto& f : trackPresets)
                if (PresetManager::displayNameFor (f) == preset)
                {
                    found = f;
                    break;
                }
            const auto xml = Paths::isRegularFile (found) ? StateFormat::readXmlFile (found) : nullptr;
            // A missing or unreadable preset fails the whole multi: nothing is written for it and
            // its number is not used.
            if (xml == nullptr)
            {
                report.add ("FAIL  " + name + ": preset not found " + preset);
                complete = false;
                break;
            }
            // The track being filled is made the selected track before its preset is applied.
            p->selectedTrack = i;
            presets.applyTrackPreset (i, juce::ValueTree::fromXml (*xml), packFolder, preset,
                                      packFolder.getFileName(), true);
            for (const auto* base : { "input", "hold", "keylo", "keyhi", "pan", "send" })
            {
                // A key not given keeps the parameter's default, not 0 (a missing keyhi is 127).
                auto* parameter = p->getValueTreeState().getParameter (Tracks::id (i, base));
                // The default is mapped from the parameter's normalized value back into its real
                // range; an id with no parameter falls back to 0.
                const double fallback =
                    parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0;
                p->setParameterValue (Tracks::id (i, base), (float) number (track, base, fallback));
            }
            const auto gainId = Tracks::id (i, "gain");
            // level scales the gain the preset just set instead of replacing it: a preset gain of
            // 0.8 with level 0.5 gives 0.4, and no level keeps 0.8.
            p->setParameterValue (gainId,
                                  (float) number (track, "level", 1.0) * p->valueFor (i, Tracks::Base::gain));
        }
        if (! complete)
            continue;
        // Shared "space" parameters are applied after all tracks and before the master is
        // calibrated.
        applyParams (*p, entry.getProperty ("space", {}));
        // Calibration plays from track 0; the multi's own selection is set afterwards from
        // "select", clamped to 0..3.
        p->selectedTrack = 0;
        const auto level =
            calibrate (*p, "master", target, 0.3f, 1.5f, 3, { 48, 60, 67, 72 }, from, to, true);
        p->selectedTrack = juce::jlimit (0, 3, (int) number (entry, "select", 0.0));

        // Runs before copyState, so whatever it stores is in the copied tree.
        p->writeSequencerState();
        auto tree = p->getValueTreeState().copyState();
        // Sample paths inside the pack folder become relative to it, e.g. <pack>/Samples/a.wav
        // becomes Samples/a.wav; paths elsewhere stay as they were.
        for (int t = 0; t < Tracks::count; ++t)
        {
            const auto key = Tracks::id (t, "samplePath");
            if (tree.hasProperty (key))
            {
                const juce::File source (tree.getProperty (key).toString());
                if (source.isAChildOf (packFolder))
                    tree.setProperty (key, source.getRelativePathFrom (packFolder), nullptr);
            }
        }
        // These properties mark the file as a multi and carry its selection, idea text and name.
        tree.setProperty ("multi", true, nullptr);
        tree.setProperty ("selectedTrack", p->selectedTrack.load(), nullptr);
        tree.setProperty ("multiIdea", entry.getProperty ("idea", {}).toString(), nullptr);
        tree.setProperty ("multiName", name, nullptr);
        const auto file = packFolder.getChildFile ("M" + juce::String (n).paddedLeft ('0', 2) + " " +
                                                   safeName (name) + ".velmora");
        if (! PresetManager::writeXml (tree, file))
        {
            report.add ("FAIL  " + name + ": cannot write " + file.getFileName());
            continue;
        }
        ++n;
        // The tracks column counts every listed track, including any beyond the ones used.
        report.add (padRight (name, 30) + padLeft (juce::String (tracks != nullptr ? tracks->size() : 0), 7) +
                    padLeft (juce::String (p->valueFor ("master"), 2), 8) +
                    padLeft (juce::String (level.loudness, 1), 9) +
                    padLeft (juce::String (level.peak, 2), 7));
    }
    // Failed multis do not make the result false; only a failed report write does.
    return writeReport (packFolder.getChildFile ("build-report-multi.txt"), report);
}

//==============================================================================
bool renderDemos (const juce::File& spec, const juce::File& outputFolder)
{
    juce::StringArray report;
    // createDirectory also succeeds when the folder exists; failing here leaves no report.
    if (! outputFolder.createDirectory())
        return false;
    const auto json = readSpec (spec);
    const auto* demos = json.getProperty ("demos", {}).getArray();
    for (int d = 0; demos != nullptr && d < demos->size(); ++d)
    {
        const auto& demo = demos->getReference (d);
        const auto name = safeName (demo.getProperty ("name", {}).toString());
        const auto presetName = demo.getProperty ("preset", {}).toString();
        const double length = number (demo, "length", 0.0);
        // !(length > 0.0) also rejects NaN; a name that is empty after safeName fails here as
        // well.
        if (name.isEmpty() || ! (length > 0.0) || length > 600.0)
        {
            report.add ("FAIL " + name + ": length must be between 0 and 600 seconds");
            continue;
        }
        auto p = freshProcessor();
        auto& presets = p->getPresetManager();
        // The preset list is refreshed before the lookup, and the first preset whose name matches
        // exactly is loaded.
        presets.refreshUserPresets();
        int index = -1;
        for (int i = 0; i < presets.getNumPresets() && index < 0; ++i)
            if (presets.getPresetName (i) == presetName)
                index = i;
        if (index < 0)
        {
            report.add ("FAIL " + name + ": preset not found " + presetName);
            continue;
        }
        presets.loadPreset (index);
        applyParams (*p, demo.getProperty ("params", {}));
        p->prepareToPlay (rate, blockSize);

        struct Event
        {
            int64_t at;
            juce::var value;
        };
        std::vector<Event> events;
        if (const auto* list = demo.getProperty ("events", {}).getArray())
            for (const auto& e : *list)
            {
                // [time, type, a, b]: "on" and "param" need all four, "off" and "select" three.
                const auto type = e.isArray() && e.size() >= 2 ? e[1].toString() : juce::String();
                // Unknown types get needed 0 and are dropped, as are arrays too short for their
                // type, non-numeric times and times outside 0 to length.
                const int needed = type == "on" || type == "param"     ? 4
                                   : type == "off" || type == "select" ? 3
                                                                       : 0;
                const double time = needed > 0 && isNumber (e[0]) ? (double) e[0] : -1.0;
                if (needed > 0 && e.size() >= needed && std::isfinite (time) && time >= 0.0 && time <= length)
                    events.push_back ({ (int64_t) std::floor (time * rate), e });
            }
        // Stable: a note-off and a note-on at the same moment keep their written order.
        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b) { return a.at < b.at; });

        // Example: a 10 s demo gives 480000 frames, so 937 full blocks and a last block of 256.
        const int frames = (int) std::floor (length * rate);
        juce::AudioBuffer<float> result (2, frames);
        result.clear();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int start = 0; start < frames; start += blockSize)
        {
            const int n = std::min (blockSize, frames - start);
            midi.clear();
            // Every event whose frame falls before this block's end is handled now; notes go in at
            // their offset, clamped to 0..n-1, while "select" and "param" take effect for the
            // whole block because they run before processBlock.
            for (; next < events.size() && events[next].at < start + n; ++next)
            {
                const auto& e = events[next].value;
                const int offset = (int) juce::jlimit<int64_t> (0, n - 1, events[next].at - start);
                const auto type = e[1].toString();
                // The velocity b runs 0..1 and is scaled to 0..127 and rounded (0.8 gives 102);
                // the note number is masked to 7 bits, so 130 plays as 2.
                if (type == "on")
                    midi.addEvent (
                        juce::MidiMessage::noteOn (1, (int) e[2] & 127,
                                                   (juce::uint8) juce::jlimit (
                                                       0, 127, (int) std::nearbyint ((double) e[3] * 127.0))),
                        offset);
                else if (type == "off")
                    midi.addEvent (juce::MidiMessage::noteOff (1, (int) e[2] & 127, (juce::uint8) 0), offset);
                else if (type == "select")
                    p->selectedTrack = juce::jlimit (0, 3, (int) e[2]);
                else if (type == "param" && isNumber (e[3]))
                    p->setParameterValue (e[2].toString(), (float) (double) e[3]);
            }
            // Resized without reallocating, so a short last block reuses the 512-sample storage.
            block.setSize (2, n, false, false, true);
            block.clear();
            p->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, start, block, std::min (c, block.getNumChannels() - 1), 0, n);
        }

        // Normalizes so the largest sample becomes 0.8912509: a peak of 0.5 is multiplied by about
        // 1.78. Results with a peak of 0.0001 or less are left unscaled.
        const float peak = result.getMagnitude (0, frames);
        if (peak > 0.0001f)
            result.applyGain (0.8912509f / peak);
        // Fades the last 120000 frames (2.5 s at 48 kHz) linearly toward zero, or the whole demo
        // when shorter; the final frame keeps 1/fade of its level.
        const int fade = std::min (frames, 120000);
        for (int i = 0; i < fade; ++i)
            for (int c = 0; c < 2; ++c)
                result.setSample (c, frames - fade + i,
                                  result.getSample (c, frames - fade + i) *
                                      (1.0f - (float) i / (float) fade));

        const auto file = outputFolder.getChildFile (name + ".wav");
        // The old file is deleted first, so a failed write leaves no earlier render under this
        // name.
        file.deleteFile();
        bool written = false;
        if (auto stream = file.createOutputStream())
        {
            juce::WavAudioFormat wav;
            if (std::unique_ptr<juce::AudioFormatWriter> writer{
                    wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0) })
            {
                // Once a writer exists it owns the stream, so the unique_ptr lets go of it; if
                // creation fails, the unique_ptr still frees the stream.
                stream.release();
                written = writer->writeFromAudioSampleBuffer (result, 0, frames);
            }
        }
        report.add (written ? "ok   " + name + "  peak before norm " + juce::String (peak, 2)
                            : "FAIL " + name + ": cannot write " + file.getFileName());
    }
    // Failed demos do not fail the run; only the folder or the report can.
    return writeReport (outputFolder.getChildFile ("render-report.txt"), report);
}

bool runIfRequested()
{
    // A run that could not make its folder or write its report fails the app's exit status.
    const auto finish = [] (bool ok, const juce::String& mode, const juce::String& why)
    {
        if (! ok)
        {
            std::fprintf (stderr, "velmorra: FAIL %s: %s\n", mode.toRawUTF8(), why.toRawUTF8());
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->setApplicationReturnValue (1);
        }
        return true;
    };
    const juce::String absolute ("the folder must be a non-empty absolute path");
    // Only one mode runs, checked in the order demos, multis, pack. Spec paths are resolved
    // against the working directory, so absolute ones stay as given.
    if (const auto demos = env ("VELMORA_RENDER_DEMOS"); demos.isNotEmpty())
    {
        const auto folder = folderFrom (env ("VELMORA_DEMO_DIR"));
        if (folder == juce::File())
            return finish (false, "demo rendering", absolute);
        return finish (renderDemos (juce::File::getCurrentWorkingDirectory().getChildFile (demos), folder),
                       "demo rendering", "cannot make " + folder.getFullPathName() + " or write its report");
    }
    if (const auto multis = env ("VELMORA_BUILD_MULTI"); multis.isNotEmpty())
    {
        const auto folder = folderFrom (env ("VELMORA_PACK_DIR"));
        if (folder == juce::File())
            return finish (false, "multi building", absolute);
        return finish (buildMultis (juce::File::getCurrentWorkingDirectory().getChildFile (multis), folder),
                       "multi building",
                       "no pack folder " + folder.getFullPathName() +
                           ", no usable multi, or the report cannot be written");
    }
    // A pack file without its folder is a failed run, not a reason to start the instrument.
    if (const auto pack = env ("VELMORA_BUILD_PACK"); pack.isNotEmpty())
    {
        const auto folder = folderFrom (env ("VELMORA_PACK_DIR"));
        if (folder == juce::File())
            return finish (false, "pack building", absolute);
        return finish (buildPack (juce::File::getCurrentWorkingDirectory().getChildFile (pack), folder),
                       "pack building",
                       "no pack folder " + folder.getFullPathName() +
                           ", no usable preset, or the report cannot be written");
    }
    return false;
}
} // namespace PackBuilder
