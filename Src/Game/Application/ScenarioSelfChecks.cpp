// The program's self-checks a scenario asks for.
#include "Src/Game/Application/ScenarioSelfChecks.h"

#include "Src/Game/Application/GameApplication.h"
#include "Src/Game/Application/ParkPathProbe.h"
#include "Src/Game/GameLog.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Placement/PlacementPartSummary.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Scenery/SceneryStatement.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "Src/Game/World/GameWorld.h"
#include "data/database/NamedDatabase.h"
#include "data/save/UIStringToken.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/Lua.h"
#include "simulation/physics/PhysicsDescription.h"

#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace
{
using namespace Kestro::Lua;

// The park's ground model, packed by the content build into the park's archive.
constexpr const char* kGroundModel = "ParkPathMesh";
// Where the scenario's park script saves its world.
constexpr const char* kParkScriptSave = "\\UserSaveGames\\ParkWorld.sav";

// table[name] of the table at `at` (no metamethods) as a text; "" when it is not one.
const char* RawText(lua_State* L, int at, const char* name)
{
    // The key goes on the stack before the lookup, so `at` must be an absolute index: a relative
    // one such as -1 would then name the key and not the table.
    lua_pushstring(L, name);
    lua_rawget(L, at);
    // Only a real string passes. lua_tostring would turn a number into a string in its stack slot
    // alone, and that text would have no owner once the slot is popped.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);  // the text stays alive in the table
    return text;
}

// table[name] of the table at `at` (no metamethods) as a number; false when it is not one.
bool RawNumber(lua_State* L, int at, const char* name, double& out)
{
    lua_pushstring(L, name);
    lua_rawget(L, at);
    int isNumber = 0;
    // `out` is written even when the result is false: a missing or non-numeric field leaves 0 in
    // it, which callers that ignore the result rely on. A numeric string counts as a number here.
    out = double(lua_tonumberx(L, -1, &isNumber));
    lua_pop(L, 1);
    return isNumber != 0;
}

} // namespace

namespace
{
// `park` must be an absolute index. The token is left on the stack, which keeps its text alive
// while it is used here; the caller cuts the stack back.
void LogSceneryEditGroup(GameApplication& game, const char* world, lua_State* L, int park)
{
    // The interface asks a group's name by its token "<binding>.<group id>" through the router.
    lua_getfield(L, park, "sceneryToken");
    const char* token = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    // The last dot splits the token, so a binding may hold dots itself: "a.b.7" gives the binding
    // "a.b" and the group id "7". A token that is no string or has no dot ends the check without a
    // line.
    const char* dot = token ? strrchr(token, '.') : nullptr;
    if (!dot)
        return;
    const fStringA binding = fStringA::FromChars(token, uint64_t(dot - token));
    UIStringBinding* names = static_cast<UIStringBindingRegistry*>(game.GetUIEventRouter())->Find(binding.CStr());
    const fStringW name = names ? names->GetString(&game, dot + 1) : fStringW();
    // The release names the same id as the GetString above and is made only when the binding was
    // found, so the two calls stay paired.
    if (names)
        names->Release(&game, dot + 1);
    // The line is logged for an unknown binding or an empty name too, with "" as the name. The
    // converted text is a temporary that lives to the end of this statement, long enough for the
    // log call.
    fLogInfo(g_logGame, "Game", "Park %s: the scenery edit's group %s is named \"%s\" for the interface", world,
             token, name.Length() ? fStringA::FromStringW(name).CStr() : "");
}

void LogParkGreeting(const char* world, lua_State* L, int park)
{
    const int top = lua_gettop(L);
    lua_getfield(L, park, "greeting");
    // The type is tested before the cast, so a greeting that is missing or of another type gives
    // null and no line is logged.
    const UIStringToken* greeting =
        LuaScript::IsType<UIStringToken>(L, -1) ? static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1)) : nullptr;
    if (greeting)
    {
        const fStringW text = greeting->GetText();
        fLogInfo(g_logGame, "Game", "Park %s: the park script's greeting token: \"%s\"", world,
                 fStringA::FromWide(text.CStr() ? text.CStr() : u"").CStr());
    }
    // Restores the height taken on entry on both paths, whether or not a greeting was found.
    lua_settop(L, top);
}

