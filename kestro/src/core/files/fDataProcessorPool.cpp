// The data processor pool. A queue's ring is read under its critical section and written under
// its producers' lock; readers see a record only once the write word that covers it is stored.
// Contexts' queue lists change only under "lock all": the pool spin lock, then every context
// lock in bit order. A bound thread holds its context lock while it runs jobs and lets it go
// between jobs when another thread wants the context.
#include "kestro/src/core/files/fDataProcessorPool.h"

#include "kestro/src/core/memory/LockFreeStack.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <cstring>
#include <new>

namespace
{
std::atomic<fDataProcessorPool*> g_pool{nullptr};
uint32_t g_processorPoolUseCount = 0;
fDataProcessorQueue* g_fileQueue = nullptr;
bool g_fileCounted = false;

struct alignas(8) RecordHeader
{
    uint16_t type;  // 0 job, 1 wait for a ticket of another queue, other values markers
    uint8_t flags;  // bit 0: store fence after the job
    uint8_t pad[5];
    fDataProcessorJob* job;
    uint64_t payloadLength;
    fDataProcessorTicketNode* node;
};
static_assert(sizeof(RecordHeader) == fDataProcessorQueue::kHeaderSize);

// Payload of a type-1 record: the other queue, then at offset 16 the ticket to wait for.
struct WaitPayload
{
    fDataProcessorQueue* other;
    uint64_t pad;
    uint32_t ticket;
};

constexpr uint32_t kNoWrap = fDataProcessorQueue::kBufferSize;

inline uint32_t RecordSize(uint64_t payloadLength) { return static_cast<uint32_t>((payloadLength + 63) & ~uint64_t(31)); }
inline uint32_t BitIndex(uint32_t bit) { return static_cast<uint32_t>(__builtin_ctz(bit)); }
// Ticket and completed counts skip 0, which means "no ticket": after -1 comes 1.
inline uint32_t NextCount(uint32_t v) { return v + 1 == 0 ? 1 : v + 1; }
inline uint64_t WriteWord(uint32_t write, uint32_t wrap) { return uint64_t(write) | (uint64_t(wrap) << 32); }
inline void Pause() { __builtin_ia32_pause(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queue: tickets and the ring

uint32_t fDataProcessorQueue::NewTicket()
{
    fDataProcessorPool* pool = g_pool.load(std::memory_order_acquire);
    m_pushLock.Lock();
    fDataProcessorTicketNode* current = m_current;
    if (current->pending.load(std::memory_order_acquire) == 1)
    {
        const uint32_t t = current->ticket;
        m_pushLock.Unlock();
        return t;
    }
    const uint32_t next = NextCount(m_ticket.load(std::memory_order_relaxed));
    // The new node is held by the queue (current) and by its predecessor (the chain).
    fDataProcessorTicketNode* node = pool ? pool->NewNode(this, next, 2) : nullptr;
    if (!node)
    {
        m_pushLock.Unlock();
        return 0;
    }
    m_ticket.store(next, std::memory_order_relaxed);
    current->next = node;
    m_current = node;
    m_pushLock.Unlock();
    ReleaseNode(current);
    return next;
}

bool fDataProcessorQueue::ReleaseNode(fDataProcessorTicketNode* node)
{
    if (!node)
        return false;
    fDataProcessorQueue* q = node->queue;
    uint32_t completedNodes = 0;
    // A node's last count completes it and drops its hold on the next node of the chain.
    while (node && node->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        fDataProcessorTicketNode* next = node->next;
        TaggedStack::Push(*node->freeList, node, node);
        ++completedNodes;
        node = next;
    }
    if (!completedNodes)
        return false;
    // The completed count moves last: once it shows a ticket complete, the queue's destroyer
    // may free the queue, so nothing of it is touched afterwards.
    uint32_t c = q->m_completed.load(std::memory_order_relaxed);
    uint32_t n;
    do
    {
        n = c;
        for (uint32_t i = 0; i < completedNodes; ++i)
            n = NextCount(n);
    } while (!q->m_completed.compare_exchange_weak(c, n, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (fDataProcessorPool* pool = g_pool.load(std::memory_order_acquire))
        pool->SignalWork();
    return true;
}

bool fDataProcessorQueue::PushRecord(uint16_t type, uint8_t flags, fDataProcessorJob* job, const void* payload,
                                     uint64_t payloadLength)
{
    const uint32_t size = RecordSize(payloadLength);
    if (size >= kBufferSize)
        return false;
    m_pushLock.Lock();
    const uint64_t word = m_writeWord.load(std::memory_order_acquire);
    const uint32_t w = static_cast<uint32_t>(word);
    uint32_t wrap = static_cast<uint32_t>(word >> 32);
    const uint32_t r = m_read.load(std::memory_order_acquire);
    uint32_t at;
    uint32_t end;
    // The writer stays at least one byte behind the reader, so "read = write" means empty.
    // While the writer is ahead of the reader in the same lap, a wrap offset left from an
    // earlier lap has already been passed by the reader and is cleared.
    if (w >= r)
    {
        if (w + size < kBufferSize || (w + size == kBufferSize && r > 0))
        {
            at = w;
            end = (w + size) % kBufferSize;
            wrap = kNoWrap;
        }
        else if (size < r)
        {
            wrap = w;
            at = 0;
            end = size;
        }
        else
        {
            m_pushLock.Unlock();
            return false;
        }
    }
    else if (w + size < r)
    {
        at = w;
        end = w + size;
    }
    else
    {
        m_pushLock.Unlock();
        return false;
    }
    RecordHeader h = {};
    h.type = type;
    h.flags = flags;
    h.job = job;
    h.payloadLength = payloadLength;
    h.node = m_current;
    m_current->pending.fetch_add(1, std::memory_order_relaxed);
    memcpy(m_desc.buffer + at, &h, sizeof(h));
    if (payloadLength)
        memcpy(m_desc.buffer + at + kHeaderSize, payload, payloadLength);
    m_writeWord.store(WriteWord(end, wrap), std::memory_order_release);
    m_pushLock.Unlock();
    if (fDataProcessorPool* pool = g_pool.load(std::memory_order_acquire))
        pool->SignalWork();
    return true;
}

bool fDataProcessorQueue::Push(fDataProcessorJob* job, const void* payload, uint64_t payloadLength, bool storeFence)
{
    return PushRecord(kRecordJob, storeFence ? 1 : 0, job, payload, payloadLength);
}

bool fDataProcessorQueue::PushWaitForTicket(fDataProcessorQueue* other, uint32_t ticket)
{
    if (!other)
        return false;
    WaitPayload p = {other, 0, ticket};
    return PushRecord(kRecordWaitTicket, 0, nullptr, &p, sizeof(p));
}

bool fDataProcessorQueue::PushMarker(uint16_t type)
{
    if (type == kRecordJob || type == kRecordWaitTicket)
        return false;
    return PushRecord(type, 0, nullptr, nullptr, 0);
}

int fDataProcessorQueue::RunJob(fDataProcessorContext* context, bool block)
{
    if (m_read.load(std::memory_order_acquire) == static_cast<uint32_t>(m_writeWord.load(std::memory_order_acquire)))
        return 0;
    if (block)
        m_lock.Lock();
    else if (!m_lock.TryLock())
        return 2;
    for (;;)
    {
        uint32_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t word = m_writeWord.load(std::memory_order_acquire);
        if (r == static_cast<uint32_t>(word >> 32))
        {
            r = 0;
            m_read.store(0, std::memory_order_release);
        }
        if (r == static_cast<uint32_t>(word))
        {
            m_lock.Unlock();
            return 0;
        }
        RecordHeader h;
        memcpy(&h, m_desc.buffer + r, sizeof(h));
        const uint32_t next = (r + RecordSize(h.payloadLength)) % kBufferSize;
        if (h.type == kRecordJob)
        {
            int32_t previousClass = -1;
            if (context)
            {
                previousClass = context->m_currentClass;
                context->m_currentClass = static_cast<int32_t>(m_desc.queueClass);
                context->m_running.PushBack(this);
            }
            alignas(32) uint8_t payload[kBufferSize];
            if (h.payloadLength)
                memcpy(payload, m_desc.buffer + r + kHeaderSize, h.payloadLength);
            m_read.store(next, std::memory_order_release);
            m_lock.Unlock();
            if (h.job)
                h.job->Run(payload);
            if (h.flags & 1)
                __builtin_ia32_sfence();
            if (context)
            {
                for (uint64_t i = context->m_running.Count(); i-- > 0;)
                    if (context->m_running[i] == this)
                    {
                        context->m_running.Erase(i);
                        break;
                    }
                context->m_currentClass = previousClass;
            }
            // Last: completing the ticket may let the queue's destroyer free it.
            ReleaseNode(h.node);
            return 1;
        }
        if (h.type == kRecordWaitTicket)
        {
            WaitPayload p;
            memcpy(&p, m_desc.buffer + r + kHeaderSize, sizeof(p));
            if (static_cast<int32_t>(p.other->CompletedCount() - p.ticket) < 0)
            {
                m_lock.Unlock();
                return 0;
            }
        }
        m_read.store(next, std::memory_order_release);
        ReleaseNode(h.node);
    }
}

void fDataProcessorQueue::DrainToTicket(fDataProcessorContext* context, uint32_t ticket)
{
    fDataProcessorPool* pool = g_pool.load(std::memory_order_acquire);
    while (static_cast<int32_t>(CompletedCount() - ticket) < 0)
    {
        if (context && (m_desc.mask & context->m_bit))
        {
            context->OwnerAcquire();
            const int r = RunJob(context, true);
            context->OwnerRelease();
            if (r == 1)
                continue;
        }
        if (context && context->RunOne())
            continue;
        // No thread is bound to any context of the queue's mask (no worker is started): the
        // drainer runs the jobs itself rather than wait for ever.
        if (!pool || !pool->IsServed(m_desc.mask))
        {
            if (context)
                context->OwnerAcquire();
            const int r = RunJob(context, true);
            if (context)
                context->OwnerRelease();
            if (r == 1)
                continue;
        }
        if (pool && context)
            pool->WaitForWork(context);
        else
            fPlatformYield();
    }
}

// ---------------------------------------------------------------------------------------------
// Context

bool fDataProcessorContext::HasQueue(const fDataProcessorQueue* q) const
{
    for (uint64_t i = 0; i < m_queues.Count(); ++i)
        if (m_queues[i] == q)
            return true;
    return false;
}

bool fDataProcessorContext::IsRunning(const fDataProcessorQueue* q) const
{
    for (uint64_t i = 0; i < m_running.Count(); ++i)
        if (m_running[i] == q)
            return true;
    return false;
}

void fDataProcessorContext::OwnerAcquire()
{
    if (m_holdDepth++ > 0)
        return;
    TakeBack();
}

void fDataProcessorContext::OwnerRelease()
{
    if (--m_holdDepth > 0)
        return;
    m_lockFlags.fetch_and(~kHeld, std::memory_order_relaxed);
    m_lock->Unlock();
}

bool fDataProcessorContext::LetGo()
{
    if (m_holdDepth == 0)
        return false;
    m_lockFlags.fetch_and(~kHeld, std::memory_order_relaxed);
    m_lock->Unlock();
    return true;
}

void fDataProcessorContext::Yield()
{
    if (!(m_lockFlags.load(std::memory_order_acquire) & kWanted))
        return;
    LetGo();
    TakeBack();
}

void fDataProcessorContext::TakeBack()
{
    // The other thread's unlock-all clears the wanted bit. The owner waits for that without the
    // lock: taking and dropping it in a loop would keep the wanting thread out (the OS lock is
    // not fair).
    for (;;)
    {
        while (m_lockFlags.load(std::memory_order_acquire) & kWanted)
            fPlatformYield();
        m_lock->Lock();
        if (!(m_lockFlags.load(std::memory_order_acquire) & kWanted))
            break;
        m_lock->Unlock();
    }
    m_lockFlags.fetch_or(kHeld, std::memory_order_relaxed);
}

void fDataProcessorContext::AddQueue(fDataProcessorQueue* q)
{
    const uint32_t c = q->m_desc.queueClass;
    const uint32_t at = m_classEnd[c];
    m_queues.Insert(at, q);
    m_descs.Insert(at, q->m_desc);
    ++m_classEnd[c];
    for (uint32_t k = c + 1; k < 3; ++k)
    {
        ++m_classFirst[k];
        ++m_classEnd[k];
    }
    if (m_currentIndex >= static_cast<int32_t>(at))
        ++m_currentIndex;
}

void fDataProcessorContext::RemoveQueue(fDataProcessorQueue* q)
{
    for (uint64_t i = 0; i < m_queues.Count(); ++i)
    {
        if (m_queues[i] != q)
            continue;
        m_queues.Erase(i);
        m_descs.Erase(i);
        const uint32_t c = q->m_desc.queueClass;
        --m_classEnd[c];
        for (uint32_t k = c + 1; k < 3; ++k)
        {
            --m_classFirst[k];
            --m_classEnd[k];
        }
        if (m_currentIndex == static_cast<int32_t>(i))
            m_currentIndex = -1;
        else if (m_currentIndex > static_cast<int32_t>(i))
            --m_currentIndex;
        return;
    }
}

bool fDataProcessorContext::RunOne()
{
    OwnerAcquire();
    bool ran = false;
    // The queue that gave the last job goes first, when it is of class 0; an exclusive queue
    // never runs two jobs at once in its context.
    if (m_currentIndex >= 0 && static_cast<uint32_t>(m_currentIndex) < m_classEnd[0])
    {
        fDataProcessorQueue* q = m_queues[m_currentIndex];
        if (!(q->IsExclusive() && IsRunning(q)) && q->RunJob(this, false) == 1)
            ran = true;
    }
    if (!ran)
    {
        Yield();
        // Inside a job of class c only queues of the classes above c may run (nothing above 2).
        const int32_t c = m_currentClass + 1;
        uint32_t failures = 0;
        while (c < 3)
        {
            const uint32_t first = m_classFirst[c];
            const uint32_t end = static_cast<uint32_t>(m_queues.Count());
            bool busy = false;
            for (uint32_t i = first; i < end && !ran; ++i)
            {
                fDataProcessorQueue* q = m_queues[i];
                if (q->IsExclusive() && IsRunning(q))
                    continue;
                // Try-enter only, until the failures pass three times the queues in the range:
                // then one try blocks so that a queue held by busy readers still gets served.
                const bool block = failures > 3 * (end - first);
                if (block)
                    failures = 0;
                const int r = q->RunJob(this, block);
                if (r == 1)
                {
                    m_currentIndex = static_cast<int32_t>(i);
                    ran = true;
                }
                else if (r == 2)
                {
                    busy = true;
                    ++failures;
                }
            }
            if (ran || !busy)
                break;
        }
    }
    OwnerRelease();
    return ran;
}

// ---------------------------------------------------------------------------------------------
// Pool

fDataProcessorTicketNode* fDataProcessorPool::NewNode(fDataProcessorQueue* q, uint32_t ticket, int32_t pending)
{
    void* p = TaggedStack::Pop(m_nodeFreeList);
    fDataProcessorTicketNode* node = p ? static_cast<fDataProcessorTicketNode*>(p)
                                       : static_cast<fDataProcessorTicketNode*>(MemAllocAligned(16, sizeof(fDataProcessorTicketNode)));
    if (!node)
        return nullptr;
    node->next = nullptr;
    node->queue = q;
    node->freeList = &m_nodeFreeList;
    node->ticket = ticket;
    new (&node->pending) std::atomic<int32_t>(pending);
    return node;
}

void fDataProcessorPool::LockFromOther(fDataProcessorContext* c)
{
    c->m_lockFlags.fetch_or(fDataProcessorContext::kWanted, std::memory_order_acq_rel);
    if (c->m_lock->TryLock())
        return;
    // The owner lets go at its next yield; wake it in case it sleeps waiting for work.
    SignalWork();
    c->m_lock->Lock();
}

void fDataProcessorPool::LockAll()
{
    uint32_t expected = 0;
    while (!m_spin.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    {
        expected = 0;
        Pause();
    }
    for (fDataProcessorContext* c : m_contexts)
        if (c)
            LockFromOther(c);
}

void fDataProcessorPool::UnlockAll()
{
    for (fDataProcessorContext* c : m_contexts)
        if (c)
        {
            c->m_lockFlags.store(0, std::memory_order_release);
            c->m_lock->Unlock();
        }
    m_spin.store(0, std::memory_order_release);
}

fDataProcessorContext* fDataProcessorPool::CurrentContext()
{
    return static_cast<fDataProcessorContext*>(fGetThreadContext().asyncWorkerContext);
}

fDataProcessorPool* fDataProcessorPool::Create()
{
    if (g_pool.load(std::memory_order_acquire))
        return g_pool.load(std::memory_order_acquire);
    fDataProcessorPool* pool = new (std::nothrow) fDataProcessorPool;
    if (!pool)
        return nullptr;
    for (uint32_t i = 0; i < kContextCount; ++i)
    {
        fDataProcessorContext* c = new (std::nothrow) fDataProcessorContext;
        if (!c)
            continue;
        c->m_bit = 1u << i;
        c->m_pool = pool;
        c->m_lock = new (std::nothrow) PlatformMutex;
        if (!c->m_lock)
        {
            delete c;
            continue;
        }
        // Locked like the others before it is placed, so that unlock-all releases it too.
        pool->LockAll();
        c->m_lock->Lock();
        pool->m_contexts[i] = c;
        for (uint64_t q = 0; q < pool->m_queues.Count(); ++q)
            if (pool->m_queues[q]->m_desc.mask & c->m_bit)
                c->AddQueue(pool->m_queues[q]);
        pool->UnlockAll();
    }
    if (pool->m_contexts[0])
        pool->m_contexts[0]->m_binding.store(1, std::memory_order_release);
    g_pool.store(pool, std::memory_order_release);
    pool->BindThread(1);
    return pool;
}

void fDataProcessorPool::Destroy()
{
    fDataProcessorPool* pool = g_pool.load(std::memory_order_acquire);
    if (!pool)
        return;
    pool->m_shuttingDown.store(1, std::memory_order_release);
    for (uint32_t i = 0; i < kContextCount; ++i)
        if (pool->m_threads[i] && pool->m_contexts[i])
            pool->m_contexts[i]->m_stop.store(1, std::memory_order_release);
    pool->UnbindThread();
    g_pool.store(nullptr, std::memory_order_release);
    delete pool;
}

fDataProcessorPool::~fDataProcessorPool()
{
    for (fDataProcessorContext*& c : m_contexts)
    {
        if (!c)
            continue;
        delete c->m_lock;
        delete c;
        c = nullptr;
    }
    for (uint64_t i = 0; i < m_queues.Count(); ++i)
    {
        fDataProcessorQueue* q = m_queues[i];
        MemFree(q->m_current);
        MemFree(q->m_desc.buffer);
        delete q;
    }
    m_queues.Clear();
    while (void* node = TaggedStack::Pop(m_nodeFreeList))
        MemFree(node);
}

void fDataProcessorPool::Start()
{
    if (g_processorPoolUseCount++ > 0)
        return;
    Create();
}

void fDataProcessorPool::Stop()
{
    if (g_processorPoolUseCount == 0 || --g_processorPoolUseCount > 0)
        return;
    Destroy();
}

fDataProcessorPool* fDataProcessorPool::Get() { return g_pool.load(std::memory_order_acquire); }

void fDataProcessorPool::OnFileIoInitialise()
{
    if (!Get())
        return;
    Start();
    g_fileCounted = true;
    g_fileQueue = Get()->CreateQueue("fFileAsyncZlibProcessor", 254);
}

void fDataProcessorPool::OnFileIoShutdown()
{
    if (!g_fileCounted)
        return;
    if (Get() && g_fileQueue)
        Get()->DestroyQueue(g_fileQueue);
    g_fileQueue = nullptr;
    g_fileCounted = false;
    Stop();
}

fDataProcessorQueue* fDataProcessorPool::GetFileQueue() { return g_fileQueue; }

fDataProcessorContext* fDataProcessorPool::BindThread(uint32_t bit)
{
    if (!bit || (bit & (bit - 1)) || bit > 128)
        return nullptr;
    fDataProcessorContext* c = m_contexts[BitIndex(bit)];
    if (!c)
        return nullptr;
    m_bindings.fetch_add(1, std::memory_order_relaxed);
    ThreadContext& tc = fGetThreadContext();
    tc.asyncWorkerIndex = static_cast<int32_t>(BitIndex(bit));
    tc.asyncWorkerContext = c;
    LockAll();
    c->m_binding.store(2, std::memory_order_release);
    UnlockAll();
    return c;
}

void fDataProcessorPool::UnbindThread()
{
    ThreadContext& tc = fGetThreadContext();
    fDataProcessorContext* c = static_cast<fDataProcessorContext*>(tc.asyncWorkerContext);
    if (c)
    {
        LockAll();
        c->m_binding.store(0, std::memory_order_release);
        UnlockAll();
        m_bindings.fetch_sub(1, std::memory_order_relaxed);
    }
    tc.asyncWorkerIndex = -1;
    tc.asyncWorkerContext = nullptr;
}

fDataProcessorQueue* fDataProcessorPool::CreateQueue(const char* name, uint32_t mask, uint32_t queueClass)
{
    (void)name;
    if (queueClass > 2)
        return nullptr;
    fDataProcessorQueue* q = new (std::nothrow) fDataProcessorQueue;
    if (!q)
        return nullptr;
    fDataProcessorContext* own = CurrentContext();
    q->m_desc.ownerBit = own ? own->m_bit : 1;
    q->m_desc.mask = mask;
    q->m_desc.queueClass = queueClass;
    q->m_desc.bufferSize = fDataProcessorQueue::kBufferSize;
    q->m_desc.freeList = &m_nodeFreeList;
    q->m_desc.buffer = static_cast<uint8_t*>(MemAllocAligned(32, fDataProcessorQueue::kBufferSize));
    q->m_current = NewNode(q, 0, 1);
    if (!q->m_desc.buffer || !q->m_current)
    {
        MemFree(q->m_desc.buffer);
        MemFree(q->m_current);
        delete q;
        return nullptr;
    }
    // No reader can see the queue before it is listed, so its critical section is not held
    // here: context locks are always taken before queue sections, never after.
    const bool held = own && own->LetGo();
    LockAll();
    m_queues.PushBack(q);
    for (fDataProcessorContext* c : m_contexts)
        if (c && (mask & c->m_bit))
            c->AddQueue(q);
    UnlockAll();
    if (held)
        own->TakeBack();
    return q;
}

void fDataProcessorPool::DestroyQueue(fDataProcessorQueue* q)
{
    if (!q)
        return;
    fDataProcessorContext* own = CurrentContext();
    const uint32_t t = q->NewTicket();
    if (t != 0)
        q->DrainToTicket(own, t);
    // Unlisted first (contexts only read their lists under their own lock), then the queue's
    // section is entered, which waits for a reader still taking a record.
    const bool held = own && own->LetGo();
    LockAll();
    for (fDataProcessorContext* c : m_contexts)
        if (c && (q->m_desc.mask & c->m_bit))
            c->RemoveQueue(q);
    for (uint64_t i = 0; i < m_queues.Count(); ++i)
        if (m_queues[i] == q)
        {
            m_queues.Erase(i);
            break;
        }
    UnlockAll();
    if (held)
        own->TakeBack();
    q->m_lock.Lock();
    MemFree(q->m_desc.buffer);
    q->m_desc.buffer = nullptr;
    q->m_lock.Unlock();
    // Drained: the current node is held by the queue alone and returns to the free list.
    fDataProcessorQueue::ReleaseNode(q->m_current);
    delete q;
}

bool fDataProcessorPool::IsServed(uint32_t mask)
{
    // Read without lock-all: a drainer may be inside a job that holds its own context.
    for (fDataProcessorContext* c : m_contexts)
        if (c && (mask & c->m_bit) && c->m_binding.load(std::memory_order_acquire) == 2)
            return true;
    return false;
}

void fDataProcessorPool::SignalWork()
{
    m_workFlag.store(1, std::memory_order_release);
    m_workLock.Lock();
    m_workCond.WakeOne();
    m_workLock.Unlock();
}

void fDataProcessorPool::WaitForWork(fDataProcessorContext* context)
{
    // Idle contexts sleep at most 10 ms; one signal of new work becomes a single wake-all by
    // whichever waiter turns the flag back to 0.
    if (!m_workFlag.load(std::memory_order_acquire))
    {
        m_workLock.Lock();
        if (!m_workFlag.load(std::memory_order_acquire) &&
            m_workCounter.load(std::memory_order_acquire) == context->m_seenWork)
            m_workCond.WaitFor(m_workLock, 10);
        m_workLock.Unlock();
    }
    uint32_t one = 1;
    if (m_workFlag.compare_exchange_strong(one, 0, std::memory_order_acq_rel))
    {
        m_workLock.Lock();
        m_workCounter.fetch_add(1, std::memory_order_acq_rel);
        m_workCond.WakeAll();
        m_workLock.Unlock();
    }
    context->m_seenWork = m_workCounter.load(std::memory_order_acquire);
}
