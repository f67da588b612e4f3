// The loader's queues and its four steps: admission, stage running, unloading, activation.
#include "kestro/src/core/resource/ResourceLoader.h"

#include "kestro/src/platform/PlatformAddressWait.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/threads/fSpinWatch.h"
#include "kestro/src/core/time/fTime.h"

#include <new>

// Carries archive loads from admission through their stages to activation, and carries out
// unloads. AdmitRequests fills the request queue; RunStages picks one request and runs its
// archive's stages until they wait for reads or end; FinishChain then moves on to a linked
// archive, hands the request to the activation queue or destroys it. ProcessCompletedRequests
// activates what is queued there and turns releases into unload requests for
// ProcessUnloadRequests. A request has a single link node, so it sits in one list at a time.
// ResourceCompletionTracker keeps its own lock and holds RunStages back while reads are pending;
// ResourceNowMs supplies the times.
int64_t ResourceNowMs()
{
    if (!fClockIsStarted())
        return 0;
    const fTimeValue t = fGetMonotonicTime();
    return t.seconds * 1000 + t.nanoseconds / 1000000;
}

// The node's owner can be set only once the request has an address, and the queues need it to get
// from a link back to the request. The archive reference comes after the null check, so a failed
// allocation leaves the count untouched.
ResourceRequest* ResourceRequest::Create(ResourceArchive* archive, uint32_t part, const fStringA& requestName,
                                         int32_t priority, uint64_t order)
{
    ResourceRequest* r = new (std::nothrow) ResourceRequest{archive, part, requestName, priority, order, {}};
    if (!r)
        return nullptr;
    r->node.owner = r;
    if (archive)
        archive->AddRef();
    return r;
}

// Callers may have unlinked the node already, as RunStages does, so unlinking twice has to be
// harmless. The archive is released last: that may be its final reference, and by then the request
// is out of every list and freed.
void ResourceRequest::Destroy(ResourceRequest* request)
{
    if (!request)
        return;
    ResourceLinkList::Unlink(&request->node);
    ResourceArchive* archive = request->archive;
    delete request;
    if (archive)
        archive->Release();
}

void ResourceCompletionTracker::OnRequestComplete(fFileRequest* request, bool success)
{
    SetSlotState(uint32_t(request->userValue), success);
}

void ResourceCompletionTracker::SetSlotState(uint32_t index, bool success)
{
    bool drained = false;
    {
        fScopedLock hold(m_lock);
        // A completion for a slot already freed has no owner left to hear it.
        if (index >= m_slots.Count() || m_slots[index].state == kFree)
            return;
        // Only the change from in flight to finished is counted. A repeated completion may alter
        // the stored result, but it neither lowers m_inFlight again nor lists the slot twice.
        if (m_slots[index].state == kInFlight)
        {
            --m_inFlight;
            m_finishedSlots.PushBack(index);
            // Under the lock with the count: a waiter that finds reads in flight takes the
            // drain number before this moves it, so it sees the move or is woken by it.
            if (!m_inFlight)
            {
                __atomic_fetch_add(&m_drains, 1, __ATOMIC_SEQ_CST);
                drained = true;
            }
        }
        m_slots[index].state = success ? kCompleted : kFailed;
    }
    // The sleeper count is read after the drain number has moved, while a waiter raises the count
    // before it reads the number. In that order at least one side sees the other, so no wake is
    // lost.
    if (drained && __atomic_load_n(&m_drainSleepers, __ATOMIC_SEQ_CST))
        PlatformWakeAllOnAddress(&m_drains);
}

