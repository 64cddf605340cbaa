/*
 * Tests the decoding of audio files into sources by SampleFiles::decode, using a format manager
 * filled by SampleFiles::registerFormats. It covers the order in which formats are tried, signal
 * accuracy per format, the length cap, and refusal of unreadable or lying files. It also covers
 * replacement of non-finite samples, the joining of an Opus file decoded in two halves, and
 * cancelling through the progress callback. The progress callback receives a fraction and returns
 * whether to continue. A decode that is refused or cancelled returns null.
 */
#include "library/OpusAudioFormat.h"
#include "library/SampleFiles.h"

#include "helpers/FormatCases.h"
#include "helpers/Measure.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

// Decoding files into sources. These tests also run in a build with AddressSanitizer, where
// a read past a buffer on any bad file fails them.
namespace
{
struct SampleDecodeTest : ::testing::Test
{
    TempFolder files;
    juce::AudioFormatManager formats;
    // Each test gets a fresh manager with the formats registered in decode's order, and a
    // temporary folder for its files.
    SampleDecodeTest() { SampleFiles::registerFormats (formats); }
};
} // namespace

TEST_F (SampleDecodeTest, FormatsAreTriedInTheirOrder)
{
    juce::StringArray names;
    for (auto* f : formats)
        names.add (f->getFormatName());
    EXPECT_EQ (names.joinIntoString (", "),
               "WAV file, AIFF file, FLAC file, Ogg-Vorbis file, Opus file, MP3 file");
    // The first format registered, WAV, is the manager's default.
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
}

TEST_F (SampleDecodeTest, EveryFormatDecodesItsSignal)
{
    // Each case gives a writer, the channel count expected after decoding, a frame range, the
    // rate, and a bit depth for lossless formats (zero for lossy ones).
    for (const auto& c : formatCases())
    {
        const auto file = files[c.fileName];
        ASSERT_TRUE (c.write (file)) << c.what;
        const auto data = SampleFiles::decode (formats, file);
        ASSERT_NE (data, nullptr) << c.what;

        const auto& b = data->buffer;
        EXPECT_EQ (b.getNumChannels(), c.channelsKept) << c.what;
        EXPECT_GE (b.getNumSamples(), c.minFrames) << c.what;
        EXPECT_LE (b.getNumSamples(), c.maxFrames) << c.what;
        EXPECT_EQ (data->sampleRate, c.rate) << c.what;
        EXPECT_EQ (data->name, juce::String (c.fileName)) << c.what;
        EXPECT_FALSE (data->builtIn) << c.what;
        EXPECT_TRUE (data->peaks.empty()) << c.what << ": peaks are computed when the source is installed";

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            if (c.exactBits > 0)
            {
                // One quantisation step at the case's bit depth. For 16 bits, 1 / 2^15 = 1/32768.
                const float step = 1.0f / (float) (1 << (c.exactBits - 1));
                float worst = 0.0f;
                for (int i = 0; i < b.getNumSamples(); ++i)
                    worst =
                        std::max (worst, std::abs (b.getSample (ch, i) - AudioFiles::signal (ch, i, c.rate)));
                EXPECT_LE (worst, step) << c.what << " channel " << ch;
            }
            else
            {
                // Lossy: the right tone at about the right level, away from the encoders' edges.
                const int from = b.getNumSamples() / 4, n = b.getNumSamples() / 2;
                const auto* x = b.getReadPointer (ch, from);
                EXPECT_NEAR (Measure::zeroCrossingHz (x, n, c.rate), 440.0 * (ch + 1),
                             440.0 * (ch + 1) * 0.01)
                    << c.what << " channel " << ch;
                // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354. 0.05 of slack is
                // allowed for lossy coding.
                EXPECT_NEAR (Measure::rms (x, n), 0.5 / std::sqrt (2.0), 0.05) << c.what << " channel " << ch;
            }
        }
    }
}

