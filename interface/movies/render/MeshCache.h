// The interface's mesh cache: tessellated meshes kept in ranges of vertex and index buffers that
// grow a granule at a time up to a limit, items kept in lists by how recently they were drawn and
// evicted, least recent first, when memory runs short or a frame ends with more than its working
// set. Every buffer keeps a system-memory copy the meshes are written into; a buffer written in a
// frame is copied whole into its device buffer with one write-discard lock when the buffers are
// unlocked. Invariant: the vertex and index byte totals are the sums of their buffers' sizes, and
// a buffer's used bytes the sum of its items' ranges. Render thread only; no lock of its own.
#pragma once

#include "interface/movies/RenderHAL.h"

#include <cstdint>
#include <vector>

class f3dBuffer;
class f3dDevice;

namespace movies
{
class MeshCache
{
public:
    enum BufferKind : uint8_t
    {
        kIndexBuffer = 0,
        kVertexBuffer = 1,
    };
    // One vertex or index buffer: its system copy, its device buffer (null without a device or
    // when the device could not make it) and the free ranges inside it (by offset, coalesced).
    struct Buffer
    {
        BufferKind kind;
        uint32_t size;
        uint32_t used = 0;
        bool initial = false;
        bool locked = false;
        uint8_t* copy = nullptr;  // size bytes, 16-byte aligned
        f3dBuffer* device = nullptr;
        struct Range
        {
            uint32_t offset, size;
        };
        std::vector<Range> free;
    };

    // The lists an item moves through: made and not drawn yet; drawn this frame; drawn the frame
    // before; drawn two frames before; drawn longer ago (oldest first); and kept out of eviction.
    enum List : uint8_t
    {
        kListNew,
        kListThisFrame,
        kListPreviousFrame,
        kListOlderFrame,
        kListLeastRecent,
        kListPinned,
        kListCount,
    };
    struct Item
    {
        Buffer* vertexBuffer;
        uint32_t vertexOffset, vertexBytes;
        Buffer* indexBuffer;
        uint32_t indexOffset, indexBytes;
        uint64_t mesh;  // the caller's key
        List list = kListNew;
        Item* prev = nullptr;
        Item* next = nullptr;
        uint32_t Size() const { return vertexBytes + indexBytes; }
    };

    // What AllocCacheItem answers, in the kit's codes.
    enum Result : uint32_t
    {
        kNoRange = 0,   // the buffers have room in total but no range of the size
        kNoBuffer = 1,  // no buffer could be found or made within the limit
        kMade = 3,
        kNoItem = 4,
    };

    // Without a device the buffers keep their system copies only (the tests' model runs).
    MeshCache(f3dDevice* device, const MeshCacheParams& params);
    ~MeshCache();
    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;

    // The parameters after construction's adjustments.
    const MeshCacheParams& Params() const { return m_params; }
    uint32_t VertexGranule() const { return m_vertexGranule; }
    uint32_t IndexGranule() const { return m_indexGranule; }
    uint64_t VertexBytes() const { return m_vertexBytes; }
    uint64_t IndexBytes() const { return m_indexBytes; }
    uint64_t EvictedBytes() const { return m_evictedBytes; }
    const std::vector<Buffer*>& VertexBuffers() const { return m_vertexBuffers; }
    const std::vector<Buffer*>& IndexBuffers() const { return m_indexBuffers; }
    uint64_t ListBytes(List list) const { return m_lists[list].bytes; }
    uint32_t ListCount(List list) const { return m_lists[list].count; }
    Item* ListFirst(List list) const { return m_lists[list].first; }
    uint32_t ItemCount() const;

    // A buffer with n free bytes (vertex) or n free indices (index), found, made or freed by the
    // eviction stages; null when none can be had.
    Buffer* AllocVertexSpace(uint32_t bytes);
    Buffer* AllocIndexSpace(uint32_t indices);
    // Ranges for a mesh of that many vertex bytes and indices; the item goes on the new list.
    Result AllocCacheItem(Item** out, uint64_t mesh, uint32_t vertexBytes, uint32_t indexCount);
    // Where an item's vertices and indices are written (the buffers' system copies).
    uint8_t* VertexData(const Item& item) const { return item.vertexBuffer->copy + item.vertexOffset; }
    uint16_t* IndexData(const Item& item) const
    {
        return reinterpret_cast<uint16_t*>(item.indexBuffer->copy + item.indexOffset);
    }
    // Told of each item just before it is evicted (by the allocation stages, the frame's trimming
    // or EvictItem), so holders of item pointers can forget them; null for none.
    using EvictionListener = void (*)(void* user, Item* item);
    void SetEvictionListener(EvictionListener listener, void* user) { m_onEvict = listener, m_onEvictUser = user; }
    // The HAL drew it: to the head of this frame's list.
    void MarkDrawn(Item* item) { Move(item, kListThisFrame); }
    void Pin(Item* item, bool pinned) { Move(item, pinned ? kListPinned : kListThisFrame); }
    // Frees the item's ranges (and the buffers it emptied, above the limit), deletes it; the
    // bytes of the buffer it freed (vertex first), or 0.
    uint32_t EvictItem(Item* item);

    bool AreBuffersLocked() const { return m_locked; }
    void LockBuffers();
    // Every buffer written since the lock is copied whole into its device buffer.
    void UnlockBuffers();
    // The frame's list step (this frame's items to the previous frame's list, and so on down to
    // the least recent), then trimming back towards the working set.
    void EndFrame();

private:
    struct ItemList
    {
        Item* first = nullptr;
        Item* last = nullptr;
        uint64_t bytes = 0;
        uint32_t count = 0;
    };
    Buffer* MakeBuffer(BufferKind kind, uint32_t size, bool initial);
    void DestroyBuffer(Buffer* buffer);
    Buffer* AllocSpace(BufferKind kind, uint32_t bytes);
    // The range inside the buffer, first fit; false when no free range is that large.
    static bool TakeRange(Buffer& buffer, uint32_t bytes, uint32_t& offset);
    static void GiveRange(Buffer& buffer, uint32_t offset, uint32_t bytes);
    // Evicts the oldest items of the list (while `keepAbove` bytes stay on it) until the kind's
    // total has gone down or the list is empty.
    void EvictUntilShrunk(List list, BufferKind kind, uint64_t keepAbove);
    void Unlink(Item* item);
    void Append(List list, Item* item);
    void Prepend(List list, Item* item);
    void Move(Item* item, List list);
    void WriteDevice(Buffer& buffer);

    f3dDevice* m_device;
    MeshCacheParams m_params;
    uint32_t m_vertexGranule, m_indexGranule;
    std::vector<Buffer*> m_vertexBuffers, m_indexBuffers;  // in the order they were made
    std::vector<Buffer*> m_lockedBuffers;
    ItemList m_lists[kListCount];
    uint64_t m_vertexBytes = 0, m_indexBytes = 0, m_evictedBytes = 0;
    bool m_locked = false;
    EvictionListener m_onEvict = nullptr;
    void* m_onEvictUser = nullptr;
};
}  // namespace movies
