// The kit's own lock for its texture bookkeeping, one per texture manager: a recursive critical
// section that spins before it sleeps, the list of textures linked to the manager, and an event
// that is set while no texture is linked. Textures hold a reference to it while linked, so a
// texture that outlives its manager still reaches a valid lock (the manager's back pointer is
// cleared as the manager goes). Any thread.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
class TextureLock;

// What a texture keeps of its link to a manager's lock object: set while it is in the lock
// object's list. Changed only under that lock.
class TextureLink
{
public:
    TextureLock* LinkedLock() const { return m_lock; }

protected:
    TextureLink() = default;
    ~TextureLink() = default;
    TextureLink(const TextureLink&) = delete;
    TextureLink& operator=(const TextureLink&) = delete;

private:
    friend class TextureLock;
    TextureLock* m_lock = nullptr;  // one reference while linked
    TextureLink* m_prev = nullptr;
    TextureLink* m_next = nullptr;
};

class TextureLock
{
public:
    static constexpr uint32_t kDefaultSpinCount = 4000;
    // The manager is the object the lock object belongs to (no reference); one reference for the
    // caller.
    explicit TextureLock(const void* manager, uint32_t spinCount = kDefaultSpinCount)
        : m_manager(manager), m_spinCount(spinCount)
    {
    }
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    // Recursive; tries the lock spinCount times before it sleeps on it.
    void Lock();
    void Unlock() { m_section.Unlock(); }

    // Null once the manager went.
    const void* Manager();
    void ForgetManager();

    // The texture joins the list (it takes a reference to this lock object); a texture linked
    // already, here or elsewhere, is left as it is and false returned.
    bool Link(TextureLink& texture);
    // The texture leaves the list and drops its reference; false when it was not linked here.
    // The event is set when the list becomes empty.
    bool Detach(TextureLink& texture);
    uint32_t LinkedCount();
    // Blocks until no texture is linked.
    void WaitUntilNoneLinked();

private:
    ~TextureLock() = default;

    std::atomic<int32_t> m_refs{1};
    fCriticalSection m_section;
    PlatformConditionVariable m_empty;  // the event: woken as the list empties
    const void* m_manager;
    const uint32_t m_spinCount;
    TextureLink* m_first = nullptr;
    uint32_t m_count = 0;
};

class ScopedTextureLock
{
public:
    explicit ScopedTextureLock(TextureLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~ScopedTextureLock() { m_lock.Unlock(); }
    ScopedTextureLock(const ScopedTextureLock&) = delete;
    ScopedTextureLock& operator=(const ScopedTextureLock&) = delete;

private:
    TextureLock& m_lock;
};
}  // namespace uikit
