// The game's scripting-interface sets: golden tables of names and classes, attachment, contexts,
// destruction, and the names as scripts see them.
#include "Src/Game/Script/GameScriptAPIs.h"
#include "Src/Game/Script/CameraHelperAPI.h"
#include "Src/Game/Script/CrowdSimulationAPI.h"
#include "Src/Game/Script/GameScriptClassStub.h"
#include "Src/Game/Script/EditorsAPI.h"
#include "Src/Game/Script/AttractionsAPI.h"
#include "Src/Game/Script/GuestsAPI.h"
#include "Src/Game/Script/GameAudioAPI.h"
#include "Src/Game/Script/MoneyAPI.h"
#include "Src/Game/Script/PathEditOperationsAPI.h"
#include "Src/Game/Script/PathsAPI.h"
#include "Src/Game/Script/TerrainAPI.h"
#include "Src/Game/Script/ParkAPI.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Script/PhysicsAPI.h"
#include "Src/Game/Script/PlacementAPI.h"
#include "Src/Game/Script/RideStationAPI.h"
#include "Src/Game/Script/RidesAPI.h"
#include "Src/Game/Script/TrackAPI.h"
#include "Src/Game/Script/TrackedRidesAPI.h"
#include "Src/Game/Script/SceneryAPI.h"
#include "Src/Game/Script/VoxelTerrainAPI.h"
#include "Src/Game/Script/WorldSerialisationAPI.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "render/core/script/CameraAPI.h"
#include "render/core/script/SceneGraphAPI.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/debug/LuaDebugAPI.h"
#include "scripting/engine/ComponentManagerAPI.h"
#include "scripting/engine/ContentAPI.h"
#include "scripting/engine/DatabaseAPI.h"
#include "scripting/engine/EntityAPI.h"
#include "scripting/engine/GameAPI.h"
#include "scripting/engine/InputAPI.h"
#include "scripting/engine/PlayerAPI.h"
#include "scripting/engine/PlayerProfileAPI.h"
#include "scripting/engine/SaveAPI.h"
#include "scripting/engine/RandomAPI.h"
#include "scripting/engine/SpatialAPI.h"
#include "scripting/engine/TelemetryAPI.h"
#include "scripting/engine/TimeAPI.h"
#include "scripting/engine/TransformAPI.h"
#include "scripting/engine/UIAPI.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/engine/WorldAPI.h"
#include "scripting/engine/ZoneTriggerAPI.h"
#include "scripting/game/GameMessagingAPI.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Checks the engine-wide and per-world sets of script interfaces against two fixed tables of name
// and class pairs. A set is created, attached to a fake owner and compared row by row in
// CheckGolden, which asks ClassOf for the real type behind each name. Other tests cover the
// context and step values a set passes on, two sets sharing one owner, and both sets as Lua sees
// them. Names resolve only after Attach, and every test detaches its sets while the owner still
// exists. Row order matters in both tables, because row i is compared with Entry(i) and Object(i).
const std::vector<std::pair<std::string, std::string>> kEngineGolden = {
    {"debug", "Kestro::LuaScript::API::Debug"},
    {"audio", "Kestro::LuaScript::API::LuaAudio"},
    {"animationcontrol", "Kestro::LuaScript::API::AnimationControl"},
    {"camera", "Kestro::LuaScript::API::Camera"},
    {"componentmanager", "Kestro::LuaScript::API::ComponentManager"},
    {"content", "Kestro::LuaScript::API::Content"},
    {"entity", "Kestro::LuaScript::API::Entity"},
    {"game", "Kestro::LuaScript::API::Game"},
    {"input", "Kestro::LuaScript::API::Input"},
    {"lighting", "Kestro::LuaScript::API::Lighting"},
    {"model", "Kestro::LuaScript::API::Model"},
    {"motiongraph", "Kestro::LuaScript::API::MotionGraph"},
    {"movie", "Kestro::LuaScript::API::MoviePlayer"},
    {"particles", "Kestro::LuaScript::API::Particles"},
    {"player", "Kestro::LuaScript::API::Player"},
    {"playerprofile", "Kestro::LuaScript::API::PlayerProfile"},
    {"random", "Kestro::LuaScript::API::Random"},
    {"render", "Kestro::LuaScript::API::Render"},
    {"spatial", "Kestro::LuaScript::API::Spatial"},
    {"speedtree", "Kestro::LuaScript::API::SpeedTree"},
    {"save", "Kestro::LuaScript::API::Save"},
    {"time", "Kestro::LuaScript::API::Time"},
    {"transform", "Kestro::LuaScript::API::Transform"},
    {"ui", "Kestro::LuaScript::API::UI"},
    {"undo", "Kestro::LuaScript::API::Undo"},
    {"world", "Kestro::LuaScript::API::World"},
    {"zonetrigger", "Kestro::LuaScript::API::ZoneTrigger"},
    {"database", "Kestro::LuaScript::API::Database"},
    {"telemetry", "Kestro::LuaScript::API::Telemetry"},
    {"crowdsimulation", "Game::LuaScript::API::CrowdSimulation"},
    {"messaging", "Game::LuaScript::API::Messaging"},
    {"physics", "Game::LuaScript::API::Physics"},
    {"track", "Game::LuaScript::API::Track"},
    {"uioptions", "Game::LuaScript::API::UIOptionsAPI"},
};

