// The device I/O thread: intake, turn-based dispatch, steps per operation, completion scan and
// the wait. Overlapped operations run on the platform layer's workers and signal this thread's
// wake event when complete; data processors run inline on this thread.
#include "kestro/src/core/files/fWin32FileIoThread.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileRequest.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fSpinWatch.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/platform/PlatformAsyncIo.h"
#include "kestro/src/platform/PlatformFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
inline int IoThreadFd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
inline void* IoThreadHandle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1); }
inline uint64_t AlignDown(uint64_t v, uint64_t a) { return a ? v - v % a : v; }
inline uint64_t AlignUp(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }
inline uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

// The whole buffers that a plain read at position can take straight into its destination: it
// must start on a buffer boundary, and each operation moves at most the direct-read limit. The
// bytes past the last whole buffer go through the buffers. 0 when no whole buffer is left.
uint64_t DirectSpan(const fAsyncFileState* f, uint64_t position, uint64_t remaining)
{
    if (!f->bufferSize || position % f->bufferSize != 0)
        return 0;
    return AlignDown(Min(remaining, fWin32FileIoThread::kDirectReadLimit), f->bufferSize);
}

// True when the file's next waiting read is plain, starts inside [start, end) (a block just
// being read into A) and goes on past end with whole buffers, which it reads straight into its
// destination: a read-ahead of the block at end would only be copied once more through A.
bool NextReadTakesDirectAfter(const fAsyncFileState* f, uint64_t start, uint64_t end)
{
    for (const fFileRequest* r = f->waitingHead; r; r = r->next)
    {
        if (r->operation == FileRequestClose)
            return false;
        if (r->operation != FileRequestRead)
            continue;
        if (r->cursor && r->cursor->encoded)
            return false;
        const uint64_t position = r->GetPosition(), remaining = r->GetRemaining();
        if (position < start || position >= end || remaining <= end - position)
            return false;
        return DirectSpan(f, end, remaining - (end - position)) != 0;
    }
    return false;
}

int64_t NowMs()
{
    if (!fClockIsStarted())
        fStartClock();
    const fTimeValue t = fGetMonotonicTime();
    return t.seconds * 1000 + t.nanoseconds / 1000000;
}

void Fail(fFileRequest* r)
{
    r->state = FileRequestFailed;
    r->finished = 1;
}

void Succeed(fFileRequest* r)
{
    r->state = FileRequestDone;
    r->finished = 1;
}

// Windows priority levels above normal become nice steps of five below the process's own: the
// lowest value the process may take on the way down. Without the right to raise priority the
// thread stays at normal priority. Answers the change made.
int32_t RaiseToHighestPriority(int32_t level)
{
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (base == -1 && errno)
        return 0;
    for (int nice = base - 5 * level; nice < base; ++nice)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
            return nice - base;
    return 0;
}

std::atomic<bool> g_inlineService{false};
// The device whose loop this thread is running inline: a completion that submits to it again
// only queues, and the running loop takes the request.
thread_local const fWin32FileIoThread* t_servingInline = nullptr;

void WaitingRemove(fAsyncFileState* f, fFileRequest* r)
{
    (r->prev ? r->prev->next : f->waitingHead) = r->next;
    (r->next ? r->next->prev : f->waitingTail) = r->prev;
    r->next = r->prev = nullptr;
    r->list = 0;
}
}  // namespace

fWin32FileIoThread::fWin32FileIoThread(fWin32FileDevice* device) : m_device(device) { m_fileQueue.Reserve(8); }

fWin32FileIoThread::~fWin32FileIoThread() { Stop(); }

void fWin32FileIoThread::OnMount(uint32_t kind)
{
    m_priorityWindow = kPriorityWindowMs;
    m_dispatchLimit = kind == 2 ? 2 : 126;
    m_inFlightLimit = kind == 2 ? 1 : 63;
    m_inFlight.Reserve(static_cast<uint64_t>(m_inFlightLimit));
}

bool fWin32FileIoThread::ComesFirst(const fFileRequest* a, const fFileRequest* b, int32_t window)
{
    const int64_t d = a->dueTime - b->dueTime;
    if (d < window && d > -window)
        return a->priority >= b->priority;
    return a->dueTime < b->dueTime;
}

void fWin32FileIoThread::SetInlineService(bool on)
{
    if (on)
        PlatformAsyncIo::SetMode(PlatformAsyncIo::Mode::Immediate);
    g_inlineService.store(on, std::memory_order_relaxed);
}

Thread* fWin32FileIoThread::StartThread()
{
    m_startLock.Lock();
    if (!m_thread)
    {
        m_thread = Thread::Create(&m_threadObject, &Entry, this, 0);
        if (m_thread)
        {
            m_thread->name = m_device->GetRoot().CStr();
            m_thread->Resume();
        }
    }
    Thread* thread = m_thread;
    m_startLock.Unlock();
    return thread;
}

