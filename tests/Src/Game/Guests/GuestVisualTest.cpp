/*
 * Checks the bookkeeping for a guest's visuals entity and its body parts. One manager finds the
 * parts by name, counts hides per part and posts a message when visuals are added or removed; the
 * other caches guest-to-visuals pairs from those messages and searches by child name when it has
 * none. The two share only the path lookup and the messaging manager, so a posted message has no
 * effect on the cache until Deliver runs. The render flags are recorded as a list of calls, which
 * shows both their order and the calls that were not made.
 */
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Guests/GuestVisualMessages.h"

#include "Src/Game/Scenery/BuildingPartSet.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace Game::Guests;

namespace
{
struct RecordedFlags final : Game::SceneryLib::Editor::SceneRenderFlags
{
    std::vector<std::tuple<EntityID, uint32_t, bool>> calls;
    // The last argument is dropped; no test looks at it.
    void ModifyFlags(EntityID e, uint32_t kind, bool set, bool) override { calls.emplace_back(e, kind, set); }
};

// Guests 1.., their visuals entities 100 + guest, and parts 1000 + 10 visuals + part.
class GuestVisuals : public ::testing::Test
{
protected:
    // Declared before messaging, which is built on its registry and must be destroyed first.
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    GuestVisualComponentManager visuals;
    GuestLogicalComponentManager logical;
    RecordedFlags flags;
    std::map<std::pair<EntityID, std::string>, EntityID> children;
    std::map<EntityID, EntityID> parents;

    void SetUp() override
    {
        messaging.Init();
        // Both managers get the same lookup, so erasing a child makes it vanish for both. An
        // unknown path gives kNoEntity.
        auto find = [this](EntityID from, const char* path) {
            auto it = children.find({from, path});
            return it == children.end() ? kNoEntity : it->second;
        };
        auto& l = visuals.GetLinks();
        l.findByPath = find;
        l.parentOf = [this](EntityID e) { return parents.count(e) ? parents[e] : kNoEntity; };
        l.messaging = &messaging;
        l.renderFlags = &flags;
        logical.SetPathLookup(find);
        logical.SetMessaging(&messaging);
        logical.Start();
    }
    void TearDown() override { logical.Stop(); }

    // Guest 1 gets visuals entity 101 and parts 2010 + p. Steps of 10 keep the parts of different
    // guests apart as long as there are no more than 10 of them. The two switches leave out the
    // hair child or the parent link, which are the incomplete cases.
    EntityID MakeGuest(EntityID guest, bool withHair = true, bool parented = true)
    {
        const EntityID v = 100 + guest;
        children[{guest, "Visuals"}] = v;
        if (parented)
            parents[v] = guest;
        for (uint32_t p = 0; p < kPartCount; ++p)
            if (withHair || p != kPartHair)
                children[{v, GuestVisualPartName(p)}] = 1000 + 10 * v + p;
        return v;
    }
    // Runs all queues at once. Tests call it by hand so that they can look at the state between
    // posting and delivery.
    void Deliver()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
            messaging.GetQueue(i).DeliverImmediately();
    }
};
} // namespace

TEST_F(GuestVisuals, TheLookupFindsTheChildByNameUntilRegisteredAndAfterUnregistered)
{
    const EntityID v = MakeGuest(1);
    // Adding the logical component makes no pair; the search answers.
    Entity::NativeAddBatch none;
    uint8_t spec = 0;
    none.PushBack({1, &spec});
    EXPECT_TRUE(logical.AddComponentsToEntities(none, nullptr));
    EXPECT_EQ(logical.CachedCount(), 0u);
    EXPECT_EQ(logical.GetVisualsEntityID(1), v);
    // 'regv' is posted when the visuals are added, and cached once delivered.
    visuals.AddVisuals(v);
    EXPECT_EQ(logical.CachedCount(), 0u);
    EXPECT_EQ(logical.GetVisualsEntityID(1), v) << "before 'regv' is delivered";
    Deliver();
    EXPECT_EQ(logical.CachedCount(), 1u);
    // The cache answers even when the child's name no longer would.
    children.erase({1, "Visuals"});
    EXPECT_EQ(logical.GetVisualsEntityID(1), v);
    // 'urgv': the search again, which finds nothing now.
    visuals.RemoveVisuals(v);
    Deliver();
    EXPECT_EQ(logical.CachedCount(), 0u);
    EXPECT_EQ(logical.GetVisualsEntityID(1), kNoEntity);
    children[{1, "Visuals"}] = v;
    EXPECT_EQ(logical.GetVisualsEntityID(1), v) << "a guest whose child still exists is found by the search";
    // Guest 2 was never made, so neither the cache nor the search knows it.
    EXPECT_EQ(logical.GetVisualsEntityID(2), kNoEntity);
    // Removing the component forgets a pair.
    logical.Register(3, 103);
    fLiteArray<EntityID> gone;
    gone.PushBack(3);
    logical.RemoveComponentFromEntities(gone);
    EXPECT_EQ(logical.GetVisualsEntityID(3), kNoEntity);
}

