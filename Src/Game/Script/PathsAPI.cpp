// The paths script class and the script types of path parts and path change lists.
#include "Src/Game/Script/PathsAPI.h"
#include "scripting/game/GameComponentLookups.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "Src/Game/Paths/PathQueueChains.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

using namespace Kestro::Lua;
using Game::PathsLib::IPathPart;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathJoinPartComponentManager;
using Game::PathsLib::PathPartRef;
using Game::PathsLib::PathSystem;
using Game::PathsLib::PathSplineSegment;
using Game::PathsLib::PathSystemComponentManager;
using Kestro::Undo::UndoChangeList;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using PathsAPI = Game::LuaScript::API::Paths;

namespace
{
constexpr auto PathsInteger = &Game::LuaScript::API::PathsScript::IntegerArgument;
constexpr auto PushPart = &Game::LuaScript::API::PathsScript::PushPart;

fVector3 PathsPosition(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

void PushVector(lua_State* L, const fVector3* v)
{
    if (v)
        lua_pushvector3(L, v->X(), v->Y(), v->Z());
    else
        lua_pushvector3(L, 0.0f, 0.0f, 0.0f);
}

void PushList(lua_State* L, PathChangeList* list)
{
    if (list)
        LuaScript::PushObject(L, list);
    else
        lua_pushnil(L);
}

// A 1-based array of the parts.
void PushPartArray(lua_State* L, const std::vector<PathPartRef>& parts)
{
    lua_createtable(L, int(parts.size()), 0);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        PushPart(L, parts[i].Get());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// The path parts among the values of the table argument, in the order of `next`; other values
// are skipped.
std::vector<PathPartRef> PartsOfTable(const ArgumentContext& ctx, int i)
{
    std::vector<PathPartRef> parts;
    const int index = LuaScript::ArgumentIndex(ctx, i);
    lua_State* L = ctx.state;
    if (!index || lua_type(L, index) != LUA_TTABLE)
        return parts;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        if (LuaScript::IsType<IPathPart>(L, -1))
            if (auto* part = static_cast<IPathPart*>(LuaScript::ToObjectPointer(L, -1)))
                parts.emplace_back(part);
        lua_pop(L, 1);
    }
    return parts;
}

[[noreturn]] void PathsError(lua_State* L, const char* message)
{
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}

// A boolean argument is true only when it is the boolean true.
bool PathsBool(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

float PathsNumber(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TNUMBER ? float(lua_tonumber(ctx.state, index)) : 0.0f;
}

// A path type from a script table keyed by the record's field names; an absent table gives an
// empty path type, a missing or empty name gives 0.
Game::PathsLib::PathType PathTypeArgument(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    lua_State* L = ctx.state;
    if (!index || lua_type(L, index) != LUA_TTABLE)
        return Game::PathsLib::PathType();
    auto flag = [&](const char* key) {
        lua_getfield(L, index, key);
        const bool v = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
        lua_pop(L, 1);
        return v;
    };
    auto name = [&](const char* key) {
        lua_getfield(L, index, key);
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        SymbolHandle h = text && *text ? SymbolHandle(text) : SymbolHandle();
        lua_pop(L, 1);
        return h;
    };
    const bool queue = flag("bQueue"), inherit = flag("bCanInheritMaterial");
    SymbolHandle type = name("sTypeName"), material = name("sMaterialName");
    SymbolHandle ground = name("sGroundExtrusionName"), elevated = name("sElevatedExtrusionName");
    SymbolHandle support = name("sPathSupportName");
    return Game::PathsLib::PathType(queue, inherit, type, material, ground, elevated, support);
}

// ---- api.paths --------------------------------------------------------------------------------

const char kPathsClass[] = "PathsAPI";

#define PATHS_METHOD(method) \
    CallFrame frame;         \
    ArgumentContext ctx;     \
    PathsAPI* self = LuaScript::EnterMethodOf<PathsAPI>(L, frame, ctx, kPathsClass, method)

int PathsSetPrimaryPathSystemEntityID(lua_State* L)
{
    PATHS_METHOD("SetPrimaryPathSystemEntityID");
    if (PathSystemComponentManager* systems = self->PathSystems())
        systems->SetPrimaryPathSystemEntityID(EntityID(PathsInteger(ctx, 1)));
    return 0;
}

int PathsGetPrimaryPathSystemEntityID(lua_State* L)
{
    PATHS_METHOD("GetPrimaryPathSystemEntityID");
    PathSystemComponentManager* systems = self->PathSystems();
    lua_pushinteger(L, lua_Integer(systems ? systems->GetPrimaryPathSystemEntityID() : 0));
    return 1;
}

int PathsSetVoxelTerrainForPathSystem(lua_State* L)
{
    PATHS_METHOD("SetVoxelTerrainForPathSystem");
    const int64_t system = PathsInteger(ctx, 1), terrain = PathsInteger(ctx, 2);
    if (system == 0 || terrain == 0)
        PathsError(L, "SetVoxelTerrainForPathSystem: Null entityID specified");
    PathSystemComponentManager* systems = self->PathSystems();
    PathSystem* s = systems ? systems->GetPathSystem(EntityID(system)) : nullptr;
    if (!s)
        PathsError(L, "SetVoxelTerrainForPathSystem: Not provided a path system entity");
    s->SetVoxelTerrain(EntityID(terrain));
    return 0;
}

int PathsCreateChangeList(lua_State* L)
{
    PATHS_METHOD("CreateChangeList");
    const int64_t entity = PathsInteger(ctx, 1);
    if (entity == 0)
        PathsError(L, "CreateChangeList: Null nEntityID (1) specified");
    PathSystemComponentManager* systems = self->PathSystems();
    PathChangeListRef list = systems ? systems->CreateChangeList(EntityID(entity)) : PathChangeListRef();
    PushList(L, list.Get());
    return 1;
}

int PathsGetJunctionJoinEntityUpHierarchy(lua_State* L)
{
    PATHS_METHOD("GetJunctionJoinEntityUpHierarchy");
    const int64_t entity = PathsInteger(ctx, 1);
    if (entity == 0)
        PathsError(L, "GetJunctionJoinEntityUpHierarchy: Null nEntityID (1) specified");
    PathJoinPartComponentManager* joins = self->JoinParts();
    const EntityID found = joins ? joins->GetJunctionJoinEntityUpHierarchy(EntityID(entity)) : 0;
    if (found == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(found));
    return 1;
}

int PathsGetJoinPartsFromGroupID(lua_State* L)
{
    PATHS_METHOD("GetJoinPartsFromGroupID");
    const int64_t group = PathsInteger(ctx, 1);
    if (group == -1)
        PathsError(L, "GetJoinPartsFromGroupID: Null nPathJoinPartGroupID (1) specified");
    PathJoinPartComponentManager* joins = self->JoinParts();
    PushPartArray(L, joins ? joins->GetJoinPartsFromGroupID(EntityID(group)) : std::vector<PathPartRef>());
    return 1;
}

int PathsGetPathJoinPartGroupIDFromEntityID(lua_State* L)
{
    PATHS_METHOD("GetPathJoinPartGroupIDFromEntityID");
    const int64_t entity = PathsInteger(ctx, 1);
    if (entity == 0)
        PathsError(L, "GetPathJoinPartGroupIDFromEntityID: Null nEntityID (1) specified");
    PathJoinPartComponentManager* joins = self->JoinParts();
    const EntityID group = joins ? joins->GetPathJoinPartGroupIDFromEntityID(EntityID(entity)) : Game::PathsLib::kNoJoinGroup;
    lua_pushinteger(L, lua_Integer(int64_t(group)));
    return 1;
}

int PathsCompletePathSystemEntityLoad(lua_State* L)
{
    PATHS_METHOD("CompletePathSystemEntityLoad");
    PathSystemComponentManager* systems = self->PathSystems();
    const int64_t token = systems ? systems->SaveClient().TakePendingLoadToken() : -1;
    if (token == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(token));
    return 1;
}

int PathsCompleteWorldSerialisationLoad(lua_State* L)
{
    PATHS_METHOD("CompleteWorldSerialisationLoad");
    const int64_t terrain = PathsInteger(ctx, 1);
    PathSystemComponentManager* systems = self->PathSystems();
    if (!systems)
        return 0;
    Entity::EntityManagerImpl* entities = self->Entities();
    const int64_t token = entities ? int64_t(entities->TakeRequestToken()) : -1;
    systems->SaveClient().SetPendingLoadToken(token);
    systems->CompleteWorldSerialisationLoad(EntityID(terrain), token);
    const int64_t pending = systems->SaveClient().TakePendingLoadToken();
    if (pending == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(pending));
    return 1;
}

// The primary path system's builder grounds and sizes new parts; without a primary system parts
// are built without terrain.
Game::PathsLib::PathPartBuilder PrimaryBuilder(PathsAPI* self)
{
    PathSystemComponentManager* systems = self->PathSystems();
    const PathSystem* s = systems ? systems->GetPathSystem(systems->GetPrimaryPathSystemEntityID()) : nullptr;
    return s ? s->Builder() : Game::PathsLib::PathPartBuilder();
}

// The spline segment of a part argument; null for no part or another kind.
const PathSplineSegment* SegmentArgument(const ArgumentContext& ctx, int i, bool& isPart)
{
    IPathPart* part = LuaScript::OptObject<IPathPart>(ctx, i);
    isPart = part != nullptr;
    return dynamic_cast<const PathSplineSegment*>(part);
}

int PathsCreateSegmentSingleTile(lua_State* L)
{
    PATHS_METHOD("CreateSegmentSingleTile");
    const PathPartRef part = Game::PathsLib::CreateSegmentSingleTile(
        PrimaryBuilder(self), PathTypeArgument(ctx, 1), PathsPosition(ctx, 2), PathsNumber(ctx, 3), PathsBool(ctx, 4));
    PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentOneEndedTile(lua_State* L)
{
    PATHS_METHOD("CreateSegmentOneEndedTile");
    const PathPartRef part = Game::PathsLib::CreateSegmentOneEndedTile(
        PrimaryBuilder(self), PathTypeArgument(ctx, 1), PathsPosition(ctx, 2), PathsPosition(ctx, 3),
        PathsNumber(ctx, 4), PathsBool(ctx, 5), PathsBool(ctx, 6));
    PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentCurve(lua_State* L)
{
    PATHS_METHOD("CreateSegmentCurve");
    const PathPartRef part = Game::PathsLib::CreateSegmentCurve(
        PrimaryBuilder(self), PathTypeArgument(ctx, 1), PathsPosition(ctx, 2), PathsPosition(ctx, 3),
        PathsPosition(ctx, 4), PathsPosition(ctx, 5), PathsNumber(ctx, 6), PathsNumber(ctx, 7), PathsBool(ctx, 8),
        PathsBool(ctx, 9), PathPartRef());
    PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentCopy(lua_State* L)
{
    PATHS_METHOD("CreateSegmentCopy");
    (void)self;
    bool isPart = false;
    const PathSplineSegment* segment = SegmentArgument(ctx, 1, isPart);
    if (!isPart)
        return 0;
    const PathPartRef part = segment ? Game::PathsLib::CreateSegmentCopy(*segment) : PathPartRef();
    PushPart(L, part.Get());
    return 1;
}

// Parts of other kinds, and end indices outside the segment, give nil.
int PathsCreateSegmentWithRemovedEnd(lua_State* L)
{
    PATHS_METHOD("CreateSegmentWithRemovedEnd");
    bool isPart = false;
    const PathSplineSegment* segment = SegmentArgument(ctx, 1, isPart);
    if (!isPart)
        return 0;
    const uint64_t end = uint64_t(PathsInteger(ctx, 2));
    PathPartRef part;
    if (segment && segment->IsValidEnd(end))
        part = Game::PathsLib::CreateSegmentWithRemovedEnd(*segment, PrimaryBuilder(self), end);
    PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentWithChangedEnd(lua_State* L)
{
    PATHS_METHOD("CreateSegmentWithChangedEnd");
    bool isPart = false;
    const PathSplineSegment* segment = SegmentArgument(ctx, 1, isPart);
    if (!isPart)
        return 0;
    const uint64_t end = uint64_t(PathsInteger(ctx, 2));
    PathPartRef part;
    if (segment && segment->IsValidEnd(end))
        part = Game::PathsLib::CreateSegmentWithChangedEnd(*segment, PrimaryBuilder(self), end, PathsPosition(ctx, 3),
                                                           PathsPosition(ctx, 4), PathsNumber(ctx, 5),
                                                           PathsBool(ctx, 6));
    PushPart(L, part.Get());
    return 1;
}

// On success a table {tAdded = {plaza}, tRemoved = {the ring}}; nil when the point is not
// enclosed by a ring that qualifies.
int PathsTryCreatePlazaFill(lua_State* L)
{
    PATHS_METHOD("TryCreatePlazaFill");
    PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 1);
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    fArray<PathPartRef> added, removed;
    if (!list || !part ||
        !Game::PathsLib::PathEdit::TryCreatePlazaFill(PrimaryBuilder(self), *list, part, PathsPosition(ctx, 3), added,
                                                      removed))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 2);
    PushPartArray(L, std::vector<PathPartRef>(added.begin(), added.end()));
    lua_setfield(L, -2, "tAdded");
    PushPartArray(L, std::vector<PathPartRef>(removed.begin(), removed.end()));
    lua_setfield(L, -2, "tRemoved");
    return 1;
}

// The primary path system; junctions need one, as they build on its part builder.
const PathSystem* PrimarySystem(PathsAPI* self)
{
    PathSystemComponentManager* systems = self->PathSystems();
    return systems ? systems->GetPathSystem(systems->GetPrimaryPathSystemEntityID()) : nullptr;
}

// The junction record as its script table; the group form has no parent or merge keys.
void PushJunctionResult(lua_State* L, const Game::PathsLib::JunctionResult& r, bool full)
{
    lua_createtable(L, 0, full ? 6 : 4);
    PushPart(L, r.junction.Get());
    lua_setfield(L, -2, "junction");
    lua_pushinteger(L, lua_Integer(r.junctionEnd));
    lua_setfield(L, -2, "junctionEnd");
    PushPartArray(L, r.added);
    lua_setfield(L, -2, "tAdded");
    PushPartArray(L, r.removed);
    lua_setfield(L, -2, "tRemoved");
    if (!full)
        return;
    lua_pushboolean(L, r.usedParent);
    lua_setfield(L, -2, "bUsedParent");
    PushPart(L, r.mergeFailurePart.Get());
    lua_setfield(L, -2, "mergeFailurePart");
}

// Success and the result table, also on failure (it names a neighbour that blocked a merge).
int PathsTryCreateJunctionOnPart(lua_State* L)
{
    PATHS_METHOD("TryCreateJunctionOnPart");
    PathChangeListRef list(LuaScript::OptObject<PathChangeList>(ctx, 1));
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    const bool allowParent = !LuaScript::ArgumentIndex(ctx, 7) || PathsBool(ctx, 7);
    Game::PathsLib::JunctionResult r;
    const bool ok = PrimarySystem(self) &&
                    Game::PathsLib::PathEdit::TryCreateJunctionOnPart(list.Get(), part, PathsPosition(ctx, 3),
                                                                      PathsNumber(ctx, 4), PathsNumber(ctx, 5),
                                                                      PathsBool(ctx, 6), allowParent, r);
    lua_pushboolean(L, ok);
    PushJunctionResult(L, r, true);
    return 2;
}

// On success true and the result table; on failure the single value false.
int PathsTryCreateGroupJunctionOnPart(lua_State* L)
{
    PATHS_METHOD("TryCreateGroupJunctionOnPart");
    PathChangeListRef list(LuaScript::OptObject<PathChangeList>(ctx, 1));
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    Game::PathsLib::JunctionResult r;
    const bool ok = PrimarySystem(self) &&
                    Game::PathsLib::PathEdit::TryCreateGroupJunctionOnPart(
                        list.Get(), part, PathsPosition(ctx, 3), PathsPosition(ctx, 4), PathsNumber(ctx, 5),
                        PathsNumber(ctx, 6), PathsBool(ctx, 7), r);
    lua_pushboolean(L, ok);
    if (!ok)
        return 1;
    PushJunctionResult(L, r, false);
    return 2;
}

// For a spline segment: the replacement list, the piece and the end that stand for the given
// end; nil for other kinds or an entity without a path system.
int PathsCreateSegmentedReplacement(lua_State* L)
{
    PATHS_METHOD("CreateSegmentedReplacement");
    PathSystemComponentManager* systems = self->PathSystems();
    const PathSystem* system = systems ? systems->GetPathSystem(EntityID(PathsInteger(ctx, 1))) : nullptr;
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    if (!system || !part || part->PartType() != Game::PathsLib::PathPartType_SplineSegment)
    {
        lua_pushnil(L);
        return 1;
    }
    std::vector<PathPartRef> pieces;
    PathPartRef piece;
    uint64_t end = 0;
    Game::PathsLib::PathEdit::CreateSegmentedReplacement(system->Builder(), part, uint64_t(PathsInteger(ctx, 3)),
                                                         pieces, piece, end);
    PushPartArray(L, pieces);
    PushPart(L, piece.Get());
    lua_pushinteger(L, lua_Integer(end));
    return 3;
}

// A stand-in until the scripting interface of path systems reads their state: the revision of an
// entity's path system (commits and redos count up, undos down); nil without one.
int PathsGetPathSystemRevision(lua_State* L)
{
    PATHS_METHOD("GetPathSystemRevision");
    PathSystemComponentManager* systems = self->PathSystems();
    const PathSystem* system = systems ? systems->GetPathSystem(EntityID(PathsInteger(ctx, 1))) : nullptr;
    if (!system)
        return 0;
    lua_pushinteger(L, lua_Integer(system->Revision()));
    return 1;
}

// True when the part's queue chain, seen through the list, closes on itself (the edit is refused).
int PathsTestForQueueLoop(lua_State* L)
{
    PATHS_METHOD("TestForQueueLoop");
    PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 1);
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    (void)self;
    lua_pushboolean(L, list && list->System() &&
                           Game::PathsLib::PathEdit::TestForQueueLoop(*list->System(), list, part));
    return 1;
}

// Until the entity scripting interface makes and finds entities, scripts learn the path systems'
// entities here (in entity order).
int PathsGetPathSystemEntityIDs(lua_State* L)
{
    PATHS_METHOD("GetPathSystemEntityIDs");
    PathSystemComponentManager* systems = self->PathSystems();
    const std::vector<EntityID> ids = systems ? systems->PathSystemEntities() : std::vector<EntityID>();
    lua_createtable(L, int(ids.size()), 0);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        lua_pushinteger(L, lua_Integer(ids[i]));
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// The owner's junction join list at the entity's world transform, moved from the optional previous
// TransformQ (the identity otherwise); nil without a join part manager or a primary path system.
int PathsGetJunctionJoinChangelistForEntity(lua_State* L)
{
    PATHS_METHOD("GetJunctionJoinChangelistForEntity");
    const int64_t entity = PathsInteger(ctx, 1);
    if (entity == 0)
        PathsError(L, "GetJunctionJoinChangelistForEntity: Null nEntityID (1) specified");
    fTransformQ previous;
    previous.orientation = fQuaternion::Identity();
    previous.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    if (const fTransformQ* given = LuaScript::OptObject<fTransformQ>(ctx, 3))
        previous = *given;
    PathJoinPartComponentManager* joins = self->JoinParts();
    PathChangeListRef list =
        joins ? Game::PathsLib::GetJunctionJoinChangeListForEntity(*joins, EntityID(entity),
                                                                   EntityID(PathsInteger(ctx, 2)), previous)
              : PathChangeListRef();
    PushList(L, list.Get());
    return 1;
}

int PathsGetRemoveJunctionJoinChangelistForGroupID(lua_State* L)
{
    PATHS_METHOD("GetRemoveJunctionJoinChangelistForGroupID");
    const int64_t group = PathsInteger(ctx, 1);
    if (group == -1)
        PathsError(L, "GetRemoveJunctionJoinChangelistForGroupID: Null nPathJoinPartGroupID (1) specified");
    PathJoinPartComponentManager* joins = self->JoinParts();
    PathChangeListRef list =
        joins ? Game::PathsLib::GetRemoveJunctionJoinChangeListForGroupID(*joins, EntityID(group)) : PathChangeListRef();
    PushList(L, list.Get());
    return 1;
}

const ::LuaScript::MethodEntry kPathsMethods[] = {
    {"GetJunctionJoinChangelistForEntity", &PathsGetJunctionJoinChangelistForEntity},
    {"GetRemoveJunctionJoinChangelistForGroupID", &PathsGetRemoveJunctionJoinChangelistForGroupID},
    {"SetPrimaryPathSystemEntityID", &PathsSetPrimaryPathSystemEntityID},
    {"GetPrimaryPathSystemEntityID", &PathsGetPrimaryPathSystemEntityID},
    {"SetVoxelTerrainForPathSystem", &PathsSetVoxelTerrainForPathSystem},
    {"CreateChangeList", &PathsCreateChangeList},
    {"GetJunctionJoinEntityUpHierarchy", &PathsGetJunctionJoinEntityUpHierarchy},
    {"GetJoinPartsFromGroupID", &PathsGetJoinPartsFromGroupID},
    {"GetPathJoinPartGroupIDFromEntityID", &PathsGetPathJoinPartGroupIDFromEntityID},
    {"CompletePathSystemEntityLoad", &PathsCompletePathSystemEntityLoad},
    {"CompleteWorldSerialisationLoad", &PathsCompleteWorldSerialisationLoad},
    {"GetPathSystemEntityIDs", &PathsGetPathSystemEntityIDs},
    {"CreateSegmentSingleTile", &PathsCreateSegmentSingleTile},
    {"CreateSegmentOneEndedTile", &PathsCreateSegmentOneEndedTile},
    {"CreateSegmentCurve", &PathsCreateSegmentCurve},
    {"CreateSegmentCopy", &PathsCreateSegmentCopy},
    {"CreateSegmentWithRemovedEnd", &PathsCreateSegmentWithRemovedEnd},
    {"CreateSegmentWithChangedEnd", &PathsCreateSegmentWithChangedEnd},
    {"TryCreatePlazaFill", &PathsTryCreatePlazaFill},
    {"TryCreateJunctionOnPart", &PathsTryCreateJunctionOnPart},
    {"TryCreateGroupJunctionOnPart", &PathsTryCreateGroupJunctionOnPart},
    {"CreateSegmentedReplacement", &PathsCreateSegmentedReplacement},
    {"GetPathSystemRevision", &PathsGetPathSystemRevision},
    {"TestForQueueLoop", &PathsTestForQueueLoop},
};

const ::LuaScript::IntegerConstant kPathsConstants[] = {
    {"PathPartType_SplineSegment", 0},      {"PathPartType_Plaza", 1},
    {"PathPartType_JoinPart", 2},           {"PathJoinPartType_None", 0},
    {"PathJoinPartType_ParkEntrance", 1},   {"PathJoinPartType_FacilityJoin", 2},
    {"PathJoinPartType_RideEntranceBooth", 3}, {"PathJoinPartType_RidePlatform", 4},
};

// ---- Game::PathsLib::IPathPart ------------------------------------------------------------------

const char kPartClass[] = "IPathPart";

// Self is read as the box's object; a value that holds no part answers nothing.
#define PART_METHOD(method)                                                            \
    CallFrame frame;                                                                   \
    ArgumentContext ctx;                                                               \
    LuaScript::BeginMethod(L, frame, ctx, kPartClass, method);                         \
    IPathPart* part = LuaScript::IsType<IPathPart>(L, 1)                               \
                          ? static_cast<IPathPart*>(LuaScript::ToObjectPointer(L, 1))  \
                          : nullptr;                                                   \
    if (!part)                                                                         \
        return 0

uint64_t PartEnd(const ArgumentContext& ctx)
{
    return uint64_t(PathsInteger(ctx, 1));
}

int PartIsQueue(lua_State* L)
{
    PART_METHOD("IsQueue");
    const Game::PathsLib::PathType* type = part->GetPathType();
    lua_pushboolean(L, type && type->bQueue);
    return 1;
}

int PartIsGrounded(lua_State* L)
{
    PART_METHOD("IsGrounded");
    lua_pushboolean(L, part->IsGrounded());
    return 1;
}

int PartCentre(lua_State* L)
{
    PART_METHOD("Centre");
    PushVector(L, part->Centre());
    return 1;
}

int PartCentreWidth(lua_State* L)
{
    PART_METHOD("CentreWidth");
    lua_pushnumber(L, part->CentreWidth()->X());
    return 1;
}

int PartNumEnds(lua_State* L)
{
    PART_METHOD("NumEnds");
    lua_pushinteger(L, lua_Integer(part->NumEnds()));
    return 1;
}

// End queries answer an end the part does not have as a missing end (false, zeros, nil).
int PartIsValidEnd(lua_State* L)
{
    PART_METHOD("IsValidEnd");
    lua_pushboolean(L, part->IsValidEnd(PartEnd(ctx)));
    return 1;
}

int PartEndPos(lua_State* L)
{
    PART_METHOD("EndPos");
    const uint64_t end = PartEnd(ctx);
    PushVector(L, part->IsValidEnd(end) ? part->EndPos(end) : nullptr);
    return 1;
}

int PartEndDir(lua_State* L)
{
    PART_METHOD("EndDir");
    const uint64_t end = PartEnd(ctx);
    PushVector(L, part->IsValidEnd(end) ? part->EndDir(end) : nullptr);
    return 1;
}

int PartEndWidth(lua_State* L)
{
    PART_METHOD("EndWidth");
    const uint64_t end = PartEnd(ctx);
    lua_pushnumber(L, part->IsValidEnd(end) ? part->EndWidth(end)->X() : 0.0f);
    return 1;
}

int PartEndOnGround(lua_State* L)
{
    PART_METHOD("EndOnGround");
    const uint64_t end = PartEnd(ctx);
    lua_pushboolean(L, part->IsValidEnd(end) && part->EndOnGround(end));
    return 1;
}

int PartFindClosestEnd(lua_State* L)
{
    PART_METHOD("FindClosestEnd");
    lua_pushinteger(L, lua_Integer(part->FindClosestEnd(PathsPosition(ctx, 1))));
    return 1;
}

int PartFindOppositeEnd(lua_State* L)
{
    PART_METHOD("FindOppositeEnd");
    const uint64_t end = PartEnd(ctx);
    if (part->IsValidEnd(end))
        lua_pushinteger(L, lua_Integer(part->FindOppositeEnd(end)));
    else
        lua_pushnil(L);
    return 1;
}

int PartPartType(lua_State* L)
{
    PART_METHOD("PartType");
    lua_pushinteger(L, part->PartType());
    return 1;
}

int PartParentPart(lua_State* L)
{
    PART_METHOD("ParentPart");
    PathPartRef parent;
    part->ParentPart(parent);
    PushPart(L, parent.Get());
    return 1;
}

int PartContains(lua_State* L)
{
    PART_METHOD("Contains");
    lua_pushboolean(L, part->Contains(PathsPosition(ctx, 1)));
    return 1;
}

int PartJoinPartType(lua_State* L)
{
    PART_METHOD("JoinPartType");
    if (part->PartType() != Game::PathsLib::PathPartType_JoinPart)
        return 0;
    lua_pushinteger(L, part->JoinPartType());
    return 1;
}

const ::LuaScript::MethodEntry kPartMethods[] = {
    {"IsQueue", &PartIsQueue},
    {"IsGrounded", &PartIsGrounded},
    {"Centre", &PartCentre},
    {"CentreWidth", &PartCentreWidth},
    {"NumEnds", &PartNumEnds},
    {"IsValidEnd", &PartIsValidEnd},
    {"EndPos", &PartEndPos},
    {"EndDir", &PartEndDir},
    {"EndWidth", &PartEndWidth},
    {"EndOnGround", &PartEndOnGround},
    {"FindClosestEnd", &PartFindClosestEnd},
    {"FindOppositeEnd", &PartFindOppositeEnd},
    {"PartType", &PartPartType},
    {"ParentPart", &PartParentPart},
    {"Contains", &PartContains},
    {"JoinPartType", &PartJoinPartType},
};

// ---- Game::PathsLib::PathChangeList -------------------------------------------------------------

const char kListClass[] = "PathChangeList";

#define LIST_METHOD(method)                                                                 \
    CallFrame frame;                                                                        \
    ArgumentContext ctx;                                                                    \
    LuaScript::BeginMethod(L, frame, ctx, kListClass, method);                              \
    PathChangeList* list = LuaScript::IsType<PathChangeList>(L, 1)                          \
                               ? static_cast<PathChangeList*>(LuaScript::ToObjectPointer(L, 1)) \
                               : nullptr;                                                   \
    if (!list)                                                                              \
        return 0

PathPartRef PartArgument(const ArgumentContext& ctx, int i)
{
    return PathPartRef(LuaScript::OptObject<IPathPart>(ctx, i));
}

int ListCreateCopy(lua_State* L)
{
    LIST_METHOD("CreateCopy");
    PathChangeListRef copy = list->CreateCopy(false);
    PushList(L, copy.Get());
    return 1;
}

int ListAddPathPart(lua_State* L)
{
    LIST_METHOD("AddPathPart");
    if (PathPartRef part = PartArgument(ctx, 1))
        list->AddPathPart(part, true);
    return 0;
}

int ListAddPathParts(lua_State* L)
{
    LIST_METHOD("AddPathParts");
    list->AddPathParts(PartsOfTable(ctx, 1));
    return 0;
}

int ListRemovePathPart(lua_State* L)
{
    LIST_METHOD("RemovePathPart");
    if (PathPartRef part = PartArgument(ctx, 1))
        list->RemovePathPart(part);
    return 0;
}

int ListRemovePathParts(lua_State* L)
{
    LIST_METHOD("RemovePathParts");
    list->RemovePathParts(PartsOfTable(ctx, 1));
    return 0;
}

int PushSet(lua_State* L, const PathChangeList& list, bool added)
{
    std::vector<PathPartRef> parts;
    {
        list.Lock().AcquireShared();
        const Game::PathsLib::PathPartSet& set = added ? list.AddedParts() : list.RemovedParts();
        parts.assign(set.Parts().begin(), set.Parts().end());
        list.Lock().ReleaseShared();
    }
    PushPartArray(L, parts);
    return 1;
}

int ListGetAddedPathParts(lua_State* L)
{
    LIST_METHOD("GetAddedPathParts");
    return PushSet(L, *list, true);
}

int ListGetRemovedPathParts(lua_State* L)
{
    LIST_METHOD("GetRemovedPathParts");
    return PushSet(L, *list, false);
}

int ListAddPathPartToCollisions(lua_State* L)
{
    LIST_METHOD("AddPathPartToCollisions");
    if (PathPartRef part = PartArgument(ctx, 1))
        list->AddPathPartToCollisions(part);
    return 0;
}

int ListRemovePathPartFromCollisions(lua_State* L)
{
    LIST_METHOD("RemovePathPartFromCollisions");
    if (PathPartRef part = PartArgument(ctx, 1))
        list->RemovePathPartFromCollisions(part);
    return 0;
}

int ListAddPathPartsToCollisions(lua_State* L)
{
    LIST_METHOD("AddPathPartsToCollisions");
    for (const PathPartRef& part : PartsOfTable(ctx, 1))
        list->AddPathPartToCollisions(part);
    return 0;
}

int ListRemovePathPartsFromCollisions(lua_State* L)
{
    LIST_METHOD("RemovePathPartsFromCollisions");
    for (const PathPartRef& part : PartsOfTable(ctx, 1))
        list->RemovePathPartFromCollisions(part);
    return 0;
}

int ListIsColliding(lua_State* L)
{
    LIST_METHOD("IsColliding");
    lua_pushboolean(L, list->IsColliding());
    return 1;
}

int ListCanCommit(lua_State* L)
{
    LIST_METHOD("CanCommit");
    lua_pushboolean(L, list->CanCommit());
    return 1;
}

int PushFound(lua_State* L, bool found, const PathPartRef& part, uint64_t end)
{
    if (!found)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, true);
    PushPart(L, part.Get());
    lua_pushinteger(L, lua_Integer(end));
    return 3;
}

int ListFindPart(lua_State* L)
{
    LIST_METHOD("FindPart");
    PathSystem* system = list->System();
    PathPartRef part;
    uint64_t end = 0;
    const bool found = system && system->FindPart(PathsPosition(ctx, 1), part, end, list);
    return PushFound(L, found, part, end);
}

int ListGetConnectedPart(lua_State* L)
{
    LIST_METHOD("GetConnectedPart");
    PathSystem* system = list->System();
    PathPartRef part = PartArgument(ctx, 1);
    if (!system || !part || part->NumEnds() == 0)
        return PushFound(L, false, PathPartRef(), 0);
    PathPartRef connected;
    uint64_t end = 0;
    const bool found = system->GetConnectedPart(part, uint64_t(PathsInteger(ctx, 2)), connected, end, list);
    return PushFound(L, found, connected, end);
}

int ListGetPartGroup(lua_State* L)
{
    LIST_METHOD("GetPartGroup");
    PathPartRef part = PartArgument(ctx, 1);
    PushPartArray(L, part ? list->GetPartGroup(part) : std::vector<PathPartRef>());
    return 1;
}

int ListAddToGeneralChangeList(lua_State* L)
{
    LIST_METHOD("AddToGeneralChangeList");
    if (UndoChangeList* undo = LuaScript::OptObject<UndoChangeList>(ctx, 1))
        undo->AddOperation(list);
    return 0;
}

int ListRemoveFromGeneralChangeList(lua_State* L)
{
    LIST_METHOD("RemoveFromGeneralChangeList");
    if (UndoChangeList* undo = LuaScript::OptObject<UndoChangeList>(ctx, 1))
        undo->RemoveOperation(list);
    return 0;
}

// Out of line: inlined into the callers, GCC's -fcheck-new path makes it warn of a store to null.
[[gnu::noinline]] Kestro::Undo::OperationComplete::Handles NewCompletion()
{
    return Kestro::Undo::OperationComplete::Create();
}

int ListAddToPreviewChangeList(lua_State* L)
{
    LIST_METHOD("AddToPreviewChangeList");
    UndoChangeList* undo = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    if (!undo)
        return 0;
    Kestro::Undo::OperationComplete::Handles token = NewCompletion();
    undo->AddOperationWithCompletion(list, token.view);
    UndoScript::PushCompletion(L, token.owner);
    return 1;
}

int ListRemoveFromPreviewChangeList(lua_State* L)
{
    LIST_METHOD("RemoveFromPreviewChangeList");
    UndoChangeList* undo = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    if (!undo)
        return 0;
    Kestro::Undo::OperationComplete::Handles token = NewCompletion();
    undo->RemoveOperationWithCompletion(list, token.view);
    UndoScript::PushCompletion(L, token.owner);
    return 1;
}

const ::LuaScript::MethodEntry kListMethods[] = {
    {"CreateCopy", &ListCreateCopy},
    {"AddPathPart", &ListAddPathPart},
    {"AddPathParts", &ListAddPathParts},
    {"GetAddedPathParts", &ListGetAddedPathParts},
    {"RemovePathPart", &ListRemovePathPart},
    {"RemovePathParts", &ListRemovePathParts},
    {"GetRemovedPathParts", &ListGetRemovedPathParts},
    {"AddPathPartToCollisions", &ListAddPathPartToCollisions},
    {"RemovePathPartFromCollisions", &ListRemovePathPartFromCollisions},
    {"AddPathPartsToCollisions", &ListAddPathPartsToCollisions},
    {"RemovePathPartsFromCollisions", &ListRemovePathPartsFromCollisions},
    {"IsColliding", &ListIsColliding},
    {"CanCommit", &ListCanCommit},
    {"FindPart", &ListFindPart},
    {"GetConnectedPart", &ListGetConnectedPart},
    {"GetPartGroup", &ListGetPartGroup},
    {"AddToGeneralChangeList", &ListAddToGeneralChangeList},
    {"RemoveFromGeneralChangeList", &ListRemoveFromGeneralChangeList},
    {"AddToPreviewChangeList", &ListAddToPreviewChangeList},
    {"RemoveFromPreviewChangeList", &ListRemoveFromPreviewChangeList},
};

} // namespace

namespace Game::LuaScript::API
{
void Paths::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Paths>(stateHandle->State());
    ::LuaScript::PreloadModule<IPathPart>(stateHandle->State());
    ::LuaScript::PreloadModule<PathChangeList>(stateHandle->State());
}

void Paths::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Paths>(L, table, name);
}

void Paths::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_systems = nullptr;
    m_joins = nullptr;
    m_entities = nullptr;
}

void Paths::Resolve()
{
    if (m_resolved || !m_context)
        return;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    if (!managers)
        return;
    m_systems = dynamic_cast<PathSystemComponentManager*>(FindGameManager_PathSystem(*managers));
    m_joins = dynamic_cast<PathJoinPartComponentManager*>(FindGameManager_PathJoinPart(*managers));
    if (auto* world = static_cast<World*>(m_context->FindService(World::kServiceTypeId)))
        m_entities = world->GetEntityManager();
    m_resolved = m_systems != nullptr;
}

PathSystemComponentManager* Paths::PathSystems()
{
    Resolve();
    return m_systems;
}

PathJoinPartComponentManager* Paths::JoinParts()
{
    Resolve();
    return m_joins;
}

Entity::EntityManagerImpl* Paths::Entities()
{
    Resolve();
    return m_entities;
}

namespace PathsScript
{
int64_t IntegerArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    if (!index)
        return 0;
    int isInteger = 0;
    const lua_Integer v = lua_tointegerx(ctx.state, index, &isInteger);
    return isInteger ? int64_t(v) : 0;
}

void PushPart(lua_State* L, IPathPart* part)
{
    if (part)
        ::LuaScript::PushObject(L, part);
    else
        lua_pushnil(L);
}

int CollectPart(lua_State* L)
{
    if (auto* part = static_cast<IPathPart*>(::LuaScript::ToObjectPointer(L, 1)))
        part->Release();
    return 0;
}

int CollectChangeList(lua_State* L)
{
    if (auto* list = static_cast<PathChangeList*>(::LuaScript::ToObjectPointer(L, 1)))
        list->Release();
    return 0;
}
} // namespace PathsScript
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<PathsAPI>::Register(lua_State* L)
{
    CreateClassTable<PathsAPI>(L);
    SetMethods(L, kPathsMethods);
    SetIntegerConstants(L, kPathsConstants);
}

void LuaScript::ClassInfo<IPathPart>::Register(lua_State* L)
{
    CreateClassTable<IPathPart>(L);
    SetMethods(L, kPartMethods);
}

void LuaScript::ClassInfo<PathChangeList>::Register(lua_State* L)
{
    CreateClassTable<PathChangeList>(L);
    SetMethods(L, kListMethods);
}
