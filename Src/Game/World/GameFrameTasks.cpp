// The game's half of each world frame: the game tasks of an active world, ordered against each
// other and against the engine's tasks only through counting gates; the inactive world's crowd
// creation; the component activation tasks. A gate is raised before any task that opens it is
// scheduled and every task opens its gates unconditionally, so a frame always ends. The game's
// gates live on the stack of RunGameFrameTasks_WhileActive, which returns only after every task
// that uses them has finished.
#include "Src/Game/World/GameWorld.h"
#include "Src/Game/World/EditAudioService.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/Guests/GuestAtShopComponentManager.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"
#include "Src/Game/Guests/GuestInCrowdComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Guests/GuestLostComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Supports/TubeSupportComponentManager.h"

#include "Src/Game/World/GameCallLog.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "Src/Game/World/GameTrainWorld.h"
#include "Src/Game/World/GameComponentManagerStub.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/FrameGates.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "undo/UndoManager.h"

// Game gates 0-9 and 11, each starting at 1; number 10 is not used.
struct GameFrameGates
{
    static constexpr uint32_t kCount = 12;
    TaskCounter g[kCount];
    // Opened once the placement parts of the frame are updated: their moves write the local
    // transforms of path props, which the path geometry update reads for the props' join parts.
    TaskCounter placementUpdated;
    // Counts the park's clock, rating, theming and lighting steps, scheduled before the tasks that
    // wait for it: the guest entrances read the rating and the open state these steps write, so
    // whether a group arrives this frame never depends on which task ran first.
    TaskCounter parkStepped;
    // Opened once the guest queues have advanced, and once the trains' station sequences have
    // run: a queue's front boards onto its station's places, which a tracked ride's station
    // sequence then fills and empties, and the riders' groups hear of it in the same frame, so
    // none of them meet in an order that depends on the workers.
    TaskCounter queuesAdvanced;
    TaskCounter stationSequencesRun;
    WorldFrameCounters* world = nullptr;

    GameFrameGates()
    {
        for (uint32_t i = 0; i < kCount; ++i)
            if (i != 10)
                g[i].value.store(1, std::memory_order_relaxed);
        placementUpdated.value.store(1, std::memory_order_relaxed);
        queuesAdvanced.value.store(1, std::memory_order_relaxed);
        stationSequencesRun.value.store(1, std::memory_order_relaxed);
    }
};

namespace
{
constexpr float kMotionAnalysisPeriod = 0.05f;

void Wait(TaskCounter& c)
{
    TaskScheduler::WaitForCounter(&c);
}

void Open(TaskCounter& c)
{
    TaskScheduler::DecrementCounter(&c);
}

void Call(GameComponentManagerStub* manager, const char* operation)
{
    if (manager)
        manager->Call(operation);
}

void Call(const GameServiceStub* service, const char* operation)
{
    if (service)
        service->Call(operation);
}

// A built manager's step in the world's call record, so the frame's order stays observable beside
// the stand-ins' recorded calls.
void Trace(const GameWorld& w, const char* object, const char* operation)
{
    if (GameCallLog* log = w.CallLog())
        log->Record(object, operation);
}

// The call-record names of the built facility and guest managers' frame tasks.
constexpr char kStaffSpawnerName[] = "StaffDebugSpawner";
constexpr char kGuestAtShopName[] = "GuestAtShop";
constexpr char kGuestQueueingName[] = "GuestQueueing";
constexpr char kFreeformQueueName[] = "FreeformQueue";
constexpr char kToiletName[] = "ToiletInteraction";
constexpr char kShopName[] = "ShopInteraction";

// A member-call task's record: one operation of one manager, a stand-in's recorded call or a
// built manager's own step (`run` on `target`).
struct MemberCall
{
    GameComponentManagerStub* manager;
    const char* operation;
    void (*run)(void* target) = nullptr;
    void* target = nullptr;
};

void RunMemberCall(void* p)
{
    auto* call = static_cast<MemberCall*>(p);
    if (call->run)
    {
        if (call->target)
            call->run(call->target);
        return;
    }
    Call(call->manager, call->operation);
}

template <typename Manager>
MemberCall Step(Manager* manager)
{
    return {nullptr, nullptr, [](void* m) { static_cast<Manager*>(m)->Advance(); }, manager};
}

TaskRecord MemberTask(MemberCall& call, const char* name, uint32_t flags = 0)
{
    TaskRecord r;
    r.function = &RunMemberCall;
    r.userData = &call;
    r.name = name;
    r.flags = flags;
    return r;
}

// Schedules the records on one counter and waits for all of them. One at a time: a batch goes to
// the general queue whatever its records' affinity.
void RunAndWait(TaskRecord* records, uint32_t count)
{
    TaskScheduler::RunAndWait(records, count);
}
} // namespace

