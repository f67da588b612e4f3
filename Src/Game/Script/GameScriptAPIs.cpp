// The game's scripting-interface sets and the stand-ins of the classes not built yet.
#include "Src/Game/Script/GameScriptAPIs.h"

#include "Src/Game/Script/CameraHelperAPI.h"
#include "Src/Game/Script/CrowdSimulationAPI.h"
#include "Src/Game/Script/EditorsAPI.h"
#include "Src/Game/Script/GameScriptClassStub.h"
#include "Src/Game/Script/MoneyAPI.h"
#include "Src/Game/Script/ParkAPI.h"
#include "Src/Game/Script/PathEditOperationsAPI.h"
#include "Src/Game/Script/PathsAPI.h"
#include "Src/Game/Script/PlacementAPI.h"
#include "Src/Game/Script/PhysicsAPI.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Script/RideStationAPI.h"
#include "Src/Game/Script/RidesAPI.h"
#include "Src/Game/Script/SceneryAPI.h"
#include "Src/Game/Script/TerrainAPI.h"
#include "Src/Game/Script/TrackAPI.h"
#include "Src/Game/Script/TrackedRidesAPI.h"
#include "Src/Game/Script/VoxelTerrainAPI.h"
#include "Src/Game/Script/WorldSerialisationAPI.h"
#include "render/core/script/CameraAPI.h"
#include "render/core/script/SceneGraphAPI.h"
#include "script/host/debug/LuaDebugAPI.h"
#include "scripting/engine/ComponentManagerAPI.h"
#include "scripting/engine/ContentAPI.h"
#include "scripting/engine/DatabaseAPI.h"
#include "scripting/engine/EntityAPI.h"
#include "scripting/engine/GameAPI.h"
#include "scripting/engine/InputAPI.h"
#include "scripting/engine/PlayerAPI.h"
#include "scripting/engine/PlayerProfileAPI.h"
#include "scripting/engine/RandomAPI.h"
#include "scripting/engine/SaveAPI.h"
#include "scripting/engine/SpatialAPI.h"
#include "scripting/engine/TelemetryAPI.h"
#include "scripting/engine/TimeAPI.h"
#include "scripting/engine/TransformAPI.h"
#include "scripting/engine/UIAPI.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/engine/WorldAPI.h"
#include "scripting/engine/ZoneTriggerAPI.h"
#include "Src/Game/Script/AttractionsAPI.h"
#include "Src/Game/Script/GameAudioAPI.h"
#include "Src/Game/Script/GuestsAPI.h"
#include "Src/Game/Script/ParkMessageBindings.h"
#include "scripting/game/GameMessagingAPI.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/Lua.h"
#include "script/vm/LuaAux.h"

#include <vector>

#include <new>

KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, LuaAudio)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, AnimationControl)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Lighting)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Model)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, MotionGraph)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, MoviePlayer)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Particles)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Render)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, SpeedTree)

KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Animation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, BakedAnimation)

namespace
{
// Gives each class a plain function of one common type, so that a constant table can hold it. A
// failed allocation returns null, which Fill checks.
template <class T>
Kestro::LuaScript::LuaAPI* Make()
{
    return new (std::nothrow) T();
}
namespace KA = Kestro::LuaScript::API;
namespace GA = Game::LuaScript::API;
} // namespace

