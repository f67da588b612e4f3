// The undoable track edits: adding and removing a holder, adding and removing a section, and
// moving the whole track, with the editing scripts' entry points that queue them on an edit's
// undo operations hierarchy.
#pragma once

#include "Src/Game/Editors/EditorServices.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "undo/Operation.h"

namespace Game::Editors
{
// Defines the undoable operations for track holders, sections and whole-track moves, and declares
// the functions that queue them. Each operation holds references to what it edits and turns the
// undo calls into one of two opposite changes: in or out of the world, one section state or
// another, the new transform or the old. A preview either makes the real change at once, as for
// holders, or shows an interim state that is later committed or cancelled. Only adding a section
// can refuse to commit its preview.
class CompositeMoveObject;
class UndoOperationsHierarchy;
}

namespace Game::Terrain
{
class TerrainEditChangeList;
}

namespace Game::TrackLib
{
// Terrain removal along a spline or special section's curve (stations clear nothing).
void AddTerrainClearance(TrackHolderImpl& holder, const TrackSectionBase& section, Terrain::TerrainEditChangeList& list);

// The preview is the real addition, so cancelling it is the same as undoing it.
class AddHolderOperation final : public Kestro::Undo::Operation
{
public:
    explicit AddHolderOperation(TrackHolderImpl& holder) : m_holder(&holder) {}
    void Do(Kestro::Undo::CompletionView) override { m_holder->AddToWorld(kNoEntity, TrackHolder::kNoToken); }
    void Undo(Kestro::Undo::CompletionView) override { m_holder->RemoveFromWorld(); }
    void Preview(Kestro::Undo::CompletionView v) override { Do(std::move(v)); }
    void CancelPreview(Kestro::Undo::CompletionView v) override { Undo(std::move(v)); }
    // Preview has already put the holder in the world, so nothing is left to do; adding it here
    // would do so a second time.
    void CommitPreview(Kestro::Undo::CompletionView) override {}
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

private:
    // Keeps the holder alive while it is out of the world, so that it can be added again.
    TrackHolderImplRef m_holder;
};

// Mirror of AddHolderOperation: Do takes the holder out and Undo puts the same object back, with
// its sections still in it.
class RemoveHolderOperation final : public Kestro::Undo::Operation
{
public:
    explicit RemoveHolderOperation(TrackHolderImpl& holder) : m_holder(&holder) {}
    void Do(Kestro::Undo::CompletionView) override { m_holder->RemoveFromWorld(); }
    void Undo(Kestro::Undo::CompletionView) override { m_holder->AddToWorld(kNoEntity, TrackHolder::kNoToken); }
    void Preview(Kestro::Undo::CompletionView v) override { Do(std::move(v)); }
    void CancelPreview(Kestro::Undo::CompletionView v) override { Undo(std::move(v)); }
    // The holder left the world when the preview began.
    void CommitPreview(Kestro::Undo::CompletionView) override {}
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

private:
    TrackHolderImplRef m_holder;
};

// Changes nothing but the section's state. A typical course is m_previewState, then committed,
// then removed on undo and committed again on redo.
class AddSectionOperation final : public Kestro::Undo::Operation
{
public:
    // The caller chooses the preview state, and it is applied unchanged each time the preview is
    // shown.
    AddSectionOperation(TrackHolderImpl& holder, TrackSectionBase& section, uint32_t previewState, bool ignoreTerrain)
        : m_holder(&holder), m_section(&section), m_previewState(previewState), m_ignoreTerrain(ignoreTerrain)
    {
    }
    void Do(Kestro::Undo::CompletionView) override { Set(kSectionCommitted); }
    void Undo(Kestro::Undo::CompletionView) override { Set(kSectionRemoved); }
    void Preview(Kestro::Undo::CompletionView) override { Set(m_previewState); }
    void CancelPreview(Kestro::Undo::CompletionView) override { Set(kSectionRemoved); }
    void CommitPreview(Kestro::Undo::CompletionView) override { Set(kSectionCommitted); }
    // Asks the holder at the time of the call, so the answer can change while the preview is up.
    // With m_ignoreTerrain set, the holder is told to disregard terrain.
    Kestro::Undo::CommitCheck CanCommitPreview() override
    {
        return m_holder->CanCommitSection(*m_section, m_ignoreTerrain) ? Kestro::Undo::CommitCheck::Yes
                                                                        : Kestro::Undo::CommitCheck::No;
    }

private:
    // Every transition goes through here, with no entity passed along.
    void Set(uint32_t state) { m_holder->SetSectionState(*m_section, state, kNoEntity); }

