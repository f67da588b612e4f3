// The game's component managers in their fixed creation order: the component registry hands out
// ids in order of first registration, and the world sets up, starts and stops its managers in
// this order, so the list is part of the save and prefab formats. Managers of subsystems not
// built yet are stand-ins of their name; the proxies and the script-implemented managers are
// the game's own.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdFeatureComponentManagers.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"
#include "Src/Game/Facilities/FacilityComponentManager.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/Facilities/ShopInventoryComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestAtShopComponentManager.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestInCrowdComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestLostComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Placement/LocalGridComponentManager.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/RideAccessPointComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideGuestDestinationComponentManager.h"
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Rides/StationLayoutComponentManagers.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Supports/SupportSetComponentManager.h"
#include "Src/Game/Supports/TubeSupportComponentManager.h"
#include "Src/Game/Terrain/Render/VoxelTerrainOcclusion.h"
#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainPathGround.h"
#include "Src/Game/Terrain/World/VoxelTerrainLODFocusComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "Src/Game/World/GameComponentManagerStub.h"
#include "Src/Game/World/GameProxyComponentManagers.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "render/models/RenderObjectFrame.h"
#include "scripting/game/GameComponentLookups.h"

namespace
{
using StubMember = GameComponentManagerStub* GameWorldManagers::*;
using LuaMember = LuaComponentManager* GameWorldManagers::*;

// Builds the world's component managers from tables of rows, so that the order of creation can be
// read as data. A row's kind selects a case in CreateComponentManagers, which makes the manager,
// stores its typed pointer in m_gameManagers where the world needs one, and adds it to the set.
// The engine's managers come first, then the native rows, the three track managers, the train rows
// and the script modules. Once all are in, links between managers are made and a few pointers are
// looked up by component id. CreateSuppliedEngineManager separately makes the voxel terrain
// managers by name.
enum RowKind : uint8_t
{
    kStub,
    kMotionProxy,
    kMoney,
    kParkRating,
    kParkTime,
    kParkTheming,
    kNightLighting,
    kPathSystem,
    kPathJoinPart,
    kTerrainEditor,
    kLocalGrid,
    kAutoMergeWall,
    kPropNeighbour,
    kCrowdLocomotion,
    kCrowdMotionGraphLocomotion,
    kCrowdObstacle,
    kCrowdDiscomfort,
    kCrowdGoal,
    kAttractionOpenState,
    kFacility,
    kFreeformQueue,
    kFreeformQueueMember,
    kShopInteraction,
    kShopInteractionVendor,
    kShopInventory,
    kToiletInteraction,
    kGuestAtShop,
    kGuestInventory,
    kGuestInventoryVisuals,
    kStaffDebugSpawner,
    kStaffData,
    kStaffDebugSpawnerRequirement,
    kGuestName,
    kGuestWanderPoint,
    kGuestBrain,
    kGuestData,
    kGuestDestination,
    kGuestEntranceExit,
    kGuestLogical,
    kGuestVisual,
    kGuestInCrowd,
    kGuestVisualCreator,
    kGuestLost,
    kGuestQueueing,
    kGuestOnRideReactions,
    kGuestOnRideReactionsStats,
    kGuestSerialisation,
    kRideAccessPoint,
    kRideStation,
    kFlatRide,
    kRide,
    kSupportSet,
    kTubeSupport,
    kGuestOnNavSpline,
    kRideEIN,
    kRideMotionAnalysis,
    kRideGuestDestination,
    kStationGuestList,
    kRideNavigation,
    kTrackStationLayout,
    kStationNavigation,
    kTrackedRideCar,
    kTrackedRideWheel,
    kTrackedRide,
    kTrackedRideEIN,
    kTrackedRideTrain,
};

struct NativeRow
{
    const char* name;
    // Used only by the kStub case. The real managers have types of their own that do not fit a
    // GameComponentManagerStub pointer, so their rows leave this null even where the world does
    // keep a pointer.
    StubMember member;  // null: the world keeps no pointer
    RowKind kind = kStub;
};

using M = GameWorldManagers;

// Specification sizes of the guest and staff managers still standing in for their subsystems.
struct SpecSizeRow
{
    const char* name;
    int64_t size;
};
const SpecSizeRow kStandInSpecSizes[] = {
    };
int64_t StandInSpecSize(const char* name)
{
    // Both names are wrapped in fStringA so that their text is compared; a plain == on the two
    // char pointers would compare addresses.
    for (const SpecSizeRow& row : kStandInSpecSizes)
        if (fStringA(row.name) == fStringA(name))
            return row.size;
    return 0;
}

// Rows are created from top to bottom, so a row's place here matters as much as its content.
// Inserting, removing or moving one shifts the ids of components first registered after it, and
// that includes the track, train and script managers, which are all created after this table. Even
// a row added at the very end therefore moves those later ones.
const NativeRow kNativeManagers[] = {
    {"CrowdLocomotion", nullptr, kCrowdLocomotion},
    {"CrowdMotionGraphLocomotion", nullptr, kCrowdMotionGraphLocomotion},
    {"CrowdObstacle", nullptr, kCrowdObstacle},
    {"CrowdDiscomfort", nullptr, kCrowdDiscomfort},
    {"CrowdGoal", nullptr, kCrowdGoal},
    {"GuestLogical", nullptr, kGuestLogical},
    {"GuestVisual", nullptr, kGuestVisual},
    {"GuestInCrowd", nullptr, kGuestInCrowd},
    {"GuestInventory", nullptr, kGuestInventory},
    {"GuestVisualCreator", nullptr, kGuestVisualCreator},
    {"GuestWanderPoint", nullptr, kGuestWanderPoint},
    {"GuestInventoryVisuals", nullptr, kGuestInventoryVisuals},
    {"AttractionOpenState", nullptr, kAttractionOpenState},
    {"FreeformQueue", nullptr, kFreeformQueue},
    {"FreeformQueueMember", nullptr, kFreeformQueueMember},
    {"ShopInteraction", nullptr, kShopInteraction},
    {"ShopInteractionVendor", nullptr, kShopInteractionVendor},
    {"ShopInventory", nullptr, kShopInventory},
    {"ToiletInteraction", nullptr, kToiletInteraction},
    {"Facility", nullptr, kFacility},
    {"AnimatedSceneryAudio", &M::animatedSceneryAudio},
    {"PlacementSound", nullptr},
    {"TicketBoothAudio", nullptr},
    {"ShopAudio", nullptr},
    {"TrackedRideTrainAudio", &M::trackedRideTrainAudio},
    {"MultipointAudioSource", &M::multipointAudioSource},
    {"GuestsOnRideAudio", &M::guestsOnRideAudio},
    {"GuestAtShop", nullptr, kGuestAtShop},
    {"GuestBrain", nullptr, kGuestBrain},
    {"GuestData", nullptr, kGuestData},
    {"GuestDestination", nullptr, kGuestDestination},
    {"GuestEntranceExit", nullptr, kGuestEntranceExit},
    {"GuestLost", nullptr, kGuestLost},
    {"StaffDebugSpawner", nullptr, kStaffDebugSpawner},
    {"StaffData", nullptr, kStaffData},
    {"StaffDebugSpawnerRequirement", nullptr, kStaffDebugSpawnerRequirement},
    {"GuestOnRideReactions", nullptr, kGuestOnRideReactions},
    {"GuestOnRideReactionsStatsCollector", nullptr, kGuestOnRideReactionsStats},
    {"GuestQueueing", nullptr, kGuestQueueing},
    {"GuestSerialisation", nullptr, kGuestSerialisation},
    {"GuestName", nullptr, kGuestName},
    {"LocalGrid", nullptr, kLocalGrid},
    {"AutoMergeWall", nullptr, kAutoMergeWall},
    {"PropNeighbour", nullptr, kPropNeighbour},
    {"PathSystem", nullptr, kPathSystem},
    {"PathJoinPart", nullptr, kPathJoinPart},
    {"Money", nullptr, kMoney},
    {"ParkRating", nullptr, kParkRating},
    {"ParkTheming", nullptr, kParkTheming},
    {"ParkTime", nullptr, kParkTime},
    {"NightLighting", nullptr, kNightLighting},
    {"RideAccessPoint", nullptr, kRideAccessPoint},
    {"RideEIN", nullptr, kRideEIN},
    {"RideMotionAnalysis", nullptr, kRideMotionAnalysis},
    {"RideMotionAnalysisProxy", nullptr, kMotionProxy},
    {"RideGuestDestination", nullptr, kRideGuestDestination},
    {"StationGuestList", nullptr, kStationGuestList},
    {"GuestOnNavSpline", nullptr, kGuestOnNavSpline},
    {"RideNavigation", nullptr, kRideNavigation},
    {"TrackStationLayout", nullptr, kTrackStationLayout},
    {"StationNavigation", nullptr, kStationNavigation},
    {"RideStation", nullptr, kRideStation},
    {"FlatRide", nullptr, kFlatRide},
    {"Ride", nullptr, kRide},
    {"SupportSet", nullptr, kSupportSet},
    {"TubeSupport", nullptr, kTubeSupport},
};


// A table of its own because the three track managers are created between the native rows and
// these. Merging it into the table above would put these rows ahead of Track, TrackSection and
// Rail and change the creation order.
const NativeRow kTrainManagers[] = {
    {"TrackedRideCar", nullptr, kTrackedRideCar},
    {"TrackedRide", nullptr, kTrackedRide},
    {"TrackedRideEIN", nullptr, kTrackedRideEIN},
    {"TrackedRideTrain", nullptr, kTrackedRideTrain},
    {"TrackedRideWheel", nullptr, kTrackedRideWheel},
    {"TerrainEditor", nullptr, kTerrainEditor},
};

// A manager implemented by a script module. All rows are built the same way, so no kind is needed.
struct LuaRow
{
    // Passed to LuaComponentManager as the module to implement the manager, so it has to match the
    // script module's name exactly.
    const char* module;
    // The field that receives the manager, or null when the world keeps no pointer to it, as for
    // Components.VendorAI.
    LuaMember member;
};
// Created last, after every native manager, in this order. The same rule holds as for the native
// tables: a row's position is part of the creation order, so new rows affect the ones below them.
const LuaRow kLuaManagers[] = {
    {"Components.GuestOnRide", &M::guestOnRide},
    {"Components.FlatRideController", &M::flatRideController},
    {"Components.RideCabin", &M::rideCabin},
    {"Components.RideSeat", &M::rideSeat},
    {"Components.StandaloneScenerySerialisation", nullptr},
    {"Components.VendorAI", nullptr},
    {"Components.Cameras.CameraAttachPoint", nullptr},
    {"Components.Input.InputManager", &M::inputManager},
    {"Components.ModeHelperComponent", &M::modeHelper},
    {"Components.MultipartVisuals", &M::multipartVisuals},
    {"Components.SinglepartVisuals", &M::singlepartVisuals},
    {"Components.WorldBasedGUIProvider", &M::worldBasedGUIProvider},
    {"Components.UI.InfoPanelComponent", &M::infoPanel},
    {"Components.Cameras.CameraModeManager", &M::cameraModeManager},
};
} // namespace

