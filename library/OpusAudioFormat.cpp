#include "library/OpusAudioFormat.h"

#include <opusfile.h>

#include <cstdio>
#include <vector>

namespace
{
// libopusfile reads through these from the reader's juce::InputStream.
int readStream (void* stream, unsigned char* buffer, int bytes)
{
    return static_cast<juce::InputStream*> (stream)->read (buffer, (size_t) bytes);
}

int seekStream (void* stream, opus_int64 offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = in->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    return target >= 0 && in->setPosition (target) ? 0 : -1;
}

opus_int64 tellStream (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

const OpusFileCallbacks callbacks{ readStream, seekStream, tellStream, nullptr };

class OpusReader : public juce::AudioFormatReader
{
public:
    OpusReader (juce::InputStream* in, OggOpusFile* openedFile)
        : juce::AudioFormatReader (in, "Opus file"), file (openedFile)
    {
        sampleRate = 48000.0;
        numChannels = (unsigned int) juce::jlimit (1, 2, op_channel_count (file, -1));
        lengthInSamples = juce::jmax ((juce::int64) 0, (juce::int64) op_pcm_total (file, -1));
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~OpusReader() override { op_free (file); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto* const* dest = reinterpret_cast<float* const*> (destChannels);
        int done = 0;

        if (startSampleInFile != position)
        {
            if (op_pcm_seek (file, startSampleInFile) == 0)
                position = startSampleInFile;
            else
                position = -1; // unreadable from here: silence
        }

        // Always read as stereo: links of a chained file may differ in channel count, and a
        // read sized for one link's count must not overrun for another's. A mono file comes
        // back on both sides (its channel 0 is the same), wider ones mixed down to two.
        while (done < numSamples && position >= 0 && position < lengthInSamples)
        {
            const int wanted = juce::jmin (numSamples - done, maxChunk);
            decoded.resize ((size_t) (wanted * 2));
            const int got = op_read_float_stereo (file, decoded.data(), wanted * 2);
            if (got == OP_HOLE)
                continue; // a gap in the stream: decoding goes on after it
            if (got <= 0)
                break;

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (dest[ch] == nullptr)
                    continue;
                float* out = dest[ch] + startOffsetInDestBuffer + done;
                if (ch < 2)
                    for (int i = 0; i < got; ++i)
                        out[i] = decoded[(size_t) (i * 2 + ch)];
                else
                    std::fill_n (out, got, 0.0f);
            }
            done += got;
            position += got;
        }

        // What the stream could not deliver is silence.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (dest[ch] != nullptr && done < numSamples)
                std::fill_n (dest[ch] + startOffsetInDestBuffer + done, numSamples - done, 0.0f);
        return true;
    }

private:
    static constexpr int maxChunk = 5760; // 120 ms, the longest Opus packet
    OggOpusFile* file;
    juce::int64 position = 0;
    std::vector<float> decoded;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus") {}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    int error = 0;
    if (auto* file = op_open_callbacks (sourceStream, &callbacks, nullptr, 0, &error))
        return new OpusReader (sourceStream, file);

    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
