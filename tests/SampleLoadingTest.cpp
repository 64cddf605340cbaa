/*
 * Checks how the processor loads audio sources into tracks and what each load leaves behind. It
 * looks at the track's sample pointer, its hasSample flag, the per-track samplePath property in
 * the value tree and the track's start/end range. Each test writes its files into a TempFolder and
 * uses a fresh processor or ProcessorRig, so no track state passes from one test to the next.
 * Successful loads of every format are played through the grains. Failed loads, reloads, built-ins
 * and unloads must leave the track exactly as the test expects. The last two tests time loads with
 * finishesWithin, so files that are not regular, or that hold only a header, must be refused
 * without blocking.
 */
#include "helpers/FormatCases.h"
#include "helpers/Measure.h"
#include "helpers/ProcessorRig.h"
#include "helpers/TempFolder.h"
#include "helpers/Within.h"

#include "library/StateFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Loading sources into tracks: what the track, its path property and its range show after a
// load, a failed load and an unload.
namespace
{
// Reads the path property that a load writes for one track, under the per-track id that Tracks::id
// builds from the track index.
juce::var pathOf (VelmoraProcessor& p, int track)
{
    return p.getValueTreeState().state.getProperty (Tracks::id (track, "samplePath"));
}
} // namespace

// Each case from formatCases is written to disk, loaded into track 2 with its range reset, then
// rendered for 0.2 seconds of a held note. An RMS above 0.01, measured after the first 4800
// samples of the output, shows that the grains really produced sound from that format.
TEST (SampleLoading, EveryFormatPlaysThroughTheGrainEngine)
{
    TempFolder files;
    for (const auto& c : formatCases())
    {
        const auto file = files[c.fileName];
        ASSERT_TRUE (c.write (file)) << c.what;

        // A new rig for each format keeps one case's loaded source, parameters and voices out of
        // the next case.
        ProcessorRig rig;
        ASSERT_TRUE (rig.processor.loadSample (2, file, true)) << c.what;
        EXPECT_EQ (pathOf (rig.processor, 2).toString(), file.getFullPathName()) << c.what;
        const auto* source = rig.processor.getTrack (2).sample.get();
        ASSERT_NE (source, nullptr);
        EXPECT_TRUE (rig.processor.getTrack (2).hasSample.load());
        EXPECT_EQ (source->name, juce::String (c.fileName));
        EXPECT_FALSE (source->peaks.empty()) << c.what;

        rig.plainTrack (2); // no spray: some files are shorter than its reach
        // The playback point is set a quarter of the way into the source before the note starts.
        rig.set (Tracks::id (2, "position"), 0.25f);
        rig.noteOn (60);
        const auto out = rig.render (0.2);
        EXPECT_GT (Measure::rms (out.data() + 4800, (int) out.size() - 4800), 0.01) << c.what;
    }
}

// 44100 frames in blocks of 43 give 1025 full blocks (44075 frames) plus one partial block of 25
// frames, hence 1026 peak entries.
TEST (SampleLoading, PeaksOfAOneSecondMonoFile)
{
    TempFolder files;
    ASSERT_TRUE (AudioFiles::writeWav (files["a.wav"], 44100, 1, 16, 44100));
    VelmoraProcessor p;
    ASSERT_TRUE (p.loadSample (0, files["a.wav"], false));
    EXPECT_EQ (p.getTrack (0).sample->peaks.size(), 1026u); // blocks of 43 frames
    EXPECT_EQ (p.getTrack (0).sample->buffer.getNumChannels(), 1);
}

// Six kinds of failing input are built: a missing file, a folder, a zero-byte file, plain text, a
// WAV with zero frames, and a good WAV cut to its first 30 bytes.
TEST (SampleLoading, AFailedLoadLeavesTheTrackAsItWas)
{
    TempFolder files;
    ASSERT_TRUE (AudioFiles::writeWav (files["good.wav"], 44100, 2, 16, 4410));
    files["folder.wav"].createDirectory();
    files["empty.wav"].create();
    files["text.wav"].replaceWithText ("not audio");
    ASSERT_TRUE (AudioFiles::writeWav (files["silent.wav"], 44100, 2, 16, 0));
    juce::MemoryBlock good;
    ASSERT_TRUE (files["good.wav"].loadFileAsData (good));
    files["truncated.wav"].replaceWithData (good.getData(), 30);

    VelmoraProcessor p;
    // Track index 1 uses the t2_ parameter prefix, so the 0.2–0.8 range set next belongs to the
    // track just loaded.
    ASSERT_TRUE (p.loadSample (1, files["good.wav"], false));
    p.setParameterValue ("t2_start", 0.2f);
    p.setParameterValue ("t2_end", 0.8f);
    const auto* before = p.getTrack (1).sample.get();

    for (const char* bad :
         { "missing.wav", "folder.wav", "empty.wav", "text.wav", "silent.wav", "truncated.wav" })
    {
        // Each bad load asks for its range to be reset, so a failure that got as far as the reset
        // would show up in the 0.2/0.8 checks below.
        EXPECT_FALSE (p.loadSample (1, files[bad], true)) << bad;
        EXPECT_EQ (p.getTrack (1).sample.get(), before) << bad;
        EXPECT_TRUE (p.getTrack (1).hasSample.load()) << bad;
        EXPECT_EQ (pathOf (p, 1).toString(), files["good.wav"].getFullPathName()) << bad;
        EXPECT_NEAR (p.valueFor ("t2_start"), 0.2f, 1e-6f) << bad;
        EXPECT_NEAR (p.valueFor ("t2_end"), 0.8f, 1e-6f) << bad;
    }

    // An unknown built-in name changes nothing either.
    EXPECT_FALSE (p.loadWaveform (1, "Sine", true));
    // "Sine" is refused while "sine" loads in the unload test, so built-in names must match case
    // exactly. The source pointer and the range are left as they were.
    EXPECT_EQ (p.getTrack (1).sample.get(), before);
    EXPECT_NEAR (p.valueFor ("t2_start"), 0.2f, 1e-6f);
}

