/*
 * Lists factory, user, multi and pack presets under one index, with the factory presets first. It
 * loads presets into the processor's parameters and per-track state, and saves track presets and
 * multis as XML files. A track preset holds one track's sound parameters, the shared space
 * effects, and a sample path. A multi is a whole processor state restored at once. Loading and
 * clearing run under the processor's state lock. After each load, save or clear, a fingerprint of
 * the track's sound is stored as "presetClean"; isEdited compares it with the current sound.
 */
#include "presets/PresetManager.h"

#include "engine/VelmoraProcessor.h"
#include "library/StateFormat.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr int numSoundBases = 34;   // start … sync: what a track preset carries
constexpr int firstFactoryBase = 2; // factory presets leave start and end alone
const char* const extension = ".velmora";
// Shared effect ids without a track prefix. A preset changes them only when its target track is
// the only one holding a sample, so one track's preset does not alter what the other tracks play
// through.
const char* const spaceIds[] = { "delay", "time", "feedback", "reverb", "decay", "shimmer", "tone", "mix" };

// The files directly in `folder` whose names end in the preset extension, by full path.
juce::Array<juce::File> presetFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    // The wildcard search may match more loosely, so this keeps only names that end exactly in the
    // extension. Sorting by full path fixes the listing order.
    files.removeIf ([] (const juce::File& f) { return ! f.getFileName().endsWith (extension); });
    files.sort();
    return files;
}

bool readsTrue (const juce::String& text)
{
    // "true", "Yes" and " 1" read as true; an empty string gives a null first character and reads
    // as false.
    const auto first = text.trimStart()[0];
    return first == 't' || first == 'T' || first == 'y' || first == 'Y' || first == '1';
}

bool isMultiFile (const juce::File& file)
{
    const auto root = StateFormat::readXmlFile (file, true);
    return root != nullptr && readsTrue (root->getStringAttribute ("multi"));
}

juce::File resolveIn (const juce::File& folder, const juce::String& path)
{
    // An absolute or "~" path ignores the preset's folder; "~/x.wav" is rebuilt on the full path
    // juce::File gives for "~". Any other path is taken relative to the preset's folder.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return path.startsWithChar ('~')
                   ? juce::File (juce::File ("~").getFullPathName() + path.substring (1))
                   : juce::File (path);
    return folder.getChildFile (path);
}
} // namespace

PresetManager::PresetManager (VelmoraProcessor& p) : processor (p), state (p.getValueTreeState().state)
{
    // Calling musicRoot() here moves a legacy music folder before the first scan.
    folders = { Paths::musicRoot().getChildFile ("Presets"), Paths::musicRoot().getChildFile ("Packs"),
                Paths::systemPacks() };
    refreshUserPresets();
    // A new instrument plays its initial sounds: an edit of them is marked like any other.
    for (int t = 0; t < Tracks::count; ++t)
        markClean (t);
}

void PresetManager::setFolders (const Folders& replacement)
{
    folders = replacement;
    // Indices past the factory presets change with the rescan, so any stored index is stale
    // afterwards.
    refreshUserPresets();
}

//==============================================================================
const PresetManager::Values& PresetManager::cleanWave()
{
    // The shared starting point of the four waveform presets, which pair these values with a
    // built-in waveform.
    static const Values values{ { "position", 0.0f },  { "scan", 1.0f },     { "retrig", 1.0f },
                                { "size", 100.0f },    { "density", 40.0f }, { "spray", 0.0f },
                                { "shape", 0.5f },     { "spread", 0.0f },   { "attack", 3.0f },
                                { "release", 120.0f }, { "velocity", 0.5f } };
    return values;
}

