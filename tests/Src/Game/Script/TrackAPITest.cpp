// api.track against models: holders added and found through a hierarchy's operations, selection
// windows against a walk of generated circuits, node offsets in the banked frame, special
// elements placed at their own start, ray picks, station grids and the terrain clearance flag.
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackSelection.h"
#include "Src/Game/Track/TrackUndoOperations.h"
#include "Src/Game/World/GameWorld.h"
#include "scripting/game/LocalGrid.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "tests/Src/Game/Track/TrackHolderFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Game::TrackLib;
using Kestro::Undo::CompletionView;

// Lets a test build its track in C++ and hand it to scripts as Lua globals, then drop those
// globals again before the C++ side goes.
class TrackScriptClass : public ParkScriptWorld
{
protected:
    // Both branches push exactly one value and lua_setglobal pops it, so the Lua stack ends as it
    // began. A null object becomes nil.
    template <class T>
    void Publish(T* object, const char* name)
    {
        if (object)
            ::LuaScript::PushObject(L, object);
        else
            Kestro::Lua::lua_pushnil(L);
        Kestro::Lua::lua_setglobal(L, name);
    }
    // Runs a full collection. Set the globals that hold objects to nil first, since whatever a
    // global still reaches is kept.
    void Collect()
    {
        Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    }
};

// Each test runs this first. The functions look V up when they are called, so it may be set after
// them. near allows 1e-4 unless a tolerance is given, and nearv holds each of the three components
// to the same one.
const char kTrackApiHelpers[] =
    "T = api.track\n"
    "function near(a, b, e) return math.abs(a - b) < (e or 1e-4) end\n"
    "function nearv(a, x, y, z, e) return near(V.X(a), x, e) and near(V.Y(a), y, e) and near(V.Z(a), z, e) end\n"
    "V = Vector3 or require('Vector3')\n";

// Sections between consecutive corners of a polygon on the ground, each entered at end 0; closed,
// the last ends where the first starts bit for bit, so they join in a ring.
std::vector<TrackSectionBaseRef> Polygon(TrackHolderImpl& holder, int count, bool closed)
{
    std::vector<JoinPointData> corners;
    for (int i = 0; i <= count; ++i)
    {
        // A closed polygon takes its last corner from angle 0 again. Computed from a full turn,
        // float sin gives about 1.7e-7 instead of 0, so the corner would miss the first by a few
        // millionths and the ring would stay open. That is just what happens in the open case.
        const int k = closed ? i % count : i;
        const float a = 2.0f * float(M_PI) * float(k) / float(count);
        corners.push_back(TrackTest::Point(30.0f * std::cos(a), 0.0f, 30.0f * std::sin(a), 0.0f));
    }
    std::vector<TrackSectionBaseRef> sections;
    for (int i = 0; i < count; ++i)
    {
        JoinPointData a = corners[i], b = corners[i + 1];
        // Heading 0 points along +z, hence atan2 of x over z. Since a and b are copies, each
        // section runs straight along its own side while its neighbour keeps another heading at
        // the shared corner: in a hexagon they differ by 60 degrees.
        const float heading = std::atan2(b.pos[0] - a.pos[0], b.pos[2] - a.pos[2]);
        a.heading = b.heading = heading;
        sections.push_back(TrackSectionBaseRef(new SplineTrackSection(a, b, 0)));
        holder.SetSectionState(*sections.back(), kSectionCommitted, kNoEntity);
    }
    return sections;
}
} // namespace

