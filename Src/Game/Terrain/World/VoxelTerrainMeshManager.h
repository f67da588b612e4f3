// A terrain's mesh manager: hands out mesh ids, queues the LOD tree's extraction requests, runs them
// once per frame as parallel fiber tasks and posts the filled buffers to the render side in one
// 'vtum' update. Invariant: one update announces a mesh (newMeshes) no later than its first
// geometry. Threading: requests come only from the terrain's frame step, so the job lists have no
// lock; the id counter is atomic; each task touches only its own slot.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelExtractionBufferPool.h"
#include "Src/Game/Terrain/VoxelScratchMeshPool.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Game::Terrain
{
class VoxelGrid;
struct VoxelMeshTables;

enum VoxelTerrainMeshKind : uint32_t
{
    kVoxelTerrainMeshTerrain = 0,
    kVoxelTerrainMeshSkirt = 1,
};

struct VoxelTerrainNewMesh
{
    uint64_t id;
    uint32_t kind;
};

struct VoxelTerrainMeshEntry
{
    uint64_t id;
    fVector4 boundsMin;
    fVector4 boundsMax;
    VoxelMeshBuffer* buffer;  // one counted reference
};

// The buffer pools of one mesh manager. Counted: the manager and every update that still holds
// buffers keep them, so an update that outlives its terrain (still queued, or held by the render
// side) gives its buffers back into live pools.
class VoxelTerrainMeshPools
{
public:
    VoxelTerrainMeshPools(uint64_t surfaceIndices, uint64_t transitionIndices);
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    VoxelExtractionBufferPool surface;
    VoxelExtractionBufferPool transition;
    VoxelScratchMeshPool skirt;  // skirt tiles and border strips

private:
    ~VoxelTerrainMeshPools() = default;
    std::atomic<int32_t> m_refCount{1};
};

// One frame's changes of a terrain's meshes. Counted: the message and whoever reads it hold it;
// the last release gives every buffer back to its pool, then lets go of the pools.
class VoxelTerrainMeshUpdate
{
public:
    explicit VoxelTerrainMeshUpdate(VoxelTerrainMeshPools* pools) : m_pools(pools) { m_pools->AddRef(); }
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    fArray<VoxelTerrainNewMesh> newMeshes;
    fArray<uint64_t> releasedMeshes;
    fArray<VoxelTerrainMeshEntry> meshes;

private:
    ~VoxelTerrainMeshUpdate();
    VoxelTerrainMeshPools* m_pools;
    std::atomic<int32_t> m_refCount{1};
};

// 'vtum': the render handle of the terrain and one reference to an update.
class VoxelTerrainUpdateMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("vtum");
    VoxelTerrainUpdateMessage(const MessageTypeInfo& type, int32_t handle, VoxelTerrainMeshUpdate* u)
        : Message(type), renderHandle(handle), update(u)
    {
    }
    ~VoxelTerrainUpdateMessage() override
    {
        if (update)
            update->Release();
    }
    int32_t renderHandle;
    VoxelTerrainMeshUpdate* update;
};

// Where an update goes when the manager has no message manager (tests, tools): told on the
// frame step's fiber, given one reference.
class VoxelTerrainUpdateSink
{
public:
    virtual ~VoxelTerrainUpdateSink() = default;
    virtual void TakeUpdate(int32_t renderHandle, VoxelTerrainMeshUpdate* update) = 0;
};

class VoxelTerrainMeshManager final : public VoxelTerrainMeshRequests, public VoxelTerrainSkirtRequests
{
public:
    // Vertex capacity of a surface buffer: the edges of one chunk of 16^3 cells.
    static constexpr uint64_t kSurfaceVertices = 3 * 16 * 17 * 17;
    // Six faces of 2112 full-resolution and 544 half-resolution edges.
    static constexpr uint64_t kTransitionVertices = 6 * 2656;

    // Neither the grid, the tables nor the messaging are owned; all outlive the manager.
    VoxelTerrainMeshManager(int32_t renderHandle, Messaging::Manager* messages, const VoxelGrid* grid,
                            const VoxelMeshTables* tables, VoxelTerrainUpdateSink* sink = nullptr);
    ~VoxelTerrainMeshManager() override;
    VoxelTerrainMeshManager(const VoxelTerrainMeshManager&) = delete;
    VoxelTerrainMeshManager& operator=(const VoxelTerrainMeshManager&) = delete;

