// Particle records and their maps, goals queued for particles that go away, orphans, goal group
// queues and the goal manager's groups and cells.
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include "Src/Game/Crowd/CrowdFeatureComponentManagers.h"
#include "Src/Game/Crowd/CrowdParkLog.h"
#include "Src/Game/Crowd/FastRandomState.h"

#include <gtest/gtest.h>

using namespace Game::Crowd;

namespace
{
// World x, z of a sub-cell centre of a cell.
fVector3 ParticleSpot(int32_t col, int32_t row, int32_t sc, int32_t sr, float y = 0.0f)
{
    // Cells are numbered row by row, 250 to a row, so column 40 of row 40 is cell 40 + 250 * 40 =
    // 10040.
    float x, z;
    CrowdGrid::SubCellCentre(uint32_t(col + 250 * row), sc, sr, x, z);
    return fVector3(x, y, z);
}
} // namespace

TEST(CrowdParticles, EntitiesInNoParticleMapAnswerZerosAndAreNeverGivenARecord)
{
    CrowdTestWorld w;
    w.LaySegment(40, 40, 0.0f);
    const EntityID stranger = w.MakeEntity(1.0f, 2.0f, 3.0f);
    // Starting from 9 shows that the call writes zeros itself and does not just leave the output
    // alone.
    float v[2] = {9.0f, 9.0f};
    w.crowd->GetParticleVelocity(stranger, v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(w.crowd->GetParticleAvoiding(stranger), 0u);
    EXPECT_EQ(w.crowd->GetParticleAvoidance(stranger)[0], 0.0f);
    EXPECT_EQ(w.crowd->GetParticleAvoidance(stranger)[1], 0.0f);
    EXPECT_EQ(w.crowd->GetParticleGoalGroup(stranger), -1);
    EXPECT_EQ(w.crowd->GetParticleDetailLevel(stranger), 0);
    EXPECT_EQ(w.crowd->GetParticleDensity(stranger), 0.0f);
    fVector3 out;
    EXPECT_FALSE(w.crowd->GetParticleWorldPosition(stranger, out));
    EXPECT_EQ(w.crowd->GetParticlePosition(stranger).Y(), 2.0f);  // its transform's position
    // These setters, the pause pair and the reattachment must pass over the stranger. The empty
    // maps at the end prove that none of them made a record, even though the reattachment names a
    // spot on laid ground.
    w.crowd->SetParticleSplatWeight(stranger, 2.8f);
    w.crowd->SetParticleRadius(stranger, 0.35f);
    w.crowd->SetParticlePaused(stranger, true);
    w.crowd->SetParticlePaused(stranger, false);
    w.crowd->ReattachParticle(stranger, fTransformQ{fQuaternion::Identity(), ParticleSpot(40, 40, 2, 2)});
    // Starts as true so that the check below proves a failed lookup clears the flag.
    bool free = true;
    EXPECT_EQ(w.crowd->FindParticle(stranger, free), nullptr);
    EXPECT_FALSE(free);
    w.goals.SetParticleGoal(stranger, 0);
    EXPECT_TRUE(w.crowd->NewParticles().empty());
    EXPECT_TRUE(w.crowd->GridParticles().empty());
    EXPECT_TRUE(w.crowd->OffGridParticles().empty());
    EXPECT_TRUE(w.crowd->PendingParticleGoals().empty());
}

TEST(CrowdParticles, AParticleOnAPathJoinsTheGridAndOneOnGrassIsOrphanedAtOnce)
{
    CrowdTestWorld w;
    const uint64_t seg = w.LaySegment(40, 40, 0.0f, 0x00FFu);  // rows 1 and 2 only
    // The first spot is on row 1, inside the laid mask; the second is on row 4 of the same cell,
    // where the segment exists but has no ground.
    const fVector3 on = ParticleSpot(40, 40, 2, 1), grass = ParticleSpot(40, 40, 2, 4);
    const EntityID a = w.AddParticle(on.X(), 0.0f, on.Z());
    const EntityID b = w.AddParticle(grass.X(), 0.0f, grass.Z());
    // Before any update, a particle on ground waits in the new map, while one without ground is
    // already off the grid and its orphan message posted.
    ASSERT_EQ(w.crowd->NewParticles().count(a), 1u);
    const CrowdParticleRecord& r = w.crowd->NewParticles().at(a);
    // The base speed varies from particle to particle, so the test checks the range, 0.85 up to
    // but not including 1.15, and no exact value.
    EXPECT_GE(r.baseSpeed, 0.85f);
    EXPECT_LT(r.baseSpeed, 1.15f);
    EXPECT_EQ(r.segment, seg);
    // Positions are in the segment's padded sub-cell units: column 2 runs from 2 to 3, so its
    // centre is 2.5.
    EXPECT_FLOAT_EQ(r.position[0], 2.5f);
    EXPECT_EQ(w.transforms.GetParentEntity(a), w.crowd->GetSegments().At(seg)->entity);
    EXPECT_EQ(w.crowd->OffGridParticles().count(b), 1u);
    auto orphans = w.Posted<CrowdParticleOrphanedMessage>();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0]->particle, b);
    w.crowd->Update();
    EXPECT_EQ(w.crowd->GridParticles().count(a), 1u);
    fVector3 world;
    ASSERT_TRUE(w.crowd->GetParticleWorldPosition(a, world));
    // Turning the segment-relative position back into world space has to return the spot the
    // particle was added at.
    EXPECT_FLOAT_EQ(world.X(), on.X());
    EXPECT_FLOAT_EQ(world.Z(), on.Z());
    // Taking its ground away orphans it on the next main part, once.
    w.DropMessages();
    w.crowd->SetSubCellCovered(seg, 2, 1, false);
    w.crowd->Update();
    EXPECT_EQ(w.Posted<CrowdParticleOrphanedMessage>().size(), 1u);
    EXPECT_EQ(w.crowd->OffGridParticles().count(a), 1u);
    // Clearing the messages first means that the next check sees only what the second update
    // posts: a particle already off the grid is not orphaned again.
    w.DropMessages();
    w.crowd->Update();
    EXPECT_TRUE(w.Posted<CrowdParticleOrphanedMessage>().empty());
}

