// The terrain editor: script-side list handling, the request slot, and the frame tasks' work:
// queuing recorded values, previewing a list on the private grid, extracting the preview's surface
// in 16-voxel chunks on workers and posting it as 'tepu'.
#include "Src/Game/TerrainEditor/TerrainEditor.h"

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "undo/UndoChangeList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Game::Terrain
{
namespace
{
// Turns script brush strokes on one entity's terrain into previews and recorded, undoable edits.
// The script opens a list, adds operations and hands the list to the undo system, whose steps come
// back through a one-entry request slot. RunPreviewStep and RunCommitStep each take only their own
// kinds from it. A preview copies the terrain under the stroke into a private grid, applies the
// operations there while recording old and new values, then extracts and posts the mesh. Commit,
// do and undo only queue those records, so without a preview that recorded something they write
// nothing.
const Messaging::MessageSizeDeclaration g_terrainEditPreviewMessageSize(kMsg_TerrainEditPreviewUpdateMessage,
                                                    sizeof(TerrainEditPreviewUpdateMessage));

constexpr int32_t kPreviewChunkEdge = 16;

// The step of a queued edit that ends the undo step: the terrain releases it after writing.
class TerrainEditStepCompletion final : public TerrainEditCompletion
{
public:
    // Carries the undo step's token inside the queued edit, so the step ends with the write and
    // not with the queuing.
    explicit TerrainEditStepCompletion(Kestro::Undo::CompletionView v) : view(std::move(v)) {}
    Kestro::Undo::CompletionView view;
};

// A record only this list holds, so that shifting or merging never changes one that a terrain
// still has queued.
TerrainEditRecord* EditorUnshare(TerrainEditRecord* r)
{
    // Trades the caller's reference for one on the result, so the return value must replace the
    // caller's pointer. Null passes through.
    if (!r || r->RefCount() == 1)
        return r;
    auto* copy = new TerrainEditRecord(r->region);
    copy->sampleEdits = r->sampleEdits;
    copy->attributeEdits = r->attributeEdits;
    r->Release();
    return copy;
}

VoxelBox EditorUnion(const VoxelBox& a, const VoxelBox& b)
{
    // An empty box must not stretch the result. Otherwise the gap is included too: [0,4) and [6,9)
    // give [0,9).
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    VoxelBox u;
    for (int k = 0; k < 3; ++k)
    {
        u.min[k] = std::min(a.min[k], b.min[k]);
        u.max[k] = std::max(a.max[k], b.max[k]);
    }
    return u;
}

bool EditorSpansTwo(const VoxelBox& b)
{
    // Boxes exclude their max, so this asks for at least two voxels per axis, the least that
    // encloses a cell. The difference is taken in 64 bits because saturated ends can lie further
    // apart than 32 bits hold.
    for (int a = 0; a < 3; ++a)
        if (int64_t(b.max[a]) - b.min[a] < 2)
            return false;
    return true;
}

// Every stored leaf of a box: its sample and attributes, the values a write near it may drop.
class EditorLeafCapture final : public VoxelRecordConsumer<VoxelLeafRef>
{
public:
    explicit EditorLeafCapture(TerrainEditRecord& old) : m_old(old) {}
    uint32_t Consume(const VoxelLeafRef* records, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const int32_t p[3] = {records[i].x, records[i].y, records[i].z};
            m_old.AddSampleEdit(p, records[i].leaf->sample);
            m_old.AddAttributeEdit(p, records[i].leaf->Attributes());
        }
        return 0;
    }

private:
    TerrainEditRecord& m_old;
};
} // namespace

// One worker's input. It lives on PostPreview's stack, so the batch has to finish before that
// function returns, and the buffer's reference stays with PostPreview.
struct TerrainEditor::ChunkTask
{
    TerrainEditor* editor;
    const TerrainEditChangeList* list;
    const VoxelMeshTables* tables;
    fVector4 offset;
    VoxelExtractionBuffer* buffer;
    VoxelBox box;
};

