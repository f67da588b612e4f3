// Level-of-detail pools and the per-frame fan-out of their used entries.
#include "kestro/src/core/lod/LODManager.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/TypeIdCounter.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/core/log/fLog.h"

#include <atomic>
#include <cfloat>
#include <new>

// Hands out entries from fixed pools and, on each update, splits the used range of every pool into
// chunks for consumer tasks. Each pool threads its free entries into a list by 16-bit index and
// keeps a high-water mark, which is the range an update covers. Update starts the consumers, sends
// the chunks, closes the channel and then waits, in that order. The chunk buffer is shared by all
// managers in the program, while pools and statistics belong to one manager.
KESTRO_LOG_CHANNEL(g_logKestroLOD, "KestroLOD");

namespace
{
constexpr uint32_t kSharedChunks = 128;
LODManager::Chunk* g_sharedBuffer = nullptr;
uint32_t g_sharedCapacity = 0;

const uint32_t g_lodManagerTypeId = g_worldServiceIdCounter.Take();

struct ConsumerContext
{
    fTaskBufferedChannel<LODManager::Chunk>* channel;
    // Atomic because up to 64 consumers add to it at once.
    std::atomic<uint32_t> received{0};
};

void ConsumeChunks(void* p)
{
    auto* ctx = static_cast<ConsumerContext*>(p);
    LODManager::Chunk chunk;
    // The per-chunk work changes no entry; the consumers drain the channel until it closes.
    while (ctx->channel->Receive(&chunk))
        ctx->received.fetch_add(1, std::memory_order_relaxed);
}
}

LODManager::EntryPool::EntryPool(uint32_t cap, const int32_t* values, uint32_t count)
{
    // Indices are 16 bits wide and 0xFFFF marks the end of the list, so the highest usable index
    // is 65534 and the high-water mark can still reach 65535.
    if (cap > 65535)
        cap = 65535;
    // A capacity of 0 still asks for one entry's memory, but capacity stays 0, so nothing is
    // handed out and Owns is false for every pointer.
    entries = static_cast<LODEntry*>(MemAllocAligned(16, sizeof(LODEntry) * (cap ? cap : 1)));
    capacity = entries ? cap : 0;
    for (uint32_t i = 0; i < capacity; ++i)
    {
        LODEntry& e = entries[i];
        e = LODEntry{};
        e.index = -1;
        e.nextFree = i + 1 < capacity ? static_cast<uint16_t>(i + 1) : kEndOfList;
    }
    freeHead = capacity ? 0 : kEndOfList;
    thresholds.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
        thresholds[i] = values[i];
}

LODManager::EntryPool::~EntryPool()
{
    MemFree(entries);
}

LODEntry* LODManager::EntryPool::Allocate()
{
    if (freeHead == kEndOfList)
        return nullptr;
    const uint16_t i = freeHead;
    // The mark rises only when a fresh index is taken. After handing out 0, 1 and 2 and freeing 1,
    // the next call reuses 1 and the mark stays at 3.
    if (i + 1 > highWaterMark)
        highWaterMark = static_cast<uint16_t>(i + 1);
    LODEntry& e = entries[i];
    freeHead = e.nextFree;
    e.first = 0;
    for (uint32_t& w : e.words)
        w = 0;
    e.distance = FLT_MAX;
    e.flags[0] = 1;
    e.flags[1] = 1;
    return &e;
}

void LODManager::EntryPool::Free(LODEntry* entry)
{
    // The entry must belong to this pool and be handed out: its index comes from pointer
    // subtraction, and adding it twice would make the list point back at itself. The high-water
    // mark does not drop, so updates still cover freed entries below it.
    entry->flags[0] = 0;
    entry->flags[1] = 0;
    entry->nextFree = freeHead;
    freeHead = static_cast<uint16_t>(entry - entries);
}

LODManager::LODManager(const Params& params)
{
    void* mem = MemAllocAligned(16, sizeof(EntryPool));
    m_defaultPool = mem ? new (mem) EntryPool(params.defaultCapacity, params.defaultThresholds,
                                              params.defaultThresholdCount)
                        : nullptr;
    for (uint32_t g = 0; g < params.groupCount; ++g)
    {
        const GroupParams& group = params.groups[g];
        SymbolHandle name(group.name);
        void* poolMem = MemAllocAligned(16, sizeof(EntryPool));
        // A group skipped here has no pool, so requests for it are served by the default pool.
        if (!poolMem)
            continue;
        auto* pool = new (poolMem) EntryPool(group.capacity, group.thresholds, group.thresholdCount);
        EntryPool*& slot = m_groups.FindOrAdd(name);
        // A filled slot means the name occurred earlier in the parameters; the later pool replaces
        // the earlier one.
        if (slot)
        {
            slot->~EntryPool();
            MemFree(slot);
        }
        slot = pool;
    }
}

LODManager::~LODManager()
{
    if (m_defaultPool)
    {
        // Pools were built by placement new in MemAllocAligned memory, so they are destroyed by
        // hand and returned with MemFree rather than deleted.
        m_defaultPool->~EntryPool();
        MemFree(m_defaultPool);
    }
    for (auto& node : m_groups)
    {
        node.Value()->~EntryPool();
        MemFree(node.Value());
    }
    m_groups.Clear();
    delete m_attached;
}

uint32_t* LODManager::TypeId(uint32_t* out) const
{
    *out = g_lodManagerTypeId;
    return out;
}

