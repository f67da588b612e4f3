// Freeform queues: acceptance and places against a brute-force model of the grid, the move-up of
// the groups behind a taken front group with their discomfort discs and the queue end, clearing
// an unreachable queue, busyness, and the member component's check.
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"

#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Guests/GuestMoverTestWorld.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace Game::Attractions;

namespace
{
constexpr EntityID kShop = 1, kPlacement = 2, kQueueEnd = 3, kEndParent = 4;

// Guests stand where the test puts them; the mover writes back into the same map.
// Discomfort entities get transforms in the test's transform manager.
struct QueueEntities final : FreeformQueueEntities
{
    // Set by the fixture's constructor before a group can be queued; both methods below
    // dereference it without a check.
    TransformManager* transforms = nullptr;
    EntityID next = 5000;
    // Radius by disc id, kept after the disc is destroyed, so a test can compare it with the
    // closed form.
    std::map<EntityID, float> radius;
    std::set<EntityID> destroyed;
    std::vector<int32_t> tokens;

    // Gives the disc a transform without a parent, so moving it shows up directly in its world
    // position.
    EntityID CreateDiscomfort(const fTransformQ& at, float r, float amount, int32_t token) override
    {
        EXPECT_FLOAT_EQ(amount, 0.5f);
        TransformSpec spec;
        spec.orientation = at.orientation;
        spec.position = at.position;
        // Ids count up and are not reused, which lets the destroyed set tell a second destruction
        // of one disc from the destruction of two discs.
        const EntityID e = next++;
        EXPECT_TRUE(transforms->AddComponentToEntity(e, spec, nullptr));
        radius[e] = r;
        tokens.push_back(token);
        return e;
    }
    void DestroyEntity(EntityID e) override
    {
        // insert reports false when the id is already in the set, so a disc released twice fails
        // here and not somewhere later in the transform manager.
        EXPECT_TRUE(destroyed.insert(e).second) << "destroyed twice";
        fLiteArray<EntityID> list;
        list.PushBack(e);
        transforms->RemoveComponentFromEntities(list);
    }
};

// Members are built in this order and destroyed in reverse: the registry exists before the
// messaging manager that takes it, and the queue manager goes before the services it was handed
// pointers to.
struct FreeformQueues : ::testing::Test
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    MapGuestWorld guests;
    QueueEntities entities;
    FreeformQueueComponentManager queues;
    EntityID nextGuest = 100;

    FreeformQueues()
    {
        // Messaging is initialised first because the context handed to the transform manager below
        // points at it.
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        entities.transforms = &transforms;
        queues.SetServices(&messaging, &transforms, &entities);
        // The mover reads and writes guest positions through the map world; its other two
        // collaborators stay null, so these tests run without them.
        queues.Mover().Init(&guests, nullptr, nullptr);
        queues.Start();
        TransformSpec placement;
        // Off the origin on both ground axes, so a place computed without the placement's
        // transform misses its expected position.
        placement.position = fVector3(10.0f, 0.0f, 5.0f);
        EXPECT_TRUE(transforms.AddComponentToEntity(kPlacement, placement, nullptr));
        TransformSpec parent;
        parent.position = fVector3(1.0f, 2.0f, 3.0f);
        EXPECT_TRUE(transforms.AddComponentToEntity(kEndParent, parent, nullptr));
        TransformSpec end;
        // The end marker hangs under a parent that is itself displaced. Writing a world position
        // straight into its local transform would leave it off by (1, 2, 3).
        end.parent = kEndParent;
        EXPECT_TRUE(transforms.AddComponentToEntity(kQueueEnd, end, nullptr));
    }
    ~FreeformQueues() override
    {
        // Stop comes before Drop, so messages posted while stopping are released too, ahead of the
        // messaging manager's own destruction.
        queues.Stop();
        Drop();
    }
    // The queue always goes on kShop, so a second Make in one test needs the first component
    // removed beforehand. The ASSERT leaves this helper, not the calling test.
    void Make(uint8_t rows, uint8_t lanes, EntityID end = kQueueEnd)
    {
        FreeformQueueSpec spec{rows, lanes, end, kPlacement};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{kShop, &spec});
        ASSERT_TRUE(queues.AddComponentsToEntities(batch, nullptr));
    }
    // Creates n new guests 1 m apart at Z = 30, about 25 m from the grid, and returns the
    // manager's verdict. Guest ids are used up even when the group is refused, so a later group
    // never shares a guest with an earlier one.
    bool Add(uint32_t group, uint32_t n)
    {
        std::vector<EntityID> ids;
        for (uint32_t k = 0; k < n; ++k)
        {
            ids.push_back(nextGuest);
            guests.at[nextGuest++] = fTransformQ{fQuaternion::Identity(), fVector3(10.0f + float(k), 0.0f, 30.0f)};
        }
        // The last argument is the token that reaches CreateDiscomfort; the random test checks
        // that each disc received this same -1.
        return queues.AddGroupToQueue(kShop, group, ids.data(), n, -1);
    }
    // Looks at the write buffer, so it sees messages that are posted but not yet swapped or
    // delivered.
    uint64_t Count(uint32_t code) { return messaging.GetQueue(messaging.FindType(code)->typeIndex).WriteBuffer().Count(); }
    // Swaps each queue and releases what was read without delivering it, so no receiver reacts to
    // the discarded messages.
    void Drop()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    // A group that is not queued gives (255, 255), which lies outside the grids used here and so
    // cannot pass for a real place.
    std::pair<uint8_t, uint8_t> Start(uint32_t group)
    {
        const QueuedGroup* g = queues.FindGroup(group);
        return g ? std::make_pair(g->row, g->lane) : std::make_pair(uint8_t(255), uint8_t(255));
    }
    fVector3 WorldOf(EntityID e) { return transforms.GetWorldTransform(e).position; }
};

