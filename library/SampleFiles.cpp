#include "library/SampleFiles.h"

#include "library/OpusAudioFormat.h"
#include "platform/Paths.h"

#include <cmath>
#include <cstring>
#include <new>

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
} // namespace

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

std::unique_ptr<SampleData> decode (juce::AudioFormatManager& formats, const juce::File& file)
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
        reader->read (&data->buffer, 0, (int) length, 0, true, true);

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