TEST(CrowdParticles, AHeldOrRemovedParticleDropsTheGoalQueuedForItInTheSameFrame)
{
    // Runs once with removal and once with a hold, as both must leave the same state behind.
    for (const bool hold : {false, true})
    {
        CrowdTestWorld w;
        w.LaySegment(40, 40, 0.0f);
        const fVector3 spot = ParticleSpot(40, 40, 3, 3);
        const EntityID goal = w.AddGoal(spot.X(), 0.0f, spot.Z(), "Kiosk");
        // Sub-cells are 1 m wide, so 2 m west of column 3 is column 1 of the same cell, still on
        // the laid segment.
        const EntityID p = w.AddParticle(spot.X() - 2.0f, 0.0f, spot.Z());
        w.crowd->Update();
        // The goal is set after the update that took the particle in, so it is still pending when
        // the particle is held or removed.
        w.goals.SetParticleGoal(p, goal);
        ASSERT_EQ(w.crowd->PendingParticleGoals().count(p), 1u);
        if (hold)
            w.crowd->HoldParticle(p);
        else
            w.crowd->RemoveParticle(p);
        w.crowd->Update();
        EXPECT_TRUE(w.crowd->GridParticles().empty()) << hold;
        EXPECT_TRUE(w.crowd->OffGridParticles().empty()) << hold;
        EXPECT_TRUE(w.crowd->PendingParticleGoals().empty()) << hold;
        ASSERT_EQ(w.crowd->GoalGroups().size(), 1u);
        EXPECT_TRUE(w.crowd->GoalGroups()[0]->particles.empty()) << hold;
        // A second update shows that the dropped goal does not turn up a frame late.
        w.crowd->Update();
        EXPECT_TRUE(w.crowd->GoalGroups()[0]->particles.empty()) << hold;
    }
}

