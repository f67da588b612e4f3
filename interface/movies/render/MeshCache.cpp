// The mesh cache's device side: buffer sizing and creation, the order memory is found in (a free
// range, a new buffer, then eviction stages of growing weight), item lists and frame trimming.
#include "interface/movies/render/MeshCache.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace movies
{
namespace
{
constexpr uint32_t kMeshIndexFormat = 49;  // R16u_In16
constexpr uint64_t kMeshMinEvictionAllowance = 0x40000;
constexpr uint32_t kMeshMaxBatchInstances = 24;
constexpr uint32_t kMeshRangeAlign = 16;

uint32_t MeshVertexShare(uint64_t bytes)
{
    // Five ninths of the bytes, a multiple of 16, go to vertices.
    return uint32_t((bytes / 16) * 5 / 9 * 16);
}
}  // namespace

MeshCache::MeshCache(f3dDevice* device, const MeshCacheParams& params) : m_device(device), m_params(params)
{
    m_params.batchInstances = std::min(m_params.batchInstances, kMeshMaxBatchInstances);
    m_params.evictionAllowance = std::max(m_params.evictionAllowance, kMeshMinEvictionAllowance);
    const uint64_t stagingMinimum = 2ull * (uint64_t(m_params.stagingVertices) + 2ull * m_params.stagingIndices);
    m_params.stagingSize = std::max(m_params.stagingSize, stagingMinimum);
    m_vertexGranule = MeshVertexShare(m_params.granularity);
    m_indexGranule = uint32_t(m_params.granularity / 16 * 16) - m_vertexGranule;
    if (m_params.reserve != 0)
    {
        const uint32_t vertices = MeshVertexShare(m_params.reserve);
        MakeBuffer(kIndexBuffer, uint32_t(m_params.reserve / 16 * 16) - vertices, true);
        MakeBuffer(kVertexBuffer, vertices, true);
    }
}

MeshCache::~MeshCache()
{
    for (ItemList& list : m_lists)
        while (list.first)
        {
            Item* item = list.first;
            Unlink(item);
            delete item;
        }
    m_lockedBuffers.clear();
    for (std::vector<Buffer*>* set : {&m_vertexBuffers, &m_indexBuffers})
    {
        for (Buffer* b : *set)
        {
            (b->kind == kVertexBuffer ? m_vertexBytes : m_indexBytes) -= b->size;
            if (b->device)
                b->device->Release();
            std::free(b->copy);
            delete b;
        }
        set->clear();
    }
}

uint32_t MeshCache::ItemCount() const
{
    uint32_t n = 0;
    for (const ItemList& list : m_lists)
        n += list.count;
    return n;
}

MeshCache::Buffer* MeshCache::MakeBuffer(BufferKind kind, uint32_t size, bool initial)
{
    if (size == 0)
        return nullptr;
    auto* b = new Buffer{kind, size};
    b->initial = initial;
    b->copy = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16));
    if (!b->copy)
    {
        delete b;
        return nullptr;
    }
    b->free.push_back({0, size});
    // A failed device buffer leaves the buffer without one: its meshes are kept but not drawn.
    if (m_device)
        b->device = kind == kIndexBuffer
                        ? m_device->CreateBuffer(kMeshIndexFormat, size / 2, kf3dBuffer_Index | kf3dBuffer_CpuWrite, 2, nullptr)
                        : m_device->CreateBuffer(0, size / 16, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite, 16, nullptr);
    (kind == kVertexBuffer ? m_vertexBuffers : m_indexBuffers).push_back(b);
    (kind == kVertexBuffer ? m_vertexBytes : m_indexBytes) += size;
    return b;
}

void MeshCache::DestroyBuffer(Buffer* b)
{
    std::vector<Buffer*>& set = b->kind == kVertexBuffer ? m_vertexBuffers : m_indexBuffers;
    set.erase(std::find(set.begin(), set.end(), b));
    (b->kind == kVertexBuffer ? m_vertexBytes : m_indexBytes) -= b->size;
    if (b->device)
        b->device->Release();
    std::free(b->copy);
    delete b;
}

bool MeshCache::TakeRange(Buffer& buffer, uint32_t bytes, uint32_t& offset)
{
    for (size_t i = 0; i < buffer.free.size(); ++i)
    {
        Buffer::Range& r = buffer.free[i];
        if (r.size < bytes)
            continue;
        offset = r.offset;
        r.offset += bytes;
        r.size -= bytes;
        if (r.size == 0)
            buffer.free.erase(buffer.free.begin() + long(i));
        buffer.used += bytes;
        return true;
    }
    return false;
}

