// Track edits as undo operations.
#include "Src/Game/Track/TrackUndoOperations.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"

#include <cmath>

namespace Game::TrackLib
{
void MoveTrackOperation::Commit(const fTransformQ& transform)
{
    m_holder->SetCommittedTransform(transform);
    m_holder->UsePreviewTransform(false);
    m_holder->UpdateTransform();
}

void MoveTrackOperation::ShowPreview()
{
    m_holder->SetPreviewTransform(m_new);
    m_holder->UsePreviewTransform(true);
    m_holder->UpdateTransform();
}

void MoveTrackOperation::SetTransform(const fTransformQ& transform)
{
    m_new = transform;
    ShowPreview();
}

void MoveTrackOperation::SetPosition(const fVector3& position)
{
    m_new.position = position;
    ShowPreview();
}

void MoveTrackOperation::RotateAboutY(float angle)
{
    const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
    // q * (0, s, 0, c)
    const fQuaternion& q = m_new.orientation;
    const float x = q.X(), y = q.Y(), z = q.Z(), w = q.W();
    m_new.orientation = fQuaternion(x * c - z * s, y * c + w * s, z * c + x * s, w * c - y * s);
    ShowPreview();
}

namespace TrackEdits
{
void AddHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy)
{
    fRefHandle<Kestro::Undo::Operation> op(new AddHolderOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
}

void RemoveHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy)
{
    fRefHandle<Kestro::Undo::Operation> op(new RemoveHolderOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
    // Special and spline sections queue no removal work of their own.
}

void MoveTrack(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy, Editors::CompositeMoveObject& composite)
{
    fRefHandle<MoveTrackOperation> op(new MoveTrackOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
    if (Editors::OperationMoveObject* object = hierarchy.CreateOperationMoveObject(op.Get()))
        composite.AddChild(object);
}

void QueueAddSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy,
                     uint32_t previewState, bool ignoreTerrain)
{
    fRefHandle<Kestro::Undo::Operation> op(new AddSectionOperation(holder, section, previewState, ignoreTerrain));
    hierarchy.AddSceneryPartOperation(op.Get());
}

void QueueRemoveSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy)
{
    fRefHandle<Kestro::Undo::Operation> op(new RemoveSectionOperation(holder, section));
    hierarchy.AddSceneryPartOperation(op.Get());
}
} // namespace TrackEdits
} // namespace Game::TrackLib
