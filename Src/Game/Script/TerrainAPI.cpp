// The terrain script class: ground queries answered by the terrain editor's query functions.
#include "Src/Game/Script/TerrainAPI.h"

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cstdio>

using namespace Kestro::Lua;
using Game::Terrain::TerrainGroundQueries;
using Game::Terrain::VoxelTerrainComponentManager;
using LuaScript::ArgumentContext;
using TerrainAPI = Game::LuaScript::API::Terrain;

namespace
{
const char kTerrainClass[] = "Terrain";

// Argument 1 of every method: an integer as it is, an exact integral float or numeric string
// converted; absent, anything else or 0 raises the method's null-entity error.
EntityID TerrainEntityArgument(const ArgumentContext& ctx)
{
    const int64_t id = LuaScript::OptInt64(ctx, 1, 0);
    if (id == 0)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s: Null entityID (0) specified", ctx.methodName);
        luaL_error(ctx.state, "%s", text);
    }
    return EntityID(id);
}

fVector4 TerrainPosition(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector4(v.x, v.y, v.z, 0.0f);
}

// FindGroundInVerticalLocality(entity, point [, range]): with a range (a non-number counts 0) the
// search reaches that far above and below; without one it looks in the point's cell and the cells
// directly below and above. The height, or nothing.
int TerrainFindGroundInVerticalLocality(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(TerrainAPI, kTerrainClass, "FindGroundInVerticalLocality");
    const EntityID entity = TerrainEntityArgument(ctx);
    const fVector4 point = TerrainPosition(ctx, 2);
    VoxelTerrainComponentManager* terrains = self->VoxelTerrains();
    if (!terrains)
        return 0;
    fVector4 ground;
    const bool found =
        ctx.count < 3 ? TerrainGroundQueries::FindGroundInCellColumn(*terrains, entity, point, ground)
                      : TerrainGroundQueries::FindGroundInVerticalLocality(
                            *terrains, entity, point, fVector4(LuaScript::OptNumber(ctx, 3, 0.0f), 0.0f, 0.0f, 0.0f),
                            ground);
    if (!found)
        return 0;
    lua_pushnumber(L, lua_Number(ground.X()));
    return 1;
}

const ::LuaScript::MethodEntry kTerrainMethods[] = {
    {"FindGroundInVerticalLocality", &TerrainFindGroundInVerticalLocality},
};

const ::LuaScript::IntegerConstant kTerrainConstants[] = {
    {"GroundOk", Game::Terrain::GroundOk},       {"Failed_GroundNotOk", Game::Terrain::Failed_GroundNotOk},
    {"Failed_NoGround", Game::Terrain::Failed_NoGround}, {"NotEmbedded", Game::Terrain::NotEmbedded},
    {"FoundUnembed", Game::Terrain::FoundUnembed}, {"Failed_NoUnembed", Game::Terrain::Failed_NoUnembed},
};
} // namespace

namespace Game::LuaScript::API
{
void Terrain::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Terrain>(stateHandle->State());
}

void Terrain::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Terrain>(L, table, name);
}

void Terrain::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_terrains = nullptr;
    m_resolved = false;
}

VoxelTerrainComponentManager* Terrain::VoxelTerrains()
{
    if (m_resolved || !m_context)
        return m_terrains;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("VoxelTerrain")) : nullptr;
    if (found)
    {
        m_terrains = dynamic_cast<VoxelTerrainComponentManager*>(found);
        m_resolved = true;
    }
    return m_terrains;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<TerrainAPI>::Register(lua_State* L)
{
    CreateClassTable<TerrainAPI>(L);
    SetMethods(L, kTerrainMethods);
    SetIntegerConstants(L, kTerrainConstants);
}
