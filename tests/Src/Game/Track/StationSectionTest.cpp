// Station sections: the platform's join shapes, the local grid, the platform and its gates built
// once, invisible stations, resets, saved platform and join id, and the special and spline
// sections' own rules (mesh groups, join points turned round, rebuilt copies).
#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideJoinParts.h"
#include "Src/Game/Track/StationEditToken.h"
#include "tests/Src/Game/Paths/PathTestJoinSource.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackHolderFakes.h"

using namespace TrackTest;

// The tests build station, special and spline sections and check what each hands on to the
// platform, path join, rail and terrain code. Shape and grid checks need only a section. Platform
// and gate checks drive SetSectionState on a committed holder, because a holder builds nothing
// before its track exists, and then read what the fake world recorded. Join checks queue edits on
// an undo hierarchy whose join lists are replaced by a recorder. The last test skips the holder
// and registers a hand-filled station token with a real join registry.
TEST(StationSections, PlatformShapesAlongTheStation)
{
    struct Case
    {
        float length;
        size_t supports;
    };
    // L = length - 0.1; one support point per started 4 m.
    const Case cases[] = {{12.1f, 3}, {12.0f, 3}, {0.1f, 0}, {4.2f, 2}};
    // Length 12.1 gives L = 12.0 and exactly three supports. 12.0 gives L = 11.9, where the third
    // 4 m is only started but still counts. 4.2 gives L = 4.1 and so two, and 0.1 gives L = 0 and
    // none.
    for (const Case& c : cases)
    {
        StationTrackSection s(Point(0, 0, 0, 0), Point(0, 0, c.length, 0), 0);
        const StationEditToken& t = s.Token();
        ASSERT_EQ(t.shapes.Count(), 2u);
        EXPECT_EQ(t.supports[0].size(), c.supports) << c.length;
        EXPECT_EQ(t.supports[1].size(), c.supports) << c.length;
        EXPECT_STREQ(t.shapes[0].typeName.CStr(), "StationBase");
        EXPECT_EQ(t.shapes[0].joinKind, 4);
        // The points form one flat array of four groups of nine, so entry i of group g is at g * 9
        // + i. The flag checks below read entry 7 of group 2 (index 25) and of group 0 (index 7).
        EXPECT_EQ(t.shapes[0].elementPoints.Count(), 4u * 9u);
        // The 0.1 m case has empty support lists, so reading their first element must be skipped.
        // For the other lengths the first point is the same whatever the length: the two rows lie
        // 3.95 m to either side of x = -2, both at z = -2.
        if (c.supports)
        {
            EXPECT_FLOAT_EQ(t.supports[0][0].X(), 1.95f);
            EXPECT_FLOAT_EQ(t.supports[1][0].X(), -5.95f);
            EXPECT_FLOAT_EQ(t.supports[0][0].Z(), -2.0f);
        }
        // The far long side of shape 1 and the origin side of shape 2 carry the edge flag.
        EXPECT_EQ(t.shapes[0].elementPoints[2 * 9 + 7].Z(), 1.0f);
        EXPECT_EQ(t.shapes[0].elementPoints[0 * 9 + 7].Z(), 0.0f);
        EXPECT_EQ(t.shapes[1].elementPoints[0 * 9 + 7].Z(), 1.0f);
        // Compared by address: the join part gives out the token's own shape list, not a copy, so
        // a change to the token's shapes shows through the part.
        EXPECT_EQ(t.joinPart->GetShapeRecords(), &t.shapes);
    }
}

