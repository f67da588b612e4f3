// Transform manager: slots and ids, hierarchy changes, world composition against a double-precision
// reference, subtree removal, per-entry batch results and concurrent dirty marking.
#include "kestro/src/core/entity/TransformManager.h"

#include "core/entity/EntityTestSupport.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Gives a test its own message types, message manager and component registries, with one transform
// manager joined to them, so posted messages and slot counts start from nothing. Members are
// destroyed in reverse order, so the transform manager goes before the registries and the
// messaging it holds pointers to. Keep that order when adding members.
struct TransformFixture : ::testing::Test
{
    PrivateMessageTypes types;
    // Built from types.registry, so types has to stand above it: members are constructed in the
    // order of their declaration.
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager tm;

    TransformFixture()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        // The manager posts its reports through this pointer, and the tests read them back from
        // the queues of the same messaging object.
        context.messaging = &messaging;
        tm.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
    }

    // Adds one transform through a spec and returns whether the manager took it. Parent 0 is the
    // root. With localSpace false the given transform is a world placement and gets stored
    // relative to the parent; with useTransform false the entity takes over its parent's world
    // transform. A caller that wants the text of a refusal passes error.
    bool Add(EntityID e, EntityID parent, const fTransformQ& t, bool localSpace = true, bool useTransform = true,
             fStringA* error = nullptr)
    {
        TransformSpec spec;
        spec.parent = parent;
        spec.orientation = t.orientation;
        spec.position = t.position;
        spec.localSpace = localSpace;
        spec.useTransform = useTransform;
        return tm.AddComponentToEntity(e, spec, error);
    }
};

// Builds a transform from an axis, an angle in radians and a position. The axis may have any
// length but zero, because the half-angle sine is divided by that length. For axis (1, 1, 0) and
// angle 1.1 the length is 1.414, so x and y both become sin(0.55) / 1.414 = 0.370.
fTransformQ Make(float ax, float ay, float az, float angle, float x, float y, float z)
{
    const float len = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(angle * 0.5f) / len;
    return fTransformQ{fQuaternion(ax * s, ay * s, az * s, std::cos(angle * 0.5f)), fVector3(x, y, z, 0.0f)};
}

fTransformQ Identity()
{
    // The angle is zero, yet the axis must still have a length for the division in Make. This one
    // gives the quaternion (0, 0, 0, 1) exactly.
    return Make(0, 0, 1, 0, 0, 0, 0);
}

// The reference side of the comparisons. Composing in doubles keeps its own rounding far below the
// float error that the tolerances allow for.
struct DTransform
{
    std::array<double, 4> q;  // x y z w
    std::array<double, 3> p;
};

DTransform ToD(const fTransformQ& t)
{
    return {{t.orientation.f[0], t.orientation.f[1], t.orientation.f[2], t.orientation.f[3]},
            {t.position.f[0], t.position.f[1], t.position.f[2]}};
}

// parent applied to child, in doubles.
DTransform Compose(const DTransform& a, const DTransform& b)
{
    const auto& [ax, ay, az, aw] = a.q;
    const auto& [bx, by, bz, bw] = b.q;
    DTransform r;
    // The quaternion product a * b: the child's rotation acts first, then the parent's. Swapping
    // the operands gives another rotation whenever the two axes differ.
    r.q = {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
           aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
    // Normalized at each step, so that the float rounding in the inputs does not build up along a
    // deep chain. The vector rotation below also relies on the parent's quaternion, itself an
    // earlier result of this function, having unit length.
    const double n = std::sqrt(r.q[0] * r.q[0] + r.q[1] * r.q[1] + r.q[2] * r.q[2] + r.q[3] * r.q[3]);
    for (double& c : r.q)
        c /= n;
    // Rotates b.p by a.q as (2w² - 1)v + 2(u·v)u + 2w(u×v), with u the vector part; this holds for
    // unit quaternions. A half turn about y, (0, 1, 0, 0), applied to (0, 0, 1) has s = -1, d = 0
    // and w = 0, giving (0, 0, -1); a parent at (1, 2, 3) then puts the child at (1, 2, 2).
    const double s = 2 * aw * aw - 1, d = 2 * (ax * b.p[0] + ay * b.p[1] + az * b.p[2]);
    const double cx = ay * b.p[2] - az * b.p[1], cy = az * b.p[0] - ax * b.p[2], cz = ax * b.p[1] - ay * b.p[0];
    r.p = {a.p[0] + s * b.p[0] + d * ax + 2 * aw * cx, a.p[1] + s * b.p[1] + d * ay + 2 * aw * cy,
           a.p[2] + s * b.p[2] + d * az + 2 * aw * cz};
    return r;
}

// Same rotation when q or -q.
void ExpectNear(const fTransformQ& got, const DTransform& want, double tol)
{
    const double sign = (got.orientation.f[3] * want.q[3] + got.orientation.f[0] * want.q[0] < 0) ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got.orientation.f[i] * sign, want.q[i], tol);
    // The position tolerance grows with the coordinate, as float spacing does: with tol 1e-5 a
    // coordinate of 170 may be off by 0.00171, one of 0 by 0.00001. A tolerance of 0 demands equal
    // values.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got.position.f[i], want.p[i], tol * (1.0 + std::fabs(want.p[i])));
}

// Float to double conversion loses nothing, so this overload with a tolerance of 0 is an exact
// comparison, apart from the sign of the whole quaternion.
void ExpectNear(const fTransformQ& got, const fTransformQ& want, double tol)
{
    ExpectNear(got, ToD(want), tol);
}

// The entries of the last posted message of the type, then the queue is released.
struct Collected
{
    // Tells a message without entries from no message at all; a requested subset with nothing to
    // report still posts one.
    bool posted = false;
    std::vector<EntityID> entities;
    std::vector<uint64_t> values;
    std::vector<fTransformQ> transforms;
};

// Reads the write buffer directly instead of registering a handler. Entries of all messages
// waiting in the queue are joined into one list, so a test that cares which subset an entry came
// from either requests a single subset or walks the queue itself. The message type must be
// registered, since the lookup result is used unchecked.
template <typename M>
Collected TakePosted(Messaging::Manager& messaging)
{
    Collected c;
    const MessageTypeInfo* type = messaging.FindType(M::kCode);
    Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
    for (Messaging::Message* m : q.WriteBuffer())
    {
        // The queue was chosen by this type's index, which is what makes the downcast valid.
        auto* msg = static_cast<M*>(m);
        c.posted = true;
        for (uint64_t i = 0; i < msg->data->Count(); ++i)
        {
            c.entities.push_back(msg->data->entities[i]);
            c.values.push_back(msg->data->values[i]);
            c.transforms.push_back(msg->data->transforms[i]);
        }
    }
    // Delivery comes after the copying: the loop reads through the messages' data pointers, and
    // the copies in the result no longer depend on them. Emptying the queue also keeps this
    // frame's entries out of the next call's result.
    q.DeliverImmediately();
    return c;
}

// Runs the subsets' collection and checks every entry it posted against the world transform the
// manager composes now: the number of entries, or none after the first mismatch.
uint64_t CollectSubsetsAndCheck(TransformManager& tm, Messaging::Manager& messaging, int frame)
{
    // The caller has to request its subsets and run UpdateBroadphase first. This step collects and
    // posts; the comparison below then asks the manager for each world transform anew, so nothing
    // may change between the two.
    tm.DispatchSubsetTask();
    const Collected c = TakePosted<TransformSubsetMessage>(messaging);
    for (size_t i = 0; i < c.entities.size(); ++i)
    {
        ExpectNear(c.transforms[i], tm.GetWorldTransform(c.entities[i]), 1e-5);
        // A fatal assertion cannot be used in a function that returns a value, so the first
        // mismatch adds its context and ends the loop. The caller's own check of HasFailure then
        // stops the test.
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "frame " << frame << " entity " << c.entities[i];
            return 0;
        }
    }
    return c.entities.size();
}
} // namespace

// The root takes slot 0 and id 0. It counts towards the slot capacity but not towards the
// transform count, which is why an empty manager shows 1 and 0.
TEST_F(TransformFixture, NewManagerHoldsOnlyTheRoot)
{
    EXPECT_EQ(tm.TransformCount(), 0u);
    EXPECT_EQ(tm.SlotCapacity(), 1u);
    EXPECT_EQ(tm.SlotOfId(0), 0u);
    EXPECT_EQ(tm.GetTransformIndex(5), kNoTransform);
    ExpectNear(tm.GetWorldTransformByIndex(0), Identity(), 1e-7);
}

