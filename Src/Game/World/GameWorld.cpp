// The game world's services: creation, registration, initialisation, time update, unloading and
// destruction, each in the game's fixed order. A service whose allocation failed stays null: its
// registry slot holds null, and initialisation, the frame and destruction skip it.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/World/EffectsParkLog.h"
#include "Src/Game/World/RenderParkLog.h"
#include "render/views/GridMessage.h"
#include "Src/Game/Interface/InterfaceParkLog.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/VelocityComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/core/scene/fShadowCasterVolume.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/system/LightComponentManager.h"

#include "Src/Game/Track/TrackParkAreaLog.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/World/EditAudioService.h"
#include "Src/Game/World/GameEditorServices.h"
#include "Src/Game/World/RecordingAudioSink.h"
#include "Src/Game/World/GameRailRenderSide.h"
#include "Src/Game/World/GameRideWorld.h"
#include "Src/Game/World/GameTrackWorld.h"
#include "Src/Game/World/TrainsParkLog.h"
#include "Src/Game/World/GameSceneryWorld.h"

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/TerrainParkLog.h"
#include "Src/Game/TerrainEditor/TerrainEditorParkLog.h"
#include "Src/Game/Paths/PathsParkLog.h"
#include "Src/Game/World/ParticlesParkLog.h"
#include "Src/Game/World/TreesParkLog.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "Src/Game/Placement/SceneryParkLog.h"

#include "Src/Game/Park/ParkLampLights.h"
#include "Src/Game/Settings/PlayerSettings.h"
#include "Src/Game/GameLog.h"
#include "application/fConfigManager.h"
#include "interface/input/CursorService.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "Src/Game/World/GameCallLog.h"
#include "application/TelemetryMessage.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "Src/Game/Crowd/CrowdFeatureComponentManagers.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/World/GameCrowdCamera.h"
#include "Src/Game/Guests/GuestAtShopComponentManager.h"
#include "Src/Game/World/GameCrowdEntities.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdParkLog.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Guests/GuestParkLog.h"
#include "kestro/src/core/worlds/WorldServiceTable.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/platform/PlatformAudio.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptContext.h"
#include "undo/UndoHistory.h"
#include "undo/UndoManager.h"

#include <array>
#include <new>

// Builds the game's own services on top of the engine world's, links them to each other and takes
// them down again. CreateServices allocates them, RegisterServices publishes them by type id, and
// OnSystemsSetUp ends in InitialiseWorldServices, which connects them to messaging, saving and the
// component managers held in m_gameManagers. SetFrameTime then feeds them the frame's step.
// Teardown is entered from the unload steps and from the destructor, which share several Drop
// helpers, so those must cope with work already done. The script set is reached through a nested
// wrapper that the engine's world drives.
GameWorld::GameWorld(const WorldCreateParams& params, const GameWorldOptions& options) : World(params), m_options(options)
{
}

// Runs whether or not the world was unloaded first. Members that the unload cleared are null by
// now, and deleting null does nothing. The engine world's own destructor follows this body, so
// whatever World still owns can be reached from here.
GameWorld::~GameWorld()
{
    // The engine's world deletes its services before the script set: the set lets go of the
    // world (and the script save clients it registered) while they are all still there.
    DropScriptContext();
    // The area logs were built on the crowd, the placement parts, the track world and the rail
    // render side, so they are withdrawn before any of these is deleted.
    DropAreaLogs();
    DropQueueingAndReactions();
    delete m_ambience;
    delete m_placementAudio;
    delete m_speedNotifier;
    delete m_audioSink;
    // The crowd's managers outlive it (the engine's world deletes them): they let go of it first.
    for (Game::Crowd::CrowdFeatureManagerBase* m :
         {static_cast<Game::Crowd::CrowdFeatureManagerBase*>(m_gameManagers.crowdGoal),
          static_cast<Game::Crowd::CrowdFeatureManagerBase*>(m_gameManagers.crowdDiscomfort),
          static_cast<Game::Crowd::CrowdFeatureManagerBase*>(m_gameManagers.crowdObstacle)})
        if (m)
            m->SetServices(GetMessageManager(), nullptr, nullptr);
    DropGuestBodies();
    // The guests' route checks searched on this thread, which outlives the engine's heap.
    Game::Crowd::SimpleNavGraph::ReleaseThreadSearchRecords();
    // Destroy is recorded only for a crowd that was made, matching the Create that CreateServices
    // records under the same test.
    if (m_crowd && m_options.calls)
        m_options.calls->Record(Game::Crowd::CrowdSimulation::kName, "Destroy");
    // The crowd goes before its entities and its camera, because InitialiseCrowd linked it to both
    // by plain pointer.
    delete m_crowd;
    delete m_crowdEntities;
    delete m_crowdCamera;
    if (m_locomotionSettings && m_options.calls)
        m_options.calls->Record(Game::Crowd::CrowdLocomotionSettings::kName, "Destroy");
    delete m_locomotionSettings;
    if (m_placementParts && m_options.calls)
        m_options.calls->Record("PlacementPartManager", "Destroy");
    // The placement parts were given the entity services and the scenery world in Init, so they
    // are deleted ahead of both.
    delete m_placementParts;
    delete m_placementEntities;
    delete m_sceneryWorld;
    DropTrains();
    DropRides();
    DropTrackSave();
    delete m_railRender;
    m_railRender = nullptr;
    delete m_gridMessages;
    m_gridMessages = nullptr;
    delete m_trackWorld;
    m_trackWorld = nullptr;
    if (m_sceneryNames && m_options.calls)
        m_options.calls->Record("SceneryNameManager", "Destroy");
    delete m_sceneryNames;
    delete m_editorServices;
    delete m_fixedStepClock;
    delete m_cursor;
    delete m_undoHistory;
    delete m_lampLights;
    // A world destroyed without its unload still holds the park services.
    delete m_parkBounds;
    UnregisterOpenForGuests();
    delete m_openForGuests;
    // The undo manager is the engine world's (made through CreateUndoManager) and goes with it.
}

