// Every loaded world of the game: the engine's world with the game's per-world services, the
// game's component managers in their fixed creation order, the game's per-world script set and
// the game's half of the frame task graph. Services are made, registered, initialised and
// destroyed on "RunLoop" while none of the world's frame tasks run; the frame tasks only read the
// members afterwards (the fixed-step clock is written by the time update before they start).
#pragma once

#include "Src/Game/World/GameWorldServices.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/worlds/World.h"

#include <cstdint>

class GameCrowdEntities;
class GameCrowdCamera;
class GameEditorServices;
class ResourceContext;
class GameSceneryWorld;
class GameRideWorld;
class GameTrackWorld;
class GameTrainWorld;
class GameRailRenderSide;
class GridMessageChannel;
class GameStationWorld;
class NamedDatabaseManager;
namespace Game::Attractions
{
class FreeformQueueComponentManager;
class ShopInteractionComponentManager;
class ShopInventoryComponentManager;
class ToiletInteractionComponentManager;
} // namespace Game::Attractions
namespace Game::Staff
{
class StaffDataComponentManager;
class StaffDebugSpawnerComponentManager;
} // namespace Game::Staff
namespace Game::SceneryLib
{
class PropNeighbourComponentManager;
class AutoMergeWallComponentManager;
}
namespace Game::PlacementLib
{
class EntityManagerPlacementServices;
}

class CursorService;
class Pointer;
class GameCallLog;
class ParkAreaLog;
class fConfigManager;
class ParkTerrainLookup;
class RecordingAudioSink;
class ShellSystems;
class GameComponentManagerStub;
class LuaComponentManager;
class LuaStateHolder;
class SaveSuspensionList;
class ScriptAPIOwner;
class UndoHistory;
class GameScriptAPIs;
struct GameFrameGates;
namespace Game::SceneryLib::Editor
{
class SceneGraphRenderFlags;
}
namespace TrackedRides
{
class TrackedRideCarComponentManager;
class TrackedRideWheelComponentManager;
class TrackedRideComponentManager;
class TrackedRideEINComponentManager;
class TrainComponentManager;
}
namespace Game::Rides
{
class FlatRideComponentManager;
class RideAccessPointComponentManager;
class RideComponentManager;
class RideStationComponentManager;
class GuestOnNavSplineComponentManager;
class RideEINComponentManager;
class RideMotionAnalysisComponentManager;
class RideGuestDestinationComponentManager;
class StationGuestListComponentManager;
class RideNavigationComponentManager;
class TrackStationLayoutComponentManager;
class StationNavigationComponentManager;
}
namespace Game::TrackLib
{
class TrackComponentManager;
class TrackSaveClient;
class TrackSectionComponentManager;
class WorldTrackServices;
class RailComponentManager;
}
namespace Game::PathsLib
{
class PathSystemComponentManager;
class PathJoinPartComponentManager;
}
namespace Game::Crowd
{
class CrowdGoalComponentManager;
class CrowdLocomotionComponentManager;
class CrowdMotionGraphLocomotionComponentManager;
class CrowdLocomotionSettings;
class CrowdLocomotionWorld;
class CrowdAnimationFace;
class CrowdDiscomfortComponentManager;
class CrowdObstacleComponentManager;
class CrowdAnimationFace;
}
namespace Game::Facilities
{
class FacilityComponentManager;
}
namespace Game::Guests
{
class AttractionOpenStateComponentManager;
class GuestNameComponentManager;
class GuestBrainComponentManager;
class GuestDataComponentManager;
class GuestDestinationComponentManager;
class GuestEntranceExitComponentManager;
class GuestWanderPointComponentManager;
class GuestLogicalComponentManager;
class GuestVisualComponentManager;
class GuestInCrowdComponentManager;
class GuestVisualCreatorComponentManager;
class GuestLostComponentManager;
class GuestQueueingComponentManager;
class GuestOnRideReactionsComponentManager;
class GuestOnRideReactionsStatsCollectorComponentManager;
class GuestSerialisationComponentManager;
struct GuestSaveData;
class GuestAtShopComponentManager;
class GuestInventoryComponentManager;
class GuestInventoryVisualsComponentManager;
class CrowdParticleGuests;
struct GuestBodyLogSources;
}
namespace Game::Park
{
class MoneyComponentManager;
class NightLightingComponentManager;
class ParkLampLights;
class ParkRatingComponentManager;
class ParkThemingComponentManager;
class ParkTimeComponentManager;
}
namespace Game::Supports
{
class SupportSetComponentManager;
class TubeSupportComponentManager;
}
namespace Game::Terrain
{
class TerrainEditorComponentManager;
class VoxelTerrainComponentManager;
class VoxelTerrainLODFocusComponentManager;
class VoxelTerrainOcclusionComponentManager;
}

