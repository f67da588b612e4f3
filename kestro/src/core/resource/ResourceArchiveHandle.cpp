// Archive handles, the archive registry (an ordered multimap kept as {name, sequence} keys) and
// the request operations on handles.
#include "kestro/src/core/resource/ResourceArchiveHandle.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <cstring>
#include <new>

namespace
{
// Maps canonical archive names to handles and turns load and unload calls on a handle into request
// counts on its archive. AcquireArchiveHandle normalises the name, looks for a handle with a
// matching context and otherwise makes one, with its archive coming from the installed factory.
// The request functions link the handle's request node while requests exist and unlink it when the
// last one goes. The registry holds bare pointers, so a handle erases its own node when destroyed.
// ResourceArchiveRegistryCreate has to run before the first acquire, which otherwise answers null.
struct RegistryKey
{
    fStringA name;
    uint64_t sequence;
};

struct RegistryLess
{
    bool operator()(const RegistryKey& a, const RegistryKey& b) const
    {
        // Name first, then sequence: handles of one name lie next to each other in the order they
        // were made.
        const int c = std::strcmp(a.name.CStr(), b.name.CStr());
        return c < 0 || (c == 0 && a.sequence < b.sequence);
    }
};

using ArchiveRegistry = fTreeMap<RegistryKey, ResourceArchiveHandle*, RegistryLess>;
// Raw storage for a placement new, so the registry lives exactly from Create to Destroy. Destroy
// therefore calls the destructor by hand and frees nothing.
alignas(ArchiveRegistry) unsigned char g_registryStorage[sizeof(ArchiveRegistry)];
ArchiveRegistry* g_registry = nullptr;
// Starts at 1 so that a key with sequence 0, as FindArchiveHandle builds it, sorts before every
// handle of that name.
uint64_t g_nextSequence = 1;

// Turns a delay into an absolute time: with the clock at 10000 ms, 2.5 seconds gives 12500.
// Fractions of a millisecond are cut off.
int64_t DeadlineMs(float delaySeconds)
{
    // Values of 2^63 and above wrap into the unsigned range, as deadlines compare unsigned.
    return int64_t(uint64_t(ResourceNowMs()) + uint64_t(int64_t(double(delaySeconds) * 1000.0)));
}
} // namespace

void ResourceArchiveRegistryCreate()
{
    if (!g_registry)
        g_registry = ::new (g_registryStorage) ArchiveRegistry();
}

void ResourceArchiveRegistryDestroy()
{
    if (!g_registry)
        return;
    g_registry->~ArchiveRegistry();
    // Handles may outlive the registry; the null pointer makes their destructors skip the erase.
    g_registry = nullptr;
}

bool ResourceArchiveRegistryExists() { return g_registry != nullptr; }
uint64_t ResourceArchiveRegistrySize() { return g_registry ? g_registry->Size() : 0; }

ResourceArchiveHandle* ResourceArchiveRegistryFirst()
{
    if (!g_registry || g_registry->IsEmpty())
        return nullptr;
    return g_registry->Begin()->value;
}

void ResourceArchiveRegistryForgetType(ResourceTypeDesc* type)
{
    if (!g_registry)
        return;
    for (auto& node : *g_registry)
        if (ResourceArchive* a = node.value->Archive())
            a->ForgetType(type);
}

void ResourceArchiveRegistryVisit(void (*visit)(ResourceArchiveHandle* handle, void* user), void* user)
{
    if (!g_registry)
        return;
    // The callback must not destroy the handle it is given: the destructor would erase the node
    // this loop stands on.
    for (auto& node : *g_registry)
        visit(node.value, user);
}

fStringA CanonicalArchiveName(const fStringA& name)
{
    const fStringA lower = name.ToLower();
    char* buffer = static_cast<char*>(MemAllocAligned(16, kPathBufferSize));
    // Without a buffer the name is only lower-cased, not normalised.
    if (!buffer)
        return lower;
    const size_t n = fPathNormalise(lower.CStr(), buffer);
    fStringA out = fStringA::FromChars(buffer, n);
    MemFree(buffer);
    return out;
}

ResourceArchiveHandle::ResourceArchiveHandle(const fStringA& canonicalName, ResourceContext* context)
    : m_self(this), m_canonicalName(canonicalName), m_context(context)
{
    m_requestNode.owner = static_cast<ResourceProvider*>(this);
}