// Gives null in two cases: the service's bit is set in m_failingServices, or the allocation fails,
// when the nothrow new skips the constructor. Callers therefore need a single null test.
template <typename T, typename... Args>
T* GameWorld::MakeService(GameWorldService which, Args&&... args)
{
    // The enumerator is a bit position, not a mask: a service numbered 3 is tested with 1u << 3,
    // which is 8, so m_failingServices equal to 8 fails that one alone. Positions have to stay
    // below 32.
    if (m_failingServices & (1u << which))
        return nullptr;
    // The cast forwards each argument as it was passed, so references stay references and
    // temporaries can be moved from.
    return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

// The result is handed to the engine's world, which owns it from then on. It goes through
// MakeService like the game's services, so it can be null, and CreateServices then makes no undo
// history.
UndoManager* GameWorld::CreateUndoManager()
{
    return MakeService<UndoManager>(kGameService_UndoManager, m_options.saveSuspensions);
}

// The engine's services come first, because the undo history made further down is built on the
// undo manager that they include.
void GameWorld::CreateServices()
{
    World::CreateServices();
    // A second call still reaches the engine's CreateServices but stops here. Going on would
    // overwrite the pointers below and leak the services they own.
    if (m_gameServicesCreated)
        return;
    // Set before the first allocation, so a service that could not be made is not tried again by a
    // later call.
    m_gameServicesCreated = true;
    GameCallLog* log = m_options.calls;
    m_crowd = MakeService<Game::Crowd::CrowdSimulation>(kGameService_CrowdSimulation);
    if (m_crowd && log)
        log->Record(Game::Crowd::CrowdSimulation::kName, "Create");
    m_locomotionSettings = MakeService<Game::Crowd::CrowdLocomotionSettings>(kGameService_CrowdLocomotionSettings);
    if (m_locomotionSettings && log)
        log->Record(Game::Crowd::CrowdLocomotionSettings::kName, "Create");
    m_ambience = MakeService<CrowdAmbienceAudio>(kGameService_CrowdAmbienceAudio, log);
    m_placementAudio = MakeService<PlacementAudioService>(kGameService_PlacementAudio, log);
    m_speedNotifier = MakeService<GameSpeedAudioNotifier>(kGameService_GameSpeedNotifier, log);
    // The undo manager came with the engine's services (CreateUndoManager); the history needs
    // it and the script state its first checkpoint lives in.
    if (GetUndoManager() && m_options.scriptState)
        m_undoHistory = MakeService<UndoHistory>(kGameService_UndoHistory, GetUndoManager(), m_options.scriptState->State());
    m_parkBounds = MakeService<ParkBoundsService>(kGameService_ParkBounds);
    m_openForGuests = MakeService<ParkOpenForGuestsState>(kGameService_ParkOpenForGuests);
    m_placementParts = MakeService<PlacementPartManager>(kGameService_PlacementPartManager);
    if (m_placementParts && log)
        log->Record("PlacementPartManager", "Create");
    m_sceneryNames = MakeService<SceneryNameManager>(kGameService_BuildingGroups);
    if (m_sceneryNames && log)
        log->Record("SceneryNameManager", "Create");
    // Made without MakeService, so no bit of m_failingServices holds it back. A failed allocation
    // still leaves null.
    m_editorServices = new (std::nothrow) GameEditorServices(this);
    m_fixedStepClock = MakeService<FixedStepClock>(kGameService_FixedStepClock);
    m_cursor = MakeService<WindowCursorService>(kGameService_Cursor, m_options.pointer);
}

// The table is given the pointers as they stand now, so the services have to be created before
// this runs. A service deleted while the table is still in use needs its slot cleared by hand, as
// BeginUnload does.
void GameWorld::RegisterServices(WorldServiceTable& table)
{
    World::RegisterServices(table);
    // Under each class's id; a service that could not be made leaves its slot null.
    table.Set(Game::Crowd::CrowdSimulation::kServiceTypeId, m_crowd);
    table.Set(Game::Crowd::CrowdLocomotionSettings::kServiceTypeId, m_locomotionSettings);
    table.Set(UndoManager::ServiceTypeId(), GetUndoManager());
    table.Set(UndoHistory::ServiceTypeId(), m_undoHistory);
    table.Set(PlacementPartManager::kServiceTypeId, m_placementParts);
    table.Set(SceneryNameManager::kServiceTypeId, m_sceneryNames);
    table.Set(GameEditorServices::kServiceTypeId, m_editorServices);
    table.Set(PlacementAudioService::kServiceTypeId, m_placementAudio);
    table.Set(ParkBoundsService::kServiceTypeId, m_parkBounds);
    table.Set(ParkOpenForGuestsState::kServiceTypeId, m_openForGuests);
    table.Set(GameSpeedAudioNotifier::kServiceTypeId, m_speedNotifier);
    table.Set(CursorService::kServiceTypeId, m_cursor);
}

// The engine's part runs first, and the game's managers and the scene graph are read after it.
// InitialiseWorldServices comes last, once the lamps and the terrain detail settings are in place.
void GameWorld::OnSystemsSetUp(ComponentManagerSet& set)
{
    World::OnSystemsSetUp(set);
    // The lamps switch their lights by the render handles of the world's table.
    if (m_gameManagers.nightLighting && !m_lampLights)
    {
        // The lookup goes by name and the cast then checks the class. On a mismatch the result is
        // null, and the lamp lights are made with that.
        auto* lights = dynamic_cast<LightComponentManager*>(FindComponentManagerByName(set, "Light"));
        WorldSceneGraph* sceneGraph = GetSceneGraph();
        m_lampLights = new (std::nothrow) Game::Park::ParkLampLights(lights, sceneGraph ? sceneGraph->Backend() : nullptr);
        // One object fills both roles that SetRenderSide takes. It stays owned by this world,
        // which deletes it in the destructor.
        if (m_lampLights)
            m_gameManagers.nightLighting->SetRenderSide(m_lampLights, m_lampLights);
    }
    ApplyTerrainLODSettings();
    InitialiseWorldServices();
}

// ApplyCurrentPreset writes straight into the terrain manager's own settings, and its result
// decides whether ApplyLodSettings follows. Without a terrain manager or a configuration nothing
// is touched.
void GameWorld::ApplyTerrainLODSettings()
{
    // Only a preset that applies replaces the manager's defaults.
    if (m_gameManagers.voxelTerrain && m_options.config &&
        m_options.config->ApplyCurrentPreset(&m_gameManagers.voxelTerrain->LodSettings()))
        m_gameManagers.voxelTerrain->ApplyLodSettings();
}

// Collects the crowd's links in one structure and hands them over in a single SetUp. The caller
// has to make sure that m_crowd exists. UnloadShutDownManagers later reads the same links back to
// take out the managers that have gone.
void GameWorld::InitialiseCrowd()
{
    if (m_options.calls)
        m_options.calls->Record(Game::Crowd::CrowdSimulation::kName, "Initialise");
    Game::Crowd::CrowdLinks links;
    links.messaging = GetMessageManager();
    // The transform manager by its component name: the world's own pointer is set only later.
    if (ComponentManagerSet* set = GetComponentManagers())
        links.transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    links.goalManager = m_gameManagers.crowdGoal;
    links.locomotion = m_gameManagers.crowdLocomotion;
    // Guest counts come with the locomotion manager and the camera with the camera manager; the
    // fine-detail audio listens to no cell yet.
    links.fineDetailAudio = m_ambience;
    // Segment entities, request tokens and path systems come from the world; ground from the
    // path manager's terrain services.
    if (!m_crowdEntities)
        m_crowdEntities = new (std::nothrow) GameCrowdEntities(GetPrefabManager(), GetEntityManager(), m_gameManagers.pathSystem);
    // May be null if the allocation above failed, and the link is then null as well.
    links.entities = m_crowdEntities;
    // Made once and kept, so a repeated initialisation reuses the camera instead of leaking the
    // first one.
    if (!m_crowdCamera)
        if (ComponentManagerSet* set = GetComponentManagers())
            m_crowdCamera = new (std::nothrow)
                GameCrowdCamera(dynamic_cast<CameraComponentManager*>(FindComponentManagerByName(*set, "Camera")));
    links.camera = m_crowdCamera;
    if (m_gameManagers.pathSystem)
        links.terrain = m_gameManagers.pathSystem->TerrainServices();
    // The links, messaging among them, are in the crowd before its path geometry receiver is
    // connected.
    m_crowd->SetUp(links);
    m_crowd->ConnectPathGeometryReceiver();
}

namespace
{
// The game service's shadow switch: this game keeps shadow casters on.
class GameShadowSwitch final : public ShadowCasterSwitch
{
public:
    bool ShadowsEnabled() const override { return true; }
};
// The shadow registry is given this object's address, so it needs a lifetime longer than any
// world's. A local object would leave the registry with a dangling pointer.
const GameShadowSwitch g_gameShadowSwitch;
// The exact caster volumes (the view frustum swept against the light); stateless, so one serves
// every world.
const fShadowCasterVolumeBuilder g_gameShadowCasterBuilder;
} // namespace

// Initialises the services in a fixed order and passes over those that are null. The order carries
// dependencies: placement is set up before the scenery names, which are handed the placement
// parts, and the area logs follow the track and the trains because they copy pointers from
// m_gameManagers and from this world.
void GameWorld::InitialiseWorldServices()
{
    if (m_crowd)
        InitialiseCrowd();
    if (m_locomotionSettings)
    {
        if (m_options.calls)
            m_options.calls->Record(Game::Crowd::CrowdLocomotionSettings::kName, "Load");
        m_locomotionSettings->SetUp(GetResourceContext());
    }
    if (m_ambience)
        m_ambience->Call("Initialise");
    if (m_placementAudio)
    {
        m_placementAudio->Call("Initialise");
        m_placementAudio->Connect(GetMessageManager());
    }
    if (m_speedNotifier)
        m_speedNotifier->Connect(GetMessageManager());
    // The audio layer's stand-in takes what the services post.
    if (!m_audioSink && (m_audioSink = new (std::nothrow) RecordingAudioSink(m_options.audioShell)))
        m_audioSink->Connect(GetMessageManager());
    if (m_parkBounds)
        InitialiseParkBounds();
    InitialiseGuests();
    InitialiseRides();
    InitialiseQueueingAndReactions();
    InitialiseTrack();
    InitialiseTrains();
    if (m_openForGuests && GetSerialisation())
    {
        GetSerialisation()->RegisterClient(ParkOpenForGuestsState::kSaveClientName,
                                           ParkOpenForGuestsState::kSaveClientVersion, m_openForGuests);
        // Remembers that the registration took place, so that UnregisterOpenForGuests withdraws
        // the client once and does not try when it was never registered.
        m_openForGuestsRegistered = true;
    }
    if (m_placementParts)
        InitialisePlacement();
    if (m_sceneryNames)
        InitialiseSceneryNames();
    // Has to follow the Initialise calls above. The logs keep the pointers they are given here,
    // and a service made later would stay unknown to them.
    RegisterAreaLogs();
    // The world's shadow caster registry follows the game's shadow switch and builds its volumes
    // with the renderer core's caster volume.
    if (WorldSceneGraph* sceneGraph = GetSceneGraph())
        if (RenderComponentTable* table = sceneGraph->Table())
        {
            // Without a scene graph or its component table this is passed over, and no switch or
            // volume builder is set.
            table->Shadows().SetSwitch(&g_gameShadowSwitch);
            table->Shadows().SetVolumeBuilder(&g_gameShadowCasterBuilder);
        }
    SendAudioTelemetry();
}

// Holds the logs by value, so one allocation makes them and one delete frees them.
// RegisterAreaLogs fills the structure with a braced list in the order of these members, so a
// member added or moved here has to be added or moved there and in All as well.
struct GameWorld::AreaLogs
{
    Game::Terrain::TerrainParkLog terrain;
    Game::Terrain::TerrainEditorParkLog terrainEditor;
    Game::PathsLib::PathsParkLog paths;
    Game::PlacementLib::SceneryParkLog scenery;
    Game::Guests::GuestParkLog guests;
    Game::Crowd::CrowdParkLog crowd;
    Game::TrackLib::TrackParkAreaLog track;
    TrainsParkLog trains;
    Game::RenderParkLog render;
    Game::InterfaceParkLog interface;
    Game::ParticlesParkLog particles;
    Game::TreesParkLog trees;
    Game::EffectsParkLog effects;
    // In the order their lines follow the park line.
    std::array<ParkAreaLog*, 13> All()
    {
        // The array's size is written by hand. A fourteenth entry does not compile while the size
        // says 13, but leaving one out does compile and puts a null pointer at the end, which the
        // loops over All would pass on.
        return {&terrain, &terrainEditor, &paths, &scenery, &guests, &crowd, &track, &trains, &render, &interface, &particles,
                &trees, &effects};
    }
};

// Gathers pointers and callables for the guest log. The pointers are those of the moment of the
// call, and the numbers behind the callables are read when the log asks for them.
Game::Guests::GuestBodyLogSources GameWorld::GuestBodyLogSources() const
{
    const GameWorldManagers& m = m_gameManagers;
    Game::Guests::GuestBodyLogSources s;
    s.visuals = m.guestVisual;
    s.creator = m.guestVisualCreator;
    s.inCrowd = m.guestInCrowd;
    s.lost = m.guestLost;
    s.particles = GetCrowdParticleGuests();
    s.leftAtExit = GuestsLeftAtExit();
    s.queueing = m.guestQueueing;
    s.reactions = m.guestOnRideReactions;
    const Game::Attractions::FreeformQueueComponentManager* queues = m.freeformQueue;
    const Game::Attractions::ShopInteractionComponentManager* shops = m.shopInteraction;
    const Game::Attractions::ToiletInteractionComponentManager* toilets = m.toiletInteraction;
    const Game::Guests::GuestAtShopComponentManager* inPlace = m.guestAtShop;
    // Captures the four manager pointers by value, so the managers have to outlive the log that
    // keeps this callable. That is one reason why the unload drops the area logs first.
    s.facilities = [queues, shops, toilets, inPlace](Game::Guests::FacilityGroupCounts& c) {
        // The reset is needed because sentAway and waiting are summed over several facilities.
        // With 2 groups sent away by queues, 3 by shops and 1 ejected from toilets, sentAway is 6,
        // and a second call with the same structure would reach 12 without it.
        c = {};
        if (inPlace)
            c.servedInPlace = inPlace->GroupsServedInPlace();
        if (queues)
        {
            c.queued = queues->GroupsQueued();
            c.sentAway += queues->GroupsSentAway();
            c.waiting += queues->GroupsWaiting();
        }
        if (shops)
        {
            c.served = shops->GroupsServed();
            c.sentAway += shops->GroupsSentAway();
            c.waiting += shops->GroupsAtCounters();
        }
        // Toilets add their ejected groups to sentAway but nothing to waiting, which counts queues
        // and shop counters alone.
        if (toilets)
        {
            c.atToilet = toilets->GroupsInside();
            c.leftToilet = toilets->GroupsLeft();
            c.sentAway += toilets->GroupsEjected();
        }
    };
    // Without a spawner both callables stay unset. The second one captures this world, so it may
    // be called only while the world lives.
    if (const Game::Staff::StaffDebugSpawnerComponentManager* spawner = m.staffDebugSpawner)
    {
        s.charactersSpawned = [spawner](const char* character) { return spawner->SpawnedCount(character); };
        s.charactersWalked = [this](const char* character) { return CharacterWalked(character); };
    }
    return s;
}

// Makes the area logs once and adds them to the park log. The component manager set has to exist
// by now, since the managers outside m_gameManagers are looked up in it by name.
void GameWorld::RegisterAreaLogs()
{
    if (m_ownAreaLogs)
        return;
    const GameWorldManagers& m = m_gameManagers;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    Game::Crowd::CrowdLocomotionLogSources locomotion;
    locomotion.locomotion = m.crowdLocomotion;
    locomotion.motionGraph = m.crowdMotionGraphLocomotion;
    // A callable rather than a number, so the log reads the walker count of the moment instead of
    // the one at registration.
    if (Game::Rides::GuestOnNavSplineComponentManager* walkers = m.guestOnNavSpline)
        locomotion.stationWalkers = [walkers] { return walkers->WalkerCount(); };
    m_ownAreaLogs = new (std::nothrow) AreaLogs{{m.voxelTerrain, transforms},
                                                {m.terrainEditor, m.voxelTerrain, m.pathSystem},
                                                {m.pathSystem, m.pathJoinPart},
                                                {m_placementParts, m.pathJoinPart, m.autoMergeWall},
                                                Game::Guests::GuestParkLog(m.guestBrain, m.guestName, GuestBodyLogSources()),
                                                Game::Crowd::CrowdParkLog(m_crowd, locomotion),
                                                {m.track, m.trackSection, m.rail},
                                                {m.track, m.rail, m_trackWorld, m_railRender},
                                                Game::RenderParkLog(dynamic_cast<const BoundingVolumeComponentManager*>(
                                                                        FindComponentManagerByName(*GetComponentManagers(), "BoundingVolume")),
                                                                    dynamic_cast<const VelocityComponentManager*>(
                                                                        FindComponentManagerByName(*GetComponentManagers(), "Velocity"))),
                                                Game::InterfaceParkLog(), {},
                                                Game::TreesParkLog(dynamic_cast<const SpeedTreeComponentManager*>(
                                                                       FindComponentManagerByName(*GetComponentManagers(), "SpeedTree")),
                                                                   dynamic_cast<const SpatialDatabase*>(
                                                                       FindComponentManagerByName(*GetComponentManagers(), "SpatialDatabase"))),
                                                {}};
    // Without the memory for them the world runs on with no area logs, and DropAreaLogs then finds
    // nothing to do.
    if (!m_ownAreaLogs)
        return;
    m_ownAreaLogs->trains.SetTrains(&m_trainWorld);
    for (ParkAreaLog* area : m_ownAreaLogs->All())
        AddParkAreaLog(area);
    // This log belongs to the ride world and is not part of All, so DropAreaLogs does not remove
    // it.
    if (m_rideWorld && m_rideWorld->ParkLog())
        AddParkAreaLog(m_rideWorld->ParkLog());
    // The render log is also a parameter listener. DropAreaLogs has to withdraw this same address
    // before the structure is deleted.
    if (SceneGraphBackend* backend = GetSceneGraph() ? GetSceneGraph()->Backend() : nullptr)
        backend->AddParameterListener(&m_ownAreaLogs->render);
}

// Undoes RegisterAreaLogs in the order that the pointers demand: the park log and the scene
// graph's backend let go of the logs before their memory is freed. Both BeginUnload and the
// destructor call it, and clearing the pointer turns the second call into a no-op.
void GameWorld::DropAreaLogs()
{
    if (!m_ownAreaLogs)
        return;
    for (ParkAreaLog* area : m_ownAreaLogs->All())
        RemoveParkAreaLog(area);
    if (SceneGraphBackend* backend = GetSceneGraph() ? GetSceneGraph()->Backend() : nullptr)
        backend->RemoveParameterListener(&m_ownAreaLogs->render);
    delete m_ownAreaLogs;
    m_ownAreaLogs = nullptr;
}

// Builds the scenery world and the entity services that the placement parts work through, then
// links the wall and neighbour managers to them. The caller has to make sure that m_placementParts
// exists.
void GameWorld::InitialisePlacement()
{
    if (m_options.calls)
        m_options.calls->Record("PlacementPartManager", "Initialise");
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    m_sceneryWorld = new (std::nothrow) GameSceneryWorld(GetPrefabManager(), GetEntityManager(), transforms,
                                                         m_gameManagers.pathJoinPart, m_options.databases);
    // Without an entity manager there is nothing to wrap, and Init below is given null.
    if (GetEntityManager())
        m_placementEntities = new (std::nothrow) Game::PlacementLib::EntityManagerPlacementServices(GetEntityManager());
    if (m_sceneryWorld)
        m_sceneryWorld->SetFacilities(m_gameManagers.facility);
    if (m_sceneryWorld)
        m_sceneryWorld->SetSpatialDatabase(
            dynamic_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(*GetComponentManagers())));
    // The scenery world gets its facilities and its spatial database before it is handed over
    // here, so the placement parts start with it complete.
    m_placementParts->Init(m_placementEntities, GetSerialisation(), m_sceneryWorld);
    // The wall and neighbour managers are each given the other's pointer. Only the manager being
    // called is tested, so the partner it receives can be null.
    if (m_gameManagers.autoMergeWall)
        m_gameManagers.autoMergeWall->SetServices(m_sceneryWorld, m_gameManagers.propNeighbour);
    // The scenery world is passed twice because it fills two of the roles that this manager asks
    // for.
    if (m_gameManagers.propNeighbour)
        m_gameManagers.propNeighbour->SetServices(m_sceneryWorld, GetMessageManager(), m_sceneryWorld, m_gameManagers.autoMergeWall);
}

