// Process-wide pool of eight decoding contexts (one bit each) and job queues that name, by a
// bit mask, the contexts allowed to run their jobs. Jobs live in a queue's 3,072-byte ring;
// tickets let a thread wait until every job pushed so far has run. Use-counted; the creating
// thread is bound to the context of bit 1, and no worker thread is started.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fTaggedPointer.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

class fDataProcessorContext;
class fDataProcessorPool;
class fDataProcessorQueue;
class Thread;

// A job's operation (its second virtual operation) receives a copy of its payload on the
// running thread's stack, 32-byte aligned.
class fDataProcessorJob
{
public:
    virtual ~fDataProcessorJob() = default;
    virtual void Run(const void* payload) = 0;
};

// One ticket of a queue. Every record pushed while the node is current holds a count on it,
// the queue holds one while it is current and the previous node holds one on its successor,
// so a node completes only after every earlier node did. Free nodes chain through `next`.
struct fDataProcessorTicketNode
{
    fDataProcessorTicketNode* next;
    fDataProcessorQueue* queue;
    fTaggedPointer* freeList;
    uint32_t ticket;
    std::atomic<int32_t> pending;
};

// What a context keeps of each of its queues.
struct fDataProcessorQueueDesc
{
    uint32_t ownerBit = 0;   // bit of the creating thread's context
    uint32_t mask = 0;       // contexts allowed to run the queue's jobs
    uint32_t queueClass = 0; // 0, 1 or 2; a job of class c runs nested jobs of classes above c
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    fTaggedPointer* freeList = nullptr;
};

class fDataProcessorQueue
{
public:
    static constexpr uint32_t kBufferSize = 3072;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint16_t kRecordJob = 0;
    static constexpr uint16_t kRecordWaitTicket = 1;

    uint32_t NewTicket();
    // Runs jobs (of this queue, else any queue of the context) until ticket t has completed.
    void DrainToTicket(fDataProcessorContext* context, uint32_t ticket);
    // Producer side: copies the job record into the ring; false when it has no room.
    bool Push(fDataProcessorJob* job, const void* payload, uint64_t payloadLength, bool storeFence);
    // Producer side: a record that holds back every later record of this queue until ticket
    // `ticket` of `other` has completed.
    bool PushWaitForTicket(fDataProcessorQueue* other, uint32_t ticket);
    // Producer side: a record with no job (any type above 1); it only completes its ticket share.
    bool PushMarker(uint16_t type);
    uint32_t CompletedCount() const { return m_completed.load(std::memory_order_acquire); }
    uint32_t GetMask() const { return m_desc.mask; }
    uint32_t GetClass() const { return m_desc.queueClass; }
    uint32_t GetReadOffset() const { return m_read.load(std::memory_order_acquire); }
    const fDataProcessorQueueDesc& GetDesc() const { return m_desc; }
    // A queue whose mask has a single bit runs one job at a time in its context.
    bool IsExclusive() const { return (m_desc.mask & (m_desc.mask - 1)) == 0; }

private:
    friend class fDataProcessorPool;
    friend class fDataProcessorContext;
    fDataProcessorQueue() = default;
    ~fDataProcessorQueue() = default;
    // Takes and runs one job; 0 none, 1 ran one, 2 the queue was busy (non-blocking only).
    int RunJob(fDataProcessorContext* context, bool block);
    bool PushRecord(uint16_t type, uint8_t flags, fDataProcessorJob* job, const void* payload, uint64_t payloadLength);
    // Releases one count on the node and, down the chain, on the nodes it completes.
    static bool ReleaseNode(fDataProcessorTicketNode* node);

    // The lock record: the read side under the critical section, the write word {low: write
    // offset, high: wrap offset where the writer left the end of the ring} read atomically.
    fCriticalSection m_lock;
    std::atomic<uint32_t> m_read{0};
    std::atomic<uint64_t> m_writeWord{uint64_t(kBufferSize) << 32};
    fDataProcessorTicketNode* m_current = nullptr;  // under m_pushLock
    std::atomic<uint32_t> m_ticket{0};
    std::atomic<uint32_t> m_completed{0};
    // Producers among themselves (the reader never takes it).
    PlatformMutex m_pushLock;
    fDataProcessorQueueDesc m_desc;
};

