// The terrain's level-of-detail octree: a lattice of root cubes over the grid, each the top of an
// octree whose leaves (16 voxels at level 0) are the units of meshing. Mesh ids live only on
// leaves; a leaf with stored voxels holds a surface id. No lock of its own: the terrain orders the
// tasks that use it, and listeners run on the caller's thread.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/memory/fLockFreePool.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
class VoxelLODDistanceTable;
class VoxelTerrainMeshRequests;

struct VoxelLODNode
{
    enum Flags : uint8_t
    {
        kSplit = 1u << 0,
        kHasSurface = 1u << 1,
        kSurfaceDirty = 1u << 2,
        kTransitionDirty = 1u << 3,
        kChanged = 1u << 4,
    };

    // Octant index 4x + 2y + z, each 1 for the upper half; null while not split and for absent octants.
    VoxelLODNode* children[8];
    int64_t surfaceId;
    int64_t transitionId;
    VoxelBox box;
    int32_t scale;  // 2^level
    uint8_t absentMask;  // octants that miss the grid bounds
    uint8_t flags;
    uint8_t transitionMask;  // faces -x, -y, -z, +x, +y, +z bordering a finer leaf
    uint8_t depth;

    bool IsSplit() const { return (flags & kSplit) != 0; }
    bool HasSurface() const { return (flags & kHasSurface) != 0; }
};

// A node with its same-level face neighbours, built during the refinement walks.
struct VoxelLODNeighbourhood
{
    VoxelLODNode* nodes[7];  // self, -x, -y, -z, +x, +y, +z
    int8_t depths[7];
    int32_t level;
    uint8_t absentBits;
};

class VoxelLODListener
{
public:
    virtual ~VoxelLODListener() = default;
    // The meshes of the leaf covering the box are about to be re-extracted.
    virtual void OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition) = 0;
};

class VoxelLODLeafVisitor
{
public:
    virtual ~VoxelLODLeafVisitor() = default;
    virtual void VisitLeaf(const VoxelBox& box, uint8_t transitionMask, int32_t scale, bool hasSurface) = 0;
};

struct VoxelLODLeafFaces
{
    uint32_t faceMask;
    int32_t scale;
    bool hasSurface;
};

class VoxelLODTree
{
public:
    static constexpr uint32_t kLeafEdge = 16;

    // Neither the grid, the manager nor the table is owned; all outlive the tree. Node chunks come
    // from parent (the engine heap when null). A split the pool cannot serve is not made.
    VoxelLODTree(const VoxelGrid* grid, VoxelTerrainMeshRequests* meshes, const VoxelLODDistanceTable* distances,
                 fParentAllocator* parent = nullptr);
    ~VoxelLODTree();
    VoxelLODTree(const VoxelLODTree&) = delete;
    VoxelLODTree& operator=(const VoxelLODTree&) = delete;

    // Marks the leaves over the region for re-extraction; a leaf that gained or lost its stored
    // voxels takes or gives back its ids. The region is clipped to the tree bounds.
    void MarkRegionChanged(const VoxelBox& region);
    // Every leaf the octant descent over the region reaches: roots z, y, x; children in octant order.
    void VisitLeavesInRegion(VoxelLODLeafVisitor& visitor, const VoxelBox& region) const;
    // The leaf below start that contains the box; false when the box straddles children.
    static bool FindLeafFaces(const VoxelLODNode* start, const VoxelBox& box, VoxelLODLeafFaces& out);

    void AddListener(VoxelLODListener* listener) { m_listeners.PushBack(listener); }
    // Removes every occurrence, keeping the others' order.
    void RemoveListener(VoxelLODListener* listener);
    // Tells every listener about the leaf's box clipped to the tree bounds (nobody when empty).
    void TellListeners(const VoxelBox& leafBox, bool surface, bool transition);

    // Releases every leaf's mesh ids, then the nodes and the roots. The tree is empty afterwards.
    void Release();

    // Refinement counters of one pass: nodes whose state changed, new meshable leaves.
    struct Counters
    {
        uint32_t created;
        uint32_t requested;
    };