TEST_F(GuestVisuals, AVisualsEntityWithoutAParentRegistersNothing)
{
    const EntityID v = MakeGuest(4, true, false);
    visuals.AddVisuals(v);
    Deliver();
    EXPECT_EQ(logical.CachedCount(), 0u);
    ASSERT_NE(visuals.Find(v), nullptr);
    // The missing parent stops only the registration: the row exists and all its parts were found.
    EXPECT_EQ(visuals.CompleteCount(), 1u);
}

TEST_F(GuestVisuals, NestedHidesCountAndAShowWithNoHideOutstandingChangesNothing)
{
    const EntityID v = MakeGuest(1);
    visuals.AddVisuals(v);
    const EntityID legs = 1000 + 10 * v + kPartLegs;
    // The count goes 1, 2, 1, and only the step from 0 to 1 touches the render flags. The flag is
    // cleared when the count is back at 0, after the second show below.
    visuals.SetPartHidden(v, kPartLegs, true);
    visuals.SetPartHidden(v, kPartLegs, true);
    visuals.SetPartHidden(v, kPartLegs, false);
    EXPECT_EQ(flags.calls, (std::vector<std::tuple<EntityID, uint32_t, bool>>{{legs, 2, true}})) << "still hidden";
    visuals.SetPartHidden(v, kPartLegs, false);
    EXPECT_EQ(flags.calls.back(), std::make_tuple(legs, 2u, false));
    EXPECT_EQ(visuals.Find(v)->hideCount[kPartLegs], 0);
    // A show on a shown part (a script's show, a swapped hat) keeps the count at 0; the next hide hides.
    flags.calls.clear();
    // Were the counts to fall to -1 here, the next hide would only bring them back to 0 and the
    // part would stay visible.
    visuals.SetPeepHidden(v, false);
    EXPECT_TRUE(flags.calls.empty());
    for (uint32_t p = 0; p < kPartCount; ++p)
        EXPECT_EQ(visuals.Find(v)->hideCount[p], 0) << p;
    visuals.SetPartHidden(v, kPartLegs, true);
    EXPECT_EQ(flags.calls, (std::vector<std::tuple<EntityID, uint32_t, bool>>{{legs, 2, true}}));
    // Unknown entities and parts are ignored.
    visuals.SetPeepHidden(999, true);
    // kPartCount is one past the last part, the first index to be refused.
    visuals.SetPartHidden(v, kPartCount, true);
    EXPECT_EQ(flags.calls.size(), 1u);
}

TEST_F(GuestVisuals, AMissingHairKeepsZeroAndHidingTheHeadHidesOnlyHeadAndAccessory)
{
    const EntityID v = MakeGuest(2, false);
    visuals.AddVisuals(v);
    EXPECT_EQ(visuals.Find(v)->partEntity[kPartHair], kNoEntity);
    EXPECT_EQ(visuals.CompleteCount(), 0u);
    visuals.SetPeepHeadHidden(v, true);
    // Hiding the head covers head, hair and accessory, but no flag call is made for the hair,
    // which has no entity. The vector comparison also fixes the order, head before accessory.
    EXPECT_EQ(flags.calls, (std::vector<std::tuple<EntityID, uint32_t, bool>>{
                               {1000 + 10 * v + kPartHead, 2, true}, {1000 + 10 * v + kPartAccessory, 2, true}}));
    // The count of the missing part still changes.
    EXPECT_EQ(visuals.Find(v)->hideCount[kPartHair], 1);
    EXPECT_EQ(visuals.Find(v)->hideCount[kPartLegs], 0);
}

TEST_F(GuestVisuals, RemovingARowMovesTheLastIntoItsPlace)
{
    const EntityID a = MakeGuest(1), b = MakeGuest(2), c = MakeGuest(3);
    for (EntityID v : {a, b, c})
        visuals.AddVisuals(v);
    // Gives c's row a value that a and b do not have, so a mix-up of rows after the removal would
    // show.
    visuals.SetPartHidden(c, kPartTorso, true);
    visuals.RemoveVisuals(a);
    EXPECT_EQ(visuals.Find(a), nullptr);
    // c was in the last row and now sits in a's. Its hide count, its part entities and the lookup
    // by entity must all have moved with it.
    ASSERT_NE(visuals.Find(c), nullptr);
    EXPECT_EQ(visuals.Find(c)->hideCount[kPartTorso], 1);
    EXPECT_EQ(visuals.Find(c)->partEntity[kPartTorso], 1000 + 10 * c + kPartTorso);
    EXPECT_EQ(visuals.Count(), 2u);
}
