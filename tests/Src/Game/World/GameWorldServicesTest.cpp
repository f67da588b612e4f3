// The game world's services: their creation, registration, initialisation and destruction
// orders, allocation failures, the time update and the park services' removal at unload.
#include "Src/Game/GameTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "Src/Game/Script/GameScriptClassStub.h"
#include "Src/Game/World/EditAudioService.h"
#include "Src/Game/World/SpeedChangedAudioMessage.h"
#include "interface/input/CursorService.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "script/host/binding/ScriptContext.h"
#include "undo/UndoManager.h"

#include <gtest/gtest.h>

namespace
{
// Builds game worlds through GameWorldApp inside RunAsMainTask and compares the services' recorded
// calls, getters and registry slots with what is expected. The app's call log carries the evidence
// of order: tests snapshot or clear it around the step they check, then filter it by operation or
// by object. Each app is declared before its worlds, so the worlds go first when a test ends.
// Tests that run a frame activate the world and complete the activation beforehand. The creation
// list here also serves the allocation test, which expects one entry fewer.
const std::vector<std::string> kCreation = {
    "Game::Crowd::CrowdSimulation", "CrowdLocomotionManagerSettings", "CrowdAmbienceAudio", "PlacementAudioService",
    "GameSpeedAudioNotifier",       "PlacementPartManager",           "SceneryNameManager"};

// Keeps the log's order and its duplicates, so comparing the result with a list catches a wrong
// order as well as a repeated call. With Create A, Initialise A, Create B in the log, asking for
// "Create" gives {A, B}. The operation is compared as text, not by pointer.
std::vector<std::string> Objects(const std::vector<GameCallLog::Entry>& entries, const char* operation)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (std::string(e.operation) == operation)
            out.push_back(e.object);
    return out;
}
} // namespace

TEST(GameWorldServices, CreatedInitialisedAndDestroyedInTheGameOrder)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        auto entries = game.calls.Entries();
        EXPECT_EQ(Objects(entries, "Create"), kCreation);
        // Several operation names are filtered in one call, so the place of Load and
        // RegisterPauseReceiver among the Initialise calls is checked too. Three separate lists
        // would lose that order.
        const std::vector<std::string> initialisation = {
            "Game::Crowd::CrowdSimulation::Initialise", "CrowdLocomotionManagerSettings::Load",
            "CrowdAmbienceAudio::Initialise",           "PlacementAudioService::Initialise",
            "GameSpeedAudioNotifier::RegisterPauseReceiver",
            "PlacementPartManager::Initialise",         "SceneryNameManager::Initialise"};
        EXPECT_EQ(CallsNamed(entries, {"Initialise", "Load", "RegisterPauseReceiver"}), initialisation);
        // The settings resource is absent: the settings stay empty.
        EXPECT_FALSE(world->GetCrowdLocomotionSettings()->Loaded());
        // FLT_MAX stands for "no speed heard yet". It differs from any ordinary speed, so even a
        // first speed of 1 counts as a change.
        EXPECT_EQ(world->GetGameSpeedNotifier()->lastSpeed, FLT_MAX);
        EXPECT_EQ(world->GetGameSpeedNotifier()->messaging, world->GetMessageManager());
        EXPECT_EQ(world->GetSceneryNames()->EventName(), fStringA("SceneryNameManager-Park"));
        EXPECT_TRUE(world->GetParkOpenForGuests()->IsOpen());
        EXPECT_FALSE(world->GetParkBounds()->IsDisabled());
        EXPECT_FLOAT_EQ(world->GetFixedStepClock()->step, 1.0f / 60.0f);

        // The set-up ends with the audio telemetry: the headless output has two channels.
        ASSERT_EQ(GameTelemetryRecorder::Keys(), std::vector<std::string>{"Audio channel count"});
        EXPECT_EQ(GameTelemetryRecorder::Numbers(), std::vector<double>{2.0});
        EXPECT_EQ(GameTelemetryRecorder::Sent(), 1);

        // Emptied here so that what follows holds the teardown alone.
        game.calls.Clear();
        world.reset();
        // This is not the creation order reversed: the three audio objects go first, and the
        // simulation, created first, is destroyed fourth, ahead of its settings.
        const std::vector<std::string> destruction = {
            "CrowdAmbienceAudio", "PlacementAudioService", "GameSpeedAudioNotifier", "Game::Crowd::CrowdSimulation",
            "CrowdLocomotionManagerSettings", "PlacementPartManager", "SceneryNameManager"};
        EXPECT_EQ(Objects(game.calls.Entries(), "Destroy"), destruction);
    });
}