TEST_F(TransformFixture, MissingParentFailsWithMessageAndCreatesNothing)
{
    fStringA error;
    EXPECT_FALSE(Add(7, 99, Identity(), true, true, &error));
    EXPECT_STREQ(error.CStr(), "TransformManager::AddComponentToEntity(entity=7, parent entity=99). Parent has no "
                               "transform component. Or maybe the entity has been destroyed.");
    EXPECT_EQ(tm.GetTransformIndex(7), kNoTransform);
    EXPECT_EQ(tm.TransformCount(), 0u);
}

TEST_F(TransformFixture, BatchReportsExactlyTheEntriesThatWereAdded)
{
    TransformSpec good, orphan;
    orphan.parent = 1234;
    Entity::NativeAddBatch batch;
    // The batch holds pointers to the specs, so one spec can serve two entities, and both specs
    // must outlive the calls that use the batch.
    batch.PushBack({1, &good});
    batch.PushBack({2, &orphan});
    batch.PushBack({3, &good});
    fLiteArray<uint8_t> accepted;
    fStringA error;
    // The refused entry stands between two good ones, which shows that a refusal does not end the
    // batch and that the flags line up with the entries by position.
    tm.AddComponentsToEntitiesPerEntry(batch, &error, accepted);
    ASSERT_EQ(accepted.Count(), 3u);
    EXPECT_EQ(accepted[0], 1);
    EXPECT_EQ(accepted[1], 0);
    EXPECT_EQ(accepted[2], 1);
    EXPECT_NE(tm.GetTransformIndex(1), kNoTransform);
    EXPECT_EQ(tm.GetTransformIndex(2), kNoTransform);
    EXPECT_NE(tm.GetTransformIndex(3), kNoTransform);
    // The same batch now fails on all three entries: 1 and 3 already have a transform, and the
    // parent of 2 still does not exist.
    EXPECT_FALSE(tm.AddComponentsToEntities(batch, &error));
}

TEST_F(TransformFixture, ASecondTransformForAnEntityIsRefusedAndLeavesNoSlotBehind)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 1, Make(0, 0, 1, 0, 1, 0, 0)));
    fStringA error;
    EXPECT_FALSE(Add(2, 0, Make(0, 0, 1, 0, 5, 0, 0), true, true, &error));
    EXPECT_STREQ(error.CStr(), "TransformManager::AddComponentToEntity(entity=2). The entity already has a transform "
                               "component.");
    // The root and entities 1 and 2 make three slots. A fourth would mean that the refused add had
    // taken a slot before it found the duplicate.
    EXPECT_EQ(tm.SlotCapacity(), 3u);
    EXPECT_EQ(tm.GetParentEntity(2), 1u);
    ExpectNear(tm.GetWorldTransform(2), Make(0, 0, 1, 0, 1, 0, 0), 1e-7);
    // Removing the parent frees every slot: the next transform reuses one.
    fLiteArray<EntityID> parent;
    parent.PushBack(1);
    tm.RemoveComponentFromEntities(parent);
    EXPECT_EQ(tm.TransformCount(), 0u);
    // Removing entity 1 also removed its child 2, so two slots are free. Both adds have to fit
    // into them for the capacity to stay at 3.
    ASSERT_TRUE(Add(3, 0, Identity()));
    ASSERT_TRUE(Add(4, 0, Identity()));
    EXPECT_EQ(tm.SlotCapacity(), 3u);
}

// Dirty marks go into a list that a thread has per manager. A first run lets the lists grow,
// UpdateBroadphase drains them, and a second run of the same size must fit into the room that is
// left. The managers are not joined to a world, since marking and draining the root need none.
TEST(TransformDirtyLists, MarkingAllocatesNothingOnceEachManagerHasTheThreadsList)
{
    // More managers than any fixed per-thread cache would hold.
    constexpr int kManagers = 12;
    // Both runs mark equally often. A larger second run could outgrow the lists and allocate for a
    // reason this test is not about.
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<TransformManager>> managers;
    for (int i = 0; i < kManagers; ++i)
        managers.push_back(std::make_unique<TransformManager>());
    auto markAll = [&] {
        // The managers take turns inside a round, so successive marks come from different managers
        // and a lookup that remembered just the last one would miss again and again.
        for (int r = 0; r < kRounds; ++r)
            for (auto& m : managers)
                m->MarkDirty(TransformManager::kRootSlot);
    };
    markAll();
    for (auto& m : managers)
    {
        EXPECT_EQ(m->PendingDirtyCount(), uint64_t(kRounds) + 1);  // and the root's mark at construction
        m->UpdateBroadphase();
    }
    // The pending counts were drained above, so the marks that follow start from empty lists that
    // have kept their capacity.
    const uint64_t before = DefaultHeapAllocations();
    markAll();
    EXPECT_EQ(DefaultHeapAllocations(), before);
    for (auto& m : managers)
        EXPECT_EQ(m->PendingDirtyCount(), uint64_t(kRounds));
}

// Builds a tree in which a parent exists before its children, so a single forward pass can compute
// the reference worlds. The per-entity and the batch getter are then both compared with that
// reference.
TEST_F(TransformFixture, WorldTransformsOfRandomHierarchiesMatchDoubleReference)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int n = 400;
    std::vector<EntityID> parent(n + 1, 0);
    std::vector<DTransform> worldRef(n + 1);
    worldRef[0] = ToD(Identity());
    for (int e = 1; e <= n; ++e)
    {
        // About four in five entities go under an earlier one, with an id from 1 to e - 1; the
        // rest go under the root. The test e > 1 comes first because the modulus e - 1 would be
        // zero for the first entity.
        parent[e] = (e > 1 && rng() % 5 != 0) ? EntityID(1 + rng() % (e - 1)) : 0;
        // Adding 1.5 keeps the axis z at 0.5 or more, so Make gets no zero axis. The compiler
        // chooses the order in which the random arguments are drawn, so the trees may differ
        // between builds.
        const fTransformQ local = Make(u(rng), u(rng), u(rng) + 1.5f, u(rng) * 3.0f, u(rng) * 10, u(rng) * 10, u(rng) * 10);
        ASSERT_TRUE(Add(EntityID(e), parent[e], local));
        // The reference is composed from the local transform as the manager stored it, not from
        // the local variable, so the comparison covers the composition alone.
        worldRef[e] = Compose(worldRef[parent[e]], ToD(*tm.GetLocalTransform(EntityID(e))));
    }
    std::vector<uint32_t> slots;
    for (int e = 1; e <= n; ++e)
        slots.push_back(tm.FindSlot(EntityID(e)));
    std::vector<fTransformQ> batch(n);
    tm.GetWorldTransformsByIndex(slots.data(), n, batch.data());
    for (int e = 1; e <= n; ++e)
    {
        ExpectNear(tm.GetWorldTransform(EntityID(e)), worldRef[e], 1e-3);
        ExpectNear(batch[e - 1], worldRef[e], 1e-3);
    }
}

// Kept indices go stale when a transform is removed (its slot goes to another entity) and the
// entity gets a new one, or name another entity's transform: each entity gets its own world.
TEST_F(TransformFixture, WorldTransformsByKeptIndexFollowTheEntityWhenItsIndexGoesStale)
{
    ASSERT_TRUE(Add(1, 0, Make(0, 1, 0, 0.7f, 4, 0, 0)));
    ASSERT_TRUE(Add(2, 1, Make(1, 0, 0, 0.3f, 0, 1, 2)));
    ASSERT_TRUE(Add(3, 0, Make(0, 0, 1, 1.1f, -3, 2, 0)));
    // Taken before the removal on purpose: old3 belongs to a transform that is about to go, while
    // old2 stays valid throughout.
    const TransformID old2 = tm.GetTransformIndex(2), old3 = tm.GetTransformIndex(3);
    fLiteArray<EntityID> remove;
    remove.PushBack(3);
    tm.RemoveComponentFromEntities(remove);
    ASSERT_TRUE(Add(4, 0, Make(0, 1, 0, -0.4f, 7, 7, 7)));  // takes entity 3's freed slot
    ASSERT_TRUE(Add(3, 2, Make(0, 1, 0, 0.2f, 1, 0, 0)));   // entity 3 again, under 2, a new index
    // A recognizable value that fills the output beforehand: entries that are not found must leave
    // their output as it was.
    const fTransformQ untouched = Make(0, 0, 1, 2.0f, 9, 9, 9);
    struct Case
    {
        EntityID entity;
        TransformID kept;
        bool found;
    };
    // Each case pairs an entity with an index that is right, outdated, foreign or absent. The
    // entity decides the result and the index is merely a shortcut, so an index that does not fit
    // must lead neither to another entity's world nor to a false miss.
    const Case cases[] = {
        {1, tm.GetTransformIndex(1), true},  // current index
        {2, old2, true},                     // current index of a child
        {3, old3, true},                     // stale: the removed transform's index
        {4, tm.GetTransformIndex(4), true},  // the index of the reused slot
        {3, tm.GetTransformIndex(4), true},  // the index of another entity's transform
        {9, tm.GetTransformIndex(1), false}, // no transform, an index of another entity
        {8, kNoTransform, false},            // no transform, no index
        {2, kNoTransform, true},             // no index kept: found through the hash
    };
    const uint64_t n = sizeof(cases) / sizeof(cases[0]);
    std::vector<EntityID> entities;
    std::vector<TransformID> ids;
    for (const Case& c : cases)
    {
        entities.push_back(c.entity);
        ids.push_back(c.kept);
    }
    std::vector<fTransformQ> out(n, untouched);
    // A plain array, since std::vector<bool> packs its elements and offers no bool pointer to
    // pass.
    bool found[n];
    tm.GetWorldTransformsOfIds(entities.data(), ids.data(), n, out.data(), found);
    for (uint64_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(found[i], cases[i].found) << i;
        // The lookup by kept index must give the very floats of GetWorldTransform, hence the exact
        // comparisons below. For a miss the expected value is the fill value.
        const fTransformQ want = cases[i].found ? tm.GetWorldTransform(cases[i].entity) : untouched;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[i].orientation.f[k], want.orientation.f[k]) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[i].position.f[k], want.position.f[k]) << i;
    }
}