// Reloads track 3 over a file that is already loaded, in four ways. Each case checks the path
// property written, whether start/end went back to the full 0–1 range, and that the unprefixed
// samplePath stays unset. Built-ins are stored as "builtin:" followed by the name.
TEST (SampleLoading, ResetRangeAndPathProperties)
{
    TempFolder files;
    ASSERT_TRUE (AudioFiles::writeWav (files["a.wav"], 44100, 1, 16, 4410));

    struct Case
    {
        const char* what;
        std::function<bool (VelmoraProcessor&)> load;
        bool resetRange;
        juce::String path;
    };
    const Case cases[]{
        { "the same file again, reset",
          [&] (VelmoraProcessor& p) { return p.loadSample (3, files["a.wav"], true); }, true,
          files["a.wav"].getFullPathName() },
        { "the same file again, kept",
          [&] (VelmoraProcessor& p) { return p.loadSample (3, files["a.wav"], false); }, false,
          files["a.wav"].getFullPathName() },
        { "a built-in, reset", [] (VelmoraProcessor& p) { return p.loadWaveform (3, "saw", true); }, true,
          "builtin:saw" },
        { "a built-in, kept", [] (VelmoraProcessor& p) { return p.loadWaveform (3, "triangle", false); },
          false, "builtin:triangle" },
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case means each one starts from a.wav loaded with its range at
        // 0.25–0.5.
        VelmoraProcessor p;
        ASSERT_TRUE (p.loadSample (3, files["a.wav"], false));
        p.setParameterValue ("t4_start", 0.25f);
        p.setParameterValue ("t4_end", 0.5f);

        ASSERT_TRUE (c.load (p)) << c.what;
        EXPECT_EQ (pathOf (p, 3).toString(), c.path) << c.what;
        EXPECT_NEAR (p.valueFor ("t4_start"), c.resetRange ? 0.0f : 0.25f, 1e-6f) << c.what;
        EXPECT_NEAR (p.valueFor ("t4_end"), c.resetRange ? 1.0f : 0.5f, 1e-6f) << c.what;
        // Track 0's ids carry no prefix, as "start", "end" and "position" do in the screen tests.
        // An absent "samplePath" therefore shows that reloading track 3 did not write to track 0.
        EXPECT_FALSE (p.getValueTreeState().state.hasProperty ("samplePath"))
            << c.what << ": other tracks untouched";
    }
}

TEST (SampleLoading, UnloadEmptiesTheTrackAndRemovesItsPath)
{
    VelmoraProcessor p;
    ASSERT_TRUE (p.loadWaveform (0, "sine", false));
    EXPECT_EQ (pathOf (p, 0).toString(), "builtin:sine");
    // A built-in's display name is its upper-cased name followed by "(BUILT-IN)".
    EXPECT_EQ (p.getTrack (0).sample->name, "SINE (BUILT-IN)");

    // Unloading must clear all three things a load sets: the sample pointer, the hasSample flag
    // and the path property.
    p.unloadSample (0);
    EXPECT_EQ (p.getTrack (0).sample, nullptr);
    EXPECT_FALSE (p.getTrack (0).hasSample.load());
    EXPECT_FALSE (p.getValueTreeState().state.hasProperty ("samplePath"));

    // On an empty track: a stray property goes, nothing else happens.
    p.getValueTreeState().state.setProperty ("t3_samplePath", "/gone.wav", nullptr);
    // "t3_samplePath" is track 2's property, set by hand with no sample loaded. unloadSample must
    // still remove it and must not create a source.
    p.unloadSample (2);
    EXPECT_FALSE (p.getValueTreeState().state.hasProperty ("t3_samplePath"));
    EXPECT_EQ (p.getTrack (2).sample, nullptr);
}