// What the application gives a game world besides the engine's creation record.
struct GameWorldOptions
{
    // Where the stand-ins record their calls; none when null.
    GameCallLog* calls = nullptr;
    // The application as the owner of the world's script set; no set without it.
    ScriptAPIOwner* scriptOwner = nullptr;
    // The main script state: the undo history's first checkpoint and the script-implemented
    // managers live there. Without it there is no history and those managers stay idle.
    LuaStateHolder* scriptState = nullptr;
    // The save system's suspension list, which the undo manager joins; null without saves.
    SaveSuspensionList* saveSuspensions = nullptr;
    // Sends the "Audio channel count" telemetry when the services are initialised.
    bool audioTelemetry = true;
    // Where the park bounds read the player's interface options; defaults without it.
    fConfigManager* config = nullptr;
    // The voxel terrains the park bounds draw on; none until the terrain exists.
    ParkTerrainLookup* terrains = nullptr;
    // The game's named databases ("ModularScenery" completes old placement saves); none when null.
    NamedDatabaseManager* databases = nullptr;
    // The interface's event router, through which it asks the scenery names; none when null.
    UIEventRouter* uiRouter = nullptr;
    // The shell's audio, which the world's audio messages reach through its sink; none when null.
    ShellSystems* audioShell = nullptr;
    // The input system's pointer, which the world's cursor service fronts for the scripts (claim
    // slot 1); without it the service reads the window's cursor itself.
    Pointer* pointer = nullptr;
};

// The game's services in creation order; a bit per service makes its allocation fail (tests).
enum GameWorldService : uint32_t
{
    kGameService_CrowdSimulation,
    kGameService_CrowdLocomotionSettings,
    kGameService_CrowdAmbienceAudio,
    kGameService_PlacementAudio,
    kGameService_GameSpeedNotifier,
    kGameService_UndoManager,
    kGameService_UndoHistory,
    kGameService_ParkBounds,
    kGameService_ParkOpenForGuests,
    kGameService_PlacementPartManager,
    kGameService_BuildingGroups,
    kGameService_FixedStepClock,
    kGameService_Cursor,
    kGameServiceCount
};