// The parent is turned and moved, so a world placement stored without conversion would read back
// elsewhere.
TEST_F(TransformFixture, WorldSpaceAddUnderParentStoresTheParentRelativeTransform)
{
    const fTransformQ parentLocal = Make(0, 1, 0, 1.0f, 5, 0, 0);
    const fTransformQ world = Make(1, 0, 0, 0.5f, 1, 2, 3);
    ASSERT_TRUE(Add(1, 0, parentLocal));
    ASSERT_TRUE(Add(2, 1, world, false));
    EXPECT_EQ(tm.GetParentEntity(2), 1u);
    ExpectNear(tm.GetWorldTransform(2), world, 1e-5);
}

// A child placed in a moved, rotated ancestor's frame reads back its placement there exactly
// through identity steps, and its world transform through one it does not descend from.
TEST_F(TransformFixture, TransformInAnAncestorComposesOnlyTheStepsBelowIt)
{
    const fTransformQ moved = Make(0.3f, 1.0f, -0.2f, 1.1f, 170.0f, 2.0f, 20.0f);
    const fTransformQ identity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    const fTransformQ placed = Make(0.0f, 1.0f, 0.0f, -0.7f, 3.25f, 0.5f, 80.0f);
    ASSERT_TRUE(Add(1, 0, moved));
    ASSERT_TRUE(Add(2, 1, identity));
    ASSERT_TRUE(Add(3, 2, placed));
    ASSERT_TRUE(Add(4, 0, Make(1.0f, 0.0f, 0.0f, 0.4f, -5.0f, 0.0f, 1.0f)));

    // The climb goes from 3 over the identity step 2 and stops below 1, whose own transform takes
    // no part. Going through the world and back would round at coordinates near 170, and the exact
    // comparison would fail.
    const fTransformQ inTrack = tm.GetTransformInAncestor(3, 1);
    const fTransformQ& stored = *tm.GetLocalTransform(3);
    // Equal floats (a signed zero may lose its sign), not merely near ones.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inTrack.orientation.f[i], stored.orientation.f[i]) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inTrack.position.f[i], stored.position.f[i]) << i;
    ExpectNear(inTrack, placed, 1e-6);
    // Entity 4 is not above 3, so the climb runs to the root and the result is the world
    // transform, as with ancestor 0 in the next check. An entity in its own frame, and one without
    // a transform, both give identity.
    ExpectNear(tm.GetTransformInAncestor(3, 4), tm.GetWorldTransform(3), 1e-5);
    ExpectNear(tm.GetTransformInAncestor(3, 0), tm.GetWorldTransform(3), 1e-5);
    ExpectNear(tm.GetTransformInAncestor(1, 1), identity, 0.0);
    ExpectNear(tm.GetTransformInAncestor(99, 1), identity, 0.0);
}

TEST_F(TransformFixture, SetParentWithAndWithoutKeepingTheWorldTransform)
{
    for (bool keepWorld : {true, false})
    {
        // A fresh manager for each mode, so that the second run does not start from the hierarchy
        // the first one left.
        TransformManager m;
        TransformSpec a, b;
        a.orientation = Make(0, 0, 1, 0.7f, 3, 4, 5).orientation;
        a.position = fVector3(3, 4, 5, 0);
        b.orientation = Make(1, 1, 0, 1.1f, 0, 0, 0).orientation;
        b.position = fVector3(-2, 1, 0, 0);
        ASSERT_TRUE(m.AddComponentToEntity(1, a, nullptr));
        ASSERT_TRUE(m.AddComponentToEntity(2, b, nullptr));
        const fTransformQ worldBefore = m.GetWorldTransform(2);
        const fTransformQ localBefore = *m.GetLocalTransform(2);
        ASSERT_TRUE(m.SetParent(2, 1, keepWorld));
        EXPECT_EQ(m.GetParentEntity(2), 1u);
        // Keeping the world makes the manager recompute the local transform against the new
        // parent. Otherwise the local one stays bit for bit, and the entity jumps to wherever that
        // puts it under the parent.
        if (keepWorld)
            ExpectNear(m.GetWorldTransform(2), worldBefore, 1e-5);
        else
            ExpectNear(*m.GetLocalTransform(2), localBefore, 0.0);
        ASSERT_TRUE(m.ClearParent(2, true));
        EXPECT_EQ(m.GetParentEntity(2), 0u);
        ExpectNear(m.GetWorldTransform(2), keepWorld ? worldBefore : m.GetWorldTransform(2), 1e-5);
    }
}

// A parent at or below the entity would close a cycle, and walks towards the root would not end.
// Refusals are tried with and without keeping the world, and must leave links and local transforms
// alone.
TEST_F(TransformFixture, SetParentRefusesTheEntityItselfAndItsDescendants)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 1, Make(0, 0, 1, 0.3f, 1, 0, 0)));
    ASSERT_TRUE(Add(3, 2, Make(0, 0, 1, 0.3f, 1, 0, 0)));
    const fTransformQ before = *tm.GetLocalTransform(1);
    EXPECT_FALSE(tm.SetParent(1, 1, true));
    EXPECT_FALSE(tm.SetParent(1, 3, true));
    EXPECT_FALSE(tm.SetParent(1, 2, false));
    EXPECT_EQ(tm.GetParentEntity(1), 0u);
    EXPECT_EQ(tm.GetParentEntity(3), 2u);
    ExpectNear(*tm.GetLocalTransform(1), before, 0.0);
    // Entity 2 is at (1, 0) turned by 0.3, so the step (1, 0) of entity 3 points along (cos 0.3,
    // sin 0.3) = (0.955, 0.296). It ends at (1.955, 0.296), turned by 0.6.
    ExpectNear(tm.GetWorldTransform(3), Make(0, 0, 1, 0.6f, 1.0f + std::cos(0.3f), std::sin(0.3f), 0), 1e-5);
}

TEST_F(TransformFixture, RemovingATransformFreesItsSubtreeAndNeverReusesIds)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 1, Identity()));
    ASSERT_TRUE(Add(3, 2, Identity()));
    ASSERT_TRUE(Add(4, 1, Identity()));
    ASSERT_TRUE(Add(5, 0, Identity()));
    fLiteArray<EntityID> below;
    tm.CollectDescendantEntities(1, below);
    ASSERT_EQ(below.Count(), 3u);
    EXPECT_EQ(below[0], 3u);  // a child's subtree before the child
    EXPECT_EQ(below[1], 2u);
    EXPECT_EQ(below[2], 4u);
    // Kept to show that an id dies with its transform: it must resolve to nothing afterwards, even
    // though the slot behind it becomes free for others.
    const TransformID id3 = tm.GetTransformIndex(3);
    fLiteArray<EntityID> remove;
    remove.PushBack(1);
    tm.RemoveComponentFromEntities(remove);
    for (EntityID e : {1, 2, 3, 4})
        EXPECT_EQ(tm.GetTransformIndex(e), kNoTransform) << e;
    EXPECT_EQ(tm.SlotOfId(id3), kNoTransform);
    EXPECT_NE(tm.GetTransformIndex(5), kNoTransform);
    // Six slots: the root and five entities. The removal leaves the capacity as it is and frees
    // four of them.
    const uint64_t capacity = tm.SlotCapacity();
    ASSERT_TRUE(Add(6, 0, Identity()));
    EXPECT_EQ(tm.GetTransformIndex(6), 6u);  // ids 1-5 were handed out before
    EXPECT_EQ(tm.SlotCapacity(), capacity);  // a freed slot was reused
}