// The order of the rows is the order in which objects are made and added, and the reverse of that
// in which they are deleted. Rows and kCount have to agree: too many do not compile, but too few
// leave empty rows at the end, whose maker would be null when Fill calls it. Messaging has a maker
// function of its own instead of Make.
const GameScriptAPIEntry EngineScriptAPIs::kTable[kCount] = {
    {"debug", "Kestro::LuaScript::API::Debug", &Make<KA::Debug>},
    {"audio", "Kestro::LuaScript::API::LuaAudio", &Make<KA::LuaAudio>},
    {"animationcontrol", "Kestro::LuaScript::API::AnimationControl", &Make<KA::AnimationControl>},
    {"camera", "Kestro::LuaScript::API::Camera", &Make<KA::Camera>},
    {"componentmanager", "Kestro::LuaScript::API::ComponentManager", &Make<KA::ComponentManager>},
    {"content", "Kestro::LuaScript::API::Content", &Make<KA::Content>},
    {"entity", "Kestro::LuaScript::API::Entity", &Make<KA::Entity>},
    {"game", "Kestro::LuaScript::API::Game", &Make<KA::Game>},
    {"input", "Kestro::LuaScript::API::Input", &Make<KA::Input>},
    {"lighting", "Kestro::LuaScript::API::Lighting", &Make<KA::Lighting>},
    {"model", "Kestro::LuaScript::API::Model", &Make<KA::Model>},
    {"motiongraph", "Kestro::LuaScript::API::MotionGraph", &Make<KA::MotionGraph>},
    {"movie", "Kestro::LuaScript::API::MoviePlayer", &Make<KA::MoviePlayer>},
    {"particles", "Kestro::LuaScript::API::Particles", &Make<KA::Particles>},
    {"player", "Kestro::LuaScript::API::Player", &Make<KA::Player>},
    {"playerprofile", "Kestro::LuaScript::API::PlayerProfile", &Make<KA::PlayerProfile>},
    {"random", "Kestro::LuaScript::API::Random", &Make<KA::Random>},
    {"render", "Kestro::LuaScript::API::Render", &Make<KA::Render>},
    {"spatial", "Kestro::LuaScript::API::Spatial", &Make<KA::Spatial>},
    {"speedtree", "Kestro::LuaScript::API::SpeedTree", &Make<KA::SpeedTree>},
    {"save", "Kestro::LuaScript::API::Save", &Make<KA::Save>},
    {"time", "Kestro::LuaScript::API::Time", &Make<KA::Time>},
    {"transform", "Kestro::LuaScript::API::Transform", &Make<KA::Transform>},
    {"ui", "Kestro::LuaScript::API::UI", &Make<KA::UI>},
    {"undo", "Kestro::LuaScript::API::Undo", &Make<KA::Undo>},
    {"world", "Kestro::LuaScript::API::World", &Make<KA::World>},
    {"zonetrigger", "Kestro::LuaScript::API::ZoneTrigger", &Make<KA::ZoneTrigger>},
    {"database", "Kestro::LuaScript::API::Database", &Make<KA::Database>},
    {"telemetry", "Kestro::LuaScript::API::Telemetry", &Make<KA::Telemetry>},
    {"crowdsimulation", "Game::LuaScript::API::CrowdSimulation", &Make<GA::CrowdSimulation>},
    {"messaging", "Game::LuaScript::API::Messaging", &GA::MakeGameMessaging},
    {"physics", "Game::LuaScript::API::Physics", &Make<GA::Physics>},
    {"track", "Game::LuaScript::API::Track", &Make<GA::Track>},
    {"uioptions", "Game::LuaScript::API::UIOptionsAPI", &Make<GA::UIOptionsAPI>},
};

