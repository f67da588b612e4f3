// api.paths: the primary path system, change lists made on a path system and carried through the
// undo system, the argument errors, the join part lookups, and the part and change-list types.
#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Script/PathsAPI.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Paths/PathRealNetwork.h"
#include "tests/Src/Game/Paths/PathTestJoinSource.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

using Game::PathsLib::PathSystemComponentManager;

namespace
{
// Runs Lua scripts against path systems held by a park world, then checks from C++ what those
// scripts left behind. Every test first adds a path system under an entity id with AddOne, and the
// scripts reach it by that id or by making it the primary one. Parts are gathered in change lists;
// a list that is to take effect goes through AddToGeneralChangeList, PreviewChangeList,
// CanCommitPreview and CommitPreview, in that order. Design operations hand back an output list
// instead of touching the network, so scripts compare input and output lists as well as committed
// parts. The fixture adds nothing to its base, and BoothPart serves the entrance booth test.
class PathsScript : public ParkScriptWorld
{
};

// A straight part along x from x0 to x1 (only its end at x0 when `oneEnded`), 3 wide.
Game::PathsLib::PathPartRef BoothPart(float x0, float x1, int32_t kind, const Game::PathsLib::PathType& type,
                                      bool oneEnded = false)
{
    // The rectangle is given as a centre and half sizes, so the two x limits are converted. For x0
    // = 10 and x1 = 16 the centre is 13 and the half length 3; the fixed half width 1.5 makes the
    // part 3 wide. Passing x0 greater than x1 would give a negative half length.
    PathsTest::TestPartDesc d = PathsTest::RectanglePart(0.5f * (x0 + x1), 0.0f, 0.5f * (x1 - x0), 1.5f);
    d.kind = kind;
    d.type = type;
    if (oneEnded)
    {
        // Positions, directions and widths are parallel arrays indexed by end, so the same index
        // must go from all three. End 1 is the one at x1; erasing it leaves the end at x0 as end
        // 0, while the rectangle's centre and extent stay as they were.
        d.endPositions.Erase(1);
        d.endDirections.Erase(1);
        d.endWidths.Erase(1);
    }
    return PathsTest::TestPathPart::Make(d);
}
} // namespace

// A list is filled in C++, handed to Lua and committed from there, then an empty list made by the
// script takes the same route. The two together show that the revision counts changes to the
// network and not merely commits.
TEST_F(PathsScript, APathChangeListCommitsThroughTheUndoSystemAndMovesTheRevision)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        // ASSERT macros return from the function they stand in, which here is the lambda. The
        // check has to come before the first use of the manager, since everything below goes
        // through this pointer.
        ASSERT_NE(paths, nullptr);
        // The park has no terrain for the system: without the world's ground services its grounded
        // parts skip the footprint test, which they could not pass.
        paths->SetTerrainServices(nullptr);
        // Entity 41 now has a path system, and 42 is deliberately left without one, so that the
        // later call with 42 can show what a missing system gives.
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // The part kinds come with path editing; a list holding one test part stands in for the
        // list an edit operation would give the script.
        PathsTest::TestPartDesc d = PathsTest::RectanglePart(2.0f, 0.0f, 1.0f, 0.5f);
        // A default path type is enough here; the script relies on it not being a queue type, as
        // it asserts that IsQueue is false.
        d.type = Game::PathsLib::PathType();
        Game::PathsLib::PathChangeListRef filled = paths->CreateChangeList(41);
        filled->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        // PushObject leaves the list on top of the Lua stack and lua_setglobal pops it into the
        // global, so the stack is back at its former height. The script and the C++ handle then
        // refer to the same list.
        LuaScript::PushObject(L, filled.Get());
        Kestro::Lua::lua_setglobal(L, "filled");
        // The rectangle runs from x = 1 to x = 3, so end 1 is at (3, 0, 0) and is the closest to
        // (5, 0, 0). End arguments are read loosely: '1' counts as 1, 1.5 falls back to end 0, and
        // 7 gives the zero vector. RemovePathParts skips table entries that are not parts, and
        // removing from the copy leaves the source list with its part. The last line clears the
        // global, so the script's name for the list does not outlive its use.
        EXPECT_EQ(Run("local part = filled:GetAddedPathParts()[1]\n"
                      "assert(part:NumEnds() == 2 and part:EndPos(1.0) == vector3(3, 0, 0), tostring(part:EndPos(1)))\n"
                      "assert(part:EndPos('1') == part:EndPos(1) and part:EndPos(1.5) == part:EndPos(0))\n"
                      "assert(part:EndPos(7) == vector3(0, 0, 0), 'a missing end')\n"
                      "assert(part:Centre() == vector3(2, 0, 0) and part:Contains(vector3(2.5, 0, 0.25)))\n"
                      "assert(part:FindClosestEnd(vector3(5, 0, 0)) == 1 and part:FindOppositeEnd(1) == 0)\n"
                      "assert(part:FindOppositeEnd(2) == nil and part:FindOppositeEnd(-1) == nil, 'no such end')\n"
                      "assert(part:PartType() == 1 and select('#', part:JoinPartType()) == 0)\n"
                      "assert(part:ParentPart() == nil and not part:IsQueue() and part:IsGrounded())\n"
                      "local found, at, endIndex = filled:FindPart(vector3(2.9, 0, 0))\n"
                      "assert(found and at == part and endIndex == 1)\n"
                      "assert(filled:GetConnectedPart(part, 0) == false)\n"
                      "local copy = filled:CreateCopy()\n"
                      "assert(copy ~= filled and #copy:GetAddedPathParts() == 1)\n"
                      "copy:RemovePathParts({part, 5, 'x', filled})\n"
                      "assert(#copy:GetAddedPathParts() == 0 and #filled:GetAddedPathParts() == 1)\n"
                      "local edit = api.undo.CreateChangeList()\n"
                      "filled:AddToGeneralChangeList(edit)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.PreviewChangeList(edit)))\n"
                      "assert(api.undo.CanCommitPreview() == true)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.CommitPreview()))\n"
                      "filled = nil"),
                  "");
        // One commit has been made and it carried one part, so both numbers are 1. The revision is
        // read again at the end of the test, where it must still be 1.
        EXPECT_EQ(paths->GetPathSystem(41)->Revision(), 1u);
        EXPECT_EQ(paths->GetPathSystem(41)->CommittedCount(), 1u);
        // The test's own handle on the list is given up only after the commit and the checks on
        // it. The script cleared its global beforehand, so neither side names the list any longer.
        filled.Release();
        // Reading a member the class does not have raises an error, which is why the first check
        // needs pcall and not a comparison with nil. The primary id starts at 0, meaning none is
        // set. Asking for a list on entity 42 returns nil without an error, whereas a null id
        // raises one, as the next test shows. The empty list must still preview and commit.
        EXPECT_EQ(Run("local paths = apis.paths\n"
                      "assert(not pcall(function() return paths.GetPathSystemEntityIDs end), 'the class has 35 methods')\n"
                      "assert(paths:GetPrimaryPathSystemEntityID() == 0)\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "assert(paths:GetPrimaryPathSystemEntityID() == 41)\n"
                      "assert(paths:CreateChangeList(42) == nil)\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "assert(list ~= nil and list == list and list:CanCommit() and not list:IsColliding())\n"
                      "assert(#list:GetAddedPathParts() == 0 and #list:GetRemovedPathParts() == 0)\n"
                      "assert(list:FindPart(vector3(0, 0, 0)) == false)\n"
                      "local edit = api.undo.CreateChangeList()\n"
                      "list:AddToGeneralChangeList(edit)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.PreviewChangeList(edit)), 'preview')\n"
                      "assert(api.undo.CanCommitPreview() == true, 'can commit')\n"
                      "assert(api.undo.IsOperationComplete(api.undo.CommitPreview()), 'commit')\n"
                      "assert(paths.PathPartType_JoinPart == 2 and paths.PathJoinPartType_RidePlatform == 4)"),
                  "");
        // Reads the primary id from the manager itself, which proves that the script's setter
        // changed the shared state and not just something kept on the Lua side.
        EXPECT_EQ(paths->GetPrimaryPathSystemEntityID(), 41u);
        // An empty list changes nothing: the revision stays.
        EXPECT_EQ(paths->GetPathSystem(41)->Revision(), 1u);
    });
}

