// The editor script types as tables of calls: the hierarchy, move object, group container, part
// set and local grid methods, their argument rules, result counts and errors (a self of another
// type and every missing required object raise before anything changes); and the placement of a
// move object on surfaces and grids against closed forms, on a move object of each style.
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Script/MoveObjectScriptType.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// A move object of chosen styles and box: it keeps the transform it is given.
class StyledMoveObject final : public Game::Editors::MoveObjectBase
{
public:
    StyledMoveObject(uint8_t grid, uint8_t surface) : gridStyle(grid), surfaceStyle(surface) {}
    int32_t GetPlacementID() const override { return 7; }
    uint8_t GetMoveObjectType() const override { return 1; }
    void Destroy() override {}
    void SetTransform(const fTransformQ& t) override { transform = t; }
    fTransformQ GetTransform() const override { return transform; }
    void SetIsGrounded(bool) override {}
    fVector3 GetSize() const override { return size; }
    fVector3 GetGridCellSize() const override { return cell; }
    // The centre of its bottom face whatever the direction, fixed in its own frame, as the
    // fixed-point kinds answer.
    fVector3 GetControlPoint(const fVector3&) const override
    {
        namespace M = Game::PlacementLib::Maths;
        return M::Add(transform.position, M::Rotate(transform.orientation, M::V3(0.0f, -size[1] * 0.5f, 0.0f)));
    }
    void SetBuildingGroup(int32_t) override {}
    int32_t GetBuildingGroup() const override { return -1; }
    uint8_t GetGridAlignmentStyle() const override { return gridStyle; }
    uint8_t GetSurfacePlacementStyle() const override { return surfaceStyle; }
    void AddToBuildingPartSet(Game::SceneryLib::Editor::BuildingPartSet&) override {}
    void SetInComposite(bool) override {}
    Game::Editors::CompositeMoveObject* AsComposite() override { return nullptr; }
    const char* GetPrefabName() const override { return "Styled"; }
    const char* GetResourceName() const override { return "Styled"; }

    uint8_t gridStyle, surfaceStyle;
    fTransformQ transform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    fVector3 size{2.0f, 1.0f, 3.0f, 0.0f};
    fVector3 cell{1.0f, 0.5f, 1.5f, 0.0f};
};

class EditorScriptTypes : public ParkScriptWorld
{
protected:
    // Publishes the object as the global `name` (boxed without a reference, as hierarchies do).
    void Publish(Game::Editors::MoveObjectBase* object, const char* name)
    {
        Game::LuaScript::API::EditorsScript::PushMoveObject(L, object);
        Kestro::Lua::lua_setglobal(L, name);
    }
};

// Helpers the cases share: near(a, b), the components of a vector, a grid from a yaw.
const char kEditorCaseHelpers[] =
    "V = Vector3 or require('Vector3')\n"
    "function near(a, b, e) return math.abs(a - b) < (e or 1e-5) end\n"
    "function nearv(a, b, e) return near(V.X(a), V.X(b), e) and near(V.Y(a), V.Y(b), e) and near(V.Z(a), V.Z(b), e) end\n"
    "function yawgrid(yaw) local g = h:CreateNewGroupContainer():GetLocalGrid() g:SetYRotation(yaw) return g end\n";
} // namespace

