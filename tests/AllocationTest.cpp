/*
 * Checks that audio blocks neither allocate, free nor lock a pthread mutex on the calling thread.
 * The malloc family, free, pthread_mutex_lock and the global new and delete are replaced by
 * wrappers that count, but only while the current thread has counting switched on. Counted resets
 * the counters and switches counting on for its scope. BusyRig sizes its buffers before any
 * counting and wraps each processBlock call in Counted. The first test drives the processor
 * through a run of scenarios while a second thread moves parameters and restores states; the
 * second test checks that the counters themselves work.
 */
#include "helpers/ProcessorRig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

// Every heap allocation and every mutex lock of this test binary passes through here. The C
// allocator is replaced too, because JUCE's buffers grow through malloc and realloc directly.
// Only the thread that set `countingHere` is counted: other threads (a parameter-changing
// "message thread") may allocate as they like.
namespace
{
// thread_local, so each thread starts with counting off and only the thread holding a Counted is
// counted.
thread_local bool countingHere = false;
std::atomic<int> allocations{ 0 };
std::atomic<int> mutexLocks{ 0 };

void noteAllocation()
{
    if (countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

using MutexLock = int (*) (pthread_mutex_t*);
MutexLock realMutexLock()
{
    // RTLD_NEXT finds the next definition after this binary's own, that is the real lock; it is
    // looked up once and cached.
    static const auto real = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
} // namespace

extern "C"
{
    // The wrappers call glibc's own entry points, because calling malloc and the others from
    // inside them would recurse into these wrappers.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        // Freeing a null pointer does nothing, so it is not counted.
        if (p != nullptr)
            noteAllocation(); // freeing on the audio thread is as bad as allocating
        __libc_free (p);
    }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        // posix_memalign reports failure through its return value and leaves *out untouched.
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (countingHere)
            mutexLocks.fetch_add (1, std::memory_order_relaxed);
        return realMutexLock() (mutex);
    }
}

void* operator new (std::size_t size)
{
    // Goes through the counting malloc. A size of 0 asks for 1 byte, so every new returns a
    // distinct pointer.
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept
{
    // Every delete form goes through the counting free.
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    free (p);
}

namespace
{
struct Counted
{
    // The counters are cleared before counting starts. The destructor only switches counting off,
    // so the totals can still be read afterwards.
    Counted()
    {
        allocations = 0;
        mutexLocks = 0;
        countingHere = true;
    }
    ~Counted() { countingHere = false; }
};

// A rig whose buffers are sized for everything the scenario sends, before counting starts.
struct BusyRig : ProcessorRig
{
    // Matches the largest blockLength among the scenarios below.
    static constexpr int largestBlock = 2048;

    BusyRig()
    {
        buffer.setSize (2, largestBlock);
        // Reserves the event storage up front, so even the 1000-event flood is added without
        // growing it inside a counted block.
        midi.ensureSize (1 << 16);
    }

    // One block, counting what the processor does and nothing else.
    void countedBlock (int n, int& allocationsSeen, int& locksSeen)
    {
        // The last argument keeps the 2048-sample storage. Shrinking to 512 or growing back to
        // 1500 or 2048 then needs no new memory.
        buffer.setSize (2, n, false, false, true);
        // Filled outside the counted scope, so writing the input is not counted.
        for (int ch = 0; ch < 2; ++ch) // some input for the meter and the recorder
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.1f * (float) std::sin (0.05 * i));
        {
            const Counted counted;
            processor.processBlock (buffer, midi);
            allocationsSeen += allocations.load();
            locksSeen += mutexLocks.load();
        }
        // Cleared after the count, so the rig's own cleanup is not charged to the processor.
        midi.clear();
    }

    // A dense block: notes, controllers, pitch bend, SysEx and malformed bytes.
    void floodWithEvents (int events, int blockLength)
    {
        const auto sysEx = juce::MidiMessage::createSysExMessage (std::vector<juce::uint8> (14, 0x22).data(),
                                                                  14); // 16 bytes with F0 and F7
        for (int i = 0; i < events; ++i)
        {
            // Events are spread evenly over the block. Example: 1000 events over 512 samples puts
            // event 999 at 999 * 512 / 1000 = 511.
            const int at = i * blockLength / events;
            switch (i % 6)
            {
                case 0:
                    midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 30 + i % 60, (juce::uint8) 90), at);
                    break;
                case 1:
                    // Uses the note number of the note-on just before it, on the next channel.
                    midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 30 + (i - 1) % 60), at);
                    break;
                case 2:
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), at);
                    break;
                case 3:
                    // The modulo keeps the bend inside 0..16383.
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (i * 97) % 16384), at);
                    break;
                case 4:
                    midi.addEvent (sysEx, at);
                    break;
                default:
                {
                    const juce::uint8 bad[3]{ 0x90, 200, 100 }; // a note byte past 127
                    midi.addEvent (bad, 3, at);
                    break;
                }
            }
        }
    }
};
} // namespace