// AddHolder and RemoveHolder only append operations to the hierarchy's change list. The test runs
// the add by hand with Do and Undo to see the holder gain and lose its place in the lookup.
TEST_F(TrackScriptClass, HoldersAreAddedFoundAndUndoneThroughTheHierarchy)
{
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        ASSERT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "holder = T.CreateHolder('Coaster', 'Track_Coaster')\n"
                      "T.AddHolder(h, holder)"),
                  "");
        // These cases come before the add is done, so the holder still has entity 0. An argument
        // of the wrong type gives the same error as a missing one, with its position in brackets.
        RunCases(
            {
                "T.GetTrackEntity(holder) == 0 and T.GetTrackType(holder) == 'Track_Coaster'",
                "T.GetTrackType(T.CreateHolder()) == ''",
                "T.GetTrackHolder(0) == nil and T.GetTrackHolder() == nil and T.GetTrackHolder(987654) == nil",
                "select('#', T.CompleteWorldSerialisationLoad()) == 0",
                "T.TBF_Station == 1 and T.TBF_ChainLift == 2 and T.TBF_Brakes == 4 and T.TBF_Booster == 8",
                "T.TBF_BlockSection == 16 and T.TBF_InvisibleStation == 32",
                "T.PreviewAdd == 4 and T.PreviewReplace == 8 and T.PreviewLooksReal == 16",
                "T.FindStation(holder):GetLength() == 0",
            },
            {
                {"T.AddHolder(nil, holder)", "AddHolder: Not provided an UndoOperationsHierarchy (1)"},
                {"T.RemoveHolder(h)", "RemoveHolder: Not provided a TrackHolder (2)"},
                {"T.GetTrackType(h)", "GetTrackType: Not provided a TrackHolder (1)"},
                {"T.NewSelection(holder, 0, 0)", "NewSelection: Not provided a TrackSelection (1)"},
                {"T.GetElementName()", "GetElementName: Not provided a TrackSection (1)"},
                {"api.track.GetTrackEntity()", "GetTrackEntity: Not provided a TrackHolder (1)"},
            });
        auto* hierarchy = Global<Game::Editors::UndoOperationsHierarchy>("h");
        ASSERT_NE(hierarchy, nullptr);
        Kestro::Undo::UndoChangeList* first = hierarchy->GetSceneryPartChangeList();
        ASSERT_EQ(first->ChildCount(), 1u);
        Kestro::Undo::Operation* add = first->Child(0);
        ASSERT_NE(dynamic_cast<AddHolderOperation*>(add), nullptr);
        // Do is what gives the holder its entity. Afterwards the lookup finds it by the number or
        // by the number as text.
        add->Do(CompletionView());
        ASSERT_EQ(Run("e = T.GetTrackEntity(holder)\n"
                      "assert(e ~= 0 and T.GetTrackHolder(e) == holder and T.GetTrackHolder(tostring(e)) == holder)"),
                  "");
        // The script kept the id in e, so the same id that found the holder before must now give
        // nil.
        add->Undo(CompletionView());
        ASSERT_EQ(Run("assert(T.GetTrackHolder(e) == nil)"), "");
        // The removal is queued but not run here; it lands as the second child, behind the add,
        // which stays in the list although it was undone.
        ASSERT_EQ(Run("T.RemoveHolder(h, holder)"), "");
        ASSERT_EQ(first->ChildCount(), 2u);
        EXPECT_NE(dynamic_cast<RemoveHolderOperation*>(first->Child(1)), nullptr);
        Run("h, holder, e = nil");
        Collect();
    });
}