TEST(GameWorldServices, RegistryFindsEachWorldsOwnServices)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        // Both worlds are alive together, so a table shared between them would show up as a wrong
        // pointer for one of the two.
        auto a = game.Make("A");
        auto b = game.Make("B");
        for (GameWorld* w : {a.get(), b.get()})
        {
            const WorldServiceTable& table = w->GetServiceTable();
            // Without this check a missing undo manager would pass the next line, as null would
            // equal null.
            ASSERT_NE(w->GetUndoManager(), nullptr);
            EXPECT_EQ(table.Get(UndoManager::ServiceTypeId()), w->GetUndoManager());
            EXPECT_EQ(table.Find<PlacementPartManager>(), w->GetPlacementPartManager());
            EXPECT_EQ(table.Find<Game::Crowd::CrowdSimulation>(), w->GetCrowdSimulation());
            EXPECT_EQ(table.Find<ParkBoundsService>(), w->GetParkBounds());
            EXPECT_EQ(table.Find<GameSpeedAudioNotifier>(), w->GetGameSpeedNotifier());
            // Neither the ambience nor the clock is registered.
            EXPECT_EQ(table.Find<CrowdAmbienceAudio>(), nullptr);
        }
        // Two live objects cannot share an address, so different pointers mean different managers.
        // The check also fails if both lookups give null.
        EXPECT_NE(a->GetServiceTable().Find<PlacementPartManager>(), b->GetServiceTable().Find<PlacementPartManager>());
    });
}

TEST(GameWorldServices, AFailedAllocationRegistersNullAndIsSkipped)
{
    struct Case
    {
        GameWorldService service;
        const char* name;  // its recorded name, or null for a service that records nothing
    } cases[] = {{kGameService_CrowdSimulation, "Game::Crowd::CrowdSimulation"},
                 {kGameService_CrowdLocomotionSettings, "CrowdLocomotionManagerSettings"},
                 {kGameService_CrowdAmbienceAudio, "CrowdAmbienceAudio"},
                 {kGameService_PlacementAudio, "PlacementAudioService"},
                 {kGameService_GameSpeedNotifier, "GameSpeedAudioNotifier"},
                 {kGameService_UndoManager, nullptr},
                 {kGameService_ParkBounds, nullptr},
                 {kGameService_ParkOpenForGuests, nullptr},
                 {kGameService_PlacementPartManager, "PlacementPartManager"},
                 {kGameService_BuildingGroups, "SceneryNameManager"},
                 {kGameService_FixedStepClock, nullptr},
                 {kGameService_Cursor, nullptr}};
    RunAsMainTask(2, false, [&] {
        // A fresh app for each case gives each world its own call log, so the counts below concern
        // one failed service only.
        for (const Case& c : cases)
        {
            GameWorldApp game;
            // The last argument is a mask with one bit for each service value: a service numbered
            // 3 gives 1u << 3 = 8 and fails that allocation alone. The values must stay below 32
            // for the shift to be valid.
            auto world = game.Make("Park", 1u << c.service);
            if (c.name)
            {
                // No record at all may carry the name: a service that was not allocated must not
                // be initialised either.
                EXPECT_TRUE(CallsOf(game.calls.Entries(), c.name).empty()) << c.name;
                // Seven services record their creation, so six remain. One failure must not stop
                // the services created after it.
                EXPECT_EQ(Objects(game.calls.Entries(), "Create").size(), kCreation.size() - 1) << c.name;
            }
            const WorldServiceTable& table = world->GetServiceTable();
            switch (c.service)
            {
            case kGameService_UndoManager:
                EXPECT_EQ(world->GetUndoManager(), nullptr);
                EXPECT_EQ(table.Get(UndoManager::ServiceTypeId()), nullptr);
                break;
            case kGameService_ParkOpenForGuests:
                EXPECT_EQ(table.Find<ParkOpenForGuestsState>(), nullptr);
                break;
            case kGameService_FixedStepClock:
                EXPECT_EQ(world->GetFixedStepClock(), nullptr);
                break;
            case kGameService_Cursor:
                EXPECT_EQ(table.Get(CursorService::kServiceTypeId), nullptr);
                break;
            // The recorded services were already checked through the log. The park bounds also
            // land here and are covered by the frame and the teardown that follow.
            default:
                break;
            }
            // The frame and the destructor skip the missing service.
            world->Activate();
            world->CompleteActivation();
            // The service number is printed because five of the cases have no recorded name to
            // tell them apart.
            EXPECT_TRUE(RunGameWorldFrame(*world)) << int(c.service);
        }
        // Every allocation failing still gives a world; telemetry still goes out.
        GameWorldApp game;
        // All bits set, so each service's allocation fails at once.
        auto world = game.Make("Park", ~0u);
        EXPECT_TRUE(Objects(game.calls.Entries(), "Create").empty());
        EXPECT_TRUE(CallsNamed(game.calls.Entries(), {"Initialise", "Load"}).empty());
        // One message is expected although twelve other worlds were made earlier in this same
        // body: the count concerns this world only.
        EXPECT_EQ(GameTelemetryRecorder::Sent(), 1);
    });
}

