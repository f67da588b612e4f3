// ResourceArchive: what the loader and the archive handles drive. This base keeps the archive's
// state, request counts, priority and queue membership and does the request bookkeeping; the
// archive format (stages, parts, linking) lives in the derived archive. Invariant: the archive
// holds at most one reference on its owner handle, from the moment its requests start (or are
// released) until it is back in state 0 with nothing queued.
#pragma once

#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceArchiveHandle;
class ResourceCompletionTracker;
class ResourceContext;
class ResourceLoader;
class ResourceStage;
class ResourceTypeDesc;
struct ResourceAddressInfo;
struct ResourceEntry;

class ResourceArchive
{
public:
    enum State : int32_t
    {
        kUnloaded = 0,
        kOpenQueued = 1,
        kOpening = 2,
        kMainLoaded = 3,
        kLoaded = 4,
        kUnloadQueued = 5,
        kFailed = 6
    };
    static constexpr uint32_t kPartMain = 0xFFFE;
    static constexpr uint32_t kPartDebug = 0xFFFD;
    static constexpr uint32_t kPartNone = 0xFFFF;
    static constexpr int64_t kNoDeadline = -2;

    // Takes a reference on the context. Reference count 1 (the owner's).
    ResourceArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                    ResourceLoader* loader);
    // A derived archive unloads in its own destructor; this one leaves the loader's lists and
    // releases the context.
    virtual ~ResourceArchive();
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    // Lookups and walks (answer nothing unless the derived archive says otherwise).
    virtual ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) { return nullptr; }
    // When loaded: visitor, then each linked archive's handle.
    virtual void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b);
    // 0 when not loaded; 1 when other is this archive's handle; else 1 + the first linked
    // handle's non-zero depth.
    virtual uint32_t DepthOf(const ResourceProvider* other);
    virtual void RefreshReferences() {}
    virtual void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName);
    virtual bool DescribeAddress(ResourceAddressInfo& info, const void* address) { return false; }
    virtual void ForgetType(ResourceTypeDesc* type) {}

    // Parts by name.
    virtual bool HasPart(const fStringA& partName) { return false; }
    // 0 no archive has it, 1 some has it not loaded, 2 every archive that has it has it loaded.
    virtual int32_t IsPartLoaded(const fStringA& partName) { return 0; }
    virtual int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) { return -1; }
    // The named part's state over this archive and its linked archives: -1 when none has it,
    // else the part states merged (0 none, 2 loading, 3 loaded, 4 active, 5 going).
    virtual int32_t PartLoadState(const fStringA& partName) { return -1; }
    // Memory of this archive's own part of that name; false ({0, 0}) when unknown or absent.
    virtual bool NamedPartMemory(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes)
    {
        cpuBytes = gpuBytes = 0;
        return false;
    }
    virtual void VisitPartNames(ResourcePartNameVisitor& visitor) {}
    virtual bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                             uint64_t order)
    {
        return false;
    }
    virtual bool ReleasePart(const fStringA& partName) { return false; }
    virtual void RequestDebugData() {}

    // Linked archives (the archive's own array).
    virtual uint32_t LinkedArchiveCount() const { return 0; }
    virtual ResourceArchiveHandle* LinkedArchive(uint32_t index) const { return nullptr; }
    // Stops as soon as the visitor clears keepGoing.
    void VisitLinkedArchives(ResourceLinkedArchiveVisitor& visitor);

    // Stage chains, driven by the loader's RunStages. Each Open answers true when it started a
    // chain; CurrentStage is the stage to run next (null fails the chain).
    virtual bool OpenMain(const fStringA& requestName) = 0;
    virtual bool OpenPart(uint32_t part, const fStringA& requestName) = 0;
    virtual bool OpenDebugData() = 0;
    virtual ResourceStage* CurrentStage() = 0;
    virtual void SetTimings(uint32_t part, int64_t queueMs, int64_t loadMs) {}
    // After the main part's chain succeeded: adds dependent requests on the linked archives,
    // which join the loader's open chain.
    virtual void OpenLinkedArchives() {}
    // Called by ProcessCompletedRequests.
    virtual void ActivatePart(uint32_t part) = 0;
    virtual void DeactivatePart(uint32_t part) = 0;
    // Set when the archive re-resolves references itself on deactivation.
    virtual bool SelectiveRefresh() const { return false; }
    // Called by ProcessUnloadRequests.
    virtual void UnloadPart(uint32_t part) = 0;
    virtual void FreeDebugData() = 0;

    // Unloads everything: state 0, then the derived content goes, then the owner reference.
    void Unload();

    // Request bookkeeping of the archive handle and of dependent archives.
    void AddRequest(const fStringA& requestName, int64_t priority);
    void AddDependentRequest(ResourceArchiveHandle* requester, const fStringA& requestName,
                             ResourceLink* openChainPosition);
    void ReleaseRequests();
    // The loader's AdmitRequests, for each archive taken from its open queue.
    bool UpdateRequest();
    // An archive whose requests all went while its open was running is put back in the open
    // queue once the open is over, so that admission unloads it.
    void RequeueIfUnrequested();
    void DropDependentRequest() { if (m_dependentRequestCount) --m_dependentRequestCount; }
    void DropRequest() { if (m_requestCount) --m_requestCount; }

    // Under the resource lock. The release to 0 destroys the archive.
    void AddRef();
    void Release();
    int32_t RefCount() const { return m_refCount; }

    int32_t GetState() const { return m_state; }
    // Changes the state and tells the owner.
    void SetState(int32_t state);
    uint16_t RequestCount() const { return m_requestCount; }
    uint16_t DependentRequestCount() const { return m_dependentRequestCount; }
    uint16_t PendingLinks() const { return m_pendingLinks; }
    void SetPendingLinks(uint16_t n) { m_pendingLinks = n; }
    void DecrementPendingLinks() { if (m_pendingLinks) --m_pendingLinks; }
    int64_t Priority() const { return m_priority; }
    ResourceArchiveHandle* Owner() const { return m_owner; }
    const fStringA& Name() const { return m_name; }
    ResourceContext* Context() const { return m_context; }
    ResourceLoader* Loader() const { return m_loader; }
    const fStringA& RequestName() const { return m_requestName; }
    ResourceArchiveHandle* Requester() const { return m_requester; }
    void ForgetRequester() { m_requester = nullptr; }
    // The owner handle is going while requests still hold the archive: nothing may reach it.
    void DetachOwner()
    {
        m_owner = nullptr;
        m_holdsOwnerRef = false;
    }
    bool HoldsOwnerReference() const { return m_holdsOwnerRef; }
    bool IsInOpenQueue() const { return m_queueLink.IsLinked(); }
    ResourceLink& QueueLink() { return m_queueLink; }

