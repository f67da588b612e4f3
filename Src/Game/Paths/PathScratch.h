#pragma once

#include <atomic>
#include <vector>

namespace Game::PathsLib
{
// One reusable vector's storage, owned by whoever keeps the slot (a path system) and freed with it.
// A caller takes the storage for a call and hands it back; a caller that finds it taken (another
// thread, or a nested search) works on storage of its own, and the larger of the two is kept.
template <class T>
class PathScratch
{
public:
    PathScratch() = default;
    PathScratch(const PathScratch&) = delete;
    PathScratch& operator=(const PathScratch&) = delete;

    // Moves the kept storage into out (emptied, its capacity kept), when nobody else has it.
    void Take(std::vector<T>& out)
    {
        if (!m_busy.exchange(true, std::memory_order_acquire))
        {
            out.swap(m_storage);
            m_busy.store(false, std::memory_order_release);
        }
        out.clear();
    }
    // Keeps in's storage when it is larger than what the slot holds; in is left empty.
    void Give(std::vector<T>& in)
    {
        in.clear();
        if (!m_busy.exchange(true, std::memory_order_acquire))
        {
            if (in.capacity() > m_storage.capacity())
                in.swap(m_storage);
            m_busy.store(false, std::memory_order_release);
        }
    }

private:
    std::atomic<bool> m_busy{false};
    std::vector<T> m_storage;
};
} // namespace Game::PathsLib
