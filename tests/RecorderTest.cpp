#include "helpers/ProcessorRig.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

// Recording the input through the processor's blocks, with synthetic input, and the take that
// ends up on disk and in the selected track.
namespace
{
constexpr float below = 0.0056234f; // -45 dBFS
constexpr float above = 0.01f;      // -40 dBFS

struct RecorderRig : ProcessorRig
{
    TempFolder files;
    RecorderRig() { processor.setRecordingsFolder (files["Recordings"]); }

    // One block whose input is `value` on both channels, or `input` when given.
    void inputBlock (std::function<float (int)> input, int n = blockSize)
    {
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, input (i));
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    const Recorder& recorder() const { return processor.getRecorder(); }

    juce::Array<juce::File> takes() const
    {
        return files["Recordings"].findChildFiles (juce::File::findFiles, false, "*.wav");
    }
};

// A take's samples as they were captured (before finishing): what the recorder holds.
std::vector<float> recordedLeft (RecorderRig& rig)
{
    juce::AudioBuffer<float> take;
    const_cast<Recorder&> (rig.recorder()).state = Recorder::stopping;
    const_cast<Recorder&> (rig.recorder()).takeStopped (take);
    return { take.getReadPointer (0), take.getReadPointer (0) + take.getNumSamples() };
}
} // namespace

TEST (Recorder, StartsAtTheThresholdWithItsPreRollInOrder)
{
    for (int quietBlocks : { 3, 20 }) // a pre-roll ring not yet full, and one that wrapped
    {
        RecorderRig rig;
        rig.processor.pressRecord();
        ASSERT_EQ (rig.recorder().getState(), Recorder::armed);

        // A ramp of quiet samples counting the time, so the order can be read back.
        int blockStart = 0;
        auto quiet = [&] (int i) { return below * (float) (((blockStart + i) % 1000) + 1) / 1000.0f; };
        for (int b = 0; b < quietBlocks; ++b, blockStart += ProcessorRig::blockSize)
            rig.inputBlock (quiet);
        EXPECT_EQ (rig.recorder().getState(), Recorder::armed) << "-45 dBFS does not start it";

        const int triggerAt = 100;
        rig.inputBlock ([&] (int i) { return i == triggerAt ? above : (i < triggerAt ? quiet (i) : 0.0f); });
        ASSERT_EQ (rig.recorder().getState(), Recorder::recording);

        const int preRoll = (int) (ProcessorRig::rate * 0.1);
        const int quietSamples = quietBlocks * ProcessorRig::blockSize + triggerAt;
        const int expectedPreRoll = std::min (preRoll, quietSamples);
        EXPECT_EQ (rig.recorder().getRecorded(), expectedPreRoll + ProcessorRig::blockSize - triggerAt);

        const auto take = recordedLeft (rig);
        // The pre-roll is the last quiet samples, oldest first, then the trigger sample.
        for (int i = 0; i < expectedPreRoll; ++i)
        {
            const int t = quietSamples - expectedPreRoll + i;
            ASSERT_FLOAT_EQ (take[(size_t) i], below * (float) ((t % 1000) + 1) / 1000.0f) << "sample " << i;
        }
        EXPECT_EQ (take[(size_t) expectedPreRoll], above);
    }
}

TEST (Recorder, PressingTwiceStartsInSilenceAndAThirdPressStops)
{
    RecorderRig rig;
    rig.processor.pressRecord();
    rig.processor.pressRecord();
    rig.inputBlock ([] (int) { return 0.0f; });
    EXPECT_EQ (rig.recorder().getState(), Recorder::recording);
    EXPECT_EQ (rig.recorder().getRecorded(), ProcessorRig::blockSize);
    rig.processor.pressRecord();
    EXPECT_EQ (rig.recorder().getState(), Recorder::stopping);
}

TEST (Recorder, FinishingTrimsFadesAndNormalises)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> take (2, 48000);
    take.clear();
    for (int i = 10000; i < 20000; ++i) // a tone between two silences
        for (int ch = 0; ch < 2; ++ch)
            take.setSample (ch, i, 0.25f * (float) std::sin (0.05 * i));
    Recorder::finish (take, rate);

    // 20 ms before the first loud sample, 150 ms after the last, one sample more.
    const int first = 10000 - 960, last = 19999 + 7200;
    int loudFirst = 10000;
    while (std::abs (0.25f * (float) std::sin (0.05 * loudFirst)) < 0.003f * 0.25f)
        ++loudFirst;
    EXPECT_NEAR (take.getNumSamples(), last - first + 1, 2);
    EXPECT_NEAR (take.getMagnitude (0, take.getNumSamples()), 0.8912509f, 1e-5f) << "-1 dBFS";
    EXPECT_EQ (take.getSample (0, 0), 0.0f) << "the fade-in starts at zero";
    const int w = 240; // 5 ms
    EXPECT_NEAR (take.getSample (0, take.getNumSamples() - 1), 0.0f, 1.0f / w + 1e-6f);

    // Shorter than 50 ms: not trimmed, only faded and normalised.
    juce::AudioBuffer<float> shortTake (2, 2000);
    shortTake.clear();
    shortTake.setSample (0, 1000, 0.5f);
    Recorder::finish (shortTake, rate);
    EXPECT_EQ (shortTake.getNumSamples(), 2000);
    EXPECT_NEAR (shortTake.getSample (0, 1000), 0.8912509f, 1e-6f);

    // Silence is written as it is.
    juce::AudioBuffer<float> silent (2, 48000);
    silent.clear();
    silent.setSample (1, 100, 0.00005f);
    Recorder::finish (silent, rate);
    EXPECT_LE (silent.getMagnitude (0, silent.getNumSamples()), 0.00005f);
}