// What the path props' join parts take from their data: each prop's join list is made as placing
// it would (not committed) and its join parts' path types are logged.
void LogPropJoinParts(const char* worldName, GameWorld& world, const std::vector<std::pair<EntityID, uint64_t>>& props)
{
    Game::PathsLib::PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
    if (!joins || !joins->PrimaryPathSystem())
        return;
    // The lists are made as if each prop stood unrotated at the origin. The log prints type fields
    // and the number of ends, no positions, so the place does not show in it.
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& [entity, key] : props)
    {
        const Game::PathsLib::PathChangeListRef list =
            Game::PathsLib::GetJunctionJoinChangeListForEntity(*joins, entity, key, identity);
        // A prop without a list is passed over and the remaining ones are still logged.
        if (!list)
            continue;
        for (const Game::PathsLib::PathPartRef& part : list->AddedParts().Parts())
        {
            const Game::PathsLib::PathType* type = part->GetPathType();
            // A list can add parts of other kinds, and a join part can be without a type; both are
            // skipped before `type` is dereferenced.
            if (part->PartType() != Game::PathsLib::PathPartType_JoinPart || !type)
                continue;
            // %s needs a non-null text, so a null handle or one without text prints as "-".
            auto text = [](const SymbolHandle& name) { return name.IsNull() || !name.GetText() ? "-" : name.GetText(); };
            fLogInfo(g_logGame, "Game",
                     "Park %s: a path prop's join part takes path type %s, material %s, ground extrusion %s, queue %s, inherits %s; ends %u",
                     worldName, text(type->sTypeName), text(type->sMaterialName),
                     text(type->sGroundExtrusionName), type->bQueue ? "true" : "false",
                     type->bCanInheritMaterial ? "true" : "false", unsigned(part->NumEnds()));
        }
    }
}
} // namespace

ScenarioSelfChecks::~ScenarioSelfChecks()
{
    // Deleted here because the header only forward-declares ParkPathProbe, and the delete needs
    // the complete type to run its destructor. Null is fine when no probe was made.
    delete m_pathProbe;
}

// Called with frames counted from 1. In a run of 300 frames, frame 1 logs the ground, requests the
// path and logs the scenery, frame 100 logs the script's entities, and frame 300 logs the scenery
// again. A run that ends before kScriptReportFrame has no script report.
void ScenarioSelfChecks::Step(GameWorld& park, uint32_t activeFrame, bool last)
{
    if (activeFrame == 1)
    {
        LogGroundModel(park);
        // One path across the park's ground, from its first active frame.
        if (!m_pathProbe && (m_pathProbe = new (std::nothrow) ParkPathProbe()) != nullptr)
            m_pathProbe->Request(park, m_world.CStr());
    }
    // One condition covers both ends of the run, so a run whose first frame is also its last logs
    // the scenery once.
    if (activeFrame == 1 || last)
        LogSceneryData(park);
    // By then the scenario's bring-up has run to its end.
    if (activeFrame == kScriptReportFrame)
        LogScriptEntities(park);
    // Tried on every step, as the save may complete on any frame; m_saveReadBack limits it to one
    // read.
    LogSaveReadBack(park);
}

void ScenarioSelfChecks::LogGroundModel(GameWorld& world)
{
    // The ground the park's mesh paths are made on: its model's physics through the world's
    // resources (the park's own archive).
    uint32_t bodies = 0, vertices = 0, triangles = 0;
    // A model that is not found leaves all three counts at 0 and the line is still logged. The
    // loop's init part sets `bodies` before the span is built from it. The sums run over every
    // shape: one body with shapes of 4 and 6 vertices logs 1 body and 10 vertices.
    if (const fPhysics::PhysicsDescription* ground = world.FindModelPhysics(kNoEntity, kGroundModel))
        for (bodies = ground->bodyCount; const fPhysics::PhysicsBody& body : std::span(ground->bodies, bodies))
            for (uint32_t s = 0; s < body.shapeList.count; ++s)
            {
                vertices += body.shapeList.shapes[s].meshVertexCount;
                triangles += body.shapeList.shapes[s].meshTriangleCount;
            }
    fLogInfo(g_logGame, "Game", "Park %s: ground model %s: %u bodies, %u vertices, %u triangles", m_world.CStr(),
             kGroundModel, bodies, vertices, triangles);
}

void ScenarioSelfChecks::LogScriptEntities(GameWorld& world)
{
    // Tested first, since the main state is fetched on the next line.
    if (!Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const int top = lua_gettop(L);
    const char* name = m_world.CStr();
    ComponentRegistries* registries = world.CreateParams().registries;
    Entity::EntityManagerImpl* entities = world.GetEntityManager();
    LuaRef park;
    WorldScript* script = world.GetWorldScript();
    // GetTable fills `park`, so its type is tested only after the call succeeded; the condition's
    // order matters.
    if (registries && entities && script && script->GetTable(park) && park.Type() == LUA_TTABLE)
    {
        park.Push(L);
        lua_pushstring(L, "found");
        lua_rawget(L, -2);
        // The park table lies right below this slot, which is why `found - 1` names it later. With
        // 3 values on the stack at entry, the park is at 4, `found` at 5 and each entry at 6.
        const int found = lua_gettop(L);
        // A field that is missing or no table counts as 0 entries, which skips the loop and leads
        // to the warning.
        const lua_Integer count = lua_istable(L, found) ? lua_Integer(lua_rawlen(L, found)) : 0;
        for (lua_Integer i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, found, i);
            const int entry = lua_gettop(L);
            double id = 0, byPath = 0;
            RawNumber(L, entry, "id", id);
            RawNumber(L, entry, "byPath", byPath);
            // An id that was not a number is looked up as 0. A null record is logged as "(no
            // entity)", so an entry whose entity is gone still gets its line.
            const ComponentMask* mask = entities->Record(EntityID(id));
            fLogInfo(g_logGame, "Game", "Park %s: its script's %s entity %lld \"%s\" at \"%s\", found by path %lld, components %s",
                     name, RawText(L, entry, "key"), static_cast<long long>(id), RawText(L, entry, "name"),
                     RawText(L, entry, "path"), static_cast<long long>(byPath),
                     mask ? registries->components.NamesOf(*mask).CStr() : "(no entity)");
            // Drops the entry, so the stack stays level however many entities the script lists.
            lua_pop(L, 1);
        }
        if (count == 0)
            fLogWarn(g_logGame, "Game", "Park %s: its script found none of its entities", name);
        lua_settop(L, found);
        LogSceneryEditGroup(m_game, name, L, found - 1);
        // Drops the token the group check left behind, so the greeting check starts from the same
        // height.
        lua_settop(L, found);
        LogParkGreeting(name, L, found - 1);
    }
    // Also reached when the park's table was not available; the shared state gets back the height
    // it had on entry.
    lua_settop(L, top);
}