void MeshCache::GiveRange(Buffer& buffer, uint32_t offset, uint32_t bytes)
{
    auto at = std::lower_bound(buffer.free.begin(), buffer.free.end(), offset,
                               [](const Buffer::Range& r, uint32_t o) { return r.offset < o; });
    at = buffer.free.insert(at, {offset, bytes});
    // Coalesce with the neighbours.
    if (at + 1 != buffer.free.end() && at->offset + at->size == (at + 1)->offset)
    {
        at->size += (at + 1)->size;
        buffer.free.erase(at + 1);
    }
    if (at != buffer.free.begin() && (at - 1)->offset + (at - 1)->size == at->offset)
    {
        (at - 1)->size += at->size;
        buffer.free.erase(at);
    }
    buffer.used -= bytes;
}

MeshCache::Buffer* MeshCache::AllocVertexSpace(uint32_t bytes) { return AllocSpace(kVertexBuffer, bytes); }

MeshCache::Buffer* MeshCache::AllocIndexSpace(uint32_t indices) { return AllocSpace(kIndexBuffer, indices * 2); }

MeshCache::Buffer* MeshCache::AllocSpace(BufferKind kind, uint32_t bytes)
{
    // The states: 0 decide, 1 search, 2 grow, 3 to 6 the eviction stages, each heavier than the
    // one before. The first pass searches; after an eviction the decision sends a total below the
    // limit to a new buffer and one at or above it to the next stage. Vertex stages 5 and 6 stop
    // once the frame has evicted its allowance.
    const bool vertex = kind == kVertexBuffer;
    const std::vector<Buffer*>& set = vertex ? m_vertexBuffers : m_indexBuffers;
    const uint32_t granule = vertex ? m_vertexGranule : m_indexGranule;
    uint32_t state = 0, stage = 3;
    for (;;)
    {
        const uint64_t total = m_vertexBytes + m_indexBytes;
        switch (state)
        {
        case 0:
            if (stage == 3)
                state = 1;
            else if (total < m_params.limit)
                state = 2;
            else if (stage == 4 || ((stage == 5 || stage == 6) && (!vertex || m_evictedBytes <= m_params.evictionAllowance)))
                state = stage;
            else
                return nullptr;
            break;
        case 1:
            for (Buffer* b : set)
                if (b->size - b->used >= bytes)
                    return b;
            // A total above the limit, by less than a granule or more, takes the heavier stage.
            state = total < m_params.limit ? 2 : total == m_params.limit ? 3 : 4;
            stage = state == 4 ? 4 : stage;
            break;
        case 2:
            return MakeBuffer(kind, granule, false);
        case 3:
            EvictUntilShrunk(kListLeastRecent, kind, m_params.lruTailSize);
            state = 0, stage = 4;
            break;
        case 4:
            EvictUntilShrunk(kListLeastRecent, kind, 0);
            state = 0, stage = 5;
            break;
        case 5:
            EvictUntilShrunk(kListPreviousFrame, kind, 0);
            state = 0, stage = 6;
            break;
        case 6:
            EvictUntilShrunk(kListOlderFrame, kind, 0);
            state = 0, stage = 7;
            break;
        default:
            return nullptr;
        }
    }
}

void MeshCache::EvictUntilShrunk(List list, BufferKind kind, uint64_t keepAbove)
{
    const uint64_t& kindBytes = kind == kVertexBuffer ? m_vertexBytes : m_indexBytes;
    const uint64_t before = kindBytes;
    while (m_lists[list].first && kindBytes >= before && m_lists[list].bytes > keepAbove)
        EvictItem(m_lists[list].first);
}

MeshCache::Result MeshCache::AllocCacheItem(Item** out, uint64_t mesh, uint32_t vertexBytes, uint32_t indexCount)
{
    *out = nullptr;
    if (!m_locked)
        LockBuffers();
    const uint32_t vertexRange = (vertexBytes + kMeshRangeAlign - 1) / kMeshRangeAlign * kMeshRangeAlign;
    // The vertex range is taken before the index space is looked for: finding it may evict items,
    // and an eviction destroys a buffer it leaves empty, which the vertex buffer would otherwise
    // be.
    Buffer* vb = AllocVertexSpace(vertexRange);
    if (!vb)
        return kNoBuffer;
    uint32_t vo = 0, io = 0;
    if (!TakeRange(*vb, vertexRange, vo))
        return kNoRange;
    Buffer* ib = AllocIndexSpace(indexCount);
    if (!ib)
    {
        GiveRange(*vb, vo, vertexRange);
        return kNoBuffer;
    }
    if (!TakeRange(*ib, indexCount * 2, io))
    {
        GiveRange(*vb, vo, vertexRange);
        return kNoRange;
    }
    auto* item = new Item{vb, vo, vertexRange, ib, io, indexCount * 2, mesh};
    for (Buffer* b : {vb, ib})
        if (!b->locked)
        {
            b->locked = true;
            m_lockedBuffers.push_back(b);
        }
    Append(kListNew, item);
    *out = item;
    return kMade;
}