TEST_F(TransformFixture, MovedRootReportsExactlyTheSubsetMembersBelowIt)
{
    // 1 -> {2 -> {3}, 4}; 5 elsewhere. Members: 2, 3, 5 in subset 2.
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 1, Make(0, 0, 1, 0, 1, 0, 0)));
    ASSERT_TRUE(Add(3, 2, Make(0, 0, 1, 0, 1, 0, 0)));
    ASSERT_TRUE(Add(4, 1, Identity()));
    ASSERT_TRUE(Add(5, 0, Identity()));
    for (EntityID e : {2, 3, 5})
    {
        tm.AddToSubset(tm.FindSlot(e), 2);
        tm.SetSubsetValue(tm.FindSlot(e), 2, e * 10);
    }
    // One collection takes these steps in order: request the subset, let UpdateBroadphase process
    // the pending marks and compose, then dispatch the collection, which posts a message. A
    // request covers a single collection, so it has to be repeated for the next one.
    tm.RequestSubset(2);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    Collected first = TakePosted<TransformSubsetMessage>(messaging);
    // Everything is new to the first collection, so all members appear, in tree order.
    EXPECT_EQ(first.entities, (std::vector<EntityID>{2, 3, 5}));

    // Marks entity 1 alone. Members 2 and 3 are reported because they lie below it, 4 moves too
    // but is no member, and 5 has not moved. Entity 3 ends at (0 + 1 + 1, 7, 0) = (2, 7, 0).
    tm.SetLocalPosition(1, fVector3(0, 7, 0, 0));
    tm.RequestSubset(2);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    Collected moved = TakePosted<TransformSubsetMessage>(messaging);
    ASSERT_EQ(moved.entities, (std::vector<EntityID>{2, 3}));
    EXPECT_EQ(moved.values, (std::vector<uint64_t>{20, 30}));
    ExpectNear(moved.transforms[1], Make(0, 0, 1, 0, 2, 7, 0), 1e-6);

    // Nothing requested: no message.
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    EXPECT_FALSE(TakePosted<TransformSubsetMessage>(messaging).posted);
}

// The subsets read the frame's composed worlds: whatever moves, changes parent or loses children
// before or after the composition pass, each reported transform is the entity's world at collection.
TEST_F(TransformFixture, SubsetReportsCarryTheCurrentWorldThroughMovesAndReparentsAroundTheFramePass)
{
    std::mt19937 gen(29);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto random = [&] { return Make(u(gen), u(gen), u(gen) + 2.0f, u(gen) * 3.0f, u(gen) * 5, u(gen) * 5, u(gen) * 5); };
    std::vector<EntityID> live;
    EntityID next = 1;
    // A failed assertion inside a lambda leaves just the lambda, so the frame loop tests
    // HasFailure to end the test itself.
    auto add = [&] {
        const EntityID parent = live.empty() || gen() % 4 == 0 ? 0 : live[gen() % live.size()];
        ASSERT_TRUE(Add(next, parent, random()));
        for (uint32_t subset : {2u, 3u})
            if (gen() % 3 != 0)
                tm.AddToSubset(tm.FindSlot(next), subset);
        live.push_back(next++);
    };
    for (int i = 0; i < 40; ++i)
        add();
    auto change = [&](int count) {
        for (int i = 0; i < count && !live.empty(); ++i)
        {
            const EntityID e = live[gen() % live.size()];
            switch (gen() % 5)
            {
            case 0:
            case 1: tm.SetLocalTransform(e, random()); break;
            // The chosen parent may be the entity itself or one of its descendants, in which case
            // the call is refused. The result is ignored because the check compares reports with
            // whatever hierarchy the manager then holds.
            case 2: tm.SetParent(e, live[gen() % live.size()], gen() % 2 == 0); break;
            case 3: tm.ClearParent(e, gen() % 2 == 0); break;
            default:
                // A removal takes the entity's subtree with it.
                if (live.size() > 20)
                {
                    fLiteArray<EntityID> gone;
                    gone.PushBack(e);
                    tm.RemoveComponentFromEntities(gone);
                    live.erase(std::remove_if(live.begin(), live.end(), [&](EntityID x) { return tm.FindSlot(x) == kNoTransform; }),
                               live.end());
                }
                else
                    add();
            }
        }
    };
    uint64_t reported = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        change(6);
        tm.RequestSubset(2);
        // Subset 3 is collected on every third frame, so its reports also have to cover changes
        // from the frames in between.
        if (frame % 3 == 0)
            tm.RequestSubset(3);
        tm.UpdateBroadphase();
        change(frame % 2 ? 3 : 0);  // after the composition pass, before the subsets collect
        reported += CollectSubsetsAndCheck(tm, messaging, frame);
        ASSERT_FALSE(HasFailure());
    }
    // Guards against passing with next to nothing reported, since the checks run on reported
    // entries alone.
    EXPECT_GT(reported, 1000u);
}

// Membership is counted per subset, so a subset that loses its last member skips its walk: each
// step below moves every entity and the subset reports exactly its members at that step, through
// a slot that leaves twice, a slot freed while a member and reused, and a member counted twice.
TEST_F(TransformFixture, SubsetsReportTheirMembersAsMembersComeGoAndTheirSlotsAreReused)
{
    for (EntityID e = 1; e <= 4; ++e)
        ASSERT_TRUE(Add(e, e == 4 ? 3 : 0, Make(0, 1, 0, 0.1f * float(e), float(e), 0, 0)));
    // Looks the slot up at the time of the call, because removals and new entities change which
    // slot belongs to whom while the steps run.
    const auto slot = [&](EntityID e) { return tm.FindSlot(e); };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<EntityID> reported;
    };
    std::function<void()> none = [] {};
    // The steps build on each other, so their order matters. Entity 2 joins twice and has count 2,
    // the first leave makes it 1 and it is still reported, the second makes it 0. A further leave
    // must not take the count below zero.
    const Step steps[] = {
        {"no members", none, {}},
        {"two join", [&] { tm.AddToSubset(slot(1), 4); tm.AddToSubset(slot(4), 4); }, {1, 4}},
        {"one joins twice", [&] { tm.AddToSubset(slot(2), 4); tm.AddToSubset(slot(2), 4); }, {1, 2, 4}},
        {"it leaves once", [&] { tm.RemoveFromSubset(slot(2), 4); }, {1, 2, 4}},
        {"it leaves again", [&] { tm.RemoveFromSubset(slot(2), 4); }, {1, 4}},
        {"a leaving non-member changes nothing", [&] { tm.RemoveFromSubset(slot(2), 4); }, {1, 4}},
        {"a member's parent is removed", [&] {
             // Entity 4 goes with its parent 3 while it is a member. Its membership must end with
             // it, or entities 5 and 6, which take over the freed slots two steps later, would be
             // reported without having joined.
             fLiteArray<EntityID> gone;
             gone.PushBack(3);
             tm.RemoveComponentFromEntities(gone);
         }, {1}},
        {"the last member leaves", [&] { tm.RemoveFromSubset(slot(1), 4); }, {}},
        {"new entities take the freed slots", [&] {
             ASSERT_TRUE(Add(5, 0, Make(0, 1, 0, 0.5f, 5, 0, 0)));
             ASSERT_TRUE(Add(6, 5, Make(0, 1, 0, 0.6f, 6, 0, 0)));
         }, {}},
        {"one of them joins", [&] { tm.AddToSubset(slot(6), 4); }, {6}},
    };
    for (const Step& step : steps)
    {
        step.change();
        // Moving every living entity makes each member due for a report, so the list shows the
        // membership and not who happened to change.
        for (EntityID e = 1; e <= 6; ++e)
            if (slot(e) != kNoTransform)
                tm.SetLocalTransform(e, Make(0, 1, 0, 0.2f, float(e), 1, 0));
        tm.RequestSubset(4);
        tm.UpdateBroadphase();
        tm.DispatchSubsetTask();
        Collected c = TakePosted<TransformSubsetMessage>(messaging);
        // A requested subset posts its message even when it has no members.
        EXPECT_TRUE(c.posted) << step.what;
        std::sort(c.entities.begin(), c.entities.end());
        EXPECT_EQ(c.entities, step.reported) << step.what;
    }
}

TEST_F(TransformFixture, UnrequestedSubsetReportsEveryChangeOnItsNextCollection)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 0, Identity()));
    ASSERT_TRUE(Add(3, 0, Identity()));
    for (EntityID e : {1, 2, 3})
        tm.AddToSubset(tm.FindSlot(e), 4);
    tm.RequestSubset(4);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    // Takes the first report, in which all three members are new, so that later reports hold just
    // what changed afterwards.
    TakePosted<TransformSubsetMessage>(messaging);

    // This frame passes without a request, so nothing is collected and the move of entity 1 must
    // stay due. The next collection has to report it together with the later move of 3; a record
    // of the last frame's changes alone would lose it.
    tm.SetLocalPosition(1, fVector3(1, 0, 0, 0));
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    tm.SetLocalPosition(3, fVector3(1, 0, 0, 0));
    tm.RemoveFromSubset(tm.FindSlot(2), 4);  // leaving is not reported
    tm.RequestSubset(4);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    EXPECT_EQ(TakePosted<TransformSubsetMessage>(messaging).entities, (std::vector<EntityID>{1, 3}));
}