// True does not prove that the reads are done, since the sleep can also end by its timeout. The
// caller has to ask again, as RunStages does through AnyPending.
bool ResourceCompletionTracker::WaitForReads()
{
    uint32_t seen;
    {
        fScopedLock hold(m_lock);
        // External loads stay listed until AnyPending finds them all finished, so even a finished
        // one makes this answer false until that call has emptied the list.
        if (!m_inFlight || !m_externalLoads.IsEmpty())
            return false;
        seen = m_drains;
    }
    // The stage waiting here cannot run before its last read ends, so only the drain wakes it:
    // one wake per stage however many reads it queued. A read served from the page cache ends
    // within microseconds: watching that long saves the sleep and the wake, which on a busy
    // machine cost more than the read itself.
    if (fSpinWatch(kReadSpinMicroseconds, [&] { return __atomic_load_n(&m_drains, __ATOMIC_ACQUIRE) != seen; }))
        return true;
    // Sleepers are counted before the number is checked again: a drain after the check sees
    // the sleeper and wakes it. The timeout only bounds a read the file layer never ends.
    constexpr uint32_t kReadWaitPollMs = 50;
    __atomic_fetch_add(&m_drainSleepers, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&m_drains, __ATOMIC_SEQ_CST) == seen)
        PlatformWaitOnAddress(&m_drains, seen, kReadWaitPollMs);
    __atomic_fetch_sub(&m_drainSleepers, 1, __ATOMIC_SEQ_CST);
    return true;
}

// The most recently freed slot is taken first: if 0 and then 2 were freed, the next call returns
// 2. The array grows only when no freed slot is left. The index is what the read must carry as its
// user value for SetSlotState to find the slot.
int32_t ResourceCompletionTracker::AllocateSlot(ResourceArchive* archive)
{
    fScopedLock hold(m_lock);
    uint32_t index;
    if (m_freeSlots.Count())
    {
        index = m_freeSlots[m_freeSlots.Count() - 1];
        m_freeSlots.Resize(m_freeSlots.Count() - 1);
        m_slots[index] = Slot{kInFlight, archive};
    }
    else
    {
        index = uint32_t(m_slots.Count());
        m_slots.PushBack(Slot{kInFlight, archive});
    }
    ++m_inFlight;
    return int32_t(index);
}

// The list links the node inside the load itself, so the load must stay alive until AnyPending has
// emptied the list.
void ResourceCompletionTracker::AddExternalLoad(ResourceExternalLoad* load)
{
    fScopedLock hold(m_lock);
    m_externalLoads.PushBack(&load->node);
}

bool ResourceCompletionTracker::AnyPending()
{
    fScopedLock hold(m_lock);
    if (m_inFlight)
        return true;
    // One unfinished load keeps the whole list. The acquire read lets this thread see what the
    // finishing thread wrote before it set the word with release order.
    for (ResourceLink* n = m_externalLoads.First(); n; n = m_externalLoads.Next(n))
        if (n->Owner<ResourceExternalLoad>()->finished.load(std::memory_order_acquire) == 0)
            return true;
    // Every external load has finished: the chain no longer waits on them.
    m_externalLoads.Reset();
    return false;
}

// RunStages calls this only after AnyPending has answered false, so no read is in flight and the
// stages about to run can take these slots again. Until then the results stay readable through
// GetSlotState.
void ResourceCompletionTracker::FreeFinishedSlots()
{
    fScopedLock hold(m_lock);
    for (uint64_t i = 0; i < m_finishedSlots.Count(); ++i)
    {
        Slot& slot = m_slots[m_finishedSlots[i]];
        if (slot.state == kCompleted || slot.state == kFailed)
        {
            slot = Slot{kFree, nullptr};
            m_freeSlots.PushBack(m_finishedSlots[i]);
        }
    }
    m_finishedSlots.Clear();
}

uint32_t ResourceCompletionTracker::SlotCount()
{
    fScopedLock hold(m_lock);
    return uint32_t(m_slots.Count());
}

uint32_t ResourceCompletionTracker::GetSlotState(uint32_t index)
{
    fScopedLock hold(m_lock);
    // An index beyond the array answers kFree, the same as a slot that has been given back.
    return index < m_slots.Count() ? m_slots[index].state : kFree;
}

ResourceLoader::ResourceLoader() = default;

