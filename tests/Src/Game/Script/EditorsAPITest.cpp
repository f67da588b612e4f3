// api.editors and api.scenery from a script: hierarchies and their cash delta and change list, a
// group container's name token and counts, a move object's transform methods and styles, and the
// scenery class's constants, vertical grid and stacking errors.
#include "Src/Game/Script/SceneryAPI.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// Runs each scenario as one Lua chunk whose asserts do the checking: the first to fail ends the
// chunk, and Run's text is then no longer the expected empty string. Pieces and groups are made
// through an undo operations hierarchy, and later steps use the locals and state left by earlier
// ones, so the order within a chunk matters.
class EditorsScript : public ParkScriptWorld
{
};
} // namespace

TEST_F(EditorsScript, AHierarchyCarriesCashGroupsAndMoveObjects)
{
    WithPark([&](GameWorld&) {
        // AddCashDelta without an argument adds 0, so the total is -250 - 250 + 0 = -500.
        // select('#') shows that GetBuildingGroup returns no value at all before AddMember;
        // afterwards it returns the group's id. SetYRotation leaves the position set before it,
        // and without an argument SetYRotation and SetPosition go back to zero. The wrong-type
        // SetTransform runs under pcall so that its text can be checked without ending the chunk.
        EXPECT_EQ(Run("local Vector3 = Vector3 or require('Vector3')\n"
                      "local h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "assert(h)\n"
                      "h:AddCashDelta(-250) h:AddCashDelta(-250) h:AddCashDelta()\n"
                      "assert(h:GetCashDelta() == -500, h:GetCashDelta())\n"
                      "assert(h:GetFullUndoChangeList() ~= nil)\n"
                      "local g = h:CreateNewGroupContainer()\n"
                      "assert(g:CountMembers() == 0 and g:CountGridMembers() == 0)\n"
                      "local id = g:GetPlacementPartID()\n"
                      "assert(h:IsEditingGroupContainer(id) and not h:IsEditingGroupContainer(id + 1))\n"
                      "local token = g:GetNameToken()\n"
                      "assert(token == 'SceneryNameManager-Park.' .. id, token)\n"
                      "assert(g:GetLocalGrid() ~= nil)\n"
                      // No database row: a base piece (kind 0), not on a grid.
                      "local o = h:CreateNewSceneryPart('Nothing')\n"
                      "assert(o and not o:IsGridObject() and not o:IsCompositeObject())\n"
                      "assert(select('#', o:GetBuildingGroup()) == 0)\n"
                      "assert(o:GetGridAlignmentStyle() == 3 and o:GetSurfacePlacementStyle() == 2)\n"
                      "o:SetPosition(vector3(1, 2, 3)) o:SetYRotation(math.pi / 2)\n"
                      "local p = o:GetPosition()\n"
                      "assert(Vector3.X(p) == 1 and Vector3.Y(p) == 2 and Vector3.Z(p) == 3)\n"
                      "assert(math.abs(o:GetYRotation() - math.pi / 2) < 1e-5, o:GetYRotation())\n"
                      "o:SetTransform(o:GetTransform())\n"
                      "o:SetYRotation() o:SetPosition()\n"
                      "assert(o:GetYRotation() == 0 and Vector3.X(o:GetPosition()) == 0)\n"
                      "g:AddMember(o)\n"
                      "assert(g:CountNonGridMembers() == 1 and o:GetBuildingGroup() == id)\n"
                      "local set = apis.scenery:CreateBuildingPartSet()\n"
                      "o:AddToBuildingPartSet(set)\n"
                      "assert(h:CreateNewSceneryPart() == nil)\n"
                      "local ok, e = pcall(function() o:SetTransform(5) end)\n"
                      "assert(not ok and string.find(e, 'SetTransform: Not provided a TransformQ (1)', 1, true), e)"),
                  "");
    });
}

TEST_F(EditorsScript, TheSceneryClassRefusesObjectsThatCannotStack)
{
    WithPark([&](GameWorld&) {
        // The group container supplies a real grid, so the refusal is about the piece and not
        // about a missing argument; pcall lets the chunk go on to the ray with the same piece. A
        // ray that hits nothing still returns a table, with partID -1 and a huge distance. Testing
        // for more than 1e38 accepts the largest float, about 3.4e38, without naming an exact
        // value.
        EXPECT_EQ(Run("local s = apis.scenery\n"
                      "assert(s.LGAS_EdgesNESW == 0 and s.LGAS_Corners == 1 and s.LGAS_Middle == 2 and s.LGAS_NoAlign == 3)\n"
                      "assert(s.SPS_AlignFToSurface == 0 and s.SPS_AlignUToVertical == 1 and s.SPS_IgnoreSurfaceNormal == 2)\n"
                      "local on, size = s:GetGlobalVerticalGridEnabledAndSize(1, 2)\n"
                      "assert(on == true and size == 1)\n"
                      "local h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "local o = h:CreateNewSceneryPart('Nothing')\n"
                      "local grid = h:CreateNewGroupContainer():GetLocalGrid()\n"
                      "local ok, e = pcall(function() s:TryStackGridObjectVertically(o, grid) end)\n"
                      "assert(not ok and string.find(e, 'TryStackGridObjectVertically: Trying to stack object which is not a grid object', 1, true), e)\n"
                      // No physics world: the ray finds nothing.
                      "local r = s:RaycastForVerticalStack(o, 0, vector3(0, 10, 0), vector3(0, -1, 0))\n"
                      "assert(r.bHit == false and r.partID == -1 and r.bIsFirstHitStackable == false and r.nDistance > 1e38)"),
                  "");
    });
}