TerrainEditor::TerrainEditor(TerrainEditorComponentManager* manager, EntityID entity, int32_t renderRowHandle)
    : m_manager(manager), m_entity(entity), m_rowHandle(renderRowHandle)
{
    VoxelTerrainComponentManager* terrains = manager ? manager->Terrains() : nullptr;
    // Without a terrain manager there is no preview grid. DoPreviewExtractionTask then returns
    // early and m_previewShown stays false, which keeps PostPreview from ever reaching the null
    // grid.
    if (terrains)
        m_previewGrid = VoxelGrid::Create(VoxelGridDesc{1, 1, 1, uint32_t(kPreviewEdge), 1.0f}, &terrains->CornerTable());
    const VoxelCellCaseTable* regular = terrains ? terrains->MeshTables().regular : nullptr;
    // Index space for the worst case: 4096 is the 16 * 16 * 16 cells of a chunk, each giving its
    // largest case. The fallback of 15 makes 61440 indices.
    const uint64_t largest = regular && regular->largestIndexCount ? regular->largestIndexCount : 15;
    m_buffers = new TerrainPreviewBufferPool(VoxelTerrainMeshManager::kSurfaceVertices, largest * 4096);
}

TerrainEditor::~TerrainEditor()
{
    if (m_current)
        m_current->Release();
    if (m_pendingList)
        m_pendingList->Release();
    m_pendingToken.Release();
    delete m_previewGrid;
    m_buffers->Release();
}

void TerrainEditor::BeginChangeList()
{
    // A list left open by an earlier call is dropped, with its operations, and never reaches the
    // undo system.
    if (m_current)
        m_current->Release();
    m_current = new TerrainEditChangeList(m_manager, m_entity);
    // The editor's own reference, given back by EndChangeList, by the next BeginChangeList or by
    // the destructor.
    m_current->AddRef();
}

void TerrainEditor::AddOperation(TerrainBrushOperation* operation)
{
    // Ownership passes in either case: with no open list the operation is deleted, so the caller
    // must not touch it afterwards.
    if (!m_current)
    {
        delete operation;
        return;
    }
    m_current->AddOperation(operation);
}

void TerrainEditor::EndChangeList(Kestro::Undo::UndoChangeList* undoList)
{
    if (!m_current)
        return;
    // A stroke without operations leaves no undo entry; the release below then lets the list go.
    if (undoList && m_current->OperationCount() != 0)
        undoList->AddOperation(m_current);
    m_current->Release();
    m_current = nullptr;
}

void TerrainEditor::ClearPreviewRenderGeometry()
{
    // Takes over the slot whatever was waiting in it, a commit or undo included. The replaced
    // step's token is still released, so it does not stay open.
    m_requestMutex.Lock();
    TerrainEditChangeList* dropped = m_pendingList;
    Kestro::Undo::CompletionView droppedToken = std::move(m_pendingToken);
    m_pendingList = nullptr;
    m_pendingKind = TerrainEditRequest::ClearPreview;
    m_requestMutex.Unlock();
    // Released outside the lock: the last release of a list may run its destructor.
    if (dropped)
        dropped->Release();
    droppedToken.Release();
}

void TerrainEditor::Request(TerrainEditChangeList* list, Kestro::Undo::CompletionView token, TerrainEditRequest kind)
{
    // The slot's reference is taken before the list becomes visible to the frame tasks, which may
    // take and release it at once.
    if (list)
        list->AddRef();
    m_requestMutex.Lock();
    // The slot holds one request and the newest wins. A preview filed twice before a frame task
    // runs is carried out once, and the first token is released unserved.
    TerrainEditChangeList* dropped = m_pendingList;
    Kestro::Undo::CompletionView droppedToken = std::move(m_pendingToken);
    m_pendingList = list;
    m_pendingToken = std::move(token);
    m_pendingKind = kind;
    m_requestMutex.Unlock();
    if (dropped)
        dropped->Release();
    // Released after the unlock, so whatever the release sets off does not run under the mutex.
    droppedToken.Release();
}

bool TerrainEditor::TakeRequest(bool commitSet, fRefHandle<TerrainEditChangeList>& list,
                                Kestro::Undo::CompletionView& token, TerrainEditRequest& kind)
{
    // Both frame steps share the slot. A request of the other set stays where it is, and None
    // belongs to neither. When the result is false, kind has not been written and must not be
    // read.
    m_requestMutex.Lock();
    const TerrainEditRequest k = m_pendingKind;
    const bool mine = commitSet ? (k == TerrainEditRequest::Do || k == TerrainEditRequest::Undo ||
                                   k == TerrainEditRequest::CommitPreview)
                                : (k == TerrainEditRequest::Preview || k == TerrainEditRequest::CancelPreview ||
                                   k == TerrainEditRequest::ClearPreview);
    TerrainEditChangeList* taken = nullptr;
    if (mine)
    {
        taken = m_pendingList;
        token = std::move(m_pendingToken);
        kind = k;
        m_pendingList = nullptr;
        m_pendingKind = TerrainEditRequest::None;
    }
    m_requestMutex.Unlock();
    if (taken)
    {
        list = taken;
        taken->Release();  // the handle holds its own reference now
    }
    return mine;
}

