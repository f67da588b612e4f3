// Thread exit callbacks over a thread-local key. The key is allocated once per process; a
// thread that loses the race to install it frees its own.
#include "kestro/src/core/threads/ThreadExitCallbacks.h"

#include "kestro/src/platform/ThreadLocalKey.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
constexpr int64_t kNoKey = -1;
std::atomic<int64_t> g_key{kNoKey};

} // namespace

bool ThreadExitCallbacks::Add(Callback callback, void* argument)
{
    int64_t k = g_key.load(std::memory_order_acquire);
    if (k == kNoKey)
    {
        uint32_t mine;
        if (!fPlatformTlsAlloc(&mine, &ThreadExitCallbacks::Run))
            return false;
        int64_t expected = kNoKey;
        if (g_key.compare_exchange_strong(expected, mine, std::memory_order_acq_rel))
            k = mine;
        else
        {
            fPlatformTlsFree(mine);
            k = expected;
        }
    }
    const uint32_t key = static_cast<uint32_t>(k);

    ThreadExitCallbacks* list = static_cast<ThreadExitCallbacks*>(fPlatformTlsGet(key));
    if (!list)
    {
        void* mem = malloc(sizeof(ThreadExitCallbacks));
        if (!mem)
            return false;
        list = new (mem) ThreadExitCallbacks;
        list->m_entries = static_cast<Entry*>(malloc(sizeof(Entry) * kInitialCapacity));
        if (!list->m_entries || !fPlatformTlsSet(key, list))
        {
            free(list->m_entries);
            free(list);
            return false;
        }
        list->m_capacity = kInitialCapacity;
    }
    if (list->m_count == list->m_capacity)
    {
        Entry* grown = static_cast<Entry*>(realloc(list->m_entries, sizeof(Entry) * list->m_capacity * 2));
        if (!grown)
            return false;
        list->m_entries = grown;
        list->m_capacity *= 2;
    }
    list->m_entries[list->m_count++] = {callback, argument};
    return true;
}

uint32_t ThreadExitCallbacks::CountForCurrentThread()
{
    const int64_t k = g_key.load(std::memory_order_acquire);
    if (k == kNoKey)
        return 0;
    const ThreadExitCallbacks* list = static_cast<const ThreadExitCallbacks*>(fPlatformTlsGet(static_cast<uint32_t>(k)));
    return list ? list->m_count : 0;
}

void ThreadExitCallbacks::Run(void* p)
{
    ThreadExitCallbacks* list = static_cast<ThreadExitCallbacks*>(p);
    // The key no longer holds this list, so a callback that adds another starts a fresh list,
    // which the system runs after this one.
    for (uint32_t i = 0; i < list->m_count; ++i)
        list->m_entries[i].callback(list->m_entries[i].argument, list);
    free(list->m_entries);
    free(list);
}
