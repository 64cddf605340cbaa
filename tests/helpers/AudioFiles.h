#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>
#include <opusenc.h>

#include <cmath>
#include <cstring>
#include <functional>

// Audio files the tests make themselves: every format is written from a known signal, so no
// third-party recording is needed.
namespace AudioFiles
{
// Channel c of the test signal: a sine at 440 Hz times (c + 1), amplitude 0.5, then a DC
// level for channels past the second so they are easy to tell apart.
inline float signal (int channel, int frame, double rate)
{
    if (channel >= 2)
        return channel == 2 ? 0.25f : -0.25f;
    return (float) (0.5 *
                    std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (channel + 1) * frame / rate));
}

inline juce::AudioBuffer<float> signalBuffer (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, signal (c, i, rate));
    return b;
}

// Writes the test signal with one of the framework's writers.
inline bool writeWith (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int bits,
                       int frames, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const auto buffer = signalBuffer (channels, frames, rate);
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

inline bool writeWav (const juce::File& file, double rate, int channels, int bits, int frames)
{
    juce::WavAudioFormat wav;
    return writeWith (wav, file, rate, channels, bits, frames);
}

// Opus files always decode at 48 kHz; the encoder resamples any other input rate.
inline bool writeOpus (const juce::File& file, int rate, int channels, int frames)
{
    file.deleteFile();
    int error = 0;
    auto* comments = ope_comments_create();
    auto* encoder =
        ope_encoder_create_file (file.getFullPathName().toRawUTF8(), comments, rate, channels, 0, &error);
    bool ok = encoder != nullptr;
    if (ok)
    {
        const auto buffer = signalBuffer (channels, frames, rate);
        std::vector<float> interleaved ((size_t) (frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, i);
        ok = ope_encoder_write_float (encoder, interleaved.data(), frames) == OPE_OK &&
             ope_encoder_drain (encoder) == OPE_OK;
        ope_encoder_destroy (encoder);
    }
    ope_comments_destroy (comments);
    return ok;
}

inline bool writeMp3 (const juce::File& file, int rate, int channels, int frames)
{
    auto* lame = lame_init();
    if (lame == nullptr)
        return false;
    lame_set_in_samplerate (lame, rate);
    lame_set_out_samplerate (lame, rate);
    lame_set_num_channels (lame, channels);
    lame_set_brate (lame, 192);
    lame_set_quality (lame, 5);
    bool ok = lame_init_params (lame) >= 0;

    juce::MemoryBlock encoded;
    if (ok)
    {
        const auto buffer = signalBuffer (channels, frames, rate);
        std::vector<unsigned char> out ((size_t) (frames * 5 / 4 + 7200 * 4));
        const int written = lame_encode_buffer_ieee_float (lame, buffer.getReadPointer (0),
                                                           buffer.getReadPointer (channels > 1 ? 1 : 0),
                                                           frames, out.data(), (int) out.size());
        ok = written >= 0;
        if (ok)
            encoded.append (out.data(), (size_t) written);
        const int flushed = ok ? lame_encode_flush (lame, out.data(), (int) out.size()) : -1;
        ok = ok && flushed >= 0;
        if (ok)
            encoded.append (out.data(), (size_t) flushed);
    }
    lame_close (lame);
    return ok && file.replaceWithData (encoded.getData(), encoded.getSize());
}

// Where a RIFF chunk's header ("fmt ", "data") starts in a WAV file, or -1.
inline int chunkOffset (const juce::File& file, const char* id)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return -1;
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t i = 12; i + 8 <= data.getSize(); ++i)
        if (std::memcmp (bytes + i, id, 4) == 0)
            return (int) i;
    return -1;
}

// The bytes of a file with a 32-bit little-endian value replaced at `offset`.
inline bool patchUint32 (const juce::File& file, size_t offset, uint32_t value)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || offset + 4 > data.getSize())
        return false;
    auto* bytes = static_cast<uint8_t*> (data.getData());
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t) i] = (uint8_t) (value >> (8 * i));
    return file.replaceWithData (data.getData(), data.getSize());
}
} // namespace AudioFiles
