// The game's component managers: creation order (and so component ids), the pointers the world
// keeps, and the proxy managers' adds and removes.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/Facilities/ShopInventoryComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/Guests/GuestAtShopComponentManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainPathGround.h"
#include "Src/Game/World/GameComponentManagerStub.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "Src/Game/Supports/SupportSetComponentManager.h"
#include "Src/Game/Supports/TubeSupportComponentManager.h"
#include "Src/Game/World/GameProxyComponentManagers.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <gtest/gtest.h>

namespace
{
// Component names after the engine's 73, in id order.
const char* const kGameComponents[] = {
    "CrowdLocomotion", "CrowdMotionGraphLocomotion", "CrowdObstacle", "CrowdDiscomfort", "CrowdGoal", "GuestLogical",
    "GuestVisual", "GuestInCrowd", "GuestInventory", "GuestVisualCreator", "GuestWanderPoint", "GuestInventoryVisuals",
    "AttractionOpenState", "FreeformQueue", "FreeformQueueMember", "ShopInteraction", "ShopInteractionVendor",
    "ShopInventory", "ToiletInteraction", "Facility", "AnimatedSceneryAudio", "PlacementSound", "TicketBoothAudio",
    "ShopAudio", "TrackedRideTrainAudio", "MultipointAudioSource", "GuestsOnRideAudio", "GuestAtShop", "GuestBrain",
    "GuestData", "GuestDestination", "GuestEntranceExit", "GuestLost", "StaffDebugSpawner", "StaffData",
    "StaffDebugSpawnerRequirement", "GuestOnRideReactions", "GuestOnRideReactionsStatsCollector", "GuestQueueing",
    "GuestSerialisation", "GuestName", "LocalGrid", "AutoMergeWall", "PropNeighbour", "PathSystem", "PathJoinPart",
    "Money", "ParkRating", "ParkTheming", "ParkTime", "NightLighting", "RideAccessPoint", "RideEIN",
    "RideMotionAnalysis", "RideMotionAnalysisProxy", "RideGuestDestination", "StationGuestList", "GuestOnNavSpline",
    "RideNavigation", "TrackStationLayout", "StationNavigation", "RideStation", "FlatRide", "Ride", "SupportSet",
    "TubeSupport", "Track", "TrackSection", "Rail", "TrackedRideCar", "TrackedRide", "TrackedRideEIN",
    "TrackedRideTrain", "TrackedRideWheel", "TerrainEditor", "GuestOnRide", "FlatRideController", "RideCabin",
    "RideSeat", "StandaloneScenerySerialisation", "VendorAI", "CameraAttachPoint", "InputManager",
    "ModeHelperComponent", "MultipartVisuals", "SinglepartVisuals", "WorldBasedGUIProvider", "InfoPanelComponent",
    "CameraModeManager"};

// A missing manager becomes "(null)", so a comparison fails with a readable message instead of a
// crash. The characters are copied into the returned string before the name object they may belong
// to is gone.
std::string NameOf(ComponentManagerBase* manager)
{
    return manager ? manager->GetName().CStr() : "(null)";
}
} // namespace

// Component ids come from creation order, so a manager added, dropped or moved shifts the ids of
// those after it. The test compares the full list in two worlds living side by side, to show that
// the second numbers its managers as the first does.
TEST(GameComponentManagers, GameComponentsFollowTheEngineInTheFixedOrder)
{
    // The body runs inside a lambda, so a failed ASSERT leaves only the lambda. Nothing follows
    // this call, which makes that the end of the test as well.
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto a = game.Make("A");
        auto b = game.Make("B");
        for (GameWorld* w : {a.get(), b.get()})
        {
            ComponentManagerSet& set = *w->GetComponentManagers();
            // An exact count catches an extra manager at the end, which the loop over the listed
            // names would not see. It is an ASSERT so that the loop does not ask for ids past the
            // set's end.
            ASSERT_EQ(set.ManagerCount(), World::kEngineManagerCount + std::size(kGameComponents));
            for (uint32_t i = 0; i < std::size(kGameComponents); ++i)
            {
                // Game ids start where the engine's stop: with 73 engine managers, CrowdLocomotion
                // gets 73 and CrowdGoal, fifth in the list, gets 77.
                const uint32_t id = World::kEngineManagerCount + i;
                // Looks both ways: from the name to the id, and from the id to the name the
                // manager there gives itself. A manager registered under one name but sitting in
                // another's slot fails.
                EXPECT_EQ(FindComponentIdByName(set, kGameComponents[i]), int32_t(id)) << kGameComponents[i];
                EXPECT_EQ(NameOf(set.Manager(id)), kGameComponents[i]);
            }
        }
    });
}