// Makes the engine-listed managers that the game implements, chosen by name. Four names are known,
// and any other gives a default SuppliedManager. Three of the four also leave a typed pointer in
// m_gameManagers; the terrain one is read later, when the path system is created.
World::SuppliedManager GameWorld::CreateSuppliedEngineManager(const char* name)
{
    GameWorldManagers& m = m_gameManagers;
    // Converted once, so that each test below compares text and not pointers.
    const fStringA n(name);
    if (n == fStringA("VoxelTerrain"))
    {
        // Stored in the field before it is returned, because the kPathSystem case of
        // CreateComponentManagers tests this pointer to decide whether paths get terrain ground.
        m.voxelTerrain = new Game::Terrain::VoxelTerrainComponentManager();
        // The render listener is attached before the manager is handed back, so the world never
        // receives a terrain manager without its render side. It is built from the client surface
        // description that RenderObjectFrame supplies.
        m.voxelTerrain->SetRenderSide(new Game::Terrain::VoxelTerrainRenderListener(RenderObjectFrame::ClientSurfaceDesc()));
        // The same object fills the first two slots, once as the manager and once for the second
        // role that SuppliedManager offers. The focus and serialisation managers leave that second
        // slot null.
        return SuppliedManager{m.voxelTerrain, m.voxelTerrain};
    }
    if (n == fStringA("VoxelTerrainLODFocus"))
    {
        m.voxelTerrainFocus = new Game::Terrain::VoxelTerrainLODFocusComponentManager();
        return SuppliedManager{m.voxelTerrainFocus, nullptr};
    }
    // The only one of the four without a field in m_gameManagers; the returned SuppliedManager
    // holds the sole pointer to it.
    if (n == fStringA("VoxelTerrainSerialisation"))
        return SuppliedManager{new Game::Terrain::VoxelTerrainSerialisationComponentManager(), nullptr};
    if (n == fStringA("VoxelTerrainOcclusion"))
    {
        m.voxelTerrainOcclusion = new Game::Terrain::VoxelTerrainOcclusionComponentManager();
        // Here the second slot is null and the third holds the same object again, so this manager
        // serves in a different extra role from the terrain manager's. Slot positions matter,
        // since the initialiser is positional.
        return SuppliedManager{m.voxelTerrainOcclusion, nullptr, m.voxelTerrainOcclusion};
    }
    return SuppliedManager{};
}

