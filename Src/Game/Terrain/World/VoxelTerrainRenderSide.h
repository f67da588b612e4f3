// What the terrain manager needs of its render side: it is attached to the world's messages (the
// 'vtum' and 'vtdu' receivers), told when a terrain's render handle starts and ends, and asked
// for the mesh counts the terrain's park line reports. Any thread may ask for counts.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}
class SceneGraphComponentHandler;
class World;

namespace Game::Terrain
{
struct VoxelTerrainSpec;

struct VoxelTerrainKindTotals
{
    uint64_t meshes = 0;
    uint64_t vertices = 0;
    uint64_t triangles = 0;
};

class VoxelTerrainRenderCounts
{
public:
    virtual ~VoxelTerrainRenderCounts() = default;
    // Totals over the handle's meshes of one kind.
    virtual VoxelTerrainKindTotals Totals(int32_t renderHandle, uint32_t kind) const = 0;
    // The mesh's counts; false when the render side has no such mesh.
    virtual bool Counts(int32_t renderHandle, uint64_t id, uint64_t& vertices, uint64_t& indices) const = 0;
};

class VoxelTerrainRenderSide : public VoxelTerrainRenderCounts
{
public:
    // Receives the world's terrain messages until Detach (or destruction).
    virtual void Attach(Messaging::Manager* messages) = 0;
    virtual void Detach() = 0;
    // The world whose resources the terrains' materials come from (null: none).
    virtual void SetWorld(World*) {}
    // A terrain's render handle was issued: its render object is made from the spec (which only
    // lasts the call).
    virtual void AddTerrain(int32_t renderHandle, EntityID entity, const VoxelTerrainSpec& spec) = 0;
    // A terrain left the render-side table: its render object and surfaces go.
    virtual void RemoveTerrain(int32_t renderHandle) = 0;
    // The terrain kind's handler of a world's render component table (the backend takes it), or
    // null: then the manager adds and removes its terrains directly. Its additions carry a
    // VoxelTerrainLifetimeRecord.
    virtual SceneGraphComponentHandler* CreateTableHandler() { return nullptr; }
    // From now on the handler's records reach no render object (the manager is shutting down).
    virtual void UnlinkTableHandler() {}
};
} // namespace Game::Terrain
