// The terrain editor of one entity: the change list a script is filling, the one pending request
// of the undo system, and a private 64-voxel grid on which previews apply their brushes before the
// surface is extracted on workers and sent to the render side. Invariant: the preview grid and the
// preview state are touched only by the editor's own frame tasks, which the world runs one after
// the other; script calls touch only the current list, and the pending slot only under its mutex.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "undo/OperationComplete.h"

#include <cstdint>

namespace Kestro::Undo
{
class UndoChangeList;
}

namespace Game::Terrain
{
class TerrainBrushOperation;
class TerrainEditChangeList;
class TerrainEditorComponentManager;
class TerrainPreviewBufferPool;
class VoxelGrid;

enum class TerrainEditRequest : int32_t
{
    None = 0,
    Do = 1,
    Undo = 2,
    Preview = 3,
    CancelPreview = 4,
    CommitPreview = 5,
    ClearPreview = 6,
};

class TerrainEditor
{
public:
    // The preview grid: one block of edge 64, voxels -32..32 on each axis.
    static constexpr int32_t kPreviewEdge = 64;

    TerrainEditor(TerrainEditorComponentManager* manager, EntityID entity, int32_t renderRowHandle);
    ~TerrainEditor();
    TerrainEditor(const TerrainEditor&) = delete;
    TerrainEditor& operator=(const TerrainEditor&) = delete;

    // --- the Terrain script class (script thread) ---
    // A new empty list becomes current; a previous current list is dropped.
    void BeginChangeList();
    // Appends an owned operation to the current list; without one the operation is destroyed.
    void AddOperation(TerrainBrushOperation* operation);
    // A current list holding operations becomes an operation of the undo list; the current list
    // is cleared in every case.
    void EndChangeList(Kestro::Undo::UndoChangeList* undoList);
    // Drops any pending request and asks the next preview set to hide the geometry.
    void ClearPreviewRenderGeometry();
    TerrainEditChangeList* CurrentList() const { return m_current; }

    // --- steps of the lists (any thread): a new request replaces a pending one unprocessed ---
    void Request(TerrainEditChangeList* list, Kestro::Undo::CompletionView token, TerrainEditRequest kind);
    TerrainEditRequest PendingKind() const { return m_pendingKind; }

    // --- the frame task sets ---
    // Commit set: a pending do, undo or commit queues the recorded values on the terrain.
    void RunCommitStep();
    // Preview set: a pending preview, cancel or clear.
    void RunPreviewStep();

    EntityID Entity() const { return m_entity; }
    int32_t RenderRowHandle() const { return m_rowHandle; }
    bool PreviewShown() const { return m_previewShown; }
    const VoxelGrid* PreviewGrid() const { return m_previewGrid; }
    const VoxelBox& PreviewRegion() const { return m_previewRegion; }
    const VoxelBox& TerrainRegion() const { return m_terrainRegion; }

private:
    // Moves the pending request out if its kind is one of the set's; false when none was.
    bool TakeRequest(bool commitSet, fRefHandle<TerrainEditChangeList>& list, Kestro::Undo::CompletionView& token,
                     TerrainEditRequest& kind);
    void QueueRecorded(TerrainEditChangeList& list, bool redo, Kestro::Undo::CompletionView token);
    void DoPreviewExtractionTask(TerrainEditChangeList& list);
    // Applies every operation to the preview grid over the region and merges what changed into the
    // list's edits. copyBox: the part of the preview grid that holds the terrain's voxels.
    void ApplyChangeList(TerrainEditChangeList& list, const VoxelBox& region, const int32_t regionOrigin[3],
                         const VoxelBox& copyBox, uint64_t defaultAttributes);
    // Posts 'tepu' with the list's extracted geometry, or with none (hides the preview).
    void PostPreview(const TerrainEditChangeList* list);
    struct ChunkTask;
    static void ExtractChunk(void* task);

    TerrainEditorComponentManager* m_manager;
    EntityID m_entity;
    int32_t m_rowHandle;
    VoxelGrid* m_previewGrid = nullptr;
    VoxelBox m_previewRegion = VoxelBox::Empty();
    VoxelBox m_terrainRegion = VoxelBox::Empty();
    bool m_previewShown = false;
    TerrainEditChangeList* m_current = nullptr;  // one reference

    fTaskMutex m_requestMutex;
    TerrainEditChangeList* m_pendingList = nullptr;  // one reference
    Kestro::Undo::CompletionView m_pendingToken;
    TerrainEditRequest m_pendingKind = TerrainEditRequest::None;

    TerrainPreviewBufferPool* m_buffers = nullptr;  // one reference
};
} // namespace Game::Terrain
