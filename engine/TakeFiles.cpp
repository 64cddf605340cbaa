/*
 * Writes a finished take to a new 24-bit stereo WAV named by the current time, in a folder it
 * creates if needed, and returns an empty file on any failure, deleting what it began.
 */
#include "engine/TakeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace TakeFiles
{
juce::File save (const juce::AudioBuffer<float>& take, double rate, const juce::File& folder)
{
    if (! folder.createDirectory())
        return {};
    const auto name = "Velmorra " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    const auto file = folder.getNonexistentChildFile (name, ".wav", false);

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return {};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        // Closing the stream first releases the file, so it can be deleted.
        stream.reset();
        file.deleteFile();
        return {};
    }
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()))
    {
        writer.reset();
        file.deleteFile();
        return {};
    }
    return file;
}
} // namespace TakeFiles