// Chain nodes come from MemAllocAligned, so they go back through MemFree. They hold no reference
// on their archives, so none is released here.
ResourceLoader::~ResourceLoader()
{
    while (ResourceLink* n = m_openChain.PopFront())
        MemFree(n);
    m_openStreamName.Release();
    delete m_openStream;
    m_openStream = nullptr;
}

void ResourceLoader::ReleaseUse()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ResourceLinkList& ResourceLoader::Queue(QueueKind kind)
{
    switch (kind)
    {
    case kActivationQueue:
        return m_activationQueue;
    case kUnloadQueue:
        return m_unloadQueue;
    default:
        return m_requestQueue;
    }
}

void ResourceLoader::QueueOpenRequest(ResourceRequest* request)
{
    m_requestQueue.PushBack(&request->node);
    UpdateBusy();
}

// Sets only the unload flag: m_busy covers the request queue and the running request, so IsBusy
// does not report waiting unloads.
void ResourceLoader::QueueUnloadRequest(ResourceRequest* request)
{
    m_unloadQueue.PushBack(&request->node);
    m_unloadPending = true;
}

void ResourceLoader::AddPartRequest(ResourceRequest* request) { m_partRequestList.PushBack(&request->node); }
void ResourceLoader::AddReleaseRequest(ResourceRequest* request) { m_releaseList.PushBack(&request->node); }

// Unlinking first makes this a move as well as an insert, so an archive whose priority changed is
// never queued twice. The new link goes before the first larger value: with 5, 5, 9 queued,
// another 5 lands between the second 5 and the 9. A negative priority would turn into a huge
// unsigned value and sort to the end.
void ResourceLoader::EnqueueArchive(ResourceArchive* archive)
{
    ResourceLink* link = &archive->QueueLink();
    ResourceLinkList::Unlink(link);
    const uint64_t value = uint64_t(archive->Priority());
    for (ResourceLink* n = m_openQueue.First(); n; n = m_openQueue.Next(n))
        if (uint64_t(n->Owner<ResourceArchive>()->Priority()) > value)
        {
            ResourceLinkList::InsertBefore(n, link);
            return;
        }
    m_openQueue.PushBack(link);
}

void ResourceLoader::RemoveFromOpenQueue(ResourceArchive* archive) { ResourceLinkList::Unlink(&archive->QueueLink()); }

bool ResourceLoader::CancelRequest(QueueKind queue, ResourceArchive* archive)
{
    ResourceLinkList& list = Queue(queue);
    for (ResourceLink* n = list.First(); n; n = list.Next(n))
    {
        ResourceRequest* r = RequestOf(n);
        if (r->archive == archive)
        {
            ResourceRequest::Destroy(r);
            // The request may have come from any of the three queues, so both flags are worked out
            // anew.
            UpdateBusy();
            m_unloadPending = !m_unloadQueue.IsEmpty();
            return true;
        }
    }
    return false;
}

// The node is separate from the archive's own queue link, so an archive can stand in the open
// queue and in the chain at once. It takes no reference, which is why a dying archive must go
// through ForgetArchive. A null position means the end of the chain.
bool ResourceLoader::InsertIntoOpenChain(ResourceArchive* archive, ResourceLink* position)
{
    auto* node = static_cast<ResourceLink*>(MemAllocAligned(16, sizeof(ResourceLink)));
    if (!node)
        return false;
    ::new (node) ResourceLink{nullptr, nullptr, archive};
    ResourceLinkList::InsertBefore(position ? position : m_openChain.Sentinel(), node);
    return true;
}

void ResourceLoader::PushOpenChain(ResourceArchive* archive) { InsertIntoOpenChain(archive, m_openChain.Sentinel()); }

ResourceArchive* ResourceLoader::OpenChainTail() const
{
    ResourceLink* n = m_openChain.Last();
    return n ? n->Owner<ResourceArchive>() : nullptr;
}

void ResourceLoader::PopOpenChainTail()
{
    if (ResourceLink* n = m_openChain.Last())
    {
        ResourceLinkList::Unlink(n);
        MemFree(n);
    }
}