// Each window is run on a ring and on an open track of six sections, and the result is compared
// with a walk over the array the sections were built from. Asking for more sections than there are
// wraps round the ring but is cut short on the open track.
TEST_F(TrackScriptClass, SelectionWindowsAreTheWalksOfTheCircuit)
{
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        for (const bool closed : {true, false})
        {
            TrackTest::HolderFixture f;
            constexpr int kCount = 6;
            const std::vector<TrackSectionBaseRef> track = Polygon(*f.holder, kCount, closed);
            struct Case
            {
                // The source is `length` sections from index `first`; `start` and `change` are the
                // arguments of NewSelection. A positive start moves the beginning back and change
                // is added to the length: {2, 2, 1, 1} covers sections 1, 2 and 3.
                int first, length, start, change;
            };
            // Windows inside the source, past its end, after it, before it and before an open start.
            const Case cases[] = {{2, 2, 0, 0},  {2, 2, 0, -2}, {2, 2, -1, -1}, {2, 2, 1, 1},  {2, 2, 0, 5},
                                  {2, 2, -3, 0}, {2, 2, 3, 2},  {0, 2, 1, 1},   {4, 2, 0, 5},  {2, 2, -7, 0},
                                  {2, 3, 0, -4}, {1, 1, 0, 10}, {3, 2, 2, -1},  {5, 1, -1, 0}, {2, 2, 4, 0}};
            for (const Case& c : cases)
            {
                const TrackSelectionRef source = TrackSelection::Create(f.holder.Get(), track[c.first].Get(), 0, c.length);
                ASSERT_EQ(source->GetLength(), uint64_t(c.length));
                Publish(source.Get(), "source");
                const std::string call = "r = T.NewSelection(source, " + std::to_string(c.start) + ", " +
                                         std::to_string(c.change) + ")";
                ASSERT_EQ(Run(call.c_str()), "") << call;
                const TrackSelection* result = Global<TrackSelection>("r");
                ASSERT_NE(result, nullptr) << call;
                // The walk: n sections from the one `start` before the source's first, forward;
                // an open track ends at its ends.
                const int n = c.length + c.change, from = c.first - c.start;
                // Examples: {2, 2, 0, 5} asks for 7 sections from 2, which is 2, 3, 4, 5, 0, 1, 2
                // on the ring and 2 to 5 on the open track. {2, 3, 0, -4} has length -1, so the
                // loop does not run and the selection must be empty, though still an object.
                std::vector<const TrackSectionBase*> expected;
                for (int i = 0; i < n; ++i)
                {
                    const int at = from + i;
                    if (!closed && (at < 0 || at >= kCount))
                    {
                        // The two ends of an open track differ. A window that begins before the
                        // first section is empty as a whole: {0, 2, 1, 1} begins at -1 and gives
                        // nothing. One that runs past the last section keeps what it has
                        // collected.
                        if (at < 0)
                            expected.clear();
                        break;
                    }
                    // C++ keeps the sign in a remainder, so -1 % 6 is -1; adding 6 and reducing
                    // again gives index 5.
                    expected.push_back(track[((at % kCount) + kCount) % kCount].Get());
                }
                ASSERT_EQ(result->GetLength(), expected.size()) << call << (closed ? " closed" : " open");
                for (uint64_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ(result->GetItem(i).section.Get(), expected[i]) << call << " item " << i;
                    // Polygon enters each section at end 0, so a forward walk has join 0
                    // throughout, also across the seam of the ring.
                    EXPECT_EQ(result->GetItem(i).join, 0) << call;
                }
                EXPECT_EQ(result->GetTrack(), f.holder.Get());
            }
            // The fixture f goes at the end of this pass, so the Lua references to its selections
            // are dropped while it still exists.
            Run("source, r = nil");
            Collect();
        }
    });
}

// The moved points are worked out again here from the source's join points: bank first, then the
// offset along the axes of the banked frame.
TEST_F(TrackScriptClass, NodeOffsetsMoveInnerJoinPointsInTheirBankedFrame)
{
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        TrackTest::HolderFixture f;
        const std::vector<TrackSectionBaseRef> track = Polygon(*f.holder, 5, true);
        // Four of the five sections, 1 to 4, are selected, so the selection's start is a joint
        // with section 0, which is outside it.
        const TrackSelectionRef source = TrackSelection::Create(f.holder.Get(), track[1].Get(), 0, 4);
        Publish(source.Get(), "source");
        const float bank = 0.35f, offset[3] = {0.5f, 2.0f, -1.25f};
        ASSERT_EQ(Run("m = T.CreateModifiedNodeSelection(source, 0.35, V:new(0.5, 2.0, -1.25))\n"
                      "same = T.CreateModifiedNodeSelection(source)"),
                  "");
        const TrackSelection* moved = Global<TrackSelection>("m");
        const TrackSelection* same = Global<TrackSelection>("same");
        ASSERT_TRUE(moved && same);
        ASSERT_EQ(moved->GetLength(), 4u);
        for (uint64_t i = 0; i < 4; ++i)
        {
            const TrackSelection::Item& item = moved->GetItem(i);
            EXPECT_NE(item.section.Get(), source->GetItem(i).section.Get()) << "new sections";
            JoinPointData want = source->GetItem(i).section->GetJoinPoint(int32_t(source->GetItem(i).join), false);
            // The first join point is the outer end of the selection and must stay where it is;
            // only those between two selected sections move.
            if (i > 0)
            {
                // The bank has to be raised before the rotation is taken, as the offset is
                // measured in the frame with the new bank. Its three parts go along the right, up
                // and forward axes, so 2.0 up is not straight up in the world once the track is
                // banked by 0.35.
                want.bank += bank;
                const fRotation r = JoinPointData::GetRotation(want);
                for (int a = 0; a < 3; ++a)
                    want.pos[a] += offset[0] * r.R.f[a] + offset[1] * r.U.f[a] + offset[2] * r.F.f[a];
            }
            const JoinPointData got = item.section->GetJoinPoint(int32_t(item.join), false);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(got.pos[a], want.pos[a], 1e-4f) << i << " axis " << a;
            EXPECT_NEAR(got.bank, want.bank, 1e-5f) << i;
            // Copies reverse join points twice: the heading may come back a whole turn on.
            EXPECT_NEAR(std::remainder(got.heading - want.heading, 2.0f * float(M_PI)), 0.0f, 1e-5f) << i;
            // No change: the same shape.
            const JoinPointData kept = same->GetItem(i).section->GetJoinPoint(int32_t(item.join), false);
            const JoinPointData was = source->GetItem(i).section->GetJoinPoint(int32_t(item.join), false);
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(kept.pos[a], was.pos[a]);
        }
        // The far end of a section is the next element's moved join point, seen from inside.
        const JoinPointData far = moved->GetItem(1).section->GetJoinPoint(1, false);
        const JoinPointData next = JoinPointData::Reversed(moved->GetItem(2).section->GetJoinPoint(0, false));
        EXPECT_EQ(far.pos[1], next.pos[1]);
        Run("source, m, same = nil");
        Collect();
    });
}

