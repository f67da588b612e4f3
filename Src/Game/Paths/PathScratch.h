// One reusable vector's storage, owned by whoever keeps the slot (a path system) and freed with it.
// A caller leases the slot for a call: the lease works on the slot's vector in place, or, when it
// finds the slot leased (another thread, or a nested search), on a vector of its own, freed after.
// A lease costs one atomic exchange when taken and a plain release store when given back: the
// searches that use it run on every drag, and their other work is a few hundred cycles.
#pragma once

#include <atomic>
#include <vector>

namespace Game::PathsLib
{
template <class T>
class PathScratch
{
public:
    PathScratch() = default;
    PathScratch(const PathScratch&) = delete;
    PathScratch& operator=(const PathScratch&) = delete;

    // The vector of one call, empty when leased; emptied (its capacity kept) when the lease ends.
    class Lease
    {
    public:
        explicit Lease(PathScratch& slot)
            : m_slot(slot.m_busy.exchange(true, std::memory_order_acquire) ? nullptr : &slot),
              m_vector(m_slot ? &slot.m_storage : &m_own)
        {
            m_vector->clear();
        }
        ~Lease()
        {
            m_vector->clear();
            if (m_slot)
                m_slot->m_busy.store(false, std::memory_order_release);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        std::vector<T>& operator*() const { return *m_vector; }
        std::vector<T>* operator->() const { return m_vector; }

    private:
        PathScratch* m_slot;
        std::vector<T>* m_vector;
        std::vector<T> m_own;
    };

private:
    std::atomic<bool> m_busy{false};
    std::vector<T> m_storage;
};
} // namespace Game::PathsLib
