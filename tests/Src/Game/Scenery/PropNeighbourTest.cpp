// Prop neighbours and auto-merge walls over a brute-force physics double: symmetric lists kept
// through moves, the probe and dirty budgets, lists against brute-force box pairs, and the wall
// variants of a row of walls.
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "scripting/game/PlacementMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace Game::SceneryLib;
namespace M = Game::PlacementLib::Maths;

namespace
{
// Every prop is a body of its record's box; probes test bodies by brute force over world boxes.
class BruteForcePhysics final : public PropProbeWorld, public PropTransformFlags, public WallVariantWorld
{
public:
    // The double keeps a reference to the manager it serves. Move needs it twice: to read a prop's
    // record and to report the move back.
    explicit BruteForcePhysics(PropNeighbourComponentManager& props) : m_props(props) {}

    void RunProbes(EntityID, PropProbeItem* items, uint32_t count) override
    {
        // Batches are counted here only. A probe that comes straight to RunProbe leaves batches
        // and probed alone, which lets the last test call ProbeAt and still expect zero batches.
        ++batches;
        probed.push_back(count);
        for (uint32_t i = 0; i < count; ++i)
            RunProbe(0, items[i]);
    }
    void RunProbe(EntityID, PropProbeItem& item) override
    {
        for (const auto& [entity, body] : bodies)
        {
            const fVector3 h = M::Scale(body.size, 0.5f);
            bool apart = false;
            for (int a = 0; a < 3; ++a)
            {
                // reach ends up as half the length of the body's world box on axis a, summed from
                // what each of the body's own axes contributes to it. A wall with half extents 2,
                // 1, 0.1 after a quarter turn reaches about 0.1 along x and 2 along z.
                float reach = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    fVector3 unit = M::V3(0, 0, 0);
                    unit[k] = 1.0f;
                    reach += std::fabs(M::Rotate(body.transform.orientation, unit)[a]) * h[k];
                }
                // A gap on one axis is enough to rule the body out. The comparisons are strict, so
                // boxes that just touch still count as a hit.
                apart = apart || body.transform.position[a] + reach < item.boundsMin[a] ||
                        body.transform.position[a] - reach > item.boundsMax[a];
            }
            // The world box of a turned body is larger than the body, so some of these hits are
            // only candidates. No body is skipped, not even that of the prop being probed, so the
            // tests rely on OnProbeHit to reject what is not a neighbour.
            if (!apart)
                item.manager->OnProbeHit(item, body);
        }
    }
    const void* StaticObjectOf(EntityID entity) override { return &objects[entity]; }
    void AddSubsetFlags(EntityID entity, uint64_t bits) override { flags[entity] |= bits; }
    void ClearSubsetFlags(EntityID entity, uint64_t bits) override { flags[entity] &= ~bits; }
    EntityID QueueVariant(const char* prefab, EntityID wall) override
    {
        // Ids count up from 5001 in the order of the calls, which is how the wall test knows the
        // id of the first variant.
        variants.push_back({wall, prefab});
        return ++nextVariant;
    }
    void DestroyEntity(EntityID entity) override { destroyedVariants.insert(entity); }

    // Places a prop's body and reports the move as the transform's subset-5 change would.
    void Move(EntityID entity, float x, float z, float yaw = 0.0f)
    {
        // The record must exist before this, so AddProp comes before Move. Its half extents give
        // the body its full size and the height at which it stands on y = 0.
        const PropNeighbourRecord* r = m_props.GetRecord(entity);
        ProbeBody& b = bodies[entity];
        b.entity = entity;
        b.transform = fTransformQ{M::YawQuaternion(yaw), M::V3(x, r->halfExtents[1], z)};
        b.size = M::Scale(r->halfExtents, 2.0f);
        b.object = &objects[entity];
        TransformBroadphaseData* data = TransformBroadphaseData::Create();
        // The change carries the flags collected through AddSubsetFlags, so the manager sees a
        // prop with the bit it set itself when the component was added.
        data->Append(entity, b.transform, flags[entity]);
        m_props.OnTransformChanges(*data);
        TransformBroadphaseData::Release(data);
    }