TEST(StationSections, LocalGridAndJoinPoints)
{
    StationTrackSection s(Point(0, 0, 0, 0), Point(0, 0, 12, 0), 0);
    fTransformQ grid;
    fVector3 size;
    s.GetStationLocalGrid(grid, size, false);
    EXPECT_EQ(size.Y(), 4.0f);
    EXPECT_FLOAT_EQ(grid.position.X(), -2.0f);
    EXPECT_FLOAT_EQ(grid.position.Z(), 8.0f);
    // The last argument selects another grid size: Y drops from 4 to 1.
    s.GetStationLocalGrid(grid, size, true);
    EXPECT_EQ(size.Y(), 1.0f);
    EXPECT_EQ(size.X(), 4.0f);
    SplineTrackSection spline(Point(0, 0, 0, 0), Point(0, 0, 12, 0), 0);
    spline.GetStationLocalGrid(grid, size, false);
    // The size still held X = 4 from the station call, so the 0 shows that a spline section writes
    // an empty size instead of leaving the output untouched.
    EXPECT_EQ(size.X(), 0.0f);
    EXPECT_FALSE(s.CanModifyJoinPoint());
    EXPECT_FALSE(s.CanSmooth());
    // A station answers IsStation by its type. Its behaviour flags stay 0, so code that looks only
    // at these flags does not recognise it; the rail request carries TBF_Station all the same.
    EXPECT_EQ(s.GetTrackBehaviourFlags(), 0u);
    EXPECT_TRUE(s.IsStation());
}

TEST(StationSections, PlatformAndGatesAreBuiltOnceAndInvisibleStationsHaveNone)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef station(new StationTrackSection(Point(0, 0, 0, 0), Point(0, 0, 12, 0), 0));
    auto& s = static_cast<StationTrackSection&>(*station);
    f.holder->SetSectionState(*station, kSectionCommitted, kNoEntity);
    ASSERT_TRUE(s.PlatformCreated());
    EXPECT_EQ(f.world.CountQueued("StationPlatform"), 1u);
    EXPECT_EQ(s.Token().platformEntity, s.PlatformEntity());
    EXPECT_EQ(s.Token().stationEntity, s.PlatformEntity());
    // The gates are created before they are placed, and the placing call carries the holder's
    // token so that the work belongs to the same track.
    ASSERT_EQ(f.world.gateCalls.size(), 2u);
    EXPECT_EQ(f.world.gateCalls[0].what, "create");
    EXPECT_EQ(f.world.gateCalls[1].what, "place");
    EXPECT_EQ(f.world.gateCalls[1].token, f.holder->GetToken());
    EXPECT_EQ(f.world.rails.back().flags, uint32_t(TBF_Station));
    EXPECT_STREQ(f.world.rails.back().meshGroup.CStr(), "Default");
    // A rebuild leaves the platform in place.
    f.holder->SetSectionState(*station, kSectionCommitted, kNoEntity);
    EXPECT_EQ(f.world.CountQueued("StationPlatform"), 1u);
    EXPECT_EQ(f.holder->FindStation(), station.Get());
    EXPECT_EQ(s.GetEditToken(), static_cast<Game::Rides::RideStationEditToken*>(&s.Token()));

    // Reset forgets the ids the token holds.
    s.Reset();
    EXPECT_EQ(s.Token().platformEntity, kNoEntity);
    EXPECT_FALSE(s.PlatformCreated());

    TrackSectionBaseRef invisible(new StationTrackSection(Point(0, 0, 20, 0), Point(0, 0, 32, 0), TBF_InvisibleStation));
    // Dropping the two calls left by the visible station makes the later emptiness check speak for
    // the invisible one alone. That station still gets its rail and its track segment; only the
    // platform and the gates are left out.
    f.world.gateCalls.clear();
    f.holder->SetSectionState(*invisible, kSectionCommitted, kNoEntity);
    EXPECT_NE(invisible->RailSectionEntity(), kNoEntity);
    EXPECT_NE(invisible->TrackSegmentEntity(), kNoEntity);
    EXPECT_FALSE(static_cast<StationTrackSection&>(*invisible).PlatformCreated());
    EXPECT_TRUE(f.world.gateCalls.empty());
    EXPECT_EQ(static_cast<StationTrackSection&>(*invisible).Token().joinId, -1);
}