    TrackHolderImplRef m_holder;
    // The section must outlive its removed state, since a redo commits this same object again.
    TrackSectionBaseRef m_section;
    uint32_t m_previewState;
    bool m_ignoreTerrain;
};

// Runs the same states as AddSectionOperation in the opposite direction, but its commit is not
// subject to a check.
class RemoveSectionOperation final : public Kestro::Undo::Operation
{
public:
    RemoveSectionOperation(TrackHolderImpl& holder, TrackSectionBase& section) : m_holder(&holder), m_section(&section) {}
    void Do(Kestro::Undo::CompletionView) override { Set(kSectionRemoved); }
    void Undo(Kestro::Undo::CompletionView) override { Set(kSectionCommitted); }
    // The section stays present while its removal is previewed. In this state TrackSegment::Create
    // still builds physics hulls, but no tube supports.
    void Preview(Kestro::Undo::CompletionView) override { Set(kSectionBeingRemoved); }
    void CancelPreview(Kestro::Undo::CompletionView) override { Set(kSectionCommitted); }
    void CommitPreview(Kestro::Undo::CompletionView) override { Set(kSectionRemoved); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

private:
    void Set(uint32_t state) { m_holder->SetSectionState(*m_section, state, kNoEntity); }

    TrackHolderImplRef m_holder;
    // After the removal this reference keeps the section available for Undo.
    TrackSectionBaseRef m_section;
};

// Also the target of the track's move object: its setters show the new transform as the preview.
class MoveTrackOperation final : public Editors::TransformOperation
{
public:
    // Both transforms start as the committed one, so an operation whose setters were not called
    // commits the place the track already has. Create it before the move begins, or m_old would
    // not be the place to return to.
    explicit MoveTrackOperation(TrackHolderImpl& holder)
        : m_holder(&holder), m_old(holder.CommittedTransform()), m_new(holder.CommittedTransform())
    {
    }
    void Do(Kestro::Undo::CompletionView) override { Commit(m_new); }
    void Undo(Kestro::Undo::CompletionView) override { Commit(m_old); }
    void Preview(Kestro::Undo::CompletionView) override { ShowPreview(); }
    // Committing the old transform also turns the preview off, which is what ends it on the
    // holder.
    void CancelPreview(Kestro::Undo::CompletionView) override { Commit(m_old); }
    void CommitPreview(Kestro::Undo::CompletionView) override { Commit(m_new); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

    // Gives the target of the move, which differs from the holder's committed transform while a
    // preview is up.
    fTransformQ GetTransform() const override { return m_new; }
    void SetTransform(const fTransformQ& transform) override;
    // Ignored: the track's height comes from the transform alone.
    void SetIsGrounded(bool) override {}
    void SetPosition(const fVector3& position);
    // Turns the new rotation by angle radians about Y.
    void RotateAboutY(float angle);
    const fTransformQ& OldTransform() const { return m_old; }

private:
    void Commit(const fTransformQ& transform);
    void ShowPreview();

    TrackHolderImplRef m_holder;
    // Fixed at construction; the setters change m_new and leave this for Undo and CancelPreview.
    fTransformQ m_old;
    fTransformQ m_new;
};

// The editing scripts' entry points. A section's add appends its add operation (and, with the
// terrain flag, nothing more until terrain clearance is built); remove appends its removal.
namespace TrackEdits
{
void AddHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy);
// Also queues the removal of the junction joins of each station in the holder.
void RemoveHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy);
// Adds to the composite one object for the track and one for each station's platform join, where
// the hierarchy supplies them.
void MoveTrack(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy, Editors::CompositeMoveObject& composite);
// For stations it also queues the junction joins, and may store a new join id in the station's
// token. With ignoreTerrain it queues terrain removal along the curve too.
void QueueAddSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy,
                     uint32_t previewState, bool ignoreTerrain);
void QueueRemoveSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy);
} // namespace TrackEdits
} // namespace Game::TrackLib