// GameWorldManagers holds typed pointers beside the general component set. Both must lead to the
// same objects, or tasks using the pointers would work on a manager other than the one found by
// name. A manager pointer added to that struct needs a row here to be covered.
TEST(GameComponentManagers, TheWorldKeepsTheManagersItsTasksUse)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        const GameWorldManagers& m = world->Managers();
        struct Case
        {
            ComponentManagerBase* manager;
            const char* name;
        } cases[] = {{static_cast<ComponentManagerBase*>(m.freeformQueue), "FreeformQueue"},
                     {static_cast<ComponentManagerBase*>(m.shopInteraction), "ShopInteraction"},
                     {static_cast<ComponentManagerBase*>(m.toiletInteraction), "ToiletInteraction"},
                     {static_cast<ComponentManagerBase*>(m.shopInventory), "ShopInventory"},
                     {static_cast<ComponentManagerBase*>(m.guestAtShop), "GuestAtShop"},
                     {static_cast<ComponentManagerBase*>(m.guestInventory), "GuestInventory"},
                     {static_cast<ComponentManagerBase*>(m.staffDebugSpawner), "StaffDebugSpawner"},
                     {m.guestsOnRideAudio, "GuestsOnRideAudio"},
                     {m.guestOnRide, "GuestOnRide"},           {m.cameraModeManager, "CameraModeManager"},
                     {m.infoPanel, "InfoPanelComponent"},      {static_cast<ComponentManagerBase*>(m.crowdLocomotion), "CrowdLocomotion"},
                     {m.guestBrain, "GuestBrain"},             {m.rideMotionAnalysisProxy, "RideMotionAnalysisProxy"},
                     {m.stationGuestList, "StationGuestList"}, {m.track, "Track"},
                     {static_cast<ComponentManagerBase*>(m.trackedRideTrain), "TrackedRideTrain"}, {m.terrainEditor, "TerrainEditor"},
                     {static_cast<ComponentManagerBase*>(m.trackedRideCar), "TrackedRideCar"},
                     {static_cast<ComponentManagerBase*>(m.trackedRideWheel), "TrackedRideWheel"},
                     {m.tubeSupport, "TubeSupport"},           {m.supportSet, "SupportSet"},
                     {m.nightLighting, "NightLighting"},
                     {m.parkTheming, "ParkTheming"},           {static_cast<ComponentManagerBase*>(m.crowdGoal), "CrowdGoal"},
                     {m.propNeighbour, "PropNeighbour"},       {m.pathSystem, "PathSystem"},
                     {m.autoMergeWall, "AutoMergeWall"},
                     {m.pathJoinPart, "PathJoinPart"},         {static_cast<ComponentManagerBase*>(m.guestOnNavSpline), "GuestOnNavSpline"},
                     {m.rideStation, "RideStation"},           {m.flatRide, "FlatRide"},
                     {m.rideEIN, "RideEIN"},                   {m.rideMotionAnalysis, "RideMotionAnalysis"},
                     {m.stationNavigation, "StationNavigation"}, {m.rideSeat, "RideSeat"}};
        for (const Case& c : cases)
        {
            // The name check catches a null or mixed-up pointer. The identity check adds that the
            // pointer leads to this world's registered instance, since another instance of the
            // same class would pass by name.
            EXPECT_EQ(NameOf(c.manager), c.name);
            EXPECT_EQ(c.manager, world->FindComponentManager(c.name)) << c.name;
        }
        EXPECT_EQ(m.guestOnRide->ModuleName(), fStringA("Components.GuestOnRide"));
        // Every stand-in was initialised by the world's set-up, in creation order.
        const auto entries = game.calls.Entries();
        // AnimatedSceneryAudio stands before GuestsOnRideAudio in kGameComponents, so its Init
        // must come earlier in the log. As first is asserted not to be negative, last > first also
        // shows that the second Init was found.
        const int64_t first = GameCallLog::Find(entries, "AnimatedSceneryAudio", "Init");
        const int64_t last = GameCallLog::Find(entries, "GuestsOnRideAudio", "Init");
        ASSERT_GE(first, 0);
        EXPECT_GT(last, first);
    });
}

