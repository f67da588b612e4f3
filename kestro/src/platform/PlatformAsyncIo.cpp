// The worker pool behind overlapped file operations. Workers start on the first pending
// operation and live until process exit; the queue is FIFO under one mutex.
#include "kestro/src/platform/PlatformAsyncIo.h"

#include "kestro/src/platform/PlatformSync.h"

#include <cerrno>
#include <new>
#include <thread>
#include <unistd.h>

namespace
{
constexpr uint32_t kWorkers = 4;

void Execute(PlatformIoOperation* op)
{
    uint8_t* p = static_cast<uint8_t*>(op->buffer);
    uint64_t done = 0;
    bool ok = true;
    while (done < op->length)
    {
        const ssize_t r = op->write ? pwrite(op->fd, p + done, op->length - done, static_cast<off_t>(op->position + done))
                                    : pread(op->fd, p + done, op->length - done, static_cast<off_t>(op->position + done));
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (r == 0)
        {
            // End of file: a read delivers what there was; a write that moves nothing failed.
            ok = !op->write;
            break;
        }
        done += static_cast<uint64_t>(r);
    }
    op->transferred = static_cast<int64_t>(done);
    op->done.Set();
    op->status.store(ok ? PlatformIoOperation::StatusSucceeded : PlatformIoOperation::StatusFailed, std::memory_order_release);
    // The notify event outlives every pending record of its owner, which retires its records
    // before it goes away; the release flag is the last touch.
    if (op->notify)
        op->notify->Signal();
    op->released.store(true, std::memory_order_release);
}

struct Pool
{
    PlatformMutex mutex;
    PlatformConditionVariable cond;
    PlatformIoOperation* head = nullptr;
    PlatformIoOperation* tail = nullptr;
    PlatformIoOperation* heldHead = nullptr;
    PlatformIoOperation* heldTail = nullptr;
    uint32_t heldCount = 0;
    bool stopping = false;
    bool started = false;
    std::thread workers[kWorkers];
    std::atomic<PlatformAsyncIo::Mode> mode{PlatformAsyncIo::Mode::Pool};

    ~Pool()
    {
        mutex.Lock();
        stopping = true;
        cond.WakeAll();
        mutex.Unlock();
        for (std::thread& t : workers)
            if (t.joinable())
                t.join();
    }

    static void Append(PlatformIoOperation*& h, PlatformIoOperation*& t, PlatformIoOperation* op)
    {
        op->next = nullptr;
        if (t)
            t->next = op;
        else
            h = op;
        t = op;
    }

    // Caller holds the mutex.
    void EnsureWorkers()
    {
        if (started)
            return;
        started = true;
        for (std::thread& t : workers)
            t = std::thread([this] { Run(); });
    }

    void Run()
    {
        mutex.Lock();
        for (;;)
        {
            while (!head && !stopping)
                cond.Wait(mutex);
            if (!head)
                break;
            PlatformIoOperation* op = head;
            head = op->next;
            if (!head)
                tail = nullptr;
            mutex.Unlock();
            Execute(op);
            mutex.Lock();
        }
        mutex.Unlock();
    }
};

// Never destroyed: file requests may still run from other objects' static destructors, after
// a function-local static would already be gone. Idle workers simply end with the process. Its
// storage is static, not an engine heap's: the pool outlives every engine start and stop.
Pool& GetPool()
{
    alignas(Pool) static unsigned char s_storage[sizeof(Pool)];
    static Pool* pool = ::new (s_storage) Pool;
    return *pool;
}
}  // namespace

void PlatformAsyncIo::SetMode(Mode mode) { GetPool().mode.store(mode, std::memory_order_relaxed); }
PlatformAsyncIo::Mode PlatformAsyncIo::GetMode() { return GetPool().mode.load(std::memory_order_relaxed); }

PlatformAsyncIo::StartResult PlatformAsyncIo::Start(PlatformIoOperation* op, bool runInline)
{
    if (!op || op->fd < 0 || (!op->buffer && op->length))
    {
        if (op)
            op->status.store(PlatformIoOperation::StatusFailed, std::memory_order_release);
        return StartFailed;
    }
    op->status.store(PlatformIoOperation::StatusPending, std::memory_order_relaxed);
    op->released.store(false, std::memory_order_relaxed);
    op->transferred = 0;
    Pool& pool = GetPool();
    const Mode mode = pool.mode.load(std::memory_order_relaxed);
    if (mode == Mode::Immediate || (runInline && mode == Mode::Pool))
    {
        PlatformEvent* notify = op->notify;
        op->notify = nullptr;
        Execute(op);
        op->notify = notify;
        return op->Succeeded() ? StartCompleted : StartFailed;
    }
    pool.mutex.Lock();
    if (mode == Mode::Held)
    {
        Pool::Append(pool.heldHead, pool.heldTail, op);
        ++pool.heldCount;
    }
    else
    {
        pool.EnsureWorkers();
        Pool::Append(pool.head, pool.tail, op);
        pool.cond.WakeOne();
    }
    pool.mutex.Unlock();
    return StartPending;
}

void PlatformAsyncIo::Wait(PlatformIoOperation* op)
{
    op->done.Wait();
    Retire(op);
}

void PlatformAsyncIo::Retire(PlatformIoOperation* op)
{
    while (!op->released.load(std::memory_order_acquire))
        std::this_thread::yield();
}

uint32_t PlatformAsyncIo::ReleaseHeld()
{
    Pool& pool = GetPool();
    pool.mutex.Lock();
    const uint32_t n = pool.heldCount;
    if (pool.heldHead)
    {
        pool.EnsureWorkers();
        if (pool.tail)
            pool.tail->next = pool.heldHead;
        else
            pool.head = pool.heldHead;
        pool.tail = pool.heldTail;
        pool.heldHead = pool.heldTail = nullptr;
        pool.heldCount = 0;
        pool.cond.WakeAll();
    }
    pool.mutex.Unlock();
    return n;
}

uint32_t PlatformAsyncIo::HeldCount()
{
    Pool& pool = GetPool();
    pool.mutex.Lock();
    const uint32_t n = pool.heldCount;
    pool.mutex.Unlock();
    return n;
}

uint32_t PlatformAsyncIo::HeldLengths(uint32_t* lengths, uint32_t capacity)
{
    Pool& pool = GetPool();
    pool.mutex.Lock();
    uint32_t n = 0;
    for (const PlatformIoOperation* op = pool.heldHead; op; op = op->next, ++n)
        if (n < capacity)
            lengths[n] = op->length;
    pool.mutex.Unlock();
    return n;
}