TEST(GameWorldServices, NoTelemetryMessageSendsNothing)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        // Has to be set before Make, because the telemetry goes out during the world's set-up.
        GameTelemetryRecorder::Refuse() = true;
        auto world = game.Make("Park");
        EXPECT_EQ(GameTelemetryRecorder::Sent(), 0);
        // No key may be recorded either: without a message there is nothing to fill in.
        EXPECT_TRUE(GameTelemetryRecorder::Keys().empty());
    });
}

TEST(GameWorldServices, PausedWorldGivesNoScaledStepWhileTheAudioKeepsTheRealStep)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        // The same step is given twice, in seconds and in nanoseconds: 0.05 s is 50,000,000 ns.
        // Keep the two in agreement when changing a step.
        world->SetFrameTime(0.05f, 50000000);
        EXPECT_FLOAT_EQ(world->GetCrowdSimulation()->StepTime(), 0.05f);
        // 0.05 s is about three fixed steps of 1/60 s, yet the whole amount is still there:
        // setting the frame time adds to the clock and consumes nothing.
        EXPECT_FLOAT_EQ(world->GetFixedStepClock()->accumulated, 0.05f);

        game.app.pause.AddRequest(PauseLevel::World, 0.0f, PauseChannel::All);
        world->SetFrameTime(0.1f, 100000000);
        // Compared exactly, since 0.1 times a scale of 0 leaves no rounding error.
        EXPECT_EQ(world->GetCrowdSimulation()->StepTime(), 0.0f);
        EXPECT_EQ(world->GetCrowdSimulation()->RateScale(), 0.0f);
        // The paused frame adds 0.1 * 0 = 0, so the total stays where the first frame left it.
        EXPECT_FLOAT_EQ(world->GetFixedStepClock()->accumulated, 0.05f);
        EXPECT_FLOAT_EQ(world->GetCrowdAmbienceAudio()->step, 0.1f);
        EXPECT_FLOAT_EQ(world->GetPlacementAudio()->step, 0.1f);
        // Names the same level, scale and channel as the request it takes back, so only the
        // half-speed request is in force for the next frame.
        game.app.pause.RemoveRequest(PauseLevel::World, 0.0f, PauseChannel::All);

        game.app.pause.AddRequest(PauseLevel::World, 0.5f, PauseChannel::All);
        world->SetFrameTime(0.1f, 100000000);
        EXPECT_FLOAT_EQ(world->GetCrowdSimulation()->StepTime(), 0.05f);
        // At half speed the frame adds 0.1 * 0.5 = 0.05 to the 0.05 already there.
        EXPECT_FLOAT_EQ(world->GetFixedStepClock()->accumulated, 0.1f);
    });
}

// The park services go when the unload begins, and with them their registry slots: the unload
// steps that look them up find nothing rather than freed objects.
TEST(GameWorldServices, UnloadRemovesTheParkServicesAndTheirRegistrySlots)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        WorldStepQueue queue;
        // The test runs no step from the queue, so the removals checked below must come from this
        // call itself.
        world->BeginUnload(queue);
        EXPECT_EQ(world->GetParkBounds(), nullptr);
        EXPECT_EQ(world->GetParkOpenForGuests(), nullptr);
        EXPECT_EQ(world->GetServiceTable().Find<ParkBoundsService>(), nullptr);
        EXPECT_EQ(world->GetServiceTable().Find<ParkOpenForGuestsState>(), nullptr);
        // The rest stays until the world goes, and the bounds are not destroyed twice.
        EXPECT_NE(world->GetServiceTable().Find<PlacementPartManager>(), nullptr);
        game.calls.Clear();
        world.reset();
        // The log was cleared after the unload began, so a single Destroy shows that the manager
        // outlived that point and was destroyed exactly once.
        EXPECT_EQ(CallsOf(game.calls.Entries(), "PlacementPartManager"), std::vector<std::string>{"Destroy"});
    });
}

