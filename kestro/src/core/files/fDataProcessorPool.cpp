// The data processor pool. Queues are read under their read lock and written under their write
// lock; the offsets are atomics so a reader sees a record only after it is wholly written.
// Contexts and queue lists change under the pool lock ("lock all").
#include "kestro/src/core/files/fDataProcessorPool.h"

#include "kestro/src/core/threads/ThreadContext.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
fDataProcessorPool* g_pool = nullptr;
uint32_t g_useCount = 0;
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
static_assert(sizeof(RecordHeader) == 32);

inline uint32_t RecordSize(uint64_t payloadLength) { return static_cast<uint32_t>((payloadLength + 63) & ~uint64_t(31)); }
inline uint32_t BitIndex(uint32_t bit) { return static_cast<uint32_t>(__builtin_ctz(bit)); }
}  // namespace

uint32_t fDataProcessorQueue::NewTicket()
{
    fDataProcessorTicketNode* current = m_current;
    if (current->pending.load(std::memory_order_acquire) == 1)
        return current->ticket;
    uint32_t next = m_ticket.load(std::memory_order_relaxed) + 1;
    if (next == 0)
        next = 1;
    fDataProcessorTicketNode* node = new (std::nothrow) fDataProcessorTicketNode{nullptr, this, next, {2}};
    if (!node)
        return 0;
    m_ticket.store(next, std::memory_order_relaxed);
    current->next = node;
    m_current = node;
    ReleaseNode(current);
    return next;
}

bool fDataProcessorQueue::ReleaseNode(fDataProcessorTicketNode* node)
{
    bool completed = false;
    // A node's last reference completes its ticket and drops the chain's hold on the next one.
    while (node && node->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        uint32_t c = m_completed.load(std::memory_order_relaxed) + 1;
        m_completed.store(c == 0 ? 1 : c, std::memory_order_release);
        fDataProcessorTicketNode* next = node->next;
        delete node;
        node = next;
        completed = true;
    }
    if (completed && g_pool)
        g_pool->SignalWork();
    return completed;
}

bool fDataProcessorQueue::Push(fDataProcessorJob* job, const void* payload, uint64_t payloadLength, bool storeFence)
{
    const uint32_t size = RecordSize(payloadLength);
    if (size >= kBufferSize)
        return false;
    m_writeLock.Lock();
    const uint32_t r = m_read.load(std::memory_order_acquire);
    const uint32_t w = m_write.load(std::memory_order_relaxed);
    uint32_t at;
    // One byte short of full keeps "read == write" meaning empty.
    if (w >= r && (w + size < kBufferSize || (w + size == kBufferSize && r > 0)))
        at = w;
    else if (w >= r && size < r)
    {
        m_wrap = w;
        at = 0;
    }
    else if (w < r && w + size < r)
        at = w;
    else
    {
        m_writeLock.Unlock();
        return false;
    }
    RecordHeader h = {};
    h.type = 0;
    h.flags = storeFence ? 1 : 0;
    h.job = job;
    h.payloadLength = payloadLength;
    h.node = m_current;
    m_current->pending.fetch_add(1, std::memory_order_relaxed);
    memcpy(m_buffer + at, &h, sizeof(h));
    if (payloadLength)
        memcpy(m_buffer + at + kHeaderSize, payload, payloadLength);
    m_write.store((at + size) % kBufferSize, std::memory_order_release);
    m_writeLock.Unlock();
    if (g_pool)
        g_pool->SignalWork();
    return true;
}

