// Shops on recording faces: the service's states in order with its animation and vendor calls,
// the counter places, the messages of a service, an unreachable shop mid-service, the removals of
// either component and a second vendor.
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"

#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Crowd/QuietCrowdAnimation.h"
#include "tests/Src/Game/Guests/GuestMoverTestWorld.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Game::Attractions;

namespace
{
// Takes one shop through whole services with a real queue, transforms and messages, while the
// animation, vendor, discomfort and guest sides are fakes that record what they are told. The
// fixture puts the queue on the shop's entity; AddShop and AddVendor then supply the two halves
// that a ready shop needs. Queue places a group in the line, and Step advances the shop, which
// takes the group, serves it and sends it to the exit. Transactions and Exits empty the message
// queues they read, so each call reports what has come since the one before.
constexpr EntityID kServedShop = 1, kServicePoint = 2, kExitPoint = 3, kShopQueuePlacement = 4, kShopVendor = 7, kShopVendorVisuals = 8;
// A guest's animation instance is its id plus this offset, so guest 100 appears in the recorded
// calls as "@1100".
constexpr EntityID kShopVisualsOffset = 1000;

struct CounterAnimation final : QuietCrowdAnimation
{
    std::vector<std::string> calls;  // "one-shot <name> @instance" / "base <name> @instance"
    // Reported for any instance. It stays 0 in these tests, so a one-shot never appears to be
    // still queued.
    uint32_t queued = 0;
    void SetBaseAnimation(uint32_t i, const SymbolHandle& name, float, bool, float, uint32_t) override
    {
        // A null name is recorded as "-", since its text must not be read.
        calls.push_back("base " + std::string(name.IsNull() ? "-" : name.GetText()) + " @" + std::to_string(i));
    }
    void QueueOneShotAnimation(uint32_t i, const SymbolHandle& name, float, bool, float) override
    {
        calls.push_back("one-shot " + std::string(name.IsNull() ? "-" : name.GetText()) + " @" + std::to_string(i));
    }
    uint32_t QueuedOneShotCount(uint32_t) override { return queued; }
};

// Knows one action class, two loop actions and one variable, matching the names the fixture puts
// into the settings. Anything else gives -1, so a wrong lookup shows up as a missing or wrong
// entry in the logs.
struct CounterVendor final : ShopVendorGraph
{
    const float* timer = nullptr;  // the shop's timer at each call
    std::vector<std::pair<int32_t, float>> loops;
    std::vector<float> waits;
    EntityID VendorVisuals(EntityID v) override { return v == kShopVendor ? kShopVendorVisuals : kNoEntity; }
    int32_t FindLoopAction(EntityID, const char* actionClass, const char* action) override
    {
        if (std::string(actionClass) != "Vendor")
            return -1;
        return std::string(action) == "Finish" ? 11 : std::string(action) == "Serve" ? 12 : -1;
    }
    int32_t FindVariable(EntityID, const char* name) override { return std::string(name) == "Wait" ? 5 : -1; }
    // Pairs the action with the fixture's copy of the timer. Step refreshes that copy after
    // Advance, so the time logged here is the one from the end of the previous step.
    void EnqueueLoopAction(EntityID, int32_t a) override { loops.emplace_back(a, timer ? *timer : 0.0f); }
    void SetVariable(EntityID, int32_t, float value) override { waits.push_back(value); }
};

struct DiscomfortLog final : FreeformQueueEntities
{
    EntityID next = 9000;
    // Holds the discs created and not yet destroyed; an empty list at the end of a service means
    // that nothing leaked.
    std::vector<EntityID> live;
    EntityID CreateDiscomfort(const fTransformQ&, float, float, int32_t) override
    {
        live.push_back(next);
        return next++;
    }
    void DestroyEntity(EntityID e) override { std::erase(live, e); }
};

// Lines a leaving group up behind the exit point, guest k at 0.5 * k m in depth, and notes the
// groups reported as served.
struct ServedGroups final : ShopGuestSide
{
    std::vector<uint32_t> groups;
    void LeaveOffsets(uint32_t, const EntityID*, uint32_t n, float (*offsets)[2]) override
    {
        for (uint32_t k = 0; k < n; ++k)
        {
            offsets[k][0] = 0.0f;
            offsets[k][1] = 0.5f * float(k);
        }
    }
    void GroupServed(uint32_t group, EntityID) override { groups.push_back(group); }
};

// The shop manager is declared after the services it points to, so it is destroyed before them.
struct Shops : ::testing::Test
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    MapGuestWorld guests;
    CounterAnimation animation;
    CounterVendor vendor;
    DiscomfortLog entities;
    ServedGroups served;
    Game::Staff::StaffDataComponentManager staff;
    FreeformQueueComponentManager queues;
    ShopInteractionComponentManager shops;
    ShopInteractionVendorComponentManager vendors;
    EntityID nextGuest = 100;

