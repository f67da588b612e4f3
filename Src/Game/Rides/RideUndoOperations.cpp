// Flat ride and gate edits as undo steps.
#include "Src/Game/Rides/RideUndoOperations.h"

#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/RideTransforms.h"

namespace Game::Rides
{
using Kestro::Undo::CompletionView;

void RideMoveObject::SetTransform(const fTransformQ& transform)
{
    m_moved = transform;
    Show();
}

void RideMoveObject::SetPosition(const fVector3& position)
{
    m_moved.position = position;
    Show();
}

// The yaw is the left factor, so the turn is applied after the existing orientation, about the
// vertical axis of the parent space rather than the object's own tilted one. The position stays as
// it is.
void RideMoveObject::Rotate(float angle)
{
    m_moved.orientation = MultiplyQuaternions(YawQuaternion(angle), m_moved.orientation);
    Show();
}

void FlatRideMoveObjectBase::Show()
{
    // With no entity yet the new transform is only kept in m_moved, which Do later hands to the
    // manager.
    if (RideWorldServices* s = m_manager.Services(); s && m_token->rideEntity != kNoEntity)
        s->SetLocalTransform(m_token->rideEntity, m_moved);
}

void FlatRideMoveObjectBase::SetSupportFlag(uint8_t flag)
{
    // The manager is called only when the value changes, so a tool may set the same flag
    // repeatedly. The stored flag is what Do and CommitPreview pass on.
    if (flag != m_flag)
        m_manager.SetSupportBaseHidden(*m_token, flag != 0);
    m_flag = flag;
}

void AddFlatRideOperation::Do(CompletionView view) { m_manager.AddRide(*m_token, m_moved, m_flag, std::move(view)); }
void AddFlatRideOperation::Undo(CompletionView view) { m_manager.RemoveRide(*m_token, std::move(view)); }
void AddFlatRideOperation::Preview(CompletionView view) { m_manager.PreviewAdd(*m_token, std::move(view)); }
void AddFlatRideOperation::CancelPreview(CompletionView) { m_manager.CancelPreviewAdd(*m_token); }

void RemoveFlatRideOperation::Do(CompletionView view) { m_manager.RemoveRide(*m_token, std::move(view)); }
void RemoveFlatRideOperation::Undo(CompletionView view)
{
    // Uses the transform and flag copied when the operation was constructed, so later changes to
    // the token do not alter what comes back.
    m_manager.AddRide(*m_token, m_transform, m_flag, std::move(view));
}

void MoveFlatRideOperation::Do(CompletionView)
{
    // The ride is picked up before it is moved, in Do and Undo alike, as neither can rely on a
    // preview having come first.
    m_manager.PickUpRide(*m_token);
    m_manager.MoveRide(*m_token, m_moved, m_flag);
}

void MoveFlatRideOperation::Undo(CompletionView)
{
    m_manager.PickUpRide(*m_token);
    m_manager.MoveRide(*m_token, m_oldTransform, m_oldFlag);
}

void MoveFlatRideOperation::Preview(CompletionView view) { m_manager.PreviewMove(*m_token, std::move(view)); }
// Takes no transform from this operation: the ride is placed again from what its token holds.
void MoveFlatRideOperation::CancelPreview(CompletionView) { m_manager.PlaceRide(*m_token); }
void MoveFlatRideOperation::CommitPreview(CompletionView) { m_manager.MoveRide(*m_token, m_moved, m_flag); }

void GateMoveObjectBase::Show()
{
    if (RideWorldServices* s = m_manager.Services(); s && m_gate->gateEntity != kNoEntity)
        s->SetLocalTransform(m_gate->gateEntity, m_moved);
}

void AddGateOperation::Do(CompletionView view) { m_manager.AddGate(*m_station, *m_gate, m_moved, std::move(view)); }
void AddGateOperation::Undo(CompletionView view) { m_manager.RemoveGate(*m_gate, std::move(view)); }
void AddGateOperation::Preview(CompletionView view) { m_manager.PreviewAddGate(*m_station, *m_gate, std::move(view)); }
void AddGateOperation::CancelPreview(CompletionView) { m_manager.DestroyGateEntity(*m_gate); }

void RemoveGateOperation::Do(CompletionView view) { m_manager.RemoveGate(*m_gate, std::move(view)); }
void RemoveGateOperation::Undo(CompletionView view)
{
    // m_transform is the gate's transform at construction, kept apart from the token, so the gate
    // returns to where it stood.
    m_manager.AddGate(*m_station, *m_gate, m_transform, std::move(view));
}

void MoveGateOperation::Do(CompletionView)
{
    m_manager.PickUpGate(*m_gate);
    m_manager.MoveGate(*m_gate, m_moved);
}

void MoveGateOperation::Undo(CompletionView)
{
    m_manager.PickUpGate(*m_gate);
    m_manager.MoveGate(*m_gate, m_oldTransform);
}

// Preview does the pick up that Do performs itself, which is why CancelPreview and CommitPreview
// only move: back to m_oldTransform, or on to m_moved.
void MoveGateOperation::Preview(CompletionView) { m_manager.PickUpGate(*m_gate); }
void MoveGateOperation::CancelPreview(CompletionView) { m_manager.MoveGate(*m_gate, m_oldTransform); }
void MoveGateOperation::CommitPreview(CompletionView) { m_manager.MoveGate(*m_gate, m_moved); }
} // namespace Game::Rides
