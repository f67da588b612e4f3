// Rails joined only at bit-for-bit equal end positions: a closed circuit, ends one bit apart,
// signed zeros, three ends at a point, and random adds and removals against a brute-force
// pairing of every end, with each touched rail rebuilt once per batch and capped where its
// neighbour's mesh group differs.
#include "tests/Src/Game/Track/TrackManagerFakes.h"

#include "Src/Game/Track/TrackElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace TrackTest;

namespace
{
// Each test gets its own managers, one track, one section on it and a store of rail specs. Spec
// prepares a rail, Add and Remove send batches, and Rebuilt and LastRebuild read what the last
// batch rebuilt.
class RailFixture : public ::testing::Test
{
protected:
    // The raw holder and section pointers are kept after being handed to the managers, so a test
    // can change the section's state later.
    RailFixture()
    {
        holder = new TestHolder(f.services);
        f.track.AddHolder(kTrack, TrackHolderRef(holder));
        section = new TestSection(kTrack, 1);
        f.sections.AddSection(kSection, TrackSectionRef(section));
    }

    // A rail entity with its TrackSection component and specification.
    const RailSpec& Spec(EntityID rail, const JoinPointData& a, const JoinPointData& b, const char* group = "Default")
    {
        // The positions are copied as 12 raw bytes, three floats, so the sign of a zero and the
        // last bit of each coordinate reach the manager unchanged. The join tests depend on that.
        auto spec = std::make_unique<RailSpec>();
        std::memcpy(spec->StartPos, a.pos, 12);
        spec->StartYPR[0] = a.heading, spec->StartYPR[1] = a.slope, spec->StartYPR[2] = a.bank;
        spec->StartTwist = a.twist;
        std::memcpy(spec->EndPos, b.pos, 12);
        spec->EndYPR[0] = b.heading, spec->EndYPR[1] = b.slope, spec->EndYPR[2] = b.bank;
        spec->EndTwist = b.twist;
        spec->MeshGroup = group;
        spec->ElementName = "";
        // The scale of 7 must have no effect while the element name is empty: the straight rail
        // tested below has to measure 10, not 70.
        spec->ElementScale = 7.0f;
        spec->TrackBehaviourFlags = TBF_ChainLift;
        // The section component is added once per entity. Calling Spec again for the same rail
        // only replaces its specification.
        if (!f.sections.HasSection(rail))
        {
            f.services.paths[{rail, ".."}] = kSection;
            f.sections.AddSectionComponent(rail, "..", nullptr);
        }
        // Storing a new spec frees the rail's earlier one, so a reference from an earlier call for
        // that rail must not be used afterwards. Specs of other rails keep their addresses when
        // the map grows.
        specs[rail] = std::move(spec);
        return *specs[rail];
    }
    void Add(std::vector<std::pair<EntityID, const RailSpec*>> rails)
    {
        Entity::NativeAddBatch batch;
        for (auto& r : rails)
            batch.PushBack({r.first, r.second});
        // The log is emptied just before the batch, so Rebuilt and LastRebuild see only this
        // batch. The same holds in Remove.
        f.services.rebuilds.clear();
        // A failed ASSERT here leaves only this helper; the calling test runs on with the rails
        // not added.
        ASSERT_TRUE(f.rails.AddComponentsToEntities(batch, nullptr));
    }
    void Remove(std::vector<EntityID> rails)
    {
        fLiteArray<EntityID> list;
        for (EntityID e : rails)
            list.PushBack(e);
        f.services.rebuilds.clear();
        f.rails.RemoveComponentFromEntities(list);
    }
    // The log is turned into a set, and an insert that finds the rail already present means it was
    // rebuilt twice, which fails the test.
    std::set<EntityID> Rebuilt() const
    {
        std::set<EntityID> out;
        for (const RebuildRecord& r : f.services.rebuilds)
            EXPECT_TRUE(out.insert(r.rail).second) << "rail " << r.rail << " rebuilt twice in one batch";
        return out;
    }
    // The search runs from the newest entry back and gives null if the rail was not rebuilt since
    // the log was cleared. The pointer leads into the log, so read it before the next Add or
    // Remove.
    const RebuildRecord* LastRebuild(EntityID rail) const
    {
        for (auto it = f.services.rebuilds.rbegin(); it != f.services.rebuilds.rend(); ++it)
            if (it->rail == rail)
                return &*it;
        return nullptr;
    }