    int64_t NewMeshId() override { return NewId(kVoxelTerrainMeshTerrain); }
    void RequestSurface(int64_t id, const VoxelBox& box, int32_t scale) override;
    void ReleaseMesh(int64_t id) override { m_released.PushBack(uint64_t(id)); }
    int64_t NewTransitionMeshId() override { return NewId(kVoxelTerrainMeshTerrain); }
    void RequestTransition(int64_t id, const VoxelBox& box, int32_t scale, uint8_t transitionMask) override;
    void ReleaseTransitionMesh(int64_t id) override { m_released.PushBack(uint64_t(id)); }
    // The skirt's ids are of kind 1. Its tile and border jobs are extracted from the skirt given
    // to SetSkirt (jobs queued while there is none yield empty meshes).
    int64_t NewSkirtMeshId() override { return NewId(kVoxelTerrainMeshSkirt); }
    void RequestSkirtTile(int64_t id, const VoxelBox& box, int32_t scale) override;
    void RequestSkirtBorder(int64_t id, const VoxelGridBorderStrips* strips, uint32_t side) override;
    void ReleaseSkirtMesh(int64_t id) override { m_released.PushBack(uint64_t(id)); }
    // Not owned; null detaches it. The skirt must stay unchanged while ExtractAndPost runs.
    void SetSkirt(const VoxelTerrainSkirt* skirt) { m_skirt = skirt; }

    // Runs every queued job as a fiber task (one batch, one counter, one wait), gathers the
    // buffers in the order surface, transition, skirt tile, skirt border, each in request order,
    // and posts one update.
    // Nothing is posted when nothing was requested or released. Call from a task fiber or a
    // thread without one (the wait then spins).
    void ExtractAndPost();

    // Where updates go besides the messages (null for nowhere).
    void SetSink(VoxelTerrainUpdateSink* sink) { m_sink = sink; }

    uint64_t PendingJobs() const
    {
        return m_surfaceJobs.Count() + m_transitionJobs.Count() + m_skirtJobs.Count() + m_borderJobs.Count();
    }
    uint64_t IssuedIds() const { return m_nextMeshId.load(std::memory_order_relaxed); }
    // Updates that could not be posted (no message block): their meshes are dropped.
    uint64_t DroppedUpdates() const { return m_droppedUpdates; }
    VoxelExtractionBufferPool& SurfacePool() { return m_pools->surface; }
    VoxelExtractionBufferPool& TransitionPool() { return m_pools->transition; }

private:
    struct SurfaceJob
    {
        uint64_t id;
        VoxelBox box;
        int32_t step;
    };
    struct TransitionJob
    {
        uint64_t id;
        VoxelBox box;
        int32_t step;
        int32_t faceMask;
    };
    struct SkirtBorderJob
    {
        uint64_t id;
        const VoxelGridBorderStrips* strips;
        uint32_t side;
    };
    enum JobKind : uint32_t
    {
        kSurfaceJob,
        kTransitionJob,
        kSkirtTileJob,
        kSkirtBorderJob,
    };
    // One task's slot: its job, the buffer it filled (an extraction buffer or a scratch mesh).
    struct TaskSlot
    {
        VoxelTerrainMeshManager* manager;
        uint32_t job;
        JobKind kind;
        VoxelExtractionBuffer* buffer;
        VoxelScratchMesh* scratch;
    };
    int64_t NewId(uint32_t kind);
    static void ExtractSurfaceTask(void* slot);
    static void ExtractTransitionTask(void* slot);
    static void ExtractSkirtTileTask(void* slot);
    static void ExtractSkirtBorderTask(void* slot);
    void Deliver(VoxelTerrainMeshUpdate* update);

    const VoxelGrid* m_grid;
    const VoxelMeshTables* m_tables;
    Messaging::Manager* m_messages;
    VoxelTerrainUpdateSink* m_sink;
    int32_t m_renderHandle;
    VoxelTerrainMeshPools* m_pools;
    std::atomic<uint64_t> m_nextMeshId{0};
    fArray<VoxelTerrainNewMesh> m_newMeshes;
    fArray<uint64_t> m_released;
    fArray<SurfaceJob> m_surfaceJobs;
    fArray<TransitionJob> m_transitionJobs;
    fArray<SurfaceJob> m_skirtJobs;
    fArray<SkirtBorderJob> m_borderJobs;
    const VoxelTerrainSkirt* m_skirt = nullptr;
    // Task records and slots of a frame's jobs: owned and reused, grown when a frame needs more.
    fArray<TaskRecord> m_taskRecords;
    fArray<TaskSlot> m_taskSlots;
    uint64_t m_droppedUpdates = 0;
};
} // namespace Game::Terrain