// Separates the calls that must raise an error from those that quietly return an empty or missing
// result. The two look alike from a script, so both the exact message and the number of returned
// values are checked.
TEST_F(PathsScript, MissingEntitiesAndGroupsRaiseTheirErrors)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Each row holds the call as Lua source, without the object in front, and the text the
        // raised message must contain. A new argument check can be covered by adding a row; the
        // loop below needs no change.
        struct Case
        {
            // The text is pasted after \"apis.paths:\", so it must be a complete method call with
            // its brackets. Missing arguments, 0 and the text 'x' are all used as null entity ids,
            // while -1 is the null group id. Entity 42 is a valid id without a path system and so
            // gets a different message from 0.
            const char* call;
            const char* error;
        } cases[] = {
            {"CreateChangeList()", "CreateChangeList: Null nEntityID (1) specified"},
            {"SetVoxelTerrainForPathSystem(41, 0)", "SetVoxelTerrainForPathSystem: Null entityID specified"},
            {"SetVoxelTerrainForPathSystem(42, 7)", "SetVoxelTerrainForPathSystem: Not provided a path system entity"},
            {"GetJunctionJoinEntityUpHierarchy(0)", "GetJunctionJoinEntityUpHierarchy: Null nEntityID (1) specified"},
            {"GetPathJoinPartGroupIDFromEntityID('x')", "GetPathJoinPartGroupIDFromEntityID: Null nEntityID (1) specified"},
            {"GetJoinPartsFromGroupID(-1)", "GetJoinPartsFromGroupID: Null nPathJoinPartGroupID (1) specified"},
        };
        // Every row runs in its own script chunk, so a row that fails does not keep the remaining
        // ones from being tried.
        for (const Case& c : cases)
        {
            // The call is wrapped in a function so that pcall catches its error. The final true
            // makes string.find search for plain text: as a pattern, the brackets in \"(1)\" would
            // form a capture and match only a bare 1, so the real message would not be found. The
            // expected text sits between single quotes, so it must not contain one itself.
            const std::string code = std::string("local ok, e = pcall(function() return apis.paths:") + c.call +
                                     " end)\nassert(not ok and string.find(e, '" + c.error + "', 1, true), e)";
            // The call's text is attached to the expectation, which tells the rows apart when one
            // of them fails.
            EXPECT_EQ(Run(code.c_str()), "") << c.call;
        }
        // GetJoinPartsFromGroupID accepts a missing argument and returns an empty table, although
        // an explicit -1 raises an error above. An entity without a group gives -1. Counting with
        // select('#', ...) distinguishes no returned value from a returned nil: the first counts
        // 0, the second 1.
        EXPECT_EQ(Run("apis.paths:SetVoxelTerrainForPathSystem(41, 7)\n"
                      "assert(#apis.paths:GetJoinPartsFromGroupID() == 0)\n"
                      "assert(apis.paths:GetPathJoinPartGroupIDFromEntityID(5) == -1)\n"
                      "assert(select('#', apis.paths:GetJunctionJoinEntityUpHierarchy(5)) == 0)\n"
                      "assert(select('#', apis.paths:CompletePathSystemEntityLoad()) == 0)"),
                  "");
        // The terrain entity is kept by the system's builder, so it is checked there. The earlier
        // calls with entity 0 and with system 42 were refused, and 7 comes from the one call that
        // was accepted.
        EXPECT_EQ(paths->GetPathSystem(41)->Builder().TerrainEntity(), 7u);
    });
}