void TerrainEditor::RunCommitStep()
{
    fRefHandle<TerrainEditChangeList> list;
    Kestro::Undo::CompletionView token;
    TerrainEditRequest kind;
    if (!TakeRequest(true, list, token, kind) || !list)
        return;
    // Do and CommitPreview both write the new values; only Undo writes the old ones.
    QueueRecorded(*list, kind != TerrainEditRequest::Undo, std::move(token));
}

void TerrainEditor::QueueRecorded(TerrainEditChangeList& list, bool redo, Kestro::Undo::CompletionView token)
{
    TerrainEditRecord* edits = redo ? list.redoEdits : list.undoEdits;
    VoxelTerrainComponentManager* terrains = m_manager->Terrains();
    if (!edits || !terrains)
        return;  // the token goes with this frame: nothing to write
    // This reference is for the queue, which may hold the record beyond this step. That is why a
    // later preview unshares its records before changing them.
    edits->AddRef();
    // The edits are in preview-grid coordinates, so the list's offset has to go with them.
    terrains->QueueEdit(m_entity, edits, list.offset, new TerrainEditStepCompletion(std::move(token)));
}

void TerrainEditor::RunPreviewStep()
{
    fRefHandle<TerrainEditChangeList> list;
    Kestro::Undo::CompletionView token;
    TerrainEditRequest kind;
    if (!TakeRequest(false, list, token, kind))
        return;
    switch (kind)
    {
    case TerrainEditRequest::Preview:
        if (list)
            DoPreviewExtractionTask(*list);
        break;
    case TerrainEditRequest::CancelPreview:
        if (list)
        {
            // Cancelling forgets the recorded values, so a later commit of this list writes
            // nothing until it is previewed again. The drawn geometry stays until a clear request.
            list->SetStatus(kTerrainEditUndecided);
            list->ReleaseEdits();
        }
        break;
    case TerrainEditRequest::ClearPreview:
        // The empty message is posted only if geometry was sent before, so repeated clears cost
        // nothing.
        if (m_previewShown)
        {
            PostPreview(nullptr);
            m_previewShown = false;
        }
        break;
    default:
        break;
    }
    // The token is released as this returns: the step has finished.
}

