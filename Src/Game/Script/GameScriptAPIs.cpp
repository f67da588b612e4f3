// The game's scripting-interface sets and the stand-ins of the classes not built yet.
#include "Src/Game/Script/GameScriptAPIs.h"

#include "Src/Game/Script/GameScriptClassStub.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/debug/LuaDebugAPI.h"
#include "scripting/engine/UndoAPI.h"
#include "scripting/game/GameMessagingAPI.h"

#include <new>

KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, LuaAudio)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, AnimationControl)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Camera)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, ComponentManager)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Content)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Entity)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Game)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Input)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Lighting)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Model)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, MotionGraph)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, MoviePlayer)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Particles)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Player)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, PlayerProfile)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Random)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Render)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Spatial)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, SpeedTree)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Save)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Time)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Transform)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, UI)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, World)

namespace
{
// api.world.GetWorldAPIs(): the script table of the world the scripts run for (the set's
// context), which holds the world's per-world interfaces; nil without one. Always one result.
int WorldGetWorldAPIs(Kestro::Lua::lua_State* L)
{
    auto* object = static_cast<GameScriptClass*>(LuaScript::ToObjectPointer(L, 1));
    ScriptContext* context = object ? object->Context() : nullptr;
    auto* world = context ? static_cast<World*>(context->FindService(World::kServiceTypeId)) : nullptr;
    const LuaRef* table = world ? world->GetAPITable() : nullptr;
    if (table && table->Impl())
        table->Push(L);
    else
        Kestro::Lua::lua_pushnil(L);
    return 1;
}
} // namespace

// The world class is still a stand-in apart from GetWorldAPIs.
template <>
void LuaScript::ClassInfo<Kestro::LuaScript::API::World>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Kestro::LuaScript::API::World>(L);
    Kestro::Lua::lua_pushcfunction(L, &WorldGetWorldAPIs);
    Kestro::Lua::lua_setfield(L, -2, "GetWorldAPIs");
}
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, ZoneTrigger)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Database)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Telemetry)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, CrowdSimulation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Physics)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Track)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, UIOptionsAPI)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Animation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, BakedAnimation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, SceneGraph)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, VoxelTerrain)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Attractions)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, CameraConfigAPI)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, CameraLuaHelperAPI)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Editors)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, GameAudio)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, GameVolatileConfigAPI)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Guests)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Money)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Park)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Paths)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, PathEditOperations)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Placement)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Rides)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, RideStation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Scenery)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Terrain)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, TrackedRides)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, WorldSerialisation)