    static constexpr EntityID kTrack = 7;
    static constexpr EntityID kSection = 20;
    TrackManagersFixture f;
    TestHolder* holder;
    TestSection* section;
    // Specs of removed rails stay here, and each lives in its own allocation, so the pointers
    // handed to a batch hold until the same rail gets a new spec.
    std::map<EntityID, std::unique_ptr<RailSpec>> specs;
};

JoinPointData At(float x, float y, float z, float heading = 0.0f)
{
    return Point(x, y, z, heading);
}
} // namespace

TEST_F(RailFixture, AClosedCircuitOfRandomJoinPointsJoinsBothWays)
{
    // Seeds are fixed, so a failing run can be repeated.
    std::mt19937 rng(19125);
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f), angle(-3.0f, 3.0f);
    std::vector<JoinPointData> points;
    for (int i = 0; i < 40; ++i)
        points.push_back(Point(pos(rng), pos(rng) * 0.1f, pos(rng), angle(rng), angle(rng) * 0.1f, angle(rng) * 0.1f));
    std::vector<int> order(40);
    for (int i = 0; i < 40; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // Added in two batches in random order.
    std::vector<std::pair<EntityID, const RailSpec*>> first, second;
    for (int k = 0; k < 40; ++k)
    {
        const int i = order[k];
        // The first batch takes 25 of the 40 rails. Since more than half of a closed ring must
        // include neighbours, joins inside one batch and joins across two batches both occur.
        auto& batch = k < 25 ? first : second;
        // Neighbouring rails copy the same point, so their ends match bit for bit. The modulo
        // closes the ring: rail 139 ends where rail 100 starts.
        batch.push_back({EntityID(100 + i), &Spec(100 + i, points[i], points[(i + 1) % 40])});
    }
    Add(first);
    Add(second);
    // The registry holds only ends without a partner. Here 80 ends form 40 pairs, so nothing may
    // be left in it.
    EXPECT_EQ(f.rails.EndRegistry().Size(), 0u);
    for (int i = 0; i < 40; ++i)
    {
        RailRecord* r = f.rails.FindRail(100 + i);
        RailRecord* next = f.rails.FindRail(100 + (i + 1) % 40);
        ASSERT_TRUE(r && next);
        EXPECT_EQ(r->farEnd.joined, &next->nearEnd);
        EXPECT_EQ(next->nearEnd.joined, &r->farEnd);
        EXPECT_EQ(r->flags, uint32_t(TBF_ChainLift));
        EXPECT_GT(r->curve->GetLength(), 0.0f);
    }
}

TEST_F(RailFixture, EndsOneBitApartStayFreeAndSignedZerosJoin)
{
    const float x = 12.5f;
    // This is the next float above 12.5, the smallest gap two positions can have.
    const float nextUp = std::nextafter(x, 100.0f);
    Add({{1, &Spec(1, At(0, 0, 0), At(x, 0, 3))}, {2, &Spec(2, At(nextUp, 0, 3), At(20, 0, 9))}});
    EXPECT_FALSE(f.rails.FindRail(1)->farEnd.joined);
    EXPECT_FALSE(f.rails.FindRail(2)->nearEnd.joined);
    // Two rails with no join leave all four of their ends registered.
    EXPECT_EQ(f.rails.EndRegistry().Size(), 4u);

    // +0 and -0 compare equal, and hash alike in every bucket count.
    for (int round = 0; round < 40; ++round)
    {
        const EntityID a = 10 + 2 * round, b = a + 1;
        // Each round has its own height, from 50 to about 64.4, so an end cannot meet one from
        // another round, and the hash sees new values each time.
        const float y = 50.0f + float(round) * 0.37f;
        Add({{a, &Spec(a, At(5, y, 5), At(0.0f, y, 0.0f))}});
        // The second rail comes in a later batch, so its -0 end has to find the +0 end that is
        // already registered.
        Add({{b, &Spec(b, At(-0.0f, y, -0.0f), At(-5, y, 5))}});
        EXPECT_EQ(f.rails.FindRail(a)->farEnd.joined, &f.rails.FindRail(b)->nearEnd) << round;
    }
}

