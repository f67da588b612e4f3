// The decal mesh manager's update: regions and sources collected, one task per region with
// sources, results moved into the update, the update posted.
#include "Src/Game/Terrain/World/VoxelTerrainDecalMeshManager.h"

#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::Terrain
{
namespace
{
// Gathers the decal mesh changes of one terrain and hands them on as a single reference-counted
// update. The calls run in order: BeginUpdate, then for each piece BeginPiece, PieceType and
// EndPiece, then EndUpdate. Regions and sources lie in two flat arrays, a region naming its
// sources by index range, and results use the same index as sources, which lets region tasks write
// side by side. Scratch blocks are the state that tasks share under a lock; they outlive the
// update and are reused.
const Messaging::MessageSizeDeclaration g_vtduSize(kMsg_VoxelTerrainDecalUpdateMessage, sizeof(VoxelTerrainDecalUpdateMessage));
} // namespace

VoxelTerrainDecalMeshUpdate::~VoxelTerrainDecalMeshUpdate()
{
    // The update owns the meshes in its entries, so a receiver that keeps one must null the
    // entry's pointer first.
    for (MeshEntry& e : meshes)
        delete e.mesh;
}

void VoxelTerrainDecalMeshUpdate::Release()
{
    // Acquire-release ordering makes the other holders' writes visible to the thread that drops
    // the last reference and deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

VoxelTerrainDecalMeshManager::VoxelTerrainDecalMeshManager(int32_t renderHandle, Messaging::Manager* messages, const VoxelGrid* grid,
                                                           const VoxelMeshTables* tables, VoxelTerrainDecalUpdateSink* sink)
    : m_renderHandle(renderHandle), m_messages(messages), m_grid(grid), m_tables(tables), m_sink(sink)
{
}

VoxelTerrainDecalMeshManager::~VoxelTerrainDecalMeshManager()
{
    for (DecalBuildResult& r : m_results)
    {
        delete r.surface;
        delete r.transition;
    }
    if (m_update)
        m_update->Release();
    // Every block is in this list, lent out or idle; the free list holds second pointers to the
    // same blocks and must not be deleted too.
    for (DecalBuildScratch* s : m_allScratch)
        delete s;
}

uint64_t VoxelTerrainDecalMeshManager::DroppedBatches() const
{
    // Takes no scratch lock, so call it while no region task is running.
    uint64_t n = 0;
    for (DecalBuildScratch* s : m_allScratch)
        n += s->droppedBatches;
    return n;
}

void VoxelTerrainDecalMeshManager::BeginUpdate()
{
    // An update that was begun but never ended is dropped here.
    if (m_update)
        m_update->Release();
    m_update = VoxelTerrainDecalMeshUpdate::Create();
}

void VoxelTerrainDecalMeshManager::RegisterMesh(int64_t id, const DecalTypeKey& key)
{
    if (m_update)
        m_update->newMeshes.PushBack(VoxelTerrainDecalMeshUpdate::NewMesh{uint64_t(id), key});
}

void VoxelTerrainDecalMeshManager::ReleaseMesh(int64_t id)
{
    if (m_update)
        m_update->releasedMeshes.PushBack(uint64_t(id));
}

void VoxelTerrainDecalMeshManager::BeginPiece(const DecalPiece*, const VoxelBox& box, uint32_t faceMask, int32_t scale, bool hasSurface)
{
    // The source range starts empty and EndPiece closes it: with 5 sources already stored, a piece
    // adding 3 goes from [5, 5) to [5, 8).
    m_regions.PushBack(Region{DecalBuildRegion{box, faceMask, scale, uint8_t(hasSurface)}, m_sources.Count(), m_sources.Count()});
}

void VoxelTerrainDecalMeshManager::PieceType(const DecalPieceType* type, bool rebuildSurface, bool rebuildTransition)
{
    if (!type)
        return;
    // Keeps pointers to the type and its decal array, not copies, so both must stay alive and
    // unmoved until EndUpdate returns.
    m_sources.PushBack(Source{type, DecalBuildSource{type->decals.Data(), uint32_t(type->decals.Count()), uint8_t(rebuildSurface),
                                                     uint8_t(rebuildTransition)}});
}

void VoxelTerrainDecalMeshManager::EndPiece()
{
    if (!m_regions.IsEmpty())
        m_regions[m_regions.Count() - 1].endSource = m_sources.Count();
}

DecalBuildScratch* VoxelTerrainDecalMeshManager::TakeScratch()
{
    std::lock_guard<std::mutex> hold(m_scratchLock);
    if (!m_freeScratch.IsEmpty())
    {
        DecalBuildScratch* s = m_freeScratch[m_freeScratch.Count() - 1];
        m_freeScratch.Erase(m_freeScratch.Count() - 1);
        return s;
    }
    auto* s = new (std::nothrow) DecalBuildScratch();
    if (s)
        m_allScratch.PushBack(s);
    return s;
}

void VoxelTerrainDecalMeshManager::GiveScratch(DecalBuildScratch* s)
{
    std::lock_guard<std::mutex> hold(m_scratchLock);
    m_freeScratch.PushBack(s);
}

void VoxelTerrainDecalMeshManager::RunRegion(uint64_t r)
{
    const Region& region = m_regions[r];
    const uint32_t count = uint32_t(region.endSource - region.firstSource);
    DecalBuildSource sources[64];
    DecalBuildScratch* scratch = TakeScratch();
    if (!scratch || !m_grid || !m_tables)
    {
        if (scratch)
            GiveScratch(scratch);
        // The region's results stay empty, yet EndUpdate still makes entries for its sources.
        return;
    }
    // Sources go through in runs that fit the stack list; each run reads the same block.
    for (uint32_t first = 0; first < count; first += 64)
    {
        // With 150 sources the runs start at 0, 64 and 128 and hold 64, 64 and 22.
        const uint32_t n = count - first < 64 ? count - first : 64;
        for (uint32_t i = 0; i < n; ++i)
            sources[i] = m_sources[region.firstSource + first + i].build;
        // Each source writes the result at its own index, and region ranges do not overlap, so the
        // result array needs no lock.
        BuildDecalRegion(*m_grid, *m_tables, region.build, sources, n, m_results.Data() + region.firstSource + first, *scratch);
    }
    GiveScratch(scratch);
}

void VoxelTerrainDecalMeshManager::DoDecalUpdateTask(void* arg)
{
    const Task* t = static_cast<const Task*>(arg);
    t->manager->RunRegion(t->region);
}

void VoxelTerrainDecalMeshManager::EndUpdate()
{
    // 1. A task for every region with sources.
    m_tasks.Clear();
    for (uint64_t r = 0; r < m_regions.Count(); ++r)
        if (m_regions[r].firstSource < m_regions[r].endSource)
            m_tasks.PushBack(Task{this, r});
    // 2. Results for every source, the tasks run, the meshes moved into the update.
    if (!m_tasks.IsEmpty())
    {
        m_results.Clear();
        // Filled to full size before any task starts, because tasks write through its data pointer
        // and growth could move it.
        for (uint64_t i = 0; i < m_sources.Count(); ++i)
            m_results.PushBack(DecalBuildResult::Empty());
        m_records.Resize(m_tasks.Count());
        for (uint64_t i = 0; i < m_tasks.Count(); ++i)
        {
            m_records[i] = TaskRecord{};
            m_records[i].function = &DoDecalUpdateTask;
            // The task list is complete by now, so this address holds until the batch has
            // finished.
            m_records[i].userData = &m_tasks[i];
            m_records[i].name = "VoxelTerrainDecalMeshManager::DoDecalUpdateTask";
        }
        if (TaskScheduler::Get())
        {
            TaskScheduler::RunBatchAndWait(m_records.Data(), uint32_t(m_records.Count()));
        }
        else
            for (Task& t : m_tasks)
                RunRegion(t.region);
        for (uint64_t i = 0; i < m_sources.Count(); ++i)
        {
            const Source& s = m_sources[i];
            DecalBuildResult& r = m_results[i];
            // Moves one mesh out of the result into an entry. A requested rebuild that produced no
            // mesh still gets its entry, with a null mesh. Surface and transition share the
            // result's bounds.
            auto entry = [&](int64_t id, TerrainDecalMesh*& mesh) {
                VoxelTerrainDecalMeshUpdate::MeshEntry e{uint64_t(id), {}, {}, mesh};
                for (int a = 0; a < 4; ++a)
                {
                    e.boundsMin[a] = r.boundsMin[a];
                    e.boundsMax[a] = r.boundsMax[a];
                }
                if (mesh)
                    m_builtMeshes.fetch_add(1, std::memory_order_relaxed);
                // Cleared so that the deletes after both calls cannot free a mesh the update now
                // owns.
                mesh = nullptr;
                if (m_update)
                    m_update->meshes.PushBack(e);
                else
                    delete e.mesh;
            };
            if (s.build.rebuildSurface)
                entry(s.type->surfaceMeshId, r.surface);
            if (s.build.rebuildTransition)
                entry(s.type->transitionMeshId, r.transition);
            // A mesh built for a part the source did not ask for has no entry to go to.
            delete r.surface;
            delete r.transition;
            r.surface = r.transition = nullptr;
        }
    }
    // 3. Nothing of this update is kept.
    m_regions.Clear();
    m_sources.Clear();
    m_results.Clear();
    m_tasks.Clear();
    // 4, 5. Posted when it says anything; the manager's reference goes.
    if (m_update && !m_update->IsEmpty())
    {
        if (m_messages)
        {
            // This reference is for the message; it is given back below when no message could be
            // made.
            m_update->AddRef();
            if (auto* message = m_messages->Create<VoxelTerrainDecalUpdateMessage>(m_renderHandle, m_update))
            {
                m_messages->Post(message);
                m_posted.fetch_add(1, std::memory_order_relaxed);
            }
            else
                m_update->Release();
        }
        if (m_sink)
        {
            // The sink gets a reference of its own, separate from the message's.
            m_update->AddRef();
            m_sink->TakeDecalUpdate(m_renderHandle, m_update);
            if (!m_messages)
                m_posted.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Drops the reference held since BeginUpdate; if nobody else took one, the update and its
    // meshes are freed here.
    if (m_update)
        m_update->Release();
    m_update = nullptr;
}
} // namespace Game::Terrain