TEST(SpecialAndSplineSections, MeshGroupsAndRebuiltCopies)
{
    // The flags are ranked, not combined: chain lift beats brakes and brakes beat booster. The
    // station bit has no group of its own and falls back to Default.
    EXPECT_STREQ(TrackSectionBase::MeshGroupOf(TBF_ChainLift | TBF_Brakes), "ChainLift");
    EXPECT_STREQ(TrackSectionBase::MeshGroupOf(TBF_Brakes | TBF_Booster), "Brakes");
    EXPECT_STREQ(TrackSectionBase::MeshGroupOf(TBF_Booster), "Booster");
    EXPECT_STREQ(TrackSectionBase::MeshGroupOf(TBF_Station), "Default");
    SpecialTrackSection special(Point(0, 0, 0, 0), Point(0, 0, 10, 0), fStringA("Lift"), IdentityQ(), 2.0f);
    EXPECT_EQ(special.GetTrackBehaviourFlags(), 0u);  // always "Default"
    RailSectionRequest request;
    special.FillRailRequest(request);
    EXPECT_STREQ(request.meshGroup.CStr(), "Default");
    EXPECT_STREQ(request.elementName.CStr(), "Lift");
    EXPECT_EQ(request.elementScale, 2.0f);
    EXPECT_EQ(request.flags, 0u);

    // A copy stores the pair's start turned round, its end as given.
    JoinPointData pair[2] = {Point(0, 0, 0, 3.14159265f), Point(0, 0, 10, 0)};
    const TrackSectionBaseRef copy = special.CreateWithJoinPoints(pair, 7);
    // Turning round adds half a turn without wrapping: pi + pi is stored as 2 pi, not 0. A
    // comparison of headings has to allow for that.
    EXPECT_NEAR(copy->StoredStart().heading, 2.0f * 3.14159265f, 1e-5f);
    EXPECT_EQ(copy->StoredEnd().pos[2], 10.0f);
    EXPECT_STREQ(copy->GetElementName().CStr(), "Lift");
    // The copy was asked for with flags 7 and still reports 0, so a special section drops the
    // flags it is given. The spline below takes the new ones in place of its old brakes.
    EXPECT_EQ(copy->GetTrackBehaviourFlags(), 0u);
    SplineTrackSection spline(Point(0, 0, 0, 0), Point(0, 0, 10, 0), TBF_Brakes);
    EXPECT_EQ(spline.CreateWithJoinPoints(pair, TBF_Booster)->GetTrackBehaviourFlags(), uint32_t(TBF_Booster));
    EXPECT_EQ(uint32_t(spline.GetSaveKind()), 0u);
    EXPECT_EQ(uint32_t(StationTrackSection(pair[0], pair[1], 0).GetSaveKind()), 1u);
    EXPECT_EQ(uint32_t(special.GetSaveKind()), 2u);
}

#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/Track/TrackUndoOperations.h"

namespace
{
// Records each join request and returns an empty handle, so the edits can be queued without a path
// network. Parts are kept as bare addresses for comparison only and are not kept alive by this
// list.
class RecordingJoins final : public Game::Editors::JunctionJoinLists
{
public:
    fRefHandle<Game::PathsLib::PathChangeList> CreateJunctionJoinChangeList(Game::PathsLib::PathJoinPartSource* part,
                                                                          const fTransformQ&, const fTransformQ& at,
                                                                          Game::PathsLib::PathChangeList*) override
    {
        adds.push_back(part);
        positions.push_back(at.position);
        return {};
    }
    fRefHandle<Game::PathsLib::PathChangeList> CreateRemoveJunctionJoinChangeList(uint64_t key, Game::PathsLib::PathChangeList*) override
    {
        removes.push_back(key);
        return {};
    }
    // Counts up before returning, so the first key given out is 41.
    uint64_t TakeJoinPartKey() override { return ++key; }
    uint64_t key = 40;
    std::vector<const void*> adds;
    std::vector<fVector3> positions;
    std::vector<uint64_t> removes;
};
} // namespace