struct GameFrameTasks
{
    using Body = void (*)(GameWorld&, GameFrameGates&);
    struct Task
    {
        const char* name;
        Body body;
    };
    struct Call
    {
        GameWorld* world;
        GameFrameGates* gates;
        Body body;
    };

    static void Run(void* p)
    {
        auto* call = static_cast<Call*>(p);
        call->body(*call->world, *call->gates);
    }

    // A built manager's step on a task of its own: its trace in the world's call record, then the step.
    struct TracedStep
    {
        GameWorld* world;
        const char* object;
        const char* operation;
        void (*step)(GameWorldManagers&);
    };
    static void RunTracedStep(void* p)
    {
        const auto* s = static_cast<const TracedStep*>(p);
        Trace(*s->world, s->object, s->operation);
        s->step(M(*s->world));
    }
    static MemberCall Traced(TracedStep& step) { return {nullptr, nullptr, &RunTracedStep, &step}; }

    static TaskCounter& G(GameFrameGates& g, uint32_t i) { return g.g[i]; }
    static TaskCounter& W(GameFrameGates& g, uint32_t i) { return g.world->w[i]; }
    static TaskCounter& F(GameFrameGates& g, uint32_t i) { return g.world->frame->gate[i]; }
    static GameWorldManagers& M(GameWorld& w) { return w.m_gameManagers; }

    // A built manager's frame task, traced under its component name (`p` the world).
    template <auto Member, const char* Object>
    static void TracedAdvance(void* p)
    {
        GameWorld& world = *static_cast<GameWorld*>(p);
        Trace(world, Object, "Advance");
        if (auto* manager = M(world).*Member)
            manager->Advance();
    }

    // Delivers the queued messages of the type to their receivers.
    static void Deliver(GameWorld& world, EngineMessageType type)
    {
        const MessageTypeInfo* record = fMessageTypeRecord(type);
        Messaging::Manager* messages = world.GetMessageManager();
        if (!record || !messages)
            return;
        if (world.m_options.calls)
            world.m_options.calls->Record("Messaging", record->name);
        if (const MessageTypeInfo* local = messages->FindType(record->code))
            messages->GetQueue(local->typeIndex).DeliverToReceivers();
    }

    // A script-implemented manager runs a function of its instance (on the main thread).
    static void RunScript(GameWorld& world, LuaComponentManager* manager, const char* name, const char* function)
    {
        if (world.m_options.calls)
            world.m_options.calls->Record(name, function);
        if (manager)
            manager->Run(fStringA(function));
    }

    // The commit set queues recorded edits before the terrain writes its queue (gate 35); the
    // preview set copies the terrain after those writes (gate 29) and queries the spatial database
    // for obstructions after its frame update (gate 13), never while it changes.
    static void TerrainEditor(GameWorld& w, GameFrameGates& g)
    {
        Game::Terrain::TerrainEditorComponentManager* editors = M(w).terrainEditor;
        Trace(w, "TerrainEditor", "UpdateFirstStep");
        if (editors)
            editors->RunCommitSet();
        Open(W(g, 35));
        Wait(W(g, 29));
        Wait(W(g, 13));
        Trace(w, "TerrainEditor", "UpdateSecondStep");
        if (editors)
            editors->RunPreviewSet();
    }

    static void FlatRidesLuaUpdate(GameWorld& w, GameFrameGates& g)
    {
        RunScript(w, M(w).guestOnRide, "Components.GuestOnRide", "Advance");
        Open(W(g, 37));
        Open(W(g, 38));
        Wait(W(g, 15));
        RunScript(w, M(w).flatRideController, "Components.FlatRideController", "Advance");
    }

    // The flat rides' step, then the stations': gates of rides finished this frame are placed
    // in the same frame.
    static void RunRideUpdates(GameWorld& w)
    {
        Trace(w, "FlatRide", "Update");
        if (M(w).flatRide)
            M(w).flatRide->Update();
        Trace(w, "RideStation", "Update");
        if (M(w).rideStation)
            M(w).rideStation->Update();
    }