TEST(CrowdParticles, RemovingAParticleThatFollowsAGroupTakesItOffTheGroup)
{
    CrowdTestWorld w;
    w.LaySegment(40, 40, 0.0f);
    const fVector3 spot = ParticleSpot(40, 40, 3, 3);
    const EntityID goal = w.AddGoal(spot.X(), 0.0f, spot.Z(), "Kiosk");
    const EntityID p = w.AddParticle(spot.X() - 2.0f, 0.0f, spot.Z());
    // The goal is set before the first update, so that single update has to take in the group, the
    // particle and its goal, in an order that lets the goal find both.
    w.goals.SetParticleGoal(p, goal);
    w.crowd->Update();
    ASSERT_EQ(w.crowd->GoalGroups().size(), 1u);
    CrowdGoalGroup* g = w.crowd->GoalGroups()[0];
    ASSERT_EQ(g->particles.size(), 1u);
    EXPECT_EQ(w.crowd->GetParticleGoalGroup(p), w.goals.GoalGroupOf(goal));
    w.crowd->RemoveParticle(p);
    // The group's list and the grid map are checked without another update: removal takes effect
    // within the call, so the group never keeps a record that is gone.
    EXPECT_TRUE(g->particles.empty());
    EXPECT_TRUE(w.crowd->GridParticles().empty());
    EXPECT_TRUE(w.crowd->OffGridParticles().empty());

    // A goal group queued for a particle off the grid takes it on its list too (the goal manager
    // gives goals only to free particles; the crowd's own queue takes any), and its removal takes
    // it off again.
    const EntityID lost = w.AddParticle(spot.X() + 40.0f, 0.0f, spot.Z());
    // 40 m is ten cells of 4 m to the east, where no segment was laid, so the particle starts off
    // the grid.
    ASSERT_EQ(w.crowd->OffGridParticles().count(lost), 1u);
    w.crowd->QueueParticleGoal(lost, w.goals.GoalGroupOf(goal));
    w.crowd->Update();
    ASSERT_EQ(g->particles.size(), 1u);
    EXPECT_EQ(g->particles[0]->entity, lost);
    EXPECT_EQ(w.crowd->GetParticleGoalGroup(lost), w.goals.GoalGroupOf(goal));
    w.crowd->Update();  // the group's steps pass over a particle on no segment
    w.crowd->RemoveParticle(lost);
    EXPECT_TRUE(g->particles.empty());
}

TEST(CrowdGoals, GoalsOfOneTypeShareAGroupAndAnUntypedGoalGetsItsOwn)
{
    CrowdTestWorld w;
    const EntityID a = w.AddGoal(1.5f, 0.0f, 1.5f, "Kiosk");
    const EntityID b = w.AddGoal(9.5f, 0.0f, 1.5f, "Kiosk");
    const EntityID c = w.AddGoal(5.5f, 0.0f, 5.5f, "");
    EXPECT_EQ(w.goals.GoalGroupOf(a), w.goals.GoalGroupOf(b));
    EXPECT_NE(w.goals.GoalGroupOf(c), w.goals.GoalGroupOf(a));
    EXPECT_EQ(w.goals.GroupTypeName(c), "noGroupType");
    // The group queued this frame is found before the update takes it in.
    CrowdGoalGroup* g = w.crowd->GetGoalGroup(w.goals.GoalGroupOf(a));
    ASSERT_NE(g, nullptr);
    // A newly added goal holds nine cells; a later feature message narrows it to one.
    EXPECT_EQ(g->goalCellsByEntity.at(a).size(), 9u);
    // GetGoalGroup hands out a reference that the caller gives back, unlike the pointers read from
    // GoalGroups. The group is not used through this pointer afterwards.
    g->Release();
    w.crowd->Update();
    // Three goals make two groups: one shared by both kiosks and one for the untyped goal.
    EXPECT_EQ(w.crowd->GoalGroups().size(), 2u);
    w.goals.RemoveGoal(a);
    w.crowd->Update();
    EXPECT_EQ(w.crowd->GoalGroups().size(), 2u);  // b keeps the group
    w.goals.RemoveGoal(b);
    w.goals.RemoveGoal(c);
    w.crowd->Update();
    // A group goes with its last goal, on the update after that goal's removal.
    EXPECT_TRUE(w.crowd->GoalGroups().empty());
    // Queued for addition and removal before one frame: never added.
    const EntityID d = w.AddGoal(1.5f, 0.0f, 1.5f, "Shop");
    w.goals.RemoveGoal(d);
    w.crowd->Update();
    EXPECT_TRUE(w.crowd->GoalGroups().empty());
}