// Covers the segment constructors, the plaza fill and the queue loop test. The ring is made of
// four quarter arcs of radius 10: arc k runs from angle k * 90 to (k + 1) * 90 degrees, and the
// last one closes on the start of the first. End directions point out of the part, so the start
// uses the reversed tangent: the first arc starts at (10, 0, 0) facing (0, 0, -1).
TEST_F(PathsScript, SegmentsAreCreatedAndARingIsFilled)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        // The terrain services are left in place here, unlike in the tests that commit grounded
        // parts, since this script only designs parts and lists and commits none of them.
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // The direction (3, 5, 4) loses its height and is normalised to (0.6, 0, 0.8). A curve 2
        // wide at one end and 4 at the other has a centre width of 3; changing the second end to 2
        // brings it to 2. A copy of nil returns no value at all, but removing end 2 of a two-ended
        // part returns nil. The fill fails for a tile outside the ring and returns only false;
        // from an arc it reports four removed parts and one added part that covers the middle.
        EXPECT_EQ(Run("local paths = apis.paths\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "local t = {sTypeName = 'Standard', sMaterialName = 'Path_01', bCanInheritMaterial = true}\n"
                      "local tile = paths:CreateSegmentSingleTile(t, vector3(1, 0, 2), 2, true)\n"
                      "assert(tile:NumEnds() == 0 and tile:IsGrounded() and tile:CentreWidth() == 2)\n"
                      "assert(tile:Centre() == vector3(1, 0, 2) and tile:PartType() == 0 and not tile:IsQueue())\n"
                      "local one = paths:CreateSegmentOneEndedTile(t, vector3(0, 0, 0), vector3(3, 5, 4), 2, true, 1)\n"
                      "assert(one:EndDir(0) == vector3(0.6, 0, 0.8) and not one:IsGrounded())\n"
                      "local c = paths:CreateSegmentCurve(t, vector3(0, 0, 0), vector3(0, 0, 10), vector3(0, 0, -1),\n"
                      "                                   vector3(0, 0, 1), 2, 4, true, false)\n"
                      "assert(c:CentreWidth() == 3 and not c:IsGrounded() and c:NumEnds() == 2)\n"
                      "assert(select('#', paths:CreateSegmentCopy(nil)) == 0)\n"
                      "assert(select('#', paths:CreateSegmentWithRemovedEnd(5)) == 0)\n"
                      "assert(paths:CreateSegmentCopy(c):EndPos(1) == vector3(0, 0, 10))\n"
                      "assert(paths:CreateSegmentWithRemovedEnd(c, 1):NumEnds() == 1)\n"
                      "assert(paths:CreateSegmentWithRemovedEnd(c, 2) == nil)\n"
                      "local moved = paths:CreateSegmentWithChangedEnd(c, 1, vector3(0, 0, 12), vector3(0, 0, 1), 2, true)\n"
                      "assert(moved:EndPos(1) == vector3(0, 0, 12) and moved:CentreWidth() == 2)\n"
                      "local arcs = {}\n"
                      "for k = 0, 3 do\n"
                      "  local a, b = k * math.pi / 2, (k + 1) * math.pi / 2\n"
                      "  arcs[k + 1] = paths:CreateSegmentCurve(t, vector3(10 * math.cos(a), 0, 10 * math.sin(a)),\n"
                      "    vector3(10 * math.cos(b), 0, 10 * math.sin(b)), vector3(math.sin(a), 0, -math.cos(a)),\n"
                      "    vector3(-math.sin(b), 0, math.cos(b)), 4, 4, true, true)\n"
                      "end\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "list:AddPathParts(arcs)\n"
                      "assert(select('#', paths:TryCreatePlazaFill(list, tile, vector3(0, 0, 0))) == 1)\n"
                      "assert(paths:TryCreatePlazaFill(list, tile, vector3(0, 0, 0)) == false)\n"
                      "local filled, fill = paths:TryCreatePlazaFill(list, arcs[1], vector3(0, 0, 0))\n"
                      "assert(filled == true and fill and #fill.tRemoved == 4 and fill.tRemoved[1] == arcs[1])\n"
                      "assert(#fill.tAdded == 1 and fill.tAdded[1]:PartType() == 1)\n"
                      "assert(fill.tAdded[1]:Contains(vector3(0, 0, 0)))\n"
                      // Two queue curves joined at both ends close a loop; one alone does not.
                      "local q = {sTypeName = 'Queue', sMaterialName = 'Queue_01', bQueue = true}\n"
                      "local q1 = paths:CreateSegmentCurve(q, vector3(30, 0, 0), vector3(30, 0, 10), vector3(-1, 0, 0),\n"
                      "                                    vector3(-1, 0, 0), 2, 4, true, true)\n"
                      "local q2 = paths:CreateSegmentCurve(q, vector3(30, 0, 10), vector3(30, 0, 0), vector3(1, 0, 0),\n"
                      "                                    vector3(1, 0, 0), 2, 4, true, true)\n"
                      "local loop = paths:CreateChangeList(41)\n"
                      "loop:AddPathParts({q1})\n"
                      "assert(paths:TestForQueueLoop(loop, q1) == false)\n"
                      "loop:AddPathParts({q2})\n"
                      "assert(paths:TestForQueueLoop(loop, q1) == true)"),
                  "");
    });
}

