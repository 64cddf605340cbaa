#include "library/SampleFiles.h"

#include "library/OpusAudioFormat.h"
#include "platform/Paths.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace SampleFiles
{
namespace
{
// A header can claim anything; rates outside this range are not audio a musician can play.
constexpr double lowestRate = 1000.0;
constexpr double highestRate = 768000.0;
constexpr float maxSample = 1000.0f; // far beyond any real recording (full scale is 1)

// Where the sample frames of a WAV ("data") or AIFF ("SSND") file begin, from its chunk list;
// -1 when there is no such chunk in the first 1 MiB.
juce::int64 audioDataStart (const juce::File& file, bool wav)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    char riff[12] = {};
    if (in.read (riff, 12) != 12)
        return -1;
    const juce::int64 size = file.getSize();
    juce::int64 position = 12;
    while (position + 8 <= size && position < (1 << 20))
    {
        char id[4] = {};
        if (! in.setPosition (position) || in.read (id, 4) != 4)
            return -1;
        const auto length =
            (juce::int64) (wav ? (juce::uint32) in.readInt() : (juce::uint32) in.readIntBigEndian());
        if (wav ? std::memcmp (id, "data", 4) == 0 : std::memcmp (id, "SSND", 4) == 0)
        {
            if (wav)
                return position + 8;
            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian(); // then the block size
            return position + 16 + offset;
        }
        position += 8 + length + (length & 1); // chunks are padded to an even length
    }
    return -1;
}

// Uncompressed formats hold a fixed number of bytes per frame, so a header that claims more
// frames than the file holds is caught before any buffer is sized for them, and a file that is
// only a header holds no frame at all.
juce::int64 framesTheFileCanHold (const juce::AudioFormat& format, const juce::AudioFormatReader& reader,
                                  const juce::File& file)
{
    const bool wav = format.getFormatName() == "WAV file", aiff = format.getFormatName() == "AIFF file";
    const auto bytesPerFrame =
        (juce::int64) juce::jmax (1, (int) reader.bitsPerSample / 8) * reader.numChannels;
    if (! (wav || aiff) || bytesPerFrame <= 0)
        return reader.lengthInSamples;
    const auto start = audioDataStart (file, wav);
    const auto bytes = start >= 0 ? file.getSize() - start : file.getSize();
    return juce::jmin (reader.lengthInSamples, juce::jmax ((juce::int64) 0, bytes) / bytesPerFrame);
}
constexpr int chunkFrames = 1 << 16;

// Reads frames [from, to) of the file into `into`, whose frame 0 is the file's frame `from`, a
// chunk at a time, adding each chunk to `done`; stops early once `stop` is set.
void readRange (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& into, juce::int64 from,
                juce::int64 to, std::atomic<juce::int64>& done, const std::atomic<bool>& stop,
                const std::function<void()>& afterChunk = {})
{
    for (auto at = from; at < to && ! stop.load(); at += chunkFrames)
    {
        const int frames = (int) juce::jmin ((juce::int64) chunkFrames, to - at);
        reader.read (&into, (int) (at - from), frames, at, true, true);
        done += frames;
        if (afterChunk)
            afterChunk();
    }
}

// Reads the file's frames [0, length) into `buffer`, telling `keepGoing` how far it got; false
// when it was told to stop.
bool readAll (juce::AudioFormat& format, juce::AudioFormatReader& reader, const juce::File& file,
              juce::AudioBuffer<float>& buffer, juce::int64 length, const KeepGoing& keepGoing)
{
    std::atomic<juce::int64> done{ 0 };
    std::atomic<bool> stop{ false };
    const std::function<void()> report = [&]
    {
        if (keepGoing && ! keepGoing ((double) done.load() / (double) length))
            stop = true;
    };

    std::unique_ptr<juce::AudioFormatReader> second;
    if (readsInHalves (format, length))
        if (auto stream = file.createInputStream())
            second.reset (format.createReaderFor (stream.release(), true));

    if (second == nullptr || second->lengthInSamples != reader.lengthInSamples)
    {
        readRange (reader, buffer, 0, length, done, stop, report);
        return ! stop.load();
    }

    // The second half on a thread of its own, the first here, each writing its own frames
    // through a view of its own (neither touches the buffer itself). Only this thread calls
    // `keepGoing`. A decoder started cold in the middle of a stream takes about half a second
    // to give what one reading from the start gives (at first up to -20 dB apart: a click), so
    // the second starts a second early and drops that.
    const auto half = length / 2;
    const auto runIn = juce::jmin (half, (juce::int64) 48000);
    const int channels = buffer.getNumChannels();
    juce::AudioBuffer<float> firstHalf (buffer.getArrayOfWritePointers(), channels, 0, (int) half);
    juce::AudioBuffer<float> secondHalf (buffer.getArrayOfWritePointers(), channels, (int) half,
                                         (int) (length - half));
    std::thread other;
    try
    {
        other = std::thread (
            [&]
            {
                juce::AudioBuffer<float> dropped (channels, (int) runIn);
                second->read (&dropped, 0, (int) runIn, half - runIn, true, true);
                readRange (*second, secondHalf, half, length, done, stop);
            });
    }
    catch (const std::system_error&)
    {
        readRange (reader, buffer, 0, length, done, stop, report); // no second thread today
        return ! stop.load();
    }
    try
    {
        readRange (reader, firstHalf, 0, half, done, stop, report);
    }
    catch (...)
    {
        stop = true;
        other.join();
        throw;
    }
    while (! stop.load() && done.load() < length)
    {
        report();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    other.join();
    buffer.setNotClear(); // written through the views only
    report();
    return ! stop.load();
}
} // namespace

bool readsInHalves (const juce::AudioFormat& format, juce::int64 length)
{
    return format.getFormatName() == "Opus file" && length > 48000 * 20 &&
           std::thread::hardware_concurrency() > 1;
}

void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new OpusAudioFormat(), false);
#if JUCE_MAC
    formats.registerFormat (new juce::CoreAudioFormat(), false);