const std::vector<PresetManager::FactoryPreset>& PresetManager::factoryPresets()
{
    // The position in this list is the preset's index, so Init is always index 0. Values not named
    // by an entry are reset to their defaults when it loads.
    static const std::vector<FactoryPreset> presets{
        { "Init", {}, {} },
        { "Sine", cleanWave(), "sine" },
        { "Square", cleanWave(), "square" },
        { "Triangle", cleanWave(), "triangle" },
        { "Saw", cleanWave(), "saw" },
        { "Cloud",
          { { "size", 400 },
            { "density", 30 },
            { "spray", 0.4f },
            { "spread", 0.8f },
            { "detune", 0.1f },
            { "attack", 800 },
            { "release", 3000 },
            { "reverb", 0.5f },
            { "decay", 0.65f },
            { "tone", 0.5f } },
          {} },
        { "Shimmer",
          { { "pitch", 12 },
            { "detune", 0.05f },
            { "size", 250 },
            { "density", 40 },
            { "spread", 1 },
            { "spray", 0.2f },
            { "reverse", 0.3f },
            { "attack", 400 },
            { "release", 2500 },
            { "reverb", 0.6f },
            { "decay", 0.75f },
            { "shimmer", 0.6f },
            { "tone", 0.7f } },
          {} },
        { "Stutter",
          { { "size", 40 },
            { "density", 12 },
            { "spray", 0 },
            { "shape", 0.1f },
            { "attack", 1 },
            { "release", 150 },
            { "spread", 0.3f },
            { "delay", 0.45f },
            { "time", 2 },
            { "feedback", 0.5f },
            { "tone", 0.55f } },
          {} },
        { "Time Stretch",
          { { "scan", 0.25f }, { "size", 180 }, { "density", 25 }, { "spray", 0.02f }, { "spread", 0.2f } },
          {} },
        { "Dust",
          { { "size", 15 },
            { "density", 80 },
            { "spray", 0.8f },
            { "detune", 2 },
            { "spread", 1 },
            { "shape", 0.2f },
            { "reverse", 0.5f },
            { "ftype", 2 },
            { "cutoff", 600 },
            { "reso", 0.2f } },
          {} },
        { "Frozen",
          { { "size", 600 },
            { "density", 20 },
            { "spray", 0.05f },
            { "attack", 1500 },
            { "release", 5000 },
            { "spread", 0.6f } },
          {} },
        { "Reverse Tape",
          { { "reverse", 1 },
            { "scan", -0.5f },
            { "size", 300 },
            { "density", 15 },
            { "detune", 0.15f },
            { "delay", 0.3f },
            { "time", 9 },
            { "feedback", 0.45f },
            { "tone", 0.35f },
            { "reverb", 0.3f },
            { "decay", 0.55f } },
          {} },
        { "Cathedral",
          { { "size", 350 },
            { "density", 25 },
            { "spray", 0.25f },
            { "spread", 0.9f },
            { "attack", 1200 },
            { "release", 6000 },
            { "reverb", 0.85f },
            { "decay", 0.92f },
            { "shimmer", 0.35f },
            { "tone", 0.55f },
            { "mix", 0.65f } },
          {} },
        { "Resonator",
          { { "size", 200 },
            { "density", 30 },
            { "spray", 0.5f },
            { "spread", 0.7f },
            { "ftype", 3 },
            { "cutoff", 261.63f },
            { "keytrack", 1 },
            { "reso", 0.9f },
            { "drive", 0.2f },
            { "attack", 300 },
            { "release", 2500 },
            { "reverb", 0.45f },
            { "decay", 0.7f } },
          {} },
        { "Filter Pluck",
          { { "size", 90 },
            { "density", 40 },
            { "spray", 0.15f },
            { "spread", 0.5f },
            { "cutoff", 250 },
            { "reso", 0.55f },
            { "fenv", 0.7f },
            { "fdecay", 250 },
            { "keytrack", 0.5f },
            { "drive", 0.35f },
            { "attack", 1 },
            { "release", 600 },
            { "delay", 0.3f },
            { "time", 6 },
            { "feedback", 0.4f } },
          {} },
        { "Drift Cloud",
          { { "size", 300 },
            { "density", 25 },
            { "spray", 0.15f },
            { "spread", 0.8f },
            { "attack", 600 },
            { "release", 3000 },
            { "cutoff", 2500 },
            { "reso", 0.3f },
            { "lfo1wave", 5 },
            { "lfo1rate", 0.12f },
            { "lfo1depth", 0.3f },
            { "lfo1dest", 1 },
            { "lfo2wave", 0 },
            { "lfo2rate", 0.25f },
            { "lfo2depth", 0.25f },
            { "lfo2dest", 11 },
            { "reverb", 0.5f },
            { "decay", 0.7f } },
          {} },
        { "Glitch",
          { { "size", 45 },
            { "density", 18 },
            { "shape", 0.15f },
            { "spread", 0.6f },
            { "attack", 1 },
            { "release", 200 },
            { "lfo1wave", 4 },
            { "lfo1rate", 6 },
            { "lfo1depth", 0.6f },
            { "lfo1dest", 1 },
            { "lfo2wave", 4 },
            { "lfo2rate", 3 },
            { "lfo2depth", 0.25f },
            { "lfo2dest", 7 },
            { "delay", 0.35f },
            { "time", 2 },
            { "feedback", 0.45f } },
          {} },
        { "Echo Grains",
          { { "size", 60 },
            { "density", 6 },
            { "spray", 0.3f },
            { "spread", 0.6f },
            { "shape", 0.2f },
            { "delay", 0.6f },
            { "time", 6 },
            { "feedback", 0.65f },
            { "reverb", 0.25f },
            { "decay", 0.6f },
            { "tone", 0.45f } },
          {} },
    };
    return presets;
}

