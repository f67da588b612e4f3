// The methods of the move object script type. Each reads its object from the box in slot 1 (a
// value of another type raises); vectors, numbers and flags read as zero or false when absent or
// of another type, and the quaternion, transform, part set and grid arguments are required.
#include "Src/Game/Script/MoveObjectScriptType.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/GameLog.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"
#include "scripting/game/fSignedAngleBetween.h"

#include <cmath>

using namespace Kestro::Lua;
using Game::Editors::MoveObjectBase;
using Game::PlacementLib::LocalGrid;
namespace M = Game::PlacementLib::Maths;
namespace ES = Game::LuaScript::API::EditorsScript;
namespace PB = Game::LuaScript::API::PathsScript;

namespace
{
// Script methods that read and change one move object's transform, styles and group. Each row of
// the method table leads to a function that first resolves its object through MOVE_METHOD, then
// reads arguments and pushes its results. The setters for a single part copy the whole transform,
// replace that part and hand the copy to SetTransform, so the other part survives. The surface
// methods branch on the surface placement style and the snapping ones on the grid alignment style,
// which are separate numbers. SnappedToGrid serves both SnapToGrid and CalculateLocalGridOf, so a
// grid is derived by the same rule that later snaps to it.
const char kMoveObjectLabel[] = "MoveObjectBase";

// Declares frame, ctx and self in the calling function, so it must be the first statement there
// and can appear only once. Argument numbers given to ctx start after the object: argument 1 is
// the script's first value following it.
#define MOVE_METHOD(method)                                                                           \
    ::LuaScript::CallFrame frame;                                                                     \
    ::LuaScript::ArgumentContext ctx;                                                                 \
    MoveObjectBase* self = static_cast<MoveObjectBase*>(::LuaScript::EnterMethodOfType(               \
        L, frame, ctx, kMoveObjectLabel, method, &::LuaScript::ClassInfo<MoveObjectBase>::kName))

// The directions of an object's local x, y and z axes after its orientation is applied: R from x,
// U from y and F from z.
struct MoveAxes
{
    fVector3 R, U, F;
};

MoveAxes AxesOf(const fQuaternion& q)
{
    return {M::Rotate(q, M::V3(1.0f, 0.0f, 0.0f)), M::Rotate(q, M::V3(0.0f, 1.0f, 0.0f)),
            M::Rotate(q, M::V3(0.0f, 0.0f, 1.0f))};
}

// True when a unit vector lies within about 8 degrees of straight up or down, as the arc cosine of
// 0.99 is about 8.1 degrees. The test assumes unit length. Callers use it to avoid pairing a
// direction with a world up that is almost parallel to it, which would leave the third axis
// undefined.
bool NearVertical(const fVector3& v) { return std::fabs(v[1]) > 0.99f; }

// Roll about F: R' = R c + U s, U' = U c - R s.
void RollAboutForward(fRotation& r, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Both axes are copied first because the second assignment needs the old R, which the first
    // has overwritten. At a quarter turn c is 0 and s is 1, so R becomes the old U and U becomes
    // minus the old R.
    const fVector3 R = r.R, U = r.U;
    r.R = M::Add(M::Scale(R, c), M::Scale(U, s));
    r.U = M::Sub(M::Scale(U, c), M::Scale(R, s));
}

// Turn about U: F' = F c + R s, R' = R c - F s.
void TurnAboutUp(fRotation& r, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Copied for the same reason as in the roll. A quarter turn takes F to the old R and R to
    // minus the old F, so an object facing (0, 0, 1) with R at (1, 0, 0) ends up facing (1, 0, 0).
    const fVector3 R = r.R, F = r.F;
    r.F = M::Add(M::Scale(F, c), M::Scale(R, s));
    r.R = M::Sub(M::Scale(R, c), M::Scale(F, s));
}

fQuaternion QuaternionOf(const fRotation& r)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    return q;
}

int PushVector3(lua_State* L, const fVector3& v)
{
    lua_pushvector3(L, v[0], v[1], v[2]);
    return 1;
}

int MoveGetPosition(lua_State* L)
{
    MOVE_METHOD("GetPosition");
    return PushVector3(L, self->GetTransform().position);
}