TEST_F (SampleDecodeTest, OnlyTheFirstThreeHundredSecondsAreKept)
{
    const auto file = files["long.wav"];
    // 301 seconds at 8000 Hz. Decoding keeps the first 300 seconds, 2,400,000 frames.
    ASSERT_TRUE (AudioFiles::writeWav (file, 8000, 1, 16, 8000 * 301));
    const auto data = SampleFiles::decode (formats, file);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->buffer.getNumSamples(), 8000 * 300);
    const int last = 8000 * 300 - 1;
    // The last kept frame still matches the signal, so the cut drops whole frames from the end
    // rather than resampling.
    EXPECT_NEAR (data->buffer.getSample (0, last), AudioFiles::signal (0, last, 8000), 1.0 / 32768);
}

TEST_F (SampleDecodeTest, UnreadableFilesAreRefused)
{
    ASSERT_TRUE (AudioFiles::writeWav (files["good.wav"], 44100, 2, 16, 4410));
    juce::MemoryBlock good;
    ASSERT_TRUE (files["good.wav"].loadFileAsData (good));

    struct Case
    {
        const char* what;
        const char* fileName;
        std::function<void (const juce::File&)> make;
    };
    const Case cases[]{
        { "a missing file", "missing.wav", [] (const juce::File&) {} },
        { "a folder", "folder.wav", [] (const juce::File& f) { f.createDirectory(); } },
        { "an empty file", "empty.wav", [] (const juce::File& f) { f.create(); } },
        { "a text file named .wav", "text.wav",
          [] (const juce::File& f) { f.replaceWithText ("hello, not audio\n"); } },
        { "a truncated WAV header", "truncated.wav",
          [&] (const juce::File& f) { f.replaceWithData (good.getData(), 20); } },
        { "a WAV with no frames", "silent.wav",
          [] (const juce::File& f) { AudioFiles::writeWav (f, 44100, 2, 16, 0); } },
        { "a WAV claiming a rate of 0 Hz", "rate0.wav",
          [&] (const juce::File& f)
          {
              f.replaceWithData (good.getData(), good.getSize());
              // Byte 12 of the WAV "fmt " chunk, counted from its id, is the sample-rate field.
              AudioFiles::patchUint32 (f, (size_t) AudioFiles::chunkOffset (f, "fmt ") + 12, 0);
          } },
        { "a WAV claiming a rate of 4 GHz", "rate4g.wav",
          [&] (const juce::File& f)
          {
              f.replaceWithData (good.getData(), good.getSize());
              AudioFiles::patchUint32 (f, (size_t) AudioFiles::chunkOffset (f, "fmt ") + 12, 0xfffffff0u);
          } },
        { "an unknown extension", "sound.xyz",
          [&] (const juce::File& f) { f.replaceWithData (good.getData(), good.getSize()); } },
        { "random bytes named .flac", "noise.flac",
          [] (const juce::File& f) { f.replaceWithText ("fLaC garbage"); } },
        { "random bytes named .ogg", "noise.ogg",
          [] (const juce::File& f) { f.replaceWithText ("OggS garbage"); } },
        { "random bytes named .opus", "noise.opus",
          [] (const juce::File& f) { f.replaceWithText ("OggS garbage"); } },
        { "text named .mp3", "noise.mp3",
          [] (const juce::File& f) { f.replaceWithText ("ID3 not really"); } },
    };
    // Each case is built fresh in the temporary folder. Decoding each one must return null.
    for (const auto& c : cases)
    {
        const auto file = files[c.fileName];
        c.make (file);
        EXPECT_EQ (SampleFiles::decode (formats, file), nullptr) << c.what;
    }
}

TEST_F (SampleDecodeTest, AHeaderClaimingMoreFramesThanTheFileHoldsLoadsWhatIsThere)
{
    // 4410 stereo 16-bit frames; the data chunk claims almost 4 GB, 300 s at this rate.
    const auto file = files["liar.wav"];
    ASSERT_TRUE (AudioFiles::writeWav (file, 44100, 2, 16, 4410));
    const int dataChunk = AudioFiles::chunkOffset (file, "data");
    ASSERT_GT (dataChunk, 0);
    // The 4 bytes after the data chunk's id hold its size. A huge claim tests that the buffer
    // follows the bytes actually present.
    ASSERT_TRUE (AudioFiles::patchUint32 (file, (size_t) dataChunk + 4, 0xfffffff0u));

    const auto data = SampleFiles::decode (formats, file);
    ASSERT_NE (data, nullptr);
    // Never sized for the claim: at most the frames the file's bytes could hold.
    const int headerFrames = (dataChunk + 8) / 4;
    EXPECT_GE (data->buffer.getNumSamples(), 4410);
    EXPECT_LE (data->buffer.getNumSamples(), 4410 + headerFrames);
    for (int i = 0; i < 4410; i += 97)
        EXPECT_NEAR (data->buffer.getSample (1, i), AudioFiles::signal (1, i, 44100), 1.0 / 32768) << i;
}

