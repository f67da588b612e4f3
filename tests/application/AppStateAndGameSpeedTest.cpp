// Application state publication, game events for the primary world and speed requests turned
// into world messages and telemetry.
#include "application/AppStateBroadcaster.h"
#include "application/BaseGame.h"
#include "application/FrameListenerHub.h"
#include "application/GameEventMessage.h"
#include "application/GameSpeed.h"
#include "application/TelemetryMessage.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "world/FakeWorld.h"

#include <gtest/gtest.h>

#include <ovp/ovp.h>
#include <string>
#include <vector>

namespace
{
// Follows application state bits and speed requests to their listeners, world messages and
// telemetry, with recorders at the receiving ends. A published state word reaches the listeners
// only as changes; through the hub, bit 0 becomes an event that the game posts to its primary
// world. Speed requests become pause messages in the world's queue and one telemetry event each.
// The speed fixture swaps the process-wide telemetry client and must put the former one back, and
// it clears the recorder's static lists before each test.
class RecordingFrameListener final : public FrameListener
{
public:
    // One list takes all the callbacks, so the order of the word and the bits is recorded along
    // with the calls.
    std::vector<std::string> calls;
    void OnAppStateChanged(uint32_t word, uint32_t previous) override
    {
        calls.push_back("changed(" + std::to_string(word) + "," + std::to_string(previous) + ")");
    }
    void OnBit0On() override { calls.push_back("bit0on"); }
    void OnBit0Off() override { calls.push_back("bit0off"); }
    void OnBit1On() override { calls.push_back("bit1on"); }
    void OnBit1Off() override { calls.push_back("bit1off"); }
    void OnBit2On() override { calls.push_back("bit2on"); }
    void OnBit2Off() override { calls.push_back("bit2off"); }
};

TEST(AppStateBroadcaster, PublishesTheWordThenEachChangedBitInOrder)
{
    AppStateBroadcaster broadcaster;
    RecordingFrameListener first;
    RecordingFrameListener second;
    broadcaster.Add(&first);
    broadcaster.Add(&second);
    // The arguments are bits 0, 1 and 2: false, true, true gives 2 + 4 = 6.
    broadcaster.Publish(false, true, true);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"changed(6,0)", "bit2on", "bit1on"}));
    EXPECT_EQ(second.calls, first.calls);
    first.calls.clear();
    // The same word again, so no listener is called.
    broadcaster.Publish(false, true, true);
    EXPECT_TRUE(first.calls.empty());
    broadcaster.Publish(true, false, true);
    // 6 becomes 5, and 6 ^ 5 = 3: bits 0 and 1 changed, while bit 2 stayed on and is not reported.
    // Bit 1 comes last in both publications, so the calls do not follow the bit numbers.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"changed(5,6)", "bit0on", "bit1off"}));
    EXPECT_EQ(broadcaster.PublishedWord(), 5u);
}


// The client table holds plain function pointers with no user data, so the recorded state has to
// be static. It outlives a test and must be cleared by the next one.
struct TelemetryRecorder
{
    static std::vector<std::string>& Keys()
    {
        static std::vector<std::string> keys;
        return keys;
    }
    static std::vector<double>& Numbers()
    {
        static std::vector<double> numbers;
        return numbers;
    }
    static int& Sent()
    {
        static int sent = 0;
        return sent;
    }
    // Any non-null address serves as the message handle, since none of the functions here reads
    // through it.
    static ovp_telemetry_msg* Alloc() { return reinterpret_cast<ovp_telemetry_msg*>(&Sent()); }
    static int32_t AddKey(ovp_telemetry_msg*, ovp_span key)
    {
        // Copied by length, so the key needs no terminator and may vanish after the call.
        Keys().emplace_back(key.data, key.length);
        return 0;
    }
    static int32_t AddString(ovp_telemetry_msg*, ovp_span) { return 0; }
    static int32_t AddNumber(ovp_telemetry_msg*, double value)
    {
        Numbers().push_back(value);
        return 0;
    }
    static int32_t Map(ovp_telemetry_msg*) { return 0; }
    static void Free(ovp_telemetry_msg*) {}
    static int32_t Send(ovp_telemetry_msg*)
    {
        ++Sent();
        return 0;
    }
    static int32_t Exit(uint32_t) { return 0; }
    // Filled by position, so the order must match the members of TelemetryClientApi. Map takes two
    // neighbouring slots, as both only have to report success.
    static constexpr TelemetryClientApi kApi = {&Alloc, &AddKey, &AddString, &AddNumber, &Map, &Map, &Free, &Send, &Exit};
};

