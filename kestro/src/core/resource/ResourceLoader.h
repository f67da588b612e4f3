// ResourceLoader: the queue machine behind all archive loading. One request at a time drives its
// archive's stage chain (and those of the archives it links) to the end; finished loads wait in
// the activation queue for the frame's ProcessCompletedRequests. Every step runs under the
// resource lock; only the completion tracker is touched from the file layer's I/O thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/files/fFileRequest.h"
#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fLockedRefCounted.h"

#include <atomic>
#include <cstdint>

class ResourceArchive;

// One load, unload, part or release request. Holds one reference on its archive.
struct ResourceRequest
{
    ResourceArchive* archive;
    uint32_t part;  // a part index, ResourceArchive::kPartMain or kPartDebug
    fStringA requestName;
    int32_t priority;
    uint64_t order;
    ResourceLink node;

    // Null when out of memory.
    static ResourceRequest* Create(ResourceArchive* archive, uint32_t part, const fStringA& requestName,
                                   int32_t priority, uint64_t order);
    static void Destroy(ResourceRequest* request);
};

// The allocation tag of one load request: its name, counted under its own lock.
class zUveBlockTypeInfo : public fLockedRefCounted
{
public:
    explicit zUveBlockTypeInfo(const fStringA& requestName) : m_name(requestName) {}
    static const char* TypeLabel() { return "zUveBlockTypeInfo"; }
    virtual fStringA GetName() const { return m_name; }

private:
    fStringA m_name;
};

// A load handed over by a content loader; finished becomes non-zero once, from any thread.
struct ResourceExternalLoad
{
    ResourceExternalLoad() { node.owner = this; }
    std::atomic<uint64_t> finished{0};
    ResourceLink node;
};

// Slots of the running chain's reads: 0 free, 1 in flight, 2 failed, 3 completed.
class ResourceCompletionTracker : public fFileRequestCallback
{
public:
    enum SlotState : uint32_t
    {
        kFree = 0,
        kInFlight = 1,
        kFailed = 2,
        kCompleted = 3
    };

    ResourceCompletionTracker() = default;
    ~ResourceCompletionTracker() override = default;

    // The file layer's completion: the slot index travels in the request's user value.
    void OnRequestComplete(fFileRequest* request, bool success) override;
    virtual void SetSlotState(uint32_t index, bool success);

    // The first free slot (or a new one) becomes in flight for archive; -1 when out of memory.
    int32_t AllocateSlot(ResourceArchive* archive);
    // Hands an external load over; the chain waits until its finished word is set.
    void AddExternalLoad(ResourceExternalLoad* load);

    bool AnyPending();
    // Sleeps until every read in flight has finished (a stage runs only once all of its reads
    // are in). Answers false at once, having waited for nothing, when no read is in flight or
    // an external load is pending (those finish without a wake).
    bool WaitForReads();
    // How long WaitForReads watches for the drain before it sleeps.
    static constexpr uint32_t kReadSpinMicroseconds = 50;
    // Frees finished slots, completed and failed alike, so failures never grow the array.
    void FreeFinishedSlots();
    uint32_t SlotCount();
    uint32_t GetSlotState(uint32_t index);

private:
    struct Slot
    {
        uint32_t state;
        ResourceArchive* archive;
    };

    // Every slot is free (and listed in m_freeSlots), in flight (counted in m_inFlight) or
    // finished (listed in m_finishedSlots until FreeFinishedSlots): no call scans all slots.
    fCriticalSection m_lock;
    fArray<Slot> m_slots;
    fArray<uint32_t> m_freeSlots;
    fArray<uint32_t> m_finishedSlots;
    uint64_t m_inFlight = 0;
    ResourceLinkList m_externalLoads;
    // Moves each time the last read in flight finishes; waiters sleep on it.
    uint32_t m_drains = 0;
    uint32_t m_drainSleepers = 0;
};