// The records of the subsets' reports: a record comes back to its pool only once its last reader
// lets it go, empty and with the room it was given, so a later report takes it from the heap no
// more; records still out when the producer lets its pool go keep it until they come back.
TEST(TransformReportPool, ARecordComesBackEmptyWithItsRoomOnceItsLastReaderLetsGo)
{
    TransformBroadphaseDataPool* pool = TransformBroadphaseDataPool::Create();
    ASSERT_NE(pool, nullptr);
    TransformBroadphaseData* first = pool->Take();
    ASSERT_NE(first, nullptr);
    const fTransformQ world{fQuaternion::Identity(), fVector3(1.0f, 2.0f, 3.0f, 0.0f)};
    // Well beyond kReserved, so the capacity checked further down can come only from the larger
    // room given here.
    constexpr uint64_t kEntries = 3 * TransformBroadphaseData::kReserved;
    first->entities.Reserve(kEntries);
    first->transforms.Reserve(kEntries);
    first->values.Reserve(kEntries);
    for (uint64_t i = 0; i < kEntries; ++i)
        first->Append(EntityID(i + 1), world, i);
    // The record now has two references. The first release leaves one, so the pool must hand out
    // another record; the second release brings this one back.
    first->AddRef();  // a second reader
    TransformBroadphaseData::Release(first);
    TransformBroadphaseData* second = pool->Take();
    EXPECT_NE(second, first);  // still read by the other
    TransformBroadphaseData::Release(first);
    // Counted after both releases: the returned record is the idle one, and taking it must neither
    // allocate nor show its old entries.
    const uint64_t before = DefaultHeapAllocations();
    TransformBroadphaseData* again = pool->Take();
    EXPECT_EQ(DefaultHeapAllocations(), before);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->Count(), 0u);
    EXPECT_EQ(again->transforms.Count(), 0u);
    EXPECT_EQ(again->values.Count(), 0u);
    EXPECT_GE(again->entities.Capacity(), kEntries);
    EXPECT_GE(again->transforms.Capacity(), kEntries);
    EXPECT_GE(again->values.Capacity(), kEntries);
    // Written before the pool is let go and read after it, to show that a record still held stays
    // usable.
    again->Append(7, world, 9);
    // The producer goes first; the records' releases end the pool (the sanitizer builds see any
    // later use of it).
    pool->Release();
    TransformBroadphaseData::Release(second);
    EXPECT_EQ(again->entities[0], EntityID(7));
    TransformBroadphaseData::Release(again);
}

// Subset tasks take records side by side and their readers let them go on other threads: no
// record is ever handed to two takers at once.
TEST(TransformReportPool, RecordsTakenAndGivenBackOnManyThreadsAreNeverShared)
{
    TransformBroadphaseDataPool* pool = TransformBroadphaseDataPool::Create();
    ASSERT_NE(pool, nullptr);
    constexpr uint32_t kThreads = 4, kRounds = 2000;
    std::atomic<uint32_t> shared{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const fTransformQ world{fQuaternion::Identity(), fVector3(float(t), 0.0f, 0.0f, 0.0f)};
            for (uint32_t r = 0; r < kRounds; ++r)
            {
                TransformBroadphaseData* d = pool->Take();
                if (!d)
                    continue;
                // The thread goes into the upper 32 bits and the round into the lower ones, so no
                // two takes write the same id. Thread 2 in round 5 writes 2 * 4294967296 + 5 =
                // 8589934597.
                const EntityID mine = EntityID(t) << 32 | r;
                d->Append(mine, world, r);
                d->Append(mine, world, r);
                // Two entries of its own are what a sole holder sees. A second holder would add
                // entries or put in another id, and a record that came back without being emptied
                // would show a larger count.
                if (d->Count() != 2 || d->entities[0] != mine || d->entities[1] != mine)
                    shared.fetch_add(1, std::memory_order_relaxed);
                TransformBroadphaseData::Release(d);
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(shared.load(), 0u);
    pool->Release();
}

TEST_F(TransformFixture, BroadphaseMessageCarriesSubsetZero)
{
    ASSERT_TRUE(Add(1, 0, Make(0, 0, 1, 0, 4, 0, 0)));
    // With useTransform false the entity's own offset of 1 is ignored: its world position is the
    // parent's (4, 0, 0), not (5, 0, 0).
    ASSERT_TRUE(Add(2, 1, Make(0, 0, 1, 0, 1, 0, 0), true, false));  // follows its parent
    tm.AddToSubset(tm.FindSlot(2), 0);
    tm.RequestSubset(0);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    // Subset 0 travels in a message type of its own, so the queue shared by the other subsets has
    // to stay empty here.
    EXPECT_FALSE(TakePosted<TransformSubsetMessage>(messaging).posted);
    Collected c = TakePosted<TransformBroadphaseMessage>(messaging);
    ASSERT_EQ(c.entities, (std::vector<EntityID>{2}));
    ExpectNear(c.transforms[0], Make(0, 0, 1, 0, 4, 0, 0), 1e-6);  // the parent's world transform
}

TEST_F(TransformFixture, ExclusionSkipsSubtreesExceptInSubsetOne)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    ASSERT_TRUE(Add(2, 1, Identity()));
    for (uint32_t subset : {1u, 3u})
    {
        tm.AddToSubset(tm.FindSlot(2), subset);
        // The mask has one bit per subset; for subset 3 it is 1 << 3 = 8.
        tm.SetExclusion(tm.FindSlot(1), uint8_t(1u << subset));
        tm.RequestSubset(subset);
    }
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    const MessageTypeInfo* type = messaging.FindType(TransformSubsetMessage::kCode);
    Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
    ASSERT_EQ(q.WriteBuffer().Count(), 2u);
    for (Messaging::Message* m : q.WriteBuffer())
    {
        auto* msg = static_cast<TransformSubsetMessage*>(m);
        // The excluded subset still posts its message, with no entries.
        EXPECT_EQ(msg->data->Count(), msg->subset == 1 ? 1u : 0u) << int(msg->subset);
    }
    q.DeliverImmediately();

    // Excluded last frame, included now: reported as changed.
    tm.SwapExclusionBuffers();
    tm.SetExclusion(tm.FindSlot(1), 0);
    tm.RequestSubset(3);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    EXPECT_EQ(TakePosted<TransformSubsetMessage>(messaging).entities, (std::vector<EntityID>{2}));
}

TEST_F(TransformFixture, AddSubsetFlagsJoinsSubsetFiveOnce)
{
    ASSERT_TRUE(Add(1, 0, Identity()));
    const TransformID id = tm.GetTransformIndex(1);
    // Takes a transform id, where the membership calls take a slot. The first flag also makes the
    // entity a member; the second merges into the value, 1 with 4 giving 5, and must not add a
    // second membership.
    tm.AddSubsetFlags(id, 1);
    tm.AddSubsetFlags(id, 4);
    tm.RemoveFromSubset(tm.FindSlot(1), 5);  // one membership: now out
    tm.RequestSubset(5);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    EXPECT_TRUE(TakePosted<TransformSubsetMessage>(messaging).entities.empty());
    tm.AddToSubset(tm.FindSlot(1), 5);
    tm.RequestSubset(5);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    // Leaving and joining again has kept the merged flags.
    EXPECT_EQ(TakePosted<TransformSubsetMessage>(messaging).values, (std::vector<uint64_t>{5}));
}

TEST_F(TransformFixture, MarkingDirtyFromManyThreadsLosesNone)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 64;
    constexpr int kRounds = 200;
    for (int e = 1; e <= kThreads * kPerThread; ++e)
        ASSERT_TRUE(Add(EntityID(e), 0, Identity()));
    // Drains the marks left by the adds, so the count below holds just those made by the threads.
    tm.UpdateBroadphase();
    ASSERT_EQ(tm.PendingDirtyCount(), 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads write to separate entities: thread 0 has ids 1 to 64, thread 1 has 65 to
            // 128. What they share is the marking, which is the part under test.
            for (int r = 0; r < kRounds; ++r)
                for (int i = 0; i < kPerThread; ++i)
                    tm.SetLocalPosition(EntityID(1 + t * kPerThread + i), fVector3(float(r), 0, 0, 0));
        });
    for (auto& th : threads)
        th.join();
    // Repeated marks of one entity are counted one by one: 8 * 64 * 200 = 102,400 marks for 512
    // entities. The later report holds each of the 512 once.
    EXPECT_EQ(tm.PendingDirtyCount(), uint64_t(kThreads) * kPerThread * kRounds);
    for (int e = 1; e <= kThreads * kPerThread; ++e)
        tm.AddToSubset(tm.FindSlot(EntityID(e)), 3);
    tm.RequestSubset(3);
    tm.UpdateBroadphase();
    tm.DispatchSubsetTask();
    EXPECT_EQ(TakePosted<TransformSubsetMessage>(messaging).entities.size(), size_t(kThreads * kPerThread));
}

