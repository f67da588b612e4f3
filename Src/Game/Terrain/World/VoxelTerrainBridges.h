// The narrow seams between a terrain and the systems built elsewhere: its static physics body (a
// record of the shape it would carry and of the collector calls each edit makes) and its decal
// system (the changed regions it is handed, the decals removed). Both are recorded here so that
// the program and the tests can see what a terrain asked of them.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <atomic>
#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;

// The terrain's static body: shape kind 9 over the grid, collision mask 0x1FFFFFFF, margin of one
// voxel, motion type 1, at the entity's world transform.
struct VoxelTerrainPhysicsBody
{
    static constexpr uint32_t kShapeKind = 9;
    static constexpr uint32_t kCollisionMask = 0x1FFFFFFF;
    static constexpr uint32_t kMotionType = 1;
    const VoxelGrid* grid = nullptr;
    fTransformQ transform{};
    float margin = 1.0f;
    // Hand-overs to the physics world's body collector, by argument (0, then 1, per sample edit).
    std::atomic<uint32_t> collectorCalls[2] = {0, 0};
};

// What the terrain's decal system is asked per frame. Called under the terrain's region-list lock.
class VoxelTerrainDecalSink
{
public:
    virtual ~VoxelTerrainDecalSink() = default;
    // Marks the chunks overlapping the region with the two flag bytes (surface, transition).
    virtual void MarkRegion(const VoxelBox& region, uint8_t surface, uint8_t transition) = 0;
    virtual void RemoveDecal(uint64_t key) = 0;
    // Rebuilds the marked chunks.
    virtual void Update() = 0;
    virtual uint64_t DecalCount() const = 0;
};

// The stand-in decal system: keeps what it was told.
class VoxelTerrainDecalRecorder final : public VoxelTerrainDecalSink
{
public:
    void MarkRegion(const VoxelBox& region, uint8_t, uint8_t) override { marked.PushBack(region); }
    void RemoveDecal(uint64_t key) override { removed.PushBack(key); }
    void Update() override { ++updates; }
    uint64_t DecalCount() const override { return 0; }

    fArray<VoxelBox> marked;
    fArray<uint64_t> removed;
    uint64_t updates = 0;
};
} // namespace Game::Terrain
