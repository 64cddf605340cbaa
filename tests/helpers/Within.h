#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <unistd.h>

// Runs `work` on a thread of its own and says whether it finished within `seconds`. When it did
// not (a read blocked on a FIFO), every FIFO in `fifos` gets a writer that goes at once, so the
// blocked read ends and the test can fail instead of hanging.
template <typename Work>
bool finishesWithin (int seconds, Work&& work, std::initializer_list<juce::File> fifos = {})
{
    auto done = std::async (std::launch::async, std::forward<Work> (work));
    if (done.wait_for (std::chrono::seconds (seconds)) == std::future_status::ready)
        return true;
    for (const auto& fifo : fifos)
        if (const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            writer >= 0)
            ::close (writer);
    done.wait();
    return false;
}