void GameWorld::InitialiseSceneryNames()
{
    if (m_options.calls)
        m_options.calls->Record("SceneryNameManager", "Initialise");
    // Default group names start with the localised prefix of the world's content.
    ResourceContext* resources = GetResourceContext();
    // The callable keeps the resource context's pointer and looks the text up when it is called,
    // not here, so the context has to live as long as the name manager may ask for a prefix.
    m_sceneryNames->Initialise(m_placementParts, m_options.uiRouter, Name().CStr(),
                               [resources](const char* key) { return GameLocalisedText(resources, key); });
}

// Turns the key into a resource key, holds a reference to that resource and unpacks its record
// into a string of its own. The copy is complete before the reference goes out of scope. A missing
// context, text type or record gives an empty string, which a caller cannot tell from a text that
// is itself empty.
fStringW GameLocalisedText(ResourceContext* resources, const char* key)
{
    fStringW text;
    TextResourceType* texts = TextResourceType::Get();
    if (!resources || !texts)
        return text;
    ResourceReference reference(texts->MakeSymbolKey(key), resources);
    if (const void* record = reference.Data())
        fStringW::ReadPacked(record, text);
    return text;
}

void GameWorld::InitialiseParkBounds()
{
    // A result of 0 counts as found too, and only a negative one means that the option is absent.
    const bool disabled = CommandLine::Find(ParkBoundsService::kDisableOption) >= 0;
    // The "GUI" options as the player's chosen preset has them, over the defaults.
    InterfaceOptions options;
    // The result can be ignored here: without a configuration the options simply keep their
    // defaults.
    if (m_options.config)
        m_options.config->ApplyCurrentPreset(&options);
    // A lookup given in the world's options wins over the terrain manager's own. With neither of
    // them it is null, and both the park bounds and the path manager are given that null.
    ParkTerrainLookup* terrains = m_options.terrains ? m_options.terrains
                                                     : (m_gameManagers.voxelTerrain ? m_gameManagers.voxelTerrain->ParkLookup()
                                                                                    : nullptr);
    m_parkBounds->Init(disabled, options.showParkBoundary,
                       new (std::nothrow) PrefabParkBoundaryEntities(GetPrefabManager(), GetEntityManager()), terrains);
    // Grounded path parts are painted on the same terrains.
    if (m_gameManagers.pathSystem)
        m_gameManagers.pathSystem->SetTerrainLookup(terrains);
}

