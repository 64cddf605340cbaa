/*
 * Each entry of formatCases pairs a writer, which builds the file from the AudioFiles test signal,
 * with what loading that file should give: its rate, how many channels are kept, a frame range and
 * a bit depth. A test writes each case to a file named fileName, loads it and compares the result
 * against these fields. Lossless cases expect an exact frame count and exactBits of precision.
 * Lossy cases get a frame range and skip the sample comparison.
 */
#pragma once

#include "AudioFiles.h"

#include <functional>
#include <vector>

// One file of every readable format, written from the test signal, and what loading it gives.
struct FormatCase
{
    const char* what;
    const char* fileName;
    std::function<bool (const juce::File&)> write;
    double rate;
    int channelsKept;
    juce::int64 minFrames, maxFrames; // lossy encoders may pad the end
    int exactBits;                    // lossless: samples equal the signal to this depth; 0: lossy
};

inline std::vector<FormatCase> formatCases()
{
    using namespace AudioFiles;
    // The lossy ranges are worked out from each encoder. The MP3 case allows three 1152-frame
    // blocks of padding, which gives 22050 to 25506 frames. The 24 kHz Opus case expects twice its
    // 12000 frames, plus or minus 10, because Opus always decodes at 48 kHz.
    return {
        { "1 s mono 44.1 kHz WAV", "mono.wav",
          [] (const juce::File& f) { return writeWav (f, 44100, 1, 16, 44100); }, 44100, 1, 44100, 44100,
          16 },
        { "stereo 24-bit WAV", "stereo24.wav",
          [] (const juce::File& f) { return writeWav (f, 48000, 2, 24, 24000); }, 48000, 2, 24000, 24000,
          24 },
        { "4-channel WAV keeps its first two", "quad.wav",
          [] (const juce::File& f) { return writeWav (f, 48000, 4, 16, 4800); }, 48000, 2, 4800, 4800, 16 },
        { "AIFF", "stereo.aiff",
          [] (const juce::File& f)
          {
              juce::AiffAudioFormat format;
              return writeWith (format, f, 44100, 2, 16, 22050);
          },
          44100, 2, 22050, 22050, 16 },
        { "FLAC", "stereo.flac",
          [] (const juce::File& f)
          {
              juce::FlacAudioFormat format;
              return writeWith (format, f, 48000, 2, 24, 24000);
          },
          48000, 2, 24000, 24000, 24 },
        { "Ogg Vorbis", "stereo.ogg",
          [] (const juce::File& f)
          {
              juce::OggVorbisAudioFormat format;
              // The final argument, 5, is the quality index passed to the Vorbis writer.
              return writeWith (format, f, 44100, 2, 16, 22050, 5);
          },
          44100, 2, 22050, 22050, 0 },
        { "Opus", "stereo.opus", [] (const juce::File& f) { return writeOpus (f, 48000, 2, 24000); }, 48000,
          2, 24000, 24000, 0 },
        { "Opus encoded from 24 kHz still plays at 48 kHz", "low.opus",
          [] (const juce::File& f) { return writeOpus (f, 24000, 1, 12000); }, 48000, 1, 23990, 24010, 0 },
        { "MP3", "stereo.mp3", [] (const juce::File& f) { return writeMp3 (f, 44100, 2, 22050); }, 44100, 2,
          22050, 22050 + 3 * 1152, 0 },
    };
}