// The component managers the world keeps at hand for its frame tasks (owned by the manager set).
struct GameWorldManagers
{
    // Facilities.
    Game::Facilities::FacilityComponentManager* facility = nullptr;
    Game::Attractions::FreeformQueueComponentManager* freeformQueue = nullptr;
    Game::Attractions::ShopInteractionComponentManager* shopInteraction = nullptr;
    Game::Attractions::ShopInventoryComponentManager* shopInventory = nullptr;
    Game::Attractions::ToiletInteractionComponentManager* toiletInteraction = nullptr;
    GameComponentManagerStub* animatedSceneryAudio = nullptr;
    GameComponentManagerStub* guestsOnRideAudio = nullptr;
    GameComponentManagerStub* trackedRideTrainAudio = nullptr;
    GameComponentManagerStub* multipointAudioSource = nullptr;
    LuaComponentManager* guestOnRide = nullptr;
    LuaComponentManager* flatRideController = nullptr;
    LuaComponentManager* inputManager = nullptr;
    LuaComponentManager* worldBasedGUIProvider = nullptr;
    LuaComponentManager* infoPanel = nullptr;
    LuaComponentManager* modeHelper = nullptr;
    LuaComponentManager* multipartVisuals = nullptr;
    LuaComponentManager* singlepartVisuals = nullptr;
    LuaComponentManager* cameraModeManager = nullptr;
    Game::Crowd::CrowdLocomotionComponentManager* crowdLocomotion = nullptr;
    Game::Crowd::CrowdMotionGraphLocomotionComponentManager* crowdMotionGraphLocomotion = nullptr;
    Game::Crowd::CrowdObstacleComponentManager* crowdObstacle = nullptr;
    Game::Crowd::CrowdDiscomfortComponentManager* crowdDiscomfort = nullptr;
    Game::Crowd::CrowdGoalComponentManager* crowdGoal = nullptr;
    Game::Guests::AttractionOpenStateComponentManager* attractionOpenState = nullptr;
    Game::Guests::GuestNameComponentManager* guestName = nullptr;
    Game::Guests::GuestWanderPointComponentManager* guestWanderPoint = nullptr;
    Game::Guests::GuestBrainComponentManager* guestBrain = nullptr;
    Game::Guests::GuestDataComponentManager* guestData = nullptr;
    Game::Guests::GuestDestinationComponentManager* guestDestination = nullptr;
    Game::Guests::GuestLogicalComponentManager* guestLogical = nullptr;
    Game::Guests::GuestVisualComponentManager* guestVisual = nullptr;
    Game::Guests::GuestEntranceExitComponentManager* guestEntranceExit = nullptr;
    Game::Guests::GuestInCrowdComponentManager* guestInCrowd = nullptr;
    Game::Guests::GuestOnRideReactionsComponentManager* guestOnRideReactions = nullptr;
    Game::Guests::GuestOnRideReactionsStatsCollectorComponentManager* guestOnRideReactionsStatsCollector = nullptr;
    Game::Guests::GuestQueueingComponentManager* guestQueueing = nullptr;
    Game::Guests::GuestSerialisationComponentManager* guestSerialisation = nullptr;
    Game::Guests::GuestAtShopComponentManager* guestAtShop = nullptr;
    Game::Guests::GuestInventoryComponentManager* guestInventory = nullptr;
    Game::Guests::GuestInventoryVisualsComponentManager* guestInventoryVisuals = nullptr;
    Game::Guests::GuestLostComponentManager* guestLost = nullptr;
    Game::Guests::GuestVisualCreatorComponentManager* guestVisualCreator = nullptr;
    Game::PathsLib::PathSystemComponentManager* pathSystem = nullptr;
    Game::PathsLib::PathJoinPartComponentManager* pathJoinPart = nullptr;
    Game::Park::MoneyComponentManager* money = nullptr;
    Game::Park::ParkRatingComponentManager* parkRating = nullptr;
    Game::Park::ParkThemingComponentManager* parkTheming = nullptr;
    Game::Park::ParkTimeComponentManager* parkTime = nullptr;
    Game::Park::NightLightingComponentManager* nightLighting = nullptr;
    Game::Terrain::VoxelTerrainComponentManager* voxelTerrain = nullptr;
    Game::Terrain::VoxelTerrainLODFocusComponentManager* voxelTerrainFocus = nullptr;
    Game::Terrain::VoxelTerrainOcclusionComponentManager* voxelTerrainOcclusion = nullptr;
    Game::Supports::SupportSetComponentManager* supportSet = nullptr;
    Game::Supports::TubeSupportComponentManager* tubeSupport = nullptr;
    Game::Rides::FlatRideComponentManager* flatRide = nullptr;
    Game::Rides::GuestOnNavSplineComponentManager* guestOnNavSpline = nullptr;
    Game::Rides::RideEINComponentManager* rideEIN = nullptr;
    Game::Rides::StationGuestListComponentManager* stationGuestList = nullptr;
    Game::Rides::RideMotionAnalysisComponentManager* rideMotionAnalysis = nullptr;
    Game::Rides::RideGuestDestinationComponentManager* rideGuestDestination = nullptr;
    Game::Rides::RideNavigationComponentManager* rideNavigation = nullptr;
    Game::Rides::TrackStationLayoutComponentManager* trackStationLayout = nullptr;
    Game::Rides::StationNavigationComponentManager* stationNavigation = nullptr;
    LuaComponentManager* rideSeat = nullptr;
    LuaComponentManager* rideCabin = nullptr;
    ComponentManagerBase* rideMotionAnalysisProxy = nullptr;
    Game::Rides::RideStationComponentManager* rideStation = nullptr;
    Game::Rides::RideComponentManager* ride = nullptr;
    Game::Rides::RideAccessPointComponentManager* rideAccessPoint = nullptr;
    Game::Staff::StaffDebugSpawnerComponentManager* staffDebugSpawner = nullptr;
    Game::Staff::StaffDataComponentManager* staffData = nullptr;
    Game::SceneryLib::PropNeighbourComponentManager* propNeighbour = nullptr;
    Game::SceneryLib::AutoMergeWallComponentManager* autoMergeWall = nullptr;
    Game::Terrain::TerrainEditorComponentManager* terrainEditor = nullptr;
    TrackedRides::TrackedRideEINComponentManager* trackedRideEIN = nullptr;
    TrackedRides::TrainComponentManager* trackedRideTrain = nullptr;
    TrackedRides::TrackedRideComponentManager* trackedRide = nullptr;
    TrackedRides::TrackedRideCarComponentManager* trackedRideCar = nullptr;
    TrackedRides::TrackedRideWheelComponentManager* trackedRideWheel = nullptr;
    Game::TrackLib::TrackComponentManager* track = nullptr;
    Game::TrackLib::TrackSectionComponentManager* trackSection = nullptr;
    Game::TrackLib::RailComponentManager* rail = nullptr;
};

