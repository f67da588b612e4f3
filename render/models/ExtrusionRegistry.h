// Registered render objects: the small objects that extrusion managers and surface materials own.
// A new object waits in its registry's pending list until the owner processes it; the release of
// its last reference only marks it dead, and the owner destroys it at its next processing. Every
// reference to an object is also a reference to its owner, so an owner outlives its referenced
// objects. Lock order: owner lock, then registry lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class ExtrusionObject;
class fRenderView;
struct frCullVolume;

// A view of the frame as the owners' culling reads it.
struct ExtrusionViewInfo
{
    const frCullVolume* volume;
    uint32_t bit;       // the view's bit of the view masks
    float position[3];  // camera position
    fRenderView* view = nullptr;  // the scene renderer's view the owners' draws join (null: none)
};

// What an object's registry pointer leads to: the registry of its owner, or, for an owner itself,
// its owner interface.
class ExtrusionObjectListener
{
public:
    // Called once, when the count reaches zero: the listener marks the object dead (State 2).
    virtual void OnObjectDead(ExtrusionObject* object) = 0;
    // The owner whose count every reference to the object also carries; null for an owner.
    virtual ExtrusionObject* CountedOwner() const = 0;

protected:
    ~ExtrusionObjectListener() = default;
};

class ExtrusionObject
{
public:
    enum : int32_t
    {
        kConstructing = 0,
        kLive = 1,
        kDead = 2
    };

    ExtrusionObject() = default;
    ExtrusionObject(const ExtrusionObject&) = delete;
    ExtrusionObject& operator=(const ExtrusionObject&) = delete;
    virtual ~ExtrusionObject() = default;

    int32_t RefCount() const { return m_refCount.load(std::memory_order_acquire); }
    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    ExtrusionObjectListener* Registry() const { return m_registry; }

protected:
    // A constructor sets the registry first and marks itself live as its last step.
    void SetRegistry(ExtrusionObjectListener* registry) { m_registry = registry; }
    void MarkLive() { m_state.store(kLive, std::memory_order_release); }

private:
    friend void ExtrusionAddRef(ExtrusionObject* object);
    friend void ExtrusionRelease(ExtrusionObject* object);
    friend class ExtrusionRegistry;
    friend class ExtrusionOwner;

    std::atomic<int32_t> m_refCount{0};
    ExtrusionObjectListener* m_registry = nullptr;
    std::atomic<int32_t> m_state{kConstructing};
};

// Any thread. The caller must already hold a reference to the object or to something that keeps
// it (its owner cannot die meanwhile).
void ExtrusionAddRef(ExtrusionObject* object);
// Any thread. The object's own count drops before its owner's, so the owner is still alive while
// the object is marked dead; after the call neither may be touched through this reference.
void ExtrusionRelease(ExtrusionObject* object);

// One counted reference to a registered object (null when empty).
template <typename T>
class ExtrusionRef
{
public:
    using fRelocatesAsBytes = void;