// Fills the set in the fixed order and records the typed pointers as it goes. Pointers to managers
// further down the tables are not yet set while a row is being created, so work that needs two
// managers waits until the loops are done, unless the other one is certain to exist already, as
// with the voxel terrain.
void GameWorld::CreateComponentManagers(ComponentManagerSet& set)
{
    // Has to come first: the engine's managers precede the game's in the order, and the
    // kPathSystem case relies on the voxel terrain manager being there by then.
    World::CreateComponentManagers(set);
    GameWorldManagers& m = m_gameManagers;
    GameCallLog* log = m_options.calls;
    // Creates the manager for one row and adds it to the set. Each case returns by itself. The
    // switch has no default, so a kind without a case would fall out of the bottom and add
    // nothing, silently moving every later manager up one place; a new RowKind needs its case here
    // along with its table row.
    auto add = [&](const NativeRow& row) {
        switch (row.kind)
        {
        case kMotionProxy:
        {
            // The local keeps the concrete type, so one pointer can serve both the field and the
            // set.
            auto* proxy = new RideMotionAnalysisProxyComponentManager();
            m.rideMotionAnalysisProxy = proxy;
            set.AddComponentManager(proxy);
            return;
        }
        case kMoney:
            // The assignment inside the call stores the typed pointer first and passes the same
            // value on, so the field and the set refer to one object. The other single-line cases
            // use the same form; the longer ones split it into two statements with the same
            // effect.
            set.AddComponentManager(m.money = new Game::Park::MoneyComponentManager());
            return;
        case kParkRating:
            set.AddComponentManager(m.parkRating = new Game::Park::ParkRatingComponentManager());
            return;
        case kParkTime:
            set.AddComponentManager(m.parkTime = new Game::Park::ParkTimeComponentManager());
            return;
        case kParkTheming:
            m.parkTheming = new Game::Park::ParkThemingComponentManager();
            set.AddComponentManager(m.parkTheming);
            return;
        case kNightLighting:
            m.nightLighting = new Game::Park::NightLightingComponentManager();
            set.AddComponentManager(m.nightLighting);
            return;
        case kPathSystem:
            // Added whether or not there is a terrain. Without one the path manager simply
            // receives no ground services. With one, the nothrow allocation may yield null, in
            // which case an empty pointer is handed over instead of an exception being thrown.
            set.AddComponentManager(m.pathSystem = new Game::PathsLib::PathSystemComponentManager());
            // Grounded parts search the world's voxel terrains (made before the game's managers).
            // The path manager owns the ground object, so every path system it makes, and the
            // builder of a loaded network, sees it live through unload and shutdown.
            if (m.voxelTerrain)
                m.pathSystem->AdoptTerrainServices(std::unique_ptr<const Game::PathsLib::PathTerrainServices>(
                    new (std::nothrow) Game::Terrain::TerrainPathGround(*m.voxelTerrain)));
            return;
        case kPathJoinPart:
            set.AddComponentManager(m.pathJoinPart = new Game::PathsLib::PathJoinPartComponentManager());
            return;
        case kTerrainEditor:
            set.AddComponentManager(m.terrainEditor = new Game::Terrain::TerrainEditorComponentManager());
            return;
        case kLocalGrid:
            // No field is kept for this manager. The same goes for the queue member, shop vendor
            // and staff spawner requirement managers below, so code that needs one of them has to
            // find it through the set.
            set.AddComponentManager(new Game::PlacementLib::LocalGridComponentManager());
            return;
        case kAutoMergeWall:
            set.AddComponentManager(m.autoMergeWall = new Game::SceneryLib::AutoMergeWallComponentManager());
            return;
        case kPropNeighbour:
            set.AddComponentManager(m.propNeighbour = new Game::SceneryLib::PropNeighbourComponentManager());
            return;
        case kCrowdLocomotion:
            set.AddComponentManager(m.crowdLocomotion = new Game::Crowd::CrowdLocomotionComponentManager());
            return;
        case kCrowdMotionGraphLocomotion:
            m.crowdMotionGraphLocomotion = new Game::Crowd::CrowdMotionGraphLocomotionComponentManager();
            set.AddComponentManager(m.crowdMotionGraphLocomotion);
            return;
        case kCrowdObstacle:
            set.AddComponentManager(m.crowdObstacle = new Game::Crowd::CrowdObstacleComponentManager());
            return;
        case kCrowdDiscomfort:
            set.AddComponentManager(m.crowdDiscomfort = new Game::Crowd::CrowdDiscomfortComponentManager());
            return;
        case kCrowdGoal:
            set.AddComponentManager(m.crowdGoal = new Game::Crowd::CrowdGoalComponentManager());
            return;
        case kGuestBrain:
            set.AddComponentManager(m.guestBrain = new Game::Guests::GuestBrainComponentManager());
            return;
        case kGuestData:
            set.AddComponentManager(m.guestData = new Game::Guests::GuestDataComponentManager());
            return;
        case kGuestDestination:
            set.AddComponentManager(m.guestDestination = new Game::Guests::GuestDestinationComponentManager());
            return;
        case kGuestEntranceExit:
            // The only native manager here that takes the script state, the same one the
            // script-implemented managers receive, so m_options.scriptState must be set before
            // this method runs.
            m.guestEntranceExit = new Game::Guests::GuestEntranceExitComponentManager(m_options.scriptState);
            set.AddComponentManager(m.guestEntranceExit);
            return;
        case kGuestWanderPoint:
            set.AddComponentManager(m.guestWanderPoint = new Game::Guests::GuestWanderPointComponentManager());
            return;
        case kGuestName:
            set.AddComponentManager(m.guestName = new Game::Guests::GuestNameComponentManager());
            return;
        case kGuestLogical:
            set.AddComponentManager(m.guestLogical = new Game::Guests::GuestLogicalComponentManager());
            return;
        case kGuestVisual:
            set.AddComponentManager(m.guestVisual = new Game::Guests::GuestVisualComponentManager());
            return;
        case kGuestInCrowd:
            set.AddComponentManager(m.guestInCrowd = new Game::Guests::GuestInCrowdComponentManager());
            return;
        case kGuestVisualCreator:
            // It calls the entrances' "MultipartHelper" object (linked at initialisation).
            set.AddComponentManager(m.guestVisualCreator = new Game::Guests::GuestVisualCreatorComponentManager());
            return;
        case kGuestLost:
            set.AddComponentManager(m.guestLost = new Game::Guests::GuestLostComponentManager());
            return;
        case kGuestQueueing:
            set.AddComponentManager(m.guestQueueing = new Game::Guests::GuestQueueingComponentManager());
            return;
        case kGuestOnRideReactions:
            m.guestOnRideReactions = new Game::Guests::GuestOnRideReactionsComponentManager();
            set.AddComponentManager(m.guestOnRideReactions);
            return;
        case kGuestOnRideReactionsStats:
            // The row's name ends in StatsCollector while the kind stops at Stats; both mean this
            // manager.
            m.guestOnRideReactionsStatsCollector = new Game::Guests::GuestOnRideReactionsStatsCollectorComponentManager();
            set.AddComponentManager(m.guestOnRideReactionsStatsCollector);
            return;
        case kGuestSerialisation:
            set.AddComponentManager(m.guestSerialisation = new Game::Guests::GuestSerialisationComponentManager());
            return;
        case kAttractionOpenState:
            m.attractionOpenState = new Game::Guests::AttractionOpenStateComponentManager();
            set.AddComponentManager(m.attractionOpenState);
            return;
        case kFacility:
            set.AddComponentManager(m.facility = new Game::Facilities::FacilityComponentManager());
            return;
        case kFreeformQueue:
            set.AddComponentManager(m.freeformQueue = new Game::Attractions::FreeformQueueComponentManager());
            return;
        case kFreeformQueueMember:
            set.AddComponentManager(new Game::Attractions::FreeformQueueMemberComponentManager());
            return;
        case kShopInteraction:
            set.AddComponentManager(m.shopInteraction = new Game::Attractions::ShopInteractionComponentManager());
            return;
        case kShopInteractionVendor:
            set.AddComponentManager(new Game::Attractions::ShopInteractionVendorComponentManager());
            return;
        case kShopInventory:
            set.AddComponentManager(m.shopInventory = new Game::Attractions::ShopInventoryComponentManager());
            return;
        case kToiletInteraction:
            set.AddComponentManager(m.toiletInteraction = new Game::Attractions::ToiletInteractionComponentManager());
            return;
        case kGuestAtShop:
            set.AddComponentManager(m.guestAtShop = new Game::Guests::GuestAtShopComponentManager());
            return;
        case kGuestInventory:
            set.AddComponentManager(m.guestInventory = new Game::Guests::GuestInventoryComponentManager());
            return;
        case kGuestInventoryVisuals:
            m.guestInventoryVisuals = new Game::Guests::GuestInventoryVisualsComponentManager();
            set.AddComponentManager(m.guestInventoryVisuals);
            return;
        case kStaffDebugSpawner:
            set.AddComponentManager(m.staffDebugSpawner = new Game::Staff::StaffDebugSpawnerComponentManager());
            return;
        case kStaffData:
            set.AddComponentManager(m.staffData = new Game::Staff::StaffDataComponentManager());
            return;
        case kStaffDebugSpawnerRequirement:
            set.AddComponentManager(new Game::Staff::StaffDebugSpawnerRequirementComponentManager());
            return;
        case kRideAccessPoint:
            set.AddComponentManager(m.rideAccessPoint = new Game::Rides::RideAccessPointComponentManager());
            return;
        case kRideStation:
            set.AddComponentManager(m.rideStation = new Game::Rides::RideStationComponentManager());
            return;
        case kFlatRide:
            set.AddComponentManager(m.flatRide = new Game::Rides::FlatRideComponentManager());
            return;
        case kRide:
            set.AddComponentManager(m.ride = new Game::Rides::RideComponentManager());
            return;
        case kSupportSet:
            set.AddComponentManager(m.supportSet = new Game::Supports::SupportSetComponentManager());
            return;
        case kTubeSupport:
            set.AddComponentManager(m.tubeSupport = new Game::Supports::TubeSupportComponentManager());
            return;
        case kGuestOnNavSpline:
            set.AddComponentManager(m.guestOnNavSpline = new Game::Rides::GuestOnNavSplineComponentManager());
            return;
        case kRideEIN:
            set.AddComponentManager(m.rideEIN = new Game::Rides::RideEINComponentManager());
            return;
        case kRideMotionAnalysis:
            set.AddComponentManager(m.rideMotionAnalysis = new Game::Rides::RideMotionAnalysisComponentManager());
            return;
        case kRideGuestDestination:
            set.AddComponentManager(m.rideGuestDestination = new Game::Rides::RideGuestDestinationComponentManager());
            return;
        case kStationGuestList:
            set.AddComponentManager(m.stationGuestList = new Game::Rides::StationGuestListComponentManager());
            return;
        case kRideNavigation:
            set.AddComponentManager(m.rideNavigation = new Game::Rides::RideNavigationComponentManager());
            return;
        case kTrackStationLayout:
            set.AddComponentManager(m.trackStationLayout = new Game::Rides::TrackStationLayoutComponentManager());
            return;
        case kStationNavigation:
            set.AddComponentManager(m.stationNavigation = new Game::Rides::StationNavigationComponentManager());
            return;
        case kTrackedRideCar:
            set.AddComponentManager(m.trackedRideCar = new TrackedRides::TrackedRideCarComponentManager());
            return;
        case kTrackedRideWheel:
            set.AddComponentManager(m.trackedRideWheel = new TrackedRides::TrackedRideWheelComponentManager());
            return;
        case kTrackedRide:
            set.AddComponentManager(m.trackedRide = new TrackedRides::TrackedRideComponentManager());
            return;
        case kTrackedRideEIN:
            set.AddComponentManager(m.trackedRideEIN = new TrackedRides::TrackedRideEINComponentManager());
            return;
        case kTrackedRideTrain:
            set.AddComponentManager(m.trackedRideTrain = new TrackedRides::TrainComponentManager());
            return;
        case kStub:
        {
            auto* stub = new GameComponentManagerStub(row.name, StandInSpecSize(row.name), log);
            // Null is a valid member pointer value meaning no field, and writing through it would
            // be undefined behaviour, hence the test.
            if (row.member)
                m.*row.member = stub;
            set.AddComponentManager(stub);
            return;
        }
        }
    };
    // Row order becomes creation order directly; nothing is sorted or skipped.
    for (const NativeRow& row : kNativeManagers)
        add(row);
    // The track managers, made together in this order (Track, TrackSection, Rail).
    set.AddComponentManager(m.track = new Game::TrackLib::TrackComponentManager());
    // These three are written out and not given rows, and they must stay between the two native
    // loops. TrackSection follows Track and Rail follows TrackSection; swapping the statements
    // changes the order just as swapping table rows would.
    set.AddComponentManager(m.trackSection = new Game::TrackLib::TrackSectionComponentManager());
    set.AddComponentManager(m.rail = new Game::TrackLib::RailComponentManager());
    // The same lambda serves this table, so these rows obey the same rules for kinds, names and
    // fields.
    for (const NativeRow& row : kTrainManagers)
        add(row);
    // The lamps switch with the park clock's day phase.
    if (m.nightLighting)
        m.nightLighting->SetParkTime(m.parkTime);
    // No kind switch is needed, since only the module name and the target field differ from row to
    // row.
    for (const LuaRow& row : kLuaManagers)
    {
        // Each manager gets its own object but shares the one script state of the world's options.
        auto* manager = new LuaComponentManager(fStringA(row.module), m_options.scriptState);
        if (row.member)
            m.*row.member = manager;
        set.AddComponentManager(manager);
    }

    // The managers that scripts and game code reach by component id, found the same way here.
    const ComponentRegistry& registry = set.Registries()->components;
    // Replaces the pointer that the kCrowdGoal case stored with the result of the lookup. It has
    // to follow all the loops, because a manager can be found by id only once it is in the set.
    // The static_cast checks nothing at run time, so the id must belong to a manager of exactly
    // this type.
    m.crowdGoal = static_cast<Game::Crowd::CrowdGoalComponentManager*>(
        FindManagerById(set, FindComponentId_CrowdGoal(registry)));
    m.stationGuestList = static_cast<Game::Rides::StationGuestListComponentManager*>(
        FindManagerById(set, FindComponentId_StationGuestList(registry)));
    // This manager comes from kTrainManagers, the last native table, so the lookup could not be
    // moved up to sit directly after the first loop. As above, the cast depends on the row's kind
    // creating a TrainComponentManager.
    m.trackedRideTrain = static_cast<TrackedRides::TrainComponentManager*>(
        FindManagerById(set, FindComponentId_TrackedRideTrain(registry)));
}