// The per-world rows, again in index order. "transform" is the one name that also stands in the
// engine table, with the same class, so tests use it to show that the two sets hold separate
// objects. A script name need not echo its class: "gameterrain" maps to Terrain, while
// "voxelterrain" maps to VoxelTerrain.
const std::vector<std::pair<std::string, std::string>> kWorldGolden = {
    {"animation", "Kestro::LuaScript::API::Animation"},
    {"bakedanimation", "Kestro::LuaScript::API::BakedAnimation"},
    {"scenegraph", "Kestro::LuaScript::API::SceneGraph"},
    {"transform", "Kestro::LuaScript::API::Transform"},
    {"voxelterrain", "Kestro::LuaScript::API::VoxelTerrain"},
    {"attractions", "Game::LuaScript::API::Attractions"},
    {"cameraconfig", "Game::LuaScript::API::CameraConfigAPI"},
    {"camerahelper", "Game::LuaScript::API::CameraLuaHelperAPI"},
    {"editors", "Game::LuaScript::API::Editors"},
    {"gameaudio", "Game::LuaScript::API::GameAudio"},
    {"gamevolatileconfig", "Game::LuaScript::API::GameVolatileConfigAPI"},
    {"guests", "Game::LuaScript::API::Guests"},
    {"money", "Game::LuaScript::API::Money"},
    {"park", "Game::LuaScript::API::Park"},
    {"paths", "Game::LuaScript::API::Paths"},
    {"patheditoperations", "Game::LuaScript::API::PathEditOperations"},
    {"placement", "Game::LuaScript::API::Placement"},
    {"rides", "Game::LuaScript::API::Rides"},
    {"ridestation", "Game::LuaScript::API::RideStation"},
    {"scenery", "Game::LuaScript::API::Scenery"},
    {"gameterrain", "Game::LuaScript::API::Terrain"},
    {"trackedrides", "Game::LuaScript::API::TrackedRides"},
    {"worldserialisation", "Game::LuaScript::API::WorldSerialisation"},
};

// Plays the owner that sets attach to and records who is listening. A set appears in the list on
// Attach and leaves it on Detach, so the list's size tells a test how many sets are attached. It
// stores plain pointers and owns none of them.
class FakeOwner final : public ScriptAPIOwner
{
public:
    // Duplicates are kept on purpose of counting: a set that registered twice would give a size of
    // 2, where the first test expects 1.
    void AddContentListener(ScriptAPIs* l) override { listeners.push_back(l); }
    // Erases every entry equal to the pointer and does nothing if there is none, so one removal
    // empties the list of that set while other sets stay.
    void RemoveContentListener(ScriptAPIs* l) override { std::erase(listeners, l); }
    ResourceSet* GetResourceSet() override { return nullptr; }
    // Hands out a reference to a member, so it is valid only as long as this owner lives.
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Quillmere"; }
    std::vector<ScriptAPIs*> listeners;
    Kestro::Shell::ShellServices services;
};

// A context without services: each lookup gives null. The world test needs it only for its
// address, to see which context reached the interface objects.
class FakeWorld final : public ScriptContext
{
public:
    void* FindService(uint32_t) override { return nullptr; }
};