void ResourceLoader::ForgetArchive(ResourceArchive* archive)
{
    RemoveFromOpenQueue(archive);
    // Walks the whole chain, since nothing stops an archive from being inserted more than once.
    // The next link is read before the node is freed.
    for (ResourceLink* n = m_openChain.First(); n;)
    {
        ResourceLink* next = m_openChain.Next(n);
        if (n->Owner<ResourceArchive>() == archive)
        {
            ResourceLinkList::Unlink(n);
            MemFree(n);
        }
        n = next;
    }
    // m_lastArchive is a bare pointer used only for comparison. Left behind, it could match a new
    // archive allocated at the same address.
    if (m_lastArchive == archive)
        m_lastArchive = nullptr;
}

// The loader owns the stream and keeps one at a time. Asking for another name or mode deletes the
// previous one, so a caller must not keep the pointer across calls. After a failed open nothing is
// remembered, and the next call tries again.
ResourceStream* ResourceLoader::OpenStream(const fStringA& name, uint32_t mode)
{
    if (m_openStream && mode == m_openStreamMode && fStringA::Equals(name, m_openStreamName))
        return m_openStream;
    ResetOpenStream();
    if (!openStreamFunction)
        return nullptr;
    m_openStream = openStreamFunction(name, mode);
    if (m_openStream)
    {
        m_openStreamName = name;
        m_openStreamMode = mode;
    }
    return m_openStream;
}

void ResourceLoader::ResetOpenStream()
{
    delete m_openStream;
    m_openStream = nullptr;
    m_openStreamName.Release();
    m_openStreamMode = 0;
}

bool ResourceLoader::AdmitRequests()
{
    bool admitted = false;
    ProcessDirtyProviders();
    // Pops until the queue is empty, so an archive queued again while this loop runs is handled in
    // the same call. UpdateRequest runs for each archive, whatever the earlier ones answered.
    while (ResourceLink* n = m_openQueue.PopFront())
        admitted |= n->Owner<ResourceArchive>()->UpdateRequest();
    while (ResourceLink* n = m_partRequestList.PopFront())
    {
        m_requestQueue.PushBack(n);
        UpdateBusy();
        admitted = true;
    }
    return admitted;
}

namespace
{
// Parts compare as signed 16-bit values, so the main part (0xFFFE, -2) and the debug data
// (0xFFFD, -3) come before every numbered part of the same archive.
int16_t PartOrder(uint32_t part) { return int16_t(uint16_t(part)); }
} // namespace

// Higher priority wins, then the smaller order value, then the archive served last, so that its
// parts load together. With equal priority and order, parts 4 and 2 of that archive load as 2,
// then 4. Between requests of other archives the one queued first stays chosen. The pick remains
// in the queue; RunStages unlinks it.
ResourceRequest* ResourceLoader::PickNextRequest()
{
    ResourceRequest* best = nullptr;
    for (ResourceLink* n = m_requestQueue.First(); n; n = m_requestQueue.Next(n))
    {
        ResourceRequest* c = RequestOf(n);
        bool better;
        if (!best)
            better = true;
        else if (c->priority != best->priority)
            better = c->priority > best->priority;
        else if (c->order != best->order)
            better = c->order < best->order;
        else
        {
            const bool cLast = c->archive == m_lastArchive;
            const bool bLast = best->archive == m_lastArchive;
            better = (cLast && !bLast)
                     || (cLast && bLast
                         && (c->part == ResourceArchive::kPartMain || PartOrder(c->part) < PartOrder(best->part)));
        }
        if (better)
            best = c;
    }
    if (best)
        m_lastArchive = best->archive;
    return best;
}

bool ResourceLoader::StartChain(ResourceRequest* r)
{
    if (r->part == ResourceArchive::kPartMain)
        return r->archive->OpenMain(r->requestName);
    if (r->part == ResourceArchive::kPartDebug)
        return r->archive->OpenDebugData();
    return r->archive->OpenPart(r->part, r->requestName);
}