TEST (SampleLoading, WildcardsNameEveryReadableExtension)
{
    VelmoraProcessor p;
    // The wildcard string is split on ';' and must list each of the eight patterns.
    const auto wildcards = juce::StringArray::fromTokens (p.getAudioFormatWildcards(), ";", "");
    for (const char* ext : { "*.wav", "*.bwf", "*.aiff", "*.aif", "*.flac", "*.ogg", "*.opus", "*.mp3" })
        EXPECT_TRUE (wildcards.contains (ext)) << ext << " in " << p.getAudioFormatWildcards();
}

// Only regular files are read: a FIFO, a device, a socket or a folder named like audio or a preset
// is refused before it is opened, so no load can block the message thread.
TEST (SampleLoading, OnlyRegularFilesAreRead)
{
    TempFolder files;
    const auto fifo = files["pipe.wav"];
    // A named pipe: opening it for reading blocks until a writer appears, so a load that opened it
    // would hang.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto socketFile = files["socket.wav"];
    // A Unix socket bound at a path gives the file system a socket entry ending in .wav. The
    // zero-initialised address keeps the copied path terminated, because strncpy is limited to one
    // byte less than the buffer.
    const int sock = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (sock, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_TRUE (files["folder.wav"].createDirectory());
    const auto presetFifo = files["pipe.velmora"];
    ASSERT_EQ (mkfifo (presetFifo.getFullPathName().toRawUTF8(), 0600), 0);
    // 5 << 20 puts 5,242,880 characters into a single attribute. readXmlFile must return null for
    // this file, as it does for the pipe and the device.
    const auto large = files["large.velmora"];
    ASSERT_TRUE (
        large.replaceWithText ("<PARAMS a=\"" + juce::String::repeatedString ("x", 5 << 20) + "\"/>"));

    ProcessorRig rig;
    for (const auto& file :
         { fifo, socketFile, files["folder.wav"], juce::File ("/dev/zero"), juce::File ("/dev/random") })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        // loaded starts true, so a call that never returns also fails the check that follows.
        bool loaded = true;
        EXPECT_TRUE (finishesWithin (5, [&] { loaded = rig.processor.loadSample (0, file, true); }, { fifo }))
            << "it would hang";
        EXPECT_FALSE (loaded);
        // The track stays empty because none of these files was loaded before.
        EXPECT_FALSE (rig.processor.getTrack (0).hasSample.load());
    }
    for (const auto& file : { presetFifo, juce::File ("/dev/zero"), large })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        bool read = true;
        EXPECT_TRUE (
            finishesWithin (5, [&] { read = StateFormat::readXmlFile (file) != nullptr; }, { presetFifo }))
            << "it would hang";
        EXPECT_FALSE (read);
    }
    ::close (sock);
}

// A WAV or AIFF that is only a header (its data cut off, whatever the header claims) holds no
// audio: refused like a broken file, not loaded as a silent "0.00 S" source.
TEST (SampleLoading, AHeaderWithoutAudioIsRefused)
{
    TempFolder files;
    ProcessorRig rig;
    for (const auto* name : { "empty.wav", "empty.aiff" })
    {
        SCOPED_TRACE (name);
        // For each name, a complete file of 1000 stereo 16-bit frames is written as full-<name>.
        // It is later cut down to make the header-only version.
        const auto full = files[(juce::String ("full-") + name).toRawUTF8()];
        const bool aiff = juce::String (name).endsWith (".aiff");
        if (aiff)
        {
            juce::AiffAudioFormat format;
            ASSERT_TRUE (AudioFiles::writeWith (format, full, 48000, 2, 16, 1000));
        }
        else
        {
            ASSERT_TRUE (AudioFiles::writeWav (full, 48000, 2, 16, 1000));
        }
        juce::MemoryBlock data;
        ASSERT_TRUE (full.loadFileAsData (data));
        // Everything but the 4000 bytes of frames: the header still says 1000 frames.
        const auto headerOnly = files[name];
        // 1000 frames × 2 channels × 2 bytes gives the 4000 bytes removed. What remains still
        // declares 1000 frames but has none behind it.
        ASSERT_TRUE (headerOnly.replaceWithData (data.getData(), data.getSize() - 4000));
        EXPECT_FALSE (rig.processor.loadSample (0, headerOnly, true));
        EXPECT_FALSE (rig.processor.getTrack (0).hasSample.load());
        // The full file loading shows that the refusal comes from the missing frames, not from the
        // format. Unloading empties track 0 for the next name.
        EXPECT_TRUE (rig.processor.loadSample (0, full, true)) << "the whole file loads";
        rig.processor.unloadSample (0);
    }
}
