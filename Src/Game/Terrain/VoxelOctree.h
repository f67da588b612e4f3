// The octree records of the voxel storage and the two lock-free pools they live in. A node of
// size 2 is the last level: its children are leaves, one voxel each. An absent child reads as its
// parent's fill: +127 (outside, air) when the fill is 1, -127 (inside, ground) when it is 0.
#pragma once

#include "kestro/src/core/memory/fLockFreePool.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Game::Terrain
{
// Signed distance to the surface in units of 1/63.5 voxel, -127..127; > 0 is outside (air).
using VoxelSample = int8_t;

constexpr VoxelSample kVoxelOutside = 127;
constexpr VoxelSample kVoxelInside = -127;

// Cell attributes travel as one 64-bit value: A in the low 16 bits, B in the high 32 bits.
inline uint64_t VoxelPackAttributes(uint16_t a, int32_t b) { return (uint64_t(uint32_t(b)) << 32) | a; }
inline uint16_t VoxelAttributeA(uint64_t v) { return uint16_t(v); }
inline int32_t VoxelAttributeB(uint64_t v) { return int32_t(uint32_t(v >> 32)); }
// What a leaf created by a sample write carries: A = 0, B = -1.
constexpr uint64_t kVoxelWriteAttributes = 0xFFFFFFFF00000000ull;

struct VoxelLeafCell
{
    VoxelSample sample;
    uint8_t mark;  // sparsification scratch; 0 between operations
    uint16_t attributeA;
    int32_t attributeB;

    uint64_t Attributes() const { return VoxelPackAttributes(attributeA, attributeB); }
};
static_assert(sizeof(VoxelLeafCell) == 8);
static_assert(offsetof(VoxelLeafCell, mark) == 1 && offsetof(VoxelLeafCell, attributeA) == 2 &&
              offsetof(VoxelLeafCell, attributeB) == 4);

struct VoxelOctreeNode
{
    union
    {
        VoxelOctreeNode* child[8];
        VoxelLeafCell* leaf[8];  // when size == 2
    };
    uint16_t size;
    uint8_t fill;  // 1: absent children read outside (+127); 0: inside (-127)
    uint8_t mark;  // sparsification scratch on size-2 nodes; 0 between operations

    bool HasChildren() const
    {
        for (VoxelOctreeNode* c : child)
            if (c)
                return true;
        return false;
    }
    VoxelSample FillSample() const { return fill ? kVoxelOutside : kVoxelInside; }
};

// A node is 72 bytes, so wherever it sits in its chunk it reaches into a second cache line: a walk
// that will read more than one child slot, or the fill, asks for both lines. (A null node asks
// for nothing that faults.)
inline void VoxelPrefetchNode(const VoxelOctreeNode* node)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(VoxelOctreeNode) - 1));
}

// A pair node's leaves are records of their own: asks for all eight (null slots ask for nothing).
inline void VoxelPrefetchLeaves(const VoxelOctreeNode* pair)
{
    for (const VoxelLeafCell* leaf : pair->leaf)
        __builtin_prefetch(leaf);
}

// The byte an absent leaf of a node with fill f reads, for reads that load through a pointer
// either way (no branch on which leaves are present).
inline constexpr VoxelSample kVoxelFillBytes[2] = {kVoxelInside, kVoxelOutside};
// Where leaf octant oct of pair reads its sample: the leaf's, else the pair's fill byte.
inline const VoxelSample* VoxelLeafSampleAt(const VoxelOctreeNode* pair, uint32_t oct, const VoxelSample* fill)
{
    const VoxelLeafCell* leaf = pair->leaf[oct];
    return leaf ? &leaf->sample : fill;
}

// Calls read(pairs[i]) for a level list of pair nodes (entries with a `node`) in order, with the
// leaves of the pair kLeavesAhead on asked for while a pair is read: asking for every pair's
// leaves first would wait for all the pair nodes before the first pair is read.
template <uint32_t kLeavesAhead = 8, typename Entry, typename Read>
[[gnu::always_inline]] inline void VoxelReadPairsLeavesAhead(Entry* pairs, uint32_t count, Read&& read)
{
    for (uint32_t i = 0; i < count && i < kLeavesAhead; ++i)
        VoxelPrefetchLeaves(pairs[i].node);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i + kLeavesAhead < count)
            VoxelPrefetchLeaves(pairs[i + kLeavesAhead].node);
        read(pairs[i]);
    }
}