    std::map<EntityID, ProbeBody> bodies;
    std::map<EntityID, int> objects;
    std::map<EntityID, uint64_t> flags;
    std::vector<uint32_t> probed;
    uint32_t batches = 0;
    std::vector<std::pair<EntityID, std::string>> variants;
    std::set<EntityID> destroyedVariants;
    EntityID nextVariant = 5000;

private:
    PropNeighbourComponentManager& m_props;
};

class NeighbourFixture : public ::testing::Test
{
protected:
    NeighbourFixture() : physics(props)
    {
        // physics refers to props, while both managers need pointers to physics and to each other,
        // so the wiring is done here, once all members are constructed.
        props.SetServices(&physics, nullptr, &physics, &walls);
        props.SetPhysicsWorldEntity(1);
        walls.SetServices(&physics, &props);
    }
    void AddProp(EntityID e, float hx, float hy, float hz, uint8_t style = 0, bool wall = false)
    {
        const PropNeighbourSpec spec{{hx, hy, hz}, style, uint8_t(wall)};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{e, &spec});
        // A failed ASSERT leaves only this helper, and the test that called it carries on.
        ASSERT_TRUE(props.AddComponentsToEntities(batch, nullptr));
        EXPECT_NE(physics.flags[e] & PropNeighbourComponentManager::SubsetBit(), 0u);
        if (wall)
        {
            // The wall component goes on after the prop component, to the same entity. Its first
            // variant is queued during this call, without waiting for a frame.
            Entity::NativeAddBatch w;
            w.PushBack(Entity::AddComponentRequest<const void*>{e, &wallSpec});
            ASSERT_TRUE(walls.AddComponentsToEntities(w, nullptr));
        }
    }
    void Frame()
    {
        // Probes come first so that the lists they change are followed up by ProcessDirty in the
        // same frame. The wall test expects a new variant after a single Frame.
        props.StartProbes();
        props.ProcessDirty();
    }
    std::set<EntityID> Neighbours(EntityID e)
    {
        // A prop without a list and one with an empty list both give an empty set, and the set
        // makes comparisons independent of the order in which hits arrived.
        const auto* l = props.GetNeighbours(e);
        return l ? std::set<EntityID>(l->begin(), l->end()) : std::set<EntityID>();
    }
    uint8_t Variant(EntityID e) { return walls.Find(e)->variantIndex; }

    PropNeighbourComponentManager props;
    AutoMergeWallComponentManager walls;
    BruteForcePhysics physics;
    // A row's place is its first number plus three times its second. In the wall test the first
    // stands for the left end, where 1 is a join going back, and the second for the right end,
    // where 2 is a join going forward, so {1, 2} is row 1 + 3 x 2 = 7.
    const AutoMergeWallEntry entries[9] = {{0, 0, "Wall_None"}, {1, 0, "Wall_NB"},  {2, 0, "Wall_NF"},
                                           {0, 1, "Wall_PB"},   {1, 1, "Wall_BB"},  {2, 1, "Wall_FB"},
                                           {0, 2, "Wall_PF"},   {1, 2, "Wall_BF"},  {2, 2, "Wall_FF"}};
    const AutoMergeWallSpec wallSpec{entries, 9};
};
} // namespace