int fDataProcessorQueue::RunJob(fDataProcessorContext* context, bool block)
{
    if (m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire))
        return 0;
    if (block)
        m_readLock.Lock();
    else if (!m_readLock.TryLock())
        return 2;
    for (;;)
    {
        uint32_t r = m_read.load(std::memory_order_relaxed);
        m_writeLock.Lock();
        const uint32_t wrap = m_wrap;
        if (r == wrap)
        {
            r = 0;
            m_wrap = kBufferSize;
            m_read.store(0, std::memory_order_release);
        }
        m_writeLock.Unlock();
        if (r == m_write.load(std::memory_order_acquire))
        {
            m_readLock.Unlock();
            return 0;
        }
        RecordHeader h;
        memcpy(&h, m_buffer + r, sizeof(h));
        const uint32_t size = RecordSize(h.payloadLength);
        if (h.type == 0)
        {
            alignas(32) uint8_t payload[kBufferSize];
            if (h.payloadLength)
                memcpy(payload, m_buffer + r + kHeaderSize, h.payloadLength);
            m_read.store((r + size) % kBufferSize, std::memory_order_release);
            m_readLock.Unlock();
            if (h.job)
                h.job->Run(payload);
            if (h.flags & 1)
                __builtin_ia32_sfence();
            ReleaseNode(h.node);
            return 1;
        }
        if (h.type == 1)
        {
            fDataProcessorQueue* other;
            uint32_t ticket;
            memcpy(&other, m_buffer + r + kHeaderSize, sizeof(other));
            memcpy(&ticket, m_buffer + r + kHeaderSize + 16, sizeof(ticket));
            if (static_cast<int32_t>(other->CompletedCount() - ticket) < 0)
            {
                m_readLock.Unlock();
                return 0;
            }
        }
        m_read.store((r + size) % kBufferSize, std::memory_order_release);
        ReleaseNode(h.node);
    }
}

void fDataProcessorQueue::DrainToTicket(fDataProcessorContext* context, uint32_t ticket)
{
    while (static_cast<int32_t>(CompletedCount() - ticket) < 0)
    {
        if (context && (m_mask & context->GetBit()) && RunJob(context, true) == 1)
            continue;
        if (context && context->RunOne())
            continue;
        // No thread is bound to a context of this queue's mask (no workers are started): the
        // drainer runs the jobs itself rather than wait for ever.
        if (g_pool && !g_pool->IsServed(m_mask) && RunJob(context, true) == 1)
            continue;
        if (g_pool && context)
            g_pool->WaitForWork(context);
        else if (RunJob(context, true) != 1)
            fPlatformYield();
    }
}

bool fDataProcessorContext::HasQueue(const fDataProcessorQueue* q) const
{
    for (uint32_t i = 0; i < m_queueCount; ++i)
        if (m_queues[i] == q)
            return true;
    return false;
}

bool fDataProcessorContext::RunOne()
{
    if (m_currentIndex >= 0 && static_cast<uint32_t>(m_currentIndex) < m_queueCount &&
        m_queues[m_currentIndex]->RunJob(this, false) == 1)
        return true;
    for (;;)
    {
        bool busy = false;
        for (uint32_t i = 0; i < m_queueCount; ++i)
        {
            const int r = m_queues[i]->RunJob(this, false);
            if (r == 1)
            {
                m_currentIndex = static_cast<int32_t>(i);
                return true;
            }
            busy |= r == 2;
        }
        if (!busy)
            return false;
    }
}

fDataProcessorPool::fDataProcessorPool()
{
    for (uint32_t i = 0; i < 8; ++i)
    {
        fDataProcessorContext* c = new (std::nothrow) fDataProcessorContext;
        if (!c)
            continue;
        c->m_bit = 1u << i;
        LockAll();
        m_contexts[i] = c;
        for (uint32_t q = 0; q < m_queueCount; ++q)
            if (m_queues[q]->m_mask & c->m_bit)
                c->m_queues[c->m_queueCount++] = m_queues[q];
        UnlockAll();
    }
}

fDataProcessorPool::~fDataProcessorPool()
{
    for (fDataProcessorContext*& c : m_contexts)
    {
        delete c;
        c = nullptr;
    }
}

void fDataProcessorPool::LockAll() { m_lock.Lock(); }
void fDataProcessorPool::UnlockAll() { m_lock.Unlock(); }

void fDataProcessorPool::Start()
{
    if (g_useCount++ > 0)
        return;
    g_pool = new (std::nothrow) fDataProcessorPool;
    if (!g_pool)
        return;
    if (g_pool->m_contexts[0])
        g_pool->m_contexts[0]->m_binding = 1;
    g_pool->BindThread(1);
}