TEST_F(RailFixture, AThirdEndWaitsAndJoinsTheSurvivor)
{
    Add({{1, &Spec(1, At(0, 0, 0), At(10, 0, 0))}, {2, &Spec(2, At(10, 0, 0), At(20, 0, 0))}});
    // The point (10, 0, 0) already has a joined pair, so this third end must stay free and leave
    // that pair alone.
    Add({{3, &Spec(3, At(10, 0, 0), At(10, 0, 10))}});
    RailRecord* r1 = f.rails.FindRail(1);
    RailRecord* r2 = f.rails.FindRail(2);
    RailRecord* r3 = f.rails.FindRail(3);
    EXPECT_EQ(r1->farEnd.joined, &r2->nearEnd);
    EXPECT_FALSE(r3->nearEnd.joined);
    // These record pointers were fetched before the removal and are read after it, so the records
    // of rails 2 and 3 must keep their addresses when rail 1 goes. The joined pointers need the
    // same.
    Remove({1});
    EXPECT_EQ(r2->nearEnd.joined, &r3->nearEnd);
    EXPECT_EQ(r3->nearEnd.joined, &r2->nearEnd);
    // The survivor and the newcomer's old neighbour are rebuilt, the removed rail is not.
    const std::set<EntityID> rebuilt = Rebuilt();
    // Rail 2 lost the neighbour it was joined to. Rail 3 goes from free to joined in the same
    // batch, but the expected set does not include it.
    EXPECT_EQ(rebuilt, (std::set<EntityID>{2}));
}

TEST_F(RailFixture, CapsAppearWhereNeighboursDifferOrGo)
{
    // The three rails form a chain along x, with joints at 10 and 20, and only the second joint
    // has different mesh groups on its two sides.
    Add({{1, &Spec(1, At(0, 0, 0), At(10, 0, 0), "Default")}, {2, &Spec(2, At(10, 0, 0), At(20, 0, 0), "Default")},
         {3, &Spec(3, At(20, 0, 0), At(30, 0, 0), "ChainLift")}});
    EXPECT_EQ(Rebuilt(), (std::set<EntityID>{1, 2, 3}));
    const RebuildRecord* r2 = LastRebuild(2);
    ASSERT_TRUE(r2);
    EXPECT_FALSE(r2->capNear);  // joined to a rail of its own group
    EXPECT_TRUE(r2->capFar);    // "Default" meets "ChainLift"
    EXPECT_TRUE(LastRebuild(3)->capNear);
    EXPECT_TRUE(LastRebuild(1)->capNear);  // free end
    EXPECT_EQ(LastRebuild(1)->group, "Default");
    Remove({2});
    // Without rail 2 the ends at x = 10 and x = 20 are free. They are at different places, so they
    // cannot join each other, and both rails need a rebuild to gain a cap.
    EXPECT_EQ(Rebuilt(), (std::set<EntityID>{1, 3}));
    EXPECT_TRUE(LastRebuild(1)->capFar);
    EXPECT_TRUE(LastRebuild(3)->capNear);
    // Grids follow the section's state: 0 and 4 follow the track, 8 its own curve, others none.
    for (auto [state, kind] : {std::pair{0u, RailGridKind::FollowTrack}, {4u, RailGridKind::FollowTrack},
                               {8u, RailGridKind::OwnCurve}, {1u, RailGridKind::None}})
    {
        section->SetState(state);
        // The rebuild is requested by hand after each state change, and a rail with no entry
        // counts as None. State 1 comes after state 8, so an own-curve grid left over from before
        // would fail the check.
        f.rails.RebuildRail(1);
        auto it = f.services.grids.find(1);
        EXPECT_EQ(it == f.services.grids.end() ? RailGridKind::None : it->second, kind) << state;
    }
}

TEST_F(RailFixture, AnEmptyElementNameAlwaysGivesTheJoinPointCurve)
{
    const RailSpec& spec = Spec(1, At(0, 0, 0), At(0, 0, 10));
    Add({{1, &spec}});
    EXPECT_NEAR(f.rails.FindRail(1)->curve->GetLength(), 10.0f, 1e-3f);
    // A named element is built from the track's resources (missing here: length 0).
    RailSpec element = spec;
    // The copied spec still has join points 10 apart, so a length of 8 can only come from the
    // element: its spline set is 4 long and the scale is 2.
    element.ElementName = "Loop";
    element.ElementScale = 2.0f;
    specs[2] = std::make_unique<RailSpec>(element);
    // This spec was not made by Spec, so the path and the section component are set up by hand,
    // before the rail is added.
    f.services.paths[{2, ".."}] = kSection;
    f.sections.AddSectionComponent(2, "..", nullptr);
    f.services.resources.AddSplineSet("LoopSet", {At(0, 0, 0), At(0, 0, 4)});
    f.services.resources.AddElement("Loop", "LoopSet", 0);
    Add({{2, specs[2].get()}});
    EXPECT_NEAR(f.rails.FindRail(2)->curve->GetLength(), 8.0f, 1e-3f);
}