class GameWorld : public World
{
public:
    GameWorld(const WorldCreateParams& params, const GameWorldOptions& options);
    ~GameWorld() override;

    // Set-up (the engine's hooks, in the order World::SetUp calls them).
    void CreateServices() override;
    void RegisterServices(WorldServiceTable& table) override;
    WorldScriptInterfaces* CreateScriptInterfaces() override;
    void CreateComponentManagers(ComponentManagerSet& set) override;
    // The voxel terrain's managers, under the engine's names.
    SuppliedManager CreateSuppliedEngineManager(const char* name) override;
    // After the managers are set up: the services' initialisation, ending with the telemetry.
    void OnSystemsSetUp(ComponentManagerSet& set) override;
    UndoManager* CreateUndoManager() override;

    // The frame.
    void SetFrameTime(float step, int64_t stepNs) override;
    void AddGameTaskDependencies(WorldFrameCounters& counters) override;
    void RunGameFrameTasks_WhileActive(WorldFrameCounters& counters) override;
    void RunGameFrameTasks_WhileInactive(FrameGates& frame) override;
    void RunGameComponentActivationTasks() override;
    // A park whose shipped content was refused while it loaded is not set up by its script.
    bool WithholdsScriptActivation() const override;

    // Unloading: the park services go at once.
    using World::BeginUnload;
    void BeginUnload(WorldStepQueue& queue) override;
    // The world deletes its script interfaces there: the set goes with them.
    bool UnloadShutDownManagers(QueuedStep& step) override;