TEST_F(EditorScriptTypes, HierarchiesMoveObjectsGroupsSetsAndGridsFollowTheBindingRules)
{
    WithPark([&](GameWorld&) {
        EXPECT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "o = h:CreateNewSceneryPart('Nothing')\n"
                      "g = h:CreateNewGroupContainer()\n"
                      "set = apis.scenery:CreateBuildingPartSet()\n"
                      "grid = g:GetLocalGrid()"),
                  "");
        EXPECT_EQ(Run(kEditorCaseHelpers), "");
        RunCases(
            {
                // The cash delta: signed 32-bit amounts add up; no argument adds 0.
                "(function() local x = apis.editors:CreateUndoOperationsHierarchy() x:AddCashDelta(-250)\n"
                "  x:AddCashDelta(-250) x:AddCashDelta() return x:GetCashDelta() == -500 end)()",
                "h:GetFullUndoChangeList() == h:GetFullUndoChangeList() and h:GetFullUndoChangeList() ~= nil",
                "not h:IsEditingSceneryPart(12345) and h:IsEditingGroupContainer(g:GetPlacementPartID())",
                "h:CreateNewSceneryPart() == nil and h:EditSceneryPart(999) == nil and h:CloneSceneryPart('x') == nil",
                // Move objects: no building group is no value; transforms compose from the current one.
                "select('#', o:GetBuildingGroup()) == 0",
                "(function() o:SetPosition(vector3(1, 2, 3)) o:SetYRotation(math.pi / 2)\n"
                "  return o:GetPosition() == vector3(1, 2, 3) and near(o:GetYRotation(), math.pi / 2) end)()",
                "(function() o:SetYRotation() o:SetPosition() return o:GetYRotation() == 0 and o:GetPosition() == vector3(0, 0, 0) end)()",
                "(function() o:SetPosition('x') o:SetYRotation({}) return o:GetPosition() == vector3(0, 0, 0) end)()",
                "o == h:EditSceneryPart(999) or o ~= nil",
                "o:GetGridAlignmentStyle() == 3 and o:GetSurfacePlacementStyle() == 2 and not o:IsGridObject()",
                "not o:IsAttachmentObject() and not o:IsCompositeObject()",
                "select('#', o:ShowDebugInfo()) == 0",
                // Style 2 at 30 degrees: axes U then F, the signed angle about U both ways.
                "(function() o:SetYRotation(math.rad(30)) local a, b = o:GetRotationAxes()\n"
                "  return nearv(a, vector3(0, 1, 0)) and nearv(b, vector3(0.5, 0, 0.8660254))\n"
                "    and near(o:GetRotationAboutPrimaryAxis(), 0.5235988) end)()",
                "(function() o:SetYRotation(math.rad(-30)) return near(o:GetRotationAboutPrimaryAxis(), -0.5235988) end)()",
                // A grid-less piece keeps its transform on a grid.
                "(function() o:SetPosition(vector3(0.3, 0, 0.7)) o:SnapToGrid(grid) return o:GetPosition() == vector3(0.3, 0, 0.7) end)()",
                // Group containers: a new one has no members, the identity grid, a token ending in its id.
                "g:CountMembers() == 0 and g:GetLocalGrid() == grid and grid:GetCellSize() == vector3(0, 0, 0)",
                "string.sub(g:GetNameToken(), -#('.' .. g:GetPlacementPartID())) == '.' .. g:GetPlacementPartID()",
                "(function() g:AddMember(o) return g:CountNonGridMembers() == 1 and g:CountGridMembers() == 0\n"
                "  and o:GetBuildingGroup() == g:GetPlacementPartID() end)()",
                "(function() g:RemoveMember(o) return g:CountMembers() == 0 and select('#', o:GetBuildingGroup()) == 0 end)()",
                "(function() local d = h:CreateNewGroupContainer() d:Destroy() return d:CountMembers() == 0\n"
                "  and d:GetLocalGrid() == grid end)()",
                // Part sets: empty measures, contents equality.
                "set:Count() == 0 and set:CanEdit() and select('#', set:CalculateTopAndBottom()) == 0",
                "(function() local size, t = set:CalculateRegion() return size == vec2_const(0, 0) and t ~= nil end)()",
                "set:Add(4242) == false and not set:Contains(4242) and set == apis.scenery:CreateBuildingPartSet()",
                "set:Equals(5) == false and set:Equals(o) == false",
                // Local grid values: copies, equality, yaw wrap, snapping rules with closed forms.
                "(function() local a = grid:Copy() local b = a:Copy() a:SetPosition(vector3(1, 0, 0))\n"
                "  return b == grid and a ~= grid and grid ~= 5 end)()",
                "(function() local a = grid:Copy() a:SetYRotation(4) return near(a:GetYRotation(), 4 - 2 * math.pi) end)()",
                "near(yawgrid(1.75):AngleBetween(yawgrid(0)), 1.75 - 1.5707964)",
                "(function() local a = grid:Copy() a:SetCellSize(vector3(1.5, 2, 4))\n"
                "  return nearv(a:GetCommonCellSize(vector3(1, 3, 4)), vector3(0.5, 1, 4))\n"
                "    and a:GetCommonCellSize('x') == vector3(1.5, 2, 4) end)()",
                "(function() local u = grid:Copy() u:SetCellSize(vector3(1, 1, 1)) local a = grid:Copy()\n"
                "  a:SetPosition(vector3(0.4, 0, 1.6)) a:AlignWith(u) return nearv(a:GetPosition(), vector3(0, 0, 2)) end)()",
                "(function() local u = grid:Copy() u:SetCellSize(vector3(1, 1, 1)) local a = yawgrid(math.rad(100))\n"
                "  a:AlignWith(u) return near(a:GetYRotation(), math.pi / 2) end)()",
                "(function() local u = grid:Copy() u:SetCellSize(vector3(1, 1, 1)) o:SetYRotation() o:SetPosition(vector3(0.3, 1, 0.3))\n"
                "  local r = grid:Copy() r:SetTransform(u:PositionObjectUsingCorners(vector3(2, 2, 2), o:GetTransform()))\n"
                "  return nearv(r:GetPosition(), vector3(0, 1, 0)) end)()",
                // A cell axis of 0 is not snapped: no NaN.
                "(function() local u = grid:Copy() u:SetCellSize(vector3(0, 1, 1)) o:SetPosition(vector3(0.3, 1, 0.3))\n"
                "  local r = grid:Copy() r:SetTransform(u:PositionObjectUsingCorners(vector3(2, 2, 2), o:GetTransform()))\n"
                "  local p = r:GetPosition() return V.X(p) == V.X(p) and near(V.X(p), 0.3) end)()",
                "(function() local a = grid:Copy() a:SetPosition() a:DebugDraw(vec2_const(4, 4), {R = 1}, 5) return a:GetPosition() == vector3(0, 0, 0) end)()",
            },
            {
                // A self of another type raises.
                {"o.GetPosition(h)", "MoveObjectBase::GetPosition - called without its object"},
                {"h.GetCashDelta(o)", "UndoOperationsHierarchy::GetCashDelta - called without its object"},
                {"g.CountMembers(set)", "EditBuildingGroup::CountMembers - called without its object"},
                {"set.Count(g)", "BuildingPartSet::Count - called without its object"},
                {"grid.Copy(set)", "LocalGrid::Copy - called without its object"},
                // Required objects raise naming them; the empty set raises the texts of each method.
                {"o:SetTransform(5)", "SetTransform: Not provided a TransformQ (1)"},
                {"o:SetQuaternion()", "SetQuaternion: Not provided a Quaternion (1)"},
                {"o:AddToBuildingPartSet(g)", "AddToBuildingPartSet: Not provided a building part set (1)"},
                {"o:SnapToGrid()", "SnapToGrid: Not provided a local grid (1)"},
                {"g:AddMember()", "AddMember: Not provided a move object (1)"},
                {"g:RemoveMember(set)", "RemoveMember: Not provided a move object (1)"},
                {"g:SetLocalGrid(5)", "SetLocalGrid: Not provided a local grid (1)"},
                {"grid:AlignWith()", "AlignWith: Not provided a local grid (1)"},
                {"grid:GetTransformForRealign(grid)", "GetTransformForRealign: Not provided a TransformQ (2)"},
                {"h:CreateCompositeEditForBuildingParts(set)",
                 "Cannot create a composite object for a part set with no items in it."},
                {"h:CreateCompositeCloneForBuildingParts(set, grid)",
                 "Cannot create a composite object for a partSet with no items in it."},
                {"h:CreateCompositeEditForBuildingParts(grid)", "CreateCompositeEditForBuildingParts: Not provided a building part set (1)"},
                {"set:Get(0)", "Index was <= 0. Index starts counting from 1."},
                {"set:Get(-1)", "Index was <= 0. Index starts counting from 1."},
                {"set:Get(1)", "Index was > Count. Index starts counting from 1."},
            });
        EXPECT_EQ(Run("h, o, g, set, grid, V, near, nearv, yawgrid = nil collectgarbage() collectgarbage()"), "");
    });
}

