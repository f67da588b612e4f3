// The undo operation through which editors change a placement part: it holds the data to apply
// (redo) and, once run, the data that takes the part back (undo). Each run clones the part's
// committed data for the opposite direction; none as data removes the part.
#pragma once

#include "Src/Game/Placement/PlacementPartManager.h"
#include "undo/Operation.h"

namespace Game::PlacementLib
{
class PlacementPartOperation final : public Kestro::Undo::Operation
{
public:
    // partKind 1 for modular scenery pieces, 0 for building groups: the class made when the part
    // does not exist yet.
    PlacementPartOperation(uint8_t partKind, PlacementPartManager* manager, int32_t placementID,
                           const PlacementPartDataRef& redoData);

    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    Kestro::Undo::CommitCheck CanCommitPreview() override;

    void SetRedoData(const PlacementPartDataRef& data);
    // While previewing the part takes the redo data as its current data.
    void ReapplyPreview();

    int32_t GetPlacementID() const { return m_placementID; }
    const PlacementPartDataRef& GetRedoData() const { return m_redoData; }
    const PlacementPartDataRef& GetUndoData() const { return m_undoData; }
    bool IsPreviewing() const { return m_previewing; }

private:
    PlacementPartRef PartForOperation();
    // Applies `apply` and commits; keeps a clone of what was committed in `opposite`.
    void Run(PlacementPartDataRef& apply, PlacementPartDataRef& opposite);
    void ReleaseIfEmpty(PlacementPart* part);

    PlacementPartManager* m_manager;
    int32_t m_placementID;
    PlacementPartDataRef m_undoData;
    PlacementPartDataRef m_redoData;
    bool m_previewing = false;
    uint8_t m_partKind;
};
} // namespace Game::PlacementLib
