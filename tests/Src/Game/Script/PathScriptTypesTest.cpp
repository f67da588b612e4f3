// The binding contract of the path script classes, as tables of calls: the integer and argument
// rules, result counts, the errors raised before anything changes, the boxes' references; and the
// path edit context read from and written back to the tools' context table.
#include "Src/Game/Paths/PathEditRecords.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Script/PathsAPI.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using Game::PathsLib::PathSystemComponentManager;

namespace
{
// Supplies the two objects that the binding cases work on. The cases are handed to RunCases in two
// lists: Lua expressions that have to be true, and pairs of a call with text that its error has to
// hold. They run in the fixture's Lua state, so globals set by Publish or by a Run call are
// visible to them.
class PathScriptTypes : public ParkScriptWorld
{
protected:
    // `part` (a two-ended plaza-kind part, ends at x = 1 and 3) and `list` (a list of system 41 that
    // adds it) as globals; the returned reference is the test's own.
    Game::PathsLib::PathPartRef Publish(PathSystemComponentManager& paths)
    {
        PathsTest::TestPartDesc d = PathsTest::RectanglePart(2.0f, 0.0f, 1.0f, 0.5f);
        Game::PathsLib::PathPartRef part = PathsTest::TestPathPart::Make(d);
        // The list is created for system 41, so the test adds that entity before it calls Publish.
        list = paths.CreateChangeList(41);
        list->AddPathPart(part, false);
        // PushObject leaves the object on the Lua stack and lua_setglobal pops it again, so the
        // stack is balanced after each pair of calls.
        LuaScript::PushObject(L, part.Get());
        Kestro::Lua::lua_setglobal(L, "part");
        LuaScript::PushObject(L, list.Get());
        Kestro::Lua::lua_setglobal(L, "list");
        // This reference outlives both the Lua globals and the list, so the part's count can still
        // be read after they have let go.
        return part;
    }
    // Held by the fixture and not by the lambda, so it would outlast the park world unless
    // released; the test does that itself before its last count.
    Game::PathsLib::PathChangeListRef list;

};

// A context table whose value objects keep what they are given; GetPartInfo's type and the
// objects' values as the arguments say, and `touched` set by any call.
const char kContextTables[] =
    "function Value(v) return {v = v, GetValue = function(s) touched = true return s.v end,\n"
    "                          SetValue = function(s, x) s.v = x end} end\n"
    "function Context(info, length, fixed)\n"
    "  local width = {lo = 1, hi = 5, v = 3, GetMin = function(s) return s.lo end,\n"
    "                 GetMax = function(s) return s.hi end, GetValue = function(s) return s.v end,\n"
    "                 ChangeRange = function(s, a, b) s.lo, s.hi = a, b end, SetValue = function(s, x) s.v = x end}\n"
    "  local len = Value(length) len.bFixed = fixed\n"
    "  return {GetPartInfo = function(t) touched = true return info end, nLength = len, nSteps = Value(4.0),\n"
    "          nSlope = Value(0.25), nWidth = width, nAngleSnap = Value('x'), bAngleSnapEnabled = 1,\n"
    "          bRelativeSnap = false, bKeepCurve = nil, bFollowCam = true, bFollowRot = true, tPathPartInfo = {}}\n"
    "end\n"
    "queueType = {bQueue = true, sTypeName = 12, sMaterialName = 'Queue_01', bCanInheritMaterial = 1}\n";
} // namespace