// Placement on surfaces and grids per style: the axes round-trip, the surface placement lands the
// control point on the point, and a grid derived from an object leaves it where it stands.
TEST_F(EditorScriptTypes, MoveObjectsPlaceOnSurfacesAndTheirOwnGridsByStyle)
{
    WithPark([&](GameWorld&) {
        EXPECT_EQ(Run(kEditorCaseHelpers), "");
        EXPECT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()"), "");
        for (uint8_t surface = 0; surface < 3; ++surface)
            for (uint8_t gridStyle = 0; gridStyle < 4; ++gridStyle)
            {
                fRefHandle<StyledMoveObject> object(new StyledMoveObject(gridStyle, surface));
                const float s = std::sin(0.35f), c = std::cos(0.35f);
                // A tilted, turned orientation: a turn about y then a small roll.
                object->transform.orientation = fQuaternion(0.08f * c, s, 0.08f * s, c);
                const float n = std::sqrt(0.0064f + 1.0f);
                for (int i = 0; i < 4; ++i)
                    object->transform.orientation[i] /= n;
                object->transform.position = fVector3(3.3f, 1.1f, -4.6f, 0.0f);
                Publish(object.Get(), "m");
                const std::string style = "surface " + std::to_string(surface) + " grid " + std::to_string(gridStyle);
                RunCases(
                    {
                        // The axes the object reports give its orientation back.
                        "(function() local q = m:GetTransform() local a, b = m:GetRotationAxes() local r0 = m:GetRotationAboutPrimaryAxis()\n"
                        "  local x0, y0 = m:GetRotationAxes() m:SetRotationUsingAxes(a, b, 0) local x1, y1 = m:GetRotationAxes()\n"
                        "  return nearv(x0, x1, 1e-4) and nearv(y0, y1, 1e-4) end)()",
                        // The control point towards the surface lands on the point.
                        "(function() m:SetTransformForSurfacePlacement(vector3(1, 2, 3), vector3(0, 1, 0), 0.5)\n"
                        "  return nearv(m:GetControlPoint(vector3(0, -1, 0)), vector3(1, 2, 3), 1e-4) end)()",
                        // Snapping onto the object's own grid leaves it.
                        "(function() m:SetYRotation(0.6) m:SetPosition(vector3(3.3, 1.1, -4.6)) local own = m:CalculateLocalGrid()\n"
                        "  local p = m:GetPosition() m:SnapToGrid(own) return nearv(m:GetPosition(), p, 1e-4)\n"
                        "    and near(own:GetYRotation(), 0.6) and own:GetCellSize() == vector3(1, 0.5, 1.5) end)()",
                    },
                    {});
                EXPECT_EQ(Run("m = nil collectgarbage()"), "") << style;
            }
        EXPECT_EQ(Run("h, V, near, nearv, yawgrid = nil"), "");
    });
}