    static void FlatRides(GameWorld& w, GameFrameGates& g)
    {
        RunRideUpdates(w);
        Deliver(w, kMsg_FlatRideCreatedMessage);
        Deliver(w, kMsg_EntranceExitPickedUpPlacedMessage);
        Deliver(w, kMsg_OpenStateChangedMessage);
        Trace(w, "StationGuestList", "Update");
        if (Game::Rides::StationGuestListComponentManager* stations = M(w).stationGuestList)
            stations->Update(stations->TimeStep());
        Call lua{&w, &g, &FlatRidesLuaUpdate};
        TaskRecord r;
        r.function = &Run;
        r.userData = &lua;
        r.name = "GameWorld::RunFrameTasks_FlatRidesLuaUpdate";
        r.flags = kTaskAffinityMain;
        RunAndWait(&r, 1);
        Wait(W(g, 15));
        Deliver(w, kMsg_TrainCanLeaveMessage);
        // Walkers that board parent themselves to cars keeping their world place: the cars'
        // poses of this frame are written first.
        Wait(G(g, 6));
        Trace(w, "GuestOnNavSpline", "Update");
        if (M(w).guestOnNavSpline)
            M(w).guestOnNavSpline->Update();
        Deliver(w, kMsg_StationAccessChangedMessage);
        Open(G(g, 3));
    }

