// Triggers: registration and reference counts, delivery passes, changes made by inputs during
// delivery, timers and filters.
#include "kestro/src/core/world/TriggerComponentManagers.h"
#include "kestro/src/core/world/TriggerManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using Messaging::Triggers::Manager;
using Messaging::Triggers::MakeCallable;

namespace
{
// An input that runs a std::function (so that tests can change the manager from inside a call).
TriggerHandle Listen(Manager& m, EntityID e, const char* name, std::function<void()> f)
{
    // The std::function is copied into the callable, so it outlives this call. Whatever f captured
    // by reference must still live until the last delivery.
    auto c = MakeCallable([f](int64_t) { f(); });
    return m.RegisterTriggerInput(e, name, &c);
}
} // namespace

TEST(TriggerManager, ReferenceCountsKeepTheTriggerUntilItsLastUser)
{
    Manager m;
    const TriggerHandle out1 = m.RegisterTriggerOutput(7, "Open");
    const TriggerHandle out2 = m.RegisterTriggerOutput(7, "Open");
    const TriggerHandle in = Listen(m, 7, "Open", [] {});
    EXPECT_EQ(out1, out2);
    // The upper half of a handle identifies the trigger, so an input and an output with the same
    // entity and name agree there.
    EXPECT_EQ(in >> 32, out1 >> 32);
    // Inputs and outputs count alike: two outputs and one input make three users.
    EXPECT_EQ(m.ReferenceCount(7, "Open"), 3u);
    const TriggerHandle other = m.RegisterTriggerOutput(8, "Open");
    // The name alone does not identify a trigger. The same name on another entity is a separate
    // one.
    EXPECT_NE(other >> 32, out1 >> 32);

    m.UnregisterTriggerInput(in);
    EXPECT_EQ(m.ReferenceCount(7, "Open"), 2u);
    m.UnregisterTriggerInput(in);  // repeated unregistration is ignored
    EXPECT_EQ(m.ReferenceCount(7, "Open"), 2u);
    m.UnregisterTriggerOutput(out1);
    m.UnregisterTriggerOutput(out2);
    // The last user takes the trigger with it, leaving only the one on entity 8.
    EXPECT_EQ(m.ReferenceCount(7, "Open"), 0u);
    EXPECT_EQ(m.ReferenceCount(8, "Open"), 1u);
    EXPECT_EQ(m.TriggerCount(), 1u);
    EXPECT_EQ(m.ListenerCount(), 0u);
}

TEST(TriggerManager, EmptyNamesGiveNoHandleAndFirstIdsAreTwo)
{
    Manager m;
    EXPECT_EQ(m.RegisterTriggerOutput(1, nullptr), 0u);
    EXPECT_EQ(m.RegisterTriggerOutput(1, ""), 0u);
    EXPECT_EQ(Listen(m, 1, "", [] {}), 0u);
    const TriggerHandle in = Listen(m, 1, "A", [] {});
    // Trigger id 2 in the upper half and listener id 2 in the lower. The three refused
    // registrations above used up no ids.
    EXPECT_EQ(in, (TriggerHandle(2) << 32) | 2);
    // Handle 0 is what a refused registration returns, so it can be submitted without a check and
    // queues nothing.
    m.SubmitTrigger(0);
    EXPECT_EQ(m.PendingCount(), 0u);
}

TEST(TriggerManager, ChainsSettleInOneDeliveryInFiringOrder)
{
    Manager m;
    std::vector<std::string> calls;
    const TriggerHandle a = m.RegisterTriggerOutput(1, "A");
    const TriggerHandle b = m.RegisterTriggerOutput(1, "B");
    const TriggerHandle c = m.RegisterTriggerOutput(1, "C");
    // Submits C from inside the delivery of A, so C joins a later pass of the same DeliverTriggers
    // call.
    Listen(m, 1, "A", [&] {
        calls.push_back("A");
        m.SubmitTrigger(c);
    });
    Listen(m, 1, "B", [&] { calls.push_back("B"); });
    Listen(m, 1, "C", [&] { calls.push_back("C"); });
    m.SubmitTrigger(a);
    m.SubmitTrigger(b);
    m.SubmitTrigger(a);
    m.DeliverTriggers();
    // The first pass runs A, B, A as submitted, without merging the repeated A. Each A submitted
    // one C, so the second pass runs C twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "A", "C", "C"}));
    EXPECT_EQ(m.PendingCount(), 0u);
}