TEST_F (SampleDecodeTest, SamplesThatAreNotNumbersBecomeSilence)
{
    // A 32-bit float WAV can hold anything; one NaN would stay in the filters' feedback.
    const auto file = files["odd.wav"];
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> b (1, 5);
        const float values[]{ 0.5f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 1.0e30f, -0.25f };
        for (int i = 0; i < 5; ++i)
            b.setSample (0, i, values[i]);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, 5));
    }
    const auto data = SampleFiles::decode (formats, file);
    ASSERT_NE (data, nullptr);
    // NaN and infinity become 0, and 1e30 is expected as 1000. Ordinary values pass through
    // unchanged.
    const float expected[]{ 0.5f, 0.0f, 0.0f, 1000.0f, -0.25f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (data->buffer.getSample (0, i), expected[i]) << i;
}

TEST_F (SampleDecodeTest, ALongOpusFileDecodesInTwoHalvesThatJoinAsOne)
{
    // Long enough to be split; the halves must meet without a seam: the same frames as one
    // reader reading from the start gives. (A decoder started cold at the middle differs from
    // it by up to -20 dB there, fading out over half a second: a click.)
    const auto file = files["long.opus"];
    // Thirty seconds at 48 kHz, 1,440,000 frames per channel.
    constexpr int frames = 48000 * 30;
    ASSERT_TRUE (AudioFiles::writeOpus (file, 48000, 2, frames));

    std::vector<double> told;
    // The callback records each progress fraction and always returns true, so the decode runs to
    // the end.
    const auto halves = SampleFiles::decode (formats, file,
                                             [&told] (double fraction)
                                             {
                                                 told.push_back (fraction);
                                                 return true;
                                             });
    ASSERT_NE (halves, nullptr);
    EXPECT_FALSE (halves->buffer.hasBeenCleared()) << "what the halves wrote counts as sound";

    OpusAudioFormat opus;
    std::unique_ptr<juce::AudioFormatReader> reader (
        opus.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const int length = (int) reader->lengthInSamples;
    // Passes on a single-core machine even if the file is read in one piece. The comparison below
    // holds either way.
    ASSERT_TRUE (SampleFiles::readsInHalves (opus, length) || std::thread::hardware_concurrency() < 2)
        << "this file is read in two halves";
    ASSERT_EQ (halves->buffer.getNumSamples(), length);
    juce::AudioBuffer<float> whole (2, length);
    // A single reader from the start gives the reference that the joined halves must match.
    reader->read (&whole, 0, length, 0, true, true);

    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (halves->buffer.getSample (ch, i) - whole.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-6f) << "the halves differ from one reading by this much";

    // Progress must be reported, never go backwards, and end above 0.99.
    ASSERT_FALSE (told.empty());
    EXPECT_TRUE (std::is_sorted (told.begin(), told.end()));
    EXPECT_GT (told.back(), 0.99);
}

TEST_F (SampleDecodeTest, ADecodeToldToStopGivesNothing)
{
    for (const char* name : { "long.opus", "long.wav" })
    {
        const auto file = files[name];
        ASSERT_TRUE (juce::String (name).endsWith ("opus")
                         ? AudioFiles::writeOpus (file, 48000, 2, 48000 * 30)
                         : AudioFiles::writeWav (file, 48000, 2, 16, 48000 * 30))
            << name;
        int calls = 0;
        const auto data = SampleFiles::decode (formats, file,
                                               [&calls] (double fraction)
                                               {
                                                   ++calls;
                                                   // Returns false once progress reaches 0.3. The
                                                   // decode must then return null after more than one
                                                   // report, for both an Opus and a WAV file.
                                                   return fraction < 0.3;
                                               });
        EXPECT_EQ (data, nullptr) << name;
        EXPECT_GT (calls, 1) << name;
    }
}