    void InitialiseWorldServices();
    void SendAudioTelemetry();
    // The crowd's links to the world's messages, transforms, goal manager and audio.
    void InitialiseCrowd();
    // Links the guest managers to the park's services and to one another.
    void InitialiseGuests();
    // The guests' bodies: visuals, crowd particles, lost groups and the brain's component changes.
    void InitialiseGuestBodies();
    // The locomotion managers' faces over the crowd, the transforms and the guests' managers, the
    // guests' particle hook and the station walkers' services; dropped with the guests' bodies.
    void InitialiseCrowdLocomotion(Game::Guests::CrowdParticleGuests& particles);
    // The facilities' faces (queues' discomfort entities, the guest side of shops and toilets,
    // vendors, props, the inventories' database); dropped with the guests' bodies.
    void InitialiseFacilities();
    void DropFacilities();
    // Metres a costumed character has walked since it came in; 0 before.
    double CharacterWalked(const char* character) const;
    // The locomotion faces the facilities' guest movers share (null before the guests' bodies).
    Game::Crowd::CrowdLocomotionWorld* CrowdLocomotionWorldFace() const;
    Game::Crowd::CrowdAnimationFace* CrowdAnimation() const;
    void DropCrowdLocomotion();
    // The ride queues' and riders' faces over the park, the brain's queue answers and the
    // "GuestSerialisation" save client; dropped before the managers go.
    void InitialiseQueueingAndReactions();
    void DropQueueingAndReactions();
    // Recreates the guests a load read; the completion token, or -1 with none pending.
    int64_t CompleteGuestSerialisationLoad();
    // The groups and guests a save would write now.
    void GatherSavedGuests(Game::Guests::GuestSaveData& out) const;
    // The recording animation side's clock (the crowd task, before the locomotion's update).
    void AdvanceCrowdAnimation(float step);
    const Game::Guests::CrowdParticleGuests* GetCrowdParticleGuests() const;
    const uint64_t* GuestsLeftAtExit() const;
    // Links the ride managers to the world's prefab queue, transforms and "Rides" database.
    void InitialiseRides();
    void InitialiseStations();
    // Unregisters the rides' log line and lets go of their world services.
    void DropRides();
    // Gives the track holders the world's services and registers the "Track" save client.
    void InitialiseTrack();
    // The trains' world face, after the track's and the rides' (it reaches both).
    void InitialiseTrains();
    void DropTrains();
    // Unregisters the "Track" save client and takes the rails' render side out of the track
    // services (before the track managers go).
    void DropTrackSave();

    // Tests: the services whose allocation fails (bits of GameWorldService), before CreateServices.
    void SetFailingServices(uint32_t mask) { m_failingServices = mask; }

    Game::Crowd::CrowdSimulation* GetCrowdSimulation() const { return m_crowd; }
    Game::Crowd::CrowdLocomotionSettings* GetCrowdLocomotionSettings() const { return m_locomotionSettings; }
    CrowdAmbienceAudio* GetCrowdAmbienceAudio() const { return m_ambience; }
    PlacementAudioService* GetPlacementAudio() const { return m_placementAudio; }
    GameSpeedAudioNotifier* GetGameSpeedNotifier() const { return m_speedNotifier; }
    // The receiver of the world's audio messages; null before the services are initialised.
    const RecordingAudioSink* GetAudioSink() const { return m_audioSink; }
    UndoHistory* GetUndoHistory() const { return m_undoHistory; }
    ParkBoundsService* GetParkBounds() const { return m_parkBounds; }
    ParkOpenForGuestsState* GetParkOpenForGuests() const { return m_openForGuests; }
    PlacementPartManager* GetPlacementPartManager() const { return m_placementParts; }
    SceneryNameManager* GetSceneryNames() const { return m_sceneryNames; }
    GameEditorServices* GetEditorServices() const { return m_editorServices; }
    FixedStepClock* GetFixedStepClock() const { return m_fixedStepClock; }
    // The lamps' lights (null before set-up).
    const Game::Park::ParkLampLights* GetLampLights() const { return m_lampLights; }
    const GameSceneryWorld* GetSceneryWorld() const { return m_sceneryWorld; }
    const GameRideWorld* GetRideWorld() const { return m_rideWorld; }
    GameTrackWorld* GetTrackWorld() const { return m_trackWorld; }
    GameTrainWorld* GetTrainWorld() const { return m_trainWorld; }
    const GameRailRenderSide* GetRailRenderSide() const { return m_railRender; }
    // The world's one channel of grid drawings ('sglg' messages), made on first use: every grid
    // drawing of the world takes its id from it, so rails and placement guides never share one.
    GridMessageChannel* GetGridMessages();
    const GameWorldManagers& Managers() const { return m_gameManagers; }
    GameScriptAPIs* GetScriptAPIs() const;
    GameCallLog* CallLog() const { return m_options.calls; }
    // The scaled time FlatRideMotionAnalysis has gathered toward its next analysis.
    float MotionAnalysisTime() const { return m_motionAnalysisTime; }