TEST(TriggerManager, ManyDistinctNamesAllConnectAndNamesPastTheHandlesAreRefused)
{
    Manager m;
    constexpr int kNames = 20000;
    int delivered = 0;
    std::vector<TriggerHandle> outputs;
    // Inputs first and outputs second, so each output must find its input's trigger by name.
    for (int i = 0; i < kNames; ++i)
        ASSERT_NE(Listen(m, 3, ("Trigger.Name." + std::to_string(i)).c_str(), [&] { ++delivered; }), 0u) << i;
    for (int i = 0; i < kNames; ++i)
        outputs.push_back(m.RegisterTriggerOutput(3, ("Trigger.Name." + std::to_string(i)).c_str()));
    for (TriggerHandle h : outputs)
        m.SubmitTrigger(h);
    m.DeliverTriggers();
    EXPECT_EQ(delivered, kNames);
    // One input and one output share the trigger. Had the output not found the input's trigger by
    // name, the count would be 1.
    EXPECT_EQ(m.ReferenceCount(3, "Trigger.Name.0"), 2u);

    // Names are interned for good and handles are 16-bit: once they run out a new name gets
    // handle 0 (which every operation ignores) and the triggers made before keep working.
    TriggerHandle refused = 1;
    // The limit of 70000 lies above the 65536 values of a 16-bit handle, so the names must run out
    // inside the loop, which stops at the first refusal.
    for (int i = kNames; i < 70000 && refused; ++i)
        refused = m.RegisterTriggerOutput(3, ("Trigger.Name." + std::to_string(i)).c_str());
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(Listen(m, 3, "One.More.Name", [] {}), 0u);
    delivered = 0;
    // Uses a trigger made before the names ran out, to show that the refusals left it intact.
    m.SubmitTrigger(outputs.back());
    m.DeliverTriggers();
    EXPECT_EQ(delivered, 1);
}

// Several entities use each name while the name table grows under them: the grown table must
// keep one name per text, so triggers made before and after a growth still meet by {entity,
// name}, and only there.
TEST(TriggerManager, NamesSharedByEntitiesSurviveTheTableGrowing)
{
    Manager m;
    constexpr int kNames = 12000;
    auto name = [](int i) { return "Shared.Name." + std::to_string(i); };
    std::vector<TriggerHandle> outputs;
    for (int i = 0; i < kNames; ++i)
        for (EntityID e = 1; e <= 3; ++e)
            outputs.push_back(m.RegisterTriggerOutput(e, name(i).c_str()));
    std::vector<int> delivered(3 * kNames, 0);
    for (int i = 0; i < kNames; ++i)
        for (EntityID e = 1; e <= 3; ++e)
        {
            // Same order as the loop that filled outputs, three entities per name: name 2 on
            // entity 3 gives 2 * 3 + 2 = 8.
            const size_t at = size_t(i) * 3 + size_t(e - 1);
            // Captures at by value because it changes with each turn of the loop. The shared
            // vector is not resized afterwards, so the reference to it stays good.
            ASSERT_NE(Listen(m, e, name(i).c_str(), [&delivered, at] { ++delivered[at]; }), 0u) << i;
        }
    // One more round of new names after the inputs, then every output fires once.
    for (int i = kNames; i < kNames + 2000; ++i)
        ASSERT_NE(m.RegisterTriggerOutput(1, name(i).c_str()), 0u) << i;
    for (TriggerHandle h : outputs)
        m.SubmitTrigger(h);
    m.DeliverTriggers();
    // A 0 would mean that an input and its output ended up on different triggers, and a 2 that two
    // entities shared one.
    for (size_t k = 0; k < delivered.size(); ++k)
        ASSERT_EQ(delivered[k], 1) << k;
    EXPECT_EQ(m.ReferenceCount(2, name(0).c_str()), 2u);
    // The extra names were registered once, on entity 1 only, so they have a single user.
    EXPECT_EQ(m.ReferenceCount(1, name(kNames).c_str()), 1u);
}

TEST(TriggerManager, TriggerRemovedBeforeDeliveryIsSkipped)
{
    Manager m;
    int calls = 0;
    const TriggerHandle out = m.RegisterTriggerOutput(1, "A");
    const TriggerHandle in = Listen(m, 1, "A", [&] { ++calls; });
    // The submission is already queued when both users leave. Delivery finds no trigger behind the
    // queued entry and passes over it.
    m.SubmitTrigger(out);
    m.UnregisterTriggerInput(in);
    m.UnregisterTriggerOutput(out);
    m.DeliverTriggers();
    EXPECT_EQ(calls, 0);
}