void ResourceLoader::RunStages()
{
    // A stage must not run before its reads are in, so nothing moves here until the tracker is
    // clear. The current request and its chain stay as they are for the next call.
    if (m_tracker.AnyPending())
    {
        UpdateBusy();
        return;
    }
    m_tracker.FreeFinishedSlots();
    // A request whose archive cannot start is dropped and the next one tried, so one bad request
    // does not hold up the queue. The shared stream is reset as well, so the next request starts
    // with a fresh one.
    while (!m_currentRequest)
    {
        ResourceRequest* r = PickNextRequest();
        if (!r)
            break;
        ResourceLinkList::Unlink(&r->node);
        if (!StartChain(r))
        {
            ResourceRequest::Destroy(r);
            ResetOpenStream();
            continue;
        }
        m_currentRequest = r;
        PushOpenChain(r->archive);
        m_completedChains = 0;
        m_requestStartMs = ResourceNowMs();
    }
    if (m_currentRequest)
    {
        ResourceArchive* archive = OpenChainTail();
        int32_t result = ResourceStage::kFailed;
        for (;;)
        {
            ResourceStage* stage = archive ? archive->CurrentStage() : nullptr;
            if (!stage)
            {
                if (archive)
                    archive->SetState(ResourceArchive::kFailed);
                result = ResourceStage::kFailed;
                break;
            }
            // The reference keeps the stage alive until Run returns, even if Run moves the archive
            // on to another stage.
            stage->AddRef();
            result = stage->Run(*archive, m_tracker);
            stage->Release();
            if (result != ResourceStage::kRunNext)
                break;
        }
        // On kWait the request and the chain tail stay set, and a later call resumes with the
        // archive's current stage. Any other result ends this archive's turn.
        if (result != ResourceStage::kWait)
            FinishChain(result == ResourceStage::kDone ? ResourceStage::kDone : ResourceStage::kFailed);
    }
    UpdateBusy();
}

void ResourceLoader::FinishChain(int32_t result)
{
    ResourceRequest* r = m_currentRequest;
    ResourceArchive* archive = OpenChainTail();
    PopOpenChainTail();
    const int64_t now = ResourceNowMs();
    if (archive)
    {
        // A request's order is read here as its queueing time in milliseconds. With order 1000, a
        // start at 1040 and an end at 1100, the queue time is 40 and the load time 60. A linked
        // archive never waited in the queue itself, so it gets 0.
        const int64_t queueMs = archive == r->archive ? m_requestStartMs - int64_t(r->order) : 0;
        archive->SetTimings(r->part, queueMs, now - m_requestStartMs);
    }
    if (result == ResourceStage::kDone)
    {
        ++m_completedChains;
        // Must come before the loop below, so that archives this adds to the open chain are opened
        // under the same request.
        if (r->part == ResourceArchive::kPartMain && archive)
            archive->OpenLinkedArchives();
    }
    else
        ResetOpenStream();
    // A tail that opens keeps the request current, and RunStages drives it on its next call. One
    // that does not open is popped without being counted.
    while (ResourceArchive* tail = OpenChainTail())
    {
        if (tail->OpenMain(r->requestName))
        {
            m_requestStartMs = ResourceNowMs();
            return;
        }
        PopOpenChainTail();
    }
    m_currentRequest = nullptr;
    // One completed chain is enough: a linked archive that fails does not cost the request its
    // activation.
    if (m_completedChains < 1)
    {
        // Dropped without activation; an archive nobody wants any more is admitted again so
        // that it unloads.
        ResourceArchive* failed = r->archive;
        // Has to come before Destroy, which gives up the request's reference and with it perhaps
        // the archive.
        failed->RequeueIfUnrequested();
        ResourceRequest::Destroy(r);
        return;
    }
    if (r->part == ResourceArchive::kPartMain)
        r->archive->SetState(ResourceArchive::kMainLoaded);
    m_activationQueue.PushBack(&r->node);
}