juce::String PresetManager::getProgramName (int index) const
{
    // Only factory presets are host programs; any other index gives an empty name.
    return index >= 0 && index < numFactory() ? factoryPresets()[(size_t) index].name : juce::String();
}

int PresetManager::numFactory()
{
    return (int) factoryPresets().size();
}

juce::String PresetManager::displayNameFor (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto digit = [&name] (int i) { return juce::CharacterFunctions::isDigit (name[i]); };
    // "03 Warm Pad" shows as "Warm Pad" and "M01 Big" as "Big". "12 " (length 3) and "M01 "
    // (length 4) stay as they are.
    if (name.length() > 3 && digit (0) && digit (1) && name[2] == ' ')
        return name.substring (3);
    if (name.length() >= 5 && name[0] == 'M' && digit (1) && digit (2) && name[3] == ' ')
        return name.substring (4);
    return name;
}

// For example, " .hidden" becomes "hidden", because the leading dot and space are trimmed after
// the illegal characters are replaced.
juce::String PresetManager::legalName (const juce::String& typed)
{
    // No hidden files: a name cannot start with a dot (or the spaces before one).
    return juce::File::createLegalFileName (typed.trim()).trimCharactersAtStart (". ").trim();
}

//==============================================================================
void PresetManager::refreshUserPresets()
{
    // Entries are ordered as user track presets, then user multis, then each pack's files in pack
    // order.
    entries.clear();

    for (const auto& file : presetFiles (folders.presets))
        entries.push_back ({ file, displayNameFor (file), "USER", false });

    for (const auto& file : presetFiles (folders.presets.getChildFile ("Multi")))
        entries.push_back ({ file, displayNameFor (file), "MULTI", true });

    // The user's copy of a pack wins over the system's copy of the same name.
    auto packs = folders.packs.findChildFiles (juce::File::findDirectories, false);
    // A system pack is added only when the user has no pack folder with the same name.
    for (const auto& pack : folders.systemPacks.findChildFiles (juce::File::findDirectories, false))
        if (! folders.packs.getChildFile (pack.getFileName()).isDirectory())
            packs.add (pack);
    // Compares the bytes of the names, so capitals sort before small letters: "Zed" comes before
    // "ambient".
    std::sort (packs.begin(), packs.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().toStdString() < b.getFileName().toStdString(); });

    for (const auto& pack : packs)
        for (const auto& file : presetFiles (pack))
            entries.push_back ({ file, displayNameFor (file), pack.getFileName(), isMultiFile (file), true });
}

juce::String PresetManager::getPresetName (int index) const
{
    if (index >= 0 && index < numFactory())
        return factoryPresets()[(size_t) index].name;
    // With the 18 factory presets, index 20 names entries[2]; a negative or too-large index gives
    // an empty name.
    const int k = index - numFactory();
    return k >= 0 && k < (int) entries.size() ? entries[(size_t) k].name : juce::String();
}

juce::String PresetManager::getPresetCategory (int index) const
{
    if (index >= 0 && index < numFactory())
        return "FACTORY";
    const int k = index - numFactory();
    return k >= 0 && k < (int) entries.size() ? entries[(size_t) k].category : juce::String();
}

