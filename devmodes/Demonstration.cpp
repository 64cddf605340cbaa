/*
 * Puts a fixed pattern on track 0 and, when the environment asks for it, starts the panel playing
 * it. It can also attach a probe that measures the screen's frame rate. install edits each listed
 * step by fetching it, changing the named fields and writing it back. startIfRequested loads the
 * sound, installs the pattern, sets the length to 32 and starts playback before choosing the view.
 */
#include "devmodes/Demonstration.h"

#include "presets/Instrument.h"
#include "ui/panel/VelmoraPanel.h"

#include <memory>

namespace Demonstration
{
void install (Instrument& processor)
{
    // One row of the pattern: a step index plus the fields to overwrite, with sentinel values for
    // the fields the row leaves alone.
    struct Demo
    {
        int step;
        std::array<int, 4> notes; // -2: leave the slot as it is
        int vel, gate, prob;      // -1: leave as it is
        std::vector<std::pair<const char*, float>> locks;
    };
    // Steps 0 to 14 carry the melody every two steps. Steps 16 to 31 keep their existing velocity.
    // Step 31 is why the length is set to 32.
    const Demo demo[] = {
        { 0, { 60, -2, -2, -2 }, 60, -1, -1, {} },
        { 2, { 64, -2, -2, -2 }, 76, -1, -1, {} },
        { 4, { 60, 64, 67, -1 }, 92, -1, -1, { { "size", 600.0f }, { "pitch", 12.0f } } },
        { 6, { 72, -2, -2, -2 }, 68, 200, -1, {} },
        { 8, { 71, -2, -2, -2 }, 84, -1, -1, {} },
        { 10, { 67, -2, -2, -2 }, 60, -1, 50, {} },
        { 12, { 64, -2, -2, -2 }, 76, -1, -1, { { "cutoff", 900.0f } } },
        { 14, { 62, -2, -2, -2 }, 92, -1, -1, {} },
        { 16, { 52, -2, -2, -2 }, -1, -1, -1, {} },
        { 19, { 55, -2, -2, -2 }, -1, -1, -1, {} },
        { 22, { 58, -2, -2, -2 }, -1, -1, -1, {} },
        { 25, { 49, -2, -2, -2 }, -1, -1, -1, {} },
        { 28, { 52, -2, -2, -2 }, -1, -1, -1, {} },
        { 31, { 55, -2, -2, -2 }, -1, -1, -1, {} },
    };
    auto& sequencer = processor.getSequencer();
    for (const auto& d : demo)
    {
        auto step = sequencer.getStep (0, d.step);
        step.on = true;
        // Only -2 skips a slot; the -1 in step 4's fourth slot is written like any other value.
        for (size_t i = 0; i < 4; ++i)
            if (d.notes[i] != -2)
                step.notes[i] = d.notes[i];
        if (d.vel >= 0)
            step.vel = d.vel;
        if (d.gate >= 0)
            step.gate = d.gate;
        if (d.prob >= 0)
            step.prob = d.prob;
        for (const auto& [base, value] : d.locks)
            step.locks[(size_t) Tracks::baseIndex (base)] = value;
        // auto makes step a local copy, so nothing reaches the sequencer until setStep writes it
        // back.
        sequencer.setStep (0, d.step, step);
    }
}

namespace
{
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Counts the screen's frames between two moments and writes the rate.
struct FrameRate : juce::Timer
{
    // The first tick, 3 s after construction, only marks the start; the next tick, 20 s later,
    // ends the measurement.
    FrameRate (LcdScreen& s, juce::File f) : screen (s), report (std::move (f)) { startTimer (3000); }

    void timerCallback() override
    {
        if (started == 0)
        {
            started = juce::Time::getMillisecondCounterHiRes();
            first = screen.getPaintCount();
            startTimer (20000);
            return;
        }
        stopTimer();
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        // Paints over elapsed seconds with one decimal, e.g. 1200 paints over 20.0 s writes 60.0.
        report.replaceWithText (juce::String ((screen.getPaintCount() - first) / seconds, 1) + "\n");
    }

    LcdScreen& screen;
    juce::File report;
    double started = 0.0;
    int first = 0;
};
} // namespace

void startIfRequested (VelmoraPanel& panel)
{
    if (env ("VELMORA_DEMO").isEmpty())
        return;
    auto& processor = panel.getProcessor();
    const juce::File sample (env ("VELMORA_DEMO_SAMPLE"));
    // loadSample runs only when the file exists; a missing file or a failed load falls back to the
    // built-in saw.
    if (! (sample.existsAsFile() && processor.loadSample (0, sample, true)))
        processor.loadWaveform (0, "saw", true);
    install (processor);
    processor.setParameterValue ("seqlen", 32.0f);
    processor.playing = true;
    panel.selectTrack (0);
    panel.selectPage (0);
    if (const auto report = env ("VELMORA_DEMO_REPORT"); report.isNotEmpty())
        panel.setFrameRecorder (std::make_unique<FrameRate> (panel.getScreen(), juce::File (report)));
}
} // namespace Demonstration