// The save system was handed a plain pointer to the state, so this has to run before the state is
// deleted. The flag is cleared at the end, which lets BeginUnload and the destructor both call it.
void GameWorld::UnregisterOpenForGuests()
{
    if (m_openForGuests && m_openForGuestsRegistered && GetSerialisation())
        GetSerialisation()->UnregisterClient(ParkOpenForGuestsState::kSaveClientName);
    m_openForGuestsRegistered = false;
}

// Sends the number of output channels as one message, if the options ask for it. Create hands the
// message back through its argument, and the Release at the end runs whether or not the message
// was sent.
void GameWorld::SendAudioTelemetry()
{
    if (!m_options.audioTelemetry)
        return;
    // Keeps the low eight bits: 6 stays 6, while 256 would become 0.
    const uint32_t channels = PlatformAudio::OutputChannelCount() & 0xFF;
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    if (!message)
        return;
    // The number belongs to the key just added, so it is written only when the message has a
    // handle and the key was accepted.
    if (message->Handle() && message->AddKey(fStringA("Audio channel count")))
    {
        fTelemetryClient().msgAddNumber(message->Handle(), double(channels));
        message->Send();
    }
    message->Release();
}

// A single recorded content fault is enough to withhold activation. The count is read at each
// call, so the answer follows faults recorded later.
bool GameWorld::WithholdsScriptActivation() const
{
    return ContentFaults::Count() != 0;
}