bool PresetManager::isMulti (int index) const
{
    // A factory index gives a negative k, so factory presets are never multis.
    const int k = index - numFactory();
    return k >= 0 && k < (int) entries.size() && entries[(size_t) k].isMulti;
}

//==============================================================================
bool PresetManager::onlyTrackWithSource (int track) const
{
    // Also true when the given track has no sample itself: only the other tracks matter.
    for (int t = 0; t < Tracks::count; ++t)
        if (t != track && processor.getTrack (t).hasSample.load())
            return false;
    return true;
}

void PresetManager::setParameter (const juce::String& id, float value)
{
    processor.setParameterValue (id, value);
}

void PresetManager::resetParameter (const juce::String& id)
{
    if (auto* p = processor.getValueTreeState().getParameter (id))
    {
        // The gesture brackets the change so a host records the reset as one edit. An unknown id
        // does nothing.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }
}

void PresetManager::loadPreset (int index)
{
    // The lock is taken before the index check, so the check and the load see the same preset
    // list.
    const juce::ScopedLock lock (processor.getStateLock());
    if (index < 0 || index >= getNumPresets())
        return;
    if (index >= numFactory())
    {
        // A copy: loading may refresh nothing today, but the entry must outlive any change.
        const auto entry = entries[(size_t) (index - numFactory())];
        loadFileEntry (entry);
        return;
    }

    const auto& preset = factoryPresets()[(size_t) index];
    // The selected track is clamped, so an out-of-range selection loads onto the nearest track.
    const int t = juce::jlimit (0, Tracks::count - 1, processor.selectedTrack.load());
    const bool alone = onlyTrackWithSource (t);
    const auto& bases = Tracks::bases();

    // Bases 0 and 1 are not reset. Init, which has no values, therefore returns the other sound
    // parameters to their defaults.
    for (int b = firstFactoryBase; b < numSoundBases; ++b)
        resetParameter (Tracks::id (t, bases[b]));
    if (alone)
        for (auto* id : spaceIds)
            resetParameter (id);

    // Track parameters go to the selected track's prefixed id. Any other name is taken as a shared
    // id and set only when the track plays alone.
    for (const auto& [name, value] : preset.values)
    {
        if (Tracks::baseIndex (name) >= 0)
            setParameter (Tracks::id (t, name), value);
        else if (alone)
            setParameter (name, value);
    }

    // The true argument differs from the false used for track and multi files; its meaning is not
    // shown here.
    if (preset.waveform.isNotEmpty())
        processor.loadWaveform (t, preset.waveform, true);
    // Naming the track also marks it clean against the sound just set.
    setTrackName (t, preset.name, "FACTORY");
}

void PresetManager::loadFileEntry (const FileEntry& entry)
{
    // An unreadable file, or XML of another root type, leaves the instrument unchanged and records
    // no failure.
    const auto xml = StateFormat::readXmlFile (entry.file);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || tree.getType() != state.getType())
        return;

    const auto folder = entry.file.getParentDirectory();
    if (! entry.isMulti)
    {
        applyTrackPreset (processor.selectedTrack.load(), tree, folder, entry.name, entry.category,
                          entry.fromPack);
        return;
    }

    // Sources named without a folder sit beside the multi. A pack's multi may only name files
    // inside its pack: any other keeps the track's current source, as a missing file would.
    std::array<juce::String, Tracks::count> wanted;
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto key = Tracks::id (t, "samplePath");
        // Each track's source sits under its own prefixed key in a multi, unlike the unprefixed
        // "samplePath" of a track preset.
        auto path = tree.getProperty (key).toString();
        if (path.isEmpty() || path.startsWith ("builtin:"))
            continue;
        // A relative path such as "drums/kick.wav" becomes an absolute path under the multi's
        // folder before the checks.
        if (! juce::File::isAbsolutePath (path))
            path = folder.getChildFile (path).getFullPathName();
        wanted[(size_t) t] = path;
        // User multis may name any path. A pack's multi needs a regular file inside its folder
        // after links are resolved.
        if (! entry.fromPack ||
            (Paths::isInside (juce::File (path), folder) && Paths::isRegularFile (juce::File (path))))
        {
            tree.setProperty (key, path, nullptr);
            continue;
        }
        loadFailed (path);
        wanted[(size_t) t].clear();
        // A refused path keeps the track's current source when one is loaded; otherwise the key is
        // dropped so that the restore loads nothing.
        const auto current = state.getProperty (key).toString();
        if (processor.getTrack (t).hasSample.load() && current.isNotEmpty())
            tree.setProperty (key, current, nullptr);
        else
            tree.removeProperty (key, nullptr);
    }
    tree.setProperty ("multiName", entry.name, nullptr);
    tree.setProperty ("multi", true, nullptr);

    // Notes are ended before the state is replaced, so no note keeps playing on a sound that
    // changes under it.
    processor.endAllNotes();
    juce::MemoryBlock data;
    if (const auto text = tree.createXml())
    {
        juce::AudioProcessor::copyXmlToBinary (*text, data);
        // The tree goes through the same binary form a host's saved state uses, so a multi loads
        // exactly as a project restore does.
        processor.restoreState (data.getData(), (int) data.getSize(), processor.getLoadsInBackground());
    }
    // Each track now sounds as the multi has it (the state names its files from the start).
    for (int t = 0; t < Tracks::count; ++t)
        markClean (t);
    if (processor.getLoadsInBackground())
        return; // what fails to load is told when it does
    // On synchronous loads the result is known now: a track that has no sample, or that holds a
    // path other than the wanted one, counts as failed.
    for (int t = 0; t < Tracks::count; ++t)
        if (const auto& path = wanted[(size_t) t];
            path.isNotEmpty() && (! processor.getTrack (t).hasSample.load() ||
                                  state.getProperty (Tracks::id (t, "samplePath")).toString() != path))
            loadFailed (path);
}