// The world grounds its path systems on its voxel terrains: the path manager holds the terrain
// editor's ground queries, every path system made in the world builds with them, and a query for
// an entity without a terrain finds nothing. (The world goes without its unload here: the path
// manager, which owns the ground object, goes after its systems in the base world's teardown.)
TEST(GameComponentManagers, PathSystemsGroundOnTheWorldsTerrains)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        Game::PathsLib::PathSystemComponentManager* paths = world->Managers().pathSystem;
        ASSERT_NE(paths, nullptr);
        // This pointer is the reference for the rest of the test: its type is checked, a new path
        // system's builder must hold the same one, and the ground query is made through it.
        const Game::PathsLib::PathTerrainServices* ground = paths->TerrainServices();
        ASSERT_NE(ground, nullptr);
        // The cast gives null for an unrelated implementation of the services, so this fails if
        // the world installs a different ground, not just if it installs none.
        EXPECT_NE(dynamic_cast<const Game::Terrain::TerrainPathGround*>(ground), nullptr);
        const EntityID entity = 0x5151;
        ASSERT_TRUE(paths->AddComponentToEntityFromSpec(entity, nullptr, nullptr));
        ASSERT_NE(paths->GetPathSystem(entity), nullptr);
        EXPECT_EQ(paths->GetPathSystem(entity)->Builder().TerrainServices(), ground);
        // The sevens are a marker: a query that wrote zeros or a default height before returning
        // false would change them.
        fVector4 out(7.0f, 7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(ground->FindGroundInVerticalLocality(entity, fVector3(0.0f, 0.0f, 0.0f, 0.0f),
                                                          fVector4(3.0f, 0.0f, 0.0f, 0.0f), out));
        EXPECT_EQ(out.X(), 7.0f) << "untouched when nothing is found";
    });
}

// The path and terrain-save managers take the world's own engine managers at their component ids:
// the transforms, the spatial database and the voxel terrains they read are the ones the world
// runs, whatever other managers sit beside them.
TEST(GameComponentManagers, PathAndTerrainSaveManagersTakeTheWorldsEngineManagers)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        ComponentManagerBase* transforms = world->FindComponentManager("Transform");
        ComponentManagerBase* spatial = world->FindComponentManager("SpatialDatabase");
        ComponentManagerBase* terrains = world->FindComponentManager("VoxelTerrain");
        ASSERT_TRUE(transforms && spatial && terrains);
        const GameWorldManagers& m = world->Managers();
        const Game::PathsLib::PathWorldLinks& links = m.pathSystem->WorldAdapter()->Links();
        // Both sides are compared as base pointers: where a manager class has several bases, the
        // addresses of its parts can differ although the object is the same.
        EXPECT_EQ(static_cast<ComponentManagerBase*>(links.transforms), transforms);
        EXPECT_EQ(static_cast<ComponentManagerBase*>(links.spatial), spatial);
        EXPECT_EQ(static_cast<ComponentManagerBase*>(m.pathJoinPart->Transforms()), transforms);
        EXPECT_EQ(static_cast<ComponentManagerBase*>(m.pathJoinPart->Spatial()), spatial);
        // The cast is not checked at run time, so it relies on the name belonging to this class. A
        // null result stays null through it, so the assertion after it still works.
        auto* saves = static_cast<Game::Terrain::VoxelTerrainSerialisationComponentManager*>(
            world->FindComponentManager("VoxelTerrainSerialisation"));
        ASSERT_NE(saves, nullptr);
        EXPECT_EQ(static_cast<ComponentManagerBase*>(saves->GetServices().transforms), transforms);
        EXPECT_EQ(static_cast<ComponentManagerBase*>(saves->GetServices().terrains), terrains);
    });
}

