#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
enum Event
{
    kArrived,
    kLost,
    kFound,
    kExitedShop,
    kAbandonedQueue,
    kOnRide1,
    kOnRide2,
    kOnRide3,
    kEventCount
};
// What stands at the destination: none registered, or a kind with or without room.
enum Place
{
    kNoRecord,
    kVisitedKind,
    kRideWithRoom,
    kRideFull,
    kFreeformWithRoom,
    kFreeformFull,
    kShopOnly,
    kPlaceCount
};

struct Outcome
{
    uint8_t behaviour;
    bool decideNow;
    bool destroyed;
    const char* added;  // component queued on the members, or null
};

// The state table of the group activities.
Outcome Expected(Event e, uint8_t behaviour, uint8_t endeavour, Place place)
{
    switch (e)
    {
    case kArrived:
        if (behaviour != kBehaviourNavigating)
            return {behaviour, false, false, nullptr};
        if (endeavour == kEndeavourWander)
            return {kBehaviourIdle, true, false, nullptr};
        if (endeavour == kEndeavourGuestDestination)
            switch (place)
            {
            case kNoRecord:
            case kVisitedKind: return {kBehaviourIdle, true, false, nullptr};
            case kRideWithRoom: return {kBehaviourQueueing, false, false, "GuestQueueing"};
            case kRideFull:
            case kFreeformFull: return {kBehaviourNavigating, true, false, nullptr};
            case kFreeformWithRoom: return {kBehaviourAtShop, false, false, nullptr};
            case kShopOnly: return {kBehaviourAtShop, false, false, "GuestAtShop"};
            default: break;
            }
        return {kBehaviourIdle, false, true, nullptr};
    case kLost: return {kBehaviourLost, false, false, "GuestLost"};
    case kFound:
    case kExitedShop:
    case kAbandonedQueue:
    case kOnRide3: return {kBehaviourIdle, e != kFound, false, nullptr};
    case kOnRide1: return {kBehaviourOnRide, false, false, nullptr};
    case kOnRide2: return {behaviour, false, false, nullptr};
    default: return {behaviour, false, false, nullptr};
    }
}

struct Harness
{
    GuestAISettings settings{};
    GuestThoughtDefinition defs[kThoughtKindCount];
    GuestThoughtData data{defs, uint16_t(kThoughtKindCount)};
    GuestBrainComponentManager brain;
    GuestDestinationComponentManager destinations;
    std::vector<std::unique_ptr<GuestBrainSpec>> specs;
    std::vector<std::string> added, removed;
    std::vector<EntityID> destroyed;
    std::vector<EntityID> freeformMembers;
    int64_t cash = 0;
    Place place = kNoRecord;

    Harness()
    {
        for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        {
            defs[k] = GuestThoughtDefinition();
            defs[k].kind = k;
            defs[k].commonVariantCount = 1;
            defs[k].groupChance = 1.0f;
        }
        for (int j = 0; j < 6; ++j)
            settings.needThreshold[j] = 0.5f;
        settings.spendingPerItem = 0.5f;
        brain.SetSettings(&settings);
        brain.SetThoughtData(&data);
        GuestBrainLinks& l = brain.Links();
        l.destinations = &destinations;
        l.queueAddComponent = [this](EntityID, const char* c, const void*, size_t, int64_t) { added.push_back(c); };
        l.queueRemoveComponent = [this](EntityID, const char* c) { removed.push_back(c); };
        l.destroyEntity = [this](EntityID e) { destroyed.push_back(e); };
        l.addCash = [this](int64_t d) { cash += d; };
        l.canGroupJoinQueue = [this](EntityID, uint32_t) { return place == kRideWithRoom; };
        l.hasFreeformQueue = [this](EntityID) { return place == kFreeformWithRoom || place == kFreeformFull; };
        l.canAcceptGroup = [this](EntityID, uint32_t) { return place == kFreeformWithRoom; };
        l.addGroupToFreeformQueue = [this](EntityID, uint32_t, const EntityID* m, uint32_t n, int64_t) {
            freeformMembers.assign(m, m + n);
        };
    }
    uint32_t AddGroup(uint32_t n, EntityID firstGuest)
    {
        const uint32_t id = brain.AllocateGroup();
        Entity::NativeAddBatch batch;
        for (uint32_t i = 0; i < n; ++i)
        {
            specs.push_back(std::make_unique<GuestBrainSpec>());
            specs.back()->groupId = id;
            batch.PushBack({firstGuest + i, specs.back().get()});
        }
        brain.AddComponentsToEntities(batch, nullptr);
        return id;
    }
    void Register(EntityID d, uint8_t kind, uint32_t price)
    {
        GuestDestinationSpec spec;
        spec.kind = kind;
        spec.accessible = 1;
        spec.pricePerGuest = price;
        spec.needEffect[kNeedHappiness] = 0.25f;
        destinations.AddDestination(d, spec);
    }
};
} // namespace

