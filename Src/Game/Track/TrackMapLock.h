// The spinning reader/writer lock of the Track and section maps: readers add 1 to the lock word
// while it is not negative, a writer swaps 0 for -1; both spin with a short back-off otherwise.
// Held only for a lookup or an edit of one map entry, never across a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <emmintrin.h>

namespace Game::TrackLib
{
class TrackMapLock
{
public:
    void AcquireRead()
    {
        for (;;)
        {
            int32_t v = m_word.load(std::memory_order_relaxed);
            if (v >= 0 && m_word.compare_exchange_weak(v, v + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            BackOff();
        }
    }
    void ReleaseRead() { m_word.fetch_sub(1, std::memory_order_release); }
    void AcquireWrite()
    {
        for (;;)
        {
            int32_t expected = 0;
            if (m_word.compare_exchange_weak(expected, -1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            BackOff();
        }
    }
    void ReleaseWrite() { m_word.store(0, std::memory_order_release); }

private:
    static void BackOff()
    {
        for (int i = 0; i < 32; ++i)
            _mm_pause();
    }
    std::atomic<int32_t> m_word{0};
};

class TrackMapReadScope
{
public:
    explicit TrackMapReadScope(TrackMapLock& lock) : m_lock(lock) { m_lock.AcquireRead(); }
    ~TrackMapReadScope() { m_lock.ReleaseRead(); }
    TrackMapReadScope(const TrackMapReadScope&) = delete;
    TrackMapReadScope& operator=(const TrackMapReadScope&) = delete;

private:
    TrackMapLock& m_lock;
};

class TrackMapWriteScope
{
public:
    explicit TrackMapWriteScope(TrackMapLock& lock) : m_lock(lock) { m_lock.AcquireWrite(); }
    ~TrackMapWriteScope() { m_lock.ReleaseWrite(); }
    TrackMapWriteScope(const TrackMapWriteScope&) = delete;
    TrackMapWriteScope& operator=(const TrackMapWriteScope&) = delete;

private:
    TrackMapLock& m_lock;
};
} // namespace Game::TrackLib
