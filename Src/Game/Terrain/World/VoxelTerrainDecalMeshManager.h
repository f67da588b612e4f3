// A terrain's decal mesh manager: told by the decal set which blocks to rebuild with the piece types
// (sources) on each, it builds their decal meshes in one task per block and posts them with the
// announced and withdrawn mesh ids in a 'vtdu' update. Invariant: an update exists from
// BeginUpdate to the end of EndUpdate; a block task writes only its own sources' results.
#pragma once

#include "Src/Game/Terrain/TerrainDecalMeshBuilder.h"
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Messaging
{
class Manager;
}

namespace Game::Terrain
{
struct VoxelMeshTables;

// What one update tells the render side. Counted; the last release frees the meshes and the
// materials' references.
class VoxelTerrainDecalMeshUpdate
{
public:
    struct NewMesh
    {
        uint64_t id;
        DecalTypeKey material;
    };
    struct MeshEntry
    {
        uint64_t id;
        float boundsMin[4];
        float boundsMax[4];
        TerrainDecalMesh* mesh;  // owned; null clears the surface
    };

    static VoxelTerrainDecalMeshUpdate* Create() { return new VoxelTerrainDecalMeshUpdate(); }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    bool IsEmpty() const { return newMeshes.IsEmpty() && releasedMeshes.IsEmpty() && meshes.IsEmpty(); }

    fArray<NewMesh> newMeshes;
    fArray<uint64_t> releasedMeshes;
    fArray<MeshEntry> meshes;

private:
    VoxelTerrainDecalMeshUpdate() = default;
    ~VoxelTerrainDecalMeshUpdate();
    std::atomic<int32_t> m_refs{1};
};

// 'vtdu': the terrain's render handle and one reference to an update.
class VoxelTerrainDecalUpdateMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("vtdu");
    VoxelTerrainDecalUpdateMessage(const MessageTypeInfo& type, int32_t handle, VoxelTerrainDecalMeshUpdate* u)
        : Message(type), renderHandle(handle), update(u)
    {
    }
    ~VoxelTerrainDecalUpdateMessage() override
    {
        if (update)
            update->Release();
    }
    int32_t renderHandle;
    VoxelTerrainDecalMeshUpdate* update;
};

// Where updates go without a message manager (tests, tools): told with one reference.
class VoxelTerrainDecalUpdateSink
{
public:
    virtual ~VoxelTerrainDecalUpdateSink() = default;
    virtual void TakeDecalUpdate(int32_t renderHandle, VoxelTerrainDecalMeshUpdate* update) = 0;
};

class VoxelTerrainDecalMeshManager final : public VoxelTerrainDecalMeshRequests
{
public:
    // Grid and tables are not owned and outlive the manager; messages and sink may be null.
    VoxelTerrainDecalMeshManager(int32_t renderHandle, Messaging::Manager* messages, const VoxelGrid* grid,
                                 const VoxelMeshTables* tables, VoxelTerrainDecalUpdateSink* sink = nullptr);
    ~VoxelTerrainDecalMeshManager() override;

    void BeginUpdate() override;
    void RegisterMesh(int64_t id, const DecalTypeKey& key) override;
    void ReleaseMesh(int64_t id) override;
    void BeginPiece(const DecalPiece* piece, const VoxelBox& box, uint32_t faceMask, int32_t scale, bool hasSurface) override;
    void PieceType(const DecalPieceType* type, bool rebuildSurface, bool rebuildTransition) override;
    void EndPiece() override;
    void EndUpdate() override;

    uint64_t PostedUpdates() const { return m_posted.load(std::memory_order_relaxed); }
    uint64_t BuiltMeshes() const { return m_builtMeshes.load(std::memory_order_relaxed); }
    uint64_t DroppedBatches() const;

private:
    struct Region
    {
        DecalBuildRegion build;
        uint64_t firstSource;
        uint64_t endSource;
    };
    struct Source
    {
        const DecalPieceType* type;
        DecalBuildSource build;
    };
    struct Task
    {
        VoxelTerrainDecalMeshManager* manager;
        uint64_t region;
    };
    static void DoDecalUpdateTask(void* arg);
    void RunRegion(uint64_t r);
    DecalBuildScratch* TakeScratch();
    void GiveScratch(DecalBuildScratch* s);

    int32_t m_renderHandle;
    Messaging::Manager* m_messages;
    const VoxelGrid* m_grid;
    const VoxelMeshTables* m_tables;
    VoxelTerrainDecalUpdateSink* m_sink;
    VoxelTerrainDecalMeshUpdate* m_update = nullptr;
    fArray<Region> m_regions;
    fArray<Source> m_sources;
    fArray<DecalBuildResult> m_results;
    fArray<Task> m_tasks;
    fArray<TaskRecord> m_records;
    // One scratch per task running at once; kept between updates.
    std::mutex m_scratchLock;
    fArray<DecalBuildScratch*> m_freeScratch;
    fArray<DecalBuildScratch*> m_allScratch;
    std::atomic<uint64_t> m_posted{0};
    std::atomic<uint64_t> m_builtMeshes{0};
};
} // namespace Game::Terrain
