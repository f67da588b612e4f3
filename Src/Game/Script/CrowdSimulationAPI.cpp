// The crowd simulation script class: particles, guests on them, the terrain and path system the
// crowd works on, and whether path sections still wait.
#include "Src/Game/Script/CrowdSimulationAPI.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using CrowdAPI = Game::LuaScript::API::CrowdSimulation;

namespace
{
const char kCrowdClass[] = "CrowdSimulation";

// Declares frame, ctx and self in the calling function, so it goes once at the top of a method
// body. self gives the methods their way to the world through Crowd, Locomotion and Transforms.
#define CROWD_METHOD(method) \
    CallFrame frame;         \
    ArgumentContext ctx;     \
    CrowdAPI* self = LuaScript::EnterMethodOf<CrowdAPI>(L, frame, ctx, kCrowdClass, method)

// An argument that is missing or does not convert becomes id 0, the null entity. The methods below
// test for that, so a missing id and an explicit 0 meet the same error.
EntityID EntityArg(const ArgumentContext& ctx, int i)
{
    return EntityID(LuaScript::OptInt64(ctx, i, 0));
}

int CrowdAddCrowdParticleEntity(lua_State* L)
{
    CROWD_METHOD("AddCrowdParticleEntity");
    const EntityID particle = EntityArg(ctx, 1);
    if (!particle)
        LuaScript::RaiseAt(L, "AddCrowdParticleEntity: Null nEntityID (1) specified");
    // The id is tested before the crowd is looked up, so a null particle raises even on a world
    // without a crowd, while a valid one is quietly ignored there. The radius and weight are
    // starting values, which AddPeepsToCrowdParticle replaces.
    if (Game::Crowd::CrowdSimulation* crowd = self->Crowd())
    {
        crowd->AddCrowdParticleEntity(particle);
        crowd->SetParticleRadius(particle, 0.1f);
        crowd->SetParticleSplatWeight(particle, 1.0f);
    }
    return 0;
}

int CrowdSetVoxelTerrain(lua_State* L)
{
    CROWD_METHOD("SetVoxelTerrain");
    const EntityID terrain = EntityArg(ctx, 1);
    if (!terrain)
        LuaScript::RaiseAt(L, "SetVoxelTerrainForPathSystem: Null entityID specified");
    // Looked up on each call and not kept, so a script that gets the error below can call again
    // once the world has its crowd.
    Game::Crowd::CrowdSimulation* crowd = self->Crowd();
    if (!crowd)
        LuaScript::RaiseAt(L, "SetVoxelTerrain: CrowdSimulation not intialised yet");
    crowd->SetVoxelTerrain(terrain);
    return 0;
}

int CrowdSetPathSystem(lua_State* L)
{
    CROWD_METHOD("SetPathSystem");
    const EntityID system = EntityArg(ctx, 1);
    if (!system)
        LuaScript::RaiseAt(L, "SetPathSystem: Null entityID specified");
    Game::Crowd::CrowdSimulation* crowd = self->Crowd();
    if (!crowd)
        LuaScript::RaiseAt(L, "SetPathSystem: CrowdSimulation not intialised yet");
    // The system is handed over as a request. Scripts can poll ArePathSectionsPending afterwards
    // to learn whether sections still wait.
    crowd->RequestPathSystem(system);
    return 0;
}

// Reads a particle and up to four guests, then updates three places that are each optional: the
// locomotion members, the particle's size in the crowd and the guests' transform parents. A world
// lacking one of them still gets the others. The null particle error comes before any of these
// changes.
int CrowdAddPeepsToCrowdParticle(lua_State* L)
{
    CROWD_METHOD("AddPeepsToCrowdParticle");
    const EntityID particle = EntityArg(ctx, 1);
    if (!particle)
        LuaScript::RaiseAt(L, "AddPeepsToCrowdParticle: Null nParticelEntityId (1) specified");
    // Guests beyond the fourth are ignored; a present argument that does not convert is guest 0.
    EntityID guests[4] = {0, 0, 0, 0};
    // Counts the guest arguments present, whether or not they converted, and stays at 4 or below.
    // For (particle, a, "x", b), ctx.count is 4 and the loop stores {a, 0, b} with count 3.
    uint32_t count = 0;
    for (int i = 0; i < 4 && 2 + i <= ctx.count; ++i)
        guests[count++] = EntityArg(ctx, 2 + i);
    // No guests: no members to set and no position to take the mean of. A guest argument that
    // did not convert counts for the particle's size but is no member: there is no guest to move.
    EntityID members[4];
    // The valid ids are packed to the front in their order, as SetMembers takes an array and a
    // length without gaps. From {a, 0, b} this makes {a, b} with memberCount 2.
    uint32_t memberCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (guests[i])
            members[memberCount++] = guests[i];
    if (memberCount > 0)
        if (Game::Crowd::CrowdLocomotionComponentManager* locomotion = self->Locomotion())
        {
            Game::Crowd::CrowdPlacement placement;
            placement.unplaced = 1;
            locomotion->SetMembers(particle, members, memberCount, placement);
        }
    if (Game::Crowd::CrowdSimulation* crowd = self->Crowd())
    {
        // The size depends on count, not on memberCount. One guest, or none, gives radius 0.15 and
        // weight 1.0; two to four give 0.35 and 2.8. A call with just the particle therefore still
        // sets its radius and weight.
        crowd->SetParticleRadius(particle, count >= 2 ? 0.35f : 0.15f);
        crowd->SetParticleSplatWeight(particle, count >= 2 ? 2.8f : 1.0f);
    }
    // Walks the unpacked array, so the null ids have to be skipped again here. The parents are set
    // after the members have been handed to the locomotion manager.
    if (TransformManager* transforms = self->Transforms())
        for (uint32_t i = 0; i < count; ++i)
            if (guests[i])
                transforms->SetParent(guests[i], particle, false);
    return 0;
}

int CrowdRemovePeepsFromCrowdParticle(lua_State* L)
{
    CROWD_METHOD("RemovePeepsFromCrowdParticle");
    const EntityID particle = EntityArg(ctx, 1);
    if (!particle)
        LuaScript::RaiseAt(L, "RemovePeepsFromCrowdParticle: Null nParticelEntityId (1) specified");
    // The guests keep their world transforms as they leave the particle.
    if (Game::Crowd::CrowdLocomotionComponentManager* locomotion = self->Locomotion())
        locomotion->RemoveAllMembers(particle);
    return 0;
}

int CrowdArePathSectionsPending(lua_State* L)
{
    CROWD_METHOD("ArePathSectionsPending");
    Game::Crowd::CrowdSimulation* crowd = self->Crowd();
    // The && makes this false without a crowd, so a script that loops until nothing is pending
    // ends its wait on such a world.
    lua_pushboolean(L, crowd && crowd->ArePathSectionsPending());
    return 1;
}

const luaL_Reg kCrowdMethods[] = {
    {"AddCrowdParticleEntity", &CrowdAddCrowdParticleEntity},
    {"SetVoxelTerrain", &CrowdSetVoxelTerrain},
    {"SetPathSystem", &CrowdSetPathSystem},
    {"AddPeepsToCrowdParticle", &CrowdAddPeepsToCrowdParticle},
    {"RemovePeepsFromCrowdParticle", &CrowdRemovePeepsFromCrowdParticle},
    {"ArePathSectionsPending", &CrowdArePathSectionsPending},
};

// Numbers for scripts to use by name. The ages rise from child 0 through teen 1 to adult 2. A
// group position is row * 3 + column, with rows middle, front, back and columns center, left,
// right: FrontRight is 1 * 3 + 2 = 5 and BackLeft is 2 * 3 + 1 = 7.
const struct
{
    const char* name;
    int value;
} kCrowdConstants[] = {
    {"Age_Adult", 2},
    {"Age_Child", 0},
    {"Age_Teen", 1},
    {"GroupPos_MiddleCenter", 0},
    {"GroupPos_MiddleLeft", 1},
    {"GroupPos_MiddleRight", 2},
    {"GroupPos_FrontCenter", 3},
    {"GroupPos_FrontLeft", 4},
    {"GroupPos_FrontRight", 5},
    {"GroupPos_BackCenter", 6},
    {"GroupPos_BackLeft", 7},
    {"GroupPos_BackRight", 8},
};
} // namespace