TEST (Recorder, ATakeIsSavedAndPlaysInTheSelectedTrack)
{
    RecorderRig rig;
    rig.processor.selectedTrack = 2;
    rig.set ("t3_start", 0.3f);
    rig.set ("t3_end", 0.6f);
    rig.processor.pressRecord();
    rig.processor.pressRecord();
    for (int b = 0; b < 40; ++b)
        rig.inputBlock ([&] (int i) { return 0.4f * (float) std::sin (0.03 * (b * 512 + i)); });
    rig.processor.pressRecord();
    rig.processor.commitRecording();
    EXPECT_EQ (rig.recorder().getState(), Recorder::idle);

    const auto takes = rig.takes();
    ASSERT_EQ (takes.size(), 1);
    EXPECT_TRUE (takes[0].getFileName().startsWith ("Velmorra 20")) << takes[0].getFileName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (takes[0]));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, ProcessorRig::rate);
    juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    EXPECT_NEAR (back.getMagnitude (0, back.getNumSamples()), 0.8912509f, 1e-4f);

    const auto& track = rig.processor.getTrack (2);
    ASSERT_NE (track.sample, nullptr);
    EXPECT_EQ (track.sample->name, takes[0].getFileName());
    EXPECT_EQ (rig.processor.getValueTreeState().getRawParameterValue ("t3_start")->load(), 0.0f);
    EXPECT_EQ (rig.processor.getValueTreeState().getRawParameterValue ("t3_end")->load(), 1.0f);
}

TEST (Recorder, TakesInOneSecondGetTheirOwnFilesAndAStoppedTakeIsNeverLost)
{
    RecorderRig rig;
    for (int take = 0; take < 3; ++take)
    {
        rig.processor.pressRecord(); // the third and later presses find the last take stopping
        rig.processor.pressRecord();
        rig.inputBlock ([] (int i) { return 0.3f * (float) std::sin (0.1 * i); });
        rig.processor.pressRecord(); // stopping; not yet committed by the timer
    }
    rig.processor.commitRecording();
    EXPECT_EQ (rig.takes().size(), 3) << "each press while stopping saved the take first";
}

TEST (Recorder, TheSixtySecondCapStopsByItself)
{
    RecorderRig rig;
    rig.processor.pressRecord();
    rig.processor.pressRecord();
    const int blocks = (int) (60.0 * ProcessorRig::rate) / ProcessorRig::blockSize + 2;
    for (int b = 0; b < blocks; ++b)
        rig.inputBlock ([] (int i) { return 0.2f * (float) std::sin (0.01 * i); });
    EXPECT_EQ (rig.recorder().getState(), Recorder::stopping);
    EXPECT_EQ (rig.recorder().getRecorded(), rig.recorder().getCapacity());
}

TEST (Recorder, BadConditionsLeaveItIdleWithNothingWritten)
{
    // The Recordings folder cannot be made: its parent is a file.
    RecorderRig rig;
    rig.files["blocked"].replaceWithText ("a file, not a folder");
    rig.processor.setRecordingsFolder (rig.files["blocked"].getChildFile ("Recordings"));
    rig.processor.pressRecord();
    rig.processor.pressRecord();
    rig.inputBlock ([] (int i) { return 0.3f * (float) std::sin (0.1 * i); });
    rig.processor.pressRecord();
    rig.processor.commitRecording();
    EXPECT_EQ (rig.recorder().getState(), Recorder::idle);
    EXPECT_EQ (rig.processor.getTrack (0).sample, nullptr);

    // An empty take saves nothing.
    RecorderRig empty;
    empty.processor.pressRecord();
    const_cast<Recorder&> (empty.recorder()).state = Recorder::stopping;
    empty.processor.commitRecording();
    EXPECT_TRUE (empty.takes().isEmpty());

    // A device restart at another rate discards the take in progress.
    RecorderRig restarted;
    restarted.processor.pressRecord();
    restarted.processor.pressRecord();
    restarted.inputBlock ([] (int) { return 0.5f; });
    restarted.processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (restarted.recorder().getState(), Recorder::idle);
    EXPECT_EQ (restarted.recorder().getRecorded(), 0);
    EXPECT_EQ (restarted.recorder().getSampleRate(), 44100.0);
}

TEST (Recorder, ArmingOpensTheInputAndQuittingSavesTheTake)
{
    RecorderRig rig;
    int opened = 0;
    rig.processor.onRecordArmed = [&] { ++opened; };
    rig.processor.pressRecord();
    EXPECT_EQ (opened, 1);
    rig.processor.pressRecord();
    rig.inputBlock ([] (int i) { return 0.3f * (float) std::sin (0.1 * i); });
    rig.processor.stopAndCommitRecording(); // what the app does when it quits
    EXPECT_EQ (rig.takes().size(), 1);
    EXPECT_EQ (rig.recorder().getState(), Recorder::idle);
}