void TerrainEditor::DoPreviewExtractionTask(TerrainEditChangeList& list)
{
    VoxelTerrainComponentManager* terrains = m_manager->Terrains();
    const VoxelTerrainObject* terrain = terrains ? terrains->GetVoxelTerrain(m_entity) : nullptr;
    const VoxelGrid* source = terrain ? terrain->Grid() : nullptr;
    // Leaves the list's status as it was, since nothing could be tested.
    if (!source || !m_previewGrid)
        return;

    // The union of the operations' bounds as a voxel range of the terrain.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // With no operations lo stays above hi, the range comes out inverted and the size test below
    // blocks the list.
    for (uint64_t i = 0; i < list.OperationCount(); ++i)
    {
        fVector4 a, b;
        list.GetOperation(i)->GetBounds(a, b);
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], a[k]);
            hi[k] = std::max(hi[k], b[k]);
        }
    }
    const float size = source->VoxelSize();
    VoxelBox range;
    for (int k = 0; k < 3; ++k)
    {
        // Rounds outwards to a range that excludes its max. With a voxel size of 0.5, bounds 2.3
        // to 5.1 give floor(4.6) = 4 and ceil(10.2) + 1 = 12, so voxels 4 to 11.
        range.min[k] = VoxelSaturatingToInt32(std::floor(double(lo[k]) / size));
        range.max[k] = VoxelSaturatingToInt32(std::ceil(double(hi[k]) / size) + 1.0);
    }
    if (!EditorSpansTwo(range))
    {
        list.SetStatus(kTerrainEditBlocked);
        return;
    }
    // The terrain's outermost layer of voxels is kept out of every edit.
    const VoxelBox inner = source->Bounds().Grown(-1);
    const VoxelBox clamped = VoxelBox::Intersect(range, inner);
    if (!EditorSpansTwo(clamped))
    {
        // The stroke misses the editable terrain. Removing there changes nothing and may be
        // committed; a list with even one adding operation is blocked.
        bool removal = true;
        for (uint64_t i = 0; i < list.OperationCount(); ++i)
            removal &= list.GetOperation(i)->IsRemoval();
        list.SetStatus(removal ? kTerrainEditCommittable : kTerrainEditBlocked);
        return;
    }
    for (int k = 0; k < 3; ++k)
        if (int64_t(clamped.max[k]) - clamped.min[k] + 2 > kPreviewEdge)
        {
            list.SetStatus(kTerrainEditBlocked);
            return;
        }

    // The copy: the range grown by one inside the terrain, its min corner at the preview grid's.
    const VoxelBox copy = VoxelBox::Intersect(clamped.Grown(1), inner);
    const VoxelBox& previewBounds = m_previewGrid->Bounds();
    const int32_t copySize[3] = {copy.max[0] - copy.min[0], copy.max[1] - copy.min[1], copy.max[2] - copy.min[2]};
    m_previewGrid->CopyRegion(*source, copy.min, previewBounds.min, copySize);
    int32_t offset[3];
    VoxelBox copyInPreview;
    for (int k = 0; k < 3; ++k)
    {
        // With the preview grid starting at 0, a copy from voxel 100 gives offset 100, and a
        // stroke starting at 101 lands on preview voxel 1.
        offset[k] = copy.min[k] - previewBounds.min[k];
        m_previewRegion.min[k] = clamped.min[k] - offset[k];
        m_previewRegion.max[k] = clamped.max[k] - offset[k];
        copyInPreview.min[k] = previewBounds.min[k];
        copyInPreview.max[k] = previewBounds.min[k] + copySize[k];
    }
    // m_terrainRegion and m_previewRegion are the same box in two coordinate systems; PostPreview
    // takes the mesh offset from their difference, so they must be set together.
    m_terrainRegion = clamped;
    // Held edits of earlier previews keep preview coordinates of their own offset: move them to
    // this one before anything merges into them, so commit and undo meet the voxels they recorded.
    list.redoEdits = EditorUnshare(list.redoEdits);
    list.undoEdits = EditorUnshare(list.undoEdits);
    // A voxel at terrain 105 recorded under offset 100 is held as 5; under a new offset of 90 it
    // becomes 15.
    list.ShiftEditsTo(offset);

    ApplyChangeList(list, m_previewRegion, m_terrainRegion.min, copyInPreview, terrain->DefaultAttributes());

    // The diagonal of one voxel: a size of 0.5 gives a margin of about 0.87.
    const float margin = size * std::sqrt(3.0f);
    int32_t status = kTerrainEditCommittable;
    for (uint64_t i = 0; i < list.OperationCount(); ++i)
        if (!list.GetOperation(i)->TestForObstructions(m_manager->Spatial(), margin, kTerrainObstructionFilter))
        {
            status = kTerrainEditBlocked;
            break;
        }
    // Stored before PostPreview, because the chunk workers read the status to choose the highlight
    // colour. A blocked stroke is still shown and keeps its recorded edits.
    list.SetStatus(status);
    PostPreview(&list);
    m_previewShown = true;
}