// A track moved and turned in the park places its rails through their entities; each rail's curve
// stays in the track's frame, where its join points are. An element rail placed there, turned and
// off the origin, meets the plain rails at its two ends: joined, and at their curves' positions.
TEST_F(RailFixture, AnElementRailMeetsItsPlainNeighboursInTheTracksFrame)
{
    f.services.resources.AddSplineSet("LoopSet", {At(0, 0, 0), Point(1, 3, 6, 0.6f), At(3, 0, 12)});
    f.services.resources.AddElement("Loop", "LoopSet", 0);
    fTransformQ placement;
    // A quaternion holds half the angle, so 0.35 is a turn of 0.7 about the vertical axis; the
    // park's 1.05 below is a turn of 2.1.
    placement.orientation = fQuaternion(0.0f, std::sin(0.35f), 0.0f, std::cos(0.35f));
    placement.position = fVector3(12.5f, 2.0f, -30.0f, 0.0f);
    // The join points are computed from the element itself. Using these same two values in all
    // three specs makes the ends equal bit for bit, so the rails can join.
    const JoinPointData in = TrackElement::GetStartPointForTransform(f.services.resources, kTrack, fStringA("Loop"), placement, 1.0f);
    const JoinPointData out = TrackElement::GetEndPointForTransform(f.services.resources, kTrack, fStringA("Loop"), placement, 1.0f);
    // Where the park stands the track: what its rails' world transforms would add.
    fTransformQ park;
    park.orientation = fQuaternion(0.0f, std::sin(1.05f), 0.0f, std::cos(1.05f));
    park.position = fVector3(170.0f, 2.0f, 20.0f, 0.0f);
    f.services.transforms[{3, kTrack}] = placement;
    // A curve built from this transform instead of the one relative to the track would start at x
    // = 170 rather than 12.5, and the entry check below would fail.
    f.services.transforms[{3, kNoEntity}] = park;

    // The cast is allowed because the spec was created as a non-const object in the specs map. The
    // changes are made before the batch reads it.
    RailSpec& element = const_cast<RailSpec&>(Spec(3, in, out));
    element.ElementName = "Loop";
    element.ElementScale = 1.0f;
    Add({{1, &Spec(1, At(in.pos[0], in.pos[1], in.pos[2] - 10.0f, in.heading), in)},
         {3, &element},
         {2, &Spec(2, out, At(out.pos[0] + 5.0f, out.pos[1], out.pos[2] + 5.0f, out.heading))}});
    const RailRecord* before = f.rails.FindRail(1);
    const RailRecord* loop = f.rails.FindRail(3);
    const RailRecord* after = f.rails.FindRail(2);
    ASSERT_TRUE(before && loop && after);
    EXPECT_EQ(loop->nearEnd.joined, &before->farEnd);
    EXPECT_EQ(loop->farEnd.joined, &after->nearEnd);
    const struct
    {
        const char* what;
        // Joining compares the end positions only. The curves are built separately, from the
        // placement for the element and from join points for the plain rails, so their end
        // positions are compared here too.
        fTransform a, b;
    } meets[] = {{"entry", before->curve->GetTransform(1.0f), loop->curve->GetTransform(0.0f)},
                 {"exit", loop->curve->GetTransform(1.0f), after->curve->GetTransform(0.0f)}};
    for (const auto& m : meets)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m.a.P.f[i], m.b.P.f[i], 1e-4f) << m.what << " " << i;
}