TEST(StationSections, PathJoinsAreQueuedWithTheEdits)
{
    HolderFixture f;
    RecordingJoins joins;
    Game::Editors::EditorServices services{};
    services.joins = &joins;
    fRefHandle<Game::Editors::UndoOperationsHierarchy> h(new Game::Editors::UndoOperationsHierarchy(services));
    TrackSectionBaseRef station(new StationTrackSection(Point(0, 0, 0, 0), Point(0, 0, 12, 0), 0));
    auto& s = static_cast<StationTrackSection&>(*station);
    TrackEdits::QueueAddSection(*f.holder, *station, *h, kSectionPreviewAdd, false);
    EXPECT_EQ(s.Token().joinId, 41);
    ASSERT_EQ(joins.adds.size(), 1u);
    EXPECT_EQ(joins.adds[0], s.Token().joinPart.Get());
    // The join is placed at the station's far end, z = 12, not at its start.
    EXPECT_FLOAT_EQ(joins.positions[0].Z(), 12.0f);
    // A second add keeps its id.
    TrackEdits::QueueAddSection(*f.holder, *station, *h, kSectionPreviewAdd, false);
    // Taking a fresh key would have given 42. The removal below finds the join by this id, so it
    // must stay the same over repeated adds.
    EXPECT_EQ(s.Token().joinId, 41);
    TrackEdits::QueueRemoveSection(*f.holder, *station, *h);
    ASSERT_EQ(joins.removes.size(), 1u);
    EXPECT_EQ(joins.removes[0], 41u);

    // Invisible stations take no join id and queue nothing.
    TrackSectionBaseRef invisible(new StationTrackSection(Point(0, 0, 0, 0), Point(0, 0, 12, 0), TBF_InvisibleStation));
    TrackEdits::QueueAddSection(*f.holder, *invisible, *h, kSectionPreviewAdd, false);
    EXPECT_EQ(static_cast<StationTrackSection&>(*invisible).Token().joinId, -1);
    // Both entries come from the two adds of the visible station.
    EXPECT_EQ(joins.adds.size(), 2u);
}

TEST(StationSections, TerrainClearanceCapsulesEveryThreeMetres)
{
    HolderFixture f;
    struct Case
    {
        float length;
        uint64_t capsules;
    };
    // The count is the length over 3, rounded up: 10 m gives 4, 2 m gives 1, and 9 m gives exactly
    // 3 with no extra capsule at the end.
    for (const Case& c : {Case{10.0f, 4}, Case{2.0f, 1}, Case{9.0f, 3}})
    {
        fRefHandle<Game::Terrain::TerrainEditChangeList> list(new Game::Terrain::TerrainEditChangeList(nullptr, 0));
        AddTerrainClearance(*f.holder, *StraightSection(0, c.length), *list);
        EXPECT_EQ(list->OperationCount(), c.capsules) << c.length;
    }
    fRefHandle<Game::Terrain::TerrainEditChangeList> list(new Game::Terrain::TerrainEditChangeList(nullptr, 0));
    AddTerrainClearance(*f.holder, StationTrackSection(Point(0, 0, 0, 0), Point(0, 0, 12, 0), 0), *list);
    EXPECT_EQ(list->OperationCount(), 0u);
}

// A station section's placed gates join the path network under a join-part group of their own,
// whose shape entity is the platform; the platform's own join id stays as it was.
TEST(StationSections, PlacedGatesRegisterTheirJoinPartUnderAGroupOfTheirOwn)
{
    using namespace Game::PathsLib;
    StationTrackSection s(Point(0, 0, 0, 0), Point(0, 0, 20, 0), 0);
    StationEditToken& token = s.Token();
    token.joinId = 5;
    token.SetEntranceToken(new Game::Rides::RideEntranceExitEditToken(
        fStringA("RideEntrance_3m"), Game::Rides::IdentityTransform(), Game::Rides::kGateEntrance));
    const EntityID platform = 31, gate = 32;
    token.SetPlatform(platform);
    token.entrance->gateEntity = gate;
    token.entrance->placed = 1;
    PathJoinPartRegistry joins;
    ASSERT_TRUE(joins.AddJoinShapesFromSpec(gate, {PathsTest::EntranceGateShape()}));
    // With ids up to 8 reserved, the next group is 9. It differs from the token's join id 5, so
    // the checks can tell which of the two was used.
    joins.ReserveGroupIDsUpTo(8);

    Game::Rides::RegisterStationJoinParts(joins, token);
    ASSERT_EQ(token.Id(), 9);
    EXPECT_EQ(token.joinId, 5);
    EXPECT_EQ(joins.GetPathJoinPartGroupIDFromEntityID(platform), 9u);
    PathJoinPartSourceRef source = joins.FindJoinPart(9);
    ASSERT_TRUE(source);
    EntityID shapeEntity = 0;
    EXPECT_EQ(*source->GetShapeEntity(shapeEntity), platform);
    ASSERT_EQ(source->GetShapeRecords()->Count(), 1u);
}
