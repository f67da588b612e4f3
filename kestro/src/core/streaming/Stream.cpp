// Stream reference counting, the requester list and its spin lock, priorities and report lines.
#include "kestro/src/core/streaming/Stream.h"

#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/memory/fPrefetch.h"
#include "kestro/src/platform/PlatformSync.h"

#include <cstdio>
#include <emmintrin.h>

namespace Resource
{
namespace
{
std::atomic<uint64_t> g_nextStreamSerial{1};
} // namespace

const char* StreamLoadStateName(int32_t state)
{
    static const char* const kNames[] = {"Unloaded", "ReqLoad",    "Loading",   "NtfyLoad",
                                         "Loaded",   "NtfyUnload", "ReqUnload", "Unloading"};
    return state >= 0 && state < 8 ? kNames[state] : "Unknown";
}

Stream::Stream(const fStringA& name, uint8_t tracksPriority)
    : m_name(name), m_tracksPriority(tracksPriority), m_priorityDirty(tracksPriority),
      m_serial(g_nextStreamSerial.fetch_add(1, std::memory_order_relaxed))
{
}

Stream::~Stream() = default;

void Stream::AddRef()
{
    LockRequesters();
    AddRefLocked();
    UnlockRequesters();
}

void Stream::Release()
{
    LockRequesters();
    const uint64_t left = ReleaseLocked();
    UnlockRequesters();
    if (left == 0)
        delete this;
}

// The lock is held for a few stores, so a waiter reads the word until it clears (reading leaves
// the holder its line, where a failing exchange would take it away mid-update) and takes it then,
// one pause between reads. A holder taken off the processor keeps it much longer: after about
// 25 us of pauses the waiter yields between reads, so it does not hold a processor the holder may
// be waiting for.
void Stream::WaitForRequesters()
{
    constexpr uint32_t kPausesBeforeYield = 1024;
    for (uint32_t waited = 0;;)
    {
        while (m_requesterLock.load(std::memory_order_relaxed) != 0)
        {
            if (waited < kPausesBeforeYield)
            {
                ++waited;
                _mm_pause();
            }
            else
                fPlatformYield();
        }
        uint32_t expected = 0;
        if (m_requesterLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}

void Stream::LinkLocked(StreamRequest* request)
{
    request->m_next = nullptr;
    request->m_prev = m_last;
    if (m_last)
        m_last->m_next = request;
    else
        m_first = request;
    m_last = request;
    m_requesterCount.store(m_requesterCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void Stream::UnlinkLocked(StreamRequest* request)
{
    if (request->m_prev)
        request->m_prev->m_next = request->m_next;
    else
        m_first = request->m_next;
    if (request->m_next)
        request->m_next->m_prev = request->m_prev;
    else
        m_last = request->m_prev;
    request->m_next = request->m_prev = nullptr;
    m_requesterCount.store(m_requesterCount.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

float Stream::GetPriority()
{
    if (!m_priorityDirty.load(std::memory_order_acquire))
        return m_cachedPriority.load(std::memory_order_relaxed);
    LockRequesters();
    // Cleared before the walk, under the lock that priority changes take: a change made after
    // this walk marks the stream dirty again.
    m_priorityDirty.store(0, std::memory_order_relaxed);
    float best = 0.0f;
    for (StreamRequest* r = m_first; r; r = r->m_next)
        if (r->m_priority > best)
            best = r->m_priority;
    m_cachedPriority.store(best, std::memory_order_relaxed);
    UnlockRequesters();
    return best;
}

uint32_t Stream::CountRequesters()
{
    LockRequesters();
    uint32_t n = 0;
    for (StreamRequest* r = m_first; r; r = r->m_next)
        ++n;
    UnlockRequesters();
    return n;
}

const StreamMemory& Stream::FetchMemory()
{
    if (m_memory.cpu == kStreamMemoryUnknown)
        GetMemory(m_memory);
    return m_memory;
}

void Stream::WriteReportLine(const char* ownerName, DebugValuePage& page)
{
    const float priority = GetPriority();
    const uint32_t requesters = CountRequesters();
    switch (m_loadState)
    {
    case kStreamReqLoad:
    case kStreamLoading:
    case kStreamNtfyLoad:
        page.SetColour(StreamColour::kYellow);
        break;
    case kStreamLoaded:
        page.SetColour(StreamColour::kGreen);
        break;
    case kStreamUnloaded:
    case kStreamNtfyUnload:
    case kStreamReqUnload:
    case kStreamUnloading:
        page.SetColour(priority > 0.0f && requesters != 0 ? StreamColour::kRed : StreamColour::kCyan);
        break;
    default:
        page.SetColour(StreamColour::kDarkBlue);
        break;
    }
    const fStringA label = String::Format("%s:%s", ownerName ? ownerName : "", m_name.CStr());
    const StreamMemory& m = FetchMemory();
    page.Printf("%-56s %-10s %8.3f %4u %7.2fKB %7.2fMB", label.CStr(), StreamLoadStateName(m_loadState),
                double(CachedPriority()), requesters, double(float(m.cpu) * 0.0009765625f),
                double(float(m.gpu) * 9.536743e-07f));
}

fStringA DummyStream::Describe()
{
    fStringA text = Name();
    text.AppendCString(":\nDummy Stream\n");
    return text;
}

StreamRequest::StreamRequest(const StreamRequest& other)
{
    Stream* s = other.m_stream;
    if (!s)
        return;
    s->LockRequesters();
    s->AddRefLocked();
    m_stream = s;
    m_priority = other.m_priority;
    s->LinkLocked(this);
    s->UnlockRequesters();
}

StreamRequest& StreamRequest::operator=(const StreamRequest& other)
{
    if (this != &other)
        Reset(other.m_stream, other.m_priority);
    return *this;
}

void StreamRequest::Reset(Stream* stream, float priority)
{
    Stream* old = m_stream;
    if (old && old == stream)
    {
        // Moved to the end of the same list; its reference stays.
        stream->LockRequesters();
        stream->UnlinkLocked(this);
        m_priority = priority;
        stream->LinkLocked(this);
        stream->UnlockRequesters();
        return;
    }
    // The new stream's line is asked for while the old one is worked on, so the two misses of a
    // handle moving between streams overlap. Asked for to write: the lock's exchange follows.
    if (stream)
        fPrefetchLineForWrite(stream);
    uint64_t oldLeft = 1;
    if (old)
    {
        old->LockRequesters();
        old->UnlinkLocked(this);
        oldLeft = old->ReleaseLocked();
        old->UnlockRequesters();
    }
    m_stream = stream;
    if (stream)
    {
        stream->LockRequesters();
        stream->AddRefLocked();
        m_priority = priority;
        stream->LinkLocked(this);
        stream->UnlockRequesters();
    }
    else
        m_priority = priority;
    if (oldLeft == 0)
        delete old;
}

void StreamRequest::SetPriority(float priority)
{
    Stream* s = m_stream;
    if (!s)
    {
        m_priority = priority;
        return;
    }
    s->LockRequesters();
    m_priority = priority;
    s->MarkPriorityDirty();
    s->UnlockRequesters();
}

float StreamRequest::Priority() const
{
    Stream* s = m_stream;
    if (!s)
        return m_priority;
    s->LockRequesters();
    const float p = m_priority;
    s->UnlockRequesters();
    return p;
}
} // namespace Resource