TEST(TriggerManager, InputsMayRegisterAndUnregisterDuringDelivery)
{
    // As script's SubmitTrigger does: registration moves the arrays being walked, and the running
    // input unregisters itself and the next listener. The asan build checks the walk.
    Manager m;
    std::vector<std::string> calls;
    const TriggerHandle out = m.RegisterTriggerOutput(1, "A");
    // Captured by reference, because each handle is known only after Listen returns. Both are set
    // before the delivery that reads them.
    TriggerHandle self = 0, next = 0;
    self = Listen(m, 1, "A", [&] {
        calls.push_back("self");
        // A hundred new entities, 100 to 199, each add a trigger while the listeners of "A" are
        // being walked, enough to make the arrays grow and move.
        for (int i = 0; i < 100; ++i)
            m.SubmitTrigger(m.RegisterTriggerOutput(EntityID(100 + i), "Fresh"));
        m.UnregisterTriggerInput(self);
        m.UnregisterTriggerInput(next);
    });
    next = Listen(m, 1, "A", [&] { calls.push_back("next"); });
    // An input without a callable still gets a handle and a place among the listeners, so the walk
    // has to step over it to reach "last".
    const TriggerHandle silent = m.RegisterTriggerInput(1, "A", nullptr);  // no callable: skipped
    Listen(m, 1, "A", [&] { calls.push_back("last"); });
    m.SubmitTrigger(out);
    m.DeliverTriggers();
    // "next" was registered when the delivery began but was removed before its turn, so it is not
    // called.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "last"}));
    m.UnregisterTriggerInput(silent);
    m.UnregisterTriggerInput(self);
}

TEST(TriggerManager, SelfFiringFilterLeavesTheRestForTheNextFrame)
{
    Manager m;
    TriggerFilterComponentManager filters(&m);
    // The default output is the filter's own input, so each delivery of "Loop" submits "Loop"
    // again, and the chain has no end of its own.
    TriggerFilterEntry entry{"Loop", "Loop", nullptr, 0};
    TriggerFilterSpec spec{&entry, 1};
    Entity::NativeAddBatch batch;
    batch.PushBack({5, &spec});
    ASSERT_TRUE(filters.AddComponentsToEntities(batch, nullptr));
    int seen = 0;
    Listen(m, 5, "Loop", [&] { ++seen; });
    m.SubmitTrigger(m.RegisterTriggerOutput(5, "Loop"));
    m.DeliverTriggers();
    // The listener runs once per pass, so the count equals the pass limit that stops the loop.
    EXPECT_EQ(seen, int(Manager::kMaxPassesPerDelivery));
    // The submission made in the last allowed pass stays queued, and the next DeliverTriggers call
    // continues from it.
    EXPECT_EQ(m.PendingCount(), 1u);
    m.DeliverTriggers();
    EXPECT_EQ(seen, 2 * int(Manager::kMaxPassesPerDelivery));
    filters.Shutdown();
}

namespace
{
struct TimerRig
{
    // Declared before timers, which is built with its address and, by reverse destruction order,
    // is gone before it.
    Manager triggers;
    TriggerTimerComponentManager timers{&triggers};
    TriggerHandle start, stop;
    int fired = 0;

    explicit TimerRig(float duration, uint8_t restart)
    {
        TriggerTimerEntry entry{"Start", "Done", "Stop", duration, restart};
        TriggerTimerSpec spec{&entry, 1};
        Entity::NativeAddBatch batch;
        batch.PushBack({3, &spec});
        EXPECT_TRUE(timers.AddComponentsToEntities(batch, nullptr));
        start = triggers.RegisterTriggerOutput(3, "Start");
        stop = triggers.RegisterTriggerOutput(3, "Stop");
        // Captures this, so a rig must stay where it was built and not be copied or moved.
        Listen(triggers, 3, "Done", [this] { ++fired; });
    }
    // Delivers after each submission, so the timer handles every start or stop on its own before
    // the next one is sent.
    void Fire(TriggerHandle h)
    {
        triggers.SubmitTrigger(h);
        triggers.DeliverTriggers();
    }
    void Frame(float dt)
    {
        // The frame times must be set before Update, which counts down by them. The delivery
        // afterwards brings any "Done" to the listener that raises fired.
        timers.SetFrameTimes(dt, dt, 0, 0);
        timers.Update();
        triggers.DeliverTriggers();
    }
};
} // namespace

TEST(TriggerTimer, CountdownsStackStopAndRestart)
{
    struct Case
    {
        uint8_t restart;
        int starts;
        // Without restart, three starts run three countdowns side by side. With restart, each
        // start resets the single one.
        size_t countdowns;
    } cases[] = {{0, 3, 3}, {1, 3, 1}};
    for (const Case& c : cases)
    {
        TimerRig rig(1.0f, c.restart);
        for (int i = 0; i < c.starts; ++i)
            rig.Fire(rig.start);
        EXPECT_EQ(rig.timers.CountdownCount(), c.countdowns);
        rig.Fire(rig.stop);
        EXPECT_EQ(rig.timers.CountdownCount(), 0u);
        // Two seconds is past the one-second duration, so any countdown that survived the stop
        // would fire here.
        rig.Frame(2.0f);
        EXPECT_EQ(rig.fired, 0);
    }
}