// Hands the step on in two forms: the crowd and the fixed step clock take it scaled by the world's
// time scale, while the two audio services take it unscaled. With a step of 0.02 and a scale of 2,
// the crowd and the clock get 0.04 and the audio 0.02. A scale of 0 holds the crowd and the clock
// still, but not the audio.
void GameWorld::SetFrameTime(float step, int64_t stepNs)
{
    World::SetFrameTime(step, stepNs);
    const float scale = WorldTimeScale();
    if (m_crowd)
    {
        m_crowd->SetFrameStep(step * scale, scale);
    }
    if (m_ambience)
        m_ambience->step = step;
    if (m_placementAudio)
        m_placementAudio->step = step;
    if (m_fixedStepClock)
    {
        // The scaled steps add up here, whereas frameTime below is overwritten and holds the
        // latest step alone.
        m_fixedStepClock->accumulated += step * scale;
        m_fixedStepClock->frameTime = step * scale;
    }
}

// Lets go of the logs, trains, rides and track saving before the engine's unload begins, then
// deletes the two park services ahead of the world itself.
void GameWorld::BeginUnload(WorldStepQueue& queue)
{
    // The areas' managers and services go with the unload.
    DropAreaLogs();
    DropTrains();
    DropRides();
    DropQueueingAndReactions();
    DropTrackSave();
    World::BeginUnload(queue);
    // The unload steps still look services up: the slots go with the objects.
    WorldServiceTable& table = GetServiceTable();
    // The pointer is cleared as well as the slot, because the destructor deletes the same member
    // and would otherwise free it twice.
    delete m_parkBounds;
    m_parkBounds = nullptr;
    table.Set(ParkBoundsService::kServiceTypeId, nullptr);
    UnregisterOpenForGuests();
    delete m_openForGuests;
    m_openForGuests = nullptr;
    table.Set(ParkOpenForGuestsState::kServiceTypeId, nullptr);
}

