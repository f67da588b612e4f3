// The voxel surface where it crosses each of the grid's four vertical sides, kept as profiles
// sorted along the side, so that the skirt's border meshes meet the voxel terrain exactly. Only
// the dirty range of a side is re-sampled, at each LOD leaf's own cell size. One owner: the
// terrain's LOD task updates and marks; the skirt's border extraction reads between updates.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
class SkirtBorderSource;
class VoxelGrid;
class VoxelReadView;
struct VoxelEdgeCrossing;

struct VoxelBorderProfilePoint
{
    float height;  // metres
    float along;   // metres along the side: x for sides 1 and 3, z for sides 0 and 2
    uint32_t normal;  // bytes z, y, x, w from the lowest
};

// Packs a unit normal as bytes z, y, x, w (lowest first): each round-half-even(min(c, 1)·127 + 127)
// clamped to 0..255.
uint32_t PackBorderNormal(float x, float y, float z, float w);

class VoxelGridBorderStrips final : public VoxelLODListener
{
public:
    // Sides: 0 the x = min face, 1 z = min, 2 x = max - 1, 3 z = max - 1. Registers itself with
    // the tree; every side starts dirty over its whole range.
    VoxelGridBorderStrips(const VoxelGrid* grid, VoxelLODTree* tree);
    ~VoxelGridBorderStrips() override;
    VoxelGridBorderStrips(const VoxelGridBorderStrips&) = delete;
    VoxelGridBorderStrips& operator=(const VoxelGridBorderStrips&) = delete;

    void OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition) override;
    // Rebuilds the side's dirty range and tells every source the side changed.
    void UpdateSide(uint32_t side);
    void MarkDirty(const VoxelBox& box, uint32_t side);
    // Appends the profile points of a batch of edge crossings of cell size a.
    // Ends are clamped into the view's region.
    void CollectCrossings(uint32_t side, const VoxelReadView& view, const VoxelEdgeCrossing* batch, uint32_t count,
                          uint32_t a);

    const VoxelGrid* Grid() const { return m_grid; }
    const VoxelFaceRecord& Face(uint32_t side) const { return m_faces[side]; }
    const fArray<VoxelBorderProfilePoint>& Profile(uint32_t side) const { return m_profiles[side]; }
    fArray<SkirtBorderSource*>& Sources() { return m_sources; }
    int32_t RangeFrom(uint32_t side) const { return m_ranges[side][0]; }
    int32_t RangeTo(uint32_t side) const { return m_ranges[side][1]; }

private:
    const VoxelGrid* m_grid;
    VoxelLODTree* m_tree;
    VoxelFaceRecord m_faces[4];
    fArray<VoxelBorderProfilePoint> m_profiles[4];
    fArray<SkirtBorderSource*> m_sources;
    int32_t m_ranges[4][2];
};
} // namespace Game::Terrain