// Turns an interface object back into its class name, so that a row can be checked against the
// object's real type and not just against the text in the set's entry. It tries one dynamic_cast
// after another and returns at the first match. If one listed class ever derived from another, the
// derived one would have to be tested first, or the base would answer for it.
std::string ClassOf(Kestro::LuaScript::LuaAPI* object, bool isDebug)
{
    // The debug object is recognised by the name it was found under, which the caller passes in as
    // a flag, so no cast is tried on it.
    if (isDebug)
        return "Kestro::LuaScript::API::Debug";
    // The classes built so far, then the stand-ins, which name themselves.
    if (dynamic_cast<Game::LuaScript::API::Messaging*>(object))
        return "Game::LuaScript::API::Messaging";
    if (dynamic_cast<Kestro::LuaScript::API::Undo*>(object))
        return "Kestro::LuaScript::API::Undo";
    if (dynamic_cast<Kestro::LuaScript::API::ComponentManager*>(object))
        return "Kestro::LuaScript::API::ComponentManager";
    if (dynamic_cast<Kestro::LuaScript::API::Entity*>(object))
        return "Kestro::LuaScript::API::Entity";
    if (dynamic_cast<Kestro::LuaScript::API::Game*>(object))
        return "Kestro::LuaScript::API::Game";
    if (dynamic_cast<Kestro::LuaScript::API::World*>(object))
        return "Kestro::LuaScript::API::World";
    if (dynamic_cast<Kestro::LuaScript::API::Database*>(object))
        return "Kestro::LuaScript::API::Database";
    if (dynamic_cast<Kestro::LuaScript::API::Content*>(object))
        return "Kestro::LuaScript::API::Content";
    if (dynamic_cast<Kestro::LuaScript::API::PlayerProfile*>(object))
        return "Kestro::LuaScript::API::PlayerProfile";
    if (dynamic_cast<Kestro::LuaScript::API::Player*>(object))
        return "Kestro::LuaScript::API::Player";
    if (dynamic_cast<Kestro::LuaScript::API::Save*>(object))
        return "Kestro::LuaScript::API::Save";
    if (dynamic_cast<Kestro::LuaScript::API::Time*>(object))
        return "Kestro::LuaScript::API::Time";
    if (dynamic_cast<Kestro::LuaScript::API::Random*>(object))
        return "Kestro::LuaScript::API::Random";
    if (dynamic_cast<Kestro::LuaScript::API::Telemetry*>(object))
        return "Kestro::LuaScript::API::Telemetry";
    if (dynamic_cast<Kestro::LuaScript::API::Input*>(object))
        return "Kestro::LuaScript::API::Input";
    if (dynamic_cast<Kestro::LuaScript::API::UI*>(object))
        return "Kestro::LuaScript::API::UI";
    if (dynamic_cast<Kestro::LuaScript::API::Camera*>(object))
        return "Kestro::LuaScript::API::Camera";
    if (dynamic_cast<Kestro::LuaScript::API::SceneGraph*>(object))
        return "Kestro::LuaScript::API::SceneGraph";
    if (dynamic_cast<Kestro::LuaScript::API::VoxelTerrain*>(object))
        return "Kestro::LuaScript::API::VoxelTerrain";
    if (dynamic_cast<Kestro::LuaScript::API::Transform*>(object))
        return "Kestro::LuaScript::API::Transform";
    if (dynamic_cast<Kestro::LuaScript::API::Spatial*>(object))
        return "Kestro::LuaScript::API::Spatial";
    if (dynamic_cast<Kestro::LuaScript::API::ZoneTrigger*>(object))
        return "Kestro::LuaScript::API::ZoneTrigger";
    if (dynamic_cast<Game::LuaScript::API::CameraLuaHelperAPI*>(object))
        return "Game::LuaScript::API::CameraLuaHelperAPI";
    if (dynamic_cast<Game::LuaScript::API::CameraConfigAPI*>(object))
        return "Game::LuaScript::API::CameraConfigAPI";
    if (dynamic_cast<Game::LuaScript::API::GameVolatileConfigAPI*>(object))
        return "Game::LuaScript::API::GameVolatileConfigAPI";
    if (dynamic_cast<Game::LuaScript::API::UIOptionsAPI*>(object))
        return "Game::LuaScript::API::UIOptionsAPI";
    if (dynamic_cast<Game::LuaScript::API::Attractions*>(object))
        return "Game::LuaScript::API::Attractions";
    if (dynamic_cast<Game::LuaScript::API::Guests*>(object))
        return "Game::LuaScript::API::Guests";
    if (dynamic_cast<Game::LuaScript::API::GameAudio*>(object))
        return "Game::LuaScript::API::GameAudio";
    if (dynamic_cast<Game::LuaScript::API::Money*>(object))
        return "Game::LuaScript::API::Money";
    if (dynamic_cast<Game::LuaScript::API::Park*>(object))
        return "Game::LuaScript::API::Park";
    if (dynamic_cast<Game::LuaScript::API::Paths*>(object))
        return "Game::LuaScript::API::Paths";
    if (dynamic_cast<Game::LuaScript::API::PathEditOperations*>(object))
        return "Game::LuaScript::API::PathEditOperations";
    if (dynamic_cast<Game::LuaScript::API::Terrain*>(object))
        return "Game::LuaScript::API::Terrain";
    if (dynamic_cast<Game::LuaScript::API::Editors*>(object))
        return "Game::LuaScript::API::Editors";
    if (dynamic_cast<Game::LuaScript::API::Scenery*>(object))
        return "Game::LuaScript::API::Scenery";
    if (dynamic_cast<Game::LuaScript::API::Placement*>(object))
        return "Game::LuaScript::API::Placement";
    if (dynamic_cast<Game::LuaScript::API::Physics*>(object))
        return "Game::LuaScript::API::Physics";
    if (dynamic_cast<Game::LuaScript::API::TrackedRides*>(object))
        return "Game::LuaScript::API::TrackedRides";
    if (dynamic_cast<Game::LuaScript::API::Track*>(object))
        return "Game::LuaScript::API::Track";
    if (dynamic_cast<Game::LuaScript::API::Rides*>(object))
        return "Game::LuaScript::API::Rides";
    if (dynamic_cast<Game::LuaScript::API::RideStation*>(object))
        return "Game::LuaScript::API::RideStation";
    if (dynamic_cast<Game::LuaScript::API::WorldSerialisation*>(object))
        return "Game::LuaScript::API::WorldSerialisation";
    if (dynamic_cast<Game::LuaScript::API::CrowdSimulation*>(object))
        return "Game::LuaScript::API::CrowdSimulation";
    return static_cast<GameScriptClass*>(object)->ScriptClassName();
}