void PresetManager::loadFailed (const juce::String& path)
{
    ++loadFailures;
    // Only the name is kept: "/x/Packs/a.wav" gives "a.wav", and a relative "sub/b.wav" gives
    // "b.wav".
    lastLoadFailure = juce::File::isAbsolutePath (path) ? juce::File (path).getFileName()
                                                        : path.fromLastOccurrenceOf ("/", false, false);
}

void PresetManager::applyTrackPreset (int trackIndex, const juce::ValueTree& tree, const juce::File& folder,
                                      const juce::String& name, const juce::String& category,
                                      bool insideFolderOnly)
{
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    // A stored value that is missing or not finite resets the parameter instead. An absent child
    // yields 0, but the validity check sends it to the reset.
    const auto apply = [this, &tree] (const juce::String& storedId, const juce::String& parameterId)
    {
        const auto child = tree.getChildWithProperty ("id", storedId);
        const double value = child.getProperty ("value").toString().getDoubleValue();
        if (child.isValid() && child.hasProperty ("value") && std::isfinite (value))
            setParameter (parameterId, (float) value);
        else
            resetParameter (parameterId);
    };

    const auto& bases = Tracks::bases();
    for (int b = 0; b < numSoundBases; ++b)
        apply (bases[b], Tracks::id (track, bases[b]));
    // Space values travel with every track preset but apply only when no other track has a source.
    if (onlyTrackWithSource (track))
        for (auto* id : spaceIds)
            apply (id, id);

    // Reads the unprefixed key that createTrackPreset writes. A stored legacy music path is
    // rewritten first.
    const auto path = Paths::resolveLegacy (tree.getProperty ("samplePath").toString());
    if (path.startsWith ("builtin:"))
    {
        processor.loadWaveform (track, path.fromFirstOccurrenceOf ("builtin:", false, false), false);
    }
    else if (path.isNotEmpty())
    {
        const auto file = resolveIn (folder, path);
        // insideFolderOnly is set for pack presets. A refused or non-regular path counts as a
        // failure, and the track keeps its current source.
        const bool allowed = ! insideFolderOnly || Paths::isInside (file, folder);
        if (! allowed || ! Paths::isRegularFile (file))
            loadFailed (file.getFullPathName());
        else if (processor.getLoadsInBackground())
            processor.loadSampleInBackground (track, file, false,
                                              [this, path = file.getFullPathName()] (bool loaded)
                                              {
                                                  if (! loaded)
                                                      loadFailed (path);
                                              });
        else if (! processor.loadSample (track, file, false))
            loadFailed (file.getFullPathName());
    }
    // The track is named, and marked clean, even when its sample failed or is still loading.
    setTrackName (track, name, category);
}

