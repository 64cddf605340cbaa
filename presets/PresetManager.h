#pragma once

#include "engine/ProgramLibrary.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

class VelmoraProcessor;

// The numbered list of sounds the panel browses: the factory presets, then the user's track
// presets, the user's multis and the presets of installed packs. A track preset changes the
// selected track (and the space effect when no other track has a sound); a multi replaces the
// whole instrument. Message thread only. The host sees the factory presets as the processor's
// programs.
class PresetManager : public ProgramLibrary
{
public:
    struct FileEntry
    {
        juce::File file;
        juce::String name;
        juce::String category; // "USER", "MULTI" or the pack folder's name
        bool isMulti = false;
        // A pack's sources must lie inside its folder; the user's own files may name any file.
        bool fromPack = false;
    };

    using Values = std::vector<std::pair<juce::String, float>>;
    struct FactoryPreset
    {
        juce::String name;
        Values values; // track base names address the track; other names are global ids
        juce::String waveform;
    };

    // Where the library lives; the music root's folders and the system packs unless a test
    // points elsewhere.
    struct Folders
    {
        juce::File presets, packs, systemPacks;
    };

    explicit PresetManager (VelmoraProcessor& processor);

    // The processor's programs: the factory presets. A track that came from a user preset or a
    // pack is outside that list.
    int getNumPrograms() const override { return numFactory(); }
    juce::String getProgramName (int index) const override;
    int getCurrentProgramIndex() const override { return getCurrentIndex(); }
    void loadProgram (int index) override { loadPreset (index); }

    static const std::vector<FactoryPreset>& factoryPresets();
    static const Values& cleanWave();
    static int numFactory();
    // "01 Pad" reads "Pad", "M03 Drone" reads "Drone"; other names are kept.
    static juce::String displayNameFor (const juce::File& file);
    // The file name a typed preset name is saved under: trimmed, characters that files cannot
    // carry removed.
    static juce::String legalName (const juce::String& typed);

    void setFolders (const Folders& replacement);
    void refreshUserPresets();
    juce::File getUserDirectory() const { return folders.presets; }
    juce::File getPacksDirectory() const { return folders.packs; }
    const std::vector<FileEntry>& getEntries() const { return entries; }

    int getNumPresets() const { return numFactory() + (int) entries.size(); }
    juce::String getPresetName (int index) const;
    juce::String getPresetCategory (int index) const;
    bool isMulti (int index) const;

    void loadPreset (int index);
    // With `insideFolderOnly` (a pack's preset) a source that resolves outside `folder`, after
    // ".." and symbolic links, is refused like a missing file.
    void applyTrackPreset (int track, const juce::ValueTree& tree, const juce::File& folder,
                           const juce::String& name, const juce::String& category,
                           bool insideFolderOnly = false);
    juce::ValueTree createTrackPreset (int track) const;
    void clearTrack (int track);

    // Saving under a typed name. False, with the reason in `error` when given, when the name is
    // empty or nothing could be written; the library and the names are then left as they were.
    // An existing file of the same name is replaced: ask first (`presetFile`).
    bool saveTrackPreset (int track, const juce::String& typedName, juce::String* error = nullptr);
    bool saveMulti (const juce::String& typedName, juce::String* error = nullptr);
    // The file a typed name saves to (none for a name with no legal characters).
    juce::File presetFile (const juce::String& typedName, bool multi) const;
    // A tree as a preset file: XML text in the framework's default format (CR LF line ends).
    // False, with the reason in `error` when given, when it cannot be written.
    static bool writeXml (const juce::ValueTree& tree, const juce::File& file, juce::String* error = nullptr);

    // Back to one empty track: latched notes released, tracks 2 to 4 cleared, track 1's
    // parameters and pattern reset (its sample stays), the space reset, track 1 selected.
    void initAllTracks();

    void setTrackName (int track, const juce::String& name, const juce::String& category);
    // Whether anything a track preset stores (the track's sound, the space, the source) changed
    // since the track's preset was loaded or saved; the bar marks the name with "*".
    bool isEdited (int track) const;
    // What the track sounds like now counts as its preset (after a load, a save, a reset).
    void markClean (int track);
    juce::String getTrackName (int track) const;
    juce::String getMultiName() const;
    int getCurrentIndex() const;

    // Sources a preset or multi named that could not be loaded (missing, unreadable, or outside
    // the pack): the count grows with each, and the last one's file name is kept for the screen.
    int getLoadFailures() const { return loadFailures; }
    const juce::String& getLastLoadFailure() const { return lastLoadFailure; }
    // Counts a source that could not be loaded (also for the processor's background restores).
    void loadFailed (const juce::String& path);

private:
    bool onlyTrackWithSource (int track) const;
    // A fingerprint of what a track preset of `track` would store.
    juce::String soundPrint (int track) const;
    void setParameter (const juce::String& id, float value);
    void resetParameter (const juce::String& id);
    void loadFileEntry (const FileEntry& entry);
    // The file a typed name saves to, its folder made; none, with the reason, when that fails.
    juce::File fileToSave (const juce::String& typedName, bool multi, juce::String* error) const;

    VelmoraProcessor& processor;
    juce::ValueTree& state;
    Folders folders;

    std::vector<FileEntry> entries;
    int loadFailures = 0;
    juce::String lastLoadFailure;
};