TEST_F(PathScriptTypes, ArgumentsResultsAndErrorsFollowTheBindingRules)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        // The cases run without terrain, so their results depend on the part, the list and system
        // 41 alone.
        paths->SetTerrainServices(nullptr);
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        Game::PathsLib::PathPartRef part = Publish(*paths);
        // Taken while the test, the list and the Lua global all refer to the part. It is the upper
        // bound for the count once the cases have run.
        const int32_t held = part->RefCount();
        // The rows share one world, so state carries over between them. The last row that sets the
        // primary path system id leaves it at 0, because 'x' is not a number, and the
        // CreateSegmentSingleTile row expects that no primary system is there. The part is only
        // added by the list and not committed, so the ray from (2, 5, 0) straight down finds it
        // when the list is passed and gives nil without it. For FindPart a miss returns one value
        // and a hit three.
        RunCases(
            {
                // The integer rule: integral floats and numeric strings convert, anything else is 0.
                "part:EndPos(1.0) == vector3(3, 0, 0) and part:EndPos('1') == vector3(3, 0, 0)",
                "part:EndPos(1.5) == part:EndPos(0) and part:EndPos('x') == part:EndPos(0)",
                "part:EndPos() == vector3(1, 0, 0) and part:EndDir(1, nil) == part:EndDir(1)",
                "part:Contains() == part:Contains(vector3(0, 0, 0))",
                "part:FindClosestEnd('x') == part:FindClosestEnd(vector3(0, 0, 0))",
                // Result counts: no value at all where a Part says so.
                "select('#', part:JoinPartType()) == 0 and part:PartType() == 1",
                "select('#', apis.paths:CreateSegmentCopy(nil)) == 0",
                "select('#', list:FindPart(vector3(90, 0, 90))) == 1",
                "select('#', list:FindPart(vector3(2.9, 0, 0))) == 3",
                "apis.paths:GetPathPartFromRayAgainstChangelistAddedParts(vector3(2, 5, 0), vector3(0, -1, 0)) == nil",
                "apis.paths:GetPathPartFromRayAgainstChangelistAddedParts(vector3(2, 5, 0), vector3(0, -1, 0), list) == part",
                "apis.paths:TestForQueueLoop() == false and apis.paths:IsCommittedPart(41) == false",
                "apis.paths:IsCommittedPart(41, part) == false and apis.paths:IsCommittedPart(42, part) == false",
                // Wrong types read as defaults: a table of mixed values adds its parts only.
                "(function() local c = list:CreateCopy() c:RemovePathParts({part, 5, 'x', list}) "
                "return #c:GetAddedPathParts() == 0 and #list:GetAddedPathParts() == 1 end)()",
                "(function() apis.paths:SetPrimaryPathSystemEntityID(2.0) return "
                "apis.paths:GetPrimaryPathSystemEntityID() == 2 end)()",
                "(function() apis.paths:SetPrimaryPathSystemEntityID(2.5) return "
                "apis.paths:GetPrimaryPathSystemEntityID() == 0 end)()",
                "(function() apis.paths:SetPrimaryPathSystemEntityID('x') return "
                "apis.paths:GetPrimaryPathSystemEntityID() == 0 end)()",
                "math.type(apis.paths.PathJoinPartType_RidePlatform) == 'integer'",
                "select('#', apis.paths:GetRidePlatformEntranceAndExitWidth()) == 2",
                "apis.paths:GetRideEntranceBoothPlacementData(41, 5) == vector3(0, 0, 1)",
                "select('#', apis.paths:GetRideEntranceBoothPlacementData(41, 5)) == 1",
                "select('#', apis.paths:GetPathResourceData('StandardPath')) == 0",
            },
            {
                // A self of another type raises.
                {"part.IsQueue(list)", "IPathPart::IsQueue - called without its object"},
                {"list.CanCommit(part)", "PathChangeList::CanCommit - called without its object"},
                {"require('Game::LuaScript::API::Paths').GetPrimaryPathSystemEntityID(part)",
                 "GetPrimaryPathSystemEntityID - called without"},
                {"require('Game::LuaScript::API::PathEditOperations').AngleSnapDirection(list)",
                 "AngleSnapDirection - called without"},
                // Missing objects raise before the list changes.
                {"list:AddPathPart(nil)", "AddPathPart: Not provided a path part (1)"},
                {"list:GetConnectedPart('x', 0)", "GetConnectedPart: Not provided a path part (1)"},
                {"list:AddToGeneralChangeList(list)", "AddToGeneralChangeList: Not provided an undo change list (1)"},
                {"list:AddToPreviewChangeList()", "AddToPreviewChangeList: Not provided an undo change list (1)"},
                {"apis.paths:TryCreatePlazaFill(nil, part)", "TryCreatePlazaFill: Not provided a path change list (1)"},
                {"apis.patheditoperations:DeletePart(list)", "DeletePart: Not provided a path part (2)"},
                {"apis.patheditoperations:SetFromDeleteOperation()",
                 "SetFromDeleteOperation: Not provided a path change list (1)"},
                {"apis.paths:CreateSegmentSingleTile({})", "CreateSegmentSingleTile: Not provided a primary path system"},
                {"apis.paths:IsCommittedPart(0, part)", "IsCommittedPart: Null nEntityID (1) specified"},
                {"apis.paths:GetPathPartFromNearRay(nil, nil, 1, 2, {})", "GetPathPartFromNearRay: Null nEntityID (6) specified"},
                {"apis.paths:GetRideEntranceBoothPlacementData(0, 5)", "Null nPathSystemEntityID (1) specified"},
                {"apis.paths:GetRideEntranceBoothPlacementData(41)", "Null nRideStationEntityID (1) specified"},
            });
        // Runs after the error rows, several of which call methods of this very list. A call that
        // altered it before raising would show up as a different number of added parts.
        EXPECT_EQ(Run("assert(#list:GetAddedPathParts() == 1, 'the raising calls changed nothing')"), "");
        // Every box gone, the part holds only the test's reference and the list's.
        EXPECT_EQ(Run("part, list = nil, nil collectgarbage() collectgarbage()"), "");
        // Two collections were run because Lua calls an object's finaliser in one cycle and frees
        // its memory in a later one. A count above the earlier one would mean that some case took
        // a reference and never gave it back.
        EXPECT_LE(part->RefCount(), held);
        // Only the fixture's reference is left, so the copies and boxes made by the cases hold
        // none.
        EXPECT_EQ(list->RefCount(), 1);
        // Dropping the last reference destroys the list and with it the list's hold on the part.
        // The final count of 1 is therefore the reference returned by Publish.
        list.Release();
        EXPECT_EQ(part->RefCount(), 1);
    });
}

