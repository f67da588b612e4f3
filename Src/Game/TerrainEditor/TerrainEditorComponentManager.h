// "TerrainEditor": at most one terrain editor per entity, the preview render table (the headless
// render side of the previews) and the two per-frame task sets, one fiber task per editor each.
// Threading: additions and removals come from the entity manager's processing and the script
// thread's lookups, never while the frame task sets run; the sets run one after the other.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "render/views/RenderHandleRecords.h"

#include <cstdint>

class SpatialDatabase;
class World;

namespace Messaging
{
class Manager;
}

namespace Game::Terrain
{
class TerrainEditor;
class TerrainEditPreviewRenderTable;
class VoxelTerrainComponentManager;

// The component's specification: the material that draws the preview.
struct TerrainEditorSpec
{
    const char* materialName;
};
static_assert(sizeof(TerrainEditorSpec) == 8, "the TerrainEditor specification is one string");

class TerrainEditorComponentManager final : public ComponentManagerBase
{
public:
    TerrainEditorComponentManager();
    ~TerrainEditorComponentManager() override;

    // Finds the world's messaging, the "VoxelTerrain" and "SpatialDatabase" managers, and attaches
    // the preview render table to the messaging.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(TerrainEditorSpec)); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // What Init finds, for worlds and tests alike; any may be null.
    void SetServices(Messaging::Manager* messages, VoxelTerrainComponentManager* terrains, const SpatialDatabase* spatial);

    // "Entity already has a terrain editor" when it has one.
    bool AddComponentToEntity(EntityID entity, const TerrainEditorSpec* spec, fStringA* error);
    TerrainEditor* GetTerrainEditor(EntityID entity) const;
    uint64_t EditorCount() const { return m_editors.Size(); }
    // The lowest entity that has an editor (0 for none): the one an edit's terrain stroke goes to.
    EntityID FirstEditorEntity() const;

    // The two sets of GameWorld::RunFrameTasks_TerrainEditor: each one batch, one task per editor
    // in map order, waited for before returning.
    void RunCommitSet() { RunSet(true); }
    void RunPreviewSet() { RunSet(false); }

    Messaging::Manager* Messages() const { return m_messages; }
    VoxelTerrainComponentManager* Terrains() const { return m_terrains; }
    const SpatialDatabase* Spatial() const { return m_spatial; }
    TerrainEditPreviewRenderTable* RenderTable() const { return m_renderTable; }

private:
    struct EditorTask
    {
        TerrainEditor* editor;
        bool commitSet;
    };
    static void RunEditorTask(void* task);
    void RunSet(bool commitSet);

    fHashMap<EntityID, TerrainEditor*> m_editors;
    Messaging::Manager* m_messages = nullptr;
    VoxelTerrainComponentManager* m_terrains = nullptr;
    const SpatialDatabase* m_spatial = nullptr;
    TerrainEditPreviewRenderTable* m_renderTable = nullptr;
    RenderHandleRecords m_renderHandles;
    // Task records and arguments of a set: owned, reused, grown when editors outnumber them.
    fArray<TaskRecord> m_taskRecords;
    fArray<EditorTask> m_tasks;
};
} // namespace Game::Terrain