// The world's track managers declare their features and find each other: "track" is provided and
// activated by the Track manager once its sections exist, "rawtrack" is required of a section's
// holder entity, and the Rail manager reads tracks through the Track manager.
TEST(GameComponentManagers, TrackManagersDeclareTheirFeaturesAndFindEachOther)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        const GameWorldManagers& m = world->Managers();
        ASSERT_NE(m.track, nullptr);
        ASSERT_NE(m.trackSection, nullptr);
        ASSERT_NE(m.rail, nullptr);
        // Rules out a negative feature number before the conversion below, where -1 would turn
        // into 4294967295 and Test would be asked about a feature that does not exist.
        ASSERT_GE(m.track->TrackFeature(), 0);
        const uint32_t track = uint32_t(m.track->TrackFeature());
        EXPECT_TRUE(m.track->Provided().Test(track));
        EXPECT_TRUE(m.track->ActivatedManually().Test(track));
        ASSERT_GE(m.trackSection->RawTrackFeature(), 0);
        const uint32_t raw = uint32_t(m.trackSection->RawTrackFeature());
        // The raw track differs from the finished one: the Track manager provides both, but only
        // "track" is activated manually. A section asks for the raw feature on another entity, its
        // holder.
        EXPECT_TRUE(m.track->Provided().Test(raw));
        EXPECT_FALSE(m.track->ActivatedManually().Test(raw));
        EXPECT_TRUE(m.trackSection->RequiredOnAnotherEntity().Test(raw));
        ASSERT_NE(m.track->Context(), nullptr);
        // The context, the manager's own accessor and the static Find are separate routes to the
        // neighbouring managers, and each must give the world's instance.
        EXPECT_EQ(m.track->Context()->rail, m.rail);
        EXPECT_EQ(m.track->Context()->section, m.trackSection);
        EXPECT_EQ(m.track->Sections(), m.trackSection);
        EXPECT_EQ(Game::TrackLib::RailComponentManager::Find(*world), m.rail);
        EXPECT_EQ(m.rail->GetSpecSize(), 80);
        // A Track component without a holder is refused with its text.
        fStringA error;
        // Nothing in this test has given entity 0x7777 a track holder, so the add must return
        // false and fill error. The text is compared exactly, so rewording it means changing the
        // expectation too.
        EXPECT_FALSE(m.track->AddTrack(0x7777, "Coaster", &error));
        EXPECT_STREQ(error.CStr(), "Track entity has no track holder");
    });
}

// Runs on a manager by itself, with no world or task around it. Removing the first of three rows
// is the telling case: the rows left behind may change position, and a stale link from entity to
// row would then give the wrong value or none.
TEST(GameComponentManagers, MotionAnalysisProxyRowsStayFoundAfterARemoval)
{
    RideMotionAnalysisProxyComponentManager proxy;
    const uint64_t values[] = {11, 22, 33};
    Entity::NativeAddBatch batch;
    // The batch is given pointers to the elements of values, not the numbers, so the array has to
    // live until the add has returned.
    for (uint32_t i = 0; i < 3; ++i)
        batch.PushBack({EntityID(100 + i), &values[i]});
    EXPECT_TRUE(proxy.AddComponentsToEntities(batch, nullptr));
    EXPECT_EQ(proxy.RowsAdded(), 3u);
    fLiteArray<EntityID> remove;
    remove.PushBack(100);
    proxy.RemoveComponentFromEntities(remove);
    EXPECT_EQ(proxy.Count(), 2u);
    uint64_t v = 0;
    EXPECT_FALSE(proxy.Value(100, v));
    // ASSERT rather than EXPECT, since comparing v means nothing if the lookup failed. The
    // distinct values 22 and 33 show that each entity kept its own row, not just some row.
    ASSERT_TRUE(proxy.Value(101, v));
    EXPECT_EQ(v, 22u);
    ASSERT_TRUE(proxy.Value(102, v));
    EXPECT_EQ(v, 33u);
    EXPECT_EQ(proxy.GetSpecSize(), 8);
}

// The member components reach the managers that own them: a queue member only for a queued group,
// a shop's second vendor refused with its shop named, a spawner requirement counted by the spawner.
TEST(GameComponentManagers, MemberComponentsReachTheirOwningManagers)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        // Adds one component through the manager found by name and its batch interface. The spec
        // pointer is untyped, so the caller must pass the record that this component expects, and
        // the name must be a registered one, as the manager is used directly.
        auto add = [&](const char* component, EntityID e, const void* spec, fStringA* error) {
            Entity::NativeAddBatch batch;
            batch.PushBack({e, spec});
            return world->FindComponentManager(component)->AddComponentsToEntities(batch, error);
        };
        const uint32_t group = 7;
        EXPECT_FALSE(add("FreeformQueueMember", 50, &group, nullptr)) << "the group is in no queue";

        // The first field is the shop: both vendors name shop 60. They are added to different
        // entities, 61 and 62, so the second is refused for its shop and not for a repeated
        // entity.
        const Game::Attractions::ShopInteractionVendorSpec vendor{60, 10.0f, 0.0f};
        fStringA error;
        EXPECT_TRUE(add("ShopInteractionVendor", 61, &vendor, &error));
        EXPECT_FALSE(add("ShopInteractionVendor", 62, &vendor, &error));
        EXPECT_STREQ(error.CStr(), "Adding multiple vendors to shop entity 60.");

        const Game::Staff::StaffDebugSpawnerRequirementSpec requirement{"RaradAdev", 0};
        EXPECT_TRUE(add("StaffDebugSpawnerRequirement", 70, &requirement, nullptr));
        // The count is read from the spawner while the component was added through the requirement
        // manager, so a 1 shows that the requirement was passed on.
        EXPECT_EQ(world->Managers().staffDebugSpawner->AccessibleRequirements("RaradAdev"), 1u);
    });
}

