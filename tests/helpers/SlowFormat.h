#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

// A format whose reader takes its time: "*.slow" files holding the text "SLOW" read as a
// long stereo file of 0.25, each read sleeping first. It counts its reads and live readers.
struct SlowFormat : juce::AudioFormat
{
    static constexpr int chunk = 1 << 16; // the decoder reads this many frames at a time
    static constexpr int chunks = 40;     // a file of this many chunks...
    static constexpr int msPerRead = 15;  // ...each taking this long: about 0.6 s in all
    static inline std::atomic<int> reads{ 0 }, liveReaders{ 0 };

    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Slow test file")
        {
            sampleRate = 48000.0;
            numChannels = 2;
            lengthInSamples = (juce::int64) chunk * chunks;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            ++liveReaders;
        }
        ~Reader() override { --liveReaders; }

        bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
        {
            ++reads;
            std::this_thread::sleep_for (std::chrono::milliseconds (msPerRead));
            for (int ch = 0; ch < channels; ++ch)
                if (dest[ch] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (dest[ch]) + offset, count, 0.25f);
            return true;
        }
    };

    SlowFormat() : juce::AudioFormat ("Slow test file", ".slow") {}
    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        char magic[4] = {};
        if (in->read (magic, 4) == 4 && std::memcmp (magic, "SLOW", 4) == 0)
            return new Reader (in);
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