using RowLane = std::pair<uint8_t, uint8_t>;
} // namespace

TEST_F(FreeformQueues, GroupsFillRowsAndAGroupThatDoesNotFitTheRowStartsTheNext)
{
    Make(2, 3);
    EXPECT_TRUE(queues.HasFreeformQueue(kShop));
    EXPECT_FALSE(queues.HasFreeformQueue(kPlacement));
    ASSERT_TRUE(Add(1, 3));
    ASSERT_TRUE(queues.CanAcceptGroup(kShop, 2));
    ASSERT_TRUE(Add(2, 2));
    // Group 1 filled row 0 exactly, so group 2 begins at the next row and leaves just (1, 2) free.
    EXPECT_EQ(Start(2), RowLane(1, 0));
    EXPECT_FALSE(queues.CanAcceptGroup(kShop, 2)) << "one place left, no free row";
    EXPECT_FALSE(Add(3, 2)) << "a group that does not fit is refused";
    // A refusal must leave no record behind, or the id would count as queued from then on.
    EXPECT_EQ(queues.FindGroup(3), nullptr);
    EXPECT_TRUE(queues.CanAcceptGroup(kShop, 1));
    EXPECT_TRUE(Add(4, 1));
    EXPECT_EQ(Start(4), RowLane(1, 2));
    EXPECT_FALSE(queues.CanAcceptGroup(kShop, 1));
    EXPECT_EQ(queues.GetFrontGroupSize(kShop), 3u);
}

TEST_F(FreeformQueues, APartRowTooShortIsLeftAndALargeGroupSpreadsOverRows)
{
    Make(4, 3);
    ASSERT_TRUE(Add(1, 2));
    // Row 0 has one place left for two guests, so the group moves on whole instead of being split
    // across rows 0 and 1.
    ASSERT_TRUE(Add(2, 2));
    EXPECT_EQ(Start(2), RowLane(1, 0)) << "the single free place of row 0 stays empty";
    // Row 1 has one place left, so the group of four starts at row 2. It is wider than a row and
    // wraps: three guests in row 2 and one in row 3.
    ASSERT_TRUE(Add(3, 4));
    EXPECT_EQ(Start(3), RowLane(2, 0));
    const FreeformQueue& q = *queues.FindQueue(kShop);
    std::vector<RowLane> places;
    for (uint32_t k = 0; k < 4; ++k)
    {
        uint8_t r, l;
        FreeformQueueComponentManager::PlaceOfGuest(q, 2, 0, k, r, l);
        places.push_back({r, l});
    }
    EXPECT_EQ(places, (std::vector<RowLane>{{2, 0}, {2, 1}, {2, 2}, {3, 0}}));
    // rowsUsed counts the rows before the one being filled, skipped places included: the next free
    // place is index 10, and 10 / 3 = 3 with remainder 1.
    EXPECT_EQ(q.rowsUsed, 3);
    EXPECT_EQ(q.currentRowUsed, 1);
}

// The refusals a caller's mistake would otherwise turn into shared or out-of-grid places.
TEST_F(FreeformQueues, QueuedTwiceTooLargeOrEmptyGroupsAreRefused)
{
    Make(3, 3);
    ASSERT_TRUE(Add(1, 2));
    EXPECT_FALSE(Add(1, 1)) << "already queued";
    // Row 0 has one place left, so seven guests would have to start at index 3 and end at 10, past
    // the nine places of the grid.
    EXPECT_FALSE(Add(2, 7));
    EXPECT_FALSE(Add(3, 0));
    EXPECT_EQ(queues.FindQueue(kShop)->groups.size(), 1u);
}