LODManager::EntryPool* LODManager::GroupPool(const SymbolHandle& group)
{
    EntryPool** pool = group.IsNull() ? nullptr : m_groups.FindValue(group);
    return pool ? *pool : nullptr;
}

LODEntry* LODManager::AllocateEntry(const SymbolHandle& group)
{
    // A null or unknown group and a full group pool both fall through to the default pool.
    if (EntryPool* pool = GroupPool(group))
        if (LODEntry* e = pool->Allocate())
            return e;
    return m_defaultPool ? m_defaultPool->Allocate() : nullptr;
}

void LODManager::FreeEntry(LODEntry* entry)
{
    // The owner is found by address, not by group, because an entry requested for a group may have
    // come from the default pool.
    if (m_defaultPool && m_defaultPool->Owns(entry))
    {
        m_defaultPool->Free(entry);
        return;
    }
    for (auto& node : m_groups)
    {
        if (node.Value()->Owns(entry))
        {
            node.Value()->Free(entry);
            return;
        }
    }
}

void LODManager::SetAttached(LODAttachment* attached)
{
    // The manager takes ownership of the new object; passing null just drops the old one.
    delete m_attached;
    m_attached = attached;
}

void LODManager::ReleaseAttached(uint32_t keep)
{
    if (keep)
        return;
    delete m_attached;
    m_attached = nullptr;
}

float LODManager::ZoomFactor(const LODCameraInfo* camera)
{
    const float v = camera ? camera->fieldOfView : 0.75f;
    fVector4 cosines;
    // Lane 0 holds the camera's angle and lane 1 the reference 0.75, so one call serves both
    // tangents. An angle of 0.5 gives about 0.546 / 0.932 = 0.586.
    const fVector4 sines = fSinCosV(cosines, fVector4(fLaneValue(v, 0.75f, 0.0f, 0.0f)));
    return (sines.X() / cosines.X()) / (sines.Y() / cosines.Y());
}

bool LODManager::InitialiseSharedBuffer()
{
    // A repeated call keeps the existing buffer and reports success.
    if (!g_sharedBuffer)
    {
        g_sharedBuffer = static_cast<Chunk*>(MemAllocAligned(16, sizeof(Chunk) * kSharedChunks));
        g_sharedCapacity = g_sharedBuffer ? kSharedChunks : 0;
    }
    return g_sharedBuffer != nullptr;
}

void LODManager::ShutdownSharedBuffer()
{
    MemFree(g_sharedBuffer);
    g_sharedBuffer = nullptr;
    g_sharedCapacity = 0;
}

void LODManager::Update(const LODCameraInfo* camera, const LODViewInfo* const* views, uint32_t viewCount)
{
    m_stats = UpdateStats{};
    m_stats.zoomFactor = ZoomFactor(camera);
    for (uint32_t i = 0; i < viewCount; ++i)
        m_stats.viewMask |= views[i]->viewMask;

    fTaskBufferedChannel<Chunk> shared(g_sharedBuffer, g_sharedCapacity);
    // Both channels are always constructed but only one is used, so this one shrinks to a single
    // element when the shared buffer exists.
    fTaskBufferedChannel<Chunk> own(g_sharedBuffer ? 1u : kSharedChunks);
    fTaskBufferedChannel<Chunk>& channel = g_sharedBuffer ? shared : own;
    if (!channel.Valid())
        return;

    ConsumerContext ctx{&channel};
    uint32_t consumers = TaskScheduler::ThreadCount();
    // At least one consumer is needed to drain the channel, and the upper limit matches the size
    // of the records array.
    if (consumers == 0)
        consumers = 1;
    if (consumers > 64)
        consumers = 64;
    TaskRecord records[64];
    for (uint32_t i = 0; i < consumers; ++i)
    {
        records[i] = TaskRecord{};
        records[i].function = &ConsumeChunks;
        records[i].userData = &ctx;
        records[i].name = "LODManager::Update_Consumer";
    }
    TaskCounter counter;
    // Consumers start before the first send so they can drain the channel while this task fills
    // it. They use ctx, the channel and the counter on this stack frame, so the function must not
    // return before the wait below.
    TaskScheduler::ScheduleBatch(records, consumers, &counter);
    m_stats.consumers = consumers;

    uint32_t total = m_defaultPool ? m_defaultPool->highWaterMark : 0;
    for (auto& node : m_groups)
        total += node.Value()->highWaterMark;
    // With 1000 used entries in one pool the size is 62, which gives 17 chunks, the last covering
    // 992 to 1000.
    const uint32_t chunk = ChunkSizeFor(total);
    m_stats.chunkSize = chunk;
    auto sendPool = [&](EntryPool* pool) {
        for (uint32_t start = 0; start < pool->highWaterMark; start += chunk)
        {
            // The sum is done in 32 bits, so it cannot wrap near 65535, and the last chunk is cut
            // at the mark. Chunks never span two pools, and an untouched pool sends none.
            const uint32_t end = start + chunk < pool->highWaterMark ? start + chunk : pool->highWaterMark;
            channel.Send(Chunk{pool, static_cast<uint16_t>(start), static_cast<uint16_t>(end)});
            ++m_stats.chunksSent;
        }
    };
    if (m_defaultPool)
        sendPool(m_defaultPool);
    for (auto& node : m_groups)
        sendPool(node.Value());
    // Closing must come before the wait: consumers loop until Receive fails, so with the channel
    // open the counter would never finish.
    channel.Close();
    TaskScheduler::WaitForCounter(&counter);
    // Read only after the wait, when no consumer is still adding to it.
    m_stats.chunksReceived = ctx.received.load();
}