TEST_F(NeighbourFixture, MovingNextToAnotherPropListsBothInOneFrameAndMovingAwayUnlistsBoth)
{
    AddProp(10, 1, 1, 1);
    AddProp(11, 1, 1, 1);
    physics.Move(10, 0, 0);
    physics.Move(11, 10, 0);
    Frame();
    EXPECT_TRUE(Neighbours(10).empty());
    // The half extents along x add up to 2, so props 1.5 apart overlap, while 10 or 5 apart they
    // do not.
    physics.Move(11, 1.5f, 0);
    physics.Move(11, 1.5f, 0);  // twice in a frame: probed once
    Frame();
    // Prop 10 has not moved and is not probed, yet its list gains 11: one prop's probe has to
    // update both lists.
    EXPECT_EQ(physics.probed.back(), 1u);
    EXPECT_EQ(Neighbours(10), std::set<EntityID>{11});
    EXPECT_EQ(Neighbours(11), std::set<EntityID>{10});
    physics.Move(11, 5.0f, 0);
    Frame();
    EXPECT_TRUE(Neighbours(10).empty());
    EXPECT_TRUE(Neighbours(11).empty());
    // Removing a prop takes it out of its neighbours' lists.
    physics.Move(11, 1.5f, 0);
    Frame();
    fLiteArray<EntityID> gone;
    gone.PushBack(11);
    // No frame runs after this, so the removal itself must clear the other prop's list and the
    // subset flag.
    props.RemoveComponentFromEntities(gone);
    EXPECT_TRUE(Neighbours(10).empty());
    EXPECT_EQ(physics.flags[11] & PropNeighbourComponentManager::SubsetBit(), 0u);
}

TEST_F(NeighbourFixture, ThreeHundredMovedPropsAreProbedOverThreeFramesAndMatchBruteForcePairs)
{
    std::mt19937 rng(300);
    std::uniform_real_distribution<float> pos(0.0f, 40.0f), yaw(-3.1f, 3.1f), half(0.3f, 1.5f);
    for (EntityID e = 100; e < 400; ++e)
        AddProp(e, half(rng), half(rng), half(rng));
    // The order in which the arguments draw from rng is up to the compiler, so the layout may
    // differ between builds. The expected lists are therefore worked out from the records and not
    // written down as constants.
    for (EntityID e = 100; e < 400; ++e)
        physics.Move(e, pos(rng), pos(rng), yaw(rng));
    for (int i = 0; i < 3; ++i)
        Frame();
    // A frame probes at most 128 props, so 300 take 128 + 128 + 44. The lists are complete only
    // after the third frame.
    EXPECT_EQ(physics.probed, (std::vector<uint32_t>{128, 128, 44}));
    Frame();
    EXPECT_EQ(physics.probed.size(), 3u);  // nothing left to probe
    // Brute force: every pair whose boxes intersect, one box grown by the probe margin.
    for (EntityID a = 100; a < 400; ++a)
    {
        std::set<EntityID> expected;
        const PropNeighbourRecord* ra = props.GetRecord(a);
        fOBB boxA;
        boxA.centre = ra->position;
        boxA.axes = fRotation{M::Rotate(ra->rotation, M::V3(1, 0, 0)), M::Rotate(ra->rotation, M::V3(0, 1, 0)),
                              M::Rotate(ra->rotation, M::V3(0, 0, 1))};
        boxA.halfExtents = M::V3(ra->halfExtents[0] + 0.01f, ra->halfExtents[1] + 0.01f, ra->halfExtents[2] + 0.01f);
        for (EntityID b = 100; b < 400; ++b)
        {
            if (a == b)
                continue;
            const PropNeighbourRecord* rb = props.GetRecord(b);
            fOBB boxB;
            boxB.centre = rb->position;
            boxB.axes = fRotation{M::Rotate(rb->rotation, M::V3(1, 0, 0)), M::Rotate(rb->rotation, M::V3(0, 1, 0)),
                                  M::Rotate(rb->rotation, M::V3(0, 0, 1))};
            boxB.halfExtents = rb->halfExtents;
            // Only the box that probes carries the margin, so both ways round are prepared. For
            // turned boxes it can matter which one is grown, because a corner moves out further
            // than a face. For a = 100 and b = 101, prop 101 moved later, so its grown box is
            // tested against the plain box of 100.
            fOBB grownB = boxB;
            grownB.halfExtents = M::V3(rb->halfExtents[0] + 0.01f, rb->halfExtents[1] + 0.01f, rb->halfExtents[2] + 0.01f);
            fOBB plainA = boxA;
            plainA.halfExtents = ra->halfExtents;
            // The later probe of a pair decides it (it drops the pair, then finds it again or
            // not), and lists are symmetric; props are probed in move order.
            const bool found = b > a ? fOBB::IntersectsOBB(grownB, plainA, nullptr) : fOBB::IntersectsOBB(boxA, boxB, nullptr);
            if (found)
                expected.insert(b);
        }
        ASSERT_EQ(Neighbours(a), expected) << a;
    }
}