uint32_t MeshCache::EvictItem(Item* item)
{
    if (m_onEvict)
        m_onEvict(m_onEvictUser, item);
    Unlink(item);
    GiveRange(*item->vertexBuffer, item->vertexOffset, item->vertexBytes);
    GiveRange(*item->indexBuffer, item->indexOffset, item->indexBytes);
    m_evictedBytes += item->Size();
    uint32_t freed[2] = {0, 0};  // vertex, index
    Buffer* buffers[2] = {item->vertexBuffer, item->indexBuffer};
    for (int i = 0; i < 2; ++i)
    {
        Buffer* b = buffers[i];
        if (b->used != 0)
            continue;
        if (b->locked)
        {
            // Nothing of it is drawn any more: its copy need not reach the device.
            b->locked = false;
            m_lockedBuffers.erase(std::find(m_lockedBuffers.begin(), m_lockedBuffers.end(), b));
        }
        if (m_vertexBytes + m_indexBytes < m_params.limit || b->initial)
            continue;
        freed[i] = b->size;
        DestroyBuffer(b);
    }
    delete item;
    return freed[0] ? freed[0] : freed[1];
}

void MeshCache::LockBuffers()
{
    m_locked = true;
    m_evictedBytes = 0;
}

void MeshCache::WriteDevice(Buffer& b)
{
    if (!b.device)
        return;
    const uint32_t elements = b.kind == kIndexBuffer ? b.size / 2 : b.size / 16;
    if (void* data = b.device->Lock(elements))
    {
        std::memcpy(data, b.copy, b.kind == kIndexBuffer ? elements * 2u : elements * 16u);
        b.device->Unlock();
    }
}

void MeshCache::UnlockBuffers()
{
    for (Buffer* b : m_lockedBuffers)
    {
        WriteDevice(*b);
        b->locked = false;
    }
    m_lockedBuffers.clear();
    m_locked = false;
}

void MeshCache::EndFrame()
{
    // The list step: the oldest frame's and the undrawn items join the least recent (after the
    // older ones there), each frame's list moves one down.
    // Taken oldest first, so each list keeps its order.
    for (List from : {kListOlderFrame, kListNew})
        while (Item* item = m_lists[from].last)
            Move(item, kListLeastRecent);
    while (Item* item = m_lists[kListPreviousFrame].last)
        Move(item, kListOlderFrame);
    while (Item* item = m_lists[kListThisFrame].last)
        Move(item, kListPreviousFrame);
    // Trimming: back towards the working set (the recent tail of the least-recent list and the
    // previous frame's items, a quarter more), least recent first.
    int64_t working = int64_t(std::min(m_params.lruTailSize, m_lists[kListLeastRecent].bytes) + m_lists[kListPreviousFrame].bytes);
    working += working / 4;
    while (int64_t(m_vertexBytes + m_indexBytes) - working > int64_t(m_params.granularity) && m_lists[kListLeastRecent].first)
        EvictItem(m_lists[kListLeastRecent].first);
}

void MeshCache::Unlink(Item* item)
{
    ItemList& l = m_lists[item->list];
    (item->prev ? item->prev->next : l.first) = item->next;
    (item->next ? item->next->prev : l.last) = item->prev;
    item->prev = item->next = nullptr;
    l.bytes -= item->Size();
    --l.count;
}

void MeshCache::Append(List list, Item* item)
{
    ItemList& l = m_lists[list];
    item->list = list;
    item->prev = l.last;
    item->next = nullptr;
    (l.last ? l.last->next : l.first) = item;
    l.last = item;
    l.bytes += item->Size();
    ++l.count;
}

void MeshCache::Prepend(List list, Item* item)
{
    ItemList& l = m_lists[list];
    item->list = list;
    item->prev = nullptr;
    item->next = l.first;
    (l.first ? l.first->prev : l.last) = item;
    l.first = item;
    l.bytes += item->Size();
    ++l.count;
}

void MeshCache::Move(Item* item, List list)
{
    Unlink(item);
    // Frames' lists hold the latest first; the least recent list its oldest first.
    if (list == kListLeastRecent)
        Append(list, item);
    else
        Prepend(list, item);
}
}  // namespace movies