// Compares a whole set with a golden table, both by index and by name. The set must be attached,
// since FindModule has nothing to find before that. A failed ASSERT returns from this helper only,
// and the calling test carries on.
void CheckGolden(GameScriptAPISet& set, const std::vector<std::pair<std::string, std::string>>& golden)
{
    // Stops before the loop when the sizes differ, so that Entry(i) and Object(i) are not asked
    // for rows the set does not have.
    ASSERT_EQ(set.ObjectCount(), golden.size());
    std::set<Kestro::LuaScript::LuaAPI*> distinct;
    for (uint32_t i = 0; i < golden.size(); ++i)
    {
        EXPECT_EQ(set.Entry(i).name, golden[i].first);
        EXPECT_EQ(set.Entry(i).className, golden[i].second);
        Kestro::LuaScript::LuaAPI* object = set.FindModule(golden[i].first.c_str());
        ASSERT_NE(object, nullptr) << golden[i].first;
        // The lookup by name and the lookup by index must lead to the same object. For "audio",
        // row 1 of the engine table, FindModule("audio") has to equal Object(1).
        EXPECT_EQ(object, set.Object(i));
        EXPECT_EQ(ClassOf(object, golden[i].first == "debug"), golden[i].second) << golden[i].first;
        distinct.insert(object);
    }
    // A std::set keeps equal pointers once, so the count falls short if two names share an object.
    // Two engine names on one object would leave 33 instead of 34.
    EXPECT_EQ(distinct.size(), golden.size());
}
} // namespace

// Follows the engine set from creation to detachment: no names at first, then one listener and all
// the golden rows, and in the end an empty listener list.
TEST(GameScriptAPIs, TheEngineWideSetMapsItsThirtyFourNames)
{
    std::unique_ptr<EngineScriptAPIs> set(EngineScriptAPIs::Create());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->FindModule("crowdsimulation"), nullptr);  // nothing is mapped before the attach
    FakeOwner owner;
    set->Attach(&owner);
    EXPECT_TRUE(set->IsAttached());
    EXPECT_EQ(owner.listeners.size(), 1u);
    CheckGolden(*set, kEngineGolden);
    // The set was declared before the owner and so is destroyed after it. Detaching here takes the
    // set off the owner's list while that list still exists.
    set->Detach();
    EXPECT_TRUE(owner.listeners.empty());
}