int MoveGetYRotation(lua_State* L)
{
    MOVE_METHOD("GetYRotation");
    // Only the heading is reported; pitch and roll are not part of the result.
    lua_pushnumber(L, M::YawOf(self->GetTransform().orientation));
    return 1;
}

int MoveGetQuaternion(lua_State* L)
{
    MOVE_METHOD("GetQuaternion");
    ::LuaScript::PushQuaternion(L, self->GetTransform().orientation);
    return 1;
}

int MoveGetTransform(lua_State* L)
{
    MOVE_METHOD("GetTransform");
    ::LuaScript::PushTransformQ(L, self->GetTransform());
    return 1;
}

int MoveSetPosition(lua_State* L)
{
    MOVE_METHOD("SetPosition");
    fTransformQ t = self->GetTransform();
    // An absent or wrongly typed vector reads as zero, so such a call moves the object to the
    // world origin rather than raising.
    t.position = PB::PositionArgument(ctx, 1);
    self->SetTransform(t);
    return 0;
}

int MoveSetYRotation(lua_State* L)
{
    MOVE_METHOD("SetYRotation");
    fTransformQ t = self->GetTransform();
    // The whole orientation is replaced by a pure heading, so any tilt is lost. Writing back the
    // value of GetYRotation therefore levels a tilted object.
    t.orientation = M::YawQuaternion(PB::NumberArgument(ctx, 1));
    self->SetTransform(t);
    return 0;
}

int MoveSetQuaternion(lua_State* L)
{
    MOVE_METHOD("SetQuaternion");
    const fQuaternion* q = ::LuaScript::OptObject<fQuaternion>(ctx, 1);
    // Null stands for an absent argument or another type. The raise has to leave the function
    // here, since the pointer is read below.
    if (!q)
        PB::RaiseMissing(ctx, "a Quaternion", 1);
    fTransformQ t = self->GetTransform();
    t.orientation = *q;
    self->SetTransform(t);
    return 0;
}

int MoveSetTransform(lua_State* L)
{
    MOVE_METHOD("SetTransform");
    self->SetTransform(*ES::RequireTransform(ctx, 1));
    return 0;
}

int MoveSetIsGrounded(lua_State* L)
{
    MOVE_METHOD("SetIsGrounded");
    self->SetIsGrounded(PB::FlagArgument(ctx, 1));
    return 0;
}

int MoveGetBuildingGroup(lua_State* L)
{
    MOVE_METHOD("GetBuildingGroup");
    const int32_t group = self->GetBuildingGroup();
    // A group of -1 means none, and the script then gets no result at all instead of the number
    // -1.
    if (group == -1)
        return 0;
    lua_pushinteger(L, group);
    return 1;
}

int MoveGetControlPoint(lua_State* L)
{
    MOVE_METHOD("GetControlPoint");
    // The vector is a direction in world space: surface placement passes the reversed surface
    // normal to find the point facing the surface.
    return PushVector3(L, self->GetControlPoint(PB::PositionArgument(ctx, 1)));
}

int MoveGetSurfacePlacementStyle(lua_State* L)
{
    MOVE_METHOD("GetSurfacePlacementStyle");
    lua_pushinteger(L, self->GetSurfacePlacementStyle());
    return 1;
}

int MoveGetGridAlignmentStyle(lua_State* L)
{
    MOVE_METHOD("GetGridAlignmentStyle");
    lua_pushinteger(L, self->GetGridAlignmentStyle());
    return 1;
}

int MoveIsGridObject(lua_State* L)
{
    MOVE_METHOD("IsGridObject");
    // Not the opposite of IsAttachmentObject. Grid style 0 with surface style 2 is a grid object
    // and grid style 3 with surface style 0 an attachment, but grid style 0 with surface style 0
    // is neither.
    lua_pushboolean(L, self->GetGridAlignmentStyle() != 3 && self->GetSurfacePlacementStyle() == 2);
    return 1;
}

int MoveIsAttachmentObject(lua_State* L)
{
    MOVE_METHOD("IsAttachmentObject");
    lua_pushboolean(L, self->GetGridAlignmentStyle() == 3 && self->GetSurfacePlacementStyle() != 2);
    return 1;
}

int MoveIsCompositeObject(lua_State* L)
{
    MOVE_METHOD("IsCompositeObject");
    lua_pushboolean(L, self->AsComposite() != nullptr);
    return 1;
}