#endif
    formats.registerFormat (new juce::MP3AudioFormat(), false);
}

std::unique_ptr<SampleData> decode (juce::AudioFormatManager& formats, const juce::File& file,
                                    const KeepGoing& keepGoing)
{
    // Only a regular file: a FIFO or a device named like audio would block or never end.
    if (! Paths::isRegularFile (file))
        return nullptr;

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();
        if (stream == nullptr)
            continue;

        // The reader takes the stream; a format that cannot read it deletes it.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
        if (reader == nullptr)
            continue;

        if (reader->numChannels < 1 ||
            ! (reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate))
            return nullptr;

        const auto length = juce::jmin (framesTheFileCanHold (*format, *reader, file),
                                        (juce::int64) (reader->sampleRate * maxSeconds));
        if (length <= 0)
            return nullptr;

        auto data = std::make_unique<SampleData>();
        try
        {
            data->buffer.setSize ((int) juce::jmin (reader->numChannels, 2u), (int) length);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr; // not enough memory for this file: refused like an unreadable one
        }
        data->sampleRate = reader->sampleRate;
        data->name = file.getFileName();
        data->buffer.clear();
        if (! readAll (*format, *reader, file, data->buffer, length, keepGoing))
            return nullptr;

        // A float file can hold NaN, infinities or absurd values; one of them would stay in the
        // filter and the space effect's feedback for good.
        for (int ch = 0; ch < data->buffer.getNumChannels(); ++ch)
        {
            auto* x = data->buffer.getWritePointer (ch);
            for (int i = 0; i < data->buffer.getNumSamples(); ++i)
                x[i] = std::isfinite (x[i]) ? juce::jlimit (-maxSample, maxSample, x[i]) : 0.0f;
        }
        return data;
    }
    return nullptr;
}
} // namespace SampleFiles