TEST (Allocation, AudioBlocksNeitherAllocateNorLock)
{
    BusyRig rig;
    // Eight held notes and one block, run before the other thread starts, so the processor is
    // already sounding.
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

    // A state to restore now and then from the other thread.
    juce::MemoryBlock state;
    // Captured before counting, to be restored by the other thread.
    rig.processor.getStateInformation (state);

    // Another thread moves parameters all the while, as the panel would, and restores states.
    std::atomic<bool> stop{ false };
    std::thread mover (
        [&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                rig.processor.setParameterValue (Tracks::id (i % 4, "position"), (float) (i % 100) / 100.0f);
                rig.processor.setParameterValue ("master", 0.5f + (float) (i % 10) / 20.0f);
                // A full state restore on every 50th pass, racing the counted blocks.
                if (i % 50 == 0)
                    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
                std::this_thread::yield();
            }
        });

    struct Step
    {
        const char* what;
        std::function<void()> prepare;
        int blockLength;
    };
    auto& keyboard = rig.processor.getKeyboardState();
    // The scenarios run in order and their changes carry over. HOLD is set and later switched off,
    // playing is turned off and then on, and the recorder is armed and then recording.
    const Step steps[]{
        { "steady notes", [] {}, 512 },
        { "notes off inside the block",
          [&]
          {
              for (int note : notes)
                  rig.noteOff (note, 10);
          },
          512 },
        { "notes on inside the block",
          [&]
          {
              for (int note : notes)
                  rig.noteOn (note + 1, 90, 100);
          },
          512 },
        { "1000 events with SysEx, bends, controllers and bad bytes",
          [&] { rig.floodWithEvents (1000, 512); }, 512 },
        { "on-screen keys",
          [&]
          {
              keyboard.noteOn (1, 62, 0.8f);
              keyboard.noteOn (1, 65, 0.8f);
          },
          512 },
        { "on-screen keys released",
          [&]
          {
              keyboard.noteOff (1, 62, 0.0f);
              keyboard.allNotesOff (1);
          },
          512 },
        { "every routing mode, HOLD latching and snapping",
          [&]
          {
              rig.set (Tracks::id (0, "hold"), 1.0f);
              rig.set (Tracks::id (1, "input"), 1.0f); // FOCUS
              rig.set (Tracks::id (2, "input"), 2.0f); // CYCLE
              rig.set (Tracks::id (3, "input"), 3.0f); // MIDI CH
              rig.processor.setScale (9, 2);
              rig.processor.setSnapMidi (true);
              for (int i = 0; i < 40; ++i)
                  rig.midi.addEvent (juce::MidiMessage::noteOn (1 + i % 4, 40 + i, (juce::uint8) 100),
                                     i * 10);
              for (int i = 0; i < 20; ++i)
                  rig.noteOff (40 + 2 * i, 450);
          },
          512 },
        { "HOLD switched off", [&] { rig.set (Tracks::id (0, "hold"), 0.0f); }, 512 },
        { "latches released on request",
          [&]
          {
              rig.set (Tracks::id (0, "hold"), 1.0f);
              rig.noteOn (70);
              rig.noteOff (70, 5);
              rig.processor.releaseHeldRequest = true;
          },
          512 },
        { "all notes off", [&] { rig.midi.addEvent (juce::MidiMessage::allNotesOff (3), 0); }, 512 },
        { "mapped controllers, one following the selected track, and one being learned",
          [&]
          {
              auto& map = rig.processor.getMidiMap();
              map.map (1, 1, { "position", true });
              map.map (2, 7, { "master", false });
              map.arm ({ "t3_size", false });
              for (int i = 0; i < 64; ++i)
                  rig.midi.addEvent (
                      juce::MidiMessage::controllerEvent (1 + i % 3, i % 2 == 0 ? 1 : 7, i * 2), i * 8);
          },
          512 },
        { "four patterns with motion locks, chords and long gates",
          [&]
          {
              // Track t uses every (1 + t)th step. Gate 800 on every third step makes a note last
              // eight steps, so notes overlap and retrigger and fill the pending lists.
              std::array<Seq::Pattern, 4> patterns{};
              for (int t = 0; t < 4; ++t)
                  for (int i = 0; i < Seq::numSteps; i += 1 + t)
                  {
                      auto& step = patterns[(size_t) t][(size_t) i];
                      step.on = true;
                      step.notes = { 48 + i % 24, 52 + i % 24, 55 + i % 24, 59 + i % 24 };
                      step.gate = i % 3 == 0 ? 800 : 30;
                      step.locks[(size_t) Tracks::Base::size] = 50.0f + (float) i;
                      step.locks[(size_t) Tracks::Base::pitch] = (float) (i % 12);
                  }
              rig.processor.getSequencer().setPatterns (patterns);
              for (int t = 0; t < 4; ++t)
                  rig.set (Tracks::id (t, "seqrate"), 0.0f); // 1/32: several steps a block
          },
          512 },
        { "the sequencer stopping", [&] { rig.processor.playing = false; }, 512 },
        { "and starting again", [&] { rig.processor.playing = true; }, 512 },
        { "filters, LFOs and the space effect all working",
          [&]
          {
              for (int t = 0; t < 4; ++t)
              {
                  const auto set = [&] (const char* base, float value)
                  { rig.set (Tracks::id (t, base), value); };
                  set ("ftype", (float) t); // LP, BP, HP, COMB
                  set ("cutoff", 800.0f);
                  set ("reso", 0.7f);
                  set ("drive", 0.5f);
                  set ("fenv", 0.6f);
                  set ("keytrack", 1.0f);
                  set ("fmix", 0.8f);
                  set ("lfo1wave", 4.0f);
                  set ("lfo1rate", 20.0f);
                  set ("lfo1dest", (float) (11 + t)); // cutoff, reso, drive, delay
                  set ("lfo1depth", 0.5f);
                  set ("lfo2wave", 5.0f);
                  set ("lfo2dest", 1.0f);
                  set ("lfo2depth", -0.3f);
                  set ("send", 0.7f);
              }
              for (const auto* id : { "delay", "reverb", "shimmer", "feedback", "decay" })
                  rig.set (id, 0.8f);
              rig.set ("time", 3.0f);
          },
          512 },
        { "the recorder armed", [&] { rig.processor.pressRecord(); }, 512 },
        { "the recorder recording", [&] { rig.processor.pressRecord(); }, 512 },
        { "a block four times the prepared size", [&] { rig.floodWithEvents (300, 2048); }, 2048 },
        { "an odd-sized block larger than prepared", [&] { rig.noteOn (80, 100, 700); }, 1500 },
    };

    for (const auto& step : steps)
    {
        // Only the first block of each scenario applies the change; the other 24 check the steady
        // state after it.
        for (int repeat = 0; repeat < 25; ++repeat)
        {
            if (repeat == 0)
                step.prepare();
            int allocated = 0, locked = 0;
            rig.countedBlock (step.blockLength, allocated, locked);
            EXPECT_EQ (allocated, 0) << step.what << ", block " << repeat;
            EXPECT_EQ (locked, 0) << step.what << ", block " << repeat;
        }
    }

    stop = true;
    mover.join();
    // A sounding track at the end shows the blocks did real work rather than passing by doing
    // nothing.
    EXPECT_GT (rig.processor.getTrack (0).engine.countActiveGrains(), 0);
}

TEST (Allocation, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    int* p = nullptr;
    void* raw = nullptr;
    {
        const Counted counted;
        // new, malloc and realloc make 3 counted calls; on glibc, std::mutex locks through
        // pthread_mutex_lock, counted once.
        p = new int (3);
        raw = malloc (100);
        raw = realloc (raw, 1000);
        const std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (allocations.load(), 3);
        EXPECT_EQ (mutexLocks.load(), 1);
    }
    // Outside the counted scope, so these frees are not counted.
    delete p;
    free (raw);

    // Other threads are not counted.
    {
        const Counted counted;
        // The other thread's malloc and free are not counted, because its own flag is false. Only
        // the thread creation and join on this thread may add up to 2.
        std::thread ([] { free (malloc (10)); }).join();
        const int afterThread = allocations.load();
        EXPECT_LE (afterThread, 2) << "only the thread's own start-up on this thread may count";
    }
}