TEST(TriggerTimer, RestartBeginsFromTheFullDurationAndShortTimersFireAtOnce)
{
    TimerRig rig(1.0f, 1);
    rig.Fire(rig.start);
    rig.Frame(0.75f);
    rig.Fire(rig.start);
    // The second start set the timer back to 1.0, so 0.25 is left. Without the restart, 1.5
    // seconds would have passed and it would have fired.
    rig.Frame(0.75f);
    EXPECT_EQ(rig.fired, 0);
    // 0.75 and 0.25 are exact in binary, so the remainder reaches zero without rounding error.
    rig.Frame(0.25f);
    EXPECT_EQ(rig.fired, 1);

    // A 0.01 second timer is shorter than a frame of about 0.0167, so its first update already
    // fires and removes it.
    TimerRig quick(0.01f, 0);
    quick.Fire(quick.start);
    quick.Frame(1.0f / 60.0f);
    EXPECT_EQ(quick.fired, 1);
    EXPECT_EQ(quick.timers.CountdownCount(), 0u);
}

TEST(TriggerFilter, SelectorsChooseTheOutputAndNoDefaultFiresNothing)
{
    Manager m;
    TriggerFilterComponentManager filters(&m);
    // Each pair names a selector trigger and the output that "In" leads to after that selector has
    // fired.
    TriggerSelectorPair pairs[] = {{"PickRed", "Red"}, {"PickBlue", "Blue"}};
    TriggerFilterEntry entry{"In", nullptr, pairs, 2};
    TriggerFilterSpec spec{&entry, 1};
    Entity::NativeAddBatch batch;
    batch.PushBack({9, &spec});
    ASSERT_TRUE(filters.AddComponentsToEntities(batch, nullptr));
    std::vector<std::string> out;
    Listen(m, 9, "Red", [&] { out.push_back("Red"); });
    Listen(m, 9, "Blue", [&] { out.push_back("Blue"); });
    const TriggerHandle in = m.RegisterTriggerOutput(9, "In");
    auto fire = [&](const char* name) {
        m.SubmitTrigger(m.RegisterTriggerOutput(9, name));
        m.DeliverTriggers();
    };
    m.SubmitTrigger(in);
    m.DeliverTriggers();
    // No selector has fired and the entry has no default output, so "In" leads nowhere.
    EXPECT_TRUE(out.empty());
    fire("PickBlue");
    m.SubmitTrigger(in);
    m.DeliverTriggers();
    fire("PickRed");
    m.SubmitTrigger(in);
    m.DeliverTriggers();
    // A choice holds until another selector fires: "In" gives Blue after PickBlue, then Red after
    // PickRed.
    EXPECT_EQ(out, (std::vector<std::string>{"Blue", "Red"}));

    fLiteArray<EntityID> gone;
    gone.PushBack(9);
    const uint64_t before = m.ListenerCount();
    filters.RemoveComponentFromEntities(gone);
    // The filter listened to three triggers, "In" and the two selectors. The inputs made with
    // Listen are not its own and remain.
    EXPECT_EQ(m.ListenerCount(), before - 3);
}

TEST(TriggerIndex, AgreesWithAMapUnderRandomInsertsAndErasures)
{
    // Clustered ids (as the allocators hand them out) and random ones; erasure must keep every
    // probe chain whole.
    Messaging::Triggers::TriggerIndex<uint32_t, Messaging::Triggers::TriggerIdTraits> index;
    std::map<uint32_t, uint64_t> model;
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper 31 bits, because the low bits of such a generator repeat after short
        // periods.
        return uint32_t(state >> 33);
    };
    for (int i = 0; i < 20000; ++i)
    {
        // Odd steps draw from 512 keys, which makes overwrites and erasures of present keys
        // frequent. Even steps spread over 100000.
        const uint32_t key = (i & 1) ? next() % 512 : next() % 100000;
        // About one step in three erases, often a key that is absent, which must change nothing,
        // just as in the map.
        if (next() % 3 == 0)
        {
            index.Erase(key);
            model.erase(key);
        }
        else
        {
            ASSERT_TRUE(index.Set(key, uint64_t(i)));
            model[key] = uint64_t(i);
        }
    }
    EXPECT_EQ(index.Size(), model.size());
    for (uint32_t key = 0; key < 100000; ++key)
    {
        auto it = model.find(key);
        // Find gives -1 for an absent key. Stored values lie between 0 and 19999, so none can be
        // mistaken for it.
        ASSERT_EQ(index.Find(key), it == model.end() ? -1 : int64_t(it->second)) << key;
    }
}
