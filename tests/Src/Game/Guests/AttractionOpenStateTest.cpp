/*
 * These tests drive an attraction open-state manager through its counter and request methods and
 * compare the derived state, access flags, ability flags and posted messages with a table written
 * out here. The manager posts into a private messaging instance whose write buffers the fixture
 * reads directly, so a test sees a message without any consumer running. Messages pile up until
 * they are dropped, which is why the checks empty the queues between steps. The first tests run on
 * one thread; the last two call the manager from several threads at once and judge the records
 * after those threads have joined.
 */
#include "Src/Game/Guests/AttractionOpenState.h"

#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

using namespace Game::Guests;

namespace
{
// Member order matters: the messaging manager is built on the registry inside `types`, and members
// are destroyed in reverse, so `states` goes first and the registry last.
struct AttractionOpenStates : ::testing::Test
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    AttractionOpenStateComponentManager states;

    AttractionOpenStates()
    {
        messaging.Init();
        states.SetMessaging(&messaging);
    }
    // The body runs before the members are destroyed, so messages still queued are released while
    // their queues and types exist.
    ~AttractionOpenStates() override { Drop(); }

    // Reads the buffer still being written, without swapping it. Calling it twice gives the same
    // messages twice; only Drop removes them.
    std::vector<OpenStateChangedMessage> Posted()
    {
        std::vector<OpenStateChangedMessage> out;
        const MessageTypeInfo* type = messaging.FindType(OpenStateChangedMessage::kCode);
        const Messaging::MessageBatch& b = messaging.GetQueue(type->typeIndex).WriteBuffer();
        for (uint64_t i = 0; i < b.Count(); ++i)
        {
            // The cast relies on the queue at this type's index holding this message type alone.
            const auto* m = static_cast<const OpenStateChangedMessage*>(b[i]);
            // Copied field by field into a message of its own, so the result stays usable after
            // Drop has released the queue's memory.
            OpenStateChangedMessage copy(*type);
            copy.entity = m->entity;
            copy.state = m->state;
            copy.guestAccessFlags = m->guestAccessFlags;
            copy.abilityFlags = m->abilityFlags;
            out.push_back(copy);
        }
        return out;
    }
    // Counts and then empties, so each call answers for what was posted since the one before.
    size_t TakeCount()
    {
        const size_t n = Posted().size();
        Drop();
        return n;
    }
    // The swap turns the written messages into the read buffer, and the release then lets them go.
    // It covers the queues of all types, not just the open-state one.
    void Drop()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    void AddComponent(EntityID e, uint8_t requested)
    {
        // The batch keeps the address of the parameter `requested`, which is valid only until this
        // function returns.
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &requested});
        EXPECT_TRUE(states.AddComponentsToEntities(batch, nullptr));
    }
};

// Reference of the derived state and flags from the counters and the request.
std::tuple<int32_t, uint32_t, uint32_t> Expected(int32_t requested, int32_t entrances, int32_t exits, int32_t noOpen,
                                                 int32_t noTesting, int32_t noGuests)
{
    // Counters are compared with zero, not by sign: -1 entrances count as having one, and -1
    // no-guests reasons still block.
    const bool blocked = entrances == 0 || exits == 0 || noGuests != 0 || noOpen != 0;
    // Testing ignores `blocked` and asks only for no no-testing reason, so a ride without an exit
    // can be tested but not opened. A request of 3 matches no case and gives state 0.
    int32_t state = requested == 0 ? 1 : requested == 1 ? (noTesting == 0 ? 2 : 1) : requested == 2 ? (blocked ? 1 : 3) : 0;
    // Bits: 1 for an entrance, 2 for an exit, 4 for no no-guests reason. Opened with one of each
    // and no reasons this is 7. Without the exit it is 5, and the closed state then takes away bit
    // 1, leaving 4.
    uint32_t access = (entrances != 0 ? 1u : 0u) | (exits != 0 ? 2u : 0u) | (noGuests == 0 ? 4u : 0u);
    if (state == 1)
        access &= ~1u;
    // Testing keeps only the exit bit: 7 becomes 2.
    if (state == 2)
        access &= ~5u;
    // Ability comes from the counters alone, whatever is requested: a closed ride with an
    // entrance, an exit and no reasons still has 3.
    const uint32_t ability = (blocked ? 0u : 2u) | (noTesting == 0 ? 1u : 0u);
    return {state, access, ability};
}
} // namespace

