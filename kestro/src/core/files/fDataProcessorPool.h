// Process-wide pool of eight decoding contexts (one bit each) and job queues that name, by a
// bit mask, the contexts allowed to run their jobs. Jobs live in a queue's 3,072-byte ring;
// tickets let a thread wait until every job pushed so far has run. Use-counted; the creating
// thread is bound to the context of bit 1, and no worker thread is started.
#pragma once

#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

class fDataProcessorContext;
class fDataProcessorQueue;

// A job's operation receives a copy of its payload on the running thread's stack.
class fDataProcessorJob
{
public:
    virtual ~fDataProcessorJob() = default;
    virtual void Run(const void* payload) = 0;
};

struct fDataProcessorTicketNode
{
    fDataProcessorTicketNode* next;
    fDataProcessorQueue* queue;
    uint32_t ticket;
    std::atomic<int32_t> pending;
};

class fDataProcessorQueue
{
public:
    static constexpr uint32_t kBufferSize = 3072;
    static constexpr uint32_t kHeaderSize = 32;

    uint32_t NewTicket();
    // Runs jobs (of this queue, else any queue of the context) until ticket t has completed.
    void DrainToTicket(fDataProcessorContext* context, uint32_t ticket);
    // Producer side: copies the job record into the ring; false when it has no room.
    bool Push(fDataProcessorJob* job, const void* payload, uint64_t payloadLength, bool storeFence);
    uint32_t CompletedCount() const { return m_completed.load(std::memory_order_acquire); }
    uint32_t GetMask() const { return m_mask; }
    uint32_t GetReadOffset() const { return m_read.load(std::memory_order_acquire); }

private:
    friend class fDataProcessorPool;
    friend class fDataProcessorContext;
    // Takes and runs one job; 0 none, 1 ran one, 2 the queue was busy (non-blocking only).
    int RunJob(fDataProcessorContext* context, bool block);
    bool ReleaseNode(fDataProcessorTicketNode* node);

    PlatformMutex m_readLock;
    PlatformMutex m_writeLock;
    std::atomic<uint32_t> m_read{0};
    std::atomic<uint32_t> m_write{0};
    uint32_t m_wrap = kBufferSize;
    fDataProcessorTicketNode* m_current = nullptr;
    std::atomic<uint32_t> m_ticket{0};
    std::atomic<uint32_t> m_completed{0};
    uint32_t m_ownerBit = 1;
    uint32_t m_mask = 0;
    uint32_t m_class = 0;
    alignas(32) uint8_t m_buffer[kBufferSize];
};

class fDataProcessorContext
{
public:
    // Runs at most one job of the context's queues.
    bool RunOne();
    uint32_t GetBit() const { return m_bit; }
    int32_t GetBindingState() const { return m_binding; }
    bool HasQueue(const fDataProcessorQueue* q) const;

private:
    friend class fDataProcessorPool;
    int32_t m_currentIndex = -1;
    uint64_t m_seenWork = 0;
    uint32_t m_bit = 0;
    int32_t m_binding = 0;
    fDataProcessorQueue* m_queues[64] = {};
    uint32_t m_queueCount = 0;
};

class fDataProcessorPool
{
public:
    // Use-counted: the first start creates the pool and binds the caller to bit 1.
    static void Start();
    static void Stop();
    static fDataProcessorPool* Get();
    // fFileIO's share: a count and the queue "fFileAsyncZlibProcessor" (mask 254) while the
    // pool exists when the file layer starts.
    static void OnFileIoInitialise();
    static void OnFileIoShutdown();
    static fDataProcessorQueue* GetFileQueue();

    fDataProcessorQueue* CreateQueue(const char* name, uint32_t mask);
    void DestroyQueue(fDataProcessorQueue* queue);
    fDataProcessorContext* BindThread(uint32_t bit);
    void UnbindThread();
    void WaitForWork(fDataProcessorContext* context);
    fDataProcessorContext* GetContext(uint32_t index) const { return m_contexts[index]; }
    // Whether a thread is bound to some context of the mask.
    bool IsServed(uint32_t mask);
    // Raises the work flag and wakes one sleeping context.
    void SignalWork();

private:
    fDataProcessorPool();
    ~fDataProcessorPool();
    void LockAll();
    void UnlockAll();

    fDataProcessorContext* m_contexts[8] = {};
    fDataProcessorQueue* m_queues[64] = {};
    uint32_t m_queueCount = 0;
    PlatformMutex m_lock;
    uint8_t m_shuttingDown = 0;
    PlatformMutex m_workLock;
    PlatformConditionVariable m_workCond;
    std::atomic<uint32_t> m_workFlag{0};
    std::atomic<uint64_t> m_workCounter{0};
};