// The selections are first checked on their own; then the station is committed and its holder
// registered, since finding the station and its grid depends on those steps.
TEST_F(TrackScriptClass, SectionsReportTheirKindFlagsEndsAndStation)
{
    WithPark([&](GameWorld& world) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        TrackTest::HolderFixture f;
        Publish(f.holder.Get(), "holder");
        ASSERT_EQ(Run("a = T.CreateJoinPoint(V:new(0, 0, 0), V:new(0, 0, 0))\n"
                      "b = T.CreateJoinPoint(V:new(0, 0, 12), V:new(0, 0, 0))\n"
                      "chain = T.CreateSelection(holder, a, b, T.TBF_ChainLift)\n"
                      "station = T.CreateStation(holder, a, b, T.TBF_Station)\n"
                      "special = T.CreateSpecial(holder, a, b, 'Loop')\n"),
                  "");
        // CreateJoinPoint takes the position and then heading, slope and bank in one vector.
        // TBF_Station does not show up among the station's behaviour flags, which read 0.
        // CreateModifiedFlagsSelection replaces flags and does not add to them: a chain lift (2)
        // given brakes (4) reads 4, not 6.
        RunCases(
            {
                "(function() local p = T.CreateJoinPoint() return nearv(p:GetPos(), 0, 0, 0) and p:GetHeading() == 0"
                "  and p:GetSlope() == 0 and p:GetBank() == 0 and p:GetTwist() == 0 end)()",
                "(function() local p = T.CreateJoinPoint(V:new(1, 2, 3), V:new(0.1, 0.2, 0.3)) return nearv(p:GetPos(), 1, 2, 3)"
                "  and near(p:GetHeading(), 0.1) and near(p:GetSlope(), 0.2) and near(p:GetBank(), 0.3) and p:GetTwist() == 0 end)()",
                "chain:GetLength() == 1 and chain:GetTrack() == holder",
                "T.GetTrackBehaviourFlags(chain:GetSection(1)) == 2 and T.GetTrackBehaviourFlags(station:GetSection(1)) == 0",
                "T.GetTrackBehaviourFlags(special:GetSection(1)) == 0",
                "T.GetElementName(special:GetSection(1)) == 'Loop' and T.GetElementName(chain:GetSection(1)) == ''",
                "T.GetTrackBehaviourFlags(T.CreateModifiedFlagsSelection(chain, 0):GetSection(1)) == 0",
                "T.GetTrackBehaviourFlags(T.CreateModifiedFlagsSelection(chain, T.TBF_Brakes):GetSection(1)) == 4",
                "T.CreateSmoothedSelection(chain):GetLength() == 1",
                // The far end seen from inside the section: heading a half turn round.
                "(function() local o = T.GetOtherEnd(chain:GetSection(1), a) return nearv(o:GetPos(), 0, 0, 12)"
                "  and near(o:GetHeading(), math.pi) end)()",
                "nearv(T.GetOtherEnd(chain:GetSection(1), b):GetPos(), 0, 0, 0)",
                "T.FindStation(holder):GetLength() == 0",
                "string.find(T.DebugExportSelection(chain, 'Lift'), 'Lift', 1, true) ~= nil",
                "select('#', T.DebugRender(holder)) == 0",
            },
            {{"T.GetOtherEnd(a, a)", "GetOtherEnd: Not provided a TrackSection (1)"},
             {"T.CreateStation(a, a, b)", "CreateStation: Not provided a TrackHolder (1)"}});
        // A committed station of a holder registered under its track entity: its grid and selection.
        auto* stationSelection = Global<TrackSelection>("station");
        ASSERT_NE(stationSelection, nullptr);
        // Items count from 0 here and from 1 in Lua, so this is station:GetSection(1).
        TrackSectionBase* station = stationSelection->GetItem(0).section.Get();
        // Creating the station was not enough: FindStation gave an empty selection in the cases
        // above and finds the section once it is committed.
        f.holder->SetSectionState(*station, kSectionCommitted, kNoEntity);
        ASSERT_EQ(Run("assert(T.FindStation(holder):GetSection(1) == station:GetSection(1))"), "");
        TrackComponentManager* track = world.Managers().track;
        ASSERT_NE(track, nullptr);
        // The holder comes from the fixture and not from an add operation, so it is registered by
        // hand under an id chosen here. It is removed again below, before the fixture goes.
        track->AddHolder(7100, TrackHolderRef(f.holder.Get()));
        ASSERT_EQ(Run("g, none = T.GetStationLocalGrid(7100), T.GetStationLocalGrid(0)\n"
                      "assert(select('#', T.GetEntityForEntranceExitPlacement(7100)) == 0)\n"
                      "assert(select('#', T.GetEntityForEntranceExitPlacement(0)) == 0)"),
                  "");
        const auto* grid = Global<Game::PlacementLib::LocalGrid>("g");
        const auto* none = Global<Game::PlacementLib::LocalGrid>("none");
        ASSERT_TRUE(grid && none);
        // Facing +z at (0, 0, 12): 2 m left along -R and 4 m back along -F, cells of 4.
        EXPECT_NEAR(grid->origin.X(), -2.0f, 1e-5f);
        EXPECT_NEAR(grid->origin.Z(), 8.0f, 1e-5f);
        EXPECT_EQ(grid->cellSize.X(), 4.0f);
        EXPECT_EQ(grid->cellSize.Y(), 4.0f);
        EXPECT_EQ(grid->cellSize.Z(), 4.0f);
        // Entity 0 has no station but still gets a grid object: unturned, with cells of size 0, by
        // which a caller can tell it from a real one.
        EXPECT_EQ(none->cellSize.X(), 0.0f);
        EXPECT_EQ(none->orientation.W(), 1.0f);
        track->RemoveHolder(7100);
        Run("a, b, chain, station, special, holder, g, none = nil");
        Collect();
    });
}