    Shops()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        // The counter faces +Z at the origin; the exit lies on its +X side.
        const std::pair<EntityID, fVector3> points[] = {
            {kServicePoint, fVector3(0.0f, 0.0f, 0.0f)}, {kExitPoint, fVector3(3.0f, 0.0f, 0.0f)}, {kShopQueuePlacement, fVector3(0.0f, 0.0f, -2.0f)}};
        for (const auto& [e, at] : points)
        {
            TransformSpec spec;
            spec.position = at;
            EXPECT_TRUE(transforms.AddComponentToEntity(e, spec, nullptr));
        }
        guests.visualsOffset = kShopVisualsOffset;
        // The queue gets no entity service, so the discs counted in entities.live come from the
        // counter alone.
        queues.SetServices(&messaging, &transforms, nullptr);
        queues.Mover().Init(&guests, nullptr, nullptr);
        FreeformQueueSpec queue{3, 4, kNoEntity, kShopQueuePlacement};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{kServedShop, &queue});
        EXPECT_TRUE(queues.AddComponentsToEntities(batch, nullptr));

        // These two values belong to the vendor's visuals entity, not to the vendor. Finding 3 and
        // 4 in a transaction shows that the shop went through VendorVisuals to reach them.
        Game::Staff::StaffDataSpec attributes{3, 4};
        Entity::NativeAddBatch staffBatch;
        staffBatch.PushBack(Entity::AddComponentRequest<const void*>{kShopVendorVisuals, &attributes});
        EXPECT_TRUE(staff.AddComponentsToEntities(staffBatch, nullptr));

        shops.SetServices(&messaging, &transforms, &queues, &entities, &served, &vendor, &animation, &staff);
        shops.Mover().Init(&guests, &animation, nullptr);
        ShopInteractionSettings settings;
        settings.vendorActionClass = fStringA("Vendor");
        settings.finishLoopActionName = fStringA("Finish");
        settings.serveLoopActionName = fStringA("Serve");
        settings.waitVariableName = fStringA("Wait");
        // With the 10 s that AddVendor passes, the finishing action is due at 10 - 2 = 8 s.
        settings.finishLeadTime = 2.0f;
        ShopInteractionAnimEntry entry;
        const char* names[] = {"Start", "Wait", "End", "GroupWait", "Unused", "TurnLeft", "TurnRight"};
        // The texts follow the order of the name indices, so the recorded strings tell which slot
        // was played.
        for (uint32_t n = 0; n < ShopInteractionAnimEntry::kNameCount; ++n)
            entry.names[n] = SymbolHandle(names[n]);
        // Values are set for the right turn alone because the exit lies on the counter's +X side,
        // which is the turn the service test expects.
        entry.leaveOffsetRight[0] = 0.2f;
        entry.turnTimeRight = 0.5f;
        settings.entries.push_back(entry);
        shops.SetSettings(settings);
        vendors.SetShops(&shops);
        shops.Start();
        // Connects the vendor's log to the copy that Step maintains; the pointer stays valid as
        // both are members of this fixture.
        vendor.timer = &timer;
    }
    ~Shops() override
    {
        shops.Stop();
        Drop();
    }
    // Adds just the shop half. The queue is already on the same entity, and without a vendor the
    // shop stays not ready.
    void AddShop()
    {
        ShopInteractionSpec spec{kServicePoint, kExitPoint};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{kServedShop, &spec});
        ASSERT_TRUE(shops.AddComponentsToEntities(batch, nullptr));
    }
    // Returns the manager's verdict instead of asserting, because one test expects a refusal and
    // reads its error text.
    bool AddVendor(EntityID v, fStringA* error = nullptr)
    {
        ShopInteractionVendorSpec spec{kServedShop, 10.0f, 0.0f};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{v, &spec});
        return vendors.AddComponentsToEntities(batch, error);
    }
    // Starts the guests 0.4 m apart between the queue's placement and the counter, so the walks
    // stay short. The manager has to accept the group, or the ASSERT reports it.
    void Queue(uint32_t group, uint32_t n)
    {
        std::vector<EntityID> ids;
        for (uint32_t k = 0; k < n; ++k)
        {
            ids.push_back(nextGuest);
            guests.at[nextGuest++] = fTransformQ{fQuaternion::Identity(), fVector3(0.4f * float(k) - 0.8f, 0.0f, -1.5f)};
        }
        ASSERT_TRUE(queues.AddGroupToQueue(kServedShop, group, ids.data(), n, -1));
    }
    Messaging::Queue& QueueOf(uint32_t code) { return messaging.GetQueue(messaging.FindType(code)->typeIndex); }
    // The 'stoc' kinds and the 'gres' count posted since the last call.
    std::vector<int32_t> Transactions()
    {
        Messaging::Queue& q = QueueOf(Game::Guests::ShopTransactionOccuringMessage::kCode);
        std::vector<int32_t> kinds;
        for (uint64_t i = 0; i < q.WriteBuffer().Count(); ++i)
        {
            const auto* m = static_cast<const Game::Guests::ShopTransactionOccuringMessage*>(q.WriteBuffer()[i]);
            EXPECT_EQ(m->shop, kServedShop);
            EXPECT_EQ(m->vendorAttributeA, 3);
            EXPECT_EQ(m->vendorAttributeB, 4);
            kinds.push_back(m->kind);
        }
        q.SwapBuffers();
        q.ReleaseReadBuffer();
        return kinds;
    }
    uint64_t Exits()
    {
        Messaging::Queue& q = QueueOf(Game::Guests::GroupExitedShopMessage::kCode);
        const uint64_t n = q.WriteBuffer().Count();
        q.SwapBuffers();
        q.ReleaseReadBuffer();
        return n;
    }
    void Drop()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    // Dereferences the shop's record, so it may be called only while the shop or its vendor
    // component exists.
    uint8_t State() { return shops.FindShop(kServedShop)->state; }
    float timer = 0.0f;
    // The timer copy is taken after Advance and falls back to 0 when the shop's record is gone.
    void Step(float dt = 0.1f)
    {
        shops.Advance(dt);
        timer = shops.FindShop(kServedShop) ? shops.FindShop(kServedShop)->timer : 0.0f;
    }
};
} // namespace