juce::ValueTree PresetManager::createTrackPreset (int trackIndex) const
{
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    juce::ValueTree tree (state.getType());
    const auto add = [&tree] (const juce::String& id, float value)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    };

    const auto& t = processor.getTrack (track);
    const auto& bases = Tracks::bases();
    // Raw values are read straight from the track's atomics, so the preset holds the values as
    // they currently are.
    for (int b = 0; b < numSoundBases; ++b)
        add (bases[b], t.raw[(size_t) b]->load());
    for (auto* id : spaceIds)
        add (id, processor.valueFor (id));

    // Stored without the track prefix, so a preset saved from one track loads onto any track.
    const auto path = state.getProperty (Tracks::id (track, "samplePath")).toString();
    if (path.isNotEmpty())
        tree.setProperty ("samplePath", path, nullptr);
    return tree;
}

void PresetManager::clearTrack (int trackIndex)
{
    const juce::ScopedLock lock (processor.getStateLock());
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    // Unlike a preset load, all bases are reset here, including the two a factory preset keeps.
    processor.unloadSample (track);
    for (const auto& base : Tracks::bases())
        resetParameter (Tracks::id (track, base));
    processor.getSequencer().clearPattern (track);
    state.removeProperty (Tracks::id (track, "presetName"), nullptr);
    // Without a name key and without a sample, getTrackName shows the track as "Empty".
    state.removeProperty (Tracks::id (track, "presetKey"), nullptr);
    markClean (track);
}

//==============================================================================
bool PresetManager::writeXml (const juce::ValueTree& tree, const juce::File& file, juce::String* error)
{
    const auto xml = tree.createXml();
    if (xml != nullptr && xml->writeTo (file))
        return true;
    // Both a failed conversion and a failed write give the same message, the file name in
    // capitals.
    if (error != nullptr)
        *error = "CANNOT WRITE " + file.getFileName().toUpperCase();
    return false;
}

juce::File PresetManager::presetFile (const juce::String& typedName, bool multi) const
{
    const auto name = legalName (typedName);
    if (name.isEmpty())
        return {};
    const auto folder = multi ? getUserDirectory().getChildFile ("Multi") : getUserDirectory();
    return folder.getChildFile (name + extension);
}

juce::File PresetManager::fileToSave (const juce::String& typedName, bool multi, juce::String* error) const
{
    const auto file = presetFile (typedName, multi);
    // An empty File means the typed name had no legal characters. A folder that cannot be created
    // gives its path in capitals.
    const auto reason = file == juce::File() ? juce::String ("NO NAME")
                        : ! file.getParentDirectory().createDirectory()
                            ? "CANNOT CREATE " + file.getParentDirectory().getFullPathName().toUpperCase()
                            : juce::String();
    if (reason.isEmpty())
        return file;
    if (error != nullptr)
        *error = reason;
    return {};
}

bool PresetManager::saveTrackPreset (int track, const juce::String& typedName, juce::String* error)
{
    const auto file = fileToSave (typedName, false, error);
    if (file == juce::File() || ! writeXml (createTrackPreset (track), file, error))
        return false;
    // The name comes back through displayNameFor, so typing "03 Pad" saves "03 Pad.velmora" and
    // names the track "Pad".
    setTrackName (track, displayNameFor (file), "USER");
    refreshUserPresets();
    return true;
}

bool PresetManager::saveMulti (const juce::String& typedName, juce::String* error)
{
    const auto file = fileToSave (typedName, true, error);
    if (file == juce::File())
        return false;
    // Runs before copyState, so whatever it writes into the state is part of the saved copy.
    processor.writeSequencerState();
    auto tree = processor.getValueTreeState().copyState();
    const auto name = displayNameFor (file);
    tree.setProperty ("multiName", name, nullptr);
    tree.setProperty ("multi", true, nullptr);
    tree.setProperty ("selectedTrack", juce::jlimit (0, Tracks::count - 1, processor.selectedTrack.load()),
                      nullptr);
    // Controllers belong to the musician's project, not to a sound they share.
    tree.removeChild (tree.getChildWithName (MidiMap::treeType), nullptr);
    if (! writeXml (tree, file, error))
        return false;
    // Named only once the file is there: a failed save leaves the instrument as it was.
    state.setProperty ("multiName", name, nullptr);
    refreshUserPresets();
    return true;
}