    ExtrusionRef() = default;
    explicit ExtrusionRef(T* object) { Assign(object); }
    ExtrusionRef(const ExtrusionRef& other) { Assign(other.m_object); }
    ExtrusionRef(ExtrusionRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ExtrusionRef& operator=(const ExtrusionRef& other)
    {
        Assign(other.m_object);
        return *this;
    }
    ExtrusionRef& operator=(ExtrusionRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    ~ExtrusionRef() { Reset(); }

    // The new object's reference is taken before the old one is released, so assigning an
    // object that only the old one keeps alive is safe.
    void Assign(T* object)
    {
        if (object)
            ExtrusionAddRef(object);
        T* old = m_object;
        m_object = object;
        if (old)
            ExtrusionRelease(old);
    }
    void Reset() { Assign(nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const ExtrusionRef& other) const { return m_object == other.m_object; }

private:
    T* m_object = nullptr;
};

// The objects of one kind of one owner: pending additions, the live list and the number of live
// objects marked dead. The lists change only under Lock; the owner's frame work may read Live
// without it, since Live changes only inside Process.
class ExtrusionRegistry final : public ExtrusionObjectListener
{
public:
    explicit ExtrusionRegistry(ExtrusionObject* owner) : m_owner(owner) {}
    ExtrusionRegistry(const ExtrusionRegistry&) = delete;
    ExtrusionRegistry& operator=(const ExtrusionRegistry&) = delete;
    // The owner empties the registry before it goes (ProcessAll with wait).
    ~ExtrusionRegistry() = default;

    void OnObjectDead(ExtrusionObject* object) override;
    ExtrusionObject* CountedOwner() const override { return m_owner; }

    // Creators call it right after construction.
    void Add(ExtrusionObject* object);
    // Pending objects that finished construction become live; dead live objects are destroyed
    // (their destructors may mark further objects dead, destroyed at a later call).
    void Process();
    // Pending additions or dead objects left.
    bool HasWork();
    // Any thread: the objects not yet destroyed that are still referenced (pending or live and
    // not marked dead), for the program's log.
    uint64_t CountHeld() const;

    fCriticalSection& Lock() { return m_lock; }
    // Under Lock, or from the owner's frame work (see above).
    const fArray<ExtrusionObject*>& Live() const { return m_live; }
    const fArray<ExtrusionObject*>& PendingAdds() const { return m_pending; }
    int32_t DeadCount() const { return m_deadCount; }

    // Processes each registry once; with wait, again until none has work left.
    static void ProcessAll(ExtrusionRegistry* const* registries, uint32_t count, bool wait);

private:
    ExtrusionObject* m_owner;
    mutable fCriticalSection m_lock;
    fArray<ExtrusionObject*> m_pending;
    fArray<ExtrusionObject*> m_live;
    int32_t m_deadCount = 0;
};

// An owner of registries (an extrusion manager, a surface material). It is its own registered
// object: its count is its clients' references plus every reference to its objects; at zero it is
// marked Dead, and the global list's collection destroys it.
class ExtrusionOwner : public ExtrusionObject
{
public:
    ExtrusionOwner();
    ~ExtrusionOwner() override = default;

    bool IsDead() const { return m_dead.load(std::memory_order_acquire) != 0; }
    // The owner's processing of its registries; the owner takes its own lock.
    virtual void ProcessPending(bool wait) = 0;

private:
    class OwnerInterface final : public ExtrusionObjectListener
    {
    public:
        explicit OwnerInterface(ExtrusionOwner& owner) : m_owner(owner) {}
        void OnObjectDead(ExtrusionObject* object) override;
        ExtrusionObject* CountedOwner() const override { return nullptr; }

    private:
        ExtrusionOwner& m_owner;
    };

    OwnerInterface m_interface{*this};
    std::atomic<uint8_t> m_dead{0};
};

// A global list of owners (one for extrusion managers, one for surface materials). The render
// thread walks it in list order; construction registers on any thread.
class ExtrusionOwnerList
{
public:
    ExtrusionOwnerList() = default;
    ExtrusionOwnerList(const ExtrusionOwnerList&) = delete;
    ExtrusionOwnerList& operator=(const ExtrusionOwnerList&) = delete;
    // Owners still listed are left alone: at exit their device may be gone already, and
    // shutdown destroys them through DestroyAll while it is not.
    ~ExtrusionOwnerList() = default;

    // The program's two lists (a heap object each: a lock and a buffer), made on first use or by
    // the start-up content's step; ReleaseGlobal frees an emptied one at content unloading (a later
    // use makes it again).
    enum : uint32_t
    {
        kExtrusionManagers = 0,
        kSurfaceMaterials = 1,
    };
    static ExtrusionOwnerList& Global(uint32_t which);
    // The list if it is made (null after ReleaseGlobal, until a use makes it again).
    static ExtrusionOwnerList* FindGlobal(uint32_t which);
    static void ReleaseGlobal(uint32_t which);

    void RegisterGlobal(ExtrusionOwner* owner);
    // Render clean-up, every frame: a live owner processes its registries once; a dead one leaves
    // the list (order of the others kept) and is destroyed.
    void CollectDead();
    // Shutdown: destroys every owner and empties the list.
    void DestroyAll();

    fCriticalSection& Lock() { return m_lock; }
    // Under Lock.
    const fArray<ExtrusionOwner*>& Owners() const { return m_owners; }

private:
    fCriticalSection m_lock;
    fArray<ExtrusionOwner*> m_owners;
};
