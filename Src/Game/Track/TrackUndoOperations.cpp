// Track edits as undo operations.
#include "Src/Game/Track/TrackUndoOperations.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/StationEditToken.h"
#include "Src/Game/Track/TrackComponentManager.h"

#include <algorithm>
#include <cmath>

namespace Game::TrackLib
{
// Carries out the moving of a track and queues track edits on an undo hierarchy. The move
// operation keeps its target in m_new: each setter shows it as the holder's preview transform, and
// Commit writes a transform as the committed one and turns the preview off. The TrackEdits
// functions wrap an edit in an operation, append it to the hierarchy and add what goes with it:
// terrain capsules along the curve, junction join changes for stations, or move objects for
// platform joins. UpdateTransform comes last in both transform paths, after the values and the
// preview switch are set.
void MoveTrackOperation::Commit(const fTransformQ& transform)
{
    m_holder->SetCommittedTransform(transform);
    m_holder->UsePreviewTransform(false);
    m_holder->UpdateTransform();
}

// The committed transform is not touched here, so cancelling has just to commit m_old again.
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

// Keeps the orientation already in m_new, so moves and turns add up within one edit.
void MoveTrackOperation::SetPosition(const fVector3& position)
{
    m_new.position = position;
    ShowPreview();
}

// Multiplies the turn onto the right of the current rotation, so repeated calls accumulate. From
// the identity, an angle of pi gives s = 1 and c = 0, hence (0, 1, 0, 0).
void MoveTrackOperation::RotateAboutY(float angle)
{
    const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
    // q * (0, s, 0, c)
    const fQuaternion& q = m_new.orientation;
    const float x = q.X(), y = q.Y(), z = q.Z(), w = q.W();
    m_new.orientation = fQuaternion(x * c - z * s, y * c + w * s, z * c + x * s, w * c - y * s);
    ShowPreview();
}

namespace
{
fTransformQ StationJoinTransform(const StationEditToken& token)
{
    fTransformQ t;
    t.orientation = token.rotation;
    t.position = token.position;
    return t;
}

// The station's junction joins: a new join id for a visible station without one, then the
// join change list at the end join point into the edit's path change list.
void QueueStationJoins(StationTrackSection& station, Editors::UndoOperationsHierarchy& hierarchy)
{
    Editors::JunctionJoinLists* joins = hierarchy.Services().joins;
    StationEditToken& token = station.Token();
    if (!joins)
        return;
    // An id is taken once and stays in the token, so queueing the same station again reuses it. An
    // invisible station gets no new id, but one that already has an id carries on below.
    if (token.joinId < 0 && !(station.StationFlags() & TBF_InvisibleStation))
        token.joinId = int64_t(joins->TakeJoinPartKey());
    if (token.joinId < 0)
        return;
    const fTransformQ at = StationJoinTransform(token);
    const fRefHandle<PathsLib::PathChangeList> list =
        joins->CreateJunctionJoinChangeList(token.joinPart.Get(), at, at, hierarchy.GetGeneralPathChangeList());
    // The new list is built from the edit's general path change list and handed back to the
    // hierarchy; without a result the hierarchy keeps what it had.
    if (list)
        hierarchy.SetPathChangeList(*list);
}

// Does nothing for a station that was given no join id. The id stays in the token after the
// removal is queued, so adding the station again uses the same one.
void QueueStationRemoveJoins(StationTrackSection& station, Editors::UndoOperationsHierarchy& hierarchy)
{
    Editors::JunctionJoinLists* joins = hierarchy.Services().joins;
    const StationEditToken& token = station.Token();
    if (!joins || token.joinId < 0)
        return;
    const fRefHandle<PathsLib::PathChangeList> list =
        joins->CreateRemoveJunctionJoinChangeList(uint64_t(token.joinId), hierarchy.GetGeneralPathChangeList());
    if (list)
        hierarchy.SetPathChangeList(*list);
}
} // namespace

void AddTerrainClearance(TrackHolderImpl& holder, const TrackSectionBase& section, Terrain::TerrainEditChangeList& list)
{
    // Both tests must hold: a section that counts as a station but is saved as another kind still
    // clears terrain.
    if (section.IsStation() && section.GetSaveKind() == TrackSectionKind::Station)
        return;
    const std::unique_ptr<RailCurve> curve = section.MakeCurve(holder);
    if (!curve)
        return;
    const float length = curve->GetLength();
    // Limits how many capsules one section can queue, and rejects lengths that would break the
    // step below.
    if (!std::isfinite(length) || length > 4.0f * float(kMaxSectionSamples))
        return;
    // Capsules of radius 3 from sample to sample every 3 m; the last ends at t = 1.
    const float step = length > 3.0f ? 3.0f / length : 1.0f;
    // Curve positions run from 0 to 1. A length of 10 gives a step of 0.3 and capsules ending at
    // 0.3, 0.6, 0.9 and 1, the last one shorter. A length of 3 or less gives a single capsule.
    float t0 = 0.0f;
    fVector3 p0 = curve->GetTransform(0.0f).P;
    while (t0 < 1.0f)
    {
        const float t1 = std::min(1.0f, t0 + step);
        const fVector3 p1 = curve->GetTransform(t1).P;
        list.AddOperation(new Terrain::RemoveCapsuleOperation(fVector3(p0.X(), p0.Y(), p0.Z(), 0.0f),
                                                              fVector3(p1.X(), p1.Y(), p1.Z(), 0.0f), 3.0f));
        // Each capsule starts where the previous one ended, which leaves no gap between them.
        p0 = p1;
        t0 = t1;
    }
}

namespace TrackEdits
{
// Queues the operation without touching the holder; the change to the world happens when the
// operation is run.
void AddHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy)
{
    fRefHandle<Kestro::Undo::Operation> op(new AddHolderOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
}

void RemoveHolder(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy)
{
    fRefHandle<Kestro::Undo::Operation> op(new RemoveHolderOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
    // Only stations queue removal work of their own: their junction joins.
    holder.ForEachSection([&](TrackSectionBase& s) {
        if (auto* station = dynamic_cast<StationTrackSection*>(&s))
            QueueStationRemoveJoins(*station, hierarchy);
    });
}

// The same operation serves as the undo step and as the target of the move object, so dragging the
// object updates the preview through its setters.
void MoveTrack(TrackHolderImpl& holder, Editors::UndoOperationsHierarchy& hierarchy, Editors::CompositeMoveObject& composite)
{
    fRefHandle<MoveTrackOperation> op(new MoveTrackOperation(holder));
    hierarchy.AddSceneryPartOperation(op.Get());
    if (Editors::OperationMoveObject* object = hierarchy.CreateOperationMoveObject(op.Get()))
        composite.AddChild(object);
    // A station's platform joins move with the track.
    const TrackWorldContext* context = holder.Track().Context();
    // Without a world context the manager pointer is null and is passed on as such; an object is
    // added to the composite only if one comes back.
    auto* joins = context ? static_cast<PathsLib::PathJoinPartComponentManager*>(context->pathJoinPart) : nullptr;
    holder.ForEachSection([&](TrackSectionBase& s) {
        if (auto* station = dynamic_cast<StationTrackSection*>(&s))
            if (Editors::MoveObjectBase* object = hierarchy.CreatePathJoinPartMoveObject(joins, station->Token().joinPart.Get(), false))
                composite.AddChild(object);
    });
}

void QueueAddSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy,
                     uint32_t previewState, bool ignoreTerrain)
{
    fRefHandle<Kestro::Undo::Operation> op(new AddSectionOperation(holder, section, previewState, ignoreTerrain));
    hierarchy.AddSceneryPartOperation(op.Get());
    // The flag has two effects: the operation passes it to its commit check, and the terrain along
    // the curve is queued for removal if the edit has a terrain list.
    if (ignoreTerrain)
        if (Terrain::TerrainEditChangeList* terrain = hierarchy.GetTerrainEditChangeList())
            AddTerrainClearance(holder, section, *terrain);
    if (auto* station = dynamic_cast<StationTrackSection*>(&section))
        QueueStationJoins(*station, hierarchy);
}

void QueueRemoveSection(TrackHolderImpl& holder, TrackSectionBase& section, Editors::UndoOperationsHierarchy& hierarchy)
{
    // The joins are queued ahead of the removal operation, the reverse of QueueAddSection, where
    // the section comes first.
    if (auto* station = dynamic_cast<StationTrackSection*>(&section))
        QueueStationRemoveJoins(*station, hierarchy);
    fRefHandle<Kestro::Undo::Operation> op(new RemoveSectionOperation(holder, section));
    hierarchy.AddSceneryPartOperation(op.Get());
}
} // namespace TrackEdits
} // namespace Game::TrackLib
