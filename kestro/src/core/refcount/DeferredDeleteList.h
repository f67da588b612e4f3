// Objects whose last reference was dropped on a thread that may not destroy them wait here, in a
// lock-free LIFO (sharded by thread), until their owner thread takes the whole list with one
// exchange per shard. Nothing pops a single entry, so pointer heads need no tag against the reuse
// of an object's address.
// An object may be found again at count 0 (caches hand out what they hold whatever its count), so
// the count word carries a disposing bit: only the release that drops the count to 0 and sets the
// bit in one exchange queues the object (or disposes of it at once on the owner thread), and only
// the disposal clears it. An object is thus
// on the list at most once, and is destroyed once, never while somebody holds it.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"

#include <atomic>
#include <cstdint>

class fThreadBoundObject;

namespace DeferredDeleteList
{
// The unique thread number allowed to destroy at once; -1 (no thread) until the graphics layer
// sets it. While it is -1 every last release defers.
extern std::atomic<int64_t> OwnerThread;
// When non-zero every last release defers, whatever the thread.
extern std::atomic<int32_t> ForceDefer;

void Push(fThreadBoundObject* object);
// Takes the whole list in one exchange and disposes of every object on it: one that was found
// again (count above 0) stays alive and leaves the list; the others are destroyed. Returns how
// many were destroyed.
uint32_t TakeAll();
// The disposal of one object whose disposing bit the caller set: destroys it unless it was found
// again, in which case the bit is cleared and a later last release disposes of it anew. True when
// it was destroyed.
bool Dispose(fThreadBoundObject* object);
bool IsEmpty();
} // namespace DeferredDeleteList

// Atomically counted object that is destroyed only on the owner thread. The link word right
// after the interface pointer chains it on the deferred list.
class fThreadBoundObject
{
public:
    explicit fThreadBoundObject(int32_t initialCount = 0) : m_state(uint32_t(initialCount)) {}
    fThreadBoundObject(const fThreadBoundObject&) = delete;
    fThreadBoundObject& operator=(const fThreadBoundObject&) = delete;

    void AddRef() const { m_state.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;
    int32_t RefCount() const { return int32_t(m_state.load(std::memory_order_acquire) & kCountMask); }
    // Whether a last release has handed the object to its disposal (queued or being destroyed).
    bool IsDisposing() const { return (m_state.load(std::memory_order_acquire) & kDisposing) != 0; }

protected:
    virtual ~fThreadBoundObject() = default;
    // Runs on the owner thread when the count is 0, just before destruction. An object that can
    // be found again at count 0 (a cache entry) removes itself from where it is found, under the
    // lock that guards finding, and answers false when it was found again meanwhile.
    virtual bool Retire() { return true; }
    // Destroys the object and frees its storage by its kind's rule.
    virtual void Destroy() { delete this; }

private:
    friend void DeferredDeleteList::Push(fThreadBoundObject*);
    friend uint32_t DeferredDeleteList::TakeAll();
    friend bool DeferredDeleteList::Dispose(fThreadBoundObject*);

    static constexpr uint32_t kDisposing = 0x40000000u;
    static constexpr uint32_t kCountMask = 0x3FFFFFFFu;

    fThreadBoundObject* m_deferredNext = nullptr;
    // Count in the low 30 bits, the disposing bit above it.
    mutable std::atomic<uint32_t> m_state;
};