// A round trip: a start point gives the element's transform, and that transform must give the
// start point back. The same last argument, 1.5, goes to all three calls, as the results belong
// together only for equal values.
TEST_F(TrackScriptClass, SpecialElementsStartWhereTheirOwnStartTransformPutsThem)
{
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        TrackTest::HolderFixture f;
        // The element refers to its splines by name, so this name and the one of the set added
        // next must match.
        f.base.services.resources.AddElement("Hill", "HillSplines", 0);
        f.base.services.resources.AddSplineSet(
            "HillSplines", {TrackTest::Point(0, 0, 0, 0.0f), TrackTest::Point(2, 3, 10, 0.3f, -0.2f, 0.1f),
                            TrackTest::Point(6, 1, 18, 0.6f, 0.0f, 0.0f)});
        Publish(f.holder.Get(), "holder");
        ASSERT_EQ(Run("p = T.CreateJoinPoint(V:new(4, 2, -3), V:new(0.8, 0.15, -0.1))\n"
                      "t = T.GetElementTransformForStartPoint(holder, 'Hill', p, 1.5)\n"
                      "s = T.GetElementStartPointForTransform(holder, 'Hill', t, 1.5)\n"
                      "e = T.GetElementEndPointForTransform(holder, 'Hill', t, 1.5)\n"
                      "missing = T.GetElementStartPointForTransform(holder, 'Nothing', t, 1)"),
                  "");
        // The round trip passes through a rotation and back, so it is held to 1e-3. The end point
        // must lie at least 1 away from the start along some axis. An unknown element name still
        // returns one value, not none.
        RunCases({"nearv(s:GetPos(), 4, 2, -3, 1e-3) and near(s:GetHeading(), 0.8, 1e-3) and near(s:GetSlope(), 0.15, 1e-3)"
                  "  and near(s:GetBank(), -0.1, 1e-3)",
                  "not nearv(e:GetPos(), 4, 2, -3, 1)",
                  "select('#', T.GetElementTransformForStartPoint(holder, 'Nothing', p, 1)) == 1"},
                 {});
        Run("p, t, s, e, missing, holder = nil");
        Collect();
    });
}