struct GameSpeedFixture : ::testing::Test
{
    void SetUp() override
    {
        TelemetryRecorder::Keys().clear();
        TelemetryRecorder::Numbers().clear();
        TelemetryRecorder::Sent() = 0;
        previous = fSetTelemetryClient(&TelemetryRecorder::kApi);
        // Types are numbered before the manager is set up, because its queues are reached by type
        // index.
        MessageTypeRegistry::Global().NumberTypes();
        manager = new Messaging::Manager(nullptr);
        manager->Init();
    }
    void TearDown() override
    {
        delete manager;
        // Put back last, so the recorder stays installed while the manager is destroyed.
        fSetTelemetryClient(previous);
    }
    const TelemetryClientApi* previous = nullptr;
    Messaging::Manager* manager = nullptr;
};

TEST_F(GameSpeedFixture, ThreeSpeedRequestsBecomeThreeMessagesAndThreeTelemetryEvents)
{
    FakeWorld world("Park");
    world.messages = manager;
    fArray<PauseMessage> pending;
    pending.PushBack(PauseMessage(0, 1, 0.5f, nullptr));
    pending.PushBack(PauseMessage(0, 1, 2.0f, nullptr));
    pending.PushBack(PauseMessage(0, 1, 0.0f, nullptr));
    DeliverSpeedRequests(pending, &world);
    EXPECT_TRUE(pending.IsEmpty());
    // Nothing has dispatched the queue, so the messages still lie in the write buffer in the order
    // they were posted.
    const auto& posted = manager->GetQueue(fMessageTypeRecord(kMsg_PauseMessage)->typeIndex).WriteBuffer();
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(posted.Count(), 3u);
    EXPECT_EQ(static_cast<PauseMessage*>(posted[0])->scale, 0.5f);
    EXPECT_EQ(static_cast<PauseMessage*>(posted[1])->scale, 2.0f);
    EXPECT_EQ(static_cast<PauseMessage*>(posted[2])->scale, 0.0f);
    EXPECT_EQ(world.pauseNotifications, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(TelemetryRecorder::Sent(), 3);
    EXPECT_EQ(TelemetryRecorder::Keys(), (std::vector<std::string>(3, "Speed changed")));
    // 0.5, 2 and 0 are exact in float and in double, so widening them cannot upset the comparison.
    EXPECT_EQ(TelemetryRecorder::Numbers(), (std::vector<double>{0.5, 2.0, 0.0}));
}

TEST_F(GameSpeedFixture, RequestsWithoutAWorldAreDroppedSilently)
{
    fArray<PauseMessage> pending;
    pending.PushBack(PauseMessage(0, 1, 0.0f, nullptr));
    DeliverSpeedRequests(pending, nullptr);
    // The requests are discarded, not kept until a world turns up.
    EXPECT_TRUE(pending.IsEmpty());
    EXPECT_EQ(TelemetryRecorder::Sent(), 0);
}

class EventGame final : public BaseGame
{
public:
    EventGame() : BaseGame(fArray<fStringA>()) {}
    void* GetGameServices() override { return nullptr; }
    World* CreateWorld(const fStringA&) override { return world; }
    // Does nothing because the world belongs to the test, which keeps it on the stack.
    void DestroyWorld(World*) override {}
    World* world = nullptr;
};

TEST(AppStateBroadcaster, TheDefaultStateBitsArePublishedAsSixAndABitSetAndClearedInOneFrameIsNot)
{
    EventGame game;
    RecordingFrameListener recorder;
    game.GetAppStateBroadcaster().Add(&recorder);
    // The first publication compares with 0, so the two bits on by default are reported as
    // changes: 2 + 4 = 6.
    game.PublishAppState();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"changed(6,0)", "bit2on", "bit1on"}));
    recorder.calls.clear();
    game.SetAppStateBit0();
    game.ClearAppStateBit0();
    // Only the word at the time of publishing counts; it is 6 again, so the brief change goes
    // unseen.
    game.PublishAppState();
    EXPECT_TRUE(recorder.calls.empty());
    game.SetAppStateBit1(false);
    game.SetAppStateBit0();
    int64_t stepNs = 0;
    game.UpdateGameSpeed(0.0f, &stepNs);  // publishes
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"changed(5,6)", "bit0on", "bit1off"}));
    // The recorder is destroyed before the game, so it must leave the broadcaster first.
    game.GetAppStateBroadcaster().Remove(&recorder);
}

