// Placement part operations: do, undo, preview and its cancel and commit, over one part.
#include "Src/Game/Placement/PlacementPartOperation.h"

namespace Game::PlacementLib
{
namespace
{
// Applies one data change to one part and keeps what is needed to take it back. Do and Undo are
// the same exchange in Run with the redo and undo data swapped, while a preview changes only the
// part's current data until it is committed or cancelled. The part is looked up by id on each
// call, because it may have been released and erased in between.
PlacementPartDataRef CloneOrNone(const PlacementPartDataRef& data) { return data ? data->Clone() : PlacementPartDataRef(); }
} // namespace

PlacementPartOperation::PlacementPartOperation(uint8_t partKind, PlacementPartManager* manager, int32_t placementID,
                                               const PlacementPartDataRef& redoData)
    : m_manager(manager), m_placementID(placementID), m_redoData(redoData), m_partKind(partKind)
{
}

PlacementPartRef PlacementPartOperation::PartForOperation()
{
    if (m_manager->PlacementPartExists(m_placementID))
        if (PlacementPartRef part = m_manager->GetPart(m_placementID))
            return part;
    // Undoing a removal can find no part under the id, so one of the stored kind is made again
    // under the same id.
    return m_partKind ? m_manager->CreateEntityPart(m_placementID) : m_manager->CreateDataPart(m_placementID);
}

void PlacementPartOperation::ReleaseIfEmpty(PlacementPart* part)
{
    if (!part->HasCommittedData() && !part->HasCurrentData())
        m_manager->ReleasePart(part);
}

void PlacementPartOperation::Run(PlacementPartDataRef& apply, PlacementPartDataRef& opposite)
{
    PlacementPartRef part = PartForOperation();
    // This has to happen before Commit replaces the committed data. Doing A on an empty id stores
    // none for undo; undoing it then stores a copy of A for redo and leaves the part empty, so it
    // is released.
    opposite = CloneOrNone(part->GetCommittedData());
    part->SetCurrentData(apply);
    part->Commit();
    ReleaseIfEmpty(part.Get());
    apply = PlacementPartDataRef();
}

void PlacementPartOperation::Do(Kestro::Undo::CompletionView view)
{
    Run(m_redoData, m_undoData);
    view.Release();
}

void PlacementPartOperation::Undo(Kestro::Undo::CompletionView view)
{
    Run(m_undoData, m_redoData);
    view.Release();
}

void PlacementPartOperation::Preview(Kestro::Undo::CompletionView view)
{
    PlacementPartRef part = PartForOperation();
    m_undoData = CloneOrNone(part->GetCommittedData());
    // Without a Commit the current and committed data differ, which the entity's update sees as a
    // preview.
    part->SetCurrentData(m_redoData);
    m_previewing = true;
    view.Release();
}

void PlacementPartOperation::CancelPreview(Kestro::Undo::CompletionView view)
{
    if (PlacementPartRef part = m_manager->GetPart(m_placementID))
    {
        // A part made only for the preview had no committed data, so both its handles end up empty
        // here and it is released.
        part->SetCurrentData(m_undoData);
        part->Commit();
        ReleaseIfEmpty(part.Get());
    }
    m_previewing = false;
    view.Release();
}

void PlacementPartOperation::CommitPreview(Kestro::Undo::CompletionView view)
{
    PlacementPartRef part = PartForOperation();
    part->Commit();
    ReleaseIfEmpty(part.Get());
    // The applied data now lives in the part; a later Undo fills the redo data again from a copy
    // of it.
    m_redoData = PlacementPartDataRef();
    m_previewing = false;
    view.Release();
}

Kestro::Undo::CommitCheck PlacementPartOperation::CanCommitPreview()
{
    PlacementPartRef part = m_manager->GetPart(m_placementID);
    // The commit state is passed on by its number, so the values of the two enums have to stay in
    // step. With no part there is nothing to object.
    return part ? Kestro::Undo::CommitCheck(part->GetCommitState()) : Kestro::Undo::CommitCheck::Yes;
}

void PlacementPartOperation::SetRedoData(const PlacementPartDataRef& data)
{
    m_redoData = data;
    ReapplyPreview();
}

void PlacementPartOperation::ReapplyPreview()
{
    // Outside a preview the new data simply waits for the next Do or Preview.
    if (!m_previewing)
        return;
    if (PlacementPartRef part = m_manager->GetPart(m_placementID))
        part->SetCurrentData(m_redoData);
}
} // namespace Game::PlacementLib