namespace Game::LuaScript::API
{
void CrowdSimulation::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<CrowdSimulation>(stateHandle->State());
}

void CrowdSimulation::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<CrowdSimulation>(L, table, name);
}

void CrowdSimulation::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
}

// Null without a context or when the world has no such service, so callers test the result. The
// static_cast checks nothing at run time; the service type id has to be the one for this class.
Game::Crowd::CrowdSimulation* CrowdSimulation::Crowd()
{
    return m_context ? static_cast<Game::Crowd::CrowdSimulation*>(
                           m_context->FindService(Game::Crowd::CrowdSimulation::kServiceTypeId))
                     : nullptr;
}

Game::Crowd::CrowdLocomotionComponentManager* CrowdSimulation::Locomotion()
{
    auto* managers =
        m_context ? static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    // The manager is found by name, and the dynamic_cast turns one of another class into null,
    // which callers treat like a missing manager.
    return managers ? dynamic_cast<Game::Crowd::CrowdLocomotionComponentManager*>(
                          FindComponentManagerByName(*managers, "CrowdLocomotion"))
                    : nullptr;
}

TransformManager* CrowdSimulation::Transforms()
{
    auto* managers =
        m_context ? static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    // Unlike the lookup in Locomotion, this cast is not checked at run time, so the manager
    // registered as "Transform" must be a TransformManager.
    return managers ? static_cast<TransformManager*>(FindComponentManagerByName(*managers, "Transform")) : nullptr;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<CrowdAPI>::Register(lua_State* L)
{
    CreateClassTable<CrowdAPI>(L);
    for (const luaL_Reg& method : kCrowdMethods)
    {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    // The constants go into the same table as the methods and after them, so a constant given a
    // method's name would replace that method.
    for (const auto& c : kCrowdConstants)
    {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
}
