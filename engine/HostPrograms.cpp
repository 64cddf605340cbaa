/*
 * Answers the host's program questions over an atomic library pointer, with one unnamed program
 * when there is none. A change from another thread is reported at once through `currentProgram`
 * and queued. `applyQueued`, on the message thread and under the state lock, loads each queued
 * change and then reads the current index again.
 */
#include "engine/HostPrograms.h"

#include <juce_events/juce_events.h>

HostPrograms::HostPrograms (juce::CriticalSection& lock) : stateLock (lock) {}

int HostPrograms::count() const
{
    const auto* library = programs.load();
    return library != nullptr ? library->getNumPrograms() : 1;
}

juce::String HostPrograms::name (int index) const
{
    const auto* library = programs.load();
    if (library == nullptr || index < 0 || index >= library->getNumPrograms())
        return {};
    return library->getProgramName (index);
}

int HostPrograms::current()
{
    // The index is read again only on the message thread and only when nothing is queued, so a
    // queued change that is already reported is not overwritten by the library's older index.
    if (juce::MessageManager::existsAndIsCurrentThread() && queue.getNumReady() == 0)
        update();
    return currentProgram.load();
}

void HostPrograms::update()
{
    const juce::ScopedLock lock (stateLock);
    const auto* library = programs.load();
    if (library == nullptr)
        return;
    const int index = library->getCurrentProgramIndex();
    // An out-of-range index from the library is reported as program 0.
    currentProgram = index >= 0 && index < library->getNumPrograms() ? index : 0;
}

void HostPrograms::select (int index)
{
    if (programs.load() == nullptr || index < 0 || index >= count())
        return;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Lock-free: a host may send a program change from its audio thread.
        const auto scope = queue.write (1);
        // When all 32 slots are full, the change is not loaded, yet it is still reported as
        // current.
        if (scope.blockSize1 > 0)
            queued[(size_t) scope.startIndex1] = { index, restores.load() };
        currentProgram = index;
        return;
    }
    applyQueued();
    const juce::ScopedLock lock (stateLock);
    // A host sets the program it restored after a state: it is the sound there already.
    if (index == currentProgram.load())
        return;
    if (auto* library = programs.load())
        library->loadProgram (index);
    update();
}

void HostPrograms::applyQueued()
{
    const juce::ScopedLock lock (stateLock);
    for (;;)
    {
        const auto scope = queue.read (1);
        if (scope.blockSize1 < 1)
            break;
        // The change is applied only if no state restore has come since it was queued.
        if (const auto change = queued[(size_t) scope.startIndex1]; change.restores == restores.load())
            if (auto* library = programs.load())
                library->loadProgram (change.index);
    }
    update();
}