// Random adds, refusals and takes against a model that keeps the fill cursor as a row-major index
// of places: acceptance, every group's first place, disjoint places inside the grid, the discs'
// closed form, and the move-up of the rest with one "cdfm" each plus the queue end's.
TEST_F(FreeformQueues, RandomAddsAndTakesMatchABruteForceGrid)
{
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round)
    {
        const uint8_t rows = uint8_t(1 + random() % 5), lanes = uint8_t(1 + random() % 6);
        Make(rows, lanes);
        // The reference is held through the adds and takes of this round and must not be used
        // after the component's removal at the round's end.
        const FreeformQueue& q = *queues.FindQueue(kShop);
        struct ModelGroup
        {
            uint32_t id, n, start;
        };
        std::vector<ModelGroup> model;
        // cursor is the index of the next free place, row * lanes + lane. Ids restart at 1 in each
        // round, so a group surviving the previous round's removal would make an Add fail as
        // already queued.
        uint32_t cursor = 0, nextId = 1;
        for (int op = 0; op < 60; ++op)
        {
            Drop();
            // Adds outnumber takes two to one, so the grid fills up and refusals occur along with
            // acceptances.
            if (random() % 3 != 0)
            {
                const uint32_t n = 1 + random() % 6;
                uint32_t c = cursor;
                // Skips to the next row when the begun row is too short. With 4 lanes, cursor 6
                // and n 3, two places are left, so c becomes (6 / 4 + 1) * 4 = 8. A cursor already
                // at a row start stays, even for a group wider than the row.
                if (c % lanes != 0 && lanes - c % lanes < n)
                    c = (c / lanes + 1) * lanes;
                const bool fits = c + n <= uint32_t(rows) * lanes;
                ASSERT_EQ(queues.CanAcceptGroup(kShop, n), fits) << int(rows) << "x" << int(lanes) << " n " << n;
                const uint32_t id = nextId++;
                ASSERT_EQ(Add(id, n), fits);
                if (!fits)
                    continue;
                model.push_back({id, n, c});
                // Moves on acceptance alone; a refused group leaves the cursor, and with it the
                // skipped places, as they were.
                cursor = c + n;
                const QueuedGroup& g = *queues.FindGroup(id);
                // Spans are distances between the outermost places, hence the minus one. Four
                // guests in 3 lanes cover 2 rows and 3 lanes, so the spans are 1 and 2 and the
                // radius is 0.5 * sqrt(5) + 0.05, about 1.168.
                const float rowSpan = float((n + lanes - 1) / lanes - 1), laneSpan = float(std::min<uint32_t>(n, lanes) - 1);
                EXPECT_NEAR(entities.radius[g.discomfortEntity],
                            0.5f * std::sqrt(rowSpan * rowSpan + laneSpan * laneSpan) + 0.05f, 1e-5f);
                const fVector3 disc = WorldOf(g.discomfortEntity);
                // PlaceTransform takes fractional rows and lanes, so half a span from the first
                // place gives the middle of the group's block.
                const fVector3 want = FreeformQueueComponentManager::PlaceTransform(
                                          q, float(g.row) + rowSpan / 2, float(g.lane) + laneSpan / 2)
                                          .position;
                EXPECT_NEAR(disc.X(), want.X(), 1e-4f);
                EXPECT_NEAR(disc.Z(), want.Z(), 1e-4f);
            }
            else
            {
                FrontGroup front;
                // Taking from an empty queue has to report false, not hand out a group.
                ASSERT_EQ(queues.TakeFrontGroup(kShop, front), !model.empty());
                if (model.empty())
                    continue;
                EXPECT_EQ(front.groupId, model.front().id);
                EXPECT_EQ(uint32_t(front.count), model.front().n);
                std::map<uint32_t, fVector3> discs;
                model.erase(model.begin());
                if (model.empty())
                    cursor = 0;
                else
                {
                    // The shift is a whole number of rows, so each group keeps its lane. With 3
                    // lanes and a new front at 7, the shift is 6 and the front lands at 1. If the
                    // front shares the taken group's first row, the shift is 0 and the freed
                    // places stay empty.
                    const uint32_t shift = model.front().start / lanes * lanes;
                    for (ModelGroup& g : model)
                        g.start -= shift;
                    cursor -= shift;
                }
                // Each remaining group is announced even when the shift was 0, and the queue end
                // is announced even when nobody is left.
                EXPECT_EQ(Count(Game::Crowd::CrowdFeatureMessage::kMovedCode),
                          (model.empty() ? 0u : model.size()) + 1u);
            }
            // The model's places, checked against the manager's, are disjoint and inside the grid.
            std::set<uint32_t> taken;
            ASSERT_EQ(q.groups.size(), model.size());
            for (const ModelGroup& m : model)
            {
                const QueuedGroup& g = *queues.FindGroup(m.id);
                ASSERT_EQ(Start(m.id), RowLane(m.start / lanes, m.start % lanes));
                for (uint32_t k = 0; k < m.n; ++k)
                {
                    uint8_t r, l;
                    FreeformQueueComponentManager::PlaceOfGuest(q, g.row, g.lane, k, r, l);
                    // Compares the manager's row and lane, turned back into one index, with the
                    // model's, which also shows that a group's guests occupy consecutive places.
                    ASSERT_EQ(uint32_t(r) * lanes + l, m.start + k);
                    ASSERT_LT(r, rows);
                    ASSERT_TRUE(taken.insert(m.start + k).second);
                }
            }
        }
        // The next round adds a queue to the same entity, so this one has to go first, together
        // with its groups.
        fLiteArray<EntityID> list;
        list.PushBack(kShop);
        queues.RemoveComponentFromEntities(list);
        Drop();
    }
    for (int32_t token : entities.tokens)
        EXPECT_EQ(token, -1);
}