class fDataProcessorContext
{
public:
    // Runs at most one job of the context's queues.
    bool RunOne();
    uint32_t GetBit() const { return m_bit; }
    int32_t GetBindingState() const { return m_binding.load(std::memory_order_acquire); }
    bool HasQueue(const fDataProcessorQueue* q) const;
    // The queue list, grouped by class; [first, end) of class c.
    uint64_t GetQueueCount() const { return m_queues.Count(); }
    fDataProcessorQueue* GetQueue(uint64_t i) const { return m_queues[i]; }
    uint32_t GetClassFirst(uint32_t c) const { return m_classFirst[c]; }
    uint32_t GetClassEnd(uint32_t c) const { return m_classEnd[c]; }
    int32_t GetCurrentClass() const { return m_currentClass; }

private:
    friend class fDataProcessorPool;
    friend class fDataProcessorQueue;
    fDataProcessorContext() = default;
    ~fDataProcessorContext() = default;

    // The owner's hold on its context lock, counted so that nested runs take it once. Another
    // thread that wants the context raises the wanted bit; the owner lets go between jobs.
    void OwnerAcquire();
    void OwnerRelease();
    void Yield();
    // A thread that holds its own context lets go of it around a lock-all, and takes it back.
    bool LetGo();
    void TakeBack();
    bool IsRunning(const fDataProcessorQueue* q) const;
    void AddQueue(fDataProcessorQueue* q);
    void RemoveQueue(fDataProcessorQueue* q);

    static constexpr uint32_t kWanted = 1;
    static constexpr uint32_t kHeld = 2;

    int32_t m_currentIndex = -1;
    uint64_t m_seenWork = 0;
    uint32_t m_bit = 0;
    std::atomic<int32_t> m_binding{0};  // 0 free, 1 reserved during creation, 2 bound
    std::atomic<uint8_t> m_stop{0};
    fArray<fDataProcessorQueueDesc> m_descs;
    fArray<fDataProcessorQueue*> m_queues;
    uint32_t m_classFirst[3] = {};
    uint32_t m_classEnd[3] = {};
    int32_t m_currentClass = -1;
    fArray<fDataProcessorQueue*> m_running;  // one entry per nested job
    std::atomic<uint32_t> m_lockFlags{0};
    PlatformMutex* m_lock = nullptr;
    uint32_t m_holdDepth = 0;  // owner only
    fDataProcessorPool* m_pool = nullptr;
};

class fDataProcessorPool
{
public:
    static constexpr uint32_t kContextCount = 8;

    // Use-counted: the first start creates the pool and binds the caller to bit 1.
    static void Start();
    static void Stop();
    // Creates the pool and its contexts and binds the caller to bit 1 (callers count uses).
    static fDataProcessorPool* Create();
    // Unbinds the caller, removes the contexts and frees the pool.
    static void Destroy();
    static fDataProcessorPool* Get();
    // fFileIO's share: a count and the queue "fFileAsyncZlibProcessor" (mask 254) while the
    // pool exists when the file layer starts.
    static void OnFileIoInitialise();
    static void OnFileIoShutdown();
    static fDataProcessorQueue* GetFileQueue();

    // Queues of class 0 unless said otherwise; the name is not kept.
    fDataProcessorQueue* CreateQueue(const char* name, uint32_t mask, uint32_t queueClass = 0);
    // Waits until every job pushed so far has run, then removes and frees the queue.
    void DestroyQueue(fDataProcessorQueue* queue);
    fDataProcessorContext* BindThread(uint32_t bit);
    void UnbindThread();
    void WaitForWork(fDataProcessorContext* context);
    fDataProcessorContext* GetContext(uint32_t index) const { return m_contexts[index]; }
    uint64_t GetQueueCount() const { return m_queues.Count(); }
    // Whether a thread is bound to some context of the mask.
    bool IsServed(uint32_t mask);
    // Raises the work flag and wakes one sleeping context.
    void SignalWork();
    // The calling thread's context, or null.
    static fDataProcessorContext* CurrentContext();

private:
    friend class fDataProcessorQueue;
    friend class fDataProcessorContext;
    fDataProcessorPool() = default;
    ~fDataProcessorPool();
    void LockAll();
    void UnlockAll();
    void LockFromOther(fDataProcessorContext* c);
    fDataProcessorTicketNode* NewNode(fDataProcessorQueue* q, uint32_t ticket, int32_t pending);

    fDataProcessorContext* m_contexts[kContextCount] = {};
    Thread* m_threads[kContextCount] = {};  // no worker thread is created
    fArray<fDataProcessorQueue*> m_queues;
    std::atomic<uint32_t> m_spin{0};
    std::atomic<uint8_t> m_shuttingDown{0};
    fTaggedPointer m_nodeFreeList;
    PlatformMutex m_workLock;
    PlatformConditionVariable m_workCond;
    std::atomic<uint32_t> m_workFlag{0};
    std::atomic<uint64_t> m_workCounter{0};
    std::atomic<uint32_t> m_bindings{0};
};