TEST_F(AttractionOpenStates, EveryRequestOverSmallCountersMatchesTheTableWithOneMessagePerVisibleChange)
{
    // Each combination takes a new entity, so its counters start at zero and the 648 combinations
    // can share one manager.
    EntityID next = 1;
    for (int32_t requested = 0; requested <= 3; ++requested)
        for (int32_t entrances = -1; entrances <= 1; ++entrances)
            for (int32_t exits = -1; exits <= 1; ++exits)
                for (int32_t noOpen = -1; noOpen <= 1; ++noOpen)
                    for (int32_t noTesting = 0; noTesting <= 1; ++noTesting)
                        for (int32_t noGuests = -1; noGuests <= 1; ++noGuests)
                        {
                            const EntityID e = next++;
                            AddComponent(e, uint8_t(requested));
                            EXPECT_EQ(TakeCount(), 0u) << "adding the component posts nothing";
                            // A positive n calls `add` n times, a negative one calls `remove` as
                            // often, and zero calls neither. With counts from -1 to 1 a step is at
                            // most one call, so it can owe at most one message.
                            auto apply = [&](int32_t n, void (AttractionOpenStateComponentManager::*add)(EntityID),
                                             void (AttractionOpenStateComponentManager::*remove)(EntityID)) {
                                for (int32_t i = 0; i < n; ++i)
                                    (states.*add)(e);
                                for (int32_t i = 0; i > n; --i)
                                    (states.*remove)(e);
                            };
                            using M = AttractionOpenStateComponentManager;
                            // Each step: one message exactly when state or flags changed.
                            auto stepChecked = [&](auto&& step) {
                                // The values are copied before the step because the step changes
                                // this same record; comparing through the pointer afterwards would
                                // find no difference.
                                const AttractionOpenState* r = states.Find(e);
                                const auto before = std::make_tuple(r->state.load(), r->guestAccessFlags.load(),
                                                                    r->abilityFlags.load());
                                step();
                                const auto after = std::make_tuple(r->state.load(), r->guestAccessFlags.load(),
                                                                   r->abilityFlags.load());
                                // TakeCount also empties the queues, so the next step starts from
                                // none.
                                EXPECT_EQ(TakeCount(), before != after ? 1u : 0u);
                            };
                            stepChecked([&] { apply(entrances, &M::AddEntrance, &M::RemoveEntrance); });
                            stepChecked([&] { apply(exits, &M::AddExit, &M::RemoveExit); });
                            stepChecked([&] { apply(noOpen, &M::AddNoOpenReason, &M::RemoveNoOpenReason); });
                            stepChecked([&] { apply(noTesting, &M::AddNoTestingReason, &M::RemoveNoTestingReason); });
                            stepChecked([&] { apply(noGuests, &M::AddNoGuestsReason, &M::RemoveNoGuestsReason); });
                            const auto [state, access, ability] = Expected(requested, entrances, exits, noOpen, noTesting, noGuests);
                            const AttractionOpenState* r = states.Find(e);
                            SCOPED_TRACE(testing::Message() << "req " << requested << " ent " << entrances << " ex "
                                                            << exits << " no " << noOpen << " nt " << noTesting
                                                            << " ng " << noGuests);
                            EXPECT_EQ(r->state.load(), state);
                            EXPECT_EQ(r->guestAccessFlags.load(), access);
                            EXPECT_EQ(r->abilityFlags.load(), ability);
                            // For request 3 the state is 0, and all three of these questions must
                            // answer false.
                            EXPECT_EQ(states.IsOpen(e), state == 3);
                            EXPECT_EQ(states.IsTesting(e), state == 2);
                            EXPECT_EQ(states.IsClosed(e), state == 1);
                            EXPECT_EQ(states.CanBeOpened(e), (ability & 2u) != 0);
                            EXPECT_EQ(states.CanBeTested(e), (ability & 1u) != 0);
                            // The request is kept as given even where the counters hold the ride
                            // closed.
                            EXPECT_EQ(states.GetPlayerRequestedOpenState(e), requested);
                            // Every request on top: the table again, and a repeat posts nothing.
                            for (int32_t again = 0; again <= 2; ++again)
                            {
                                // The counters stay as they are from here on, so only the request
                                // decides what changes.
                                stepChecked([&] {
                                    if (again == 0)
                                        states.CloseAttraction(e);
                                    else if (again == 1)
                                        states.TestAttraction(e);
                                    else
                                        states.OpenAttraction(e);
                                });
                                EXPECT_EQ(r->state.load(),
                                          std::get<0>(Expected(again, entrances, exits, noOpen, noTesting, noGuests)));
                                // Only round 2 repeats its request. In the other rounds the step
                                // is empty and must find no message.
                                stepChecked([&] {
                                    if (again == 2)
                                        states.OpenAttraction(e);
                                });
                            }
                        }
}

TEST_F(AttractionOpenStates, TheMissingExitOpensTheRideAndTheMessageCarriesTheNewFlags)
{
    const EntityID ride = 7;
    // No component was added for this ride: the first counter call makes its record.
    states.AddEntrance(ride);
    Drop();
    states.OpenAttraction(ride);
    EXPECT_TRUE(states.IsClosed(ride));
    EXPECT_FALSE(states.CanBeOpened(ride));
    // The closed state hides the entrance bit and the missing exit leaves its own bit clear.
    EXPECT_EQ(states.GuestAccessFlags(ride) & 3u, 0u);
    Drop();
    // The open request was stored while the ride was blocked, so the exit alone opens it, with no
    // second OpenAttraction.
    states.AddExit(ride);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].entity, ride);
    EXPECT_EQ(posted[0].state, kOpenStateOpen);
    // 3 is can be opened (2) plus can be tested (1); the 7 below is entrance, exit and guests
    // allowed (1 + 2 + 4).
    EXPECT_EQ(posted[0].abilityFlags, 3u);
    EXPECT_EQ(posted[0].guestAccessFlags, 7u);
}