// The staff spawner waits for room for two goal rows: the table's room grows by doubling with the
// goals it holds and keeps its size when they go.
TEST(CrowdGoals, TheGoalTablesRoomGrowsByDoublingAndNeverShrinks)
{
    CrowdTestWorld w;
    EXPECT_EQ(w.goals.RowCapacity(), 0u);
    std::vector<EntityID> goals;
    // The room after one to five goals: the third goal doubles 2 to 4, the fourth fits, and the
    // fifth doubles 4 to 8.
    for (uint64_t expected : {1u, 2u, 4u, 4u, 8u})
    {
        goals.push_back(w.AddGoal(1.5f + 4.0f * float(goals.size()), 0.0f, 1.5f, "Kiosk"));
        EXPECT_EQ(w.goals.RowCapacity(), expected) << goals.size() << " goals";
    }
    w.goals.AddGoal(goals[0], Game::Crowd::CrowdGoalSpec{});  // a goal added again takes no new row
    EXPECT_EQ(w.goals.RowCapacity(), 8u);
    for (EntityID g : goals)
        w.goals.RemoveGoal(g);
    EXPECT_EQ(w.goals.GoalCount(), 0u);
    EXPECT_EQ(w.goals.RowCapacity(), 8u);
}

TEST(CrowdGoals, FeatureMessagesMoveAGoalToOneCellOrEmptyIt)
{
    CrowdTestWorld w;
    // The messages below are delivered between Start and Stop, while the manager is listening.
    w.goals.Start();
    const EntityID goal = w.AddGoal(1.5f, 0.0f, 1.5f, "Kiosk");
    const EntityID other = w.MakeEntity(0, 0, 0);
    auto post = [&](uint32_t code, EntityID e, float x) {
        // The old transform is always the origin, which is not where the goal stands, so the cell
        // expected below can only come from the new one.
        const fTransformQ before{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        const fTransformQ now{fQuaternion::Identity(), fVector3(x, 0.0f, 1.5f)};
        // A failed assertion here leaves the lambda but not the test, which then goes on to the
        // checks below.
        ASSERT_TRUE(CrowdFeatureMessage::Post(w.messaging, code, e, before, now));
        const MessageTypeInfo* type = w.messaging.FindType(code);
        // Delivering the queue at once lets the checks see the effect without a crowd update.
        w.messaging.GetQueue(type->typeIndex).DeliverImmediately();
    };
    CrowdGoalGroup* g = w.crowd->GetGoalGroup(w.goals.GoalGroupOf(goal));
    post(CrowdFeatureMessage::kAddedCode, goal, 6.5f);
    ASSERT_EQ(g->goalCellsByEntity.at(goal).size(), 1u);
    // Cells are 4 m wide and start at -500, so x = 6.5 is in column 126 and z = 1.5 in row 125:
    // cell 126 + 250 * 125 = 31376.
    EXPECT_EQ(g->goalCellsByEntity.at(goal)[0].cell, CrowdGrid::CellIndexAt(6.5f, 1.5f));
    post(CrowdFeatureMessage::kMovedCode, other, 20.5f);  // not a goal: nothing changes
    EXPECT_EQ(g->goalCellsByEntity.at(goal)[0].cell, CrowdGrid::CellIndexAt(6.5f, 1.5f));
    post(CrowdFeatureMessage::kRemovedCode, goal, 6.5f);
    // The goal's entry stays in the map with an empty list; at() would throw if the entry had been
    // erased.
    EXPECT_TRUE(g->goalCellsByEntity.at(goal).empty());
    g->Release();
    w.goals.Stop();
    w.DropMessages();
}

TEST(CrowdGoals, FastRandomStateIsTheSharedXorshiftWord)
{
    uint32_t x = 1;
    x = Game::FastRandomState::Advance(x);
    // Shifts of 13 left, 17 right and 5 left give this: 1 becomes 8193, the right shift adds
    // nothing, and 8193 xor 262176 is 270369.
    EXPECT_EQ(x, 270369u);
    // The largest word is the edge case: halved and rounded to float it is 2^31, and times 2^-31
    // that is exactly 1.0, yet the result must stay below 1.
    EXPECT_LT(Game::FastRandomState::ToUnit(0xFFFFFFFFu), 1.0f);
    EXPECT_FLOAT_EQ(Game::FastRandomState::ToUnit(270369u), float(270369u >> 1) * 4.656612873077393e-10f);
}

TEST(CrowdGoals, TheParkLineCountsGroupsSegmentsParticlesArrivalsAndOrphans)
{
    CrowdTestWorld w;
    Game::Crowd::CrowdParkLog log(w.crowd.get());
    w.LaySegment(40, 40, 0.0f);
    const fVector3 spot = ParticleSpot(40, 40, 2, 2);
    const EntityID goal = w.AddGoal(spot.X(), 0.0f, spot.Z(), "Kiosk");
    const EntityID p = w.AddParticle(spot.X(), 0.0f, spot.Z());
    // The grid ends at x = 500, so this particle is off it and supplies the one orphan in the
    // line.
    w.AddParticle(600.0f, 0.0f, 0.0f);
    w.goals.SetParticleGoal(p, goal);
    w.crowd->Update();  // takes the goal group and the particle in
    w.crowd->Update();  // the particle stands on its goal
    fStringA line;
    log.WriteLine(line);
    // The whole text is compared, so a change to the wording or the order of the counts breaks
    // this test. One fully covered segment gives the 16 walkable sub-cells, and the one particle
    // on its goal counts two arrivals over the two updates.
    EXPECT_STREQ(line.CStr(),
                 "crowd: goal groups 1 (1 handed out to 1 consumers), segments 1, particles 1 on the grid "
                 "and 1 off it, arrivals 2, orphans 1, pending sections 0, walkable sub-cells 16, two-level cells 0, "
                 "route graph 0 nodes and 0 key parts, segments near the camera 0, parts laid 0");
}

TEST(CrowdGoals, DiscomfortAndObstacleDiscsFollowTheirFeatureAndAreTakenBackOnce)
{
    CrowdTestWorld w;
    const uint64_t seg = w.LaySegment(125, 125, 0.0f);  // the cell at (0, 0)
    const GridSegment* s = w.crowd->GetSegments().At(seg);
    Game::Crowd::CrowdDiscomfortComponentManager discomfort;
    Game::Crowd::CrowdObstacleComponentManager obstacles;
    discomfort.SetServices(&w.messaging, &w.transforms, w.crowd.get());
    obstacles.SetServices(&w.messaging, &w.transforms, w.crowd.get());
    discomfort.Start();
    obstacles.Start();
    const EntityID e = w.MakeEntity(0.5f, 0.0f, 0.5f);
    const CrowdDiscomfortSpec dspec{0.4f, 1.0f};
    const CrowdObstacleSpec ospec{0.0f};
    // The batch carries just the address of an untyped spec, so the caller must pair each spec
    // with the right manager and keep it alive during the call.
    auto one = [](EntityID entity, const void* spec) {
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
        return batch;
    };
    EXPECT_TRUE(discomfort.AddComponentsToEntities(one(e, &dspec), nullptr));
    EXPECT_TRUE(obstacles.AddComponentsToEntities(one(e, &ospec), nullptr));
    EXPECT_TRUE(discomfort.AddComponentsToEntities(Entity::NativeAddBatch(), nullptr));
    ASSERT_NE(obstacles.RowOf(e), nullptr);
    EXPECT_EQ(obstacles.RowOf(e)->applied, 1);  // a radius of 0 still keeps a row
    const uint32_t at = GridSegment::Sub(1, 1), there = GridSegment::Sub(3, 1);
    // The ground's own 0.64 plus the disc's 1.0.
    EXPECT_FLOAT_EQ(s->staticDiscomfort[at], 1.64f);
    auto deliver = [&](uint32_t code, EntityID who, float fromX, float toX) {
        const fTransformQ before{fQuaternion::Identity(), fVector3(fromX, 0.0f, 0.5f)};
        const fTransformQ now{fQuaternion::Identity(), fVector3(toX, 0.0f, 0.5f)};
        ASSERT_TRUE(CrowdFeatureMessage::Post(w.messaging, code, who, before, now));
        w.messaging.GetQueue(w.messaging.FindType(code)->typeIndex).DeliverImmediately();
    };
    // A move takes the disc back at the old place and lays it at the new one: x = 0.5 is column 1
    // and x = 2.5 is column 3.
    deliver(CrowdFeatureMessage::kMovedCode, e, 0.5f, 2.5f);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[at], 0.64f);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[there], 1.64f);
    // The stranger's old place is where the disc now lies, so a manager that went by position and
    // not by entity would wrongly lift it here.
    deliver(CrowdFeatureMessage::kMovedCode, w.MakeEntity(0, 0, 0), 2.5f, 0.5f);  // neither component
    EXPECT_FLOAT_EQ(s->staticDiscomfort[there], 1.64f);
    deliver(CrowdFeatureMessage::kRemovedCode, e, 2.5f, 2.5f);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[there], 0.64f);
    // The row outlives the feature; the count of 0 records that its disc is no longer on the
    // ground.
    EXPECT_EQ(discomfort.RowOf(e)->applied, 0);
    // Removing the component after the feature went does not take the disc back again.
    fLiteArray<EntityID> gone;
    gone.PushBack(e);
    discomfort.RemoveComponentFromEntities(gone);
    EXPECT_EQ(discomfort.RowOf(e), nullptr);
    // Checks the padded border as well. A second take-back would leave 0.64 - 1.0 = -0.36 where
    // the disc last lay.
    for (uint32_t i = 0; i < kPaddedCount; ++i)
        EXPECT_FLOAT_EQ(s->staticDiscomfort[i], 0.64f);
    discomfort.Stop();
    obstacles.Stop();
    w.DropMessages();
}