ResourceArchiveHandle::~ResourceArchiveHandle()
{
    ResourceLockScope lock;
    if (g_registry)
    {
        ArchiveRegistry::Node* n = g_registry->Find(RegistryKey{m_canonicalName, m_sequence});
        // A handle whose creation failed part way was never inserted, so finding no node is normal
        // here.
        if (n != g_registry->End() && n->value == this)
            g_registry->Erase(n);
    }
    UnlinkRequestNode();
    // Attached references may point into the archive's entries: they leave before it goes.
    DetachReferences();
    ResourceArchive* archive = m_archive;
    m_archive = nullptr;
    if (archive)
    {
        // Release gives up only the owner's reference, and the archive may live on through others.
        // Without the detach it would go on to notify a destroyed handle.
        archive->DetachOwner();
        archive->Release();
    }
}

ResourceArchiveHandle* FindArchiveHandle(const fStringA& canonicalName, ResourceContext* context)
{
    if (!g_registry)
        return nullptr;
    // With keys {a,3}, {b,1} and {b,4}, a search for b starts at {b,1} and stops after {b,4}.
    for (ArchiveRegistry::Node* n = g_registry->LowerBound(RegistryKey{canonicalName, 0});
         n != g_registry->End() && std::strcmp(n->key.name.CStr(), canonicalName.CStr()) == 0;
         n = ArchiveRegistry::Next(n))
    {
        ResourceArchiveHandle* h = n->value;
        // A null context accepts the first handle of the name, which is the oldest.
        if (!context || h->CreationContext() == context)
            return h;
    }
    return nullptr;
}

ResourceArchiveHandle* AcquireArchiveHandle(const fStringA& name, ResourceContext* context)
{
    const fStringA canonical = CanonicalArchiveName(name);
    // Held from the lookup to the insertion, so two threads asking for the same name and context
    // cannot each make a handle.
    ResourceLockScope lock;
    if (!g_registry)
        return nullptr;
    if (ResourceArchiveHandle* found = FindArchiveHandle(canonical, context))
    {
        AddRef(found);
        return found;
    }
    ResourceArchiveFactory factory = GetResourceArchiveFactory();
    ResourceManager* manager = ResourceManager::Get();
    if (!factory || !manager)
        return nullptr;
    ResourceArchiveHandle* handle = new (std::nothrow) ResourceArchiveHandle(canonical, context);
    if (!handle)
        return nullptr;
    handle->m_archive = factory(handle, canonical, context, manager->Loader());
    // Set before the failure check, because both the insertion and the destructor build their key
    // from it. A failed creation just leaves a gap in the numbers.
    handle->m_sequence = g_nextSequence++;
    if (!handle->m_archive || !g_registry->Insert(RegistryKey{canonical, handle->m_sequence}, handle).second)
    {
        // Serves both failures: the destructor copes with a null archive and a missing node, and
        // releases the archive if there is one.
        delete handle;
        return nullptr;
    }
    return handle;
}

bool RequestLoad(ResourceArchiveHandle* handle, const fStringA* requestName, float delaySeconds)
{
    ResourceArchive* archive = handle->Archive();
    // A failed archive takes no new requests until the old ones are released and it is back in
    // state 0.
    if (archive->GetState() == ResourceArchive::kFailed)
        return false;
    ResourceBatch batch;
    // The node is linked once, however many requests follow.
    if (!handle->m_requestNode.IsLinked())
        handle->AddHolder(&handle->m_requestNode);
    // A negative delay means no deadline; a delay of 0 means a deadline of now.
    const int64_t priority = delaySeconds < 0.0f ? ResourceArchive::kNoDeadline : DeadlineMs(delaySeconds);
    archive->AddRequest(requestName ? *requestName : fStringA(), priority);
    return true;
}

bool RequestUnload(ResourceArchiveHandle* handle)
{
    ResourceArchive* archive = handle->Archive();
    ResourceBatch batch;
    archive->DropRequest();
    // True is answered only for the release that leaves neither direct nor dependent requests.
    if (archive->RequestCount() != 0 || archive->DependentRequestCount() != 0)
        return false;
    // A failed archive takes this path too: once unrequested it unloads to state 0.
    archive->ReleaseRequests();
    // The archive now holds its own reference on the handle, so the handle lasts until the unload
    // whatever unlinking lets go.
    handle->UnlinkRequestNode();
    return true;
}

