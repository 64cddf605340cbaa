/*
 * Runs each track's latest decode on a two-thread pool and gives the result to that load's finish
 * callback on the message thread. `start` puts the job in the track's slot of `current` and marks
 * any job already there as cancelled. `run` decodes, queues the job in `done` and triggers an
 * async update. The update then takes `handOverLock` if it is free, or retries on a 10 ms timer.
 * `handOver` passes on only the jobs still in their slot.
 */
#include "engine/BackgroundLoads.h"

BackgroundLoads::BackgroundLoads (juce::CriticalSection& lock) : handOverLock (lock) {}

BackgroundLoads::~BackgroundLoads()
{
    // Cancelling first makes each running decode's keepGoing return false, so the wait on the pool
    // ends soon; the pending update and the timer are stopped last so neither fires on a destroyed
    // object.
    cancelAll();
    workers.removeAllJobs (true, -1);
    cancelPendingUpdate();
    stopTimer();
}

void BackgroundLoads::start (int trackIndex, const juce::String& path, Decode decode, Finish finish)
{
    // An index out of range is clamped onto the first or last track rather than rejected.
    const int track = juce::jlimit (0, Tracks::count - 1, trackIndex);
    auto job = std::make_shared<Job>();
    job->track = track;
    job->path = path;
    job->decode = std::move (decode);
    job->finish = std::move (finish);
    {
        const std::lock_guard<std::mutex> scoped (currentLock);
        auto& slot = current[(size_t) track];
        if (slot != nullptr)
            slot->cancelled = true;
        slot = job;
    }
    // The lambda holds its own reference, so the job outlives its slot being replaced.
    workers.addJob ([this, job] { run (job); });
}

void BackgroundLoads::run (const std::shared_ptr<Job>& job)
{
    // A job cancelled before a worker reached it skips decoding, yet still goes to `done`, where
    // `handOver` drops it.
    if (! job->cancelled.load())
    {
        try
        {
            job->decoded = job->decode (
                [&job] (double fraction)
                {
                    job->fraction = (float) juce::jlimit (0.0, 1.0, fraction);
                    return ! job->cancelled.load();
                });
        }
        catch (...)
        {
            job->decoded = nullptr; // out of memory, or a thread that would not start: a failure
        }
    }
    {
        const std::lock_guard<std::mutex> scoped (doneLock);
        done.push_back (job);
    }
    triggerAsyncUpdate();
}

void BackgroundLoads::cancel (int track)
{
    const std::lock_guard<std::mutex> scoped (currentLock);
    auto& job = current[(size_t) juce::jlimit (0, Tracks::count - 1, track)];
    if (job != nullptr)
        job->cancelled = true;
    job = nullptr;
}

void BackgroundLoads::cancelAll()
{
    for (int t = 0; t < Tracks::count; ++t)
        cancel (t);
}

BackgroundLoads::Progress BackgroundLoads::progress (int track) const
{
    const std::lock_guard<std::mutex> scoped (currentLock);
    const auto& job = current[(size_t) juce::jlimit (0, Tracks::count - 1, track)];
    if (job == nullptr)
        return {};
    return { true, job->fraction.load(), juce::File (job->path).getFileName(), job->path };
}

bool BackgroundLoads::anyActive() const
{
    const std::lock_guard<std::mutex> scoped (currentLock);
    for (const auto& job : current)
        if (job != nullptr)
            return true;
    return false;
}

void BackgroundLoads::handleAsyncUpdate()
{
    // A host restoring a state on its own thread holds the lock: hand over once it is done,
    // rather than wait for it here.
    const juce::ScopedTryLock scoped (handOverLock);
    if (! scoped.isLocked())
    {
        startTimer (10);
        return;
    }
    handOver();
}

void BackgroundLoads::timerCallback()
{
    stopTimer();
    handleAsyncUpdate();
}

void BackgroundLoads::handOver()
{
    std::vector<std::shared_ptr<Job>> finished;
    {
        const std::lock_guard<std::mutex> scoped (doneLock);
        std::swap (finished, done);
    }
    for (auto& job : finished)
    {
        {
            // `currentLock` is let go before `finish` runs, so a finish that starts or cancels a
            // load does not take the same mutex twice.
            const std::lock_guard<std::mutex> scoped (currentLock);
            auto& slot = current[(size_t) job->track];
            if (slot != job)
                continue; // replaced or cancelled: what it decoded is freed here, off the audio thread
            slot = nullptr;
        }
        if (job->finish)
            job->finish (std::move (job->decoded));
    }
}

void BackgroundLoads::finishAll()
{
    while (workers.getNumJobs() > 0)
        juce::Thread::sleep (1);
    cancelPendingUpdate();
    stopTimer();
    const juce::ScopedLock scoped (handOverLock);
    handOver();
}