// A crowd's shape: a few ground nodes under the root, hundreds of groups under them, members under
// the groups. On four workers the composition pass splits the changed subtrees over tasks; every
// report still carries each moved entity's current world, whether it, its group or neither moved.
TEST_F(TransformFixture, CompositionPassOnWorkersGivesTheSubsetsEveryMovedEntitysCurrentWorld)
{
    std::mt19937 gen(71);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto random = [&] { return Make(u(gen), u(gen), u(gen) + 2.0f, u(gen) * 3.0f, u(gen) * 5, u(gen) * 5, u(gen) * 5); };
    constexpr EntityID kGrounds = 3, kGroups = 900, kMembers = 3;
    std::vector<EntityID> groups, members;
    EntityID next = 1;
    for (EntityID g = 0; g < kGrounds; ++g)
        ASSERT_TRUE(Add(next++, 0, random()));
    for (EntityID g = 0; g < kGroups; ++g)
    {
        const EntityID group = next++;
        // The grounds have ids 1 to 3, and 1 + g % 3 deals the 900 groups out evenly, 300 to each.
        // With three members per group the tree holds 3,603 entities.
        ASSERT_TRUE(Add(group, 1 + g % kGrounds, random()));
        groups.push_back(group);
        for (EntityID m = 0; m < kMembers; ++m)
        {
            ASSERT_TRUE(Add(next, group, random()));
            tm.AddToSubset(tm.FindSlot(next), 2);
            members.push_back(next++);
        }
    }
    uint64_t reported = 0;
    // The frames run inside a main task with workers, so UpdateBroadphase and the subset dispatch
    // can hand work to them. The assertion at the end of a frame leaves this lambda alone.
    RunAsMainTask(4, false, [&] {
        for (int frame = 0; frame < 12; ++frame)
        {
            for (EntityID e : groups)
                if (gen() % 3 == 0)
                    tm.SetLocalTransform(e, random());
            for (EntityID e : members)
                if (gen() % 3 == 0)
                    tm.SetLocalTransform(e, random());
            if (frame == 7)
                tm.SetLocalTransform(2, random());  // a whole ground's subtree moves
            tm.RequestSubset(2);
            tm.UpdateBroadphase();
            reported += CollectSubsetsAndCheck(tm, messaging, frame);
            ASSERT_FALSE(HasFailure());
        }
    });
    // A floor of 10,800. The first frame reports all 2,700 members; later a member is due when it
    // or its group moved, a chance of 1 - (2/3)² = 5/9, or about 1,500 per frame.
    EXPECT_GT(reported, 12 * kGroups);
}

TEST_F(TransformFixture, SubsetTasksRunOnWorkersAndPostOneMessageEach)
{
    for (EntityID e = 1; e <= 50; ++e)
    {
        // A single chain of 50: each entity hangs below the one before it, so a walk goes 50
        // levels deep.
        ASSERT_TRUE(Add(e, e > 1 ? e - 1 : 0, Make(0, 1, 0, 0.1f, 1, 0, 0)));
        for (uint32_t subset = 1; subset < TransformManager::kSubsetCount; ++subset)
            tm.AddToSubset(tm.FindSlot(e), subset);
    }
    RunAsMainTask(2, false, [&] {
        for (uint32_t subset = 0; subset < TransformManager::kSubsetCount; ++subset)
            tm.RequestSubset(subset);
        tm.UpdateBroadphase();
        tm.DispatchSubsetTask();
    });
    const MessageTypeInfo* type = messaging.FindType(TransformSubsetMessage::kCode);
    Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
    ASSERT_EQ(q.WriteBuffer().Count(), 5u);
    uint32_t seen = 0;
    for (Messaging::Message* m : q.WriteBuffer())
    {
        auto* msg = static_cast<TransformSubsetMessage*>(m);
        seen |= 1u << msg->subset;
        EXPECT_EQ(msg->data->Count(), 50u);
    }
    // Bits 1 to 5, that is 2 + 4 + 8 + 16 + 32 = 62 or 0x3E: together with the count of five
    // messages this shows one per subset. Subset 0 has no members, yet its own message is still
    // expected.
    EXPECT_EQ(seen, 0x3Eu);
    q.DeliverImmediately();
    EXPECT_TRUE(TakePosted<TransformBroadphaseMessage>(messaging).posted);
}

namespace
{
// Keeps what an inspected page offers, in order; entries are marked so that they stand apart.
struct RecordingInspectOutput final : DebugInspectOutput
{
    void AddEntry(const fStringA& label) override { items.push_back("entry:" + std::string(label.CStr())); }
    void AddLine(const fStringA& line) override { items.push_back(line.IsEmpty() ? std::string() : line.CStr()); }
    std::vector<std::string> items;
};

// Writes the line that the page should show for an entity, using the public getters. The entity
// needs a transform, since the local one is dereferenced directly. Orientations appear as rotation
// vectors, axis times angle.
std::string AncestryLine(TransformManager& m, EntityID e)
{
    const fTransformQ l = *m.GetLocalTransform(e);
    const fTransformQ w = m.GetWorldTransform(e);
    fVector3 lr, wr;
    fQuaternion::ToRotationVector(l.orientation, lr);
    fQuaternion::ToRotationVector(w.orientation, wr);
    char text[512];
    snprintf(text, sizeof(text), "%llu: %u:  l=(%f, %f, %f) (%f, %f, %f), w=(%f, %f, %f) (%f, %f, %f)",
             static_cast<unsigned long long>(e), m.GetTransformIndex(e), l.position.X(), l.position.Y(),
             l.position.Z(), lr.X(), lr.Y(), lr.Z(), w.position.X(), w.position.Y(), w.position.Z(), wr.X(), wr.Y(),
             wr.Z());
    return text;
}
} // namespace

TEST_F(TransformFixture, DebugInspectOffersTheEntryOnPageZeroAndListsTheAncestryBelowTheRootOnPageOne)
{
    // A half turn about +y keeps every value exact, so one line can be checked literally.
    ASSERT_TRUE(Add(10, 0, fTransformQ{fQuaternion(0, 1, 0, 0), fVector3(1, 2, 3, 0)}));
    ASSERT_TRUE(Add(20, 10, fTransformQ{fQuaternion(0, 0, 0, 1), fVector3(0, 0, 1, 0)}));
    ASSERT_TRUE(Add(30, 20, Make(1, 0, 0, 0.5f, 4, 0, 0)));

    RecordingInspectOutput page0;
    tm.DebugInspect(30, 0, &page0);
    EXPECT_EQ(page0.items, std::vector<std::string>{"entry:  Show Transform"});

    RecordingInspectOutput page1;
    tm.DebugInspect(30, 1, &page1);
    // The listing climbs from the inspected entity towards the root and leaves the root out.
    const std::vector<std::string> expected = {
        "  Ancestry:",
        "EntityID: TransformID: l=(local pos) (local orient), w=(world pos) (world orient)",
        AncestryLine(tm, 30),
        AncestryLine(tm, 20),
        AncestryLine(tm, 10),
        "",
        "(Edit a line above to dump to output)",
    };
    EXPECT_EQ(page1.items, expected);
    // A literal check beside the helper, which would follow any change in the getters. The
    // two-part prefix is 10 + 30 + 1 + 30 = 71 characters long.
    EXPECT_EQ(page1.items[3].substr(0, 71), "20: 2:  l=(0.000000, 0.000000, 1.000000) (0.000000, 0.000000, 0.000000)");
    // The half turn of entity 10 maps (0, 0, 1) to (0, 0, -1), so entity 20 lies at (1, 2, 3 - 1).
    // Its rotation vector has length pi along y, and stopping at 3.14 leaves the last printed
    // digits open.
    EXPECT_NE(page1.items[3].find(", w=(1.000000, 2.000000, 2.000000) (0.000000, 3.14"), std::string::npos)
        << page1.items[3];

    RecordingInspectOutput other;
    tm.DebugInspect(30, 2, &other);
    EXPECT_TRUE(other.items.empty());
}

TEST_F(TransformFixture, DebugInspectOfAnEntityWithoutATransformShowsOnlyTheHeadersAndTheHint)
{
    RecordingInspectOutput page1;
    tm.DebugInspect(77, 1, &page1);
    const std::vector<std::string> expected = {
        "  Ancestry:",
        "EntityID: TransformID: l=(local pos) (local orient), w=(world pos) (world orient)",
        "",
        "(Edit a line above to dump to output)",
    };
    EXPECT_EQ(page1.items, expected);
}