bool AddDependentRequest(ResourceArchiveHandle* handle, ResourceArchiveHandle* requester, const fStringA& requestName,
                         ResourceLink* openChainPosition)
{
    // A dependent request links the node to the archive's context, not to the handle itself as
    // RequestLoad does. A node already linked stays where it is, and without a context the request
    // is still counted.
    if (!handle->m_requestNode.IsLinked())
    {
        if (ResourceContext* context = handle->Archive()->Context())
            context->AddHolder(&handle->m_requestNode);
    }
    handle->Archive()->AddDependentRequest(requester, requestName, openChainPosition);
    return true;
}

void ReleaseDependentRequest(ResourceArchiveHandle* handle)
{
    ResourceArchive* archive = handle->Archive();
    archive->DropDependentRequest();
    // A direct request keeps the archive even after its last dependent request has gone.
    if (archive->RequestCount() != 0 || archive->DependentRequestCount() != 0)
        return;
    archive->ReleaseRequests();
    handle->UnlinkRequestNode();
}

void RequestDebugData(ResourceArchiveHandle* handle)
{
    ResourceArchive* archive = handle->Archive();
    if (archive->GetState() == ResourceArchive::kFailed)
        return;
    ResourceBatch batch;
    archive->RequestDebugData();
}

// Folds seven states into five answers: 0 unloaded, 1 on the way to loaded, 2 loaded, 3 waiting to
// unload and -1 failed. An archive with only its main part loaded still answers 1.
int32_t ArchiveLoadState(const ResourceArchiveHandle* handle)
{
    switch (handle->Archive()->GetState())
    {
    case 1:
    case 2:
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 3;
    case 6:
        return -1;
    default:
        return 0;
    }
}

bool DescribeResourceAddress(ResourceAddressInfo& info, const void* address)
{
    if (!g_registry)
        return false;
    for (auto& node : *g_registry)
    {
        ResourceArchive* a = node.value->Archive();
        if (a && a->GetState() == ResourceArchive::kLoaded && a->DescribeAddress(info, address))
            return true;
    }
    return false;
}

ResourceEntry* ResourceArchiveHandle::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    // This and the other forwarding methods do not test m_archive, since AcquireArchiveHandle
    // never returns a handle without an archive.
    return m_archive->Find(symbol, extensionHash, symbolHash);
}

void ResourceArchiveHandle::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    m_archive->VisitArchives(visitor, a, b);
}

uint32_t ResourceArchiveHandle::DepthOf(const ResourceProvider* other)
{
    const uint32_t d = m_archive->DepthOf(other);
    // Adds the step from handle to archive, so a loaded handle asked about itself answers 2. A 0
    // must stay 0 because it means not found.
    return d ? d + 1 : 0;
}

void ResourceArchiveHandle::EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName)
{
    m_archive->EnumerateResources(visitor, partName);
}

void ResourceArchiveHandle::VisitArchiveNames(ResourceArchiveNameVisitor& visitor)
{
    visitor.VisitArchiveName(m_archive->Name().CStr(), this);
}

int64_t ResourceArchiveHandle::GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes)
{
    return m_archive->GetMemoryUse(partName, cpuBytes, gpuBytes);
}

bool ResourceArchiveHandle::RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                                        float delaySeconds)
{
    if (m_archive->GetState() == ResourceArchive::kFailed)
        return false;
    // With a negative delay the part takes over the archive's own deadline, such as 12500. An
    // archive without one passes on -2, which is a very late order when read unsigned.
    const uint64_t order = delaySeconds >= 0.0f ? uint64_t(DeadlineMs(delaySeconds)) : uint64_t(m_archive->Priority());
    ResourceBatch batch;
    return m_archive->RequestPart(partName, requesterName, priority, order);
}

bool ResourceArchiveHandle::ReleasePart(const fStringA& partName)
{
    if (m_archive->GetState() == ResourceArchive::kFailed)
        return false;
    ResourceBatch batch;
    return m_archive->ReleasePart(partName);
}

// Only 2 counts as loaded: 1 means that some archive with this part has yet to load it.
bool ResourceArchiveHandle::IsPartLoaded(const fStringA& partName) { return m_archive->IsPartLoaded(partName) == 2; }
bool ResourceArchiveHandle::HasPart(const fStringA& partName) { return m_archive->HasPart(partName); }
void ResourceArchiveHandle::VisitPartNames(ResourcePartNameVisitor& visitor) { m_archive->VisitPartNames(visitor); }
void ResourceArchiveHandle::VisitLinkedArchives(ResourceLinkedArchiveVisitor& visitor)
{
    m_archive->VisitLinkedArchives(visitor);
}