TEST_F(Shops, AServiceRunsItsStatesInOrderFromTheQueueToTheExit)
{
    AddShop();
    ASSERT_TRUE(AddVendor(kShopVendor));
    Step();
    EXPECT_EQ(State(), ShopInteractionComponentManager::kReady);
    EXPECT_TRUE(Transactions().empty()) << "an empty queue: nothing happens";
    Queue(4, 5);

    // Begins with the ready state, so the loop below can tell "not started yet" from "back to
    // ready" by the length of the list.
    std::vector<int> states{State()};
    std::vector<int32_t> stoc;
    std::vector<size_t> gresAtStoc;  // exits seen when each 'stoc' came
    uint64_t exits = 0;
    std::vector<fVector3> atCounter;
    // Stops when the shop is ready again after having left that state; the cap of 2000 steps, or
    // 200 s, turns a stuck service into a failure instead of a hang.
    for (int frame = 0; frame < 2000 && !(states.size() > 1 && states.back() == ShopInteractionComponentManager::kReady); ++frame)
    {
        Step();
        // Exits are counted before the transactions of the same step, so an exit posted in the
        // same step as a 'stoc' is already included in the number stored with it.
        exits += Exits();
        for (int32_t k : Transactions())
        {
            stoc.push_back(k);
            gresAtStoc.push_back(size_t(exits));
        }
        // Looks once per step, so the expected list also requires that no state is entered and
        // left within a single step.
        if (State() != states.back())
            states.push_back(State());
        // Takes the positions at the first serving step, while the group still stands at the
        // counter; by the end of the loop the guests are at the exit.
        if (State() == ShopInteractionComponentManager::kServeLoop && atCounter.empty())
            for (EntityID g = 100; g < 105; ++g)
                atCounter.push_back(guests.at[g].position);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 1}));
    EXPECT_EQ(stoc, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(gresAtStoc, (std::vector<size_t>{0, 0, 1})) << "'gres' comes with the end of the service";
    EXPECT_EQ(served.groups, (std::vector<uint32_t>{4}));
    EXPECT_EQ(shops.GroupsServed(), 1u);
    EXPECT_EQ(shops.GroupsSentAway(), 0u) << "a served group that leaves was not sent away";
    EXPECT_EQ(shops.GroupsAtCounters(), 0u);

    // Row 0 at lateral 0, -0.6, +0.6; row 1 at -0.3 and +0.3, 0.3 m behind.
    const float expected[5][2] = {{0.0f, 0.0f}, {-0.6f, 0.0f}, {0.6f, 0.0f}, {-0.3f, -0.3f}, {0.3f, -0.3f}};
    ASSERT_EQ(atCounter.size(), 5u);
    // Searches all guests for each place, because which guest gets which place is not part of the
    // expectation.
    for (const auto& e : expected)
    {
        bool found = false;
        for (const fVector3& p : atCounter)
            found = found || (std::fabs(p.X() - e[0]) < 1e-3f && std::fabs(p.Z() - e[1]) < 1e-3f);
        EXPECT_TRUE(found) << "no guest at (" << e[0] << ", " << e[1] << ")";
    }

    // The group gathers at the exit in its formation (offsets 0.5 m apart in depth).
    std::vector<float> depths;
    for (EntityID g = 100; g < 105; ++g)
    {
        EXPECT_NEAR(guests.at[g].position.X(), 3.0f, 1e-2f);
        depths.push_back(guests.at[g].position.Z());
    }
    // Sorted because the guests may take the formation's offsets in any order; the five depths
    // have to be 0, 0.5, 1, 1.5 and 2.
    std::sort(depths.begin(), depths.end());
    for (size_t k = 0; k < depths.size(); ++k)
        EXPECT_NEAR(depths[k], 0.5f * float(k), 1e-2f);

    // The vendor serves, counts its wait down from about 8 and finishes once the timer reaches 8.
    ASSERT_EQ(vendor.loops.size(), 2u);
    EXPECT_EQ(vendor.loops[0].first, 12);
    EXPECT_EQ(vendor.loops[1].first, 11);
    // The lower bound holds although the logged time is one step old; the upper one leaves room
    // for the 0.1 s steps.
    EXPECT_GE(vendor.loops[1].second, 8.0f);
    EXPECT_LT(vendor.loops[1].second, 8.0f + 0.25f);
    ASSERT_FALSE(vendor.waits.empty());
    // The first value is written after one step of 0.1 s: 10 - 2 - 0.1 = 7.9.
    EXPECT_NEAR(vendor.waits.front(), 7.9f, 1e-4f);
    // Sorted when read backwards means that the wait never rises from one call to the next.
    EXPECT_TRUE(std::is_sorted(vendor.waits.rbegin(), vendor.waits.rend()));
    EXPECT_GT(vendor.waits.back(), 0.0f);

    // The first guest starts, waits and ends at the counter, then turns right; the others wait.
    const GuestAtShopRecord* none = shops.FindGuest(100);
    EXPECT_EQ(none, nullptr) << "the guests' records go with the service";
    EXPECT_TRUE(entities.live.empty()) << "the counter's discomfort is destroyed";
    // Matches the whole recorded string, so kind, name and instance all have to agree.
    auto count = [&](const std::string& call) { return std::count(animation.calls.begin(), animation.calls.end(), call); };
    int firsts = 0;
    for (EntityID g = 100; g < 105; ++g)
    {
        const std::string at = " @" + std::to_string(g + kShopVisualsOffset);
        // The guest with the start animation is the group's first; the loop finds it by its calls
        // rather than assuming it is guest 100.
        if (count("one-shot Start" + at) == 1)
        {
            ++firsts;
            EXPECT_EQ(count("base Wait" + at), 1);
            EXPECT_EQ(count("one-shot End" + at), 1);
        }
        else
            EXPECT_EQ(count("base GroupWait" + at), 1);
        EXPECT_EQ(count("one-shot TurnRight" + at), 1);
    }
    EXPECT_EQ(firsts, 1);
}