// The archive file stream the archives read through (the file stream of the archive format).
class ResourceStream
{
public:
    virtual ~ResourceStream() = default;
};
using ResourceStreamFactory = ResourceStream* (*)(const fStringA& name, uint32_t mode);

class ResourceLoader
{
public:
    ResourceLoader();
    ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    void AddUse() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the loader.
    void ReleaseUse();
    int32_t UseCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // The four steps, each under the resource lock.
    bool AdmitRequests();
    void RunStages();
    void ProcessUnloadRequests();
    void ProcessCompletedRequests();

    bool IsBusy() const { return m_busy; }
    bool HasUnloadRequests() const { return m_unloadPending; }

    // Queue operations used by the archives.
    void QueueOpenRequest(ResourceRequest* request);
    void QueueUnloadRequest(ResourceRequest* request);
    void AddPartRequest(ResourceRequest* request);
    void AddReleaseRequest(ResourceRequest* request);
    // Ordered by priority value as unsigned 64-bit (kNoDeadline last); equal values keep order.
    void EnqueueArchive(ResourceArchive* archive);
    void RemoveFromOpenQueue(ResourceArchive* archive);
    enum QueueKind
    {
        kRequestQueue,
        kActivationQueue,
        kUnloadQueue
    };
    // Removes and destroys the first request of archive in that queue; true when one was found.
    bool CancelRequest(QueueKind queue, ResourceArchive* archive);
    // Places archive in the open chain before position (a chain node or OpenChainEnd()).
    bool InsertIntoOpenChain(ResourceArchive* archive, ResourceLink* position);
    ResourceLink* OpenChainEnd() { return m_openChain.Sentinel(); }
    // Called by a dying archive: it leaves every list of the loader.
    void ForgetArchive(ResourceArchive* archive);

    // The shared archive stream: reused when name and mode match.
    ResourceStream* OpenStream(const fStringA& name, uint32_t mode);
    void ResetOpenStream();
    ResourceStreamFactory openStreamFunction = nullptr;

    ResourceCompletionTracker& Tracker() { return m_tracker; }
    ResourceRequest* CurrentRequest() const { return m_currentRequest; }
    size_t RequestQueueLength() const { return m_requestQueue.Count(); }
    size_t ActivationQueueLength() const { return m_activationQueue.Count(); }
    size_t UnloadQueueLength() const { return m_unloadQueue.Count(); }
    size_t OpenQueueLength() const { return m_openQueue.Count(); }

private:
    ResourceRequest* PickNextRequest();
    bool StartChain(ResourceRequest* request);
    void FinishChain(int32_t result);
    void PushOpenChain(ResourceArchive* archive);
    ResourceArchive* OpenChainTail() const;
    void PopOpenChainTail();
    void UpdateBusy() { m_busy = !m_requestQueue.IsEmpty() || m_currentRequest; }
    static ResourceRequest* RequestOf(ResourceLink* link) { return link ? link->Owner<ResourceRequest>() : nullptr; }
    ResourceLinkList& Queue(QueueKind kind);

    std::atomic<int32_t> m_refCount{0};
    ResourceStream* m_openStream = nullptr;
    fStringA m_openStreamName;
    uint32_t m_openStreamMode = 0;
    ResourceArchive* m_lastArchive = nullptr;
    ResourceLinkList m_openChain;  // nodes own a ResourceLink each; owner is the archive
    ResourceRequest* m_currentRequest = nullptr;
    int32_t m_completedChains = 0;
    int64_t m_requestStartMs = 0;
    ResourceLinkList m_requestQueue;
    ResourceLinkList m_activationQueue;
    ResourceLinkList m_unloadQueue;
    bool m_busy = false;
    bool m_unloadPending = false;
    ResourceCompletionTracker m_tracker;
    ResourceLinkList m_partRequestList;
    ResourceLinkList m_releaseList;
    ResourceLinkList m_openQueue;
};

// Monotonic milliseconds (0 while the engine clock is not running).
int64_t ResourceNowMs();