void ResourceLoader::ProcessUnloadRequests()
{
    for (ResourceLink* n = m_unloadQueue.First(); n;)
    {
        ResourceRequest* r = RequestOf(n);
        ResourceLink* next = m_unloadQueue.Next(n);
        // An archive still loading, or loaded but not yet activated, must not be unloaded under
        // that request. Its unload stays queued, and m_unloadPending stays true so that it is
        // tried again.
        bool busyArchive = m_currentRequest && m_currentRequest->archive == r->archive;
        for (ResourceLink* a = m_activationQueue.First(); a && !busyArchive; a = m_activationQueue.Next(a))
            busyArchive = RequestOf(a)->archive == r->archive;
        if (busyArchive)
        {
            n = next;
            continue;
        }
        ResourceLinkList::Unlink(&r->node);
        ResourceArchive* archive = r->archive;
        if (r->part == ResourceArchive::kPartMain)
        {
            // Unloading the main part covers the whole archive, so its other unload requests are
            // void. The one being handled was unlinked above and survives this sweep; its
            // reference keeps the archive alive through Unload.
            for (ResourceLink* o = m_unloadQueue.First(); o;)
            {
                ResourceLink* following = m_unloadQueue.Next(o);
                if (RequestOf(o)->archive == archive)
                    ResourceRequest::Destroy(RequestOf(o));
                o = following;
            }
            // Whether the queued loads survive depends on all of them: part loads make sense only
            // if the main part is wanted again. They are therefore gathered first, then either put
            // back in their old order at the end of the queue or destroyed together.
            ResourceLinkList taken;
            bool wanted = false;
            for (ResourceLink* q = m_requestQueue.First(); q;)
            {
                ResourceLink* following = m_requestQueue.Next(q);
                if (RequestOf(q)->archive == archive)
                {
                    wanted |= RequestOf(q)->part == ResourceArchive::kPartMain;
                    ResourceLinkList::Unlink(q);
                    taken.PushBack(q);
                }
                q = following;
            }
            while (ResourceLink* q = taken.PopFront())
            {
                if (wanted)
                    m_requestQueue.PushBack(q);
                else
                    ResourceRequest::Destroy(RequestOf(q));
            }
            archive->Unload();
            // Other requests of this archive may have gone: walk again from the start (the ones
            // left queued are decided the same way again).
            next = m_unloadQueue.First();
        }
        else if (r->part == ResourceArchive::kPartDebug)
            archive->FreeDebugData();
        else
            archive->UnloadPart(r->part);
        ResourceRequest::Destroy(r);
        n = next;
    }
    m_unloadPending = !m_unloadQueue.IsEmpty();
    UpdateBusy();
}

void ResourceLoader::ProcessCompletedRequests()
{
    while (ResourceLink* n = m_activationQueue.PopFront())
    {
        ResourceRequest* r = RequestOf(n);
        // The request is destroyed only after activation, because until then its reference may be
        // all that keeps the archive alive.
        r->archive->ActivatePart(r->part);
        if (r->part == ResourceArchive::kPartMain)
            r->archive->RequeueIfUnrequested();
        ResourceRequest::Destroy(r);
    }
    if (!m_releaseList.IsEmpty())
    {
        // The set holds each archive once, so one that releases three parts is refreshed a single
        // time, after all three have been deactivated.
        fTreeSet<ResourceArchive*> refresh;
        while (ResourceLink* n = m_releaseList.PopFront())
        {
            ResourceRequest* r = RequestOf(n);
            r->archive->DeactivatePart(r->part);
            // The release request itself becomes the unload request, so nothing is allocated and
            // the archive reference carries over until the unload is done.
            m_unloadQueue.PushBack(&r->node);
            m_unloadPending = true;
            if (!r->archive->SelectiveRefresh())
                refresh.Insert(r->archive);
        }
        for (auto& node : refresh)
            node.key->RefreshReferences();
    }
    ProcessDirtyProviders();
}