const GameScriptAPIEntry GameScriptAPIs::kTable[kCount] = {
    {"animation", "Kestro::LuaScript::API::Animation", &Make<KA::Animation>},
    {"bakedanimation", "Kestro::LuaScript::API::BakedAnimation", &Make<KA::BakedAnimation>},
    {"scenegraph", "Kestro::LuaScript::API::SceneGraph", &Make<KA::SceneGraph>},
    {"transform", "Kestro::LuaScript::API::Transform", &Make<KA::Transform>},
    {"voxelterrain", "Kestro::LuaScript::API::VoxelTerrain", &Make<KA::VoxelTerrain>},
    {"attractions", "Game::LuaScript::API::Attractions", &Make<GA::Attractions>},
    {"cameraconfig", "Game::LuaScript::API::CameraConfigAPI", &Make<GA::CameraConfigAPI>},
    {"camerahelper", "Game::LuaScript::API::CameraLuaHelperAPI", &Make<GA::CameraLuaHelperAPI>},
    {"editors", "Game::LuaScript::API::Editors", &Make<GA::Editors>},
    {"gameaudio", "Game::LuaScript::API::GameAudio", &Make<GA::GameAudio>},
    {"gamevolatileconfig", "Game::LuaScript::API::GameVolatileConfigAPI", &Make<GA::GameVolatileConfigAPI>},
    {"guests", "Game::LuaScript::API::Guests", &Make<GA::Guests>},
    {"money", "Game::LuaScript::API::Money", &Make<GA::Money>},
    {"park", "Game::LuaScript::API::Park", &Make<GA::Park>},
    {"paths", "Game::LuaScript::API::Paths", &Make<GA::Paths>},
    {"patheditoperations", "Game::LuaScript::API::PathEditOperations", &Make<GA::PathEditOperations>},
    {"placement", "Game::LuaScript::API::Placement", &Make<GA::Placement>},
    {"rides", "Game::LuaScript::API::Rides", &Make<GA::Rides>},
    {"ridestation", "Game::LuaScript::API::RideStation", &Make<GA::RideStation>},
    {"scenery", "Game::LuaScript::API::Scenery", &Make<GA::Scenery>},
    {"gameterrain", "Game::LuaScript::API::Terrain", &Make<GA::Terrain>},
    {"trackedrides", "Game::LuaScript::API::TrackedRides", &Make<GA::TrackedRides>},
    {"worldserialisation", "Game::LuaScript::API::WorldSerialisation", &Make<GA::WorldSerialisation>},
};
// The loop tests i before lowering it, which suits an unsigned counter: with three objects it
// visits 2, 1 and 0, then stops. A set whose Fill failed partway is deleted through here too, so
// objects not made yet have to be null, which delete ignores.
GameScriptAPISet::~GameScriptAPISet()
{
    // The objects in the reverse of their order; the base's name map and list go after.
    for (uint32_t i = m_count; i-- > 0;)
        delete m_objects[i];
}

// Stops at the first maker that returns null. If row 5 fails, objects 0 to 4 exist, 5 is null and
// the later ones are not tried. Nothing is undone here; Create deletes the set, and its destructor
// frees what was made.
bool GameScriptAPISet::Fill()
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (!(m_objects[i] = m_table[i].make()))
            return false;
    return true;
}

void GameScriptAPISet::Attach(ScriptAPIOwner* owner)
{
    // The base gets the owner before any module is added. The modules are passed as plain pointers
    // and still belong to this set, which also deletes an object whose name a later one has taken
    // over.
    ScriptAPIs::Attach(owner);
    // A name inserted twice keeps one entry with the later object.
    for (uint32_t i = 0; i < m_count; ++i)
        AddModule(m_table[i].name, m_objects[i]);
}

// Returns null if the set itself or any one of its objects cannot be allocated, so a caller has a
// single test to make. The set comes back filled but not attached: its modules have no names until
// Attach runs.
EngineScriptAPIs* EngineScriptAPIs::Create()
{
    EngineScriptAPIs* set = new (std::nothrow) EngineScriptAPIs();
    if (set && !set->Fill())
    {
        // Runs the destructor on the partly filled set, which frees the objects made before the
        // failure.
        delete set;
        return nullptr;
    }
    return set;
}

// Follows the same steps as the engine set with the game table. The two sets share no objects, so
// either can be created or deleted without the other.
GameScriptAPIs* GameScriptAPIs::Create()
{
    GameScriptAPIs* set = new (std::nothrow) GameScriptAPIs();
    if (set && !set->Fill())
    {
        // As above, deleting the set also deletes the objects that Fill had already made.
        delete set;
        return nullptr;
    }
    return set;
}
