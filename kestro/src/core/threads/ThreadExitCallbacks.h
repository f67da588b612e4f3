// Per-thread list of {callback, argument} pairs run, in the order added, when the thread ends.
// The list lives in a thread-local key whose release routine is the list's runner.
#pragma once

#include <cstdint>

class ThreadExitCallbacks
{
public:
    using Callback = void (*)(void* argument, ThreadExitCallbacks* list);

    // Adds a callback for the calling thread; false (nothing added) when the list cannot be
    // allocated or grown, or no thread-local key is left.
    static bool Add(Callback callback, void* argument);
    // Number of callbacks the calling thread has added and not yet run.
    static uint32_t CountForCurrentThread();

private:
    struct Entry
    {
        Callback callback;
        void* argument;
    };
    static constexpr uint32_t kInitialCapacity = 32;

    static void Run(void* list);

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    Entry* m_entries = nullptr;
};