// The result says whether the engine has finished shutting its managers down. The Drop helpers run
// before that is known, so they have to tolerate being called again, while the manager pointers
// are cleared only once the result is true.
bool GameWorld::UnloadShutDownManagers(QueuedStep& step)
{
    // The ride managers let go of the rides' services while both are still there.
    DropTrains();
    DropRides();
    DropQueueingAndReactions();
    DropTrackSave();
    DropFacilities();
    const bool done = World::UnloadShutDownManagers(step);
    // Cleared whether or not the step has finished. From here on GetScriptAPIs gives null, and the
    // destructor's DropScriptContext has nothing to do.
    m_scriptInterfaces = nullptr;
    if (done)
    {
        // The crowd's managers are gone; the crowd stays until the world does.
        m_gameManagers.crowdGoal = nullptr;
        m_gameManagers.crowdDiscomfort = nullptr;
        m_gameManagers.crowdObstacle = nullptr;
        // So are the guests' managers that held the guest bodies' links.
        m_gameManagers.guestInCrowd = nullptr;
        m_gameManagers.guestLost = nullptr;
        m_gameManagers.guestVisual = nullptr;
        m_gameManagers.guestLogical = nullptr;
        m_gameManagers.guestVisualCreator = nullptr;
        // And the locomotion managers the guest bodies' links drive.
        m_gameManagers.crowdLocomotion = nullptr;
        m_gameManagers.crowdMotionGraphLocomotion = nullptr;
        m_gameManagers.guestOnNavSpline = nullptr;
        // And the track's, whose script holders let go of the track world at the unload's start.
        m_gameManagers.track = nullptr;
        DropGuestBodies();
        if (m_crowd)
        {
            // Works on a copy of the links, clears the two managers that have gone and sets the
            // rest again. The crowd lives on until the destructor and would otherwise keep
            // pointers to deleted managers.
            Game::Crowd::CrowdLinks links = m_crowd->Links();
            links.goalManager = nullptr;
            links.locomotion = nullptr;
            m_crowd->SetUp(links);
        }
    }
    return done;
}