TEST(CrowdGoals, RandomStandingPointsLieWithinAMetreAndTakeTheGroundsHeight)
{
    CrowdTestWorld w;
    w.LaySegment(125, 125, -2.0f);  // ground 2 m below the entity, where the point is asked
    // A metre either way from (2, 2) stays inside the 4 m cell, so the ground answers wherever the
    // point falls.
    const EntityID e = w.MakeEntity(2.0f, 0.0f, 2.0f);
    // A fixed seed makes the two draws repeatable. It must not be 0, since a xorshift word of 0
    // stays 0 and both points would then be the same.
    Game::FastRandomState::word.store(1u);
    const fTransformQ a = RandomCrowdPointNear(e, *w.crowd, w.transforms);
    const fTransformQ b = RandomCrowdPointNear(e, *w.crowd, w.transforms);
    for (const fTransformQ& t : {a, b})
    {
        EXPECT_LE(std::fabs(t.position.X() - 2.0f), 1.0f);
        EXPECT_LE(std::fabs(t.position.Z() - 2.0f), 1.0f);
        EXPECT_FLOAT_EQ(t.position.Y(), -2.0f);
    }
    EXPECT_NE(a.position.X(), b.position.X());
    // Where no ground answers, the entity's own height stays.
    const EntityID away = w.MakeEntity(200.0f, 5.0f, 200.0f);
    EXPECT_FLOAT_EQ(RandomCrowdPointNear(away, *w.crowd, w.transforms).position.Y(), 5.0f);
}