TEST_F(PathScriptTypes, TheEditContextIsStoredPerPathKindAndWrittenBackAsRead)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Defines the helper functions and queueType as Lua globals, so they outlive this chunk
        // and the rows below can build their context tables from them.
        EXPECT_EQ(Run(kContextTables), "");
        // The order of the rows matters. The first reads the defaults and must come before any
        // update; the second stores a queue context and checks that the path context still has its
        // defaults; the third stores a path context. Two rules for flags show here. Those of the
        // context go by Lua truth, so 'yes' and 1 read as true, while those of the part info need
        // a real boolean, so bQueue = 1 is no queue and bCanInheritMaterial = 1 reads as false. In
        // the fourth row touched stays nil: the id is checked before the table is used.
        RunCases(
            {
                // A new path system writes the defaults.
                "(function() local t = Context({}, 0, false) apis.patheditoperations:FillLuaEditorContextFromPathSytem(41, t)\n"
                "  local i = t.tPathPartInfo\n"
                "  return t.nSteps.v == 2 and math.type(t.nSteps.v) == 'integer' and t.nLength.v == 0 and t.nSlope.v == 0\n"
                "    and t.nWidth.lo == 0 and t.nWidth.hi == 0 and t.nWidth.v == 0 and t.nAngleSnap.v == 0\n"
                "    and t.bFixed == true and t.bRelativeSnap and t.bKeepCurve and t.bFollowCam\n"
                "    and t.bAngleSnapEnabled == false and t.bFollowRot == false and t.bQueue == false\n"
                "    and i.sPathTypeName == '' and i.sGroundedExtrusionName == '' and i.sPathSupportName == ''\n"
                "    and i.bCanInheritMaterial == false end)()",
                // A queue type changes only the queue context; it writes back what was read.
                "(function() apis.paths:UpdatePathEditContext(41, Context(queueType, 7, 'yes'))\n"
                "  local p = Context({}, 0, true) apis.patheditoperations:FillLuaEditorContextFromPathSytem(41, p, false)\n"
                "  local q = Context({}, 0, true) apis.patheditoperations:FillLuaEditorContextFromPathSytem(41, q, true)\n"
                "  local i = q.tPathPartInfo\n"
                "  return p.nSteps.v == 2 and p.tPathPartInfo.sPathTypeName == '' and p.bFixed == true\n"
                "    and q.bQueue and q.nSteps.v == 4 and math.type(q.nSteps.v) == 'integer' and q.nLength.v == 7\n"
                "    and q.bFixed == true and q.nSlope.v == 0.25 and q.nWidth.lo == 1 and q.nWidth.hi == 5\n"
                "    and q.nWidth.v == 3 and q.nAngleSnap.v == 0 and q.bAngleSnapEnabled and not q.bRelativeSnap\n"
                "    and not q.bKeepCurve and q.bFollowCam and q.bFollowRot and i.sPathTypeName == '12'\n"
                "    and i.sPathMaterialName == 'Queue_01' and i.sPathSupportName == '' and i.bCanInheritMaterial == false\n"
                "end)()",
                "(function() apis.paths:UpdatePathEditContext(41, Context({bQueue = 1}, 3, false))\n"
                "  local p = Context({}, 0, true) apis.patheditoperations:FillLuaEditorContextFromPathSytem(41, p)\n"
                "  return p.bQueue == false and p.bFixed == false and p.nLength.v == 3 end)()",
                "(function() touched = nil local ok = pcall(apis.paths.UpdatePathEditContext, apis.paths, 0,\n"
                "  Context(queueType, 1, true)) return not ok and touched == nil end)()",
            },
            {
                {"apis.paths:UpdatePathEditContext(0, {})", "UpdatePathEditContext: Null nEntityID (1) specified"},
                {"apis.paths:UpdatePathEditContext(42, {})", "UpdatePathEditContext: Not provided a path system entity"},
                {"apis.paths:UpdatePathEditContext(41, {})", "attempt to call"},
                {"apis.patheditoperations:FillLuaEditorContextFromPathSytem(1.5, {})",
                 "FillLuaEditorContextFromPathSytem: Null nEntityID (1) specified"},
                {"apis.patheditoperations:FillLuaEditorContextFromPathSytem(42, {})",
                 "FillLuaEditorContextFromPathSytem: Not provided a path system entity"},
                {"apis.patheditoperations:CanConnectWithPart(0)", "CanConnectWithPart: Null nEntityID (1) specified"},
            });
        // The same two contexts seen from C++, after the error rows as well, so these checks also
        // show that the failed updates left the stored values alone.
        const Game::PathsLib::PathSystem* system = paths->GetPathSystem(41);
        EXPECT_TRUE(system->QueueContext().pathType.bQueue);
        // The stored context points back to the system that owns it.
        EXPECT_EQ(system->QueueContext().pathSystem, system);
        // The script gave the float 4.0, which is stored as the integer 4.
        EXPECT_EQ(system->QueueContext().nSteps, 4);
        EXPECT_EQ(system->PathContext().nSteps, 4);
        // Lengths 3 and 7 come from different rows, the third and the second. If both kinds shared
        // one context, the later update would have replaced the 7.
        EXPECT_EQ(system->PathContext().nLength.X(), 3.0f);
        EXPECT_EQ(system->QueueContext().nLength.X(), 7.0f);
        EXPECT_FALSE(system->PathContext().pathType.bQueue);
        // Removes the helpers and the touched flag, so the Lua state does not keep the globals of
        // this test.
        EXPECT_EQ(Run("Value, Context, queueType, touched = nil, nil, nil, nil"), "");
    });
}
