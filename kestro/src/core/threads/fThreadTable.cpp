// Registration ids are drawn from one counter; the placement search runs under the table's
// lock, starting at id mod 32, so ids spread over the table.
#include "kestro/src/core/threads/fThreadTable.h"

#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>

namespace
{
struct Entry
{
    // An entry belongs to a thread while its id is non-zero, so the id is stored last both when
    // claiming and when freeing.
    std::atomic<uint32_t> id{0};
    std::atomic<uint32_t> value{0};
};

Entry g_table[kThreadTableSize];
std::atomic<uint32_t> g_idCounter{0};

// Built on the first call, so a registration that runs during static initialization still finds a
// constructed lock.
fCriticalSection& TableLock()
{
    static fCriticalSection s_lock;
    return s_lock;
}

bool IdInUse(uint32_t id)
{
    for (const Entry& e : g_table)
        if (e.id.load(std::memory_order_relaxed) == id)
            return true;
    return false;
}
} // namespace

bool fRegisterThread(int64_t* id, int32_t* entryIndex, uint32_t value)
{
    ThreadContext& ctx = fGetThreadContext();
    fCriticalSection& lock = TableLock();
    for (;;)
    {
        // Ids start at 1. After the counter wraps, 0 is skipped because it marks a free entry, and
        // so is an id that a long-lived thread still holds.
        const uint32_t candidate = g_idCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        if (candidate == 0 || IdInUse(candidate))
            continue;
        lock.Lock();
        // The first look ran without the lock. Ids are stored only under it, so this answer holds
        // until the entry is written.
        if (IdInUse(candidate))
        {
            lock.Unlock();
            continue;
        }
        for (uint32_t i = 0; i < kThreadTableSize; ++i)
        {
            // Id 33 starts at entry 33 % 32 = 1 and, if that is taken, tries 2 to 31 and then 0.
            const uint32_t index = (candidate + i) % kThreadTableSize;
            Entry& e = g_table[index];
            if (e.id.load(std::memory_order_relaxed) == 0)
            {
                e.value.store(value, std::memory_order_relaxed);
                // Release pairs with the acquire load in fThreadTableRead: a reader that sees this
                // id also sees the value stored before it.
                e.id.store(candidate, std::memory_order_release);
                lock.Unlock();
                ctx.threadTableEntry = static_cast<int32_t>(index);
                if (id)
                    *id = candidate;
                if (entryIndex)
                    *entryIndex = static_cast<int32_t>(index);
                return true;
            }
        }
        lock.Unlock();
        ctx.threadTableEntry = -1;
        if (id)
            *id = -1;
        if (entryIndex)
            *entryIndex = -1;
        return false;
    }
}

void fUnregisterThread()
{
    ThreadContext& ctx = fGetThreadContext();
    const int32_t index = ctx.threadTableEntry;
    // Covers the -1 left by a failed registration or an earlier unregister, so a repeated call
    // does nothing.
    if (index < 0 || index >= static_cast<int32_t>(kThreadTableSize))
        return;
    ctx.threadTableEntry = -1;
    Entry& e = g_table[index];
    e.value.store(0, std::memory_order_relaxed);
    // Once the id is 0 another thread may claim the entry, without this thread taking the lock;
    // clearing the value after that could wipe the new owner's.
    e.id.store(0, std::memory_order_release);
}

void fThreadTableClear()
{
    fScopedLock hold(TableLock());
    for (Entry& e : g_table)
    {
        e.id.store(0, std::memory_order_relaxed);
        e.value.store(0, std::memory_order_relaxed);
    }
}

bool fThreadTableRead(uint32_t entryIndex, uint32_t* id, uint32_t* value)
{
    if (entryIndex >= kThreadTableSize)
        return false;
    if (id)
        *id = g_table[entryIndex].id.load(std::memory_order_acquire);
    if (value)
        *value = g_table[entryIndex].value.load(std::memory_order_relaxed);
    return true;
}
