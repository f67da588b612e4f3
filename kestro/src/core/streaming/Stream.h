// Streams and the request handles through which requesters ask for them. A stream's priority is
// the largest priority of its requesters (from 0). Handles may be attached and detached on any
// thread: the requester list and the reference count are guarded by the stream's spin lock (the
// count is read without it); load states, memory and the group's bookkeeping belong to the thread running the
// stream updates.
#pragma once

#include "kestro/src/core/streaming/StreamTypes.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

class DebugValuePage;

namespace Resource
{
class Stream;

class StreamRequest
{
public:
    StreamRequest() = default;
    // Attached to the same stream, linked at the end of its list, with the same priority.
    StreamRequest(const StreamRequest& other);
    StreamRequest& operator=(const StreamRequest& other);
    ~StreamRequest() { Reset(nullptr, 0.0f); }

    // Leaves the current stream (if any) and attaches to `stream` (null: none) at `priority`.
    void Reset(Stream* stream, float priority);
    // Sets the priority and marks the stream's priority for recomputation (archive streams only).
    void SetPriority(float priority);
    float Priority() const;
    Stream* GetStream() const { return m_stream; }

private:
    friend class Stream;
    StreamRequest* m_next = nullptr;
    StreamRequest* m_prev = nullptr;
    Stream* m_stream = nullptr;
    float m_priority = 0.0f;
};

// Aligned to a cache line, with what attaching and detaching touch (the requester lock, the list
// ends, the counts) in the first line beside the table pointer: a handle that moves between
// streams on many threads then takes one line of each stream, never one shared with a neighbour.
class alignas(64) Stream
{
    // Declared first so that they share the stream's first cache line.
    std::atomic<uint32_t> m_requesterLock{0};
    std::atomic<uint32_t> m_requesterCount{0};
    StreamRequest* m_first = nullptr;
    StreamRequest* m_last = nullptr;
    std::atomic<uint64_t> m_refCount{0};

public:
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool IsUnreferenced() const { return m_refCount.load(std::memory_order_acquire) == 0; }
    virtual void WriteReportLine(const char* ownerName, DebugValuePage& page);
    virtual fStringA Describe() = 0;
    virtual void GetMemory(StreamMemory& out) = 0;
    virtual bool CanLoad() = 0;
    virtual bool CanUnload() = 0;
    virtual bool IsLoadDone() = 0;
    virtual bool IsUnloadDone() = 0;
    virtual void BeginLoad() = 0;
    virtual void BeginUnload() = 0;
    virtual bool IsDummy() const = 0;

    // The count changes under the requester lock, so that attaching or detaching a handle takes
    // the lock once for both its link and its reference. The release to 0 destroys the stream.
    void AddRef();
    void Release();
    uint64_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // The cached priority, recomputed under the requester lock when marked dirty.
    float GetPriority();
    float CachedPriority() const { return m_cachedPriority.load(std::memory_order_relaxed); }
    void MarkPriorityDirty() { m_priorityDirty.store(m_tracksPriority, std::memory_order_release); }
    bool TracksPriority() const { return m_tracksPriority != 0; }
    bool HasRequesters() const { return m_requesterCount.load(std::memory_order_acquire) != 0; }
    // Counted under the requester lock.
    uint32_t CountRequesters();

    // The memory field, fetched from GetMemory the first time it is asked for.
    const StreamMemory& FetchMemory();
    const StreamMemory& MemoryField() const { return m_memory; }

    const fStringA& Name() const { return m_name; }
    int32_t LoadState() const { return m_loadState; }
    void SetLoadState(int32_t state) { m_loadState = state; }
    // A fixed key, in creation order: ties of equal priority sort by it.
    uint64_t Serial() const { return m_serial; }

    // May only start loading while the prerequisite is Loaded; may only unload while the
    // dependent is Unloaded. Not owned.
    Stream* prerequisite = nullptr;
    Stream* dependent = nullptr;

protected:
    Stream(const fStringA& name, uint8_t tracksPriority);

private:
    friend class StreamRequest;
    // One compare-exchange when free (inline); a waiter watches the word in WaitForRequesters.
    void LockRequesters()
    {
        uint32_t expected = 0;
        if (!m_requesterLock.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                     std::memory_order_relaxed)) [[unlikely]]
            WaitForRequesters();
    }
    void WaitForRequesters();
    void UnlockRequesters() { m_requesterLock.store(0, std::memory_order_release); }
    // Under the requester lock.
    void LinkLocked(StreamRequest* request);
    void UnlinkLocked(StreamRequest* request);
    void AddRefLocked() { m_refCount.store(m_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // The count left.
    uint64_t ReleaseLocked()
    {
        const uint64_t n = m_refCount.load(std::memory_order_relaxed) - 1;
        m_refCount.store(n, std::memory_order_release);
        return n;
    }

    fStringA m_name;
    uint8_t m_tracksPriority;
    int32_t m_loadState = kStreamUnloaded;
    StreamMemory m_memory{kStreamMemoryUnknown, 0};
    std::atomic<float> m_cachedPriority{0.0f};
    std::atomic<uint8_t> m_priorityDirty;
    uint64_t m_serial;
};

// A stream whose name no archive of its provider holds: it reports no memory and, its priority
// staying 0, is never loaded by a group.
class DummyStream final : public Stream
{
public:
    explicit DummyStream(const fStringA& name) : Stream(name, 0) {}
    fStringA Describe() override;
    void GetMemory(StreamMemory& out) override { out = StreamMemory{}; }
    bool CanLoad() override { return !m_loaded; }
    bool CanUnload() override { return m_loaded; }
    bool IsLoadDone() override { return m_loaded; }
    bool IsUnloadDone() override { return !m_loaded; }
    void BeginLoad() override { m_loaded = true; }
    void BeginUnload() override { m_loaded = false; }
    bool IsDummy() const override { return true; }

private:
    bool m_loaded = false;
};
} // namespace Resource
