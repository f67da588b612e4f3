#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationChoice.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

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
    // A finished ride ends the ride behaviour; elsewhere it is only the visit.
    case kOnRide2:
        return behaviour == kBehaviourOnRide ? Outcome{kBehaviourIdle, true, false, nullptr} : Outcome{behaviour, false, false, nullptr};
    default: return {behaviour, false, false, nullptr};
    }
}

// A message manager of the world's types through which the tests post and deliver.
struct GuestMessaging
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;

    GuestMessaging() { messaging.Init(); }
    ~GuestMessaging() { Drop(); }
    // Delivers what was posted of each received guest message type, type by type, to the Any
    // receivers ('gptt', which the brain posts, stays).
    void Deliver()
    {
        for (uint32_t code : kCodes)
        {
            if (code == GroupPassedThroughTicketBoothMessage::kCode)
                continue;
            Messaging::Queue& q = Queue(code);
            q.SwapBuffers();
            q.DeliverToReceiverList(Messaging::ReceiverKind::Any);
            q.ReleaseReadBuffer();
        }
    }
    // What is posted and not yet delivered.
    const Messaging::MessageBatch& Posted(uint32_t code) { return Queue(code).WriteBuffer(); }
    void Drop()
    {
        for (uint32_t code : kCodes)
        {
            Messaging::Queue& q = Queue(code);
            q.SwapBuffers();
            q.ReleaseReadBuffer();
        }
    }
    Messaging::Queue& Queue(uint32_t code) { return messaging.GetQueue(messaging.FindType(code)->typeIndex); }

    static constexpr uint32_t kCodes[] = {
        GroupArrivedAtDestinationMessage::kCode, GroupLostMessage::kCode,       GroupFoundMessage::kCode,
        GroupExitedShopMessage::kCode,           GroupAbandonedQueueMessage::kCode, GroupOnRideMessage::kCode,
        GroupPassedThroughTicketBoothMessage::kCode, GuestDestinationBecameAccessibleMessage::kCode};
};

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
    GuestMessaging* messages = nullptr;

    // With a message manager the brain's receivers are connected to it, as the world does.
    explicit Harness(GuestMessaging* m = nullptr) : messages(m)
    {
        if (messages)
        {
            Entity::ComponentManagerSetUpContext context;
            context.messaging = &messages->messaging;
            brain.ConstructInWorld(int32_t(messages->registries.components.FindOrRegister("GuestBrain")),
                                   &messages->registries, context);
            brain.ConnectMessageHandlers();
        }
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
        if (messages)
            l.postPassedTicketBooth = [this](EntityID queue, uint32_t members) {
                GroupPassedThroughTicketBoothMessage::Post(messages->messaging, queue, members);
            };
    }
    ~Harness()
    {
        if (messages)
        {
            messages->Drop();
            brain.StopAndDisconnect();
        }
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

// Every message goes through the brain's receivers, posted as its sender posts it. Each place
// has one brain; each case a group of its own in it (groups do not meet).
TEST(GuestGroupActivities, EveryMessageMovesTheGroupAsTheStateTableSays)
{
    GuestMessaging m;
    const uint8_t endeavours[] = {kEndeavourIdle, kEndeavourWander, kEndeavourGuestDestination, kEndeavourLeavePark};
    for (int p = 0; p < kPlaceCount; ++p)
    {
        Harness h(&m);
        h.place = Place(p);
        const EntityID target = 500;
        if (p != kNoRecord)
            h.Register(target, p == kVisitedKind                       ? kDestinationVisited
                               : p == kRideWithRoom || p == kRideFull ? kDestinationRideQueue
                                                                       : kDestinationFreeformOrShop,
                       0);
        EntityID nextGuest = 10;
        for (int e = 0; e < kEventCount; ++e)
            for (uint8_t behaviour = 0; behaviour < kBehaviourCount; ++behaviour)
                for (uint8_t endeavour : endeavours)
                {
                    const EntityID firstGuest = nextGuest;
                    nextGuest += 3;
                    const uint32_t g = h.AddGroup(3, firstGuest);
                    h.brain.Advance(0.0f);  // the joining decision, with no place to go
                    GuestGroupRecord& rec = *h.brain.Group(g);
                    rec.behaviour = behaviour;
                    rec.endeavour = endeavour;
                    rec.target = endeavour == kEndeavourIdle || endeavour == kEndeavourLeavePark ? 0 : target;
                    rec.waiting = 0;
                    rec.requestToken = -1;
                    h.added.clear();
                    h.removed.clear();
                    h.destroyed.clear();
                    h.freeformMembers.clear();
                    int decisions = 0;
                    h.brain.onDecided = [&](uint32_t d) { decisions += d == g; };
                    const int32_t id = int32_t(g);
                    const EntityID ride = 77;
                    bool posted = false;
                    switch (Event(e))
                    {
                    case kArrived: posted = GroupArrivedAtDestinationMessage::Post(m.messaging, id); break;
                    case kLost: posted = GroupLostMessage::Post(m.messaging, id); break;
                    case kFound: posted = GroupFoundMessage::Post(m.messaging, id); break;
                    case kExitedShop: posted = GroupExitedShopMessage::Post(m.messaging, id, target); break;
                    case kAbandonedQueue: posted = GroupAbandonedQueueMessage::Post(m.messaging, id, target); break;
                    case kOnRide1: posted = GroupOnRideMessage::Post(m.messaging, g, ride, 1, 1); break;
                    case kOnRide2: posted = GroupOnRideMessage::Post(m.messaging, g, ride, 2, 0); break;
                    case kOnRide3: posted = GroupOnRideMessage::Post(m.messaging, g, ride, 3, 0); break;
                    default: break;
                    }
                    ASSERT_TRUE(posted);
                    m.Deliver();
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
                        EXPECT_EQ(h.freeformMembers, (std::vector<EntityID>{firstGuest, firstGuest + 1, firstGuest + 2}));
                    }
                    // Joining a ride queue passes the ticket booth with the whole group.
                    const Messaging::MessageBatch& booth = m.Posted(GroupPassedThroughTicketBoothMessage::kCode);
                    if (want.added && std::string(want.added) == "GuestQueueing")
                    {
                        ASSERT_EQ(booth.Count(), 1u);
                        const auto* b = static_cast<const GroupPassedThroughTicketBoothMessage*>(booth[0]);
                        EXPECT_EQ(b->queue, target);
                        EXPECT_EQ(b->members, 3u);
                    }
                    else
                    {
                        EXPECT_EQ(booth.Count(), 0u);
                    }
                    m.Drop();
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
                    h.brain.onDecided = nullptr;  // it counts on this case's locals
                }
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
        // The ride that reported the finish takes the fare, whatever entity the group's visit
        // targets (a tracked ride's station stands for its ride).
        h.brain.OnGroupOnRide(g, 2, 40);
        const uint32_t charge = std::min(21u, cash);
        EXPECT_EQ(h.cash, int64_t(charge));
        EXPECT_EQ(h.brain.FaresTaken(40), charge);
        EXPECT_EQ(h.brain.FaresTaken(500), 0u);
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
    h.brain.OnGroupOnRide(g, 2, 41);
    EXPECT_EQ(rec.history[0], 900u);
    EXPECT_EQ(rec.history[1], 7u);
    EXPECT_EQ(h.cash, 0);
    EXPECT_EQ(h.brain.FaresTaken(41), 0u);
}

// A batch is handled in post order; messages naming no group or a free one change nothing; the
// shop of 'gres' goes into the history.
TEST(GuestGroupActivities, ReceiversHandleTheirBatchInPostOrderAndIgnoreNoGroup)
{
    GuestMessaging m;
    // Turned away, then boarded: on the ride. Boarded, then turned away: idle and deciding again,
    // with thought 30 about the target for every member.
    for (bool boardedLast : {true, false})
    {
        Harness h(&m);
        const uint32_t g = h.AddGroup(2, 10);
        h.brain.Advance(0.0f);
        GuestGroupRecord& rec = *h.brain.Group(g);
        rec.behaviour = kBehaviourQueueing;
        rec.endeavour = kEndeavourGuestDestination;
        rec.target = 500;
        rec.waiting = 0;
        const uint64_t thoughtsBefore = h.brain.Thoughts().ParkCount();
        const int32_t first = boardedLast ? GroupOnRideMessage::kTurnedAway : GroupOnRideMessage::kBoarded;
        const int32_t second = boardedLast ? GroupOnRideMessage::kBoarded : GroupOnRideMessage::kTurnedAway;
        ASSERT_TRUE(GroupOnRideMessage::Post(m.messaging, g, 77, first, 0));
        ASSERT_TRUE(GroupOnRideMessage::Post(m.messaging, g, 77, second, 0));
        m.Deliver();
        SCOPED_TRACE(boardedLast ? "boarded last" : "turned away last");
        EXPECT_EQ(rec.behaviour, boardedLast ? kBehaviourOnRide : kBehaviourIdle);
        EXPECT_EQ(rec.endeavour, kEndeavourIdle) << "the turn-away leaves the endeavour either way";
        EXPECT_EQ(h.brain.Thoughts().ParkCount(), thoughtsBefore + 2);
    }

    Harness h(&m);
    const uint32_t g = h.AddGroup(3, 10);
    const uint32_t freed = h.AddGroup(1, 20);
    fLiteArray<EntityID> gone;
    gone.PushBack(20);
    h.brain.RemoveComponentFromEntities(gone);
    h.brain.Advance(0.0f);
    GuestGroupRecord& rec = *h.brain.Group(g);
    rec.behaviour = kBehaviourNavigating;
    rec.endeavour = kEndeavourWander;
    rec.target = 600;
    rec.waiting = 0;
    const GuestGroupRecord before = rec;
    h.added.clear();
    h.removed.clear();
    for (int32_t id : {-1, int32_t(freed), int32_t(h.brain.GroupTableSize())})
    {
        ASSERT_TRUE(GroupArrivedAtDestinationMessage::Post(m.messaging, id));
        ASSERT_TRUE(GroupExitedShopMessage::Post(m.messaging, id, 800));
        ASSERT_TRUE(GroupAbandonedQueueMessage::Post(m.messaging, id, 801));
        ASSERT_TRUE(GroupOnRideMessage::Post(m.messaging, uint32_t(id), 77, GroupOnRideMessage::kFinished, 0));
        ASSERT_TRUE(GroupOnRideMessage::Post(m.messaging, uint32_t(id), 77, GroupOnRideMessage::kTurnedAway, 0));
    }
    m.Deliver();
    EXPECT_EQ(rec.behaviour, before.behaviour);
    EXPECT_EQ(rec.endeavour, before.endeavour);
    EXPECT_EQ(rec.target, before.target);
    EXPECT_EQ(rec.history[0], 0u);
    EXPECT_FALSE(h.brain.Group(freed)->allocated);
    EXPECT_TRUE(h.added.empty() && h.removed.empty() && h.destroyed.empty());

    // The shop a group leaves is remembered first; the target stays.
    rec.behaviour = kBehaviourAtShop;
    ASSERT_TRUE(GroupExitedShopMessage::Post(m.messaging, int32_t(g), 800));
    m.Deliver();
    EXPECT_EQ(rec.behaviour, kBehaviourIdle);
    EXPECT_EQ(rec.history[0], 800u);
    EXPECT_EQ(rec.target, 600u);
}

// 'gdba' sets the registry's accessible flag: a destination registered inaccessible is found only
// once a message makes it accessible, and no longer once another takes that back.
TEST(GuestGroupActivities, AccessibilityMessagesOpenAndCloseADestinationToTheSearch)
{
    GuestMessaging m;
    GuestDestinationComponentManager destinations;
    destinations.SetMessaging(&m.messaging);
    destinations.SetPositions([](EntityID, fVector3& out) {
        out = fVector3(1.0f, 0.0f, 0.0f);
        return true;
    });
    destinations.Start();
    GuestDestinationSpec spec;
    spec.goalEntity = 40;
    spec.accessible = 0;
    destinations.AddDestination(30, spec);
    ASSERT_TRUE(destinations.SetArrivalEntity(30, 41));
    auto found = [&] {
        EntityID entities[GuestDestinationComponentManager::kMaxFound];
        const GuestDestinationRecord* records[GuestDestinationComponentManager::kMaxFound];
        return destinations.FindDestinationsNear(fVector3(0, 0, 0), 10.0f, entities, records);
    };
    EXPECT_EQ(found(), 0u);
    struct Step
    {
        EntityID destination;
        bool accessible;
        uint8_t flag;  // the registry's flag afterwards
    } steps[] = {{31, true, 0}, {30, true, 1}, {30, true, 1}, {31, false, 1}, {30, false, 0}, {30, true, 1}};
    for (const Step& step : steps)
    {
        ASSERT_TRUE(GuestDestinationBecameAccessibleMessage::Post(m.messaging, step.destination, step.accessible));
        const auto* posted = static_cast<const GuestDestinationBecameAccessibleMessage*>(
            m.Posted(GuestDestinationBecameAccessibleMessage::kCode)[0]);
        EXPECT_EQ(posted->destination, step.destination);
        EXPECT_EQ(posted->accessible, step.accessible ? 1 : 0);
        m.Deliver();
        EXPECT_EQ(destinations.FindDestination(30)->accessible, step.flag);
        EXPECT_EQ(found(), step.flag ? 1u : 0u);
    }
    destinations.Stop();
}

// A group turned away by a full queue stands at its door: were that destination its choice again,
// it would arrive and be turned away at once, frame after frame, for as long as the queue stays
// full. The choice after a refusal leaves the destination out; later ones may take it again.
// Here the kiosk is the only destination, its queue never has room, and the group arrives the
// moment it is sent there. Ten seconds of frames turn it away once per decision interval, not
// once every other frame.
TEST(GuestGroupActivities, AGroupTurnedAwayByAFullQueueDoesNotChooseItAgainAtOnce)
{
    GuestMessaging m;
    Harness h(&m);
    h.place = kFreeformFull;
    const EntityID kiosk = 500, goal = 501, arrival = 502;
    h.settings.needSatisfied[kNeedHappiness] = 2.0f;  // a third urgent at full happiness
    h.settings.needWeight[kNeedHappiness] = 1.0f;
    h.settings.searchRadius = 100.0f;
    h.destinations.SetPositions([](EntityID, fVector3& out) {
        out = fVector3(3.0f, 0.0f, 4.0f);
        return true;
    });
    GuestDestinationSpec spec;
    spec.kind = kDestinationFreeformOrShop;
    spec.accessible = 1;
    spec.goalEntity = goal;
    spec.needEffect[kNeedHappiness] = 0.25f;
    h.destinations.AddDestination(kiosk, spec);
    ASSERT_TRUE(h.destinations.SetArrivalEntity(kiosk, arrival));
    GuestBrainLinks& l = h.brain.Links();
    l.stayBase = 1.0e6f;  // a stay longer than the test
    l.chooseDestination = [&h](uint32_t, const GuestGroupRecord& group, const fVector3& from, GuestThoughtCollector* collector,
                               EntityID& out) {
        DestinationChoiceLinks choice;
        choice.settings = &h.settings;
        choice.destinations = &h.destinations;
        const GuestDestinationRecord* record = nullptr;
        const EntityID chosen = ChooseDestination(choice, group, from, collector, &record);
        out = record ? record->arrivalEntity : 0;
        return chosen;
    };
    // The crowd: a group sent to the kiosk is there at once.
    uint32_t sentToKiosk = 0;
    auto arriveIfKiosk = [&](uint32_t group, EntityID destination) {
        if (destination != arrival)
            return;
        ++sentToKiosk;
        ASSERT_TRUE(GroupArrivedAtDestinationMessage::Post(m.messaging, int32_t(group)));
    };
    l.setGroupCrowdDestination = arriveIfKiosk;
    const uint32_t g = h.AddGroup(2, 10);
    l.queueAddComponent = [&](EntityID guest, const char* component, const void* s, size_t, int64_t) {
        if (std::string(component) == "GuestInCrowd" && guest == 10)
            arriveIfKiosk(g, static_cast<const GuestInCrowdSpec*>(s)->destination);
    };
    h.brain.Advance(0.0f);  // the joining decision takes the group to the kiosk
    ASSERT_EQ(sentToKiosk, 1u);
    const GuestGroupRecord& rec = *h.brain.Group(g);
    EXPECT_EQ(rec.target, kiosk);

    m.Deliver();  // turned away
    EXPECT_EQ(rec.target, 0u);
    EXPECT_EQ(rec.history[0], kiosk);
    const uint64_t refusedThoughts = h.brain.Thoughts().ParkCount();
    h.brain.Advance(1.0f / 60.0f);  // the decision that follows the refusal
    EXPECT_EQ(sentToKiosk, 1u) << "the kiosk was chosen again at once";
    EXPECT_EQ(rec.endeavour, kEndeavourIdle);
    EXPECT_EQ(rec.refusedAt, 0u) << "one choice only";

    for (int frame = 0; frame < 600; ++frame)
    {
        h.brain.Advance(1.0f / 60.0f);
        m.Deliver();
    }
    // Every decision interval the kiosk is chosen again and the group turned away.
    EXPECT_GE(sentToKiosk, 2u) << "the kiosk is left out of one choice only";
    EXPECT_LE(sentToKiosk, 4u);
    EXPECT_LE(h.brain.Thoughts().ParkCount() - refusedThoughts, 2u * (sentToKiosk - 1)) << "one thought 33 a member a refusal";
}

// A group made again from a save with its shop counts once, at the first shop it reaches: its own
// (served where it stands, or into the freeform queue) or another. A group id allocated again
// does not carry the mark, and groups without one count nowhere.
TEST(GuestGroupActivities, AGroupLoadedWithItsShopIsCountedAtTheFirstShopItReaches)
{
    Harness h;
    h.Register(500, kDestinationFreeformOrShop, 0);
    h.Register(501, kDestinationFreeformOrShop, 0);
    const uint32_t own = h.AddGroup(2, 10), other = h.AddGroup(2, 20), queued = h.AddGroup(2, 30),
                   plain = h.AddGroup(2, 40), freed = h.brain.AllocateGroup();
    h.brain.NoteLoadedShopGroup(own, 500);
    h.brain.NoteLoadedShopGroup(other, 500);
    h.brain.NoteLoadedShopGroup(queued, 501);
    h.brain.NoteLoadedShopGroup(freed, 501);
    h.brain.NoteLoadedShopGroup(plain, 0);  // no shop: not a loaded shop group
    EXPECT_EQ(h.brain.LoadedShopGroups(), 4u);
    // The freed group's id comes back for a new group, without the mark.
    h.brain.Group(freed)->allocated = 0;
    bool reused = false;
    for (uint32_t n = 2 * h.brain.GroupTableSize(); n > 0 && !reused; --n)
        reused = h.brain.AllocateGroup() == freed;
    ASSERT_TRUE(reused);
    EXPECT_EQ(h.brain.Group(freed)->loadedShop, 0u);

    h.brain.JoinShop(own, 500);
    h.brain.JoinShop(other, 501);
    h.brain.JoinFreeformQueue(queued, 501);
    h.brain.JoinShop(plain, 500);
    EXPECT_EQ(h.brain.LoadedBackAtTheirShops(), 2u);
    EXPECT_EQ(h.brain.LoadedAtOtherShops(), 1u);
    // Each counts once.
    h.brain.JoinShop(own, 500);
    h.brain.JoinFreeformQueue(other, 500);
    EXPECT_EQ(h.brain.LoadedBackAtTheirShops(), 2u);
    EXPECT_EQ(h.brain.LoadedAtOtherShops(), 1u);
}
