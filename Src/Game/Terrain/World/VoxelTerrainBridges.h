// The narrow seam between a terrain and its decal system (the changed regions it is handed, the
// decals removed), with a recording system for tests that only look at the calls.
#pragma once

#include "Src/Game/Park/ParkTerrainDecals.h"
#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace Game::Terrain
{
// The terrain's decal system: decals added and removed by key (the park bounds, the paths), and
// what it is asked per frame. Every call is made under the terrain's region-list lock.
class VoxelTerrainDecalSink : public VoxelTerrainDecalSystem
{
public:
    virtual ~VoxelTerrainDecalSink() = default;
    // Marks the chunks overlapping the region with the two flag bytes (surface, transition).
    virtual void MarkRegion(const VoxelBox& region, uint8_t surface, uint8_t transition) = 0;
    // Rebuilds the marked chunks.
    virtual void Update() = 0;
    virtual uint64_t DecalCount() const = 0;
    // Decal meshes built so far (0 for systems that build none).
    virtual uint64_t BuiltMeshes() const { return 0; }
};

// A decal system that keeps what it was told (tests that only look at the calls).
class VoxelTerrainDecalRecorder final : public VoxelTerrainDecalSink
{
public:
    int64_t AddDecal(const TerrainDecalEdge*, uint32_t edgeCount, const TerrainDecalMaterial&, float, float) override
    {
        ++m_live;
        edges += edgeCount;
        return ++m_lastKey;
    }
    void RemoveDecal(int64_t key) override
    {
        if (key > 0 && key <= m_lastKey && m_live)
            --m_live;
        removed.PushBack(uint64_t(key));
    }
    void MarkRegion(const VoxelBox& region, uint8_t, uint8_t) override { marked.PushBack(region); }
    void Update() override { ++updates; }
    uint64_t DecalCount() const override { return m_live; }

    fArray<VoxelBox> marked;
    fArray<uint64_t> removed;
    uint64_t updates = 0;
    uint64_t edges = 0;

private:
    int64_t m_lastKey = 0;
    uint64_t m_live = 0;
};
} // namespace Game::Terrain