// The junction operations only report which parts would go and which would come. The script
// applies that report to a copy of the list and asks whether the copy can commit, which is what a
// caller has to do with the result.
TEST_F(PathsScript, JunctionsReplacementsAndAngleSnapsAreReachedFromScripts)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        paths->SetTerrainServices(nullptr);  // no terrain: grounded parts skip the footprint test
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Segments need a primary path system, so the first call fails until one is set. The
        // junction at (5, 0, 2) lies beside a part along x and faces (0, 0, 1). A group junction
        // whose second point is on the other side, at z = -9, returns one value only. Snapping (1,
        // 0, 0.4) works on its angle of about 21.8 degrees: with steps of 45 degrees that is under
        // the half step of 22.5, so it becomes (1, 0, 0). Without a step the vector comes back
        // unchanged, height included.
        EXPECT_EQ(Run("local paths = apis.paths\n"
                      "local t = {sTypeName = 'Standard', sMaterialName = 'Path_01'}\n"
                      "local ok, e = pcall(paths.CreateSegmentCurve, paths, t)\n"
                      "assert(not ok and e:find('CreateSegmentCurve: Not provided a primary path system', 1, true), e)\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "local s = paths:CreateSegmentCurve(t, vector3(0, 0, 0), vector3(10, 0, 0), vector3(-1, 0, 0),\n"
                      "                                   vector3(1, 0, 0), 3, 3, true, true)\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "list:AddPathParts({s})\n"
                      "local r\n"
                      "ok, r = paths:TryCreateJunctionOnPart(list, s, vector3(5, 0, 2), 3)\n"
                      "assert(ok and r.junction:IsValidEnd(r.junctionEnd) and #r.tRemoved == 1 and r.tRemoved[1] == s)\n"
                      "assert(r.bUsedParent == false and r.mergeFailurePart == nil and #r.tAdded > 1)\n"
                      "assert(r.junction:EndDir(r.junctionEnd) == vector3(0, 0, 1), tostring(r.junction:EndDir(r.junctionEnd)))\n"
                      "local fits = list:CreateCopy()\n"
                      "fits:RemovePathParts(r.tRemoved)\n"
                      "fits:AddPathParts(r.tAdded)\n"
                      "assert(fits:CanCommit(), 'the reported parts commit')\n"
                      "ok, e = pcall(paths.TryCreateJunctionOnPart, paths, list, nil, vector3(5, 0, 2), 3)\n"
                      "assert(not ok and e:find('TryCreateJunctionOnPart: Not provided a path part (2)', 1, true), e)\n"
                      "local gok, g = paths:TryCreateGroupJunctionOnPart(list, s, vector3(5, 0, 2), vector3(8, 0, 9), 3)\n"
                      "assert(gok and g.junction and g.bUsedParent == nil and #g.tRemoved == 1)\n"
                      "assert(select('#', paths:TryCreateGroupJunctionOnPart(list, s, vector3(5, 0, 2), vector3(5, 0, -9), 3)) == 1)\n"
                      "local pieces, piece, e = paths:CreateSegmentedReplacement(41, s, 1)\n"
                      "assert(#pieces > 10 and piece == pieces[#pieces] and e == 1)\n"
                      "ok, e = pcall(paths.CreateSegmentedReplacement, paths, 42, s, 1)\n"
                      "assert(not ok and e:find('Not provided a path system entity', 1, true), e)\n"
                      "assert(select('#', paths:CreateSegmentedReplacement(41, s)) == 1)\n"
                      "local ops = apis.patheditoperations\n"
                      "assert(ops:AngleSnapDirection(vector3(1, 0, 0.4), math.pi / 4) == vector3(1, 0, 0))\n"
                      "assert(ops:AngleSnapDirection(vector3(3, 7, 0.4)) == vector3(3, 7, 0.4))\n"
                      "assert(ops:AngleSnapDirection() == vector3(0, 0, 0))"),
                  "");
    });
}

// The path edit operations that use the default context: deletion (join parts refused), removing a
// junction end (a missing end refused), merging two close ends, removing a platform end; and the
// junction join lists of Paths with their argument errors.
TEST_F(PathsScript, DeletionsJoinsAndJunctionJoinListsAreReachedFromScripts)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Part a ends at x = 4 and b starts at x = 4.05, so a's end 1 and b's end 0 are close
        // enough to be merged and afterwards share one position. The outer ends, at 0 and 8, are
        // too far apart: the result is a failure that still reports the end asked for but no part
        // to join into. A refused removal hands back the input list itself. Patterns with %(1%)
        // escape the brackets because those searches do not ask for plain text.
        EXPECT_EQ(Run("local paths, ops = apis.paths, apis.patheditoperations\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "local t = {sTypeName = 'Standard', sMaterialName = 'Path_01'}\n"
                      "local a = paths:CreateSegmentCurve(t, vector3(0, 0, 0), vector3(4, 0, 0), vector3(-1, 0, 0),\n"
                      "                                   vector3(1, 0, 0), 3, 3, true, true)\n"
                      "local b = paths:CreateSegmentCurve(t, vector3(4.05, 0, 0), vector3(8, 0, 0), vector3(-1, 0, 0),\n"
                      "                                   vector3(1, 0, 0), 3, 3, true, true)\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "list:AddPathParts({a, b})\n"
                      "local d = ops:DeletePart(list, a)\n"
                      "assert(d.bSuccess and d.outputChangelist ~= list and type(d.tAffectedNewEndParts) == 'table')\n"
                      "assert(d.bResetSlope == false)\n"
                      "local r = ops:RemoveEndFromJunction(list, a, 1)\n"
                      "assert(r.bSuccess and r.tAffectedNewEndParts == nil)\n"
                      "r = ops:RemoveEndFromJunction(list, a, 2)\n"
                      "assert(r.bSuccess == false and r.outputChangelist == list, 'an end past the part')\n"
                      "r = ops:RemoveEndFromJunction(list, a, -1)\n"
                      "assert(r.bSuccess == false, 'a negative end is missing')\n"
                      "local j = ops:JoinCloseNewJunctionsTogether(list, a, 1, b, 0)\n"
                      "assert(j.bSuccess and j.joinFromEnd == 1 and j.joinIntoEnd == 0, tostring(j.bSuccess))\n"
                      "assert(j.joinFromPart:EndPos(1) == j.joinIntoPart:EndPos(0))\n"
                      "assert(j.highlightPart == j.joinIntoPart and j.highlightEnd == 0)\n"
                      "j = ops:JoinCloseNewJunctionsTogether(list, a, 0, b, 1)\n"
                      "assert(j.bSuccess == false and j.joinIntoPart == nil and j.joinFromEnd == 0)\n"
                      "local ok, e = pcall(ops.TryToRemoveRidePlatformJoin, ops, list, nil)\n"
                      "assert(not ok and e:find('TryToRemoveRidePlatformJoin: Not provided a path part (2)', 1, true), e)\n"
                      "ok, e = pcall(paths.GetJunctionJoinChangelistForEntity, paths, 0, 5)\n"
                      "assert(not ok and e:find('GetJunctionJoinChangelistForEntity: Null nEntityID %(1%) specified'), e)\n"
                      "ok, e = pcall(paths.GetRemoveJunctionJoinChangelistForGroupID, paths, -1)\n"
                      "assert(not ok and e:find('Null nPathJoinPartGroupID %(1%) specified'), e)\n"
                      "local jl = paths:GetJunctionJoinChangelistForEntity(9, 9)\n"
                      "assert(jl ~= nil and #jl:GetAddedPathParts() == 0, 'no source: an empty list')\n"
                      "local rl = paths:GetRemoveJunctionJoinChangelistForGroupID(9)\n"
                      "assert(rl ~= nil and #rl:GetRemovedPathParts() == 0)"),
                  "");
    });
}