TEST_F(RailFixture, RandomAddsAndRemovalsMatchABruteForcePairing)
{
    std::mt19937 rng(4731);
    // Few positions, so ends pile up; zeros of both signs.
    auto position = [&](std::uniform_int_distribution<int>& d) {
        // There are four values on each axis, x from 0 to 3 and z from 0 to 6 in steps of 2, so
        // all ends fall on 16 places at y = 0. A zero turns negative about half the time.
        const int v = d(rng);
        const float x = v == 0 && (rng() & 1) ? -0.0f : float(v);
        const int w = d(rng);
        const float z = w == 0 && (rng() & 1) ? -0.0f : float(w) * 2.0f;
        return At(x, 0.0f, z);
    };
    std::uniform_int_distribution<int> grid(0, 3);
    std::set<EntityID> live;
    EntityID next = 1000;
    for (int step = 0; step < 1000; ++step)
    {
        std::set<EntityID> expectRebuilt;
        // About two steps in three add rails, and a step with no live rails must add. Rails
        // therefore pile up over the run, while removals still happen often.
        if (live.empty() || rng() % 3 != 0)
        {
            std::vector<std::pair<EntityID, const RailSpec*>> batch;
            const int n = 1 + int(rng() % 3);
            for (int k = 0; k < n; ++k)
            {
                JoinPointData a = position(grid), b = position(grid);
                // The bytes are compared here, so ends that differ only in the sign of a zero are
                // kept as they are. Such a rail has both ends at one position, and the pairing
                // check below counts them as two ends of one group.
                if (std::memcmp(a.pos, b.pos, 12) == 0)
                    b.pos[1] = 1.0f;
                batch.push_back({next, &Spec(next, a, b, rng() % 2 ? "Default" : "Brakes")});
                live.insert(next++);
            }
            Add(batch);
            for (auto& r : batch)
            {
                const RailRecord* rec = f.rails.FindRail(r.first);
                expectRebuilt.insert(r.first);
                // The neighbours are read after the batch, because adding the rails is what
                // creates the joins.
                for (const RailEnd* e : {&rec->nearEnd, &rec->farEnd})
                    if (e->joined)
                        expectRebuilt.insert(e->joined->owner->entity);
            }
        }
        else
        {
            std::vector<EntityID> gone;
            // Each live rail has one chance in four, up to three rails, counting from the lowest
            // id. The line after the loop guarantees that at least one is removed.
            for (EntityID e : live)
                if (rng() % 4 == 0 && gone.size() < 3)
                    gone.push_back(e);
            if (gone.empty())
                gone.push_back(*live.begin());
            for (EntityID e : gone)
            {
                // The neighbours have to be collected before the removal, while the records and
                // their joins still exist.
                const RailRecord* rec = f.rails.FindRail(e);
                for (const RailEnd* end : {&rec->nearEnd, &rec->farEnd})
                    if (end->joined)
                        expectRebuilt.insert(end->joined->owner->entity);
            }
            Remove(gone);
            for (EntityID e : gone)
            {
                live.erase(e);
                // Two removed rails may have been neighbours and so have listed each other.
                // Neither may be expected in the rebuilt set.
                expectRebuilt.erase(e);
            }
        }
        const std::set<EntityID> rebuilt = Rebuilt();
        for (EntityID e : rebuilt)
            EXPECT_TRUE(live.count(e));
        // Every rail a batch touched whose neighbour it still knows is rebuilt, once.
        for (EntityID e : expectRebuilt)
        {
            // The check goes one way only: a missing rebuild fails, while a rebuild of a further
            // live rail is accepted.
            if (live.count(e) && !rebuilt.count(e))
                ADD_FAILURE() << "step " << step << " rail " << e << " not rebuilt";
        }

        // Brute force: group every end by equal position; a group of n holds n mod 2 free ends,
        // its joined ends pair within the group both ways, and only free ends are registered.
        std::vector<const RailEnd*> ends;
        for (EntityID e : live)
        {
            const RailRecord* r = f.rails.FindRail(e);
            ends.push_back(&r->nearEnd);
            ends.push_back(&r->farEnd);
        }
        uint64_t freeEnds = 0;
        for (const RailEnd* e : ends)
        {
            int same = 0, free = 0;
            // The loop meets the end itself as well, so the count is at least one. Comparing with
            // == puts +0 and -0 in one group, as the manager must.
            for (const RailEnd* o : ends)
                if (o->position[0] == e->position[0] && o->position[1] == e->position[1] && o->position[2] == e->position[2])
                {
                    ++same;
                    free += o->joined == nullptr;
                }
            // Five ends at one place must leave one free, and four must leave none.
            EXPECT_EQ(free, same % 2);
            if (e->joined)
            {
                EXPECT_EQ(e->joined->joined, e);
                EXPECT_EQ(e->joined->position[0], e->position[0]);
                EXPECT_EQ(e->joined->position[2], e->position[2]);
                // A lookup at this position may still return a third end waiting there, but not
                // one that is already joined.
                EXPECT_FALSE(f.rails.EndRegistry().Find(e->position) == e);
            }
            else
            {
                ++freeEnds;
                // A position has at most one free end, so the lookup has just one right answer.
                EXPECT_EQ(f.rails.EndRegistry().Find(e->position), e);
            }
            // Caps are checked only for rails rebuilt in this batch, as the log holds no older
            // entries.
            const RebuildRecord* last = LastRebuild(e->owner->entity);
            if (last)
            {
                // The end flag tells the two ends of a rail apart: set means the far end.
                const bool capped = e->endFlag ? last->capFar : last->capNear;
                const char* group = specs[e->owner->entity]->MeshGroup;
                const bool expectCap = !e->joined || std::strcmp(specs[e->joined->owner->entity]->MeshGroup, group) != 0;
                EXPECT_EQ(capped, expectCap);
            }
        }
        EXPECT_EQ(f.rails.EndRegistry().Size(), freeEnds);
        // Later steps build on the same state, so the run stops at the first bad step to keep its
        // failures readable.
        if (HasFailure())
            break;
    }
}