void fDataProcessorPool::Stop()
{
    if (g_useCount == 0 || --g_useCount > 0)
        return;
    fDataProcessorPool* pool = g_pool;
    if (!pool)
        return;
    pool->m_shuttingDown = 1;
    pool->UnbindThread();
    g_pool = nullptr;
    delete pool;
}

fDataProcessorPool* fDataProcessorPool::Get() { return g_pool; }

void fDataProcessorPool::OnFileIoInitialise()
{
    if (!g_pool)
        return;
    Start();
    g_fileCounted = true;
    g_fileQueue = g_pool->CreateQueue("fFileAsyncZlibProcessor", 254);
}

void fDataProcessorPool::OnFileIoShutdown()
{
    if (!g_fileCounted)
        return;
    if (g_pool && g_fileQueue)
        g_pool->DestroyQueue(g_fileQueue);
    g_fileQueue = nullptr;
    g_fileCounted = false;
    Stop();
}

fDataProcessorQueue* fDataProcessorPool::GetFileQueue() { return g_fileQueue; }

fDataProcessorContext* fDataProcessorPool::BindThread(uint32_t bit)
{
    fDataProcessorContext* c = m_contexts[BitIndex(bit)];
    if (!c)
        return nullptr;
    ThreadContext& tc = fGetThreadContext();
    tc.asyncWorkerIndex = static_cast<int32_t>(BitIndex(bit));
    tc.asyncWorkerContext = c;
    LockAll();
    c->m_binding = 2;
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
        c->m_binding = 0;
        UnlockAll();
    }
    tc.asyncWorkerIndex = -1;
    tc.asyncWorkerContext = nullptr;
}

fDataProcessorQueue* fDataProcessorPool::CreateQueue(const char* name, uint32_t mask)
{
    fDataProcessorQueue* q = new (std::nothrow) fDataProcessorQueue;
    if (!q)
        return nullptr;
    q->m_current = new (std::nothrow) fDataProcessorTicketNode{nullptr, q, 0, {1}};
    if (!q->m_current)
    {
        delete q;
        return nullptr;
    }
    fDataProcessorContext* own = static_cast<fDataProcessorContext*>(fGetThreadContext().asyncWorkerContext);
    q->m_ownerBit = own ? own->m_bit : 1;
    q->m_mask = mask;
    LockAll();
    if (m_queueCount < 64)
        m_queues[m_queueCount++] = q;
    for (fDataProcessorContext* c : m_contexts)
        if (c && (mask & c->m_bit) && c->m_queueCount < 64)
            c->m_queues[c->m_queueCount++] = q;
    UnlockAll();
    return q;
}

void fDataProcessorPool::DestroyQueue(fDataProcessorQueue* q)
{
    if (!q)
        return;
    const uint32_t t = q->NewTicket();
    if (t != 0)
        q->DrainToTicket(static_cast<fDataProcessorContext*>(fGetThreadContext().asyncWorkerContext), t);
    LockAll();
    auto removeFrom = [q](fDataProcessorQueue** list, uint32_t& count) {
        for (uint32_t i = 0; i < count; ++i)
            if (list[i] == q)
            {
                memmove(list + i, list + i + 1, (count - i - 1) * sizeof(*list));
                --count;
                return;
            }
    };
    for (fDataProcessorContext* c : m_contexts)
        if (c)
        {
            removeFrom(c->m_queues, c->m_queueCount);
            c->m_currentIndex = -1;
        }
    removeFrom(m_queues, m_queueCount);
    UnlockAll();
    q->m_readLock.Lock();
    q->m_readLock.Unlock();
    delete q->m_current;
    delete q;
}

bool fDataProcessorPool::IsServed(uint32_t mask)
{
    bool served = false;
    LockAll();
    for (fDataProcessorContext* c : m_contexts)
        served |= c && (mask & c->m_bit) && c->m_binding == 2;
    UnlockAll();
    return served;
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
