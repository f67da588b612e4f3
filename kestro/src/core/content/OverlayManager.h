// The registry of shared archives: one archive handle per (archive name, owner context), however
// many overlay stacks hold it; loaded while some holder wants it, unloaded when the last holder
// lets go. Listeners hear of load-state changes only at Update. Lock order: resource lock,
// registry lock, then a shared archive's lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ResourceArchiveHandle;
class ResourceContext;

namespace Resource
{
class OverlayManager;
class SharedArchive;

// Told at OverlayManager::Update, with the registry lock held: must not wait on a thread that
// needs it. OnArchiveReleased's pointer is an identity only; the handle may be gone.
class ArchiveListener
{
public:
    virtual ~ArchiveListener() = default;
    virtual void OnArchiveLoaded(ResourceArchiveHandle* archive) = 0;
    virtual void OnArchiveUnloaded(ResourceArchiveHandle* archive) = 0;
    virtual void OnArchiveReleased(ResourceArchiveHandle* archive) = 0;
};

// One holder's claim on a shared archive. Made only by Acquire; its holder destroys it after
// ReleaseHandle.
class OverlayHandle
{
public:
    explicit OverlayHandle(SharedArchive* shared) : m_shared(shared) { m_node.owner = this; }
    OverlayHandle(const OverlayHandle&) = delete;
    OverlayHandle& operator=(const OverlayHandle&) = delete;

    // True exactly when the archive's load state is "loaded"; failed archives never are.
    bool IsLoaded() const;
    // True when the archive's load failed (it stays so while it is requested).
    bool IsFailed() const;
    SharedArchive* Shared() const { return m_shared; }
    ResourceArchiveHandle* ArchiveHandle() const;
    bool IsWanted() const { return m_wanted != 0; }

private:
    friend class OverlayManager;
    friend class SharedArchive;
    ResourceLink m_node;
    SharedArchive* m_shared;
    uint8_t m_wanted = 0;
};

class SharedArchive
{
public:
    SharedArchive(OverlayManager* owner, ResourceArchiveHandle* archive) : m_owner(owner), m_archive(archive) {}
    SharedArchive(const SharedArchive&) = delete;
    SharedArchive& operator=(const SharedArchive&) = delete;

    // Null once the last handle went.
    ResourceArchiveHandle* Archive() const { return m_archive; }
    bool IsRequested() const { return m_requested != 0; }
    size_t HandleCount() const { return m_handles.Count(); }
    fCriticalSection& Lock() { return m_lock; }

    // Caller holds this archive's lock: requests the load when some handle wants it and none
    // was requested, the unload when none wants it any more.
    void UpdateRequest();

private:
    friend class OverlayManager;
    OverlayManager* m_owner;
    ResourceArchiveHandle* m_archive;
    ResourceLinkList m_handles;
    uint8_t m_requested = 0;
    uint8_t m_loaded = 0;
    fCriticalSection m_lock;
};

class OverlayManager
{
public:
    OverlayManager();
    ~OverlayManager();
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    // A new handle on the shared archive of {name, owner}, not yet wanted; null when the archive
    // handle could not be made (the registry is left as before).
    OverlayHandle* Acquire(const char* name, ResourceContext* owner);
    // Marks the handle wanted and brings the archive's request up to date.
    void SetWanted(OverlayHandle* handle, bool wanted);
    // Unlinks the handle; the last one unrequests and releases the archive and frees the shared
    // record. The caller then destroys the handle.
    void ReleaseHandle(SharedArchive* shared, OverlayHandle* handle);

    void AddArchiveListener(ArchiveListener* listener);
    void RemoveArchiveListener(ArchiveListener* listener);
    // Once per frame, after the loader's completed requests.
    void Update();

    uint64_t RegistrySize() const { return m_registry.Size(); }
    SharedArchive* FindShared(const char* name, ResourceContext* owner);

private:
    struct Key
    {
        fStringA name;
        ResourceContext* owner;
    };
    struct KeyLess
    {
        bool operator()(const Key& a, const Key& b) const;
    };
    class Screen : public DebugScreen
    {
    public:
        fStringA GetName() const override { return fStringA("Resource::OverlayManager"); }
    };

    void Forget(SharedArchive* shared);

    fTreeMap<Key, SharedArchive*, KeyLess> m_registry;
    fArray<ResourceArchiveHandle*> m_released;
    fArray<ArchiveListener*> m_listeners;
    fArray<ArchiveListener*> m_newListeners;
    Screen* m_debugScreen;
    fCriticalSection m_lock;
};

// The service object the application creates once and hands to overlay stacks and streaming.
class ArchiveSource
{
public:
    static constexpr uint32_t kInterfaceTypeId = 0x41534F55;  // "ASOU"

    ArchiveSource();
    virtual uint32_t GetInterfaceTypeId(uint32_t* out) const
    {
        if (out)
            *out = kInterfaceTypeId;
        return kInterfaceTypeId;
    }
    virtual bool IsValid() const { return true; }
    // Destroys the owned manager: every holder must have released its handles first.
    virtual ~ArchiveSource();
    virtual OverlayHandle* Acquire(const fStringA& name, ResourceContext* owner);
    virtual OverlayHandle* Acquire(const char* name, ResourceContext* owner);
    virtual void AddArchiveListener(ArchiveListener* listener);
    virtual void RemoveArchiveListener(ArchiveListener* listener);

    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    OverlayManager* Manager() const { return m_manager; }

private:
    OverlayManager* m_manager;
};

// Puts a newly requested archive into slot 0 of context: the handle (one reference the caller
// owns) or null when it cannot be made. Also asks for debug data when that option is on.
ResourceArchiveHandle* ContextSlotLoader(ResourceContext* context, const fStringA& name);
// The application's debug-data option.
void SetContextSlotLoaderDebugData(bool enabled);
}  // namespace Resource