void fWin32FileIoThread::Push(fFileRequest* r)
{
    r->dueTime += NowMs();
    r->state = FileRequestQueued;
    r->AddRef();
    fFileRequest* head = m_submissions.load(std::memory_order_relaxed);
    do
        r->submissionNext = head;
    while (!m_submissions.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
}

bool fWin32FileIoThread::Submit(fFileRequest* r)
{
    // Counted before the stop check and until the submission is done with this object (pushed,
    // and served inline when that is the mode), so that Stop never returns, and the thread never
    // ends, while a submission is under way.
    m_submitting.fetch_add(1, std::memory_order_seq_cst);
    if (m_stopping.load(std::memory_order_seq_cst))
    {
        m_submitting.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    const bool inlineService = g_inlineService.load(std::memory_order_relaxed) && !m_handedOver.load(std::memory_order_acquire);
    if (!inlineService && !StartThread())
    {
        m_submitting.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    Push(r);
    if (!inlineService)
        m_wake.Signal();
    if (inlineService && t_servingInline != this)
    {
        m_inlineLock.Lock();
        const bool served = m_handedOver.load(std::memory_order_acquire) || ServeInline();
        if (!served)
            m_handedOver.store(true, std::memory_order_release);
        m_inlineLock.Unlock();
        if (!served)
        {
            // The loop stopped making progress: the thread takes over the submissions left.
            StartThread();
            m_wake.Signal();
        }
    }
    m_submitting.fetch_sub(1, std::memory_order_seq_cst);
    return true;
}

void fWin32FileIoThread::Stop()
{
    m_stopping.store(1, std::memory_order_seq_cst);
    // A submission that passed the stop check may still start the thread or be serving inline
    // (with no thread at all); later ones see the stop and touch nothing.
    while (m_submitting.load(std::memory_order_seq_cst) != 0)
        fPlatformYield();
    m_startLock.Lock();
    Thread* thread = m_thread;
    m_startLock.Unlock();
    if (!thread)
    {
        m_activeCount.store(-1);
        return;
    }
    while (m_activeCount.load(std::memory_order_acquire) != -1)
    {
        m_wake.Signal();
        fPlatformSleepMs(1);
    }
    thread->StopAndJoin();
    m_startLock.Lock();
    m_thread = nullptr;
    m_startLock.Unlock();
}

void fWin32FileIoThread::Entry(Thread* thread) { static_cast<fWin32FileIoThread*>(thread->userData)->Loop(); }

void fWin32FileIoThread::Loop()
{
    m_niceDelta.store(RaiseToHighestPriority(kThreadPriorityHighest), std::memory_order_relaxed);
    PlatformEvent* wake = GetWakeEvent();
    for (;;)
    {
        const bool work = m_submissions.load(std::memory_order_acquire) || m_fileQueue.Count() || m_activeHead;
        if (!work)
        {
            if (m_stopping.load(std::memory_order_seq_cst) && m_submitting.load(std::memory_order_seq_cst) == 0 &&
                !m_submissions.load(std::memory_order_seq_cst))
            {
                m_activeCount.store(-1, std::memory_order_release);
                return;
            }
            if (m_stopping.load(std::memory_order_relaxed))
                wake->WaitFor(1);
            else if (!AwaitSubmission())
                wake->Wait();
            continue;
        }
        CompletionScan();
        Intake();
        Dispatch();
        WaitForWork();
    }
}

bool fWin32FileIoThread::AwaitSubmission()
{
    // A loader's stages follow one another: the next request usually comes within microseconds
    // of the last completion, and watching for it then saves a sleep and a wake per request.
    return fSpinWatch(kIdleSpinMicroseconds, [this] {
        return m_submissions.load(std::memory_order_acquire) || m_stopping.load(std::memory_order_relaxed);
    });
}

bool fWin32FileIoThread::ServeInline()
{
    t_servingInline = this;
    bool progress = true;
    while (progress && (m_submissions.load(std::memory_order_acquire) || m_fileQueue.Count() || m_activeHead))
    {
        const uint64_t before = m_inlineSteps;
        const bool submitted = m_submissions.load(std::memory_order_acquire) != nullptr;
        CompletionScan();
        Intake();
        Dispatch();
        progress = submitted || m_inlineSteps != before;
    }
    t_servingInline = nullptr;
    return progress;
}

void fWin32FileIoThread::Intake()
{
    fFileRequest* chain = m_submissions.exchange(nullptr, std::memory_order_acquire);
    fFileRequest* ordered = nullptr;
    while (chain)
    {
        fFileRequest* next = chain->submissionNext;
        chain->submissionNext = ordered;
        ordered = chain;
        chain = next;
    }
    fFileRequest* cancels = nullptr;
    fFileRequest** cancelTail = &cancels;
    for (fFileRequest* r = ordered; r;)
    {
        fFileRequest* next = r->submissionNext;
        r->submissionNext = nullptr;
        if (r->operation == FileRequestCancel)
        {
            *cancelTail = r;
            cancelTail = &r->submissionNext;
        }
        else
        {
            fAsyncFileState* f = r->file;
            r->prev = f->waitingTail;
            r->next = nullptr;
            (f->waitingTail ? f->waitingTail->next : f->waitingHead) = r;
            f->waitingTail = r;
            r->list = 1;
            if (!f->queued)
            {
                f->AddRef();
                f->queued = 1;
                m_fileQueue.PushBack(f);
            }
        }
        r = next;
    }
    for (fFileRequest* c = cancels; c;)
    {
        fFileRequest* next = c->submissionNext;
        ExecuteCancel(c);
        c = next;
    }
}

void fWin32FileIoThread::ExecuteCancel(fFileRequest* c)
{
    fFileRequest* target = static_cast<fFileRequest*>(c->data);
    if (target && target->list == 1)
    {
        fAsyncFileState* f = target->file;
        WaitingRemove(f, target);
        if (!f->waitingHead && f->queued)
            for (uint64_t i = 0; i < m_fileQueue.Count(); ++i)
                if (m_fileQueue[i] == f)
                {
                    m_fileQueue.Erase(i);
                    if (i < m_turnCursor)
                        --m_turnCursor;
                    f->queued = 0;
                    f->Release();
                    break;
                }
        target->state = FileRequestCancelled;
        target->finished = 1;
        // A cancelled read delivered nothing: its callback hears failure, while the file's
        // all-succeeded flag stays as it was.
        target->Complete(false);
        target->Release();
    }
    Succeed(c);
    c->Complete(true);
    if (target)
        target->Release();  // the reference the Cancel held on its target
    c->Release();
}

bool fWin32FileIoThread::FileBusy(const fAsyncFileState* f) const
{
    for (const fFileRequest* r = m_activeHead; r; r = r->next)
        if (r->file == f || (f->nativeHandle && r->file->nativeHandle == f->nativeHandle))
            return true;
    return false;
}

void fWin32FileIoThread::SortFileQueue()
{
    // Insertion sort by each file's first waiting request; files without one go last.
    auto before = [this](const fAsyncFileState* a, const fAsyncFileState* b) {
        if (!a->waitingHead)
            return false;
        if (!b->waitingHead)
            return true;
        return ComesFirst(a->waitingHead, b->waitingHead, m_priorityWindow) &&
               !ComesFirst(b->waitingHead, a->waitingHead, m_priorityWindow);
    };
    for (uint64_t i = 1; i < m_fileQueue.Count(); ++i)
    {
        fAsyncFileState* f = m_fileQueue[i];
        uint64_t j = i;
        while (j > 0 && before(f, m_fileQueue[j - 1]))
        {
            m_fileQueue[j] = m_fileQueue[j - 1];
            --j;
        }
        m_fileQueue[j] = f;
    }
}

void fWin32FileIoThread::ActiveAppend(fFileRequest* r)
{
    r->prev = m_activeTail;
    r->next = nullptr;
    (m_activeTail ? m_activeTail->next : m_activeHead) = r;
    m_activeTail = r;
    r->list = 2;
}

void fWin32FileIoThread::ActiveRemove(fFileRequest* r)
{
    (r->prev ? r->prev->next : m_activeHead) = r->next;
    (r->next ? r->next->prev : m_activeTail) = r->prev;
    r->next = r->prev = nullptr;
    r->list = 0;
}

void fWin32FileIoThread::SortActive()
{
    // Bottom-up merge sort over the next links (no recursion, no allocation); the prev links
    // and the tail are rebuilt afterwards. Equal requests keep no guaranteed order.
    if (!m_activeHead || !m_activeHead->next)
        return;
    fFileRequest* list = m_activeHead;
    for (uint64_t width = 1;; width *= 2)
    {
        fFileRequest* head = nullptr;
        fFileRequest** tail = &head;
        uint32_t merges = 0;
        fFileRequest* p = list;
        while (p)
        {
            ++merges;
            fFileRequest* q = p;
            uint64_t pn = 0;
            while (q && pn < width)
            {
                q = q->next;
                ++pn;
            }
            uint64_t qn = width;
            while (pn > 0 || (qn > 0 && q))
            {
                fFileRequest* e;
                if (pn == 0)
                {
                    e = q;
                    q = q->next;
                    --qn;
                }
                else if (qn == 0 || !q || ComesFirst(p, q, m_priorityWindow))
                {
                    e = p;
                    p = p->next;
                    --pn;
                }
                else
                {
                    e = q;
                    q = q->next;
                    --qn;
                }
                *tail = e;
                tail = &e->next;
            }
            p = q;
        }
        *tail = nullptr;
        list = head;
        if (merges <= 1)
            break;
    }
    m_activeHead = list;
    fFileRequest* prev = nullptr;
    for (fFileRequest* r = list; r; r = r->next)
    {
        r->prev = prev;
        prev = r;
    }
    m_activeTail = prev;
}

void fWin32FileIoThread::InFlightRemove(fFileRequest* r)
{
    if (!r->inFlight)
        return;
    for (uint64_t i = 0; i < m_inFlight.Count(); ++i)
        if (m_inFlight[i] == r)
        {
            m_inFlight.Erase(i);
            break;
        }
    r->inFlight = 0;
}

void fWin32FileIoThread::Dispatch()
{
    while (m_fileQueue.Count() && m_activeCount.load(std::memory_order_relaxed) < m_dispatchLimit &&
           static_cast<int32_t>(m_inFlight.Count()) < m_inFlightLimit)
    {
        fFileRequest* taken = nullptr;
        for (uint64_t looked = 0; !taken && m_fileQueue.Count() && looked <= m_fileQueue.Count();)
        {
            if (m_turnCursor >= m_fileQueue.Count())
            {
                SortFileQueue();
                m_turnCursor = 0;
            }
            fAsyncFileState* f = m_fileQueue[m_turnCursor];
            if (!f->waitingHead)
            {
                m_fileQueue.Erase(m_turnCursor);
                f->queued = 0;
                f->Release();
                continue;
            }
            if (FileBusy(f))
            {
                ++m_turnCursor;
                ++looked;
                continue;
            }
            taken = f->waitingHead;
            WaitingRemove(f, taken);
            if (!f->waitingHead)
            {
                m_fileQueue.Erase(m_turnCursor);
                f->queued = 0;
                f->Release();
            }
            else
                ++m_turnCursor;
        }
        if (!taken)
            return;
        ActiveAppend(taken);
        m_activeCount.fetch_add(1, std::memory_order_relaxed);
        if (taken->state == FileRequestQueued)
            StartStep(taken);
    }
}

bool fWin32FileIoThread::StepComplete(const fFileRequest* r) const
{
    if (r->overlapped)
        return r->overlapped->IsComplete();
    return r->state == FileRequestCancelled || r->state == FileRequestFailed || r->state == FileRequestDone;
}

void fWin32FileIoThread::CompletionScan()
{
    SortActive();
    for (fFileRequest* r = m_activeHead; r;)
    {
        fFileRequest* next = r->next;
        if (!r->finished && StepComplete(r))
        {
            // With every overlapped slot taken, only a request that holds one may go on: its
            // next step can reuse the slot it gives back.
            if (static_cast<int32_t>(m_inFlight.Count()) < m_inFlightLimit || r->inFlight)
            {
                InFlightRemove(r);
                const bool failed = (r->overlapped && !r->overlapped->Succeeded()) || r->state == FileRequestFailed;
                ++m_inlineSteps;
                r->Advance(!failed);
                if (!r->finished && r->state == FileRequestQueued)
                    StartStep(r);
            }
        }
        if (r->finished && !(r->overlapped && !r->overlapped->IsComplete()))
            FinishRequest(r);
        r = next;
    }
}

void fWin32FileIoThread::FinishRequest(fFileRequest* r)
{
    ++m_inlineSteps;
    r->Complete(r->state == FileRequestDone);
    InFlightRemove(r);
    ActiveRemove(r);
    m_activeCount.fetch_sub(1, std::memory_order_relaxed);
    r->Release();
}

void fWin32FileIoThread::WaitForWork()
{
    if (m_submissions.load(std::memory_order_acquire))
        return;
    // One handle for the wake event and one per running overlapped operation. A step that is
    // complete but not yet processed never makes the thread sleep, unless every overlapped
    // slot is taken: then only a completion lets it go on.
    int32_t handles = 1;
    bool ready = false;
    for (const fFileRequest* r = m_activeHead; r; r = r->next)
    {
        if (r->overlapped)
        {
            ++handles;
            if (r->overlapped->IsComplete())
                return;
        }
        else if (r->finished || StepComplete(r))
            ready = true;
    }
    if (ready && handles < m_inFlightLimit + 1)
    {
        __builtin_ia32_pause();
        return;
    }
    if (m_fileQueue.Count() && static_cast<int32_t>(m_inFlight.Count()) < m_inFlightLimit &&
        m_activeCount.load(std::memory_order_relaxed) < m_dispatchLimit)
    {
        // Files wait only behind busy handles; their turn comes with a completion.
        for (uint64_t i = 0; i < m_fileQueue.Count(); ++i)
            if (m_fileQueue[i]->waitingHead && !FileBusy(m_fileQueue[i]))
                return;
    }
    // Overlapped operations signal the wake event when they complete, so one wait covers them.
    GetWakeEvent()->Wait();
}

void fWin32FileIoThread::StartStep(fFileRequest* r)
{
    ++m_inlineSteps;
    r->state = FileRequestInProgress;
    switch (r->operation)
    {
    case FileRequestOpen: StepOpen(r); break;
    case FileRequestClose: StepClose(r); break;
    case FileRequestRead: StepRead(r); break;
    case FileRequestWrite: StepWrite(r); break;
    case FileRequestSeek:
    {
        fAsyncFileState* f = r->file;
        const int64_t p = f->nativeHandle ? PlatformFile::Seek(IoThreadFd(f->nativeHandle), static_cast<int64_t>(r->offset),
                                                                static_cast<int>(r->length))
                                          : -1;
        if (r->data)
            *static_cast<int64_t*>(r->data) = p;
        if (p < 0)
            Fail(r);
        else
        {
            r->bytesDone = r->offset;
            Succeed(r);
        }
        break;
    }
    case FileRequestFlush:
    {
        fAsyncFileState* f = r->file;
        const bool ok = !(f->openFlags & FileOpenWrite) || (f->nativeHandle && PlatformFile::Sync(IoThreadFd(f->nativeHandle)));
        ok ? Succeed(r) : Fail(r);
        break;
    }
    case FileRequestSync: Succeed(r); break;
    case FileRequestResetProcessors: StepResetProcessors(r); break;
    default: Fail(r); break;
    }
}

void fWin32FileIoThread::StepOpen(fFileRequest* r)
{
    fAsyncFileState* f = r->file;
    const fStringA* path = static_cast<const fStringA*>(r->data);
    fStringA native;
    if (!path || !m_device->ResolveNativePath(*path, native))
        return Fail(r);
    uint32_t p = 0;
    if (f->openFlags & FileOpenRead)
        p |= PlatformFile::OpenRead;
    if (f->openFlags & FileOpenWrite)
        p |= PlatformFile::OpenWrite | PlatformFile::OpenCreate | ((f->openFlags & FileOpenCreate) ? static_cast<uint32_t>(PlatformFile::OpenTruncate) : 0u);
    // Unbuffered is served through the aligned buffers, not O_DIRECT: destinations have any
    // alignment and some host file systems refuse direct I/O.
    const int fd = PlatformFile::Open(native.CStr(), p);
    if (fd < 0)
        return Fail(r);
    f->nativeHandle = IoThreadHandle(fd);
    if (!(f->openFlags & fAsyncFile::kNoSizeQuery))
    {
        const int64_t s = PlatformFile::Size(fd);
        f->size = s > 0 ? static_cast<uint64_t>(s) : 0;
    }
    if (!f->bufferA)
    {
        f->bufferA = static_cast<uint8_t*>(MemAllocAligned(65536, f->blockSize));
        f->bufferB = static_cast<uint8_t*>(MemAllocAligned(65536, f->blockSize));
        if (!f->bufferA || !f->bufferB)
        {
            MemFree(f->bufferA);
            MemFree(f->bufferB);
            f->bufferA = f->bufferB = nullptr;
            PlatformFile::Close(fd);
            f->nativeHandle = nullptr;
            return Fail(r);
        }
        memset(f->bufferA, 0, f->blockSize);
        memset(f->bufferB, 0, f->blockSize);
        f->bufferSize = f->blockSize;
    }
    f->offsetA = f->validA = f->consumedA = f->bytesInB = 0;
    Succeed(r);
}

void fWin32FileIoThread::StepClose(fFileRequest* r)
{
    fAsyncFileState* f = r->file;
    if (!f->nativeHandle)
        return Fail(r);
    WaitReadAhead(f);
    const bool ok = PlatformFile::Close(IoThreadFd(f->nativeHandle));
    f->nativeHandle = nullptr;
    f->offsetA = f->validA = f->consumedA = f->bytesInB = 0;
    ok ? Succeed(r) : Fail(r);
}

void fWin32FileIoThread::StepWrite(fFileRequest* r)
{
    fAsyncFileState* f = r->file;
    if (!f->nativeHandle)
        return Fail(r);
    PlatformIoOperation* op = new (std::nothrow) PlatformIoOperation;
    if (!op)
        return Fail(r);
    op->fd = IoThreadFd(f->nativeHandle);
    op->write = true;
    op->position = r->offset;
    op->buffer = r->data;
    op->length = static_cast<uint32_t>(r->length);
    op->notify = GetWakeEvent();
    const PlatformAsyncIo::StartResult s = PlatformAsyncIo::Start(op);
    if (s == PlatformAsyncIo::StartFailed)
    {
        delete op;
        return Fail(r);
    }
    r->bytesDone = r->length;
    if (s == PlatformAsyncIo::StartCompleted)
    {
        delete op;
        return Succeed(r);
    }
    r->overlapped = op;
    r->inFlight = 1;
    m_inFlight.PushBack(r);
}

void fWin32FileIoThread::StepResetProcessors(fFileRequest* r)
{
    // Every processor restarts, whatever cursor the request carries: the block map changed.
    PlatformEvent* wake = GetWakeEvent();
    r->file->processors.ForEach([wake](fFileDataProcessor* p) {
        p->Start(wake);
        p->runBlock = -1;
    });
    WaitReadAhead(r->file);
    Succeed(r);
}

bool fWin32FileIoThread::StartRead(fFileRequest* r, uint64_t position, uint64_t length, void* destination,
                                   uint64_t* counter)
{
    fAsyncFileState* f = r->file;
    PlatformIoOperation* op = new (std::nothrow) PlatformIoOperation;
    if (!op)
    {
        Fail(r);
        return false;
    }
    op->fd = IoThreadFd(f->nativeHandle);
    op->position = position;
    op->buffer = destination;
    op->length = static_cast<uint32_t>(length);
    op->notify = GetWakeEvent();
    const PlatformAsyncIo::StartResult s = PlatformAsyncIo::Start(op, IsAlone(f));
    if (s == PlatformAsyncIo::StartPending)
    {
        r->overlapped = op;
        r->transferCounter = counter;
        r->inFlight = 1;
        m_inFlight.PushBack(r);
        return true;
    }
    const int64_t got = op->transferred;
    delete op;
    if (s == PlatformAsyncIo::StartFailed || got == 0)
    {
        Fail(r);
        return false;
    }
    *counter += static_cast<uint64_t>(got);
    r->lastTransfer = got;
    r->state = FileRequestDone;
    return true;
}

bool fWin32FileIoThread::IsAlone(const fAsyncFileState* file) const
{
    // Nothing else could run meanwhile: no operation in flight and no other file waiting or
    // submitted. Pushed submissions never change until this thread detaches them, so the
    // chain can be walked from an acquired head while submitters push above it.
    if (m_inFlight.Count())
        return false;
    for (const fFileRequest* s = m_submissions.load(std::memory_order_acquire); s; s = s->submissionNext)
        if (s->file != file || s->operation == FileRequestCancel)
            return false;
    for (uint64_t i = 0; i < m_fileQueue.Count(); ++i)
        if (m_fileQueue[i] != file && m_fileQueue[i]->waitingHead)
            return false;
    return true;
}

void fWin32FileIoThread::StartReadAhead(fAsyncFileState* f, uint64_t position)
{
    if (f->readAhead || f->bytesInB || position >= f->size)
        return;
    PlatformIoOperation* op = new (std::nothrow) PlatformIoOperation;
    if (!op)
        return;
    op->fd = IoThreadFd(f->nativeHandle);
    op->position = position;
    op->buffer = f->bufferB;
    op->length = static_cast<uint32_t>(Min(AlignUp(Min(f->size - position, f->bufferSize), f->blockSize), f->bufferSize));
    // With nothing else to serve, the read-ahead runs here: handing it to a worker would only
    // add two thread hand-offs before the next read waits for it.
    const PlatformAsyncIo::StartResult s = PlatformAsyncIo::Start(op, IsAlone(f));
    if (s == PlatformAsyncIo::StartPending)
    {
        f->readAhead = op;
        return;
    }
    f->bytesInB = s == PlatformAsyncIo::StartCompleted ? static_cast<uint64_t>(op->transferred) : 0;
    delete op;
}

void fWin32FileIoThread::WaitReadAhead(fAsyncFileState* f)
{
    if (!f->readAhead)
        return;
    PlatformAsyncIo::Wait(f->readAhead);
    f->bytesInB = f->readAhead->Succeeded() ? static_cast<uint64_t>(f->readAhead->transferred) : 0;
    delete f->readAhead;
    f->readAhead = nullptr;
}

void fWin32FileIoThread::SwapInB(fAsyncFileState* f)
{
    uint8_t* a = f->bufferA;
    f->bufferA = f->bufferB;
    f->bufferB = a;
    f->offsetA += f->validA;
    f->validA = f->bytesInB;
    f->bytesInB = 0;
    f->consumedA = 0;
}

void fWin32FileIoThread::ReadAheadAfterSwap(fAsyncFileState* f)
{
    const uint64_t start = AlignDown(f->offsetA + f->validA, f->blockSize);
    if (start < f->size && start > f->offsetA)
        StartReadAhead(f, start);
}

void fWin32FileIoThread::ReadAhead(fAsyncFileState* f)
{
    // Due only once A is used up: the next waiting read of the file says where to read ahead.
    uint64_t endA = f->offsetA + f->validA;
    if (f->consumedA < f->validA || endA >= f->size)
        return;
    bool found = false;
    uint64_t position = 0;
    for (const fFileRequest* r = f->waitingHead; r && !found; r = r->next)
    {
        if (r->operation == FileRequestClose)
            break;
        if (r->operation != FileRequestRead)
            continue;
        // An encoded read that goes on inside the block being fed continues after the bytes
        // already buffered.
        const bool encoded = r->cursor && r->cursor->encoded;
        const bool sameBlock = encoded && r->cursor->physicalPosition < endA;
        position = sameBlock ? endA + f->bytesInB : r->GetPosition();
        // A plain read that starts with whole buffers at a buffer boundary takes them without the
        // buffers: reading ahead for it would only read its first buffer twice.
        if (!encoded && DirectSpan(f, position, r->GetRemaining()))
            return;
        found = true;
    }
    if (!found)
        return;
    position = AlignDown(position, f->blockSize);
    if (f->readAhead || f->bytesInB)
    {
        if (endA + f->bufferSize >= position)
            return;
        WaitReadAhead(f);
        SwapInB(f);
    }
    if (position < f->offsetA || position >= f->offsetA + f->validA)
    {
        f->offsetA = position;
        f->validA = 0;
        f->consumedA = 0;
    }
    endA = f->offsetA + f->validA;
    if (endA < f->size && endA == position)
        StartReadAhead(f, position);
}

void fWin32FileIoThread::BufferedRead(fFileRequest* r, uint64_t position, uint64_t remaining)
{
    fAsyncFileState* f = r->file;
    const bool encoded = r->cursor && r->cursor->encoded;
    WaitReadAhead(f);
    const uint64_t endA = f->offsetA + f->validA;
    if (f->bytesInB && position >= endA && position < endA + f->bytesInB)
    {
        SwapInB(f);
        // A plain read that goes on past the new A with whole buffers reads them straight into
        // its destination next (below), and so does the next read when this one ends inside the
        // new A: reading ahead there would only copy them twice.
        const uint64_t endNew = f->offsetA + f->validA;
        const uint64_t rest = remaining - Min(remaining, endNew - position);
        const bool directNext = !encoded && (rest ? DirectSpan(f, endNew, rest) != 0
                                                  : NextReadTakesDirectAfter(f, f->offsetA, endNew));
        if (!directNext)
            ReadAheadAfterSwap(f);
        if (encoded)
            f->consumedA = position - f->offsetA;
        else
            r->again = 1;
        r->state = FileRequestDone;
        return;
    }
    // Whole buffers at a buffer boundary go straight to the destination, a partial last buffer
    // through A afterwards (the request is queued again for it): each byte is copied once.
    if (const uint64_t direct = encoded ? 0 : DirectSpan(f, position, remaining))
    {
        if (StartRead(r, position, direct, static_cast<uint8_t*>(r->data) + r->bytesDone, &r->bytesDone))
            ReadAhead(f);
        return;
    }
    const uint64_t start = AlignDown(position, f->blockSize);
    // A buffer just filled from this block that still ends before the position means the file
    // ended early (it shrank after the open): refilling again would loop for ever.
    if (start >= f->size || (f->offsetA == start && f->validA && position >= endA && !f->bytesInB))
        return Fail(r);
    r->again = 1;
    const uint64_t length = Min(AlignUp(Min(f->size - start, f->bufferSize), f->blockSize), f->bufferSize);
    f->offsetA = start;
    f->validA = f->consumedA = f->bytesInB = 0;
    // A plain read that ends inside this block, followed by one that takes the next blocks
    // directly, leaves the read-ahead out.
    const bool lastBlockOfRead = !encoded && position + remaining <= start + length;
    if (StartRead(r, start, length, f->bufferA, &f->validA) && start + length < f->size &&
        !(lastBlockOfRead && NextReadTakesDirectAfter(f, start, start + length)))
        StartReadAhead(f, start + length);
}

void fWin32FileIoThread::StepRead(fFileRequest* r)
{
    fAsyncFileState* f = r->file;
    if (!f->nativeHandle || !f->bufferA)
        return Fail(r);
    if (r->cursor && r->cursor->encoded)
        return StepReadEncoded(r);
    uint8_t* destination = static_cast<uint8_t*>(r->data);
    uint64_t position = r->GetPosition();
    uint64_t remaining = r->GetRemaining();
    if (position >= f->offsetA && position < f->offsetA + f->validA)
    {
        const uint64_t n = Min(remaining, f->offsetA + f->validA - position);
        memcpy(destination + r->bytesDone, f->bufferA + (position - f->offsetA), n);
        r->bytesDone += n;
        f->consumedA += n;
        position += n;
        remaining -= n;
    }
    if (remaining == 0)
    {
        ReadAhead(f);
        return Succeed(r);
    }
    // Large reads of buffered-mode files bypass the buffers, at most 8 MiB per operation;
    // Advance queues the rest.
    if (!f->readAhead && f->bytesInB == 0 && remaining >= f->bufferSize && !(f->openFlags & FileOpenUnbuffered))
    {
        StartRead(r, position, Min(remaining, kDirectReadLimit), destination + r->bytesDone, &r->bytesDone);
        return;
    }
    BufferedRead(r, position, remaining);
}

void fWin32FileIoThread::StepReadEncoded(fFileRequest* r)
{
    fAsyncFileState* f = r->file;
    fFileBlockCursor* c = r->cursor;
    PlatformEvent* wake = GetWakeEvent();
    uint8_t* destination = static_cast<uint8_t*>(r->data);
    const uint64_t end = r->offset + r->length;
    const uint64_t base = f->blocks.baseOffset;
    auto failWith = [&](fFileDataProcessor* p) {
        if (p)
        {
            p->Start(wake);
            p->runBlock = -1;
        }
        Fail(r);
    };
    for (;;)
    {
        const uint64_t lp = c->logicalPosition;
        if (lp >= end)
        {
            c->bytesToFetch = 0;
            return Succeed(r);
        }
        // Where lp lies: inside a block, or in the plain bytes after the last block before it.
        const fFileBlockPlace place = fFileBlockCursor::Locate(c->blocks, lp, base);
        c->index = static_cast<uint32_t>(place.index);
        const fFileBlock* block = place.block;
        uint64_t physical = place.physical;
        uint64_t nextLogical = Min(end, place.nextLogical);
        if (!block || block->kind == 0)
        {
            if (block)
            {
                physical = block->physicalOffset + (lp - block->logicalOffset);
                nextLogical = Min(end, block->logicalOffset + block->logicalLength);
            }
            const uint64_t n = Min(end, nextLogical) - lp;
            if (physical >= f->offsetA && physical < f->offsetA + f->validA)
            {
                const uint64_t k = Min(n, f->offsetA + f->validA - physical);
                memcpy(destination + (lp - r->offset), f->bufferA + (physical - f->offsetA), k);
                c->logicalPosition += k;
                c->physicalPosition = physical + k;
                r->bytesDone += k;
                continue;
            }
            c->physicalPosition = physical;
            BufferedRead(r, physical, r->GetRemaining());
            return;
        }
        fFileDataProcessor* p = f->processors.Find(block->kind);
        if (!p)
            return Fail(r);
        const uint64_t blockEnd = block->logicalOffset + block->logicalLength;
        const uint64_t blockPhysicalEnd = block->physicalOffset + block->physicalLength;
        if (p->runBlock != static_cast<int64_t>(block->logicalOffset) || p->outputPosition > lp ||
            p->GetStatus() == DataProcessorError)
        {
            if (!p->Start(wake))
                return failWith(p);
            p->runBlock = static_cast<int64_t>(block->logicalOffset);
            p->outputPosition = block->logicalOffset;
            p->inputPosition = block->physicalOffset;
        }
        // The stream ended, or its stored bytes ran out, before the block's decoded length.
        if (p->GetStatus() == DataProcessorStreamEnd || p->inputPosition >= blockPhysicalEnd)
            return failWith(p);
        const uint64_t in = p->inputPosition;
        c->physicalPosition = in;
        if (!(in >= f->offsetA && in < f->offsetA + f->validA))
        {
            BufferedRead(r, in, r->GetRemaining());
            return;
        }
        const uint64_t available = Min(f->offsetA + f->validA, blockPhysicalEnd) - in;
        const uint32_t inputLength = static_cast<uint32_t>(Min(available, 0xFFFFFFFFu));
        const uint8_t* input = f->bufferA + (in - f->offsetA);
        const bool skipping = p->outputPosition < lp;
        const bool ok = skipping ? p->Skip(input, inputLength, lp - p->outputPosition)
                                 : p->Decode(input, inputLength, destination + (lp - r->offset), Min(end, blockEnd) - lp);
        if (!ok)
            return failWith(p);
        const fDataProcessorState& s = p->GetState();
        p->inputPosition += s.lastInput;
        p->outputPosition += s.lastOutput;
        if (p->inputPosition - f->offsetA > f->consumedA)
            f->consumedA = p->inputPosition - f->offsetA;
        if (!skipping)
        {
            c->logicalPosition += s.lastOutput;
            r->bytesDone += s.lastOutput;
        }
        if (s.lastInput == 0 && s.lastOutput == 0 && p->GetStatus() != DataProcessorStreamEnd)
            return failWith(p);
    }
}
