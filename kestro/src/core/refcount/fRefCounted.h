// Intrusively counted objects and the handles that own one reference each. The release that sees
// the previous count 1 destroys the object. Atomic classes may be shared between threads; plain
// classes are used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Counted base whose count discipline is fixed per class by the template argument.
template <bool Atomic>
class fRefCountedBase
{
public:
    fRefCountedBase() = default;
    fRefCountedBase(const fRefCountedBase&) : m_refCount(0) {}
    fRefCountedBase& operator=(const fRefCountedBase&) { return *this; }

    void AddRef() const
    {
        if constexpr (Atomic)
            m_refCount.fetch_add(1, std::memory_order_relaxed);
        else
            m_refCount.store(m_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void Release() const
    {
        if (DropReference() == 1)
            OnLastRelease();
    }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~fRefCountedBase() = default;
    // Destroys and frees; thread-bound classes defer instead.
    virtual void OnLastRelease() const { delete this; }
    // Lowers the count; returns the value it had before.
    int32_t DropReference() const
    {
        if constexpr (Atomic)
            return m_refCount.fetch_sub(1, std::memory_order_acq_rel);
        int32_t before = m_refCount.load(std::memory_order_relaxed);
        m_refCount.store(before - 1, std::memory_order_relaxed);
        return before;
    }

private:
    mutable std::atomic<int32_t> m_refCount{0};
};

using fRefCounted = fRefCountedBase<true>;
using fRefCountedPlain = fRefCountedBase<false>;

// One owned reference, or null.
template <typename T>
class fRefHandle
{
public:
    fRefHandle() = default;
    fRefHandle(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    fRefHandle(const fRefHandle& o) : fRefHandle(o.m_p) {}
    fRefHandle(fRefHandle&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~fRefHandle() { Release(); }

    // Takes the new reference before dropping the old, so assigning an object to its own
    // handle keeps it alive.
    fRefHandle& operator=(const fRefHandle& o)
    {
        Reset(o.m_p);
        return *this;
    }
    fRefHandle& operator=(fRefHandle&& o) noexcept
    {
        if (this != &o)
        {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    void Reset(T* p)
    {
        if (p == m_p)
            return;
        if (p)
            p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old)
            old->Release();
    }
    void Release()
    {
        T* old = m_p;
        m_p = nullptr;
        if (old)
            old->Release();
    }
    // Exchanges the objects; equal objects change no count.
    static void Swap(fRefHandle& a, fRefHandle& b) { std::swap(a.m_p, b.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const fRefHandle& o) const { return m_p == o.m_p; }
    bool operator==(const T* p) const { return m_p == p; }

private:
    T* m_p = nullptr;
};

// Counted objects owned by a manager: every reference change is reported, and the last release
// hands the object back to the manager (state 2) instead of destroying it.
class fOwnerNotifiedObject;
class fRefOwner
{
public:
    virtual void Reclaim(fOwnerNotifiedObject* object) = 0;
    virtual void ReferenceAdded(fOwnerNotifiedObject* object) = 0;
    virtual void ReferenceDropped(fOwnerNotifiedObject* object) = 0;

protected:
    ~fRefOwner() = default;
};

class fOwnerNotifiedObject
{
public:
    static constexpr uint32_t kReleased = 2;

    explicit fOwnerNotifiedObject(fRefOwner* owner) : m_owner(owner) {}
    virtual ~fOwnerNotifiedObject() = default;

    void AddRef()
    {
        m_refCount.fetch_add(1, std::memory_order_relaxed);
        if (m_owner)
            m_owner->ReferenceAdded(this);
    }
    void Release()
    {
        if (m_owner)
            m_owner->ReferenceDropped(this);
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            m_state = kReleased;
            if (m_owner)
                m_owner->Reclaim(this);
        }
    }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    uint32_t State() const { return m_state; }
    void SetState(uint32_t s) { m_state = s; }

private:
    std::atomic<int32_t> m_refCount{0};
    fRefOwner* m_owner;
    uint32_t m_state = 0;
};
