// The loudest sample of a WAV file between two times, in dBFS (-200 for silence):
//   velmorra_wav_level FILE FROM_SECONDS TO_SECONDS
//   velmorra_wav_level FILE --format    prints "BITS CHANNELS RATE SECONDS"
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <string>

// With "--format" as the second argument, it opens the file with the basic formats and prints bits
// per sample, channel count, the rate with no decimals and the length in seconds to three
// decimals. Otherwise it needs exactly three arguments (usage error exits 2) and turns each time
// into a sample index by multiplying by the rate and truncating, e.g. 1.5 s at 48000 Hz gives
// 72000. The end is clamped to the file's length, and a negative start or an empty range exits 1.
// All channels of the range are read, the largest absolute sample is taken and printed as
// 20·log10, so a peak of 0.5 prints -6.0.
int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[2]) == "--format")
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
        if (reader == nullptr)
            return 1;
        std::printf ("%u %u %.0f %.3f\n", reader->bitsPerSample, reader->numChannels, reader->sampleRate,
                     (double) reader->lengthInSamples / reader->sampleRate);
        return 0;
    }
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s FILE FROM_SECONDS TO_SECONDS\n", argv[0]);
        return 2;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
    if (reader == nullptr)
    {
        std::fprintf (stderr, "velmorra_wav_level: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto from = (juce::int64) (std::atof (argv[2]) * reader->sampleRate);
    const auto to =
        std::min ((juce::int64) (std::atof (argv[3]) * reader->sampleRate), reader->lengthInSamples);
    if (from < 0 || to <= from)
    {
        std::fprintf (stderr, "velmorra_wav_level: the file holds no audio between %s and %s s\n", argv[2],
                      argv[3]);
        return 1;
    }
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) (to - from));
    reader->read (&buffer, 0, buffer.getNumSamples(), from, true, true);
    const float peak = buffer.getMagnitude (0, buffer.getNumSamples());
    std::printf ("%.1f\n", peak > 0.0f ? 20.0 * std::log10 (peak) : -200.0);
    return 0;
}