// The world's script set as the engine's world sees it: attached to the application when made,
// published into the world's script table (bound and wrapped) before the managers exist, given
// the world as its context once the services are registered, advanced by the world's script
// task, withdrawn from the script state and detached before the world deletes it.
struct GameWorld::ScriptInterfaces final : WorldScriptInterfaces, ScriptContext, ScriptResourceService
{
    ScriptInterfaces(GameScriptAPIs* apis, World* owner) : set(apis), world(owner) {}
    // The wrapper owns the set, so the set lives exactly as long as the wrapper does once it has
    // been made.
    ~ScriptInterfaces() override { delete set; }
    // Publishes the set once: a held state turns further calls away until Release resets it. The
    // modules are attached to the table before they are wrapped in it.
    void AttachToTable(LuaStateHolder* holder, const LuaRef& table) override
    {
        if (!set || !holder || state)
            return;
        state = LuaStateHandle(holder);
        set->AttachToTable(state, table);
        set->WrapModulesInTable(state, table);
    }
    void SetServiceTable(WorldServiceTable& services) override
    {
        // Stored before the context is set, so a service lookup made from within SetContext
        // already finds the table.
        table = &services;
        if (set)
            set->SetContext(this);
    }
    // The arguments change places: this method takes the scaled time first, while the set's
    // Advance takes the real time first. Both are int64_t, so the compiler would not notice a
    // mix-up.
    void AdvanceTime(int64_t scaledNs, int64_t realNs) override
    {
        if (set)
            set->Advance(realNs, scaledNs);
    }
    // The modules are unregistered while the state is still held, and only then is the reference
    // given up. An empty state also allows AttachToTable to publish again.
    void Release() override
    {
        if (set && state)
            set->UnregisterModules(state);
        state = LuaStateHandle();
        if (set && set->IsAttached())
            set->Detach();
    }
    // The scripts' resource service has a fixed tag for an id, outside the world's table: the
    // context answers it with the world's resource context.
    void* FindService(uint32_t typeId) override
    {
        // Holds before SetServiceTable and after DropContext. The resource service is refused then
        // too, although it does not come from the table.
        if (!table)
            return nullptr;
        // The cast matters because the result travels as void*. With several base classes, the
        // ScriptResourceService part can lie at another address than the object itself.
        if (typeId == ScriptResourceService::kTypeId)
            return static_cast<ScriptResourceService*>(this);
        return table->Get(typeId);
    }
    ResourceSet* GetResourceSet() override { return world->GetResourceContext(); }
    // Takes the context away from the set and forgets the table, but leaves the set alive, so the
    // world can be torn down before the wrapper is deleted.
    void DropContext()
    {
        if (set)
            set->SetContext(nullptr);
        table = nullptr;
    }