TEST(GuestGroupActivities, EveryMessageMovesTheGroupAsTheStateTableSays)
{
    const uint8_t endeavours[] = {kEndeavourIdle, kEndeavourWander, kEndeavourGuestDestination, kEndeavourLeavePark};
    for (int e = 0; e < kEventCount; ++e)
        for (uint8_t behaviour = 0; behaviour < kBehaviourCount; ++behaviour)
            for (uint8_t endeavour : endeavours)
                for (int p = 0; p < kPlaceCount; ++p)
                {
                    Harness h;
                    h.place = Place(p);
                    const EntityID target = 500;
                    if (p != kNoRecord)
                        h.Register(target, p == kVisitedKind            ? kDestinationVisited
                                           : p == kRideWithRoom || p == kRideFull ? kDestinationRideQueue
                                                                                   : kDestinationFreeformOrShop,
                                   0);
                    const uint32_t g = h.AddGroup(3, 10);
                    h.brain.Advance(0.0f);  // the joining decision, with no place to go
                    GuestGroupRecord& rec = *h.brain.Group(g);
                    rec.behaviour = behaviour;
                    rec.endeavour = endeavour;
                    rec.target = endeavour == kEndeavourIdle || endeavour == kEndeavourLeavePark ? 0 : target;
                    rec.waiting = 0;
                    rec.requestToken = -1;
                    h.added.clear();
                    h.removed.clear();
                    std::vector<uint32_t> decidedBefore;
                    int decisions = 0;
                    h.brain.onDecided = [&](uint32_t) { ++decisions; };
                    switch (Event(e))
                    {
                    case kArrived: h.brain.OnGroupArrived(g); break;
                    case kLost: h.brain.OnGroupLost(g); break;
                    case kFound: h.brain.OnGroupFound(g); break;
                    case kExitedShop: h.brain.OnGroupExitedShop(g, target); break;
                    case kAbandonedQueue: h.brain.OnGroupAbandonedQueue(g); break;
                    case kOnRide1: h.brain.OnGroupOnRide(g, 1); break;
                    case kOnRide2: h.brain.OnGroupOnRide(g, 2); break;
                    case kOnRide3: h.brain.OnGroupOnRide(g, 3); break;
                    default: break;
                    }
                    const Outcome want = Expected(Event(e), behaviour, endeavour, Place(p));
                    SCOPED_TRACE(testing::Message() << "event " << e << " behaviour " << int(behaviour) << " endeavour "
                                                    << int(endeavour) << " place " << p);
                    EXPECT_EQ(rec.behaviour, want.behaviour);
                    EXPECT_EQ(h.destroyed.size(), want.destroyed ? 3u : 0u);
                    if (want.added)
                    {
                        ASSERT_EQ(h.added.size(), 3u);
                        EXPECT_EQ(h.added[0], want.added);
                    }
                    else
                    {
                        EXPECT_TRUE(h.added.empty());
                    }
                    if (want.behaviour == kBehaviourAtShop && !want.added && behaviour != kBehaviourAtShop)
                    {
                        EXPECT_EQ(h.freeformMembers, (std::vector<EntityID>{10, 11, 12}));
                    }
                    // Leaving a walk or being lost takes the component off every member.
                    if (rec.behaviour != behaviour && (behaviour == kBehaviourNavigating || behaviour == kBehaviourLost))
                    {
                        EXPECT_EQ(h.removed.size(), 3u);
                    }
                    // The next Advance decides at once when the table says so (once waiting clears).
                    rec.waiting = 0;
                    rec.requestToken = -1;
                    h.brain.Advance(0.0f);
                    EXPECT_EQ(decisions > 0, want.decideNow);
                }
}

TEST(GuestGroupActivities, AVisitChargesTheSmallerOfPriceTimesMembersAndCash)
{
    for (uint32_t cash : {15u, 100u, 0u})
    {
        Harness h;
        h.Register(500, kDestinationVisited, 7);
        const uint32_t g = h.AddGroup(3, 10);
        GuestGroupRecord& rec = *h.brain.Group(g);
        rec.cashInHand = cash;
        rec.target = 500;
        rec.spendingFactor = 1.0f;
        h.brain.OnGroupOnRide(g, 2);
        const uint32_t charge = std::min(21u, cash);
        EXPECT_EQ(h.cash, int64_t(charge));
        EXPECT_EQ(rec.cashInHand, cash - charge);
        EXPECT_EQ(rec.history[0], 500u);
        EXPECT_FLOAT_EQ(rec.spendingFactor, 1.0f - 0.5f * 0.25f);
    }
    // A visit of an unregistered target only shifts the history.
    Harness h;
    const uint32_t g = h.AddGroup(2, 10);
    GuestGroupRecord& rec = *h.brain.Group(g);
    rec.history[0] = 7;
    rec.target = 900;
    h.brain.OnGroupOnRide(g, 2);
    EXPECT_EQ(rec.history[0], 900u);
    EXPECT_EQ(rec.history[1], 7u);
    EXPECT_EQ(h.cash, 0);
}