const GameScriptAPIEntry EngineScriptAPIs::kTable[kCount] = {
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

const GameScriptAPIEntry GameScriptAPIs::kTable[kCount] = {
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

namespace
{
Kestro::LuaScript::LuaAPI* MakeEngineObject(uint32_t index)
{
    switch (index)
    {
    case 0:
        return new (std::nothrow) Kestro::LuaScript::API::Debug();
    case 1:
        return new (std::nothrow) Kestro::LuaScript::API::LuaAudio();
    case 2:
        return new (std::nothrow) Kestro::LuaScript::API::AnimationControl();
    case 3:
        return new (std::nothrow) Kestro::LuaScript::API::Camera();
    case 4:
        return new (std::nothrow) Kestro::LuaScript::API::ComponentManager();
    case 5:
        return new (std::nothrow) Kestro::LuaScript::API::Content();
    case 6:
        return new (std::nothrow) Kestro::LuaScript::API::Entity();
    case 7:
        return new (std::nothrow) Kestro::LuaScript::API::Game();
    case 8:
        return new (std::nothrow) Kestro::LuaScript::API::Input();
    case 9:
        return new (std::nothrow) Kestro::LuaScript::API::Lighting();
    case 10:
        return new (std::nothrow) Kestro::LuaScript::API::Model();
    case 11:
        return new (std::nothrow) Kestro::LuaScript::API::MotionGraph();
    case 12:
        return new (std::nothrow) Kestro::LuaScript::API::MoviePlayer();
    case 13:
        return new (std::nothrow) Kestro::LuaScript::API::Particles();
    case 14:
        return new (std::nothrow) Kestro::LuaScript::API::Player();
    case 15:
        return new (std::nothrow) Kestro::LuaScript::API::PlayerProfile();
    case 16:
        return new (std::nothrow) Kestro::LuaScript::API::Random();
    case 17:
        return new (std::nothrow) Kestro::LuaScript::API::Render();
    case 18:
        return new (std::nothrow) Kestro::LuaScript::API::Spatial();
    case 19:
        return new (std::nothrow) Kestro::LuaScript::API::SpeedTree();
    case 20:
        return new (std::nothrow) Kestro::LuaScript::API::Save();
    case 21:
        return new (std::nothrow) Kestro::LuaScript::API::Time();
    case 22:
        return new (std::nothrow) Kestro::LuaScript::API::Transform();
    case 23:
        return new (std::nothrow) Kestro::LuaScript::API::UI();
    case 24:
        return new (std::nothrow) Kestro::LuaScript::API::Undo();
    case 25:
        return new (std::nothrow) Kestro::LuaScript::API::World();
    case 26:
        return new (std::nothrow) Kestro::LuaScript::API::ZoneTrigger();
    case 27:
        return new (std::nothrow) Kestro::LuaScript::API::Database();
    case 28:
        return new (std::nothrow) Kestro::LuaScript::API::Telemetry();
    case 29:
        return new (std::nothrow) Game::LuaScript::API::CrowdSimulation();
    case 30:
        return new (std::nothrow) Game::LuaScript::API::Messaging();
    case 31:
        return new (std::nothrow) Game::LuaScript::API::Physics();
    case 32:
        return new (std::nothrow) Game::LuaScript::API::Track();
    case 33:
        return new (std::nothrow) Game::LuaScript::API::UIOptionsAPI();
    default:
        return nullptr;
    }
}

Kestro::LuaScript::LuaAPI* MakeWorldObject(uint32_t index)
{
    switch (index)
    {
    case 0:
        return new (std::nothrow) Kestro::LuaScript::API::Animation();
    case 1:
        return new (std::nothrow) Kestro::LuaScript::API::BakedAnimation();
    case 2:
        return new (std::nothrow) Kestro::LuaScript::API::SceneGraph();
    case 3:
        return new (std::nothrow) Kestro::LuaScript::API::Transform();
    case 4:
        return new (std::nothrow) Kestro::LuaScript::API::VoxelTerrain();
    case 5:
        return new (std::nothrow) Game::LuaScript::API::Attractions();
    case 6:
        return new (std::nothrow) Game::LuaScript::API::CameraConfigAPI();
    case 7:
        return new (std::nothrow) Game::LuaScript::API::CameraLuaHelperAPI();
    case 8:
        return new (std::nothrow) Game::LuaScript::API::Editors();
    case 9:
        return new (std::nothrow) Game::LuaScript::API::GameAudio();
    case 10:
        return new (std::nothrow) Game::LuaScript::API::GameVolatileConfigAPI();
    case 11:
        return new (std::nothrow) Game::LuaScript::API::Guests();
    case 12:
        return new (std::nothrow) Game::LuaScript::API::Money();
    case 13:
        return new (std::nothrow) Game::LuaScript::API::Park();
    case 14:
        return new (std::nothrow) Game::LuaScript::API::Paths();
    case 15:
        return new (std::nothrow) Game::LuaScript::API::PathEditOperations();
    case 16:
        return new (std::nothrow) Game::LuaScript::API::Placement();
    case 17:
        return new (std::nothrow) Game::LuaScript::API::Rides();
    case 18:
        return new (std::nothrow) Game::LuaScript::API::RideStation();
    case 19:
        return new (std::nothrow) Game::LuaScript::API::Scenery();
    case 20:
        return new (std::nothrow) Game::LuaScript::API::Terrain();
    case 21:
        return new (std::nothrow) Game::LuaScript::API::TrackedRides();
    case 22:
        return new (std::nothrow) Game::LuaScript::API::WorldSerialisation();
    default:
        return nullptr;
    }
}
} // namespace

GameScriptAPISet::~GameScriptAPISet()
{
    // The objects in the reverse of their order; the base's name map and list go after.
    for (uint32_t i = m_count; i-- > 0;)
        delete m_objects[i];
}

bool GameScriptAPISet::Fill(Kestro::LuaScript::LuaAPI* (*make)(uint32_t index))
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (!(m_objects[i] = make(i)))
            return false;
    return true;
}

void GameScriptAPISet::Attach(ScriptAPIOwner* owner)
{
    ScriptAPIs::Attach(owner);
    // A name inserted twice keeps one entry with the later object.
    for (uint32_t i = 0; i < m_count; ++i)
        AddModule(m_table[i].name, m_objects[i]);
}

EngineScriptAPIs* EngineScriptAPIs::Create()
{
    EngineScriptAPIs* set = new (std::nothrow) EngineScriptAPIs();
    if (set && !set->Fill(&MakeEngineObject))
    {
        delete set;
        return nullptr;
    }
    return set;
}

GameScriptAPIs* GameScriptAPIs::Create()
{
    GameScriptAPIs* set = new (std::nothrow) GameScriptAPIs();
    if (set && !set->Fill(&MakeWorldObject))
    {
        delete set;
        return nullptr;
    }
    return set;
}