TEST_F(Shops, AShopThatBecomesUnreachableWhileWaitingReleasesItsGroupWithoutALeave)
{
    AddShop();
    ASSERT_TRUE(AddVendor(kShopVendor));
    Queue(2, 3);
    // Steps as far as the waiting state, in which the group is at the counter and its purchase has
    // not happened.
    for (int frame = 0; frame < 2000 && State() != ShopInteractionComponentManager::kWaiting; ++frame)
        Step();
    ASSERT_EQ(State(), ShopInteractionComponentManager::kWaiting);
    EXPECT_EQ(entities.live.size(), 1u);
    // Also empties the transaction queue, so the later check for no transactions covers just the
    // time after the interruption.
    EXPECT_EQ(Transactions(), (std::vector<int32_t>{0}));
    EXPECT_EQ(shops.GroupsAtCounters(), 1u);
    ASSERT_TRUE(Game::Guests::GuestDestinationBecameAccessibleMessage::Post(messaging, kServedShop, false));
    Messaging::Queue& gdba = QueueOf(Game::Guests::GuestDestinationBecameAccessibleMessage::kCode);
    gdba.SwapBuffers();
    // The shop reacts inside this call: the exit, the removed records and the state are checked
    // before another Step runs.
    gdba.DeliverToReceiverList(Messaging::ReceiverKind::Any);
    gdba.ReleaseReadBuffer();
    EXPECT_EQ(Exits(), 1u);
    EXPECT_EQ(shops.FindGuest(100), nullptr);
    EXPECT_TRUE(entities.live.empty());
    // Ready and not kNotReady, since both the shop and its vendor are still there and just the
    // service has ended.
    EXPECT_EQ(State(), ShopInteractionComponentManager::kReady);
    // Another 5 s, so a leftover of the cancelled service would have time to post a transaction or
    // report the group as served.
    for (int frame = 0; frame < 50; ++frame)
        Step();
    EXPECT_TRUE(Transactions().empty()) << "no 'stoc' 3, and the queue is empty";
    EXPECT_TRUE(served.groups.empty());
    EXPECT_EQ(shops.GroupsSentAway(), 1u) << "the group ended without its purchase step";
    EXPECT_EQ(shops.GroupsAtCounters(), 0u);
    EXPECT_EQ(shops.GroupsServed(), 0u);
}