TEST(GameWorldServices, TheWorldsScriptSetIsAttachedWithTheWorldAsItsContext)
{
    RunAsMainTask(2, false, [] {
        ResourceContext* content = new ResourceContext(1);
        GameWorldApp game;
        // Must be set before Make, which builds the world on this context.
        game.parentContext = content;
        auto world = game.Make("Park");
        GameScriptAPIs* set = world->GetScriptAPIs();
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->IsAttached());
        // A stand-in class of the set: it counts its initialisations.
        auto* stub = static_cast<GameScriptClass*>(set->FindModule("rides"));
        // The module was cast without a type check, so "rides" has to name a GameScriptClass. This
        // guards only against a missing one.
        ASSERT_NE(stub, nullptr);
        EXPECT_EQ(stub->initialiseCalls, 1u);
        ASSERT_NE(stub->Context(), nullptr);
        // The context answers the world's services.
        EXPECT_EQ(stub->Context()->FindService(PlacementPartManager::kServiceTypeId), world->GetPlacementPartManager());
        // Its scripts resolve resource names in the world's content.
        EXPECT_EQ(world->GetResourceContext(), content);
        EXPECT_EQ(stub->GetResourceSet(), content);
        // The world goes before the test gives up its own hold on the content, so the content is
        // still there during the teardown.
        world.reset();
        Release(content);
    });
}

// The audio hears the world's game speed once per change, whatever the number of pause messages:
// a recording receiver of the speed queue stands in for the audio.
TEST(GameWorldServices, TheAudioHearsEachChangeOfTheGameSpeedOnce)
{
    using Heard = std::vector<std::pair<float, float>>;
    // The rows share one world, so each starts from the speed the row before left. In the last row
    // the speed is 0 at first: the posted 0 is skipped, 2 and 5 are heard, the second 5 is
    // skipped, then 1 is heard. Each message is compared with the one before it, not just with the
    // speed at the end of the frame.
    struct Frame
    {
        std::vector<float> posted;  // speeds of the pause messages posted before the frame
        Heard heard;                // {new, previous} the audio receives in the frame
    } frames[] = {{{}, {}},
                  {{1.0f, 1.0f}, {}},
                  {{0.0f, 0.0f}, {{0.0f, 1.0f}}},
                  {{0.0f}, {}},
                  {{0.0f, 2.0f, 5.0f, 5.0f, 1.0f}, {{2.0f, 0.0f}, {5.0f, 2.0f}, {1.0f, 5.0f}}}};
    RunAsMainTask(2, false, [&] {
        GameWorldApp game;
        auto world = game.Make("Park");
        Messaging::Manager* messaging = world->GetMessageManager();
        ASSERT_NE(messaging, nullptr);
        Heard heard;
        Messaging::MessageReceiver* audio = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                // The cast relies on the receiver being added only to the queue of this message
                // type.
                const auto* speed = static_cast<const SpeedChangedAudioMessage*>(m);
                heard.emplace_back(speed->newSpeed, speed->previousSpeed);
            }
        });
        Messaging::Queue& speeds = messaging->GetQueue(messaging->FindType(SpeedChangedAudioMessage::kCode)->typeIndex);
        // Added before the activation, otherwise the first change of speed would be missed.
        speeds.AddReceiver(&audio, Messaging::ReceiverKind::Any);
        world->Activate();
        world->CompleteActivation();
        // The activation posts the world's one pause range at speed 1: the first speed is a change.
        ASSERT_TRUE(RunGameWorldFrame(*world));
        EXPECT_EQ(heard, (Heard{{1.0f, FLT_MAX}}));
        heard.clear();
        for (uint32_t i = 0; i < std::size(frames); ++i)
        {
            for (float s : frames[i].posted)
                messaging->Post(messaging->Create<PauseMessage>(0u, 1u, s, nullptr));
            // Messages posted before the frame must have passed through the notifier and reached
            // the audio by the time this returns.
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(heard, frames[i].heard) << "frame " << i;
            heard.clear();
        }
        EXPECT_EQ(world->GetGameSpeedNotifier()->lastSpeed, 1.0f);
        // The receiver writes to a local list and its queue belongs to the world's manager, so it
        // is taken out and released while both still exist.
        speeds.RemoveReceiver(&audio);
        audio->Release();
        // The notifier's receiver leaves the pause queue with the world.
        world.reset();
    });
}