void TerrainEditor::ApplyChangeList(TerrainEditChangeList& list, const VoxelBox& region, const int32_t regionOrigin[3],
                                    const VoxelBox& copyBox, uint64_t defaultAttributes)
{
    // Operations run in order on the same grid, so each one sees the result of those before it.
    // Within a round the old values must be read before the new ones are written.
    for (uint64_t i = 0; i < list.OperationCount(); ++i)
    {
        auto* fresh = new TerrainEditRecord(region);
        list.GetOperation(i)->Apply(*fresh, *m_previewGrid, region, regionOrigin);
        if (fresh->sampleEdits.IsEmpty() && fresh->attributeEdits.IsEmpty())
        {
            // An operation that changes nothing leaves the list's records as they were.
            fresh->Release();
            continue;
        }
        fresh->SortEdits();
        auto* old = new TerrainEditRecord(region);

        // Sample writes complete the neighbourhoods of voxels that change side and the edit's
        // close drops leaves that no surface cell needs any more: every stored voxel within one
        // of a written one may read differently afterwards. Their values (and paints) are kept
        // whole, so undo restores exactly what the terrain held. Only voxels the copy holds are
        // terrain values; the copy's closing shell is not.
        VoxelBox affected = VoxelBox::Empty();
        for (const VoxelSampleEdit& e : fresh->sampleEdits)
        {
            // Voxel 5 is the box [5,6). Grown by one below it becomes [4,7), which takes in both
            // neighbours.
            const VoxelBox one{{e.x, e.y, e.z}, {e.x + 1, e.y + 1, e.z + 1}};
            affected = EditorUnion(affected, one);
        }
        affected = VoxelBox::Intersect(affected.Grown(1), copyBox);
        {
            // Clipped to the grid, because the region may touch its edge. The view lives in its
            // own block, so it is closed before the edit view opens on the same grid.
            VoxelReadView view(*m_previewGrid, VoxelBox::Intersect(region.Grown(1), m_previewGrid->Bounds()));
            if (!affected.IsEmpty())
            {
                EditorLeafCapture capture(*old);
                view.ForEachLeafInRegion(capture, affected);
            }
            // Written voxels that are not stored read their node's fill.
            for (const VoxelSampleEdit& e : fresh->sampleEdits)
            {
                const int32_t p[3] = {e.x, e.y, e.z};
                VoxelSample stored;
                if (!view.InCoveredBox(p))
                    continue;
                // Stored voxels were already captured by the pass above; only the ones without a
                // leaf are added here.
                if (!view.SampleVoxel(p, stored))
                    old->AddSampleEdit(p, view.ReadValue(p));
            }
        }
        {
            // The block's end closes the edit, and the later read of the final attributes depends
            // on that having happened. Samples go in before attributes, so paint lands on the
            // cells the writes left.
            VoxelEditView edit(*m_previewGrid, region, defaultAttributes);
            for (const VoxelSampleEdit& e : fresh->sampleEdits)
            {
                const int32_t p[3] = {e.x, e.y, e.z};
                if (region.Contains(p))
                    edit.WriteSample(p, e.value);
            }
            for (const VoxelAttributeEdit& e : fresh->attributeEdits)
            {
                const int32_t p[3] = {e.x, e.y, e.z};
                uint64_t previous;
                // Inside affected the sample writes may already have changed what previous
                // returns, and the capture above holds the true old paint. Only cells outside it
                // are recorded here, and only if the write succeeded.
                if (region.Contains(p) &&
                    edit.WriteCellAttributes(p, VoxelAttributeA(e.attributes), VoxelAttributeB(e.attributes), &previous) &&
                    !affected.Contains(p))
                    old->AddAttributeEdit(p, previous);
            }
            // Closing the edit updates the preview grid (sparsification) and tells its listeners.
        }
        old->SortEdits();
        // The attributes a sample write leaves depend on how each leaf came to be (written, or
        // completed around a written one) and on what the terrain held before: the new values
        // carry the attributes of every stored voxel near the writes, so a commit and a later redo
        // leave the same voxels whatever state they start from.
        if (!affected.IsEmpty() && fresh->attributeEdits.IsEmpty())
        {
            VoxelReadView view(*m_previewGrid, VoxelBox::Intersect(region.Grown(1), m_previewGrid->Bounds()));
            TerrainEditRecord after(region);
            EditorLeafCapture capture(after);
            view.ForEachLeafInRegion(capture, affected);
            // Only the attributes are taken over; the samples captured alongside them go away with
            // the temporary record.
            fresh->attributeEdits = after.attributeEdits;
            fresh->SortEdits();
        }

        // Newest new values, oldest old values.
        if (!list.redoEdits)
            list.redoEdits = fresh;
        else
        {
            // If a voxel holds 3, the first operation writes 5 and the second 7, redo ends with 7
            // and undo with 3. The first record of each kind is handed to the list, and later ones
            // are merged and released.
            TerrainEditRecord::MergeNewer(*list.redoEdits, *fresh);
            list.redoEdits->region = EditorUnion(list.redoEdits->region, fresh->region);
            fresh->Release();
        }
        if (!list.undoEdits)
            list.undoEdits = old;
        else
        {
            TerrainEditRecord::MergeOlder(*list.undoEdits, *old);
            list.undoEdits->region = EditorUnion(list.undoEdits->region, old->region);
            old->Release();
        }
    }
}

