// Holder lists of a connection's handles.
#include "data/database/DatabaseHandleTracker.h"

#include "kestro/src/platform/PlatformAddressWait.h"

#include <immintrin.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the lock word is slept on as a plain word");

// A short spin first (holders keep the lock for one SQLite call), then sleep with the word
// marked 2 so that the release wakes; whoever takes it from a sleep leaves it marked 2, which
// at worst costs one needless wake.
void DatabaseHandleTracker::LockContended()
{
    for (int spin = 0; spin < 64; ++spin)
    {
        uint32_t free = 0;
        if (m_lock.load(std::memory_order_relaxed) == 0 &&
            m_lock.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        _mm_pause();
    }
    while (m_lock.exchange(2, std::memory_order_acquire) != 0)
        PlatformWaitOnAddress(reinterpret_cast<const uint32_t*>(&m_lock), 2, 0);
}

void DatabaseHandleTracker::WakeSleepers() { PlatformWakeAllOnAddress(reinterpret_cast<const uint32_t*>(&m_lock)); }

void DatabaseHandleTracker::Attach(Holder* holder)
{
    if (holder->m_tracker == this || m_closed)
        return;
    holder->m_tracker = this;
    holder->m_prev = nullptr;
    holder->m_next = m_first;
    if (m_first)
        m_first->m_prev = holder;
    m_first = holder;
    ++m_count;
}

void DatabaseHandleTracker::Detach(Holder* holder)
{
    if (holder->m_tracker != this)
        return;
    if (holder->m_prev)
        holder->m_prev->m_next = holder->m_next;
    else
        m_first = holder->m_next;
    if (holder->m_next)
        holder->m_next->m_prev = holder->m_prev;
    holder->m_next = holder->m_prev = nullptr;
    holder->m_tracker = nullptr;
    --m_count;
}

void DatabaseHandleTracker::DropWhere(bool all, const void* group)
{
    Holder* h = m_first;
    while (h)
    {
        Holder* next = h->m_next;
        if (all || h->m_group == group)
        {
            Detach(h);
            h->DropHandles();
        }
        h = next;
    }
}

void DatabaseHandleTracker::DropGroup(const void* group)
{
    Lock();
    DropWhere(false, group);
    Unlock();
}

void DatabaseHandleTracker::DropAll()
{
    Lock();
    m_closed = 1;
    DropWhere(true, nullptr);
    Unlock();
}