// The groups behind move up by whole rows: two rows here, so 0.6 m along the grid's forward.
TEST_F(FreeformQueues, TakingTheFrontGroupMovesTheRestAndTheirDiscsUp)
{
    Make(5, 2);
    ASSERT_TRUE(Add(1, 4));  // rows 0 and 1
    ASSERT_TRUE(Add(2, 2));  // row 2
    ASSERT_TRUE(Add(3, 1));  // row 3
    // The disc ids are read now because the record of group 1 is gone once it is taken.
    const EntityID disc2 = queues.FindGroup(2)->discomfortEntity, disc3 = queues.FindGroup(3)->discomfortEntity;
    const EntityID disc1 = queues.FindGroup(1)->discomfortEntity;
    const fVector3 before2 = WorldOf(disc2), before3 = WorldOf(disc3);
    Drop();
    FrontGroup front;
    ASSERT_TRUE(queues.TakeFrontGroup(kShop, front));
    EXPECT_EQ(front.groupId, 1u);
    EXPECT_EQ(front.count, 4);
    EXPECT_EQ(Start(2), RowLane(0, 0));
    EXPECT_EQ(Start(3), RowLane(1, 0));
    // Group 2 goes from row 2 to row 0, and 2 * 0.3 = 0.6; its disc has to travel the same
    // distance as its guests' places.
    EXPECT_NEAR(WorldOf(disc2).Z() - before2.Z(), 0.6f, 1e-5f);
    EXPECT_NEAR(WorldOf(disc3).Z() - before3.Z(), 0.6f, 1e-5f);
    // Two groups moved up plus the queue end.
    EXPECT_EQ(Count(Game::Crowd::CrowdFeatureMessage::kMovedCode), 3u);
    EXPECT_TRUE(entities.destroyed.count(disc1));
    const FreeformQueue& q = *queues.FindQueue(kShop);
    EXPECT_EQ(q.rowsUsed, 1);
    EXPECT_EQ(q.currentRowUsed, 1);
    // The end marker, child of a parent at (1, 2, 3), stands mid-row behind row 1.
    const fVector3 end = WorldOf(kQueueEnd);
    EXPECT_NEAR(end.X(), 10.0f, 1e-5f);
    // Y is 0 although the parent stands at height 2, so the marker's local transform has to undo
    // the parent's.
    EXPECT_NEAR(end.Y(), 0.0f, 1e-5f);
    EXPECT_NEAR(end.Z(), 5.0f - 0.6f, 1e-5f);
}