// The world's services are replaced by a fake whose hits the test sets, so the pick depends only
// on how a hit entity is traced to its section and holder.
TEST_F(TrackScriptClass, RayPicksGiveTheHolderAndTheNearerEnd)
{
    WithPark([&](GameWorld& world) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        TrackComponentManager* track = world.Managers().track;
        TrackSectionComponentManager* sections = world.Managers().trackSection;
        ASSERT_TRUE(track && sections);
        // Kept so that the manager can be given its own services back at the end; the fake is a
        // local of this test.
        TrackWorldServices* own = track->Services();
        TrackTest::FakeServices fake;
        track->SetServices(&fake, sections, track->Rails());
        TrackTest::HolderFixture f;
        const TrackSectionBaseRef section = TrackTest::StraightSection(0.0f, 8.0f);
        section->SetEntities(8200, 8100);
        // The chain a hit follows: body 8300 belongs to section 8200, whose track is 8100. The
        // holder is registered under 8100 only later, so the first cast finds a section without a
        // holder.
        fake.paths[{8300, "Body"}] = 8200;
        sections->AddSection(8200, TrackSectionRef(section.Get()));
        fStringA error;
        ASSERT_TRUE(sections->AddSectionComponent(8300, "Body", &error)) << error.CStr();
        Publish(section.Get(), "section");
        // A hit exactly halfway: the tie goes to end 0; the holder is not registered yet.
        fake.hits = {{8300, fVector3(0.0f, 0.0f, 4.0f, 0.0f)}};
        // A section without a registered holder still returns two values, nil and the selection.
        // The section runs from z 0 to 8, so the hit at 4 is equally far from both ends.
        ASSERT_EQ(Run("local h, s = T.RayCast(5, V:new(0, 0, -10), V:new(0, 0, 1))\n"
                      "assert(h == nil and s:GetLength() == 1 and s:GetSection(1) == section)\n"
                      "assert(nearv(s:GetJoinPoint(1, true):GetPos(), 0, 0, 0))\n"
                      "assert(select('#', T.RayCast(5, V:new(0, 0, -10), V:new(0, 0, 1))) == 2)"),
                  "");
        EXPECT_EQ(fake.castLayer, "Track");
        // The cast starts at z -10 and goes 1000 along +z, so it ends at 990.
        EXPECT_NEAR(fake.castTo.Z(), 990.0f, 1e-3f) << "a unit direction casts 1000 m";
        track->AddHolder(8100, TrackHolderRef(f.holder.Get()));
        Publish(f.holder.Get(), "holder");
        // Now the hit at z 6 is 6 from end 0 and 2 from end 1, so the selection starts at end 1,
        // at z 8.
        fake.hits = {{8300, fVector3(0.0f, 0.0f, 6.0f, 0.0f)}};
        ASSERT_EQ(Run("local h, s = T.RayCast(5, V:new(0, 0, -10), V:new(0, 0, 1))\n"
                      "assert(h == holder and nearv(s:GetJoinPoint(1, true):GetPos(), 0, 0, 8))"),
                  "");
        fake.hits.clear();
        // Without a hit there are no values at all, unlike the nil and selection given for an
        // unregistered holder.
        ASSERT_EQ(Run("assert(select('#', T.RayCast(5, V:new(0, 0, -10), V:new(0, 0, 1))) == 0)"), "");
        // Undone before the locals go: the holder and section leave the managers, and the manager
        // stops using the fake.
        track->RemoveHolder(8100);
        sections->RemoveSection(8200);
        track->SetServices(own, sections, track->Rails());
        Run("section, holder = nil");
        Collect();
    });
}