    // One frame: the focus test, a refinement pass when the focus moved by a metre or the last
    // pass changed something, then the flush pass that sends every dirty leaf's requests.
    void Update(const fVector4* focusPoints, uint32_t focusCount, uint32_t budget);
    // The focus test and the refinement pass of Update.
    void SetFocusPoints(const fVector4* focusPoints, uint32_t focusCount, uint32_t budget);
    void RefineRoots(uint32_t budget, Counters& counters);
    bool RefineNode(const VoxelLODNeighbourhood& nb, float distanceSq, float split, float merge, uint32_t budget,
                    Counters& counters);
    float FocusDistanceSq(const VoxelLODNode& node) const;
    VoxelLODNeighbourhood RootNeighbourhood(uint32_t x, uint32_t y, uint32_t z) const;
    VoxelLODNeighbourhood ChildNeighbourhood(const VoxelLODNeighbourhood& parent, uint32_t octant) const;
    int8_t FlushNode(VoxelLODNode& node);

    // Null for a node the pool could not supply.
    VoxelLODNode* CreateNode(const VoxelBox& box, int32_t scale);
    void FreeNode(VoxelLODNode* node);

    // Null slots are roots the pool could not supply; they hold nothing.
    VoxelLODNode* Root(uint32_t index) const { return m_roots ? m_roots[index] : nullptr; }
    uint32_t RootCount() const { return m_roots ? m_rootCount : 0; }
    uint32_t RootCounts(int axis) const { return m_rootCounts[axis]; }
    uint32_t RootEdge() const { return m_rootEdge; }
    uint32_t RootScale() const { return m_rootScale; }
    uint32_t LevelCount() const { return m_levelCount; }
    const VoxelBox& Bounds() const { return m_bounds; }
    float VoxelSize() const { return m_voxelSize; }
    const VoxelGrid* Grid() const { return m_grid; }
    VoxelTerrainMeshRequests* Meshes() const { return m_meshes; }
    const VoxelLODDistanceTable* Distances() const { return m_distances; }
    // {source entry, child index} of child octant k's neighbourhood entry e.
    const uint8_t* NeighbourEntry(uint32_t k, uint32_t e) const { return m_neighbourTable[k][e]; }
    bool Settled() const { return m_settled; }

private:
    template <typename LeafFn>
    void ForEachLeafIn(const VoxelBox& region, LeafFn&& fn) const;
    void ReleaseSubtree(VoxelLODNode* node);
    void MarkLeaf(VoxelLODNode& leaf);
    bool ClippedHasDetail(const VoxelBox& box) const;
    void ReleaseIds(VoxelLODNode& node);
    void SetTransitionMask(VoxelLODNode& node, uint8_t mask);
    // A node whose meshes must be looked at by the next flush pass.
    void MarkChanged(VoxelLODNode& node)
    {
        node.flags |= VoxelLODNode::kChanged;
        m_flushPending = true;
    }
    float ThresholdOf(const float* table, int32_t level, float fallback) const;

    const VoxelGrid* m_grid;
    VoxelTerrainMeshRequests* m_meshes;
    VoxelLODNode** m_roots = nullptr;
    uint32_t m_rootCounts[3] = {0, 0, 0};
    uint32_t m_rootEdge = 0;
    uint32_t m_rootScale = 0;
    uint32_t m_rootCount = 0;
    uint32_t m_leafEdge = kLeafEdge;
    fArray<fVector4> m_focusPoints;
    bool m_settled = false;
    // Set by every change of a node's flags or of the tree's shape since the last flush pass.
    bool m_flushPending = true;
    const VoxelLODDistanceTable* m_distances;
    uint32_t m_levelCount = 0;
    VoxelBox m_bounds = VoxelBox::Empty();
    float m_voxelSize = 0.0f;
    uint8_t m_neighbourTable[8][7][2] = {};
    fLockFreePool m_nodePool;
    fArray<VoxelLODListener*> m_listeners;
};
} // namespace Game::Terrain
