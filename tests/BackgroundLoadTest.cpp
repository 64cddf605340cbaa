#include "helpers/AudioFiles.h"
#include "helpers/SlowFormat.h"
#include "helpers/TempFolder.h"

#include "presets/Instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Files decoded on worker threads: the message thread never waits for a decode, the screen
// sees the progress, a later load to a track wins over an earlier one still decoding, and
// cancelling, replacing or ending the processor mid-load loses nothing and leaks nothing.
namespace
{
constexpr int chunk = SlowFormat::chunk;
constexpr int slowChunks = SlowFormat::chunks;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct BackgroundLoad : ::testing::Test
{
    void SetUp() override
    {
        SlowFormat::reads = 0;
        processor->getFormats().registerFormat (new SlowFormat(), false);
        slow.replaceWithText ("SLOW");
        ASSERT_TRUE (AudioFiles::writeWav (wav, 48000.0, 1, 16, 4800));
        ASSERT_TRUE (processor->loadWaveform (0, "sine", false));
    }

    VelmoraProcessor& p() { return *processor; }
    juce::String pathOf (int track)
    {
        return p().getValueTreeState().state.getProperty (Tracks::id (track, "samplePath")).toString();
    }
    juce::String nameOf (int track)
    {
        const auto* source = p().getTrack (track).sample.get();
        return source != nullptr ? source->name : juce::String();
    }

    // Acts as the message loop until `finished` holds (at most 10 s): every turn hands back
    // what finished and is timed, as is `during`, run every turn.
    double turnUntil (const std::function<bool()>& finished, const std::function<void()>& during = {})
    {
        double longest = 0.0;
        for (const auto until = nowMs() + 10000.0; ! finished() && nowMs() < until;)
        {
            const auto start = nowMs();
            p().handBackLoads();
            if (during)
                during();
            longest = std::max (longest, nowMs() - start);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return longest;
    }

    TempFolder files;
    juce::File slow = files["tone.slow"], wav = files["kick.wav"], broken = files["broken.wav"];
    std::unique_ptr<Instrument> processor = std::make_unique<Instrument>();
};
} // namespace

TEST_F (BackgroundLoad, TheMessageThreadNeverWaitsAndTheScreenSeesTheProgress)
{
    int told = 0;
    bool loaded = false;
    const auto start = nowMs();
    p().loadSampleInBackground (1, slow, true, [&] (bool ok) { ++told, loaded = ok; });
    EXPECT_LT (nowMs() - start, 50.0) << "starting a load must not decode";

    std::vector<float> seen;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    p().prepareToPlay (48000.0, 512);
    const double longest = turnUntil ([&] { return told > 0; },
                                      [&]
                                      {
                                          if (const auto load = p().getLoadProgress (1); load.active)
                                          {
                                              EXPECT_EQ (load.name, "tone.slow");
                                              seen.push_back (load.fraction);
                                          }
                                          p().processBlock (block, midi); // the audio goes on
                                      });
    EXPECT_LT (longest, 50.0) << "a turn of the message loop took this long";
    ASSERT_EQ (told, 1);
    EXPECT_TRUE (loaded);
    EXPECT_EQ (nameOf (1), "tone.slow");
    EXPECT_EQ (p().getTrack (1).sample->buffer.getNumSamples(), chunk * slowChunks);
    EXPECT_FALSE (p().getTrack (1).sample->peaks.empty());
    EXPECT_EQ (pathOf (1), slow.getFullPathName());
    EXPECT_FALSE (p().getLoadProgress (1).active);
    EXPECT_FALSE (p().anyLoadActive());

    ASSERT_GE (seen.size(), 5u);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_TRUE (std::any_of (seen.begin(), seen.end(), [] (float f) { return f > 0.2f && f < 0.8f; }))
        << "the bar moves through the middle";
}

TEST_F (BackgroundLoad, ALaterLoadWinsOverOneStillDecoding)
{
    // Each row puts the slow file in track 0, then something else before it finishes.
    struct Case
    {
        const char* what;
        std::function<void (BackgroundLoad&)> then;
        juce::String playing; // what track 0 plays at the end
    };
    const std::vector<Case> cases{
        { "a second background load",
          [] (BackgroundLoad& t) { t.p().loadSampleInBackground (0, t.wav, true); }, "kick.wav" },
        { "a load here and now", [] (BackgroundLoad& t) { EXPECT_TRUE (t.p().loadSample (0, t.wav, true)); },
          "kick.wav" },
        { "a waveform", [] (BackgroundLoad& t) { EXPECT_TRUE (t.p().loadWaveform (0, "saw", true)); },
          "SAW (BUILT-IN)" },
        { "a restored state naming another file",
          [] (BackgroundLoad& t)
          {
              juce::ValueTree state ("PARAMS");
              state.setProperty ("samplePath", t.wav.getFullPathName(), nullptr);
              t.p().applyState (state, true);
          },
          "kick.wav" },
        { "a cancel", [] (BackgroundLoad& t) { t.p().cancelLoads(); }, "SINE (BUILT-IN)" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (p().loadWaveform (0, "sine", false));
        int slowTold = 0;
        SlowFormat::reads = 0;
        p().loadSampleInBackground (0, slow, true, [&] (bool) { ++slowTold; });
        turnUntil ([] { return SlowFormat::reads.load() >= 2; });
        EXPECT_EQ (nameOf (0), "SINE (BUILT-IN)") << c.what << ": the old source plays meanwhile";

        c.then (*this);
        p().finishLoads();
        const auto until = nowMs() + 300.0; // nothing may arrive late either
        turnUntil ([until] { return nowMs() > until; });
        EXPECT_EQ (nameOf (0), c.playing) << c.what;
        EXPECT_EQ (slowTold, 0) << c.what << ": the replaced load is never told";
        EXPECT_LT (SlowFormat::reads.load(), slowChunks) << c.what << ": its decode stopped early";
        EXPECT_FALSE (p().anyLoadActive()) << c.what;
        EXPECT_EQ (SlowFormat::liveReaders.load(), 0) << c.what;
    }
}

TEST_F (BackgroundLoad, RestoresKeepTheirOrder)
{
    // Two states restored one after the other, the first naming the slow file: the second wins.
    const auto stateNaming = [] (const juce::File& file)
    {
        juce::ValueTree state ("PARAMS");
        state.setProperty ("multi", true, nullptr);
        state.setProperty (Tracks::id (2, "samplePath"), file.getFullPathName(), nullptr);
        return state;
    };
    p().applyState (stateNaming (slow), true);
    EXPECT_EQ (pathOf (2), slow.getFullPathName()) << "a state saved meanwhile names the new file";
    EXPECT_TRUE (p().getLoadProgress (2).active);
    p().applyState (stateNaming (wav), true);
    p().finishLoads();
    EXPECT_EQ (nameOf (2), "kick.wav");
    EXPECT_EQ (pathOf (2), wav.getFullPathName());
}

TEST_F (BackgroundLoad, AFailedLoadKeepsTheTrackAndSaysSo)
{
    broken.replaceWithText ("RIFF but nothing else");
    bool told = false, loaded = true;
    p().loadSampleInBackground (0, broken, true, [&] (bool ok) { told = true, loaded = ok; });
    p().finishLoads();
    EXPECT_TRUE (told);
    EXPECT_FALSE (loaded);
    EXPECT_EQ (nameOf (0), "SINE (BUILT-IN)");
    EXPECT_EQ (pathOf (0), "builtin:sine");

    // A restore in the background puts the previous path back and tells the preset library,
    // which the screen reads "COULD NOT LOAD" from.
    auto& presets = processor->getPresetManager();
    const int failures = presets.getLoadFailures();
    juce::ValueTree state ("PARAMS");
    state.setProperty ("multi", true, nullptr);
    state.setProperty (Tracks::id (0, "samplePath"), broken.getFullPathName(), nullptr);
    p().applyState (state, true);
    p().finishLoads();
    EXPECT_EQ (nameOf (0), "SINE (BUILT-IN)");
    EXPECT_EQ (pathOf (0), "builtin:sine");
    EXPECT_EQ (presets.getLoadFailures(), failures + 1);
    EXPECT_EQ (presets.getLastLoadFailure(), "broken.wav");
}

TEST_F (BackgroundLoad, EndingTheProcessorMidLoadLeaksNothing)
{
    bool told = false;
    p().loadSampleInBackground (3, slow, true, [&] (bool) { told = true; });
    turnUntil ([] { return SlowFormat::reads.load() >= 2; });
    EXPECT_EQ (SlowFormat::liveReaders.load(), 1);
    const auto start = nowMs();
    processor.reset();
    EXPECT_LT (nowMs() - start, 500.0) << "the decode stops at its next chunk";
    EXPECT_EQ (SlowFormat::liveReaders.load(), 0);
    EXPECT_FALSE (told);
}

TEST_F (BackgroundLoad, ARestoreNamingWhatPlaysWinsOverAnEarlierLoad)
{
    ASSERT_TRUE (p().loadSample (0, wav, true));
    p().loadSampleInBackground (0, slow, true);
    juce::ValueTree state ("PARAMS");
    state.setProperty ("samplePath", wav.getFullPathName(), nullptr);
    p().applyState (state, true);
    EXPECT_FALSE (p().getLoadProgress (0).active) << "the restore is the newest wish";
    p().finishLoads();
    EXPECT_EQ (nameOf (0), "kick.wav");
    EXPECT_EQ (pathOf (0), wav.getFullPathName());
}

// What a state saved at any moment names: the file being loaded while it loads (the musician's
// last choice), and what plays once a load has failed.
TEST_F (BackgroundLoad, TheStateNamesTheNewestChoiceAndAfterAFailureWhatPlays)
{
    broken.replaceWithText ("RIFF but nothing else");
    ASSERT_TRUE (p().loadSample (0, wav, true));

    p().loadSampleInBackground (0, slow, true);
    EXPECT_EQ (pathOf (0), slow.getFullPathName()) << "saved meanwhile";
    p().loadSampleInBackground (0, broken, true); // replaces it, then fails
    p().finishLoads();
    EXPECT_EQ (nameOf (0), "kick.wav");
    EXPECT_EQ (pathOf (0), wav.getFullPathName());

    // A restore naming a file, replaced by a drop that fails: the state names what plays.
    juce::ValueTree state ("PARAMS");
    state.setProperty ("multi", true, nullptr);
    state.setProperty (Tracks::id (1, "samplePath"), slow.getFullPathName(), nullptr);
    ASSERT_TRUE (p().loadWaveform (1, "saw", false));
    p().applyState (state, true);
    EXPECT_EQ (pathOf (1), slow.getFullPathName());
    p().loadSampleInBackground (1, broken, true);
    p().finishLoads();
    EXPECT_EQ (nameOf (1), "SAW (BUILT-IN)");
    EXPECT_EQ (pathOf (1), "builtin:saw");

    // Nothing plays and the file will not load: the state keeps what it named before.
    p().unloadSample (2);
    p().loadSampleInBackground (2, broken, true);
    p().finishLoads();
    EXPECT_FALSE (p().getTrack (2).hasSample.load());
    EXPECT_EQ (pathOf (2), "");
}

// A plug-in host restores its state on a thread of its own while a load from the panel is still
// decoding: the restore is newer, so it wins, whichever thread gets there first.
TEST_F (BackgroundLoad, AHostRestoringOnItsOwnThreadWins)
{
    juce::MemoryBlock saved;
    ASSERT_TRUE (p().loadSample (0, wav, true));
    p().getStateInformation (saved);
    ASSERT_TRUE (p().loadWaveform (0, "sine", false));

    for (int round = 0; round < 3; ++round)
    {
        p().loadSampleInBackground (0, slow, true);
        std::atomic<bool> restored{ false };
        std::thread host (
            [&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20 * round));
                p().setStateInformation (saved.getData(), (int) saved.getSize());
                restored = true;
            });
        turnUntil ([&] { return restored.load(); }, [&] { (void) p().getLoadProgress (0); });
        host.join();
        p().finishLoads();
        EXPECT_EQ (nameOf (0), "kick.wav") << "round " << round;
        EXPECT_EQ (pathOf (0), wav.getFullPathName()) << "round " << round;
    }
}