// The ground is set to 0.05, just above the track at height 0, so an added section can be
// committed only if it clears the terrain.
TEST_F(TrackScriptClass, AddedSelectionsClearTerrainOnlyForTrue)
{
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run(kTrackApiHelpers), "");
        TrackTest::HolderFixture f;
        f.AddAndCommit();
        f.world.haveTerrain = true;
        f.world.terrainHeight = 0.05f;
        Publish(f.holder.Get(), "holder");
        // In Lua 1 and 'true' both count as true in a condition, but here just the boolean true
        // turns clearing on. NewSelection(one, 0, -1) has length 1 - 1 = 0, so adding it appends
        // no operation.
        ASSERT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "local a, b = T.CreateJoinPoint(V:new(0, 0, 0)), T.CreateJoinPoint(V:new(0, 0, 8))\n"
                      "for _, clear in ipairs({ 1, 'true', false, true }) do\n"
                      "  T.AddSelection(h, T.CreateSelection(holder, a, b, 0), T.PreviewAdd, clear)\n"
                      "end\n"
                      "local one = T.CreateSelection(holder, a, b, 0)\n"
                      "T.AddSelection(h, T.NewSelection(one, 0, -1), T.PreviewAdd, true)\n"
                      "T.RemoveSelection(h, one)"),
                  "");
        auto* hierarchy = Global<Game::Editors::UndoOperationsHierarchy>("h");
        ASSERT_NE(hierarchy, nullptr);
        Kestro::Undo::UndoChangeList* first = hierarchy->GetSceneryPartChangeList();
        ASSERT_EQ(first->ChildCount(), 5u) << "four adds, none for the empty selection, one removal";
        // In the order of the loop: 1, 'true', false and true.
        const Kestro::Undo::CommitCheck want[] = {Kestro::Undo::CommitCheck::No, Kestro::Undo::CommitCheck::No,
                                                  Kestro::Undo::CommitCheck::No, Kestro::Undo::CommitCheck::Yes};
        for (uint32_t i = 0; i < 4; ++i)
        {
            Kestro::Undo::Operation* add = first->Child(i);
            ASSERT_NE(dynamic_cast<AddSectionOperation*>(add), nullptr) << i;
            // CanCommitPreview is asked while the preview is up. It is cancelled before the next
            // add, which covers the same stretch from z 0 to 8.
            add->Preview(CompletionView());
            EXPECT_EQ(add->CanCommitPreview(), want[i]) << i;
            add->CancelPreview(CompletionView());
        }
        EXPECT_NE(dynamic_cast<RemoveSectionOperation*>(first->Child(4)), nullptr);
        // The track moves as one composite centred on its parts.
        fTransformQ at = TrackTest::IdentityQ();
        // The composite must report the position of the committed transform, x 10 and z 4, with no
        // turn.
        at.position = fVector3(10.0f, 0.0f, 4.0f, 0.0f);
        f.holder->SetCommittedTransform(at);
        ASSERT_EQ(Run("c = T.MoveTrack(h, holder)"), "");
        auto* composite = Global<Game::Editors::MoveObjectBase>("c");
        ASSERT_NE(composite, nullptr);
        const fTransformQ placed = composite->GetTransform();
        EXPECT_NEAR(placed.position.X(), 10.0f, 1e-5f);
        EXPECT_NEAR(placed.position.Z(), 4.0f, 1e-5f);
        EXPECT_EQ(placed.orientation.W(), 1.0f);
        Run("h, holder, c = nil");
        Collect();
    });
}