// The density a segment shows is the last update's splat of the particles on it: an update adds
// its particles to fields cleared of the one before, and a segment its particles left shows
// nothing, though later updates find nothing to clear there and a particle may come back.
TEST(CrowdParticles, ASegmentShowsTheDensityOfTheLastUpdatesParticlesAlone)
{
    CrowdTestWorld w;
    const uint64_t seg = w.LaySegment(40, 40, 0.0f);
    const fVector3 spot = ParticleSpot(40, 40, 3, 3);
    const EntityID goal = w.AddGoal(spot.X() + 3.0f, 0.0f, spot.Z(), "Kiosk");
    auto density = [&]() {
        // Looks the segment up by index on each call and sums its whole density field, so that a
        // splat spread over several sub-cells is counted in full.
        const GridSegment* s = w.crowd->GetSegments().At(seg);
        float sum = 0.0f;
        for (float d : s->density)
            sum += d;
        return sum;
    };
    // The second visit puts a new particle on a segment that has already been filled, left and
    // cleared.
    for (int visit = 0; visit < 2; ++visit)
    {
        const EntityID p = w.AddParticle(spot.X(), 0.0f, spot.Z());
        w.goals.SetParticleGoal(p, goal);
        w.crowd->Update();
        // Pausing keeps the particle in place, so that later updates splat the same amount and
        // their sums can be compared with the first.
        w.crowd->SetParticlePaused(p, true);
        w.crowd->Update();
        const float once = density();
        ASSERT_GT(once, 0.0f) << visit;
        for (int i = 0; i < 3; ++i)
        {
            w.crowd->Update();
            EXPECT_FLOAT_EQ(density(), once) << "one update's splat, not the sum of several; visit " << visit;
        }
        w.crowd->RemoveParticle(p);
        for (int i = 0; i < 3; ++i)
        {
            w.crowd->Update();
            // Compares with exactly zero: the fields have to be cleared, as subtracting the old
            // splat could leave rounding remains.
            EXPECT_EQ(density(), 0.0f) << "visit " << visit << ", update " << i;
        }
        EXPECT_EQ(w.crowd->GetSegments().At(seg)->totalDensity, 0.0f) << visit;
    }
}