    // Null when GameScriptAPIs::Create returned none, which is why the methods test it before use.
    GameScriptAPIs* set;
    // The state the set was published in; one reference while published.
    LuaStateHandle state;
    WorldServiceTable* table = nullptr;
    World* world;
};

// Attaches the set to its application before wrapping it. The wrapper is returned to the engine's
// world, and m_scriptInterfaces keeps a second pointer to it for this class's own lookups.
WorldScriptInterfaces* GameWorld::CreateScriptInterfaces()
{
    // Without the set the world goes on without its scripting interface.
    GameScriptAPIs* set = GameScriptAPIs::Create();
    if (set)
        set->Attach(m_options.scriptOwner);
    m_scriptInterfaces = new (std::nothrow) ScriptInterfaces(set, this);
    // With no wrapper to take ownership, the set has to be freed here, and the caller gets null.
    if (!m_scriptInterfaces)
        delete set;
    return m_scriptInterfaces;
}

void GameWorld::DropScriptContext()
{
    if (m_scriptInterfaces)
        m_scriptInterfaces->DropContext();
}

// Null either when there is no wrapper, as after the managers are shut down, or when the wrapper
// was made without a set.
GameScriptAPIs* GameWorld::GetScriptAPIs() const
{
    return m_scriptInterfaces ? m_scriptInterfaces->set : nullptr;
}

// Made at the first request and then shared. If the allocation fails the pointer stays null and
// the next call tries again, so callers have to accept null. The destructor deletes the channel.
GridMessageChannel* GameWorld::GetGridMessages()
{
    if (!m_gridMessages)
        m_gridMessages = new (std::nothrow) GridMessageChannel(GetMessageManager());
    return m_gridMessages;
}