void TerrainEditor::ExtractChunk(void* p)
{
    // Runs on a worker beside the other chunks. It writes only to its own buffer and only reads
    // the grid and the list, which must not change until the batch has finished.
    auto* task = static_cast<ChunkTask*>(p);
    VoxelExtractionBuffer* buffer = task->buffer;
    if (!buffer || !task->tables)
        return;
    task->editor->m_previewGrid->ExtractSurface(*task->tables, buffer->output, task->box, 1);
    VoxelMeshOutput& out = buffer->output;
    if (out.vertexCount == 0 || !out.attributes)
        return;
    // Read once, so one chunk never mixes two status colours.
    const int32_t status = task->list->Status();
    const uint32_t colour = status == kTerrainEditCommittable ? kTerrainHighlightCommittable
                            : status == kTerrainEditUndecided ? kTerrainHighlightUndecided
                                                              : kTerrainHighlightBlocked;
    // Vertices that no operation marks must read 0, so the whole array is reset before the
    // operations add their highlights.
    for (uint64_t v = 0; v < out.vertexCount; ++v)
        out.attributes[v] = 0;
    for (uint64_t i = 0; i < task->list->OperationCount(); ++i)
        task->list->GetOperation(i)->ApplyPreviewHighlight(colour, task->offset, out.positions, out.attributes,
                                                           out.vertexCount);
}

void TerrainEditor::PostPreview(const TerrainEditChangeList* list)
{
    const float size = m_previewGrid->VoxelSize();
    // Terrain voxels minus preview voxels, scaled to a distance: 101 against 1 gives 100 voxels.
    // Widening to 64 bits before the subtraction avoids overflow.
    const fVector4 offset(float(int64_t(m_terrainRegion.min[0]) - m_previewRegion.min[0]) * size,
                          float(int64_t(m_terrainRegion.min[1]) - m_previewRegion.min[1]) * size,
                          float(int64_t(m_terrainRegion.min[2]) - m_previewRegion.min[2]) * size, 0.0f);
    Messaging::Manager* messages = m_manager->Messages();
    // Without a messaging manager there is no message; the chunks are still extracted, but their
    // buffers are released below.
    TerrainEditPreviewUpdateMessage* message =
        messages ? messages->Create<TerrainEditPreviewUpdateMessage>(m_rowHandle, offset, m_buffers) : nullptr;

    if (list)
    {
        // At most 4 chunks per axis (62 voxels): the records live on this fiber's stack.
        constexpr int32_t kMaxChunks = 4 * 4 * 4;
        ChunkTask tasks[kMaxChunks];
        TaskRecord records[kMaxChunks];
        int32_t n[3];
        for (int k = 0; k < 3; ++k)
            n[k] = std::min((m_previewRegion.max[k] - m_previewRegion.min[k] + 14) / kPreviewChunkEdge, 4);
        const VoxelMeshTables* tables = m_manager->Terrains() ? &m_manager->Terrains()->MeshTables() : nullptr;
        uint32_t count = 0;
        for (int32_t z = 0; z < n[2]; ++z)
            for (int32_t y = 0; y < n[1]; ++y)
                for (int32_t x = 0; x < n[0]; ++x)
                {
                    ChunkTask& t = tasks[count];
                    t.editor = this;
                    t.list = list;
                    t.tables = tables;
                    t.offset = offset;
                    // May be null; ExtractChunk and the collection loop below both skip such a
                    // chunk.
                    t.buffer = m_buffers->pool.Acquire();
                    const int32_t index[3] = {x, y, z};
                    for (int k = 0; k < 3; ++k)
                    {
                        t.box.min[k] = m_previewRegion.min[k] + kPreviewChunkEdge * index[k];
                        // The last voxel only closes the final cell, hence the max - 1. An
                        // 18-voxel region [1,19) splits into [1,17) and [17,18), with no cell
                        // extracted twice.
                        t.box.max[k] = std::min(t.box.min[k] + kPreviewChunkEdge, m_previewRegion.max[k] - 1);
                    }
                    records[count] = TaskRecord{};
                    records[count].function = &ExtractChunk;
                    records[count].userData = &t;
                    records[count].name = "TerrainEditor::DoPreviewExtractionTask";
                    ++count;
                }
        if (TaskScheduler::Get())
        {
            // Waiting is required, since the tasks and records are on this stack and the buffers
            // are read right afterwards. Without a scheduler the same work runs here in turn.
            TaskScheduler::RunBatchAndWait(records, count);
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
                ExtractChunk(&tasks[i]);
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            VoxelExtractionBuffer* b = tasks[i].buffer;
            if (!b)
                continue;
            // The reference from Acquire moves into the message, whose destructor gives it back.
            // An empty chunk is released here at once.
            if (message && b->VertexCount() != 0 && b->IndexCount() != 0)
                message->meshBuffers.PushBack(b);
            else
                b->Release();
        }
    }
    // Posted even with no buffers, which is how a clear, or a stroke that leaves no surface, hides
    // the previous mesh.
    if (message)
        messages->Post(message);
}
} // namespace Game::Terrain
