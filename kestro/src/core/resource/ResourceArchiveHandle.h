// Archive handles and the archive registry. A handle is the provider that stands for one archive
// set in contexts and carries the requests that load and unload it; the registry maps the
// canonical (lower-case, normalised) archive name to handles, so that everyone opening the same
// archive in the same context shares one handle. Registry and counts change under the resource lock.
#pragma once

#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceArchive;
class ResourceContext;
class ResourceTypeDesc;
struct ResourceAddressInfo;

class ResourceArchiveHandle final : public ResourceProvider
{
public:
    ~ResourceArchiveHandle() override;

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    // Handles side by side in a context ask their archives in one call.
    RunFinder InOrderFinder() const override { return &FindRunOf<ResourceArchiveHandle>; }
    void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) override;
    uint32_t DepthOf(const ResourceProvider* other) override;
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName) override;
    void VisitArchiveNames(ResourceArchiveNameVisitor& visitor) override;
    int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) override;
    bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                     float delaySeconds) override;
    bool ReleasePart(const fStringA& partName) override;
    bool IsPartLoaded(const fStringA& partName) override;
    bool HasPart(const fStringA& partName) override;
    virtual void VisitPartNames(ResourcePartNameVisitor& visitor);
    virtual void VisitLinkedArchives(ResourceLinkedArchiveVisitor& visitor);

    ResourceArchive* Archive() const { return m_archive; }
    const fStringA& CanonicalName() const { return m_canonicalName; }
    ResourceContext* CreationContext() const { return m_context; }
    bool IsRequested() const { return m_requestNode.IsLinked(); }

private:
    friend ResourceArchiveHandle* AcquireArchiveHandle(const fStringA& name, ResourceContext* context);
    friend bool RequestLoad(ResourceArchiveHandle* handle, const fStringA* requestName, float delaySeconds);
    friend bool RequestUnload(ResourceArchiveHandle* handle);
    friend bool AddDependentRequest(ResourceArchiveHandle*, ResourceArchiveHandle*, const fStringA&, ResourceLink*);
    friend void ReleaseDependentRequest(ResourceArchiveHandle* handle);
    ResourceArchiveHandle(const fStringA& canonicalName, ResourceContext* context);
    void UnlinkRequestNode() { ResourceLinkList::Unlink(&m_requestNode); }

    ResourceArchive* m_archive = nullptr;
    ResourceLink m_requestNode;
    ResourceArchiveHandle* m_self;
    fStringA m_canonicalName;
    ResourceContext* m_context;  // identity only: the archive holds the reference
    uint64_t m_sequence = 0;     // registry order among handles of one name
};

// The lower-cased, normalised form of an archive path: the registry key.
fStringA CanonicalArchiveName(const fStringA& name);
// A handle on which the caller owns one reference; null only when memory (or an archive
// factory) is missing.
ResourceArchiveHandle* AcquireArchiveHandle(const fStringA& name, ResourceContext* context);
// Under the resource lock. With a context, the first handle of that name made for it.
ResourceArchiveHandle* FindArchiveHandle(const fStringA& canonicalName, ResourceContext* context);

// Batched request operations. A failed archive refuses RequestLoad (false) while requested.
bool RequestLoad(ResourceArchiveHandle* handle, const fStringA* requestName, float delaySeconds);
// True when this was the last request and the archive's requests were released. A failed
// archive whose last request goes unloads to state 0, so a later request tries it again.
bool RequestUnload(ResourceArchiveHandle* handle);
bool AddDependentRequest(ResourceArchiveHandle* handle, ResourceArchiveHandle* requester, const fStringA& requestName,
                         ResourceLink* openChainPosition);
void ReleaseDependentRequest(ResourceArchiveHandle* handle);
void RequestDebugData(ResourceArchiveHandle* handle);
// 0 not requested, 1 loading, 2 loaded, 3 unloading, -1 failed.
int32_t ArchiveLoadState(const ResourceArchiveHandle* handle);
// The first loaded archive (registry order) that holds address in a loaded block describes it.
bool DescribeResourceAddress(ResourceAddressInfo& info, const void* address);

// Registry lifetime and walks (resource system start and stop, type removal).
void ResourceArchiveRegistryCreate();
void ResourceArchiveRegistryDestroy();
bool ResourceArchiveRegistryExists();
uint64_t ResourceArchiveRegistrySize();
ResourceArchiveHandle* ResourceArchiveRegistryFirst();
void ResourceArchiveRegistryForgetType(ResourceTypeDesc* type);
// Visits the registered handles in registry order; the visitor must not change the registry.
void ResourceArchiveRegistryVisit(void (*visit)(ResourceArchiveHandle* handle, void* user), void* user);
