// The terrain's collision shape (kind 9) and the static body that carries it. No triangle of the
// terrain is kept for physics: a pair builds the iso-surface of just the cells around the other
// body, tests each triangle with the maths library's shape tests and hands the contacts to the
// pair's sink in bursts. Collide only reads the grid and the cell table; any worker may run it.
#pragma once

#include "simulation/physics/PhysicsBody.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
struct VoxelCellCaseTable;

class VoxelTerrainShape final : public fPhysics::Shape
{
public:
    static constexpr uint32_t kCollisionMask = 0x1FFFFFFF;
    static constexpr int32_t kMargin = 1;

    // Neither is owned; both outlive the shape.
    VoxelTerrainShape(const VoxelGrid* grid, const VoxelCellCaseTable* regular);

    bool IsConvex() const override { return false; }
    bool IsCompound() const override { return false; }
    bool CanCollide() const override { return true; }
    uint32_t SubShapeCount() const override { return 0; }
    // min = grid min x voxel size, max = (grid max - 1) x voxel size.
    fAABB LocalBounds() const override;
    float BoundingRadius() const override;
    bool HasVolume() const override { return true; }
    void CastRay(const fRay&, uint32_t& hit, float&) const override { hit = 0; }
    void Collide(const fPhysics::RigidBody& other, fPhysics::ContactSink& sink, uint32_t& count) const override;
    void CastShape(const fPhysics::RigidBody&, const fVector3&, uint32_t& hit) const override { hit = 0; }
    bool IsMutable() const override { return false; }
    void MassBox(fVector4 out[2]) const override;
    bool HasMass() const override { return false; }
    bool IsSensor() const override { return false; }

    const VoxelGrid* Grid() const { return m_grid; }
    int32_t Margin() const { return m_margin; }

private:
    const VoxelGrid* m_grid;
    const VoxelCellCaseTable* m_regular;
    int32_t m_margin = kMargin;
};

// The terrain's body: motion type 1 at the terrain entity's transform, never moved, with the
// terrain shape at an identity offset.
class VoxelTerrainBody final : public fPhysics::RigidBody
{
public:
    static constexpr uint32_t kMotionType = 1;
    static constexpr uint32_t kTerrainFlags = 0x200 | 0x40000000;

    // The body takes the shape's creation reference.
    VoxelTerrainBody(const fTransform& transform, VoxelTerrainShape* shape);
    const VoxelTerrainShape* TerrainShape() const { return static_cast<const VoxelTerrainShape*>(GetShape()); }
};
} // namespace Game::Terrain
