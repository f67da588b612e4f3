// The thread slot table. An entry changes only while its own thread registers or ends, so the
// lookup scan reads it without the lock; registration and release take it.
#include "render/views/ThreadSlot.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/threads/ThreadExitCallbacks.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>

namespace
{
struct SlotTable
{
    SlotTable()
    {
        for (auto& e : entries)
            e.store(-1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> entries[ThreadSlot::kSlotCount];
    fCriticalSection lock;
};

SlotTable& Slots()
{
    static SlotTable s_table;
    return s_table;
}

void FreeSlotAtExit(void* entry, ThreadExitCallbacks*)
{
    SlotTable& table = Slots();
    table.lock.Lock();
    static_cast<std::atomic<int64_t>*>(entry)->store(-1, std::memory_order_release);
    table.lock.Unlock();
}
} // namespace

int64_t ThreadSlot::GetIndex()
{
    const int64_t me = fGetUniqueThreadNumber();
    SlotTable& table = Slots();
    for (uint32_t i = 0; i < kSlotCount; ++i)
        if (table.entries[i].load(std::memory_order_acquire) == me)
            return int64_t(i);
    const int64_t index = Register();
    if (index == kNoSlot)
        fLogError(g_logKestroCore, "KestroCore",
                  "thread %lld cannot record render work: all %u thread slots are taken", (long long)me, kSlotCount);
    return index;
}

int64_t ThreadSlot::Register()
{
    const int64_t me = fGetUniqueThreadNumber();
    SlotTable& table = Slots();
    table.lock.Lock();
    int64_t index = kNoSlot;
    for (uint32_t i = 0; i < kSlotCount; ++i)
    {
        if (table.entries[i].load(std::memory_order_relaxed) == -1)
        {
            // Without an exit callback the entry would outlive the thread; leave it free.
            if (!ThreadExitCallbacks::Add(&FreeSlotAtExit, &table.entries[i]))
                break;
            table.entries[i].store(me, std::memory_order_release);
            index = int64_t(i);
            break;
        }
    }
    table.lock.Unlock();
    return index;
}

int64_t ThreadSlot::EntryThread(uint32_t index)
{
    return index < kSlotCount ? Slots().entries[index].load(std::memory_order_acquire) : -1;
}
