#pragma once

#include "engine/ProgramLibrary.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The host's view of the programs. Hosts ask from any thread; the library lives on the message
// thread. The current program is exact at every moment: every load and every state restore sets
// it, and a change asked for on another thread is reported at once and queued, to be applied in
// order on the message thread. A state restored after a change was queued supersedes it: each
// change remembers how many restores had come before it (Ardour sets the stored program just
// before it restores the state).
class HostPrograms
{
public:
    // `stateLock`: held while a program, a preset or a state is applied.
    explicit HostPrograms (juce::CriticalSection& stateLock);

    // Set once, before a host sees the processor. Without a library there is one unnamed
    // program, as the framework advises.
    void setLibrary (ProgramLibrary* library) { programs = library; }

    int count() const;
    juce::String name (int index) const;
    int current();
    void select (int index);
    // Message thread: the queued changes, in order, then the current program read again.
    void applyQueued();
    bool anyQueued() const { return queue.getNumReady() > 0; }
    // Message thread: the current program after a load or a restore.
    void update();
    // Called, under the state lock, as a host's state is restored.
    void noteRestore() { ++restores; }

private:
    struct Queued
    {
        int index = 0;
        juce::uint32 restores = 0;
    };

    juce::CriticalSection& stateLock;
    // Atomic: the instrument takes it away as it is destroyed, while a host may still ask.
    std::atomic<ProgramLibrary*> programs{ nullptr };
    std::atomic<int> currentProgram{ 0 };
    juce::AbstractFifo queue{ 32 };
    std::array<Queued, 32> queued{};
    std::atomic<juce::uint32> restores{ 0 };
};