// The path tool's operations on a real path system, each through the class: a segment led out of a
// dead end into the free end of a walk ahead (committed through an undo change list and undone), a
// part deleted (the list marked, the sound names swapped, the removed part's centre), an end
// removed, the render-info update without another part; the input list never changes and the
// network stays valid after every commit.
TEST_F(PathsScript, TheToolsEditOperationsDesignInCopiesThatCommit)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        paths->SetTerrainServices(nullptr);  // no terrain: grounded parts skip the footprint test
        // The script's commits and undos all act on this one system, so the count checked after it
        // is the sum of every step.
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // The walk starts 4 ahead of the dead end's free end and exists only in the input list, so
        // the led segment has to join a part that is not yet committed. The local commit function
        // sets a checkpoint after each commit, which lets a single Undo take back exactly that
        // step: the led parts vanish while the dead end stays. The ctx table imitates the tool's
        // controls with small objects that answer GetValue and SetValue.
        EXPECT_EQ(Run("local paths, ops, undo = apis.paths, apis.patheditoperations, api.undo\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "local t = {sTypeName = 'Standard', sMaterialName = 'Path_01', bCanInheritMaterial = true}\n"
                      "local function commit(list)\n"
                      "  local edit = undo.CreateChangeList()\n"
                      "  list:AddToGeneralChangeList(edit)\n"
                      "  local done = undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() and\n"
                      "    undo.IsOperationComplete(undo.CommitPreview())\n"
                      "  undo.Checkpoint({step = 'paths'})\n"
                      "  return done\n"
                      "end\n"
                      "local dead = paths:CreateSegmentOneEndedTile(t, vector3(0, 0, 0), vector3(1, 0, 0), 3, true, true)\n"
                      "local laid = paths:CreateChangeList(41)\n"
                      "laid:AddPathParts({dead})\n"
                      "assert(commit(laid), 'the dead end')\n"
                      "assert(paths:IsCommittedPart(41, dead))\n"
                      "local function Value(v) return {v = v, GetValue = function(o) return o.v end,\n"
                      "                                 SetValue = function(o, x) o.v = x end} end\n"
                      "local width = Value(3) width.GetMin = function() return 2 end width.GetMax = function() return 8 end\n"
                      "local len = Value(6) len.bFixed = false\n"
                      "local ctx = {GetPartInfo = function() return t end, nLength = len, nSteps = Value(2),\n"
                      "             nSlope = Value(0), nWidth = width, nAngleSnap = Value(0)}\n"
                      "assert(ops:CanConnectWithPart(41, dead, ctx, 0) == true)\n"
                      "local e, d = dead:EndPos(0), dead:EndDir(0)\n"
                      "local walk = paths:CreateSegmentCurve(t, e + 4 * d, e + 12 * d, -d, d, 3, 3, true, true)\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "list:AddPathParts({walk})\n"
                      "local r = ops:AddLeadingSegment(ctx, list, dead, 0)\n"
                      "assert(r.bSuccess and r.joinIntoPart == walk and r.joinFromPart and r.outputChangelist ~= list,\n"
                      "       tostring(r.joinIntoPart))\n"
                      "assert(math.type(r.joinIntoEnd) == 'integer' and r.joinIntoEnd == 0)\n"
                      "assert(#list:GetAddedPathParts() == 1 and #list:GetRemovedPathParts() == 0, 'the input list')\n"
                      "local added = r.outputChangelist:GetAddedPathParts()\n"
                      "assert(#added > 1 and commit(r.outputChangelist), 'the led segment')\n"
                      "for _, p in ipairs(added) do assert(paths:IsCommittedPart(41, p)) end\n"
                      "assert(undo.IsOperationComplete(undo.Undo()))\n"
                      "for _, p in ipairs(added) do assert(not paths:IsCommittedPart(41, p)) end\n"
                      "assert(paths:IsCommittedPart(41, dead))\n"
                      // With six arguments a retry request is built from the parts among its tables.
                      "local again = ops:AddLeadingSegment(ctx, list, dead, 0, false, nil, nil, nil, nil, {5}, {walk, 'x'})\n"
                      "assert(again.bSuccess and #list:GetAddedPathParts() == 1)\n"
                      "local n = ops:AddLeadingSegment(ctx, list, dead, 0, true)\n"
                      "assert(n.bSuccess and n.joinIntoPart == nil, 'no join asked')\n"
                      // Deleting: the list is marked and the sounds swap, at the removed part.
                      "local del = ops:DeletePart(paths:CreateChangeList(41), dead)\n"
                      "assert(del.bSuccess and type(del.tAffectedNewEndParts) == 'table')\n"
                      "local a, b, at = paths:GetPathSoundsFromChangeList(del.outputChangelist)\n"
                      "assert(a == 'Path_Placement' and b == 'Path_Placement' and at == dead:Centre(), tostring(at))\n"
                      "local empty = paths:CreateChangeList(41)\n"
                      "ops:SetFromDeleteOperation(empty, true)\n"
                      "local x, y, z = paths:GetPathSoundsFromChangeList(empty)\n"
                      "assert(x == 'Path_Placement' and z == vector3(0, 0, 0))\n"
                      "x, y, z = paths:GetPathSoundsFromChangeList()\n"
                      "assert(x == '' and y == '' and z == vector3(0, 0, 0))\n"
                      "assert(commit(del.outputChangelist) and not paths:IsCommittedPart(41, dead), 'the deletion')\n"
                      "assert(undo.IsOperationComplete(undo.Undo()) and paths:IsCommittedPart(41, dead))\n"
                      "local u = ops:UpdateConnectedPartRenderInfo(ctx, list, dead, 0)\n"
                      "assert(u.bSuccess == false and u.joinIntoEnd == nil and u.outputChangelist == list)\n"
                      "local j = ops:TryToCreateAJunctionJoin(ctx, list, dead, 0, walk, 2)\n"
                      "assert(math.type(j.joinIntoEnd) == 'integer' and math.type(j.joinFromEnd) == 'integer')\n"
                      "assert(#list:GetAddedPathParts() == 1, 'the input list never changes')"),
                  "");
        // The pointer is read-only and fetched after the script, so it shows the network as the
        // last undo left it.
        const Game::PathsLib::PathSystem* system = paths->GetPathSystem(41);
        // The dead end was committed first and counts 1. The led segment and the deletion were
        // each committed and then undone, so neither changes the total.
        EXPECT_EQ(system->CommittedCount(), 1u);
        // Validity is asked of each part with the system's own builder, because a matching count
        // alone would not show that undo brought back usable parts.
        for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
            EXPECT_TRUE(part->IsValid(system->Builder()));
    });
}