// Checks the per-world rows, then uses one interface object as a probe to see what SetContext and
// Advance pass on to the objects in the set.
TEST(GameScriptAPIs, AWorldSetMapsItsTwentyThreeNamesAndInitialisesOncePerContext)
{
    std::unique_ptr<GameScriptAPIs> set(GameScriptAPIs::Create());
    ASSERT_NE(set, nullptr);
    FakeOwner owner;
    set->Attach(&owner);
    CheckGolden(*set, kWorldGolden);
    auto* stub = static_cast<GameScriptClass*>(set->FindModule("animation"));
    FakeWorld world;
    set->SetContext(&world);
    // The same context is given a second time on purpose. The object must count one
    // initialisation, not two, and still hold this context.
    set->SetContext(&world);
    EXPECT_EQ(stub->initialiseCalls, 1u);
    EXPECT_EQ(stub->Context(), &world);
    // Two different values show that the raw and the scaled step are not swapped or merged on the
    // way: 1000 must arrive as raw and 500 as scaled.
    set->Advance(1000, 500);
    EXPECT_EQ(stub->lastRawStep, 1000);
    EXPECT_EQ(stub->lastScaledStep, 500);
    set->Detach();
}

// Attaches both sets to one owner and destroys the world set first, as when a world ends while the
// engine runs on. The engine set must keep its registration and its very same objects.
TEST(GameScriptAPIs, DestroyingAWorldSetLeavesTheEngineSetUntouched)
{
    FakeOwner owner;
    std::unique_ptr<EngineScriptAPIs> engine(EngineScriptAPIs::Create());
    engine->Attach(&owner);
    auto* engineTransform = engine->FindModule("transform");
    {
        std::unique_ptr<GameScriptAPIs> world(GameScriptAPIs::Create());
        world->Attach(&owner);
        // Both sets map "transform", so different pointers prove that the world set built its own
        // object and did not borrow the engine's.
        EXPECT_NE(world->FindModule("transform"), engineTransform);
        EXPECT_EQ(owner.listeners.size(), 2u);
        world->Detach();
    }
    // An ASSERT, because the next line reads element 0 and an empty list would make that invalid.
    ASSERT_EQ(owner.listeners.size(), 1u);
    EXPECT_EQ(owner.listeners[0], engine.get());
    EXPECT_EQ(engine->FindModule("transform"), engineTransform);
    CheckGolden(*engine, kEngineGolden);
    engine->Detach();
}

// Adds an owner to the Lua fixture. As a fixture member it outlives the sets, which are locals of
// the test body.
class GameScriptAPIsInScripts : public LuaManagerTest
{
protected:
    LuaStateHandle Main() { return LuaStateHandle(Kestro::LuaManager::MainStateHolder()); }
    FakeOwner owner;
};

// Puts both sets in front of Lua at once: the engine set through the state, where scripts find it
// as "api", and the world set in a table of its own, published as the global "worldapi".
TEST_F(GameScriptAPIsInScripts, ScriptsSeeEveryNameAndAWorldScriptSeesMoney)
{
    std::unique_ptr<EngineScriptAPIs> engine(EngineScriptAPIs::Create());
    engine->Attach(&owner);
    engine->AttachToState(Main());
    std::unique_ptr<GameScriptAPIs> world(GameScriptAPIs::Create());
    world->Attach(&owner);
    LuaRef table;
    LuaRef::NewTable(table, L);
    // The modules are put in the table first and wrapped there afterwards, before any script can
    // reach the table.
    world->AttachToTable(Main(), table);
    world->WrapModulesInTable(Main(), table);
    table.Push(L);
    lua_setglobal(L, "worldapi");
    // Builds one Lua chunk with an assert per golden name. The row "money" becomes
    // "assert(worldapi.money ~= nil, 'money') n = n + 1", so a failure reports the missing name.
    // Names are written as plain field accesses, which means each must be a valid Lua identifier.
    std::string check = "local n = 0\n";
    for (const auto& entry : kEngineGolden)
        check += "assert(api." + entry.first + " ~= nil, '" + entry.first + "') n = n + 1\n";
    for (const auto& entry : kWorldGolden)
        check += "assert(worldapi." + entry.first + " ~= nil, '" + entry.first + "') n = n + 1\n";
    // 57 is 34 engine names plus 23 world names, so this total changes whenever a table grows. The
    // money checks show that a per-world interface does not leak into the engine's table.
    check += "assert(n == 57)\nassert(worldapi.money ~= api.money)\nassert(api.money == nil)\n";
    EXPECT_EQ(Run(check.c_str()), "");
    // The stand-in classes are registered under their full names.
    EXPECT_EQ(Run("assert(package.preload['Game::LuaScript::API::Scenery'] ~= nil)"), "");
    // The world set is withdrawn and destroyed while the engine set is still attached, and the
    // engine set follows. Each set leaves the Lua state before it leaves its owner.
    world->UnregisterModules(Main());
    world->Detach();
    world.reset();
    engine->DetachFromState(Main());
    engine->Detach();
}