void ScenarioSelfChecks::LogSceneryData(GameWorld& world)
{
    const PlacementPartManager* parts = world.GetPlacementPartManager();
    if (!parts)
        return;
    // Carries what the callback needs through its void* context: the lambda captures nothing, so
    // that it can be passed as a plain function pointer.
    struct Props
    {
        const PlacementPartManager* parts;
        const Game::PathsLib::PathJoinPartRegistry* joins;
        std::vector<std::pair<EntityID, uint64_t>> propJoins;  // (entity, join part key)
    } c{parts, world.Managers().pathJoinPart, {}};
    parts->ForEachPart(
        [](void* context, Game::PlacementLib::PlacementPart& part) {
            auto& props = *static_cast<Props*>(context);
            const Game::PlacementLib::PlacementPartDataRef data = part.GetCommittedData();
            // Parts without committed data are skipped, and the type test must come before the
            // cast to PathPropPartData below.
            if (!data || !props.joins || !data->IsA(Game::PlacementLib::PathPropPartData::kTypeId))
                return;
            const uint64_t key = static_cast<const Game::PlacementLib::PathPropPartData&>(*data).joinPartKey;
            // Only keys the join registry knows are kept. The join lists are made after the walk
            // over the parts has ended.
            if (props.joins->FindJoinPart(key))
                props.propJoins.emplace_back(props.parts->PlacementIDToEntityID(part.GetPlacementID()), key);
        },
        &c);
    // The pieces' database as the part data sees it: its statements and one piece's row.
    NamedDatabase* scenery = m_game.GetNamedDatabases() ? m_game.GetNamedDatabases()->FindDatabase(fStringA("ModularScenery")) : nullptr;
    // Stays -1 in the log when the statement is not found or its run fails; a missing database
    // shows as 0 statements.
    int64_t wallMoveType = -1;
    if (Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(scenery, "GetMoveObjectType");
        query && query->Run(fStringA("SceneryWall")))
        wallMoveType = query->Int(0);
    fLogInfo(g_logGame, "Game", "Park %s: ModularScenery statements %u, SceneryWall move object type %lld", m_world.CStr(),
             scenery ? unsigned(scenery->StatementCount()) : 0u, static_cast<long long>(wallMoveType));
    LogPropJoinParts(m_world.CStr(), world, c.propJoins);
}

void ScenarioSelfChecks::LogSaveReadBack(GameWorld& world)
{
    const auto* requests = static_cast<const Serialisation::WorldSaveRequests*>(
        world.GetServiceTable().Get(Serialisation::WorldSaveRequests::ServiceTypeId()));
    // A save that completed without success is not read, and the flag stays clear, so a later
    // successful one still can be.
    if (m_saveReadBack || !requests || !requests->IsCompleted() || !requests->GetResult())
        return;
    // Set before the file is read: a failed read is logged once and not again on each following
    // frame.
    m_saveReadBack = true;
    fStringA parts;
    uint64_t count = 0;
    if (Game::PlacementLib::DescribePlacementPartsInWorldFile(fStringA(kParkScriptSave), parts, count))
        fLogInfo(g_logGame, "Game", "Park %s: the park script's save, read back: placement parts %llu: %s", m_world.CStr(),
                 static_cast<unsigned long long>(count), parts.CStr());
    else
        fLogError(g_logGame, "Game", "Park %s: the park script's save %s did not read back", m_world.CStr(), kParkScriptSave);
    fStringA terrain;
    if (Game::Terrain::VoxelTerrainSerialisationComponentManager::DescribeTerrainInWorldFile(fStringA(kParkScriptSave), terrain))
        fLogInfo(g_logGame, "Game", "Park %s: the park script's save, read back: terrain %s", m_world.CStr(), terrain.CStr());
}