int MoveGetRotationAxes(lua_State* L)
{
    MOVE_METHOD("GetRotationAxes");
    const MoveAxes a = AxesOf(self->GetTransform().orientation);
    // The primary axis comes first and the secondary second, in the order SetRotationUsingAxes
    // takes them, so the pair can be passed back with an angle. Styles 0 and 1 turn about F, style
    // 2 about U; any other style returns nothing.
    switch (self->GetSurfacePlacementStyle())
    {
    case 0:
    case 1: PushVector3(L, a.F); PushVector3(L, a.U); return 2;
    case 2: PushVector3(L, a.U); PushVector3(L, a.F); return 2;
    default: return 0;
    }
}

int MoveGetRotationAboutPrimaryAxis(lua_State* L)
{
    MOVE_METHOD("GetRotationAboutPrimaryAxis");
    const MoveAxes a = AxesOf(self->GetTransform().orientation);
    // The angle runs about primary, from reference, which marks zero, to measured, the object's
    // own axis.
    fVector3 primary, reference, measured;
    switch (self->GetSurfacePlacementStyle())
    {
    case 0:
    {
        // Zero roll is defined by building an upright rotation around the same forward axis and
        // taking its up. When forward is nearly vertical, world z replaces world up as the hint.
        fRotation upright;
        fRotation::FromForwardAndUp(upright, a.F, NearVertical(a.F) ? M::V3(0.0f, 0.0f, 1.0f) : M::V3(0.0f, 1.0f, 0.0f));
        primary = a.F, reference = upright.U, measured = a.U;
        break;
    }
    case 1: primary = a.F, reference = M::V3(0.0f, 1.0f, 0.0f), measured = a.U; break;
    case 2: primary = a.U, reference = M::V3(0.0f, 0.0f, 1.0f), measured = a.F; break;
    default: lua_pushnumber(L, 0.0f); return 1;
    }
    // The cross product is the side towards which a positive angle turns the reference. In style 2
    // it is (0, 1, 0) x (0, 0, 1) = (1, 0, 0), the direction F takes after a quarter turn in
    // SetTransformForSurfacePlacement, so the angle read and the angle set share a sign.
    lua_pushnumber(L, fSignedAngleBetween(reference, M::Cross(primary, reference), measured).X());
    return 1;
}

int MoveSetRotationUsingAxes(lua_State* L)
{
    MOVE_METHOD("SetRotationUsingAxes");
    const fVector3 primary = PB::PositionArgument(ctx, 1);
    const fVector3 secondary = PB::PositionArgument(ctx, 2);
    const float angle = PB::NumberArgument(ctx, 3);
    // An unlisted style keeps this identity, so the call then clears the object's rotation while
    // its position stays.
    fRotation axes = fRotation::Identity();
    switch (self->GetSurfacePlacementStyle())
    {
    // The axes are built first and the angle applied afterwards, so the angle counts from the
    // secondary direction. Style 1 hands its arguments over swapped because its primary axis is
    // forward but the builder takes up first.
    case 0: fRotation::FromForwardAndUp(axes, primary, secondary); RollAboutForward(axes, angle); break;
    case 1: fRotation::FromUpAndForward(axes, secondary, primary); RollAboutForward(axes, angle); break;
    case 2: fRotation::FromUpAndForward(axes, primary, secondary); TurnAboutUp(axes, angle); break;
    default: break;
    }
    fTransformQ t = self->GetTransform();
    t.orientation = QuaternionOf(axes);
    self->SetTransform(t);
    return 0;
}