TEST_F(AttractionOpenStates, AnEntityWithoutARecordAnswersFalseAndZeroAndGetsNone)
{
    EXPECT_FALSE(states.IsOpen(99));
    // Having no record is not the same as closed: this is false too, and asking must not create a
    // record.
    EXPECT_FALSE(states.IsClosed(99));
    EXPECT_FALSE(states.IsTesting(99));
    EXPECT_FALSE(states.CanBeOpened(99));
    EXPECT_EQ(states.GetPlayerRequestedOpenState(99), 0);
    EXPECT_FALSE(states.HasRecord(99));
    AddComponent(5, 2);
    EXPECT_TRUE(states.HasRecord(5));
    fLiteArray<EntityID> gone;
    gone.PushBack(5);
    // Entity 6 never had a record, so the removal also meets an id it cannot find.
    gone.PushBack(6);
    states.RemoveComponentFromEntities(gone);
    EXPECT_FALSE(states.HasRecord(5));
}

// Eight threads adding and removing reasons and entrances on shared rides end with every counter
// back at its start and the derived state consistent with it.
TEST_F(AttractionOpenStates, EightThreadsAddingAndRemovingReasonsEndBalanced)
{
    const EntityID rides[3] = {11, 12, 13};
    for (EntityID ride : rides)
    {
        // One entrance, one exit and an open request: the ride is open whenever no reason is held
        // against it.
        states.AddEntrance(ride);
        states.AddExit(ride);
        states.OpenAttraction(ride);
    }
    Drop();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i)
            {
                // Threads whose numbers differ by a multiple of 3 walk the rides in step, so the
                // same record is changed from several threads at once.
                const EntityID ride = rides[(t + i) % 3];
                // A fresh entity as well: records are made while others are looked up.
                const EntityID fresh = EntityID(1000 + t * 1000 + i);
                states.AddNoOpenReason(ride);
                states.AddNoGuestsReason(ride);
                // This reason is never taken back; the fresh ids run from 1000 to 8399, clear of
                // the rides, and are not checked.
                states.AddNoGuestsReason(fresh);
                (void)states.IsOpen(ride);
                states.RemoveNoGuestsReason(ride);
                states.RemoveNoOpenReason(ride);
                states.AddEntrance(ride);
                states.RemoveEntrance(ride);
            }
        });
    for (auto& t : threads)
        t.join();
    // Read only after the joins, when no thread can change a counter any more.
    for (EntityID ride : rides)
    {
        const AttractionOpenState* r = states.Find(ride);
        EXPECT_EQ(r->noOpenReasons.load(), 0);
        EXPECT_EQ(r->noGuestsReasons.load(), 0);
        // The one left is the entrance added before the threads started.
        EXPECT_EQ(r->entranceCount.load(), 1);
        // The last Update may have run before another thread's last step: one more settles it.
        states.OpenAttraction(ride);
        EXPECT_TRUE(states.IsOpen(ride));
    }
    Drop();
}

// A ride's component removed and added again while other threads change its reasons and read its
// state: each of them keeps the record it holds alive to the end of its call, and the ride's record
// works as a new one afterwards (the sanitizer builds see any use of a freed record).
TEST_F(AttractionOpenStates, RemovingTheComponentWhileReasonsChangeFreesNoRecordInUse)
{
    constexpr EntityID kRide = 21;
    AddComponent(kRide, kAttractionOpen);
    // Counts the threads still working; each lowers it as its last act.
    std::atomic<int> running{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
            {
                // The record can be replaced between any two of these calls, so an add may land on
                // the old record and its matching remove on the new one.
                states.AddNoOpenReason(kRide);
                (void)states.IsOpen(kRide);
                (void)states.GuestAccessFlags(kRide);
                states.RemoveNoOpenReason(kRide);
                states.AddEntrance(kRide);
                states.RemoveEntrance(kRide);
            }
            running.fetch_sub(1);
        });
    fLiteArray<EntityID> ride;
    ride.PushBack(kRide);
    uint32_t cycles = 0;
    // Goes on while any thread works, and for at least 8 cycles even if the threads finish early.
    while (running.load() > 0 || cycles < 8)
    {
        states.RemoveComponentFromEntities(ride);
        AddComponent(kRide, kAttractionOpen);
        ++cycles;
    }
    for (auto& t : threads)
        t.join();
    Drop();
    // The threads may have left uneven counters on the current record, so it is dropped and a new
    // one made before the final check.
    states.RemoveComponentFromEntities(ride);
    EXPECT_FALSE(states.HasRecord(kRide));
    AddComponent(kRide, kAttractionOpen);
    // The component already carried the open request, so an entrance and an exit are enough to
    // open the ride.
    states.AddEntrance(kRide);
    states.AddExit(kRide);
    EXPECT_TRUE(states.IsOpen(kRide));
    Drop();
}