    static void GuestOnRideReactions(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 4));
        Wait(G(g, 5));
        Wait(G(g, 7));
        Wait(G(g, 8));
        Wait(W(g, 1));
        Trace(w, "GuestOnRideReactions", "Update");
        if (M(w).guestOnRideReactions)
            M(w).guestOnRideReactions->UpdateReactions();
        // The statistics post what this frame's reactions changed, then the debug step runs.
        TracedStep stats{&w, "GuestOnRideReactionsStatsCollector", "Task_Update", [](GameWorldManagers& g) {
                             if (g.guestOnRideReactionsStatsCollector)
                                 g.guestOnRideReactionsStatsCollector->Task_Update();
                         }};
        MemberCall call = Traced(stats);
        TaskRecord r = MemberTask(call, "Guests::GuestOnRideReactionsStatsCollectorComponentManager::Task_Update");
        RunAndWait(&r, 1);
        TracedStep debug{&w, "GuestOnRideReactions", "Task_DebugRender", [](GameWorldManagers& g) {
                             if (g.guestOnRideReactions)
                                 g.guestOnRideReactions->Task_DebugRender();
                         }};
        call = Traced(debug);
        r = MemberTask(call, "Guests::GuestOnRideReactionsComponentManager::Task_DebugRender");
        RunAndWait(&r, 1);
        if (GameTrainWorld* trains = w.m_trainWorld)
            trains->ObserveRideReactions();
    }

    // The order of the trains and their rails' location lists against the scripts beside the
    // frame's tasks: each segment of the tracked rides' step holds it, waiting for nothing.
    static TrackedRides::TrackedRideStateLock* TrainStateLock(GameWorld& w)
    {
        return M(w).trackedRideTrain ? &M(w).trackedRideTrain->StateLock() : nullptr;
    }

    // The tracked rides consume the clock in whole steps; the remainder waits for the next frame.
    // Each step is whole under the state lock: a script reads a train as one step left it.
    static void RunFixedSteps(GameWorld& w)
    {
        FixedStepClock* clock = w.m_fixedStepClock;
        if (!clock)
            return;
        while (clock->accumulated >= clock->step)
        {
            TrackedRides::TrackedRideStateScope hold(TrainStateLock(w));
            Trace(w, "TrackedRideTrain", "FixedStep");
            if (M(w).trackedRideTrain)
                M(w).trackedRideTrain->FixedStep(clock->step);
            Trace(w, "TrackedRideEIN", "FixedStep");
            if (M(w).trackedRideEIN)
                M(w).trackedRideEIN->FixedStep(clock->step);
            clock->accumulated -= clock->step;
        }
    }

    // The trains' display poses after the fixed steps, then their station sequences. No gate is
    // waited for while the state lock is held; the station jobs the sequences ask for (which may
    // wait for the main thread) run between the sequences and the park log's look at the trains.
    static void TrackedRides(GameWorld& w, GameFrameGates& g)
    {
        RunFixedSteps(w);
        Open(G(g, 7));
        Open(G(g, 8));
        Wait(W(g, 26));
        Trace(w, "TrackedRideTrain", "Update");
        const FixedStepClock* clock = w.m_fixedStepClock;
        GameTrainWorld* trainWorld = w.m_trainWorld;
        if (trainWorld && clock)
        {
            TrackedRides::TrackedRideStateScope hold(TrainStateLock(w));
            trainWorld->WriteTrainTransforms(clock->step, clock->accumulated);
        }
        Open(G(g, 6));
        Open(W(g, 33));
        Wait(g.queuesAdvanced);
        Trace(w, "TrackedRideTrain", "PostUpdate");
        if (M(w).trackedRideTrain && clock)
        {
            {
                TrackedRides::TrackedRideStateScope hold(TrainStateLock(w));
                if (trainWorld)
                    trainWorld->HoldStationJobs();
                M(w).trackedRideTrain->UpdateStationSequences(clock->frameTime);
            }
            if (trainWorld)
                trainWorld->RunHeldStationJobs();
        }
        if (trainWorld && clock)
        {
            TrackedRides::TrackedRideStateScope hold(TrainStateLock(w));
            trainWorld->ObserveTrains(clock->frameTime);
        }
        Open(g.stationSequencesRun);
    }

    static void GuestSimulation(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 11));
        Wait(G(g, 3));
        Wait(g.parkStepped);
        // The built guest managers step themselves; the trace keeps their place in the order.
        MemberCall entrance{nullptr, nullptr,
                            [](void* p) {
                                GameWorld& world = *static_cast<GameWorld*>(p);
                                Trace(world, "GuestEntranceExit", "Advance");
                                if (M(world).guestEntranceExit)
                                    M(world).guestEntranceExit->Advance();
                            },
                            &w};
        TaskRecord r = MemberTask(entrance, "Game::Guests::GuestEntranceExitComponentManager::Advance", kTaskAffinityMain);
        RunAndWait(&r, 1);
        MemberCall spawner{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::staffDebugSpawner, kStaffSpawnerName>, &w};
        r = MemberTask(spawner, "Game::Staff::StaffDebugSpawnerComponentManager::Advance", kTaskAffinityMain);
        RunAndWait(&r, 1);
        MemberCall lost{nullptr, nullptr,
                        [](void* p) {
                            GameWorld& world = *static_cast<GameWorld*>(p);
                            Trace(world, "GuestLost", "Advance");
                            if (M(world).guestLost)
                                M(world).guestLost->Advance();
                        },
                        &w};
        MemberCall queueing{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::guestQueueing, kGuestQueueingName>, &w};
        MemberCall atShop{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::guestAtShop, kGuestAtShopName>, &w};
        MemberCall freeform{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::freeformQueue, kFreeformQueueName>, &w};
        MemberCall four[4] = {queueing, atShop, lost, freeform};
        TaskRecord fourRecords[4] = {MemberTask(four[0], "Game::Guests::GuestQueueingComponentManager::Advance"),
                                     MemberTask(four[1], "Game::Guests::GuestAtShopComponentManager::Advance"),
                                     MemberTask(four[2], "Game::Guests::GuestLostComponentManager::Advance"),
                                     MemberTask(four[3], "Game::Attractions::FreeformQueueComponentManager::Advance")};
        RunAndWait(fourRecords, 4);
        Open(g.queuesAdvanced);
        MemberCall toilet{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::toiletInteraction, kToiletName>, &w};
        r = MemberTask(toilet, "Game::Attractions::ToiletInteractionComponentManager::Advance");
        RunAndWait(&r, 1);
        MemberCall shop{nullptr, nullptr, &TracedAdvance<&GameWorldManagers::shopInteraction, kShopName>, &w};
        r = MemberTask(shop, "Game::Attractions::ShopInteractionComponentManager::Advance");
        RunAndWait(&r, 1);
        Open(W(g, 33));
        Wait(g.stationSequencesRun);
        r = TaskRecord{};
        r.name = "Game::Rides::GroupOnRideMessage";
        r.userData = &w;
        r.function = [](void* p) { Deliver(*static_cast<GameWorld*>(p), kMsg_GroupOnRideMessage); };
        RunAndWait(&r, 1);
        // The brain's route queries find the groups' path parts through the spatial database: they
        // wait for its frame update (world gate 13), which the opening of gate 33 above lets run.
        Wait(W(g, 13));
        MemberCall brain{nullptr, nullptr,
                         [](void* p) {
                             GameWorld& world = *static_cast<GameWorld*>(p);
                             Trace(world, "GuestBrain", "Advance");
                             if (M(world).guestBrain)
                                 M(world).guestBrain->Advance();
                         },
                         &w};
        r = MemberTask(brain, "Game::Guests::GuestBrainComponentManager::Advance");
        RunAndWait(&r, 1);
    }

    static void PathSystem(GameWorld& w, GameFrameGates& g)
    {
        Game::PathsLib::PathSystemComponentManager* paths = M(w).pathSystem;
        Wait(G(g, 0));
        Wait(g.placementUpdated);
        Trace(w, "PathSystem", "UpdatePartGeometryTask");
        if (paths)
            paths->UpdatePartGeometryTask();
        Open(W(g, 36));
        Open(W(g, 33));
        Trace(w, "PathSystem", "UpdateCrowdGoalsTask");
        if (paths)
            paths->UpdateCrowdGoalsTask();
    }

    static void PlacementPartManager(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 0));
        Trace(w, "PlacementPartManager", "ProcessPartsRequiringUpdate");
        if (w.m_placementParts)
            w.m_placementParts->ProcessPartsRequiringUpdate();
        Open(g.placementUpdated);
        Open(W(g, 33));
    }

    static void SceneryNeighbours(GameWorld& w, GameFrameGates& g)
    {
        Wait(W(g, 18));
        Trace(w, "PropNeighbour", "UpdateFirstStep");
        if (M(w).propNeighbour)
            M(w).propNeighbour->StartProbes();
        Open(G(g, 9));
        Open(W(g, 33));
        Wait(G(g, 0));
        Trace(w, "PropNeighbour", "UpdateSecondStep");
        if (M(w).propNeighbour)
            M(w).propNeighbour->ProcessDirty();
    }

    static void UndoManager(GameWorld& w, GameFrameGates& g)
    {
        Wait(W(g, 29));
        if (::UndoManager* undo = w.GetUndoManager())
        {
            if (w.m_options.calls)
                w.m_options.calls->Record("UndoManager", "Advance");
            undo->Update();
        }
    }

    static void SupportUpdate(GameWorld& w, GameFrameGates& g)
    {
        Wait(W(g, 8));
        Wait(W(g, 13));
        // Moves first (they take their supports out of the rebuild set), then what was marked,
        // then next frame's subset-5 walk.
        Trace(w, "TubeSupport", "OnTransformsChanged");
        Trace(w, "TubeSupport", "RebuildDirty");
        if (M(w).tubeSupport)
            M(w).tubeSupport->Update();
        Open(W(g, 32));
    }

    static void UpdateCrowd(GameWorld& w, GameFrameGates& g)
    {
        Wait(W(g, 29));
        Wait(W(g, 4));
        GameWorldManagers& m = M(w);
        if (w.m_crowd)
        {
            if (w.m_options.calls)
                w.m_options.calls->Record(Game::Crowd::CrowdSimulation::kName, "Update");
            // The crowd waits for the last hand-out's consumers itself, so its main part runs
            // every frame whatever the machine's timing.
            w.m_crowd->Update();
        }
        Trace(w, "CrowdLocomotion", "Synchronise");
        if (m.crowdLocomotion)
            m.crowdLocomotion->Synchronise();
        Trace(w, "CrowdMotionGraphLocomotion", "Synchronise");
        if (m.crowdMotionGraphLocomotion)
            m.crowdMotionGraphLocomotion->Synchronise();
        Deliver(w, kMsg_AnimationPlayedMessage);
        Open(W(g, 14));
        ::Call(w.m_ambience, "Update");
        Deliver(w, kMsg_CrowdFineDetailAudioPlayEventMessage);
        Deliver(w, kMsg_CrowdFineDetailAudioStopEventMessage);
        Deliver(w, kMsg_CrowdFineDetailAudioUpdatePositionMessage);
        Open(G(g, 1));
        Wait(W(g, 1));
        Trace(w, "CrowdLocomotion", "Update");
        if (m.crowdLocomotion)
            m.crowdLocomotion->Update();
        Wait(W(g, 15));
        Trace(w, "CrowdMotionGraphLocomotion", "Update");
        if (m.crowdMotionGraphLocomotion)
            m.crowdMotionGraphLocomotion->Update();
        Open(G(g, 2));
        Open(W(g, 33));
        Open(G(g, 11));
    }

    static void AnimatedSceneryAudio(GameWorld& w, GameFrameGates& g)
    {
        Wait(W(g, 14));
        ::Call(M(w).animatedSceneryAudio, "Update");
    }

    static void BuildingAudio(GameWorld& w, GameFrameGates& g)
    {
        Deliver(w, kMsg_ObjectPlacedMessage);
        ::Call(w.m_placementAudio, "Update");
        Wait(W(g, 8));
        // The stand-in never has pending sources, so its source-list step never runs.
        ::Call(M(w).multipointAudioSource, "Update");
        ::Call(M(w).multipointAudioSource, "PostUpdate");
        ::Call(M(w).multipointAudioSource, "MarkRenderDataChanged");
    }

    static void TrackedRidesAudio(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 6));
        Wait(G(g, 7));
        ::Call(M(w).trackedRideTrainAudio, "Update");
    }

    static void ParkBoundary(GameWorld& w, GameFrameGates&)
    {
        if (w.m_parkBounds)
            w.m_parkBounds->Update();
    }

    static void FlatRideEIN(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 3));
        Wait(W(g, 23));
        Trace(w, "RideEIN", "Advance");
        if (Game::Rides::RideEINComponentManager* ratings = M(w).rideEIN)
            ratings->Advance(ratings->TimeStep());
        Open(G(g, 4));
    }

    // At most one analysis a frame, once 0.05 s of scaled time has gathered; it gets all of it.
    static void FlatRideMotionAnalysis(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 3));
        Wait(W(g, 23));
        if (Game::Rides::RideMotionAnalysisComponentManager* analysis = M(w).rideMotionAnalysis)
        {
            w.m_motionAnalysisTime += analysis->TimeStep();
            if (w.m_motionAnalysisTime >= kMotionAnalysisPeriod)
            {
                Trace(w, "RideMotionAnalysis", "Sample");
                analysis->Sample(w.m_motionAnalysisTime);
                w.m_motionAnalysisTime = 0.0f;
            }
        }
        Open(G(g, 5));
    }

    static void GameAudio(GameWorld& w, GameFrameGates& g)
    {
        Wait(G(g, 1));
        for (EngineMessageType t : {kMsg_PauseMessage, kMsg_SetVolumeMessage, kMsg_MuteMessage,
                                    kMsg_SetMultiPointSourceLocationMessage, kMsg_SpeedChangedAudioMessage,
                                    kMsg_CrowdAudioMaskCreatedMessage, kMsg_CrowdAudioMaskDestroyedMessage,
                                    kMsg_CrowdAudioMaskMessage, kMsg_PlacementAudioMessage, kMsg_MovementAudioMessage,
                                    kMsg_LandscapeAudioMessage, kMsg_WorldActivatedMessage})
            Deliver(w, t);
        Open(W(g, 22));
    }

    static void LuaComponentManagers(GameWorld& w, GameFrameGates& g)
    {
        GameWorldManagers& m = M(w);
        Wait(W(g, 4));
        RunScript(w, m.inputManager, "Components.Input.InputManager", "Advance");
        RunScript(w, m.infoPanel, "Components.UI.InfoPanelComponent", "Advance");
        Wait(W(g, 18));
        Wait(W(g, 4));
        Wait(W(g, 29));
        Wait(G(g, 9));
        RunScript(w, m.modeHelper, "Components.ModeHelperComponent", "Advance");
        Open(G(g, 0));
        Wait(W(g, 26));
        Wait(G(g, 2));
        Wait(G(g, 6));
        RunScript(w, m.cameraModeManager, "Components.Cameras.CameraModeManager", "Advance");
        Open(W(g, 33));
    }
};

