// Mesh ids, extraction jobs and the per-frame extract-and-post of a terrain.
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"

#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cfloat>

namespace Game::Terrain
{
namespace
{
// Turns the mesh requests queued during a frame into one reference-counted update. Requests append
// to a job list per kind; ExtractAndPost gives each job a slot, runs the jobs in parallel, then
// gathers the slots into entries and hands the update to Deliver. Each filled buffer passes from
// pool to slot to entry, and returns to its pool when the last holder releases the update. The job
// lists must not change while tasks run, because tasks read their jobs from them by index.
const Messaging::MessageSizeDeclaration g_vtumSize(kMsg_VoxelTerrainUpdateMessage, sizeof(VoxelTerrainUpdateMessage));

// Worst-case index count: every cell emits the longest index list of the table. Without a table,
// or with a zero maximum, 15 per cell is assumed, so 4096 cells give 61440 indices.
uint64_t MeshIndexCapacity(const VoxelCellCaseTable* table, uint64_t cells)
{
    const uint64_t largest = table ? table->largestIndexCount : 0;
    return cells * (largest ? largest : 15);
}

fVector4 MeshBoxCorner(const int32_t* c, float scale)
{
    return fVector4(float(c[0]) * scale, float(c[1]) * scale, float(c[2]) * scale, 0.0f);
}

// The box of a mesh's vertices (inverted, most positive minimum and most negative maximum, for an
// empty mesh).
void MeshVertexBounds(const VoxelMeshBuffer* mesh, fVector4& lo, fVector4& hi)
{
    const uint64_t n = mesh ? mesh->VertexCount() : 0;
    if (n == 0)
    {
        lo = fVector4(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
        hi = fVector4(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
        return;
    }
    const float* p = mesh->Positions();
    float a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
    for (uint64_t i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k)
        {
            a[k] = std::min(a[k], p[i * 3 + k]);
            b[k] = std::max(b[k], p[i * 3 + k]);
        }
    lo = fVector4(a[0], a[1], a[2], 0.0f);
    hi = fVector4(b[0], b[1], b[2], 0.0f);
}
} // namespace

void VoxelTerrainMeshUpdate::Release()
{
    // The acquire-release order makes writes done by other holders before their release visible to
    // the thread that deletes.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

VoxelTerrainMeshUpdate::~VoxelTerrainMeshUpdate()
{
    for (VoxelTerrainMeshEntry& e : meshes)
        if (e.buffer)
            e.buffer->Release();
    // This can be the last reference to the pools if the manager is already gone, so the buffers
    // above have to be returned first.
    m_pools->Release();
}

VoxelTerrainMeshPools::VoxelTerrainMeshPools(uint64_t surfaceIndices, uint64_t transitionIndices)
    : surface(VoxelTerrainMeshManager::kSurfaceVertices, surfaceIndices),
      transition(VoxelTerrainMeshManager::kTransitionVertices, transitionIndices)
{
}

// The cell counts match one chunk: 16 * 16 * 16 = 4096 for the surface and six faces of 16 * 16,
// or 1536, for the transitions. The new pools start with one reference, which belongs to the
// manager.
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
    // fetch_add returns the old value, so the first id is 1 and 0 can stand for no mesh.
    const uint64_t id = m_nextMeshId.fetch_add(1, std::memory_order_relaxed) + 1;
    m_newMeshes.PushBack(VoxelTerrainNewMesh{id, kind});
    return int64_t(id);
}

void VoxelTerrainMeshManager::RequestSurface(int64_t id, const VoxelBox& box, int32_t scale)
{
    // Clipping can leave an empty box. The job is queued all the same, so the id still gets an
    // entry in the update.
    m_surfaceJobs.PushBack(SurfaceJob{uint64_t(id), VoxelBox::Intersect(box, m_grid->Bounds()), scale});
}

void VoxelTerrainMeshManager::RequestTransition(int64_t id, const VoxelBox& box, int32_t scale, uint8_t transitionMask)
{
    m_transitionJobs.PushBack(
        TransitionJob{uint64_t(id), VoxelBox::Intersect(box, m_grid->Bounds()), scale, int32_t(transitionMask)});
}

void VoxelTerrainMeshManager::RequestSkirtTile(int64_t id, const VoxelBox& box, int32_t scale)
{
    // Not clipped to the grid: this box is in skirt units and is later scaled by the skirt's own
    // scale, not by the voxel size.
    m_skirtJobs.PushBack(SurfaceJob{uint64_t(id), box, scale});
}

void VoxelTerrainMeshManager::RequestSkirtBorder(int64_t id, const VoxelGridBorderStrips* strips, uint32_t side)
{
    // Just the pointer is kept, so the strips must stay alive until ExtractAndPost has run.
    m_borderJobs.PushBack(SkirtBorderJob{uint64_t(id), strips, side});
}

void VoxelTerrainMeshManager::ExtractSkirtTileTask(void* p)
{
    auto* slot = static_cast<TaskSlot*>(p);
    VoxelTerrainMeshManager& m = *slot->manager;
    slot->scratch = m.m_pools->skirt.Acquire();
    const SurfaceJob& job = m.m_skirtJobs[slot->job];
    if (slot->scratch && m.m_skirt)
        m.m_skirt->ExtractTile(*slot->scratch, job.box, job.step);
}

void VoxelTerrainMeshManager::ExtractSkirtBorderTask(void* p)
{
    auto* slot = static_cast<TaskSlot*>(p);
    VoxelTerrainMeshManager& m = *slot->manager;
    slot->scratch = m.m_pools->skirt.Acquire();
    const SkirtBorderJob& job = m.m_borderJobs[slot->job];
    if (slot->scratch && m.m_skirt && job.strips)
        m.m_skirt->ExtractBorder(*slot->scratch, *job.strips, job.side);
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
    // A step below 2 skips extraction, but the slot keeps its buffer and the id still gets an
    // entry.
    if (slot->buffer && !job.box.IsEmpty() && job.step >= 2)
        m.m_grid->ExtractTransition(*m.m_tables, slot->buffer->output, job.box, uint32_t(job.step),
                                    uint8_t(job.faceMask));
}

void VoxelTerrainMeshManager::ExtractAndPost()
{
    const uint64_t counts[4] = {m_surfaceJobs.Count(), m_transitionJobs.Count(), m_skirtJobs.Count(),
                                m_borderJobs.Count()};
    const uint64_t jobs = counts[0] + counts[1] + counts[2] + counts[3];
    if (m_newMeshes.IsEmpty() && m_released.IsEmpty() && jobs == 0)
        return;
    // The update starts with one reference, held here until Deliver gives it up.
    auto* update = new VoxelTerrainMeshUpdate(m_pools);
    update->newMeshes = static_cast<fArray<VoxelTerrainNewMesh>&&>(m_newMeshes);
    update->releasedMeshes = static_cast<fArray<uint64_t>&&>(m_released);
    // Fresh arrays leave both lists empty whatever state the move left them in.
    m_newMeshes = fArray<VoxelTerrainNewMesh>();
    m_released = fArray<uint64_t>();

    if (m_taskSlots.Count() < jobs)
    {
        // Growth has to finish before the loop below stores slot addresses in the records, since
        // resizing may move the slots.
        m_taskSlots.Resize(jobs);
        m_taskRecords.Resize(jobs);
    }
    static constexpr void (*kTasks[4])(void*) = {&ExtractSurfaceTask, &ExtractTransitionTask, &ExtractSkirtTileTask,
                                                 &ExtractSkirtBorderTask};
    static constexpr const char* kTaskNames[4] = {
        "VoxelTerrainMeshManager::ExtractSurfaceTask", "VoxelTerrainMeshManager::ExtractTransitionTask",
        "VoxelTerrainMeshManager::ExtractSkirtTileTask", "VoxelTerrainMeshManager::ExtractSkirtBorderTask"};
    // i runs on across the kinds while j restarts for each. Counts of 2, 1, 0, 1 put surface jobs
    // in slots 0 and 1, the transition in slot 2 and the border in slot 3, with job indices 0, 1,
    // 0, 0.
    uint64_t i = 0;
    for (uint32_t kind = 0; kind < 4; ++kind)
        for (uint64_t j = 0; j < counts[kind]; ++j, ++i)
        {
            m_taskSlots[i] = TaskSlot{this, uint32_t(j), JobKind(kind), nullptr, nullptr};
            TaskRecord& r = m_taskRecords[i];
            r = TaskRecord{};
            r.function = kTasks[kind];
            r.userData = &m_taskSlots[i];
            r.name = kTaskNames[kind];
        }
    if (jobs)
    {
        if (TaskScheduler::Get())
        {
            TaskScheduler::RunBatchAndWait(m_taskRecords.Data(), uint32_t(jobs));
        }
        else
        {
            // Without a scheduler the same records run one after another on the calling thread.
            for (uint64_t k = 0; k < jobs; ++k)
                m_taskRecords[k].function(m_taskRecords[k].userData);
        }
    }

    update->meshes.Reserve(jobs);
    const float voxel = m_grid->VoxelSize();
    // Gathering in slot order after the wait keeps the order of entries independent of which task
    // finished first.
    for (uint64_t k = 0; k < jobs; ++k)
    {
        const TaskSlot& slot = m_taskSlots[k];
        // The entry takes over the task's reference.
        switch (slot.kind)
        {
        case kSurfaceJob:
        case kTransitionJob:
        {
            const bool transition = slot.kind == kTransitionJob;
            const VoxelBox& box = transition ? m_transitionJobs[slot.job].box : m_surfaceJobs[slot.job].box;
            const uint64_t id = transition ? m_transitionJobs[slot.job].id : m_surfaceJobs[slot.job].id;
            // The bounds come from the clipped box, not from the vertices. The buffer may be null
            // if the pool had none to give, and the entry is added even then.
            update->meshes.PushBack(
                VoxelTerrainMeshEntry{id, MeshBoxCorner(box.min, voxel), MeshBoxCorner(box.max, voxel), slot.buffer});
            break;
        }
        case kSkirtTileJob:
        case kSkirtBorderJob:
        {
            // A tile's bounds are its job box in the skirt's world scale; a border's are those of
            // its vertices, inverted when it made none.
            const bool tile = slot.kind == kSkirtTileJob;
            const uint64_t id = tile ? m_skirtJobs[slot.job].id : m_borderJobs[slot.job].id;
            // The two empty initialisers are the bounds, which are filled in just below.
            VoxelTerrainMeshEntry entry{id, {}, {}, slot.scratch};
            if (tile)
            {
                const float scale = m_skirt ? m_skirt->Scale() : voxel;
                entry.boundsMin = MeshBoxCorner(m_skirtJobs[slot.job].box.min, scale);
                entry.boundsMax = MeshBoxCorner(m_skirtJobs[slot.job].box.max, scale);
            }
            else
                MeshVertexBounds(slot.scratch, entry.boundsMin, entry.boundsMax);
            update->meshes.PushBack(entry);
            break;
        }
        }
    }
    // The lists are emptied only now because the gathering loop still reads ids and boxes through
    // them.
    m_surfaceJobs.Resize(0);
    m_transitionJobs.Resize(0);
    m_skirtJobs.Resize(0);
    m_borderJobs.Resize(0);
    Deliver(update);
}

// Consumes the caller's reference. Each receiver gets one of its own, so with both a message and a
// sink the count can go 1, 2, 3 and then back to 2.
void VoxelTerrainMeshManager::Deliver(VoxelTerrainMeshUpdate* update)
{
    if (m_messages)
    {
        // Taken before the message exists, because the message's destructor releases it and a
        // receiver may do so as soon as it is posted.
        update->AddRef();
        if (auto* message = m_messages->Create<VoxelTerrainUpdateMessage>(m_renderHandle, update))
            m_messages->Post(message);
        else
        {
            // No message took over the reference, so it is given back here. The sink below still
            // receives the update.
            update->Release();
            ++m_droppedUpdates;
        }
    }
    if (m_sink)
    {
        update->AddRef();
        m_sink->TakeUpdate(m_renderHandle, update);
    }
    // With neither messages nor a sink, this is the last reference: the update is destroyed and
    // its buffers go back to the pools.
    update->Release();
}
} // namespace Game::Terrain
