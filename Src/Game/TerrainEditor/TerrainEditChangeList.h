// One terrain stroke as an undoable operation: the brush operations a script added, in order, and
// the voxel values the list's previews recorded: the newest new value and the oldest old value of
// every voxel it changed. Steps only file a request with the entity's editor, found anew each time
// through (manager, entity); the editor's frame tasks carry them out. Commit, do and undo never
// re-run the brushes: they queue the recorded values on the terrain.
// Threading: operations are added on the script thread before the list is handed to the undo
// system; status is read by the undo system and written by the preview task (atomic); the edits
// and the offset are touched only by the editor's frame tasks.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "undo/Operation.h"

#include <atomic>
#include <cstdint>

namespace Game::Terrain
{
class TerrainBrushOperation;
class TerrainEditRecord;
class TerrainEditorComponentManager;

enum TerrainEditStatus : int32_t
{
    kTerrainEditCommittable = 0,
    kTerrainEditBlocked = 1,
    kTerrainEditUndecided = 2,
};

class TerrainEditChangeList final : public Kestro::Undo::Operation
{
public:
    TerrainEditChangeList(TerrainEditorComponentManager* manager, EntityID entity);

    // Takes ownership; the status becomes undecided.
    void AddOperation(TerrainBrushOperation* operation);
    uint64_t OperationCount() const { return m_operations.Count(); }
    const TerrainBrushOperation* GetOperation(uint64_t i) const { return m_operations[i]; }

    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    Kestro::Undo::CommitCheck CanCommitPreview() override;

    int32_t Status() const { return m_status.load(std::memory_order_acquire); }
    void SetStatus(int32_t status) { m_status.store(status, std::memory_order_release); }
    EntityID Entity() const { return m_entity; }

    // --- the editor's frame tasks only ---
    // The recorded new and old values in preview-grid coordinates of the current offset (null
    // until a preview changed something); each holds one reference.
    TerrainEditRecord* redoEdits = nullptr;
    TerrainEditRecord* undoEdits = nullptr;
    // Added to preview-grid coordinates to give terrain coordinates.
    int32_t offset[3] = {0, 0, 0};
    // Drops both edit records.
    void ReleaseEdits();
    // Moves the held edits (and their regions) to a new offset, so that every held edit shares the
    // offset the next merge and the next queued step use.
    void ShiftEditsTo(const int32_t newOffset[3]);

protected:
    ~TerrainEditChangeList() override;

private:
    enum Kind : int32_t
    {
        kDo = 1,
        kUndo = 2,
        kPreview = 3,
        kCancelPreview = 4,
        kCommitPreview = 5,
    };
    void File(Kestro::Undo::CompletionView view, int32_t kind);

    TerrainEditorComponentManager* m_manager;
    EntityID m_entity;
    fArray<TerrainBrushOperation*> m_operations;
    std::atomic<int32_t> m_status{kTerrainEditCommittable};
};
} // namespace Game::Terrain