// The entrance booth stands at the far end of the queue that leaves the station's platform: at a
// one-ended queue tile's centre, facing back along the queue; at the end of a two-ended queue part
// that meets an ordinary path, facing out of that end. When the walk from the platform reports one
// part at both ends (no queue leaves it), the platform's own entrance end. A station without a
// platform: (0, 0, 1).
TEST_F(PathsScript, TheEntranceBoothStandsAtTheFarEndOfThePlatformsQueue)
{
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        // The ride platform is known in two places: as a part in the path system and as a join
        // part under its ride in this manager. The booth lookup starts from a station id, so both
        // have to be filled in before it is called.
        Game::PathsLib::PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
        paths->SetTerrainServices(nullptr);
        using Game::PathsLib::PathType;
        // The change from a queue part to a standard one is what marks the end of the queue in the
        // ToPath row.
        const PathType queue = PathType::QueueDefaults(), standard = PathType::StandardDefaults();
        // Each row uses its own system, ride and station ids. All the layouts start at x = 0, so
        // in a shared system the parts of one row would lie on top of those of the next.
        struct Case
        {
            EntityID system, ride, station;
            // Chooses which parts are laid after the platform; the rest of the loop body is the
            // same for all three values.
            enum Far
            {
                Tile,    // the queue ends in a one-ended tile
                ToPath,  // the queue's far part meets an ordinary path
                Alone,   // no queue: the walk reports the platform at both ends
            } far;
            // A Lua condition on the three returned values. The direction is (1, 0, 0) in every
            // row, so the position tells the layouts apart: 13 is the centre of a tile from 10 to
            // 16, 14 is the end of the second queue part, and 0 is the platform's own end.
            const char* expected;
        } cases[] = {
            {41, 77, 78, Case::Tile, "dir == vector3(1, 0, 0) and pos == vector3(13, 0, 0) and grounded == true"},
            {43, 87, 88, Case::ToPath, "dir == vector3(1, 0, 0) and pos == vector3(14, 0, 0) and grounded == true"},
            {45, 97, 98, Case::Alone, "dir == vector3(1, 0, 0) and pos == vector3(0, 0, 0) and grounded == true"},
        };
        for (const Case& c : cases)
        {
            ASSERT_TRUE(AddOne(*paths, c.system, nullptr));
            // The platform's entrance end (3 wide) at x = 0, the queue on from there.
            PathsTest::TestPartDesc platform = PathsTest::RectanglePart(-2.0f, 0.0f, 2.0f, 1.5f);
            // The part kind and the join kind both have to be set for the part to count as a ride
            // platform. The owner set below is the ride's id, which is also the group under which
            // the part is looked up later.
            platform.kind = Game::PathsLib::PathPartType_JoinPart;
            platform.joinKind = Game::PathsLib::PathJoinPartType_RidePlatform;
            platform.joinOwner = c.ride;
            platform.type = queue;
            // The rectangle spans x = -4 to 0. Erasing index 0 from all three arrays drops the end
            // at -4 and leaves the one at 0, where the queue begins; that end now has index 0.
            platform.endPositions.Erase(0);
            platform.endDirections.Erase(0);
            platform.endWidths.Erase(0);
            // The part is kept in a variable because it is used twice: it goes into the change
            // list now and may be reported to the join manager after the commit.
            const Game::PathsLib::PathPartRef joinPart = PathsTest::TestPathPart::Make(platform);
            Game::PathsLib::PathChangeListRef list = paths->CreateChangeList(c.system);
            list->AddPathPart(joinPart, true);
            // In both queue layouts the first queue part runs from 0 to 10 and touches the
            // platform's remaining end. The Alone row skips it, so the platform has no neighbour.
            if (c.far != Case::Alone)
                list->AddPathPart(BoothPart(0.0f, 10.0f, Game::PathsLib::PathPartType_SplineSegment, queue), true);
            // The second queue part ends at 14, exactly where the standard part starts. The booth
            // must be placed at that meeting point and not at the far end of the standard part, at
            // 20.
            if (c.far == Case::ToPath)
            {
                list->AddPathPart(BoothPart(10.0f, 14.0f, Game::PathsLib::PathPartType_SplineSegment, queue), true);
                list->AddPathPart(BoothPart(14.0f, 20.0f, Game::PathsLib::PathPartType_SplineSegment, standard), true);
            }
            else if (c.far == Case::Tile)
                list->AddPathPart(BoothPart(10.0f, 16.0f, Game::PathsLib::PathPartType_SplineSegment, queue, true), true);
            LuaScript::PushObject(L, list.Get());
            Kestro::Lua::lua_setglobal(L, "laid");
            // The layout must be committed before the booth is looked up. The checkpoint closes
            // this row's step, and clearing the global lets the next row set its own list under
            // the same name.
            EXPECT_EQ(Run("local edit = api.undo.CreateChangeList()\n"
                          "laid:AddToGeneralChangeList(edit)\n"
                          "assert(api.undo.IsOperationComplete(api.undo.PreviewChangeList(edit)) and\n"
                          "       api.undo.CanCommitPreview() and api.undo.IsOperationComplete(api.undo.CommitPreview()))\n"
                          "api.undo.Checkpoint({step = 'queue'}) laid = nil"),
                      "");
            // Registers the source that ties this ride to its station, under the ride's id. It
            // comes after the commit, so the join manager may not yet have recorded the platform
            // part.
            joins->SetJoinPart(Game::PathsLib::PathJoinPartSourceRef(new PathsTest::TestJoinSource(c.ride, c.station)),
                               c.ride);
            // Reports the committed platform by hand only when the group is still empty, so that a
            // part already recorded is not reported a second time.
            if (joins->GetJoinPartsFromGroupID(c.ride).empty())
                joins->OnJoinPartChangeCommitted(c.ride, joinPart, true);
            // Only the station's id is passed, so the lookup has to find the ride and its platform
            // by itself. The condition is pasted into an assert whose message shows the direction
            // and position actually returned.
            const std::string code = "local dir, pos, grounded = apis.paths:GetRideEntranceBoothPlacementData(" +
                                     std::to_string(c.system) + ", " + std::to_string(c.station) + ")\n" +
                                     "assert(" + c.expected + ", tostring(dir) .. ' ' .. tostring(pos))";
            EXPECT_EQ(Run(code.c_str()), "") << c.system;
        }
        // System 41 exists from the first row, but station 5 has no platform. The result is then a
        // single value, with no position and no grounded flag after it.
        EXPECT_EQ(Run("assert(select('#', apis.paths:GetRideEntranceBoothPlacementData(41, 5)) == 1)"), "");
    });
}