int MoveSetTransformForSurfacePlacement(lua_State* L)
{
    MOVE_METHOD("SetTransformForSurfacePlacement");
    const fVector3 point = PB::PositionArgument(ctx, 1);
    const fVector3 normal = PB::PositionArgument(ctx, 2);
    const float angle = PB::NumberArgument(ctx, 3);
    fRotation axes = fRotation::Identity();
    switch (self->GetSurfacePlacementStyle())
    {
    case 0:
        // The object's forward follows the surface normal. On a floor, with normal (0, 1, 0),
        // world up would be parallel to it, so world z gives the up direction instead.
        fRotation::FromForwardAndUp(axes, normal, NearVertical(normal) ? M::V3(0.0f, 0.0f, 1.0f) : M::V3(0.0f, 1.0f, 0.0f));
        RollAboutForward(axes, angle);
        break;
    case 1:
        // This style stands upright and faces along the normal. A nearly vertical normal holds no
        // usable heading, so world z takes its place.
        fRotation::FromUpAndForward(axes, M::V3(0.0f, 1.0f, 0.0f), NearVertical(normal) ? M::V3(0.0f, 0.0f, 1.0f) : normal);
        RollAboutForward(axes, angle);
        break;
    case 2:
    {
        // The normal has no part in this orientation, which is a pure heading: angle 0 gives the
        // world axes and a quarter turn gives F = (1, 0, 0) and R = (0, 0, -1). The normal still
        // chooses the control point below.
        const float c = std::cos(angle), s = std::sin(angle);
        axes.R = M::V3(c, 0.0f, -s);
        axes.U = M::V3(0.0f, 1.0f, 0.0f);
        axes.F = M::V3(s, 0.0f, c);
        break;
    }
    default: break;
    }
    // The control point towards the surface, in the object's current frame, lands on the point.
    const fTransformQ current = self->GetTransform();
    // The normal points away from the surface, so it is negated to ask for the object's side that
    // will touch it.
    const fVector3 control = self->GetControlPoint(M::Scale(normal, -1.0f));
    // The offset from position to control point is stripped of the current orientation so that the
    // new axes can be applied to it.
    const fVector3 offset = M::RotateInverse(current.orientation, M::Sub(control, current.position));
    const fVector3 turned =
        M::Add(M::Add(M::Scale(axes.R, offset[0]), M::Scale(axes.U, offset[1])), M::Scale(axes.F, offset[2]));
    // Subtracting the turned offset puts the control point, not the object's position, on the
    // target. With a turned offset of (0, -1, 0) and a target of (5, 2, 5) the position becomes
    // (5, 3, 5).
    self->SetTransform(fTransformQ{QuaternionOf(axes), M::Sub(point, turned)});
    return 0;
}

int MoveSnapToGrid(lua_State* L)
{
    MOVE_METHOD("SnapToGrid");
    // The grid is required before the style is looked at, so a wrong argument raises even for an
    // object that does not snap.
    const LocalGrid grid = *ES::RequireLocalGrid(ctx, 1);
    const fTransformQ current = self->GetTransform();
    // Styles above 2 have no snapping rule; leaving here also avoids a SetTransform call that
    // would change nothing.
    if (self->GetGridAlignmentStyle() > 2)
        return 0;
    self->SetTransform(ES::SnappedToGrid(*self, grid, current));
    return 0;
}

int MoveCalculateLocalGrid(lua_State* L)
{
    MOVE_METHOD("CalculateLocalGrid");
    ES::PushLocalGrid(L, ES::CalculateLocalGridOf(*self));
    return 1;
}

int MoveShowDebugInfo(lua_State* L)
{
    MOVE_METHOD("ShowDebugInfo");
    if (Game::Editors::CompositeMoveObject* composite = self->AsComposite())
        fLogDebug(g_logGame, "Game", "Composite Object (Children: %u)", composite->ChildCount());
    else
    {
        // Either name may be null, and formatting a null pointer with %s is undefined, so empty
        // text is printed in its place.
        const char* resource = self->GetResourceName();
        const char* prefab = self->GetPrefabName();
        fLogDebug(g_logGame, "Game", "Basic Object (Resource: '%s' | Prefab: '%s')", resource ? resource : "",
                  prefab ? prefab : "");
    }
    return 0;
}

int MoveAddToBuildingPartSet(lua_State* L)
{
    MOVE_METHOD("AddToBuildingPartSet");
    self->AddToBuildingPartSet(*ES::RequirePartSet(ctx, 1));
    return 0;
}

int MoveDestroy(lua_State* L)
{
    MOVE_METHOD("Destroy");
    self->Destroy();
    return 0;
}

