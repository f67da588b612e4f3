// The archive base: request counting, the start and release of requests through the loader's
// open queue, the admission step and the owner reference.
#include "kestro/src/core/resource/ResourceArchive.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"

namespace
{
// Counts direct and dependent requests on an archive and turns changes in those counts into work
// for the loader. The first request puts the archive in the open queue or an open chain, and the
// last release puts it in the open queue again. UpdateRequest then compares the counts with the
// state and queues an open, queues an unload or cancels what was queued. Meanwhile the archive
// holds a reference on its owner handle, which Unload gives up last because that release may
// delete the archive.
ResourceArchiveFactory g_factory = nullptr;

// Stops at the top instead of wrapping: 65534 becomes 65535 and 65535 stays there. A wrap to 0
// would make a requested archive look unrequested.
uint16_t Increment(uint16_t n) { return n == 0xFFFF ? n : uint16_t(n + 1); }
} // namespace

ResourceArchiveFactory SetResourceArchiveFactory(ResourceArchiveFactory factory)
{
    ResourceArchiveFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

ResourceArchiveFactory GetResourceArchiveFactory() { return g_factory; }

ResourceArchive::ResourceArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                                 ResourceLoader* loader)
    : m_loader(loader), m_owner(owner), m_name(name), m_context(context)
{
    m_queueLink.owner = this;
    if (m_context)
        ::AddRef(static_cast<ResourceProvider*>(m_context));
}

ResourceArchive::~ResourceArchive()
{
    ResourceLockScope lock;
    if (m_loader)
        m_loader->ForgetArchive(this);
    if (m_context)
        ::Release(static_cast<ResourceProvider*>(m_context));
    m_context = nullptr;
}

void ResourceArchive::AddRef()
{
    ResourceLockScope lock;
    // A count that reached 0 stays there, so an archive already being destroyed cannot be revived.
    if (m_refCount > 0)
        ++m_refCount;
}

void ResourceArchive::Release()
{
    ResourceLockScope lock;
    // The destructor takes the resource lock again inside this scope, so the lock must allow
    // nesting.
    if (m_refCount > 0 && --m_refCount == 0)
        delete this;
}

void ResourceArchive::SetState(int32_t state)
{
    m_state = state;
    if (m_owner)
        m_owner->NotifyChanged();
}

void ResourceArchive::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    if (m_state != kLoaded)
        return;
    visitor.VisitArchive(this, a, b);
    for (uint32_t i = 0, n = LinkedArchiveCount(); i < n; ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            h->VisitArchives(visitor, a, b);
}