// One level of a breadth-first walk: the present nodes of one edge that meet what is walked, with
// their min corners.
template <uint32_t Capacity>
struct VoxelWalkLevel
{
    static constexpr uint32_t kCapacity = Capacity;
    struct Entry
    {
        const VoxelOctreeNode* node;
        int32_t origin[3];
    };
    Entry entries[kCapacity];
    uint32_t count = 0;
};

// Octant of local coordinates inside a node whose half size is 2^k.
inline uint32_t VoxelOctantAt(uint32_t lx, uint32_t ly, uint32_t lz, uint32_t k)
{
    return (((lx >> k) & 1u) << 2) | (((ly >> k) & 1u) << 1) | ((lz >> k) & 1u);
}

// Min corner of child oct of a node whose min corner is origin and whose half size is h.
inline void VoxelChildOrigin(const int32_t origin[3], uint32_t oct, int32_t h, int32_t out[3])
{
    out[0] = origin[0] + int32_t((oct >> 2) & 1u) * h;
    out[1] = origin[1] + int32_t((oct >> 1) & 1u) * h;
    out[2] = origin[2] + int32_t(oct & 1u) * h;
}

// The octants (bit oct) of a node whose min corner is origin and whose half size is h that meet
// the box [lo, hi): per axis the lower half (corner bit clear) and the upper half.
inline uint32_t VoxelOctantsMeetingBox(const int32_t origin[3], int32_t h, const int32_t lo[3], const int32_t hi[3])
{
    constexpr uint32_t kLowHalf[3] = {0x0Fu, 0x33u, 0x55u};  // x is corner bit 4, y bit 2, z bit 1
    uint32_t meets = 0xFFu;
    for (int k = 0; k < 3; ++k)
    {
        const bool low = origin[k] < hi[k] && lo[k] < origin[k] + h;
        const bool high = origin[k] + h < hi[k] && lo[k] < origin[k] + 2 * h;
        meets &= (low ? kLowHalf[k] : 0u) | (high ? ~kLowHalf[k] & 0xFFu : 0u);
    }
    return meets;
}

// The node pool and the leaf pool of one grid. Nodes and leaves are only ever taken from and given
// back to these pools, which grow by chunks of 16384 blocks and may be used from any thread.
class VoxelNodePools
{
public:
    static constexpr size_t kBlocksPerChunk = 16384;
    // Nodes of this edge or more are counted as they are made and given back: the grid's cell
    // table of such nodes holds only while the count stays where the table was last brought to.
    // Nodes of kWideNodeSize or more count kWideNodeChange each, so that two counts also tell
    // whether any of those changed between them.
    static constexpr uint32_t kCountedNodeSize = 16;
    static constexpr uint32_t kWideNodeSize = 128;
    static constexpr uint64_t kWideNodeChange = uint64_t(1) << 32;
    static uint64_t ChangeCountOf(uint32_t size)
    {
        return size < kCountedNodeSize ? 0 : (size < kWideNodeSize ? 1 : kWideNodeChange);
    }

    explicit VoxelNodePools(fParentAllocator* parent);