namespace
{
// A plain model of the hierarchy and the subsets beside the manager: children in link order,
// membership counts, visibility bits, and the change stamps with which a walk of the whole tree
// decides what it reports (a change marks the entity; each pass stamps the marked entities'
// ancestors; a subset reports the members changed since its last collection or below a changed
// or re-shown entity, reached through the stamped ancestors).
struct SubsetModel
{
    static constexpr uint32_t kSubsets = TransformManager::kSubsetCount;
    std::map<EntityID, EntityID> parent;                 // 0 = the root
    std::map<EntityID, std::vector<EntityID>> children;  // 0 = the root's
    std::map<EntityID, std::array<int, kSubsets>> count;
    std::map<EntityID, std::array<uint8_t, 2>> hidden;  // visibility bits: current, previous
    // own is the stamp of the entity's latest change; below is that of the latest known change at
    // or under it. A walk compares both with the subset's last collection.
    std::map<EntityID, uint32_t> own, below;            // stamps
    std::vector<EntityID> marked;
    // stamp goes on new changes, passStamp is the one the last pass worked with. After a pass with
    // stamp 1 a new change gets 2; a collection in that frame records 1, so the change is still
    // due in the next.
    uint32_t stamp = 1, passStamp = 1;
    std::array<uint32_t, kSubsets> collected{};

    void Mark(EntityID e)
    {
        own[e] = below[e] = stamp;
        marked.push_back(e);
    }
    // Carries the marks up to the ancestors through the parents as they are now, not as they were
    // when marking. Entities removed since are skipped. A change made after the pass does not
    // reach its ancestors until the next one.
    void Pass()
    {
        for (EntityID e : marked)
            if (parent.count(e))
                for (EntityID a = parent[e]; a != 0; a = parent[a])
                    below[a] = stamp;
        marked.clear();
        passStamp = stamp++;
    }
    void Link(EntityID e, EntityID p)
    {
        parent[e] = p;
        // Goes to the end of the siblings. Reports follow this order, so it has to match the
        // manager's. The entity must have been unlinked before.
        children[p].push_back(e);
        Mark(e);
    }
    void Unlink(EntityID e)
    {
        auto& siblings = children[parent[e]];
        // The entity must be in the list of its recorded parent, as erasing the end iterator is
        // undefined. The parent entry stays until Link or Remove changes it.
        siblings.erase(std::find(siblings.begin(), siblings.end(), e));
    }
    bool IsSelfOrBelow(EntityID candidate, EntityID e) const
    {
        for (EntityID a = candidate; a != 0; a = parent.at(a))
            if (a == e)
                return true;
        return false;
    }
    void Remove(EntityID e)
    {
        // Iterates over a copy, because removing a child erases it from this very list.
        for (EntityID c : std::vector<EntityID>(children[e]))
            Remove(c);
        Unlink(e);
        parent.erase(e);
        own.erase(e);
        below.erase(e);
        children.erase(e);
        count.erase(e);
        hidden.erase(e);
    }
    uint32_t Members(EntityID e, uint32_t subset) const
    {
        // Counts entities, not joins: one that joined twice counts once. The root is no member.
        uint32_t n = e != 0 && count.at(e)[subset] > 0 ? 1 : 0;
        for (EntityID c : children.at(e))
            n += Members(c, subset);
        return n;
    }
    // The whole tree in pre-order, outside hidden subtrees (subset 1 walks into them).
    void Walk(EntityID first, uint32_t subset, bool whole, std::vector<EntityID>& out) const
    {
        const uint32_t last = collected[subset];
        const uint8_t bit = uint8_t(1u << subset);
        for (EntityID e : children.at(first))
        {
            const auto& h = hidden.at(e);
            if (subset != 1 && (h[0] & bit))
                continue;
            // An entity is due when an ancestor was due, when it changed after the last
            // collection, or when it was hidden last frame and is visible now. The result is
            // handed down, so everything below a due entity is due as well.
            const bool changed = whole || own.at(e) > last || (!(h[0] & bit) && (h[1] & bit));
            if (count.at(e)[subset] > 0 && changed)
                out.push_back(e);
            if (!children.at(e).empty() && (changed || below.at(e) > last))
                Walk(e, subset, changed, out);
        }
    }
    std::vector<EntityID> Collect(uint32_t subset)
    {
        std::vector<EntityID> out;
        Walk(0, subset, false, out);
        // Records the pass stamp and not the running one; otherwise changes made between the pass
        // and this collection would count as reported before their ancestors were stamped.
        collected[subset] = passStamp;
        return out;
    }
};
} // namespace

// A subset's walk skips the subtrees that hold none of its members. For random park-like trees
// (grounds, moving groups with children, sparse static members and a dense subset) through moves,
// joins, leaves, re-parents, removals, reused slots and re-shown subtrees, before and after the
// frame's pass, each subset reports exactly the entities, in order, that a walk of the whole tree
// filtered by membership reports, with their current worlds, and every subtree count is its
// members' number.
TEST_F(TransformFixture, PrunedSubsetWalksReportWhatAFullWalkFilteredByMembershipReports)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto random = [&] { return Make(u(gen), u(gen), u(gen) + 2.0f, u(gen) * 3.0f, u(gen) * 5, u(gen) * 5, u(gen) * 5); };
    // The chance in 1,000 that a new entity joins each subset: 0, 2 and 5 sparse, 3 dense.
    constexpr std::array<uint32_t, SubsetModel::kSubsets> kJoin = {20, 150, 30, 700, 0, 60};
    SubsetModel model;
    // Creates the root's empty child list, as the walks read it with at(), which throws for an
    // unknown key. New entities get their entries for the same reason.
    model.children[0];
    std::vector<EntityID> live;
    EntityID next = 1;
    auto join = [&](EntityID e, uint32_t subset) {
        tm.AddToSubset(tm.FindSlot(e), subset);
        ++model.count[e][subset];
        // Joining counts as a change, so a new member is reported even if it has not moved.
        model.Mark(e);
    };
    auto add = [&](EntityID p) {
        const EntityID e = next++;
        ASSERT_TRUE(Add(e, p, random()));
        model.count[e] = {};
        model.hidden[e] = {};
        model.children[e];
        model.Link(e, p);
        for (uint32_t subset = 0; subset < SubsetModel::kSubsets; ++subset)
            if (gen() % 1000 < kJoin[subset])
                join(e, subset);
        live.push_back(e);
    };
    auto pick = [&] { return live[gen() % live.size()]; };
    for (int g = 0; g < 6; ++g)
        add(0);
    // The first 60 go straight under one of the six grounds, the others under any living entity.
    for (int i = 0; i < 300; ++i)
        add(i < 60 ? 1 + gen() % 6 : pick());
    auto change = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            const EntityID e = pick();
            const uint32_t subset = gen() % SubsetModel::kSubsets;
            switch (gen() % 8)
            {
            case 0:
            case 1:
                tm.SetLocalTransform(e, random());
                model.Mark(e);
                break;
            case 2: join(e, subset); break;
            case 3:
                tm.RemoveFromSubset(tm.FindSlot(e), subset);  // leaving marks nothing
                model.count[e][subset] = std::max(0, model.count[e][subset] - 1);
                break;
            case 4:
            {
                const EntityID p = gen() % 5 == 0 ? EntityID(0) : pick();
                // The model predicts the refusal on its own. An allowed call relinks even when p
                // is already the parent: the entity moves behind its siblings and becomes due, and
                // the manager has to do likewise.
                const bool allowed = p == 0 || !model.IsSelfOrBelow(p, e);
                ASSERT_EQ(tm.SetParent(e, p, gen() % 2 == 0), allowed) << e << " below " << p;
                if (allowed)
                {
                    model.Unlink(e);
                    model.Link(e, p);
                }
                break;
            }
            case 5:
                ASSERT_TRUE(tm.ClearParent(e, gen() % 2 == 0));
                model.Unlink(e);
                model.Link(e, 0);
                break;
            case 6:
                // Above 200 living entities the subtree is removed; otherwise control falls
                // through to adding one, which keeps the tree from shrinking away.
                if (live.size() > 200)
                {
                    fLiteArray<EntityID> gone;
                    gone.PushBack(e);
                    tm.RemoveComponentFromEntities(gone);
                    model.Remove(e);
                    live.erase(std::remove_if(live.begin(), live.end(), [&](EntityID x) { return !model.parent.count(x); }),
                               live.end());
                    break;
                }
                [[fallthrough]];
            default: add(gen() % 3 == 0 ? EntityID(0) : pick()); break;  // takes a freed slot when there is one
            }
        }
    };
    auto checkCounts = [&](int frame) {
        for (uint32_t subset = 0; subset < SubsetModel::kSubsets; ++subset)
        {
            ASSERT_EQ(tm.SubtreeMemberCount(TransformManager::kRootSlot, subset), model.Members(0, subset)) << frame;
            for (EntityID e : live)
                ASSERT_EQ(tm.SubtreeMemberCount(tm.FindSlot(e), subset), model.Members(e, subset))
                    << "frame " << frame << " entity " << e << " subset " << subset;
        }
    };
    auto checkReport = [&](const Collected& c, uint32_t subset, int frame) {
        // Collect moves the model's last collection forward, so it must run once per requested
        // subset and frame, in step with the manager.
        ASSERT_EQ(c.entities, model.Collect(subset)) << "frame " << frame << " subset " << subset;
        for (size_t i = 0; i < c.entities.size(); ++i)
            ExpectNear(c.transforms[i], tm.GetWorldTransform(c.entities[i]), 1e-5);
    };
    uint64_t reported = 0;
    for (int frame = 0; frame < 150; ++frame)
    {
        tm.FlipVisibilityBuffers();
        // The current bits become the previous ones and the current ones start at zero, so an
        // entity hidden last frame and not hidden again below counts as re-shown.
        for (auto& [e, h] : model.hidden)
            h = {0, h[0]};
        for (int i = 0; i < 6; ++i)
        {
            const EntityID e = pick();
            // Six bits, one per subset, in all combinations from 0 to 63.
            const uint8_t bits = uint8_t(gen() % 64);
            tm.SetVisibilityBits(tm.FindSlot(e), bits);
            model.hidden[e][0] = bits;
        }
        change(12);
        checkCounts(frame);
        std::vector<uint32_t> requested;
        for (uint32_t subset = 0; subset < SubsetModel::kSubsets; ++subset)
            if (gen() % 3 != 0)
            {
                tm.RequestSubset(subset);
                requested.push_back(subset);
            }
        tm.UpdateBroadphase();
        model.Pass();
        // Subsets are requested in rising order, so subset 0 can stand only at the front. Its
        // message is out once UpdateBroadphase returns, so it is compared here, before the changes
        // below alter the model and the worlds.
        if (!requested.empty() && requested.front() == 0)
        {
            const Collected c = TakePosted<TransformBroadphaseMessage>(messaging);
            checkReport(c, 0, frame);
            reported += c.entities.size();
        }
        if (frame % 2)
            change(4);  // after the pass, before the other subsets collect
        checkCounts(frame);
        tm.DispatchSubsetTask();
        const MessageTypeInfo* type = messaging.FindType(TransformSubsetMessage::kCode);
        Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
        // Messages are sorted by the subset they name, so the comparison does not depend on the
        // order of posting. TakePosted would run the subsets together.
        std::map<uint32_t, Collected> bySubset;
        for (Messaging::Message* m : q.WriteBuffer())
        {
            auto* msg = static_cast<TransformSubsetMessage*>(m);
            Collected& c = bySubset[msg->subset];
            c.posted = true;
            for (uint64_t i = 0; i < msg->data->Count(); ++i)
            {
                c.entities.push_back(msg->data->entities[i]);
                c.transforms.push_back(msg->data->transforms[i]);
            }
        }
        q.DeliverImmediately();
        for (uint32_t subset : requested)
            if (subset != 0)
            {
                ASSERT_TRUE(bySubset[subset].posted) << frame << " " << subset;
                checkReport(bySubset[subset], subset, frame);
                reported += bySubset[subset].entities.size();
            }
        ASSERT_FALSE(HasFailure()) << "frame " << frame;
    }
    EXPECT_GT(reported, 3000u);
}