// Searches depth first and takes the first linked handle that answers, not the shortest path. Each
// handle adds 1 of its own: for the handle of a directly linked archive, that archive answers 1,
// its handle 2 and this archive 3.
uint32_t ResourceArchive::DepthOf(const ResourceProvider* other)
{
    if (m_state != kLoaded)
        return 0;
    if (other == m_owner)
        return 1;
    for (uint32_t i = 0, n = LinkedArchiveCount(); i < n; ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            if (uint32_t d = h->DepthOf(other))
                return d + 1;
    return 0;
}

void ResourceArchive::EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName)
{
    for (uint32_t i = 0, n = LinkedArchiveCount(); i < n && visitor.keepGoing; ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            h->EnumerateResources(visitor, partName);
}

void ResourceArchive::VisitLinkedArchives(ResourceLinkedArchiveVisitor& visitor)
{
    for (uint32_t i = 0, n = LinkedArchiveCount(); i < n && visitor.keepGoing; ++i)
        if (ResourceArchiveHandle* h = LinkedArchive(i))
            visitor.VisitLinkedArchive(h);
}

void ResourceArchive::TakeOwnerReference()
{
    if (m_holdsOwnerRef || !m_owner)
        return;
    m_holdsOwnerRef = true;
    ::AddRef(m_owner);
}

void ResourceArchive::DropOwnerReference()
{
    if (!m_holdsOwnerRef)
        return;
    m_holdsOwnerRef = false;
    // The handle may go with this release, and the archive with it: nothing of this archive is
    // touched afterwards.
    ::Release(m_owner);
}

void ResourceArchive::StartRequests(ResourceArchiveHandle* requester, ResourceLink* openChainPosition)
{
    m_requester = requester;
    if (IsInOpenQueue())
        m_loader->RemoveFromOpenQueue(this);
    TakeOwnerReference();
    if (!openChainPosition)
        m_loader->EnqueueArchive(this);
    else
    {
        // A chained archive counts as queued at once and skips UpdateRequest's admission. The
        // owner is not told, as the state is set without SetState. In the other branch the state
        // waits for admission.
        m_state = kOpenQueued;
        m_loader->InsertIntoOpenChain(this, openChainPosition);
    }
}

void ResourceArchive::AddRequest(const fStringA& requestName, int64_t priority)
{
    // The earliest deadline wins. Compared unsigned, kNoDeadline (-2) is 2^64 - 2 and so later
    // than real deadlines: a request for 5000 replaces it, and one for 7000 then leaves 5000 in
    // place.
    if (uint64_t(priority) < uint64_t(m_priority))
        m_priority = priority;
    m_requestCount = Increment(m_requestCount);
    // Only the step from no requests to one starts anything. Later requests just raise the count,
    // and their names are not kept.
    if (uint32_t(m_requestCount) + m_dependentRequestCount == 1)
    {
        m_requestName = requestName;
        StartRequests(nullptr, nullptr);
    }
}

void ResourceArchive::AddDependentRequest(ResourceArchiveHandle* requester, const fStringA& requestName,
                                          ResourceLink* openChainPosition)
{
    m_priority = kNoDeadline;
    m_dependentRequestCount = Increment(m_dependentRequestCount);
    if (uint32_t(m_requestCount) + m_dependentRequestCount == 1)
    {
        m_requestName = requestName;
        StartRequests(requester, openChainPosition);
    }
    else if (requester && requester->Archive())
        requester->Archive()->DecrementPendingLinks();
}

void ResourceArchive::ReleaseRequests()
{
    // A release also goes through the open queue: UpdateRequest finds both counts at 0 there and
    // does the unloading. The owner reference keeps the handle alive until then.
    if (IsInOpenQueue())
        m_loader->RemoveFromOpenQueue(this);
    TakeOwnerReference();
    m_loader->EnqueueArchive(this);
    OnRequestsReleased();
    if (m_owner)
        m_owner->NotifyChanged();
}

// Answers true while a requested archive is on its way to loaded or has just had its unload
// cancelled. It answers false when the archive is loaded, failed, has no memory for a request or
// is no longer requested.
bool ResourceArchive::UpdateRequest()
{
    if (uint32_t(m_requestCount) + m_dependentRequestCount != 0)
    {
        switch (m_state)
        {
        case kLoaded:
            return false;
        case kUnloaded:
        {
            ResourceRequest* r = ResourceRequest::Create(this, kPartMain, m_requestName, 0, 0);
            if (!r)
                return false;
            m_loader->QueueOpenRequest(r);
            SetState(kOpenQueued);
            return true;
        }
        // Requested again before the unload ran: the content is still there, so the archive
        // returns to loaded without a new open.
        case kUnloadQueued:
            m_loader->CancelRequest(ResourceLoader::kUnloadQueue, this);
            SetState(kLoaded);
            return true;
        case kFailed:
            return false;
        default:
            return true;
        }
    }
    switch (m_state)
    {
    case kOpenQueued:
        m_loader->CancelRequest(ResourceLoader::kRequestQueue, this);
        Unload();
        break;
    case kMainLoaded:
        m_loader->CancelRequest(ResourceLoader::kActivationQueue, this);
        Unload();
        break;
    case kLoaded:
    {
        // Loaded content goes through the unload queue, not at once. If the request cannot be
        // allocated, the archive simply stays loaded.
        ResourceRequest* r = ResourceRequest::Create(this, kPartMain, m_requestName, 0, 0);
        if (r)
        {
            m_loader->QueueUnloadRequest(r);
            SetState(kUnloadQueued);
        }
        break;
    }
    case kUnloaded:
        // Nothing was loaded (the request went before it was admitted): the open is over.
        DropOwnerReference();
        break;
    case kFailed:
        // A failed archive that nobody requests any more starts over from state 0.
        Unload();
        break;
    // An archive in kOpening is left to finish; RequeueIfUnrequested brings it back here
    // afterwards. One in kUnloadQueued is already on its way out.
    default:
        break;
    }
    // No member may be read from here on, since Unload or DropOwnerReference may have deleted the
    // archive.
    return false;
}

void ResourceArchive::RequeueIfUnrequested()
{
    // The owner reference tells an archive with an open still to settle from one that is already
    // idle in state 0.
    if (m_requestCount == 0 && m_dependentRequestCount == 0 && m_holdsOwnerRef && !IsInOpenQueue())
        m_loader->EnqueueArchive(this);
}

void ResourceArchive::Unload()
{
    // Set directly instead of through SetState, so the owner is told once, after the content and
    // the request name are gone.
    m_state = kUnloaded;
    UnloadContent();
    m_requestName.Release();
    if (m_owner)
        m_owner->NotifyChanged();
    DropOwnerReference();
}
