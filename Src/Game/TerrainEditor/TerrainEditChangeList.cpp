// The change list's undo steps (requests to its editor) and its recorded edits.
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"

#include <algorithm>

namespace Game::Terrain
{
namespace
{
// Gathers the brush operations for one terrain entity and turns undo steps into requests to that
// entity's editor; it writes no voxels itself. The five steps all go through File, which either
// passes the completion view to the editor or drops it by returning. Adding an operation makes the
// status undecided, which holds back Do, Undo and CommitPreview until it becomes committable. The
// redo and undo records store coordinates relative to offset, so the two must move together
// through ShiftEditsTo.
int32_t ChangeListShiftCoordinate(int32_t v, int64_t by)
{
    // Added in 64 bits so the sum cannot wrap: 2147483640 moved by 100 stops at 2147483647. A
    // clamped coordinate does not return to its old value when shifted back.
    return int32_t(std::clamp<int64_t>(int64_t(v) + by, INT32_MIN, INT32_MAX));
}

void ChangeListShiftRecord(TerrainEditRecord& r, const int64_t by[3])
{
    for (VoxelSampleEdit& e : r.sampleEdits)
    {
        e.x = ChangeListShiftCoordinate(e.x, by[0]);
        e.y = ChangeListShiftCoordinate(e.y, by[1]);
        e.z = ChangeListShiftCoordinate(e.z, by[2]);
    }
    for (VoxelAttributeEdit& e : r.attributeEdits)
    {
        e.x = ChangeListShiftCoordinate(e.x, by[0]);
        e.y = ChangeListShiftCoordinate(e.y, by[1]);
        e.z = ChangeListShiftCoordinate(e.z, by[2]);
    }
    // An empty region covers no voxels, so its bounds are left as they are.
    if (r.region.IsEmpty())
        return;
    for (int a = 0; a < 3; ++a)
    {
        r.region.min[a] = ChangeListShiftCoordinate(r.region.min[a], by[a]);
        r.region.max[a] = ChangeListShiftCoordinate(r.region.max[a], by[a]);
    }
}
} // namespace

TerrainEditChangeList::TerrainEditChangeList(TerrainEditorComponentManager* manager, EntityID entity)
    : m_manager(manager), m_entity(entity)
{
}

TerrainEditChangeList::~TerrainEditChangeList()
{
    // The list owns its operations from AddOperation on.
    for (TerrainBrushOperation* op : m_operations)
        delete op;
    ReleaseEdits();
}

void TerrainEditChangeList::AddOperation(TerrainBrushOperation* operation)
{
    if (!operation)
        return;
    m_operations.PushBack(operation);
    // An earlier decision was made without this operation, so it no longer holds.
    SetStatus(kTerrainEditUndecided);
}

void TerrainEditChangeList::ReleaseEdits()
{
    if (redoEdits)
        redoEdits->Release();
    if (undoEdits)
        undoEdits->Release();
    // Cleared so that a later call, such as the destructor's, does not release the same references
    // twice.
    redoEdits = nullptr;
    undoEdits = nullptr;
}

void TerrainEditChangeList::ShiftEditsTo(const int32_t newOffset[3])
{
    // Old minus new keeps offset plus coordinate constant: an edit at 10 under offset 100 becomes
    // 14 under offset 96, and both give 110.
    const int64_t by[3] = {int64_t(offset[0]) - newOffset[0], int64_t(offset[1]) - newOffset[1],
                           int64_t(offset[2]) - newOffset[2]};
    if (by[0] || by[1] || by[2])
    {
        // The shift keeps every record's order: all coordinates move by the same amounts.
        if (redoEdits)
            ChangeListShiftRecord(*redoEdits, by);
        if (undoEdits)
            ChangeListShiftRecord(*undoEdits, by);
    }
    for (int a = 0; a < 3; ++a)
        offset[a] = newOffset[a];
}

void TerrainEditChangeList::File(Kestro::Undo::CompletionView view, int32_t kind)
{
    // A list without operations changes nothing: its steps end at once (the view goes here).
    if (m_operations.IsEmpty())
        return;
    // Do, undo and commit only act on a decided, committable preview.
    if ((kind == kDo || kind == kUndo || kind == kCommitPreview) && Status() != kTerrainEditCommittable)
        return;
    // Without a manager or an editor the step ends here like one of an empty list, and the view is
    // dropped.
    TerrainEditor* editor = m_manager ? m_manager->GetTerrainEditor(m_entity) : nullptr;
    if (!editor)
        return;
    editor->Request(this, std::move(view), TerrainEditRequest(kind));
}

void TerrainEditChangeList::Do(Kestro::Undo::CompletionView view)
{
    File(std::move(view), kDo);
}

void TerrainEditChangeList::Undo(Kestro::Undo::CompletionView view)
{
    File(std::move(view), kUndo);
}

void TerrainEditChangeList::Preview(Kestro::Undo::CompletionView view)
{
    File(std::move(view), kPreview);
}

void TerrainEditChangeList::CancelPreview(Kestro::Undo::CompletionView view)
{
    // Not held back by the status, so a blocked or undecided preview can be cancelled too.
    File(std::move(view), kCancelPreview);
}

void TerrainEditChangeList::CommitPreview(Kestro::Undo::CompletionView view)
{
    File(std::move(view), kCommitPreview);
}

Kestro::Undo::CommitCheck TerrainEditChangeList::CanCommitPreview()
{
    // Agrees with File, where the steps of an empty list end at once.
    if (m_operations.IsEmpty())
        return Kestro::Undo::CommitCheck::Yes;
    // Converts by number, so the status values and the CommitCheck values must stay in step.
    return Kestro::Undo::CommitCheck(Status());
}
} // namespace Game::Terrain