void GameWorld::AddGameTaskDependencies(WorldFrameCounters& counters)
{
    // Before any task of the frame is scheduled: path edits taken from here on (the scripts that
    // run beside the frame tasks, the undo manager's step) wait for the frame's apply point.
    if (Game::PathsLib::PathSystemComponentManager* paths = m_gameManagers.pathSystem)
        paths->CommitQueue().OpenFrameReads();
    // The engine tasks that wait on these wait for the game tasks that open them.
    for (int i = 0; i < 7; ++i)
        TaskScheduler::IncrementCounter(&counters.w[33]);
    for (uint32_t i : {35u, 36u, 32u, 37u, 38u})
        TaskScheduler::IncrementCounter(&counters.w[i]);
}

void GameWorld::RunGameFrameTasks_WhileActive(WorldFrameCounters& counters)
{
    if (!FrameTasksEnabled())
        return;
    // Marks the frame in the call record: every game task of the frame records after it and
    // before the next frame's mark.
    if (m_options.calls)
        m_options.calls->Record("GameWorld", "RunFrameTasks");
    using T = GameFrameTasks;
    GameFrameGates gates;
    gates.world = &counters;
    TaskCounter done;

    T::Call terrainCall{this, &gates, &T::TerrainEditor};
    TaskRecord terrain;
    terrain.function = &T::Run;
    terrain.userData = &terrainCall;
    terrain.name = "GameWorld::RunFrameTasks_TerrainEditor";
    TaskScheduler::Schedule(&terrain, &done);

    TaskScheduler::WaitForCounter(&counters.frame->gate[6]);
    // The animations the crowd, the queues and the riders share advance here, before any task of
    // the frame that reads or changes them: the riders' reactions run beside the crowd's
    // locomotion, and an advance inside either task would make a rider's animation a frame older
    // or younger by which worker got there first.
    if (m_gameManagers.crowdLocomotion)
        AdvanceCrowdAnimation(m_gameManagers.crowdLocomotion->TimeStep());

    static const T::Task kTasks[] = {
        {"GameWorld::RunFrameTasks_FlatRides", &T::FlatRides},
        {"GameWorld::RunFrameTasks_GuestOnRideReactions", &T::GuestOnRideReactions},
        {"GameWorld::RunFrameTasks_TrackedRides", &T::TrackedRides},
        {"GameWorld::RunFrameTasks_GuestSimulation", &T::GuestSimulation},
        {"GameWorld::RunFrameTasks_PathSystem", &T::PathSystem},
        {"GameWorld::RunFrameTasks_PlacementPartManager", &T::PlacementPartManager},
        {"GameWorld::RunFrameTasks_SceneryNeighbours", &T::SceneryNeighbours},
        {"GameWorld::RunFrameTasks_UndoManager", &T::UndoManager},
        {"GameWorld::RunFrameTasks_SupportUpdate", &T::SupportUpdate},
        {"GameWorld::UpdateCrowd", &T::UpdateCrowd},
        {"GameWorld::RunFrameTasks_AnimatedSceneryAudio", &T::AnimatedSceneryAudio},
        {"GameWorld::RunFrameTasks_BuildingAudio", &T::BuildingAudio},
        {"GameWorld::RunFrameTasks_TrackedRidesAudio", &T::TrackedRidesAudio},
        {"GameWorld::RunFrameTasks_ParkBoundary", &T::ParkBoundary},
        {"GameWorld::RunFrameTasks_FlatRideEIN", &T::FlatRideEIN},
        {"GameWorld::RunFrameTasks_FlatRideMotionAnalysis", &T::FlatRideMotionAnalysis},
        {"GameWorld::RunFrameTasks_GameAudio", &T::GameAudio},
    };
    constexpr uint32_t kCount = sizeof(kTasks) / sizeof(kTasks[0]);
    T::Call calls[kCount];
    TaskRecord records[kCount];
    for (uint32_t i = 0; i < kCount; ++i)
    {
        calls[i] = {this, &gates, kTasks[i].body};
        records[i].function = &T::Run;
        records[i].userData = &calls[i];
        records[i].name = kTasks[i].name;
    }
    GameWorldManagers& m = m_gameManagers;
    MemberCall joinUpdate{nullptr, nullptr,
                          [](void* p) {
                              auto& world = *static_cast<GameWorld*>(p);
                              Trace(world, "PathJoinPart", "Update");
                              if (Game::PathsLib::PathJoinPartComponentManager* joins = world.m_gameManagers.pathJoinPart)
                                  joins->Update();
                          },
                          this};
    MemberCall members[6] = {joinUpdate,       Step(m.parkRating),    Step(m.parkTheming),
                             Step(m.parkTime), Step(m.nightLighting), {m.guestsOnRideAudio, "Update"}};
    TaskRecord memberRecords[6] = {MemberTask(members[0], "Game::PathsLib::PathJoinPartComponentManager::Update"),
                                   MemberTask(members[1], "Game::Park::ParkRatingComponentManager::Advance"),
                                   MemberTask(members[2], "Game::Park::ParkThemingComponentManager::Advance"),
                                   MemberTask(members[3], "Game::Park::ParkTimeComponentManager::Advance"),
                                   MemberTask(members[4], "Game::Park::NightLightingComponentManager::Advance"),
                                   MemberTask(members[5], "Game::Audio::GuestsOnRideAudioComponentManager::Update")};
    // The park's steps go first: the guest simulation waits for them.
    TaskScheduler::ScheduleBatch(&memberRecords[1], 4, &gates.parkStepped);
    TaskScheduler::ScheduleBatch(records, kCount, &done);

    T::Call luaCall{this, &gates, &T::LuaComponentManagers};
    TaskRecord lua;
    lua.function = &T::Run;
    lua.userData = &luaCall;
    lua.name = "GameWorld::RunFrameTasks_LuaComponentManagers";
    lua.flags = kTaskAffinityMain;
    TaskScheduler::Schedule(&lua, &done);

    TaskScheduler::ScheduleBatch(&memberRecords[0], 1, &done);
    TaskScheduler::ScheduleBatch(&memberRecords[5], 1, &done);

    TaskScheduler::WaitForCounter(&done);
    TaskScheduler::WaitForCounter(&gates.parkStepped);
}

