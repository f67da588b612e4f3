// An undo operation that moves one object while it is previewed (a ride station's gate, say):
// the placement tools drag it through these four operations between its preview and its commit.
// Counted as every undo operation; script thread only.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "undo/Operation.h"

namespace Game::PlacementLib
{
class PreviewableMoveOperation : public Kestro::Undo::Operation
{
public:
    // The object takes this orientation and position; the operation keeps them.
    virtual void UpdatePreviewTransform(const fTransformQ& transform) = 0;
    // The object takes this position and keeps its orientation.
    virtual void UpdatePreviewPosition(const fVector3& position) = 0;
    // The object's orientation turns by the angle (radians) about the vertical axis.
    virtual void RotatePreviewAroundY(float angle) = 0;
    // Whether the object rests on the ground; operations with no use for it ignore it.
    virtual void UpdateIsGrounded(bool grounded) = 0;
};
} // namespace Game::PlacementLib
