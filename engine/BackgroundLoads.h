#pragma once

#include "library/SampleData.h"
#include "library/SampleFiles.h"
#include "library/Tracks.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Sources decoded on worker threads and handed back on the message thread: one load per track at
// a time, a new one (or a source put in place at once) cancelling the one before, each with its
// progress for the screen. Only the latest load of a track is ever handed back, so a later load
// always wins over an earlier one still decoding. Loads start on the message thread; a host's
// thread may cancel one (restoring a state) while holding `handOverLock`, which the hand-back
// holds too, so a restore and a hand-back never interleave.
class BackgroundLoads : private juce::AsyncUpdater, private juce::Timer
{
public:
    // Decodes on a worker; returns null when it failed or `keepGoing` said stop.
    using Decode = std::function<std::unique_ptr<SampleData> (const SampleFiles::KeepGoing& keepGoing)>;
    // On the message thread with what was decoded (null when it failed).
    using Finish = std::function<void (std::unique_ptr<SampleData> decoded)>;

    explicit BackgroundLoads (juce::CriticalSection& handOverLock);
    // Cancels every load and waits for the workers to let go of them.
    ~BackgroundLoads() override;

    // `path` names what is loading (the file's full path).
    void start (int track, const juce::String& path, Decode decode, Finish finish);
    // The track's load in progress is dropped: its `finish` is never called.
    void cancel (int track);
    void cancelAll();

    struct Progress
    {
        bool active = false;
        float fraction = 0.0f; // 0 .. 1
        juce::String name;     // the file's name
        juce::String path;     // its full path
    };
    Progress progress (int track) const;
    bool anyActive() const;

    // Hands back the loads that finished now, rather than at the message loop's next turn.
    void handBack() { handleUpdateNowIfNeeded(); }

    // Waits for every load started so far and hands each back now (tools, tests, the developer
    // modes that must see a source before they go on).
    void finishAll();

private:
    struct Job
    {
        int track = 0;
        juce::String path;
        Decode decode;
        Finish finish;
        std::atomic<bool> cancelled{ false };
        std::atomic<float> fraction{ 0.0f };
        std::unique_ptr<SampleData> decoded; // written by the worker before it hands the job back
    };

    void run (const std::shared_ptr<Job>& job);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void handOver();

    juce::CriticalSection& handOverLock;
    // Neither lock is ever taken by the audio thread.
    mutable std::mutex currentLock;
    std::array<std::shared_ptr<Job>, Tracks::count> current;
    std::mutex doneLock;
    std::vector<std::shared_ptr<Job>> done;
    juce::ThreadPool workers{ 2, 0, juce::Thread::Priority::low };

    JUCE_DECLARE_NON_COPYABLE (BackgroundLoads)
};