// A ride platform's join is made on a real platform part through the edit operations and removed
// again: each result commits through the undo system, the input lists never change, and undoing
// both brings back the platform as it was, the network valid after every step.
TEST_F(PathsScript, APlatformJoinIsMadeAndRemovedOnARealPlatform)
{
    WithPark([&](GameWorld& world) {
        using namespace Game::PathsLib;
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        paths->SetTerrainServices(nullptr);  // no terrain: grounded parts skip the footprint test
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Held throughout the test, as the part is built against this system's builder before the
        // script and the committed parts are read after it.
        PathSystem* system = paths->GetPathSystem(41);
        // The pad is a real JoinPathPart and not a test part, because making and removing a join
        // builds new platform parts from the one given.
        JoinPathPart::Desc d;
        d.type = PathType::QueueDefaults();
        d.joinType = PathJoinPartType_RidePlatform;
        const PathPartRef pad(JoinPathPart::Create(PathsTest::JoinPad(0, 10), d, system->Builder()).Get());
        // Creation can yield no part, and the assert then leaves the lambda before the pointer is
        // pushed to Lua or used in the checks at the end.
        ASSERT_TRUE(pad);
        // The full name is needed because plain PathsScript means the test fixture here, while
        // this one is the script API's class of the same name.
        Game::LuaScript::API::PathsScript::PushPart(L, pad.Get());
        Kestro::Lua::lua_setglobal(L, "pad");
        // The pad is replaced and not altered: making the join gives a new platform with one end
        // more, and removing that end gives a third part with the pad's original count. Since each
        // commit is followed by a checkpoint, the first Undo brings back the platform with the
        // join and the second the pad. Both operations get a fresh list, which must still be empty
        // after the output list is made.
        EXPECT_EQ(Run("local paths, ops, undo = apis.paths, apis.patheditoperations, api.undo\n"
                      "local function commit(list)\n"
                      "  local edit = undo.CreateChangeList()\n"
                      "  list:AddToGeneralChangeList(edit)\n"
                      "  local done = undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() and\n"
                      "    undo.IsOperationComplete(undo.CommitPreview())\n"
                      "  undo.Checkpoint({step = 'paths'})\n"
                      "  return done\n"
                      "end\n"
                      "local laid = paths:CreateChangeList(41)\n"
                      "laid:AddPathParts({pad})\n"
                      "assert(commit(laid) and paths:IsCommittedPart(41, pad), 'the platform')\n"
                      "local t = {sTypeName = 'Queue', sMaterialName = 'Path_01', bQueue = true}\n"
                      "local function Value(v) return {v = v, GetValue = function(o) return o.v end,\n"
                      "                                 SetValue = function(o, x) o.v = x end} end\n"
                      "local width = Value(3) width.GetMin = function() return 2 end width.GetMax = function() return 4 end\n"
                      "local len = Value(3) len.bFixed = false\n"
                      "local ctx = {GetPartInfo = function() return t end, nLength = len, nSteps = Value(2),\n"
                      "             nSlope = Value(0), nWidth = width, nAngleSnap = Value(0)}\n"
                      "local list = paths:CreateChangeList(41)\n"
                      "local made = ops:TryToCreateRidePlatformJoin(ctx, list, pad, vector3(3.5, 0, 10))\n"
                      "assert(made.bSuccess and made.newPlatformPart and math.type(made.newPlatformEnd) == 'integer',\n"
                      "       'the join is made')\n"
                      "local platform, e = made.newPlatformPart, made.newPlatformEnd\n"
                      "assert(platform:NumEnds() == pad:NumEnds() + 1 and platform:IsValidEnd(e), tostring(e))\n"
                      "assert(#list:GetAddedPathParts() == 0 and #list:GetRemovedPathParts() == 0, 'the input list')\n"
                      "assert(commit(made.outputChangelist), 'the made join commits')\n"
                      "assert(paths:IsCommittedPart(41, platform) and not paths:IsCommittedPart(41, pad))\n"
                      "local again = paths:CreateChangeList(41)\n"
                      "local gone = ops:TryToRemoveRidePlatformJoin(again, platform, e)\n"
                      "assert(gone.bSuccess and gone.newPlatformPart and gone.newPlatformPart:NumEnds() == pad:NumEnds())\n"
                      "assert(#again:GetAddedPathParts() == 0 and #again:GetRemovedPathParts() == 0, 'the input list')\n"
                      "assert(commit(gone.outputChangelist), 'the removal commits')\n"
                      "assert(paths:IsCommittedPart(41, gone.newPlatformPart) and not paths:IsCommittedPart(41, platform))\n"
                      "assert(undo.IsOperationComplete(undo.Undo()) and paths:IsCommittedPart(41, platform))\n"
                      "assert(undo.IsOperationComplete(undo.Undo()) and paths:IsCommittedPart(41, pad))\n"
                      "assert(not paths:IsCommittedPart(41, platform))\n"
                      "pad = nil"),
                  "");
        // Checks the network as it stands after both undos, where the parts have been taken out
        // and put back through the undo system.
        for (const PathPartRef& part : system->CommittedParts())
            EXPECT_TRUE(part->IsValid(system->Builder()));
        // IsCommitted is asked about the very part made at the start, so a new part that merely
        // looked the same would not do.
        EXPECT_TRUE(system->IsCommitted(pad.Get()));
    });
}