    // The park log's area lines, in the order the areas registered (main thread only).
    void AddParkAreaLog(ParkAreaLog* area) { m_areaLogs.PushBack(area); }
    void RemoveParkAreaLog(ParkAreaLog* area) { m_areaLogs.RemoveAll(area); }
    const fArray<ParkAreaLog*>& ParkAreaLogs() const { return m_areaLogs; }

private:
    friend struct GameFrameTasks;
    template <typename T, typename... Args>
    T* MakeService(GameWorldService which, Args&&... args);
    void RunFlatRidesOnInactive();
    void InitialiseParkBounds();
    void InitialisePlacement();
    void InitialiseSceneryNames();
    void ApplyTerrainLODSettings();
    void UnregisterOpenForGuests();
    void RegisterAreaLogs();
    void DropAreaLogs();
    void DropGuestBodies();
    Game::Guests::GuestBodyLogSources GuestBodyLogSources() const;

    GameWorldOptions m_options;
    uint32_t m_failingServices = 0;
    bool m_gameServicesCreated = false;

    CrowdAmbienceAudio* m_ambience = nullptr;
    PlacementAudioService* m_placementAudio = nullptr;
    GameSpeedAudioNotifier* m_speedNotifier = nullptr;
    RecordingAudioSink* m_audioSink = nullptr;
    UndoHistory* m_undoHistory = nullptr;
    Game::Crowd::CrowdSimulation* m_crowd = nullptr;
    Game::Crowd::CrowdLocomotionSettings* m_locomotionSettings = nullptr;
    GameCrowdEntities* m_crowdEntities = nullptr;
    GameCrowdCamera* m_crowdCamera = nullptr;
    struct GuestBodies;
    GuestBodies* m_guestBodies = nullptr;
    struct LocomotionLinks;
    LocomotionLinks* m_locomotionLinks = nullptr;
    struct QueueLinks;
    QueueLinks* m_queueLinks = nullptr;
    struct FacilityLinks;
    FacilityLinks* m_facilityLinks = nullptr;
    ParkBoundsService* m_parkBounds = nullptr;
    ParkOpenForGuestsState* m_openForGuests = nullptr;
    PlacementPartManager* m_placementParts = nullptr;
    SceneryNameManager* m_sceneryNames = nullptr;
    GameEditorServices* m_editorServices = nullptr;
    FixedStepClock* m_fixedStepClock = nullptr;
    CursorService* m_cursor = nullptr;
    bool m_openForGuestsRegistered = false;
    Game::Park::ParkLampLights* m_lampLights = nullptr;
    // The placement parts' and scenery managers' faces of this world (made at initialisation).
    GameSceneryWorld* m_sceneryWorld = nullptr;
    GameRideWorld* m_rideWorld = nullptr;
    // Kept until the world goes: the holders in the Track manager keep a reference to it.
    GameTrackWorld* m_trackWorld = nullptr;
    GameTrainWorld* m_trainWorld = nullptr;
    Game::TrackLib::TrackSaveClient* m_trackSave = nullptr;
    Game::TrackLib::WorldTrackServices* m_trackServices = nullptr;  // while the rails draw through m_railRender
    GameRailRenderSide* m_railRender = nullptr;
    GridMessageChannel* m_gridMessages = nullptr;
    GameStationWorld* m_stationWorld = nullptr;
    Game::SceneryLib::Editor::SceneGraphRenderFlags* m_rideRenderFlags = nullptr;
    Game::PlacementLib::EntityManagerPlacementServices* m_placementEntities = nullptr;
    GameWorldManagers m_gameManagers;

    struct ScriptInterfaces;
    void DropScriptContext();
    ScriptInterfaces* m_scriptInterfaces = nullptr;  // owned by World

    fArray<ParkAreaLog*> m_areaLogs;
    // The park log lines of the areas the world itself keeps (terrain, paths, scenery, track).
    struct AreaLogs;
    AreaLogs* m_ownAreaLogs = nullptr;

    // Written only by FlatRideMotionAnalysis's task.
    float m_motionAnalysisTime = 0.0f;
};

// The text resource of a key in the resource context, unpacked; empty when the text is missing.
fStringW GameLocalisedText(ResourceContext* resources, const char* key);
