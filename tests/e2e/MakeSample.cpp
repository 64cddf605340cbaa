// Writes the test sample the developer modes use: a few seconds of a soft stereo pad, a chord
// of partials that drift slowly, 48 kHz, 24-bit WAV. Our own sound, made from numbers.
//   velmorra_make_sample OUT.wav [SECONDS]
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT.wav [SECONDS]\n", argv[0]);
        return 2;
    }
    constexpr double rate = 48000.0;
    const double seconds = argc > 2 ? std::max (0.5, std::atof (argv[2])) : 6.0;
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> pad (2, frames);
    pad.clear();

    // A minor-ninth chord on A2, each note with a few partials; every partial breathes at its
    // own slow rate and sits at its own place in the stereo field.
    const double notes[] = { 110.0, 130.81, 164.81, 196.0, 246.94 };
    const double twoPi = juce::MathConstants<double>::twoPi;
    int voice = 0;
    for (double f : notes)
        for (int h = 1; h <= 4; ++h, ++voice)
        {
            const double amp = 0.06 / h;
            const double drift = 0.07 + 0.05 * (voice % 5);
            const double pan = 0.5 + 0.4 * std::sin (voice * 1.7);
            const double detune = 1.0 + 0.0015 * std::sin (voice * 2.3);
            for (int i = 0; i < frames; ++i)
            {
                const double t = i / rate;
                const double swell = 0.6 + 0.4 * std::sin (twoPi * drift * t + voice);
                const double s = amp * swell * std::sin (twoPi * f * h * detune * t + voice);
                pad.addSample (0, i, (float) (s * (1.0 - pan)));
                pad.addSample (1, i, (float) (s * pan));
            }
        }
    // Soft ends, so the sample loops and starts without a click.
    const int fade = (int) (rate * 0.05);
    for (int i = 0; i < fade; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float g = (float) i / (float) fade;
            pad.setSample (c, i, pad.getSample (c, i) * g);
            pad.setSample (c, frames - 1 - i, pad.getSample (c, frames - 1 - i) * g);
        }
    pad.applyGain (0.7f / std::max (pad.getMagnitude (0, frames), 1.0e-6f));

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    out.deleteFile();
    auto stream = out.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::fprintf (stderr, "velmorra_make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    stream.release();
    return writer->writeFromAudioSampleBuffer (pad, 0, frames) ? 0 : 1;
}
