/*
 * Stress tests for the processor under threads, meant to run under ThreadSanitizer. A dedicated
 * thread calls processBlock in a loop while the test thread swaps sources, automates parameters,
 * reads values for the panel or round-trips the state. Each test stops the render thread with an
 * atomic flag and joins it before checking the result. The checks are small: the flag agrees with
 * the sample pointer, the output is finite, the summed readouts are finite. Races show up through
 * the sanitizer rather than through these assertions.
 */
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
            // The audio thread owns its own buffer and MIDI buffer. Only the processor is shared
            // with the message-thread work below.
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            // Reserves MIDI storage up front so that adding events in the loop need not grow the
            // buffer.
            midi.ensureSize (1024);
            for (int i = 0; ! stop.load(); ++i)
            {
                midi.clear();
                // A note-on every eighth block, over pitches 48..71, and four blocks later a
                // controller reset at sample 10, so voices start and end while sources change.
                if (i % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
                if (i % 8 == 4)
                    midi.addEvent (juce::MidiMessage::allControllersOff (1), 10);
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
                // Counts rendered blocks so that the main thread can wait until audio has actually
                // run.
                blocks.fetch_add (1);
            }
        });

    const char* shapes[]{ "sine", "square", "triangle", "saw" };
    // Track i % 4 and action i % 3 cycle at different rates, so every 12 iterations each track
    // receives each of the three actions.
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
        // A short pause every 20 changes lets the render thread interleave with the loads instead
        // of running only after them.
        if (i % 20 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Ensures at least 50 blocks were rendered, even if the 200 changes finished first.
    while (blocks.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();

    // After both threads settle, each track's atomic hasSample must agree with whether its sample
    // pointer is set.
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
            // Sets every parameter, ranged or not, to a random normalised value until told to
            // stop.
            juce::Random random (3);
            while (! stop.load())
                for (auto* p : rig.processor.getParameters())
                    p->setValue (random.nextFloat());
        });
    // Written only by the audio thread and read after it is joined, so it needs no atomic.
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
    // Joins the audio thread before stopping automation, so automation runs for the whole render.
    audio.join();
    stop = true;
    automation.join();
    EXPECT_TRUE (finite);
}

// What the panel does on the message thread while audio renders with motion locks playing:
// reads every effective and modulated value (encoders, screen readouts), changes parameters and
// round-trips the state. Under ThreadSanitizer nothing they share may race.
TEST (SampleConcurrency, ThePanelReadsWhileLockedStepsPlay)
{
    ProcessorRig rig;
    for (int t = 0; t < 4; ++t)
    {
        rig.processor.loadWaveform (t, "saw", false);
        Seq::Step step;
        step.on = true;
        step.notes = { 48 + t, -1, -1, -1 };
        // Every track locks the same four slots to a per-track value on its even steps, so locked
        // steps play throughout.
        for (auto base : { Tracks::Base::size, Tracks::Base::cutoff, Tracks::Base::pan, Tracks::Base::pitch })
            step.locks[(size_t) base] = 0.5f + (float) t;
        for (int s = 0; s < 16; s += 2)
            rig.processor.getSequencer().setStep (t, s, step);
    }
    // A high tempo advances through the steps quickly, so the locks change often during the short
    // run.
    rig.set ("tempo", 240.0f);
    rig.processor.playing = true;

    std::atomic<bool> stop{ false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                rig.processor.processBlock (buffer, midi);
            }
        });

    juce::StringArray ids;
    for (auto* p : rig.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->getParameterID());
    double sum = 0.0;
    for (int round = 0; round < 60; ++round)
    {
        for (const auto& id : ids)
            sum += rig.processor.valueFor (id) + rig.processor.getModulatedValue (id);
        rig.set (Tracks::id (round % 4, "density"), 10.0f + (float) round);
        // Every 20th round the full state is saved and restored from this thread while rendering
        // continues.
        if (round % 20 == 19)
        {
            juce::MemoryBlock state;
            rig.processor.getStateInformation (state);
            rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (std::isfinite (sum));
}