// The names scripts call. A method without a row here cannot be reached, and the array needs no
// end marker because its size goes with it to SetMethods.
const ::LuaScript::MethodEntry kMoveObjectMethods[] = {
    {"GetPosition", &MoveGetPosition},
    {"GetYRotation", &MoveGetYRotation},
    {"GetQuaternion", &MoveGetQuaternion},
    {"GetTransform", &MoveGetTransform},
    {"SetPosition", &MoveSetPosition},
    {"SetYRotation", &MoveSetYRotation},
    {"SetQuaternion", &MoveSetQuaternion},
    {"SetTransform", &MoveSetTransform},
    {"SetIsGrounded", &MoveSetIsGrounded},
    {"GetBuildingGroup", &MoveGetBuildingGroup},
    {"GetControlPoint", &MoveGetControlPoint},
    {"GetSurfacePlacementStyle", &MoveGetSurfacePlacementStyle},
    {"GetGridAlignmentStyle", &MoveGetGridAlignmentStyle},
    {"IsGridObject", &MoveIsGridObject},
    {"IsAttachmentObject", &MoveIsAttachmentObject},
    {"IsCompositeObject", &MoveIsCompositeObject},
    {"GetRotationAxes", &MoveGetRotationAxes},
    {"GetRotationAboutPrimaryAxis", &MoveGetRotationAboutPrimaryAxis},
    {"SetRotationUsingAxes", &MoveSetRotationUsingAxes},
    {"SetTransformForSurfacePlacement", &MoveSetTransformForSurfacePlacement},
    {"SnapToGrid", &MoveSnapToGrid},
    {"CalculateLocalGrid", &MoveCalculateLocalGrid},
    {"ShowDebugInfo", &MoveShowDebugInfo},
    {"AddToBuildingPartSet", &MoveAddToBuildingPartSet},
    {"Destroy", &MoveDestroy},
};
} // namespace

namespace Game::LuaScript::API::EditorsScript
{
// Only computes a result: the size and style come from the object, the placement from the
// transform passed in, and the caller decides whether to apply it.
fTransformQ SnappedToGrid(const MoveObjectBase& object, const LocalGrid& grid, const fTransformQ& transform)
{
    switch (object.GetGridAlignmentStyle())
    {
    case 0:
    case 2: return grid.PositionObjectUsingCorners(object.GetSize(), transform);
    case 1: return grid.PositionObjectUsingCentre(object.GetSize(), transform);
    default: return transform;
    }
}

LocalGrid CalculateLocalGridOf(const MoveObjectBase& object)
{
    const fTransformQ t = object.GetTransform();
    LocalGrid grid;
    // The grid takes the heading alone, so it stays level even under a tilted object.
    grid.orientation = M::YawQuaternion(M::YawOf(t.orientation));
    // Style 1 snaps by its centre, so its position serves as origin. The others start from the
    // corner half a size along each local axis: an unrotated object at (10, 0, 10) of size (4, 2,
    // 4) gives (12, 1, 12).
    const fVector3 origin = object.GetGridAlignmentStyle() == 1
                                ? t.position
                                : M::Add(t.position, M::Rotate(t.orientation, M::Scale(object.GetSize(), 0.5f)));
    grid.origin = fVector4(origin[0], origin[1], origin[2], 0.0f);
    const fVector3 cell = object.GetGridCellSize();
    // Origin, heading and cell size must all be set before the trial snap that follows, which
    // reads this provisional grid.
    grid.cellSize = fVector4(cell[0], cell[1], cell[2], 0.0f);
    // Shifted back by the move that snapping onto the provisional grid would make.
    const fTransformQ snapped = SnappedToGrid(object, grid, t);
    // The correction is measured in the snapped object's frame and then turned into the grid's. If
    // both headings agree the rotations cancel: an object at x = 10 that would snap to 10.5 gives
    // -0.5, moving an origin at 12 to 11.5.
    const fVector3 shift = M::Rotate(grid.orientation, M::RotateInverse(snapped.orientation, M::Sub(t.position, snapped.position)));
    const fVector3 shifted = M::Add(origin, shift);
    grid.origin = fVector4(shifted[0], shifted[1], shifted[2], 0.0f);
    return grid;
}
} // namespace Game::LuaScript::API::EditorsScript

void LuaScript::ClassInfo<MoveObjectBase>::Register(lua_State* L)
{
    CreateClassTable<MoveObjectBase>(L);
    SetMethods(L, kMoveObjectMethods);
}