// The support managers: specification records of 8 and 24 bytes; "supportset" is provided by the
// SupportSet manager and required of the set's entity by the TubeSupport manager, which finds the
// SupportSet manager and solves against the world (its system exists once initialised).
TEST(GameComponentManagers, SupportManagersTakeTheirSizesAndTheSetRequirement)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        const GameWorldManagers& m = world->Managers();
        ASSERT_NE(m.supportSet, nullptr);
        ASSERT_NE(m.tubeSupport, nullptr);
        EXPECT_EQ(m.supportSet->GetSpecSize(), 8);
        EXPECT_EQ(m.tubeSupport->GetSpecSize(), 24);
        ASSERT_GE(m.supportSet->SupportSetFeature(), 0);
        const uint32_t set = uint32_t(m.supportSet->SupportSetFeature());
        EXPECT_TRUE(m.supportSet->Provided().Test(set));
        // A support refers to a set held by another entity, so the requirement must be listed for
        // that entity and absent for the support's own. Listed under both, a support would need a
        // set on itself as well.
        EXPECT_TRUE(m.tubeSupport->RequiredOnAnotherEntity().Test(set));
        EXPECT_FALSE(m.tubeSupport->RequiredOnSameEntity().Test(set));
        ASSERT_NE(m.tubeSupport->System(), nullptr);
        // No set entity has loaded the name: the support is refused with the set's name.
        fStringA error;
        EXPECT_FALSE(m.supportSet->LoadSupportSet(0x7777, "NoSuchSet", &error));
        EXPECT_STREQ(error.CStr(), "Could not load support set:- 'NoSuchSet'");
    });
}

// Every guest and staff manager takes its specification record's size, built or standing in.
TEST(GameComponentManagers, GuestManagersTakeTheirSpecificationSizes)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        // The sizes are literals and not sizeof expressions, so a record whose size changes fails
        // here instead of both sides moving together. Whoever changes a record on purpose updates
        // its row.
        const struct
        {
            const char* name;
            int64_t size;
        } sizes[] = {{"GuestLogical", 1},        {"GuestVisual", 1},       {"GuestInCrowd", 24},
                     {"GuestInventory", 1},      {"GuestVisualCreator", 1}, {"GuestWanderPoint", 1},
                     {"GuestInventoryVisuals", 1}, {"GuestAtShop", 16},     {"GuestBrain", 28},
                     {"GuestData", 24},          {"GuestDestination", 72}, {"GuestEntranceExit", 2},
                     {"GuestLost", 4},           {"StaffDebugSpawner", 1}, {"StaffData", 2},
                     {"GuestOnRideReactions", 40}, {"GuestOnRideReactionsStatsCollector", 1},
                     {"GuestQueueing", 32},      {"GuestSerialisation", 1}, {"GuestName", 8},
                     {"AttractionOpenState", 1}};
        for (const auto& s : sizes)
        {
            // A missing manager ends the test, since its size cannot be read; a wrong size is
            // reported and the loop goes on, so one run can list several mismatches.
            ComponentManagerBase* manager = world->FindComponentManager(s.name);
            ASSERT_NE(manager, nullptr) << s.name;
            EXPECT_EQ(manager->GetSpecSize(), s.size) << s.name;
        }
        const GameWorldManagers& m = world->Managers();
        EXPECT_EQ(static_cast<ComponentManagerBase*>(m.guestBrain), world->FindComponentManager("GuestBrain"));
    });
}

