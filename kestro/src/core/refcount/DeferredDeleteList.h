// Objects whose last reference was dropped on a thread that may not destroy them wait here, in a
// lock-free LIFO with a {first, tag} head, until their owner thread takes the whole list. The tag
// makes a push racing a take safe against the reuse of an object's address.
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
// Takes the whole list in one exchange and destroys every object on it; returns how many.
uint32_t TakeAll();
bool IsEmpty();
} // namespace DeferredDeleteList

// Atomically counted object that is destroyed only on the owner thread. The link word right
// after the interface pointer chains it on the deferred list.
class fThreadBoundObject
{
public:
    fThreadBoundObject() = default;
    fThreadBoundObject(const fThreadBoundObject&) = delete;
    fThreadBoundObject& operator=(const fThreadBoundObject&) = delete;

    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~fThreadBoundObject() = default;

private:
    friend void DeferredDeleteList::Push(fThreadBoundObject*);
    friend uint32_t DeferredDeleteList::TakeAll();

    fThreadBoundObject* m_deferredNext = nullptr;
    mutable std::atomic<int32_t> m_refCount{0};
};
