// The terrain editor manager: editors by entity, their preview render rows and the frame sets.
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/spatial/SpatialDatabase.h"

namespace Game::Terrain
{
namespace
{
// Keeps a map from entity to the editor it owns, and gives every editor a render handle that also
// names its row in the preview table. Init passes the world's services on through SetServices;
// adding and removing components then keeps map, handles and table in step. Each frame set turns
// the map into one task per editor, and a flag in the task picks the commit or the preview step.
// Shutdown deletes the editors before it detaches the table from messaging, back end and world.
constexpr uint32_t kEditorTaskFlags = 0x20000000u;
}

TerrainEditorComponentManager::TerrainEditorComponentManager() : ComponentManagerBase(fStringA("TerrainEditor"))
{
    m_renderTable = new TerrainEditPreviewRenderTable();
}

TerrainEditorComponentManager::~TerrainEditorComponentManager()
{
    // Shutdown still uses the render table, so it has to run before the delete. If it already ran,
    // the editor map is empty and no editor is deleted twice.
    Shutdown();
    delete m_renderTable;
}

void TerrainEditorComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    // Only the game's own managers answer to these names here (else they are stand-ins).
    auto* terrains = set ? dynamic_cast<VoxelTerrainComponentManager*>(FindComponentManagerByName(*set, "VoxelTerrain"))
                         : nullptr;
    auto* spatial = set ? dynamic_cast<SpatialDatabase*>(FindComponentManagerByName(*set, "SpatialDatabase")) : nullptr;
    SetServices(world ? world->GetMessageManager() : nullptr, terrains, spatial);
    // The previews' materials come from the editors' asset packages; their draws go to the views
    // of the back end that draws the terrain.
    m_renderTable->SetWorld(world);
    if (WorldSceneGraph* sceneGraph = world ? world->GetSceneGraph() : nullptr)
    {
        m_renderHandles.Attach(sceneGraph->Table(), sceneGraph->Backend(), "terrain editor");
        m_renderTable->AttachBackend(sceneGraph->Backend());
    }
}

void TerrainEditorComponentManager::SetServices(Messaging::Manager* messages, VoxelTerrainComponentManager* terrains,
                                                const SpatialDatabase* spatial)
{
    // The table is attached again only when the messaging manager changes; a repeated call with
    // the same one just refreshes the other two pointers.
    if (m_messages != messages)
    {
        m_renderTable->Detach();
        m_renderTable->Attach(messages);
    }
    m_messages = messages;
    m_terrains = terrains;
    m_spatial = spatial;
}

void TerrainEditorComponentManager::Shutdown()
{
    for (auto& node : m_editors)
    {
        // The handle is read from the editor, so it must be given back before the editor is
        // deleted.
        m_renderHandles.Remove(uint32_t(node.value->RenderRowHandle()));
        delete node.value;
    }
    m_editors.Clear();
    if (m_renderTable)
    {
        m_renderTable->ReleaseRenderResources();
        m_renderTable->Detach();
        m_renderTable->AttachBackend(nullptr);
        m_renderTable->SetWorld(nullptr);
    }
    // With this null, a later SetServices with the same manager counts as a change and attaches
    // the table again.
    m_messages = nullptr;
}

bool TerrainEditorComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
        if (!AddComponentToEntity(row.entity, static_cast<const TerrainEditorSpec*>(row.spec), error))
            return false;
    return true;
}

bool TerrainEditorComponentManager::AddComponentToEntity(EntityID entity, const TerrainEditorSpec* spec, fStringA* error)
{
    // Checked before a handle or row is made, so a refused duplicate leaves nothing to undo.
    if (m_editors.Find(entity))
    {
        if (error)
            *error = fStringA("Entity already has a terrain editor");
        return false;
    }
    const int32_t row = int32_t(m_renderHandles.Add(entity));
    m_renderTable->AddRow(row, spec ? spec->materialName : nullptr, entity);
    m_editors.Insert(entity, new TerrainEditor(this, entity, row));
    return true;
}

void TerrainEditorComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
    {
        // An entity without an editor is skipped, which also covers one listed twice.
        TerrainEditor** found = m_editors.Find(entity);
        if (!found)
            continue;
        m_renderTable->RemoveRow((*found)->RenderRowHandle());
        m_renderHandles.Remove(uint32_t((*found)->RenderRowHandle()));
        delete *found;
        m_editors.Erase(entity);
    }
}

TerrainEditor* TerrainEditorComponentManager::GetTerrainEditor(EntityID entity) const
{
    TerrainEditor* const* found = m_editors.Find(entity);
    return found ? *found : nullptr;
}

void TerrainEditorComponentManager::RunEditorTask(void* p)
{
    auto* task = static_cast<EditorTask*>(p);
    if (task->commitSet)
        task->editor->RunCommitStep();
    else
        task->editor->RunPreviewStep();
}

void TerrainEditorComponentManager::RunSet(bool commitSet)
{
    const uint64_t n = m_editors.Size();
    if (n == 0)
        return;
    // The arrays grow but never shrink: after a frame with 5 editors, one with 2 fills and runs
    // only the first 2 records. Growing comes before the loop because the records keep pointers
    // into m_tasks.
    if (m_tasks.Count() < n)
    {
        m_tasks.Resize(n);
        m_taskRecords.Resize(n);
    }
    uint64_t i = 0;
    for (auto& node : m_editors)
    {
        m_tasks[i] = EditorTask{node.value, commitSet};
        TaskRecord& r = m_taskRecords[i];
        // Records are reused between sets, so each is reset to drop what the last run left in it.
        r = TaskRecord{};
        r.function = &RunEditorTask;
        r.userData = &m_tasks[i];
        r.name = commitSet ? "TerrainEditor::UpdateFirstStep" : "TerrainEditor::UpdateSecondStep";
        r.flags = kEditorTaskFlags;
        ++i;
    }
    if (TaskScheduler::Get())
    {
        TaskScheduler::RunBatchAndWait(m_taskRecords.Data(), uint32_t(n));
    }
    else
    {
        // Without a scheduler the same tasks run here one by one, so the set is still finished on
        // return.
        for (uint64_t k = 0; k < n; ++k)
            RunEditorTask(&m_tasks[k]);
    }
}
EntityID TerrainEditorComponentManager::FirstEditorEntity() const
{
    EntityID first = 0;
    // Map order is not relied on, so every key is compared. Keys 7, 3, 9 give 7, then 3, and stay
    // at 3.
    for (auto& node : m_editors)
        if (first == 0 || node.key < first)
            first = node.key;
    return first;
}
} // namespace Game::Terrain
