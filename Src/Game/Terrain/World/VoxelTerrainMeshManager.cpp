// Mesh ids, extraction jobs and the per-frame extract-and-post of a terrain.
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"

#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game::Terrain
{
namespace
{
const Messaging::MessageSizeDeclaration g_vtumSize(kMsg_VoxelTerrainUpdateMessage, sizeof(VoxelTerrainUpdateMessage));

uint64_t MeshIndexCapacity(const VoxelCellCaseTable* table, uint64_t cells)
{
    const uint64_t largest = table ? table->largestIndexCount : 0;
    return cells * (largest ? largest : 15);
}

fVector4 MeshBoxCorner(const int32_t* c, float scale)
{
    return fVector4(float(c[0]) * scale, float(c[1]) * scale, float(c[2]) * scale, 0.0f);
}
} // namespace

void VoxelTerrainMeshUpdate::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

VoxelTerrainMeshUpdate::~VoxelTerrainMeshUpdate()
{
    for (VoxelTerrainMeshEntry& e : meshes)
        if (e.buffer)
            e.buffer->Release();
    m_pools->Release();
}

VoxelTerrainMeshPools::VoxelTerrainMeshPools(uint64_t surfaceIndices, uint64_t transitionIndices)
    : surface(VoxelTerrainMeshManager::kSurfaceVertices, surfaceIndices),
      transition(VoxelTerrainMeshManager::kTransitionVertices, transitionIndices)
{
}

VoxelTerrainMeshManager::VoxelTerrainMeshManager(int32_t renderHandle, Messaging::Manager* messages, const VoxelGrid* grid,
                                                 const VoxelMeshTables* tables, VoxelTerrainUpdateSink* sink)
    : m_grid(grid), m_tables(tables), m_messages(messages), m_sink(sink), m_renderHandle(renderHandle),
      m_pools(new VoxelTerrainMeshPools(MeshIndexCapacity(tables ? tables->regular : nullptr, 4096),
                                        MeshIndexCapacity(tables ? tables->transition : nullptr, 1536)))
{
}

VoxelTerrainMeshManager::~VoxelTerrainMeshManager()
{
    m_pools->Release();
}

int64_t VoxelTerrainMeshManager::NewId(uint32_t kind)
{
    const uint64_t id = m_nextMeshId.fetch_add(1, std::memory_order_relaxed) + 1;
    m_newMeshes.PushBack(VoxelTerrainNewMesh{id, kind});
    return int64_t(id);
}

void VoxelTerrainMeshManager::RequestSurface(int64_t id, const VoxelBox& box, int32_t scale)
{
    m_surfaceJobs.PushBack(SurfaceJob{uint64_t(id), VoxelBox::Intersect(box, m_grid->Bounds()), scale});
}

void VoxelTerrainMeshManager::RequestTransition(int64_t id, const VoxelBox& box, int32_t scale, uint8_t transitionMask)
{
    m_transitionJobs.PushBack(
        TransitionJob{uint64_t(id), VoxelBox::Intersect(box, m_grid->Bounds()), scale, int32_t(transitionMask)});
}

void VoxelTerrainMeshManager::ExtractSurfaceTask(void* p)
{
    auto* slot = static_cast<TaskSlot*>(p);
    VoxelTerrainMeshManager& m = *slot->manager;
    slot->buffer = m.m_pools->surface.Acquire();
    const SurfaceJob& job = m.m_surfaceJobs[slot->job];
    // An empty clipped box still yields an (empty) mesh, which the render side applies as such.
    if (slot->buffer && !job.box.IsEmpty())
        m.m_grid->ExtractSurface(*m.m_tables, slot->buffer->output, job.box, uint32_t(job.step));
}

void VoxelTerrainMeshManager::ExtractTransitionTask(void* p)
{
    auto* slot = static_cast<TaskSlot*>(p);
    VoxelTerrainMeshManager& m = *slot->manager;
    slot->buffer = m.m_pools->transition.Acquire();
    const TransitionJob& job = m.m_transitionJobs[slot->job];
    if (slot->buffer && !job.box.IsEmpty() && job.step >= 2)
        m.m_grid->ExtractTransition(*m.m_tables, slot->buffer->output, job.box, uint32_t(job.step),
                                    uint8_t(job.faceMask));
}

void VoxelTerrainMeshManager::ExtractAndPost()
{
    const uint64_t surfaces = m_surfaceJobs.Count(), transitions = m_transitionJobs.Count();
    if (m_newMeshes.IsEmpty() && m_released.IsEmpty() && surfaces == 0 && transitions == 0)
        return;
    auto* update = new VoxelTerrainMeshUpdate(m_pools);
    update->newMeshes = static_cast<fArray<VoxelTerrainNewMesh>&&>(m_newMeshes);
    update->releasedMeshes = static_cast<fArray<uint64_t>&&>(m_released);
    m_newMeshes = fArray<VoxelTerrainNewMesh>();
    m_released = fArray<uint64_t>();

    const uint64_t jobs = surfaces + transitions;
    if (m_taskSlots.Count() < jobs)
    {
        m_taskSlots.Resize(jobs);
        m_taskRecords.Resize(jobs);
    }
    for (uint64_t i = 0; i < jobs; ++i)
    {
        const bool transition = i >= surfaces;
        m_taskSlots[i] = TaskSlot{this, uint32_t(transition ? i - surfaces : i), transition, nullptr};
        TaskRecord& r = m_taskRecords[i];
        r = TaskRecord{};
        r.function = transition ? &ExtractTransitionTask : &ExtractSurfaceTask;
        r.userData = &m_taskSlots[i];
        r.name = transition ? "VoxelTerrainMeshManager::ExtractTransitionTask" : "VoxelTerrainMeshManager::ExtractSurfaceTask";
    }
    if (jobs)
    {
        if (TaskScheduler::Get())
        {
            TaskCounter counter;
            TaskScheduler::ScheduleBatch(m_taskRecords.Data(), uint32_t(jobs), &counter);
            TaskScheduler::WaitForCounter(&counter);
        }
        else
        {
            for (uint64_t i = 0; i < jobs; ++i)
                m_taskRecords[i].function(m_taskRecords[i].userData);
        }
    }

    update->meshes.Reserve(jobs);
    const float voxel = m_grid->VoxelSize();
    for (uint64_t i = 0; i < jobs; ++i)
    {
        const TaskSlot& slot = m_taskSlots[i];
        const VoxelBox& box = slot.transition ? m_transitionJobs[slot.job].box : m_surfaceJobs[slot.job].box;
        const uint64_t id = slot.transition ? m_transitionJobs[slot.job].id : m_surfaceJobs[slot.job].id;
        // The entry takes over the task's reference.
        update->meshes.PushBack(
            VoxelTerrainMeshEntry{id, MeshBoxCorner(box.min, voxel), MeshBoxCorner(box.max, voxel), slot.buffer});
    }
    m_surfaceJobs.Resize(0);
    m_transitionJobs.Resize(0);
    Deliver(update);
}

void VoxelTerrainMeshManager::Deliver(VoxelTerrainMeshUpdate* update)
{
    if (m_messages)
    {
        update->AddRef();
        if (auto* message = m_messages->Create<VoxelTerrainUpdateMessage>(m_renderHandle, update))
            m_messages->Post(message);
        else
        {
            update->Release();
            ++m_droppedUpdates;
        }
    }
    if (m_sink)
    {
        update->AddRef();
        m_sink->TakeUpdate(m_renderHandle, update);
    }
    update->Release();
}
} // namespace Game::Terrain
