#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation of this test binary passes through here; while `counting` is set,
// each one is counted.
namespace
{
std::atomic<bool> counting{ false };
std::atomic<int> allocations{ 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

TEST (Allocation, SteadyStateBlocksAllocateNothing)
{
    ProcessorRig rig;
    const int notes[]{ 48, 52, 55, 60, 64, 67, 71, 74 };
    for (int t = 0; t < 4; ++t)
    {
        ASSERT_TRUE (rig.processor.loadWaveform (t, t % 2 == 0 ? "saw" : "sine", false));
        rig.set (Tracks::id (t, "density"), 60.0f);
        rig.set (Tracks::id (t, "size"), 300.0f);
        rig.set (Tracks::id (t, "sync"), t == 3 ? 2.0f : 0.0f); // one track on loop sync
    }
    rig.processor.playing = true;

    for (int note : notes)
        rig.noteOn (note);
    rig.block();

    counting = true;
    for (int i = 0; i < 200; ++i)
    {
        if (i == 50)
            for (int note : notes)
                rig.noteOff (note, 10);
        if (i == 60)
            for (int note : notes)
                rig.noteOn (note + 1, 90, 100);
        rig.block();
    }
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (rig.processor.getTrack (0).engine.countActiveGrains(), 0);
}

TEST (Allocation, TheCounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* p = new int (3);
    counting = false;
    delete p;
    EXPECT_EQ (allocations.load(), 1);
}
