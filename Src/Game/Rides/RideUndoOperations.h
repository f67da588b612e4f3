// The undoable edits of flat rides and their gates. Each holds its manager, its tokens and the
// transforms both ways, and forwards every step to the manager, which keeps the step's view until
// its work is done. The add and move operations also move the edited ride or gate while it is
// being placed.
#pragma once

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Editors/EditorServices.h"
#include "Src/Game/Placement/PreviewableMoveOperation.h"
#include "undo/Operation.h"

#include <cstdint>

namespace Game::Rides
{
class FlatRideComponentManager;
class RideStationComponentManager;

// What the placing tools call on an add or move operation: the transform it will apply, moved
// while the ride or gate is being placed (the entity follows through Show).
class RideMoveObject
{
public:
    fTransformQ GetTransform() const { return m_moved; }
    void SetTransform(const fTransformQ& transform);
    void SetPosition(const fVector3& position);
    // Turns by the angle (radians) about the vertical axis.
    void Rotate(float angle);

protected:
    explicit RideMoveObject(const fTransformQ& transform) : m_moved(transform) {}
    ~RideMoveObject() = default;
    virtual void Show() = 0;

    fTransformQ m_moved;
};

// The flat ride operations' shared part over the operation interface each presents: the add and
// move operations are transform operations that an editor hierarchy's move objects drag, the
// removal a plain operation.
template <class OperationBase>
class FlatRideOperationBase : public OperationBase
{
public:
    FlatRideOperationBase(FlatRideComponentManager& manager, FlatRideEditToken& token) : m_manager(manager), m_token(&token) {}
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }
    FlatRideEditToken& Token() const { return *m_token; }

protected:
    FlatRideComponentManager& m_manager;
    FlatRideTokenRef m_token;
};

class FlatRideMoveObjectBase : public FlatRideOperationBase<Game::Editors::TransformOperation>, public RideMoveObject
{
public:
    FlatRideMoveObjectBase(FlatRideComponentManager& manager, FlatRideEditToken& token, uint8_t flag)
        : FlatRideOperationBase(manager, token), RideMoveObject(token.transform), m_flag(flag)
    {
    }
    void SetSupportFlag(uint8_t flag);
    uint8_t SupportFlag() const { return m_flag; }
    fTransformQ GetTransform() const override { return RideMoveObject::GetTransform(); }
    void SetTransform(const fTransformQ& transform) override { RideMoveObject::SetTransform(transform); }
    // A ride stands on its support base wherever it is put; grounding is the base's concern.
    void SetIsGrounded(bool) override {}

protected:
    void Show() override;
    uint8_t m_flag;
};

class AddFlatRideOperation final : public FlatRideMoveObjectBase
{
public:
    AddFlatRideOperation(FlatRideComponentManager& manager, FlatRideEditToken& token)
        : FlatRideMoveObjectBase(manager, token, 0)
    {
    }
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override { Do(std::move(view)); }
};

class RemoveFlatRideOperation final : public FlatRideOperationBase<Kestro::Undo::Operation>
{
public:
    RemoveFlatRideOperation(FlatRideComponentManager& manager, FlatRideEditToken& token)
        : FlatRideOperationBase(manager, token), m_transform(token.transform), m_flag(token.noSupportBase)
    {
    }
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView) override {}
    void CancelPreview(Kestro::Undo::CompletionView) override {}
    void CommitPreview(Kestro::Undo::CompletionView view) override { Do(std::move(view)); }

private:
    fTransformQ m_transform;
    uint8_t m_flag;
};

class MoveFlatRideOperation final : public FlatRideMoveObjectBase
{
public:
    MoveFlatRideOperation(FlatRideComponentManager& manager, FlatRideEditToken& token)
        : FlatRideMoveObjectBase(manager, token, 1), m_oldTransform(token.transform), m_oldFlag(token.noSupportBase)
    {
    }
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override;

private:
    fTransformQ m_oldTransform;
    uint8_t m_oldFlag;
};

// The gate operations' shared part over the operation interface each presents: the add and move
// operations are previewable moves that the placement tools drag, the removal a plain operation.
template <class OperationBase>
class GateOperationBase : public OperationBase
{
public:
    GateOperationBase(RideStationComponentManager& manager, RideStationEditToken& station, RideEntranceExitEditToken& gate)
        : m_manager(manager), m_station(&station), m_gate(&gate), m_transform(gate.transform)
    {
    }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }
    RideEntranceExitEditToken& Gate() const { return *m_gate; }

protected:
    RideStationComponentManager& m_manager;
    StationTokenRef m_station;
    GateTokenRef m_gate;
    fTransformQ m_transform;
};

class GateMoveObjectBase : public GateOperationBase<Game::PlacementLib::PreviewableMoveOperation>, public RideMoveObject
{
public:
    GateMoveObjectBase(RideStationComponentManager& manager, RideStationEditToken& station, RideEntranceExitEditToken& gate)
        : GateOperationBase(manager, station, gate), RideMoveObject(gate.transform)
    {
    }
    void UpdatePreviewTransform(const fTransformQ& transform) override { SetTransform(transform); }
    void UpdatePreviewPosition(const fVector3& position) override { SetPosition(position); }
    void RotatePreviewAroundY(float angle) override { Rotate(angle); }
    // Gates stand where they are put; the ground is the placing tool's concern.
    void UpdateIsGrounded(bool) override {}

protected:
    void Show() override;
};

class AddGateOperation final : public GateMoveObjectBase
{
public:
    using GateMoveObjectBase::GateMoveObjectBase;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override { Do(std::move(view)); }
};

class RemoveGateOperation final : public GateOperationBase<Kestro::Undo::Operation>
{
public:
    using GateOperationBase::GateOperationBase;
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView) override {}
    void CancelPreview(Kestro::Undo::CompletionView) override {}
    void CommitPreview(Kestro::Undo::CompletionView view) override { Do(std::move(view)); }
};

class MoveGateOperation final : public GateMoveObjectBase
{
public:
    MoveGateOperation(RideStationComponentManager& manager, RideStationEditToken& station, RideEntranceExitEditToken& gate)
        : GateMoveObjectBase(manager, station, gate), m_oldTransform(gate.transform)
    {
    }
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override;

private:
    fTransformQ m_oldTransform;
};
} // namespace Game::Rides