    // Null when the pool cannot grow.
    // A node taken from the pool as a childless node of size and fill, counted as a change.
    void StartNode(VoxelOctreeNode* n, uint16_t size, uint8_t fill)
    {
        for (VoxelOctreeNode*& c : n->child)
            c = nullptr;
        n->size = size;
        n->fill = fill;
        n->mark = 0;
        m_countedNodeChanges += ChangeCountOf(size);
    }
    VoxelOctreeNode* NewNode(uint16_t size, uint8_t fill)
    {
        VoxelOctreeNode* n = static_cast<VoxelOctreeNode*>(m_nodes.Pop());
        if (n)
            StartNode(n, size, fill);
        return n;
    }
    VoxelLeafCell* NewLeaf(VoxelSample sample, uint64_t attributes)
    {
        VoxelLeafCell* l = static_cast<VoxelLeafCell*>(m_leaves.Pop());
        if (l)
            InitLeaf(l, sample, attributes);
        return l;
    }
    // Up to n leaf blocks at once for a writer that fills many leaves (one pool call, not n), each
    // to be set with InitLeaf; fewer than n only when the pool cannot grow.
    uint32_t NewLeafBlocks(VoxelLeafCell** out, uint32_t n)
    {
        return uint32_t(m_leaves.PopMany(reinterpret_cast<void**>(out), n));
    }
    // One 8-byte store (field by field, a sanitised build checks each of four stores).
    static void InitLeaf(VoxelLeafCell* l, VoxelSample sample, uint64_t attributes)
    {
        static_assert(std::endian::native == std::endian::little, "the leaf's bytes are packed little-endian");
        const uint64_t word = uint64_t(uint8_t(sample)) | (uint64_t(VoxelAttributeA(attributes)) << 16) |
                              (uint64_t(uint32_t(VoxelAttributeB(attributes))) << 32);
        std::memcpy(l, &word, sizeof word);
    }
    void FreeNode(VoxelOctreeNode* n)
    {
        m_countedNodeChanges += ChangeCountOf(n->size);
        m_nodes.Push(n);
    }
    void FreeLeaf(VoxelLeafCell* l) { m_leaves.Push(l); }

    // The edit's spare leaves: the one edit that writes the grid at a time (a held box's writes,
    // completions and close) takes the leaves it makes from this stack and gives back the leaves
    // it drops, so that a stroke's leaves go round without a pool call each. The stack has no
    // lock: it moves between threads with the edit, as the nodes do. Freeing or releasing every
    // block forgets it.
    static constexpr uint32_t kSpareLeaves = 512;
    static constexpr uint32_t kSpareRefill = 64;
    // A leaf to be set with InitLeaf; null when the pool cannot grow.
    VoxelLeafCell* TakeSpareLeaf()
    {
        if (m_spareCount == 0)
        {
            m_spareCount = NewLeafBlocks(m_spare, kSpareRefill);
            if (m_spareCount == 0)
                return nullptr;
        }
        return m_spare[--m_spareCount];
    }
    void GiveSpareLeaf(VoxelLeafCell* l)
    {
        if (m_spareCount == kSpareLeaves)
            FreeLeaf(l);
        else
            m_spare[m_spareCount++] = l;
    }
    // The same for the nodes the creating walks of the grid's writers make and the held close
    // frees: NewNode and FreeNode through a spare stack of their own.
    static constexpr uint32_t kSpareNodes = 128;
    static constexpr uint32_t kSpareNodeRefill = 32;
    VoxelOctreeNode* NewSpareNode(uint16_t size, uint8_t fill)
    {
        if (m_spareNodeCount == 0)
        {
            m_spareNodeCount = uint32_t(m_nodes.PopMany(reinterpret_cast<void**>(m_spareNodes), kSpareNodeRefill));
            if (m_spareNodeCount == 0)
                return nullptr;
        }
        VoxelOctreeNode* n = m_spareNodes[--m_spareNodeCount];
        StartNode(n, size, fill);
        return n;
    }
    void FreeSpareNode(VoxelOctreeNode* n)
    {
        if (m_spareNodeCount == kSpareNodes)
        {
            FreeNode(n);
            return;
        }
        m_countedNodeChanges += ChangeCountOf(n->size);
        m_spareNodes[m_spareNodeCount++] = n;
    }

    // Every block of both pools free at once (a quiet moment: nothing holds a node).
    void FreeAll();
    // Every chunk of both pools back to the parent.
    void Release();

    size_t NodeChunkCount() const { return m_nodes.ChunkCount(); }
    // The count of nodes of kCountedNodeSize or more made or given back (FreeAll counts as a wide
    // node).
    // Written by the one edit that writes the grid at a time, like the nodes themselves.
    uint64_t CountedNodeChanges() const { return m_countedNodeChanges; }

private:
    fLockFreePool m_nodes;
    fLockFreePool m_leaves;
    uint64_t m_countedNodeChanges = 0;
    uint32_t m_spareCount = 0;
    uint32_t m_spareNodeCount = 0;
    VoxelLeafCell* m_spare[kSpareLeaves];
    VoxelOctreeNode* m_spareNodes[kSpareNodes];
};
} // namespace Game::Terrain