void PresetManager::initAllTracks()
{
    processor.releaseKeyLatches();
    // Track 0 is reset but keeps its sample, and every other track is cleared. The key latches are
    // released first.
    for (int t = 1; t < Tracks::count; ++t)
        clearTrack (t);
    for (const auto& base : Tracks::bases())
        resetParameter (Tracks::id (0, base));
    processor.getSequencer().clearPattern (0);
    setTrackName (0, "Init", "FACTORY");
    for (auto* id : spaceIds)
        resetParameter (id);
    state.removeProperty ("multiName", nullptr);
    processor.selectedTrack = 0;
    for (int t = 0; t < Tracks::count; ++t)
        markClean (t);
}

//==============================================================================
void PresetManager::setTrackName (int track, const juce::String& name, const juce::String& category)
{
    state.setProperty (Tracks::id (track, "presetName"), name, nullptr);
    // For example, "FACTORY/Cloud"; getCurrentIndex compares against this key.
    state.setProperty (Tracks::id (track, "presetKey"), category + "/" + name, nullptr);
    markClean (track);
}

juce::String PresetManager::soundPrint (int trackIndex) const
{
    // The values' bits and the source's path, hashed: cheap enough for the bar's every tick.
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    juce::uint64 hash = 14695981039346656037ull;
    const auto mix = [&hash] (juce::uint32 word)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Each 32-bit word goes in low byte first: each byte is xor-ed into the hash, which is
            // then multiplied by the fixed prime.
            hash ^= (word >> (8 * i)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    const auto bits = [] (float v)
    {
        juce::uint32 b = 0;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    const auto& t = processor.getTrack (track);
    for (int b = 0; b < numSoundBases; ++b)
        mix (bits (t.raw[(size_t) b]->load()));
    for (auto* id : spaceIds)
        mix (bits (processor.valueFor (id)));
    // Only the path's 32-bit hash is mixed in, so a change of source changes the print.
    mix ((juce::uint32) state.getProperty (Tracks::id (track, "samplePath")).toString().hashCode());
    return juce::String::toHexString ((juce::int64) hash);
}

void PresetManager::markClean (int trackIndex)
{
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    // The print is stored in the state, so it is saved with the project and compared after the
    // project is restored.
    state.setProperty (Tracks::id (track, "presetClean"), soundPrint (track), nullptr);
}

bool PresetManager::isEdited (int trackIndex) const
{
    // A state from before the mark existed counts as unedited until its next load or save.
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    const auto clean = state.getProperty (Tracks::id (track, "presetClean")).toString();
    // A stored print that is empty (no mark yet) is never edited. Otherwise any change to a
    // value's bits or to the path counts as an edit.
    return clean.isNotEmpty() && clean != soundPrint (track);
}

juce::String PresetManager::getTrackName (int trackIndex) const
{
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    const auto key = Tracks::id (track, "presetName");
    // A track with no sample and no stored name shows "Init" on track 0 and "Empty" on the others.
    if (! processor.getTrack (track).hasSample.load() && ! state.hasProperty (key))
        return track == 0 ? "Init" : "Empty";
    return state.getProperty (key, "Init").toString();
}

juce::String PresetManager::getMultiName() const
{
    return state.getProperty ("multiName").toString();
}

int PresetManager::getCurrentIndex() const
{
    const int track = juce::jlimit (0, Tracks::count - 1, processor.selectedTrack.load());
    const auto trackName = getTrackName (track);
    // Without a stored key, the default "FACTORY/<name>" finds the factory preset of the same
    // name.
    const auto key = state.getProperty (Tracks::id (track, "presetKey"), "FACTORY/" + trackName).toString();

    // The first pass needs the category and name to match; the second accepts any preset with the
    // same name. Multis are skipped, and -1 means nothing matched.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < getNumPresets(); ++i)
        {
            if (isMulti (i))
                continue;
            if (pass == 0 ? getPresetCategory (i) + "/" + getPresetName (i) == key
                          : getPresetName (i) == trackName)
                return i;
        }
    return -1;
}
