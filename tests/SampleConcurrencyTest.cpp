#include "helpers/AudioFiles.h"
#include "helpers/ProcessorRig.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// Sources change on the message thread while the audio thread renders: the pointer exchange
// under the sample lock is all they share. This test also runs in a ThreadSanitizer build.
TEST (SampleConcurrency, LoadingAndUnloadingWhileAudioRenders)
{
    TempFolder files;
    ASSERT_TRUE (AudioFiles::writeWav (files["a.wav"], 48000, 2, 16, 9600));

    ProcessorRig rig;
    for (int t = 0; t < 4; ++t)
        rig.processor.loadWaveform (t, "saw", false);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            for (int i = 0; ! stop.load(); ++i)
            {
                midi.clear();
                if (i % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
                if (i % 8 == 4)
                    midi.addEvent (juce::MidiMessage::allControllersOff (1), 10);
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    const char* shapes[]{ "sine", "square", "triangle", "saw" };
    for (int i = 0; i < 200; ++i)
    {
        const int t = i % 4;
        switch (i % 3)
        {
            case 0:
                rig.processor.loadWaveform (t, shapes[i % 4], i % 2 == 0);
                break;
            case 1:
                rig.processor.loadSample (t, files["a.wav"], false);
                break;
            default:
                rig.processor.unloadSample (t);
                break;
        }
        if (i % 20 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    while (blocks.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();

    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (rig.processor.getTrack (t).hasSample.load(), rig.processor.getTrack (t).sample != nullptr);
}

// A host automating every parameter from one thread while another renders, as plug-in hosts
// do: the block reads parameters only through their atomic values. Also under ThreadSanitizer.
TEST (SampleConcurrency, AutomationFromAnotherThreadWhileAudioRenders)
{
    ProcessorRig rig;
    for (int t = 0; t < 4; ++t)
        rig.processor.loadWaveform (t, "saw", false);

    std::atomic<bool> stop{ false };
    std::thread automation (
        [&]
        {
            juce::Random random (3);
            while (! stop.load())
                for (auto* p : rig.processor.getParameters())
                    p->setValue (random.nextFloat());
        });
    bool finite = true;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            for (int i = 0; i < 400; ++i)
            {
                midi.clear();
                if (i % 16 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                        finite = finite && std::isfinite (buffer.getSample (c, s));
            }
        });
    audio.join();
    stop = true;
    automation.join();
    EXPECT_TRUE (finite);
}