TEST_F(FreeformQueues, AnUnreachableFacilitySendsEveryGroupAwayAndEmptiesItsQueue)
{
    Make(3, 3);
    ASSERT_TRUE(Add(1, 2));
    ASSERT_TRUE(Add(2, 3));
    EXPECT_EQ(queues.GroupsWaiting(), 2u);
    Drop();
    ASSERT_TRUE(Game::Guests::GuestDestinationBecameAccessibleMessage::Post(messaging, kShop, false));
    Messaging::Queue& gdba = messaging.GetQueue(messaging.FindType(Game::Guests::GuestDestinationBecameAccessibleMessage::kCode)->typeIndex);
    // A posted message becomes readable after the swap; the delivery then runs the manager's
    // handler at once, with no Advance needed.
    gdba.SwapBuffers();
    gdba.DeliverToReceiverList(Messaging::ReceiverKind::Any);
    gdba.ReleaseReadBuffer();
    // These exits were posted from inside the delivery and sit in their own queue's write buffer,
    // which the Drop above had emptied.
    EXPECT_EQ(Count(Game::Guests::GroupExitedShopMessage::kCode), 2u);
    EXPECT_EQ(queues.GetFrontGroupSize(kShop), 0u);
    EXPECT_EQ(queues.FindGroup(1), nullptr);
    EXPECT_EQ(queues.GroupsWaiting(), 0u);
    EXPECT_EQ(queues.GroupsSentAway(), 2u);
    // A running total: sending the groups away does not lower it, while GroupsWaiting falls to 0.
    EXPECT_EQ(queues.GroupsQueued(), 2u);
    EXPECT_EQ(entities.destroyed.size(), 2u);
    EXPECT_TRUE(queues.CanAcceptGroup(kShop, 6));
    EXPECT_NEAR(WorldOf(kQueueEnd).Z(), 5.0f - 0.3f, 1e-5f) << "one row behind row 0";
}

TEST_F(FreeformQueues, BusynessRisesWhileASixCannotBeTakenAndFallsOtherwise)
{
    // Five places can never hold a group of six, so even this empty queue counts as busy. At 0.1
    // per second, 15 s would give 1.5, and the value has to stop at 1.
    Make(1, 5);
    for (int i = 0; i < 30; ++i)
        queues.Advance(0.5f);
    EXPECT_FLOAT_EQ(queues.FindQueue(kShop)->busyness, 1.0f);
    fLiteArray<EntityID> list;
    list.PushBack(kShop);
    queues.RemoveComponentFromEntities(list);
    Make(2, 6);
    // One guest leaves five places in row 0, but a six can start at row 1 and end exactly at 12,
    // the size of the grid.
    ASSERT_TRUE(Add(1, 1));
    queues.Advance(2.0f);
    EXPECT_FLOAT_EQ(queues.FindQueue(kShop)->busyness, 0.0f) << "a fresh row still takes six";
    // Fills row 1, so no six fits any longer and busyness climbs for the next 2 s: 2 * 0.1 = 0.2.
    // The zero step after it adds no time.
    ASSERT_TRUE(Add(2, 6));
    queues.Advance(2.0f);
    queues.Advance(0.0f);
    EXPECT_NEAR(queues.FindQueue(kShop)->busyness, 0.2f, 1e-6f);
}

TEST_F(FreeformQueues, QueuedGuestsWalkToTheirPlaces)
{
    Make(2, 3);
    ASSERT_TRUE(Add(1, 3));
    // 40 s of movement for a walk of about 25 m, leaving ample time for the guests to arrive and
    // settle.
    for (int i = 0; i < 400; ++i)
        queues.Advance(0.1f);
    const FreeformQueue& q = *queues.FindQueue(kShop);
    const QueuedGroup& g = *queues.FindGroup(1);
    for (uint32_t k = 0; k < 3; ++k)
    {
        const fVector3 want = FreeformQueueComponentManager::PlaceTransform(q, 0.0f, float(k)).position;
        // Goes through the group's own guest list, whose order decides the lane, and not through
        // the order in which Add created the guests.
        const fVector3 got = guests.at[g.guests[k]].position;
        EXPECT_NEAR(got.X(), want.X(), 1e-4f);
        EXPECT_NEAR(got.Z(), want.Z(), 1e-4f);
    }
}

TEST_F(FreeformQueues, AMemberComponentIsAcceptedOnlyForAQueuedGroup)
{
    Make(2, 3);
    ASSERT_TRUE(Add(9, 2));
    FreeformQueueMemberComponentManager members;
    members.SetQueues(&queues);
    // The component's data is just a group id; 9 is queued above and 12 was never added.
    const uint32_t queued = 9, stray = 12;
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{100, &queued});
    EXPECT_TRUE(members.AddComponentsToEntities(batch, nullptr));
    // The batch still holds the valid first request, so one stray member is enough to make the
    // whole call report failure.
    batch.PushBack(Entity::AddComponentRequest<const void*>{101, &stray});
    fStringA error;
    EXPECT_FALSE(members.AddComponentsToEntities(batch, &error));
    EXPECT_STREQ(error.CStr(), "Guest in group 12 has had its component added directly; use AddGroupToQueue instead.");
}