void GameWorld::RunGameFrameTasks_WhileInactive(FrameGates&)
{
    using T = GameFrameTasks;
    T::RunRideUpdates(*this);
    T::Deliver(*this, kMsg_FlatRideCreatedMessage);
    T::Deliver(*this, kMsg_EntranceExitPickedUpPlacedMessage);
    TaskRecord creation;
    creation.name = "GameWorld::UpdateCrowdCreation";
    creation.userData = this;
    creation.function = [](void* data) {
        auto* world = static_cast<GameWorld*>(data);
        if (!world->m_crowd)
            return;
        if (world->m_options.calls)
            world->m_options.calls->Record(Game::Crowd::CrowdSimulation::kName, "UpdateCreation");
        world->m_crowd->ProcessPendingPathSection();
    };
    TaskCounter done;
    TaskScheduler::Schedule(&creation, &done);
    if (m_options.calls)
        m_options.calls->Record("PlacementPartManager", "ProcessPartsRequiringUpdate");
    if (m_placementParts)
        m_placementParts->ProcessPartsRequiringUpdate();
    TaskScheduler::WaitForCounter(&done);
}

void GameWorld::RunGameComponentActivationTasks()
{
    // The frame's path apply point: every frame task has ended and the application's scripts have
    // run, so the path edits queued meanwhile change the networks while nothing reads them, in
    // the order they were taken, before the entity requests they make are processed.
    MemberCall pathCommits{nullptr, nullptr,
                           [](void* p) {
                               auto& world = *static_cast<GameWorld*>(p);
                               if (Game::PathsLib::PathSystemComponentManager* paths = world.m_gameManagers.pathSystem)
                                   paths->CommitQueue().CloseFrameReadsAndApply();
                           },
                           this};
    TaskRecord commits =
        MemberTask(pathCommits, "Game::PathsLib::PathSystemComponentManager::ApplyQueuedCommits", kTaskAffinityMain);
    RunAndWait(&commits, 1);
    MemberCall trains{nullptr, nullptr,
                      [](void* p) {
                          auto& world = *static_cast<GameWorld*>(p);
                          Trace(world, "TrackedRideTrain", "DoComponentActivations");
                          if (TrackedRides::TrainComponentManager* trains = world.m_gameManagers.trackedRideTrain)
                              trains->DoComponentActivations();
                      },
                      this};
    MemberCall track{nullptr, nullptr,
                     [](void* p) {
                         auto& world = *static_cast<GameWorld*>(p);
                         Trace(world, "Track", "Task_FinaliseSections");
                         if (Game::TrackLib::TrackComponentManager* tracks = world.m_gameManagers.track)
                             tracks->Task_FinaliseSections();
                     },
                     this};
    MemberCall visuals{nullptr, nullptr,
                       [](void* p) {
                           auto& world = *static_cast<GameWorld*>(p);
                           Trace(world, "GuestVisualCreator", "ActivateComponents");
                           if (world.m_gameManagers.guestVisualCreator)
                               world.m_gameManagers.guestVisualCreator->ActivateComponents();
                       },
                       this};
    MemberCall inCrowd{nullptr, nullptr,
                       [](void* p) {
                           auto& world = *static_cast<GameWorld*>(p);
                           Trace(world, "GuestInCrowd", "ActivateComponents");
                           if (world.m_gameManagers.guestInCrowd)
                               world.m_gameManagers.guestInCrowd->ActivateComponents();
                       },
                       this};
    TaskRecord records[5] = {
        MemberTask(trains, "TrackedRides::TrainComponentManager::DoComponentActivations", kTaskAffinityMain), TaskRecord{},
        MemberTask(track, "Game::TrackLib::TrackComponentManager::Task_FinaliseSections"),
        MemberTask(visuals, "Game::Guests::GuestVisualCreatorComponentManager::ActivateComponents", kTaskAffinityMain),
        MemberTask(inCrowd, "Game::Guests::GuestInCrowdComponentManager::ActivateComponents", kTaskAffinityMain)};
    records[1].name = "GameWorld::RunGameComponentActivationTasks_LuaComponentManagers";
    records[1].flags = kTaskAffinityMain;
    records[1].userData = this;
    records[1].function = [](void* p) {
        auto& w = *static_cast<GameWorld*>(p);
        GameFrameTasks::RunScript(w, w.m_gameManagers.multipartVisuals, "Components.MultipartVisuals", "ActivateComponents");
        GameFrameTasks::RunScript(w, w.m_gameManagers.singlepartVisuals, "Components.SinglepartVisuals", "ActivateComponents");
    };
    RunAndWait(records, 5);
}