// The composition pass leaves the worlds of a subtree without subset members as they are: a member
// that joins deep in one, before or after the frame's pass, after its ground, its group or its own
// parent moved (or the subtree changed parent), is reported with its current world, as are the
// moves that follow.
TEST_F(TransformFixture, MemberJoiningASubtreeThePassSkippedIsReportedWithItsCurrentWorld)
{
    // ground 1 -> guest 2 (subset 3) -> hand 3 -> item 4 -> gem 6; ground 5 elsewhere. The item is
    // in subset 5 for the first frame only, so the hand's subtree is composed once and then left;
    // the gem joins below two slots whose worlds went stale.
    struct Case
    {
        const char* what;
        std::function<void(TransformManager&)> change;
        bool joinAfterPass;
    };
    const fTransformQ moved = Make(0.3f, 1, 0.2f, 0.7f, 2, 3, -1);
    const Case cases[] = {
        {"the ground moved", [&](TransformManager& m) { m.SetLocalTransform(1, moved); }, false},
        {"the ground moved, joined after the pass", [&](TransformManager& m) { m.SetLocalTransform(1, moved); }, true},
        {"the guest moved", [&](TransformManager& m) { m.SetLocalTransform(2, moved); }, false},
        {"the guest moved, joined after the pass", [&](TransformManager& m) { m.SetLocalTransform(2, moved); }, true},
        {"the hand moved", [&](TransformManager& m) { m.SetLocalTransform(3, moved); }, true},
        {"the hand changed ground", [&](TransformManager& m) { m.SetParent(3, 5, false); }, false},
        {"the ground moved twice", [&](TransformManager& m) {
             m.SetLocalTransform(1, moved);
             m.UpdateBroadphase();
             m.SetLocalTransform(1, Make(1, 0, 0, 0.4f, -2, 0, 1));
         }, true},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own messaging and manager, because a case alters the tree and leaves
        // memberships behind.
        PrivateMessageTypes caseTypes;
        Messaging::Manager caseMessaging{nullptr, caseTypes.registry};
        caseMessaging.Init();
        TransformManager m;
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &caseMessaging;
        m.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        // The parent of entity e is at index e - 1: 4 lies below 3, and 6 below 4.
        const EntityID parents[] = {0, 1, 2, 3, 0, 4};
        for (EntityID e = 1; e <= 6; ++e)
        {
            TransformSpec spec;
            spec.parent = parents[e - 1];
            spec.orientation = Make(0, 1, 1, 0.3f * float(e), 0, 0, 0).orientation;
            spec.position = fVector3(float(e), 1, 0, 0);
            ASSERT_TRUE(m.AddComponentToEntity(e, spec, nullptr));
        }
        m.AddToSubset(m.FindSlot(2), 3);
        m.AddToSubset(m.FindSlot(4), 5);
        // Runs one frame with hooks on both sides of the pass. It requests subsets 2 and 3 and
        // returns their entries joined together, after comparing each with the entity's current
        // world. Subset 5 is not requested: its member matters just for which subtrees the pass
        // composes.
        auto frame = [&](const std::function<void()>& beforePass, const std::function<void()>& afterPass) {
            beforePass();
            m.RequestSubset(2);
            m.RequestSubset(3);
            m.UpdateBroadphase();
            afterPass();
            m.DispatchSubsetTask();
            const Collected got = TakePosted<TransformSubsetMessage>(caseMessaging);
            for (size_t i = 0; i < got.entities.size(); ++i)
                ExpectNear(got.transforms[i], m.GetWorldTransform(got.entities[i]), 1e-5);
            return got;
        };
        const std::function<void()> nothing = [] {};
        auto join = [&] { m.AddToSubset(m.FindSlot(6), 2); };
        // Composes the hand's subtree once, while the item is still a member, so that there are
        // worlds that can go stale afterwards.
        frame(nothing, nothing);
        m.RemoveFromSubset(m.FindSlot(4), 5);
        frame([&] { c.change(m); }, nothing);  // the hand's subtree holds no member: the pass skips it
        // A member joining after the pass is reached in this frame's walks only below a change: the
        // guest moves.
        const Collected joined = frame(c.joinAfterPass ? std::function<void()>([&] { m.SetLocalTransform(2, moved); }) : join,
                                       c.joinAfterPass ? join : nothing);
        const Collected next = frame([&] {
            // Climbs from the gem to the top of its tree, because one of the cases has moved the
            // hand from ground 1 to ground 5.
            EntityID ground = 6;
            while (m.GetParentEntity(ground) != 0)
                ground = m.GetParentEntity(ground);
            m.SetLocalTransform(ground, Make(0, 0, 1, -0.5f, 1, -4, 2));
        }, nothing);
        const Collected last = frame([&] { m.SetLocalTransform(3, Make(0, 1, 0, 1.1f, 0, 2, 0)); }, nothing);
        for (const Collected* got : {&joined, &next, &last})
        {
            // The gem has to appear in all three reports; the transforms were already compared in
            // the frame helper, so an absent entry would otherwise go unnoticed.
            EXPECT_NE(std::find(got->entities.begin(), got->entities.end(), EntityID(6)), got->entities.end()) << c.what;
            ASSERT_FALSE(HasFailure()) << c.what << ", report " << (got - &joined);
        }
    }
}