// Improving a connection: with a list that already commits nothing is done (false, the list
// itself); with one that cannot commit, the base list is started over and the two parallel
// segments are joined through a junction on each, which commits, the input lists unchanged.
TEST_F(PathsScript, AnUncommittableConnectionIsImprovedThroughJunctionsOnBothSegments)
{
    // The operation is tried twice with the same segments and the same base list. Only the list to
    // be improved differs, so the different results come from whether that list can commit.
    WithPark([&](GameWorld& world) {
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        paths->SetTerrainServices(nullptr);  // no terrain: grounded parts skip the footprint test
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // The segments run along x from -8 to 8, one at z = 0 and one at z = 12. The empty list
        // can commit, so it comes back as it is with no success reported. The blocked list holds a
        // part 1 long and 2 wide whose ends both face (0, 0, 1), which cannot commit. The result
        // is built on the base list, so that folded part is not carried over, and both a and b are
        // among its removed parts because each is replaced by pieces with a junction.
        EXPECT_EQ(Run("local paths, ops, undo = apis.paths, apis.patheditoperations, api.undo\n"
                      "paths:SetPrimaryPathSystemEntityID(41)\n"
                      "local function commit(list)\n"
                      "  local edit = undo.CreateChangeList()\n"
                      "  list:AddToGeneralChangeList(edit)\n"
                      "  local done = undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() and\n"
                      "    undo.IsOperationComplete(undo.CommitPreview())\n"
                      "  undo.Checkpoint({step = 'paths'})\n"
                      "  return done\n"
                      "end\n"
                      "local t = {sTypeName = 'Standard', sMaterialName = 'Path_01'}\n"
                      "local function straight(a, b, d)\n"
                      "  return paths:CreateSegmentCurve(t, a, b, -d, d, 2, 2, true, true)\n"
                      "end\n"
                      "local x = vector3(1, 0, 0)\n"
                      "local a, b = straight(vector3(-8, 0, 0), vector3(8, 0, 0), x), straight(vector3(-8, 0, 12), vector3(8, 0, 12), x)\n"
                      "local laid = paths:CreateChangeList(41)\n"
                      "laid:AddPathParts({a, b})\n"
                      "assert(commit(laid), 'the two segments')\n"
                      "local function Value(v) return {v = v, GetValue = function(o) return o.v end,\n"
                      "                                 SetValue = function(o, x) o.v = x end} end\n"
                      "local width = Value(2) width.GetMin = function() return 2 end width.GetMax = function() return 8 end\n"
                      "local len = Value(6) len.bFixed = false\n"
                      "local ctx = {GetPartInfo = function() return t end, nLength = len, nSteps = Value(2),\n"
                      "             nSlope = Value(0), nWidth = width, nAngleSnap = Value(0)}\n"
                      "local base = paths:CreateChangeList(41)\n"
                      "local fine = paths:CreateChangeList(41)\n"
                      "local r = ops:ImproveConnectionBetweenJunctions(ctx, fine, base, a, 1, a:EndPos(1), vector3(0, 0, 0), b)\n"
                      "assert(r.bSuccess == false and r.outputChangelist == fine, 'a list that commits is left alone')\n"
                      "local blocked = paths:CreateChangeList(41)\n"
                      "blocked:AddPathParts({paths:CreateSegmentCurve(t, vector3(20, 0, 0), vector3(21, 0, 0), vector3(0, 0, 1),\n"
                      "                                               vector3(0, 0, 1), 2, 2, true, true)})\n"
                      "assert(not blocked:CanCommit(), 'the folded part cannot be committed')\n"
                      "r = ops:ImproveConnectionBetweenJunctions(ctx, blocked, base, a, 1, a:EndPos(1), vector3(0, 0, 0), b)\n"
                      "assert(r.bSuccess and r.outputChangelist ~= blocked and r.outputChangelist:CanCommit(), 'improved')\n"
                      "assert(r.joinFromPart and r.joinIntoPart and math.type(r.joinFromEnd) == 'integer')\n"
                      "local removed = {}\n"
                      "for _, p in ipairs(r.outputChangelist:GetRemovedPathParts()) do removed[#removed + 1] = p end\n"
                      "local function has(p) for _, q in ipairs(removed) do if q == p then return true end end return false end\n"
                      "assert(has(a) and has(b), 'both segments get a junction')\n"
                      "assert(#blocked:GetAddedPathParts() == 1 and #base:GetAddedPathParts() == 0, 'the input lists')\n"
                      "assert(commit(r.outputChangelist) and not paths:IsCommittedPart(41, a), 'the improved join commits')"),
                  "");
        const Game::PathsLib::PathSystem* system = paths->GetPathSystem(41);
        // Two segments were committed at first and both were removed by the improved list. More
        // than two parts afterwards means they were replaced by their pieces and the connection
        // between them, not just swapped one for one.
        EXPECT_GT(system->CommittedCount(), 2u);
        // CanCommit was asked of the list before it was committed; this asks each part that is now
        // in the network, including the new junction pieces.
        for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
            EXPECT_TRUE(part->IsValid(system->Builder()));
    });
}