protected:
    // The derived archive's part of Unload: parts, debug data and tables.
    virtual void UnloadContent() {}
    // Part of ReleaseRequests: dependent requests on linked archives are dropped and the
    // going-away event of the main part is sent.
    virtual void OnRequestsReleased() {}

private:
    void StartRequests(ResourceArchiveHandle* requester, ResourceLink* openChainPosition);
    void TakeOwnerReference();
    void DropOwnerReference();

    int32_t m_refCount = 1;
    ResourceLoader* m_loader;
    int32_t m_state = kUnloaded;
    uint16_t m_requestCount = 0;
    uint16_t m_dependentRequestCount = 0;
    uint16_t m_pendingLinks = 0;
    bool m_holdsOwnerRef = false;
    ResourceLink m_queueLink;
    ResourceArchiveHandle* m_owner;
    fStringA m_name;
    ResourceContext* m_context;
    fStringA m_requestName;
    ResourceArchiveHandle* m_requester = nullptr;
    int64_t m_priority = kNoDeadline;
};

// Makes the archive object of a new handle. The archive format installs its factory; tests
// install fakes. Returns the previous factory.
using ResourceArchiveFactory = ResourceArchive* (*)(ResourceArchiveHandle* owner, const fStringA& canonicalName,
                                                    ResourceContext* context, ResourceLoader* loader);
ResourceArchiveFactory SetResourceArchiveFactory(ResourceArchiveFactory factory);
ResourceArchiveFactory GetResourceArchiveFactory();