TEST_F(NeighbourFixture, AWallRowShowsTheVariantsOfItsJoins)
{
    // A wall 4 long, 0.2 deep along x; walls start with the variant for no joins.
    AddProp(20, 2, 1, 0.1f, 0, true);
    EXPECT_EQ(Variant(20), 0);
    ASSERT_EQ(physics.variants.size(), 1u);
    EXPECT_EQ(physics.variants[0].second, "Wall_None");
    physics.Move(20, 0, 0);
    Frame();
    EXPECT_EQ(Variant(20), 0);
    EXPECT_EQ(physics.variants.size(), 1u);  // unchanged: no new entity

    // A wall meeting the right end flush and going forward: index 0 + 3 x 2.
    AddProp(21, 2, 1, 0.1f, 0, true);
    // After the quarter turn this wall covers about x 1.8 to 2.0 and z -0.1 to 3.9. Wall 20 ends
    // at x = 2 and is 0.1 deep to each side, so the outer faces line up at the corner.
    physics.Move(21, 1.9f, 1.9f, M::kQuarterTurn);
    Frame();
    EXPECT_EQ(Variant(20), 6);
    EXPECT_EQ(physics.variants.back().second, "Wall_PF");
    // A changed index replaces the entity: 5001 was the first variant of wall 20 and is destroyed
    // once the new one takes over.
    EXPECT_TRUE(physics.destroyedVariants.count(5001));

    // One going back from the left end as well: 1 + 3 x 2.
    AddProp(22, 2, 1, 0.1f, 0, true);
    // This mirrors wall 21: about x -2.0 to -1.8 and z -3.9 to 0.1, flush with the left end. The
    // right end keeps its join, so both parts add up.
    physics.Move(22, -1.9f, -1.9f, M::kQuarterTurn);
    Frame();
    EXPECT_EQ(Variant(20), 7);

    // A neighbour whose alignment style is not 0 never changes a wall.
    AddProp(30, 2, 1, 0.1f, 1);
    AddProp(23, 2, 1, 0.1f, 0, true);
    physics.Move(23, 20.0f, 0);
    // Prop 30 is offset from wall 23 exactly as wall 21 is from wall 20, a placing that gave index
    // 6 above. Both stand far enough along x not to touch the first group.
    physics.Move(30, 21.9f, 1.9f, M::kQuarterTurn);
    Frame();
    EXPECT_EQ(Variant(23), 0);

    // Removing the component destroys the wall's variant.
    const EntityID variant = walls.Find(20)->variantEntity;
    fLiteArray<EntityID> gone;
    gone.PushBack(20);
    // The variant's id is read before the removal, because the wall's record cannot be relied on
    // afterwards.
    walls.RemoveComponentFromEntities(gone);
    EXPECT_TRUE(physics.destroyedVariants.count(variant));
}

TEST_F(NeighbourFixture, WithoutAPhysicsWorldNothingIsProbedAndProbeAtFindsProps)
{
    AddProp(40, 1, 1, 1);
    physics.Move(40, 0, 0);
    std::vector<EntityID> found;
    // No frame has run yet, so ProbeAt works from the bodies as they stand and not from finished
    // lists. The second call passes the same vector, and 40 must still appear in it only once.
    props.ProbeAt(fQuaternion::Identity(), M::V3(1.5f, 1, 0), M::V3(1, 1, 1), found);
    props.ProbeAt(fQuaternion::Identity(), M::V3(1.5f, 1, 0), M::V3(1, 1, 1), found);
    EXPECT_EQ(found, std::vector<EntityID>{40});
    props.SetPhysicsWorldEntity(0);
    // The move of prop 40 is still waiting at this point. Without a world entity the frame must
    // discard it: no batch is run, and nothing stays pending for later.
    Frame();
    EXPECT_EQ(physics.batches, 0u);
    EXPECT_EQ(props.PendingCount(), 0u);
}