TEST(FrameListenerHub, ADelayedEventGoesOutOnceMoreThanASecondHasGoneBy)
{
    struct Recorder final : OSEventListener
    {
        void OnOSEvent(const OSEvent& event) override
        {
            // The offset of 1000 keeps both kinds of event apart in one list: the delayed value 42
            // stays 42, a flag of 1 becomes 1001.
            events.push_back(event.Kind() == DelayedEvent::kKind ? static_cast<const DelayedEvent&>(event).value
                                                                   : 1000 + event.flag);
        }
        std::vector<uint64_t> events;
    } recorder;
    FrameListenerHub hub;
    hub.RegisterListener(&recorder);
    hub.FrameStep(5.0f);  // nothing pending: the time is not counted
    hub.SetPending(42);
    // Each step tests the time counted so far and only then adds its own: the first tests 0, the
    // second 0.6, the third 1.2. The event therefore goes out in the third step, however short
    // that one is.
    const float steps[] = {0.6f, 0.6f};
    for (float step : steps)
        hub.FrameStep(step);
    EXPECT_TRUE(recorder.events.empty());  // 1.2 s counted only after the second step's test
    hub.FrameStep(0.1f);
    EXPECT_EQ(recorder.events, (std::vector<uint64_t>{42}));
    hub.FrameStep(2.0f);
    // Sending clears the pending event, so further time brings no second one.
    EXPECT_EQ(recorder.events.size(), 1u);
    hub.OnBit0On();
    hub.OnBit0Off();
    EXPECT_EQ(recorder.events, (std::vector<uint64_t>{42, 1001, 1000}));
}

TEST_F(GameSpeedFixture, StateBit0OnThenOffGivesTwoGameEventsForThePrimaryWorld)
{
    FakeWorld world("Park");
    world.messages = manager;
    EventGame game;
    game.world = &world;
    // Comes before the world manager is fetched and dereferenced.
    game.InitialiseSystems();
    WorldManager& worlds = *game.GetWorldManager();
    FrameListenerHub hub;
    hub.RegisterListener(&game);
    AppStateBroadcaster& broadcaster = game.GetAppStateBroadcaster();
    // Completes the chain from the broadcaster through the hub to the game.
    broadcaster.Add(&hub);
    // Gets the default bits out of the way, so the later publications change bit 0 alone.
    game.PublishAppState();
    // No primary world yet: dropped.
    game.SetAppStateBit0();
    game.PublishAppState();
    game.ClearAppStateBit0();
    game.PublishAppState();
    const uint32_t type = fMessageTypeRecord(kMsg_GameEventMessage)->typeIndex;
    EXPECT_EQ(manager->GetQueue(type).WriteBuffer().Count(), 0u);

    worlds.LoadWorld("Park");
    for (int i = 0; i < 3; ++i)
        worlds.Update(0.01f, 0);
    // Succeeds only once the updates above have loaded the world; the frames below then make it
    // the primary one.
    ASSERT_TRUE(worlds.ActivateWorld(&world, false));
    for (int i = 0; i < 4; ++i)
    {
        worlds.Update(0.01f, 0);
        worlds.RunRenderPhase();
    }
    ASSERT_EQ(worlds.PrimaryWorld(), &world);
    game.SetAppStateBit0();
    game.PublishAppState();
    game.ClearAppStateBit0();
    game.PublishAppState();
    const auto& posted = manager->GetQueue(type).WriteBuffer();
    // Exactly two: the changes made before there was a primary world were not saved up.
    ASSERT_EQ(posted.Count(), 2u);
    EXPECT_EQ(static_cast<GameEventMessage*>(posted[0])->value, 1u);
    EXPECT_EQ(static_cast<GameEventMessage*>(posted[1])->value, 0u);
    EXPECT_EQ(static_cast<GameEventMessage*>(posted[0])->typeField, 4u);
    // The hub is destroyed before the game, whose broadcaster would otherwise keep a pointer to
    // it.
    broadcaster.Remove(&hub);
    game.ShutdownSystems();
}
} // namespace
