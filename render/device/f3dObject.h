// The common head of every object the graphics device layer hands out: an atomic count that
// starts at 1 for the creator, and the release rule of the engine's deferred-delete list (the
// last release on the device-owner thread destroys at once, elsewhere the object waits for the
// frame-boundary drain). Objects that caches hand out again at count 0 override Retire.
#pragma once

#include "kestro/src/core/refcount/DeferredDeleteList.h"

#include <cstdint>
#include <utility>

class f3dObject : public fThreadBoundObject
{
public:
    f3dObject() : fThreadBoundObject(1) {}

    // The device-owner thread number: -1 until the adapter list is made, then the engine thread
    // number of the thread that made it.
    static int64_t OwnerThread() { return DeferredDeleteList::OwnerThread.load(std::memory_order_relaxed); }
    static void SetOwnerThread(int64_t thread) { DeferredDeleteList::OwnerThread.store(thread, std::memory_order_relaxed); }
    static bool OnOwnerThread();
    // The frame-boundary drain: destroys what was released elsewhere and not found again since;
    // owner thread only. Returns how many were destroyed.
    static uint32_t DrainDeferred();
    // True on a thread that is draining (or shutting the device down): objects that a context may
    // still bind are destroyed only then, after being cleared from every context's slots.
    static bool Draining();
    // Marks the calling thread as draining for its life (device shutdown).
    class DrainScope
    {
    public:
        DrainScope();
        ~DrainScope();
        DrainScope(const DrainScope&) = delete;
        DrainScope& operator=(const DrainScope&) = delete;

    private:
        bool m_was;
    };
};

// A handle owning one reference of a device object.
template <typename T>
class f3dRef
{
public:
    f3dRef() = default;
    explicit f3dRef(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    // Takes over a reference the caller already owns.
    static f3dRef Adopt(T* object)
    {
        f3dRef r;
        r.m_object = object;
        return r;
    }
    f3dRef(const f3dRef& other) : f3dRef(other.m_object) {}
    f3dRef(f3dRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    f3dRef& operator=(f3dRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~f3dRef() { Release(); }

    void Release()
    {
        if (T* o = std::exchange(m_object, nullptr))
            o->Release();
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

using f3dObjectRef = f3dRef<f3dObject>;