// The managers that other subsystems find by component id answer the id their name is registered
// under in the world (the manager there is theirs), and the invalid id in a registry without it.
TEST(GameComponentManagers, ComponentIdLookupsFindTheirManagersInTheWorld)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        ComponentManagerSet* set = world->GetComponentManagers();
        ASSERT_NE(set, nullptr);
        ASSERT_NE(set->Registries(), nullptr);
        const ComponentRegistry& registry = set->Registries()->components;
        using LookUp = int32_t (*)(const ComponentRegistry&);
        const struct
        {
            LookUp lookUp;
            const char* name;
        } cases[] = {
            {&Game::Crowd::CrowdGoalComponentManager::LookupComponentID, "CrowdGoal"},
            {&Game::Guests::GuestInventoryComponentManager::LookupComponentID, "GuestInventory"},
            {&Game::Rides::StationNavigationComponentManager::LookupComponentID, "StationNavigation"},
            {&Game::Supports::SupportSetComponentManager::LookupComponentID, "SupportSet"},
        };
        // Has room for components but none registered, so the lookups must really search the
        // registry they are given: an id remembered from the world's registry would come back here
        // and fail.
        const ComponentRegistry empty(ComponentRegistries::kMaxComponents);
        for (const auto& c : cases)
        {
            const int32_t id = c.lookUp(registry);
            ASSERT_GE(id, 0) << c.name;
            // The id is used to fetch a manager, which is compared with the one found by name. No
            // id number is written down, so this test does not depend on the creation order.
            EXPECT_EQ(set->Manager(uint32_t(id)), set->FindManager(fStringA(c.name))) << c.name;
            EXPECT_EQ(c.lookUp(empty), -1) << c.name;
        }
    });
}

// The staff spawner's park answers from the world: no character before the crowd's goal table has
// room for two rows, and a character stands on the crowd's ground where a grid segment lies (the
// entrance's height elsewhere).
TEST(GameComponentManagers, TheStaffSpawnersParkIsTheCrowdsGroundAndGoalTable)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        const GameWorldManagers& m = world->Managers();
        Game::Crowd::CrowdSimulation* crowd = world->GetCrowdSimulation();
        ASSERT_NE(crowd, nullptr);
        ASSERT_NE(m.staffDebugSpawner, nullptr);
        ASSERT_NE(m.crowdGoal, nullptr);
        Game::Staff::StaffSpawnWorld* park = m.staffDebugSpawner->SpawnWorld();
        ASSERT_NE(park, nullptr);
        auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*world->GetComponentManagers(), "Transform"));
        ASSERT_NE(transforms, nullptr);
        const uint32_t cell = uint32_t(40 + Game::Crowd::kGridCellsPerSide * 40);
        float x = 0.0f, z = 0.0f;
        Game::Crowd::CrowdGrid::CellCorner(cell, x, z);
        // An ASSERT in here returns from place alone, not from the test: the failure is recorded,
        // but the lines after the call still run.
        auto place = [&](EntityID e, float px, float py, float pz) {
            TransformSpec spec;
            spec.position = fVector3(px, py, pz, 0.0f);
            ASSERT_TRUE(transforms->AddComponentToEntity(e, spec, nullptr)) << e;
        };

        // Asked at zero, one and two goals, so the boundary is checked from both sides: no, no,
        // yes.
        EXPECT_FALSE(park->CrowdGoalsHaveRoom());
        place(0x5001, x + 1.0f, -3.5f, z + 1.0f);
        m.crowdGoal->AddGoal(0x5001, Game::Crowd::CrowdGoalSpec{});
        EXPECT_FALSE(park->CrowdGoalsHaveRoom()) << "room for one row";
        place(0x5002, x + 3.0f, -3.5f, z + 1.0f);
        m.crowdGoal->AddGoal(0x5002, Game::Crowd::CrowdGoalSpec{});
        EXPECT_TRUE(park->CrowdGoalsHaveRoom());

        // The same query is made before and after the segment is laid, so the segment accounts for
        // the change. With no ground there, the height passed in, -3, comes back.
        EXPECT_FLOAT_EQ(park->GroundHeight(x + 2.0f, z + 2.0f, -3.0f), -3.0f) << "no ground laid there yet";
        place(0x5003, x, -3.5f, z);
        // The ground lies at -3.5, half a metre below the entrance height of -3, so the two
        // possible answers cannot be confused.
        crowd->AddGridSegment(cell, -3.5f, 0x5003);
        EXPECT_FLOAT_EQ(park->GroundHeight(x + 2.0f, z + 2.0f, -3.0f), -3.5f);
        // Ground at -3.5 is 9.5 m below the height 6 and is ignored, whereas the 0.5 m gap above
        // was accepted. The limit lies somewhere between; this test does not fix it more closely.
        EXPECT_FLOAT_EQ(park->GroundHeight(x + 2.0f, z + 2.0f, 6.0f), 6.0f) << "ground far below is another level's";
    });
}