TEST_F(Shops, ASecondVendorFailsAndEitherComponentAloneLeavesTheShopNotReady)
{
    // Adding the vendor first already creates the shop's record, which is why State can be read
    // before AddShop.
    ASSERT_TRUE(AddVendor(kShopVendor));
    EXPECT_EQ(State(), ShopInteractionComponentManager::kNotReady) << "a vendor without its shop";
    AddShop();
    EXPECT_EQ(State(), ShopInteractionComponentManager::kReady);
    fStringA error;
    EXPECT_FALSE(AddVendor(kShopVendor + 100, &error));
    EXPECT_STREQ(error.CStr(), "Adding multiple vendors to shop entity 1.");
    // The refused second vendor must not displace the first.
    EXPECT_EQ(shops.FindShop(kServedShop)->vendor, kShopVendor);

    fLiteArray<EntityID> shop;
    shop.PushBack(kServedShop);
    shops.RemoveComponentFromEntities(shop);
    ASSERT_NE(shops.FindShop(kServedShop), nullptr) << "kept for the vendor";
    EXPECT_EQ(State(), ShopInteractionComponentManager::kNotReady);
    // The kept record still names its vendor, so putting the shop half back is enough to make it
    // ready again.
    AddShop();
    EXPECT_EQ(State(), ShopInteractionComponentManager::kReady);

    // A vendor leaving mid-service ends the service as the shop's removal does.
    Queue(3, 2);
    // One step takes the waiting group from the queue and starts its walk, so the removal below
    // hits a running service.
    Step();
    ASSERT_EQ(State(), ShopInteractionComponentManager::kWalkingToCounter);
    fLiteArray<EntityID> v;
    v.PushBack(kShopVendor);
    vendors.RemoveComponentFromEntities(v);
    EXPECT_EQ(Exits(), 1u);
    EXPECT_EQ(State(), ShopInteractionComponentManager::kNotReady);
    EXPECT_TRUE(entities.live.empty());
    shops.RemoveComponentFromEntities(shop);
    // With the vendor gone as well, nothing holds the record any longer and it disappears along
    // with the shop component.
    EXPECT_EQ(shops.FindShop(kServedShop), nullptr);
}
