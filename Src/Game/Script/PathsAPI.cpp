// The paths script class. Methods that take an entity raise "<method>: Null nEntityID (<n>)
// specified" before anything is read or changed; the methods that build geometry need the primary
// path system (its builder holds the terrain and the shared path resources) and raise without one.
#include "Src/Game/Script/PathsAPI.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathEditRecords.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJoinSearch.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "Src/Game/Paths/PathQueueChains.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Script/PathEditContextTable.h"
#include "Src/Game/Script/PathPartPicking.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/GameComponentLookups.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <cstring>

using namespace Kestro::Lua;
using Game::LuaScript::API::PathEditContextTable;
using Game::LuaScript::API::PathPartPicking;
using Game::PathsLib::IPathPart;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathJoinPartComponentManager;
using Game::PathsLib::PathPartRef;
using Game::PathsLib::PathSplineSegment;
using Game::PathsLib::PathSystem;
using Game::PathsLib::PathSystemComponentManager;
using LuaScript::ArgumentContext;
using PathsAPI = Game::LuaScript::API::Paths;
namespace PathsBinding = Game::LuaScript::API::PathsScript;

namespace
{
const char kPathsLabel[] = "PathsAPI";

// Opens each method below and supplies self, the Paths object of the call, and ctx, its arguments.
// Methods that need no self cast it to void.
#define PATHS_METHOD(method) KESTRO_SCRIPT_METHOD(PathsAPI, kPathsLabel, method)

// The path type table of argument i (anything but a table: an empty type).
Game::PathsLib::PathType PathsTypeArgument(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index ? PathEditContextTable::ReadPathType(ctx.state, index) : Game::PathsLib::PathType();
}

// Null both without a path system manager and for an entity without a path system; each caller
// decides whether that is an error.
PathSystem* PathsSystemOf(PathsAPI* self, EntityID entity)
{
    PathSystemComponentManager* systems = self->PathSystems();
    return systems ? systems->GetPathSystem(entity) : nullptr;
}

// The primary path system of a method that builds geometry.
PathSystem& PathsRequirePrimary(PathsAPI* self, const ArgumentContext& ctx)
{
    // Callers use the returned reference without a null test, since a missing system leaves
    // through the error and never returns.
    PathSystem* system = self->PrimarySystem();
    if (!system)
    {
        luaL_error(ctx.state, "%s: Not provided a primary path system", ctx.methodName);
        __builtin_unreachable();
    }
    return *system;
}

// ---- primary path system and edit context ---------------------------------------------------

int PathsSetPrimaryPathSystemEntityID(lua_State* L)
{
    PATHS_METHOD("SetPrimaryPathSystemEntityID");
    // Unlike the methods that require an entity, this one takes 0, which is also what a missing
    // argument gives. Without a manager the call does nothing.
    if (PathSystemComponentManager* systems = self->PathSystems())
        systems->SetPrimaryPathSystemEntityID(EntityID(PathsBinding::IntegerArgument(ctx, 1)));
    return 0;
}

int PathsGetPrimaryPathSystemEntityID(lua_State* L)
{
    PATHS_METHOD("GetPrimaryPathSystemEntityID");
    PathSystemComponentManager* systems = self->PathSystems();
    // 0 stands for no manager.
    lua_pushinteger(L, lua_Integer(systems ? systems->GetPrimaryPathSystemEntityID() : 0));
    return 1;
}

int PathsUpdatePathEditContext(lua_State* L)
{
    PATHS_METHOD("UpdatePathEditContext");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    PathSystem* system = PathsSystemOf(self, entity);
    if (!system)
        PathsBinding::Raise(L, "UpdatePathEditContext: Not provided a path system entity");
    // The record starts on a fresh change list of this system, is filled from the script's
    // argument 2 and only then stored, so an error raised while reading leaves the system's stored
    // context as it was.
    Game::PathsLib::PathEditContext record(system->CreateChangeList());
    PathEditContextTable::ReadArgument(ctx, 2, record);
    system->StorePathEditContext(record);
    return 0;
}

// ---- picking --------------------------------------------------------------------------------

// Spatial entries of paths, elevated paths and the preview's removed parts; flagged entries too.
constexpr uint16_t kPathsPickMask = 0x301;

int PathsIsCommittedPart(lua_State* L)
{
    PATHS_METHOD("IsCommittedPart");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    IPathPart* part = LuaScript::OptObject<IPathPart>(ctx, 2);
    const PathSystem* system = PathsSystemOf(self, entity);
    // A missing part or an entity without a path system answers false; only an entity id of 0
    // raises.
    lua_pushboolean(L, system && part && system->IsCommitted(part));
    return 1;
}

// Picks among the world's parts as the change list would leave them: the spatial query offers the
// existing parts, minus those the list removes, and the list's added parts follow. Both groups
// compete for one Best, so the nearest wins whichever group it comes from.
int PathsGetPathPartFromRay(lua_State* L)
{
    PATHS_METHOD("GetPathPartFromRay");
    const fVector3 origin = PathsBinding::PositionArgument(ctx, 1), direction = PathsBinding::PositionArgument(ctx, 2);
    const PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 3);
    PathPartPicking::Best best;
    PathSystemComponentManager* systems = self->PathSystems();
    // Without the spatial database or the manager the query is skipped, but the list's added parts
    // are still tested.
    if (SpatialDatabase* spatial = self->Spatial(); spatial && systems)
    {
        SpatialAABBQuery query(SpatialQuery_Ray, kPathsPickMask, fVector4(origin.X(), origin.Y(), origin.Z(), 0.0f),
                               fVector4(direction.X(), direction.Y(), direction.Z(), 0.0f));
        query.includeFlagged = 1;
        spatial->Query(query);
        for (uint64_t i = 0; i < query.hits.Count(); ++i)
        {
            const PathPartRef part = systems->FindPartForEntity(query.hits[i].entity);
            // An entry may belong to an entity without a part. Parts the list removes are still
            // found by the query, so without this test the pick could return a part that the edit
            // has already deleted.
            if (!part || (list && !list->RemovedParts().IsEmpty() && list->RemovedParts().Contains(part.Get())))
                continue;
            PathPartPicking::TestRay(part, origin, direction, best);
        }
    }
    // Tested after the world's parts: at exactly the same distance the part already in the world
    // stays the pick.
    if (list)
        PathPartPicking::TestAddedParts(*list, origin, direction, best);
    PathsBinding::PushPart(L, best.part.Get());
    return 1;
}

// Without a list there is nothing to pick: nil.
int PathsGetPathPartFromRayAgainstChangelistAddedParts(lua_State* L)
{
    PATHS_METHOD("GetPathPartFromRayAgainstChangelistAddedParts");
    (void)self;
    const fVector3 origin = PathsBinding::PositionArgument(ctx, 1), direction = PathsBinding::PositionArgument(ctx, 2);
    PathPartPicking::Best best;
    if (const PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 3))
        PathPartPicking::TestAddedParts(*list, origin, direction, best);
    PathsBinding::PushPart(L, best.part.Get());
    return 1;
}

// Picks with a tolerance: the query gathers the parts within radius of the ray, and
// ConsiderNearRay ranks them one after another, preferring parts that a path of the given type can
// join. No change list is read here, so an edit's added and removed parts make no difference.
int PathsGetPathPartFromNearRay(lua_State* L)
{
    PATHS_METHOD("GetPathPartFromNearRay");
    const fVector3 origin = PathsBinding::PositionArgument(ctx, 1), direction = PathsBinding::PositionArgument(ctx, 2);
    const float radius = PathsBinding::NumberArgument(ctx, 3), length = PathsBinding::NumberArgument(ctx, 4);
    const Game::PathsLib::PathType type = PathsTypeArgument(ctx, 5);
    // The entity is argument 6 and is checked after the others are read, but still before the
    // query runs.
    const EntityID entity = PathsBinding::RequireEntity(ctx, 6);
    // May be null. The pick then still works, but no segment is ruled out for being held at both
    // ends.
    const PathSystem* system = PathsSystemOf(self, entity);
    PathPartPicking::NearRay state;
    PathSystemComponentManager* systems = self->PathSystems();
    if (SpatialDatabase* spatial = self->Spatial(); spatial && systems)
    {
        // The query takes the whole extent of the ray, so a direction of (0, -1, 0) with length 50
        // goes in as (0, -50, 0). The ranking below gets the unscaled direction, as it works out
        // its own t.
        SpatialNearRayQuery query(kPathsPickMask, fVector4(origin.X(), origin.Y(), origin.Z(), 0.0f), radius,
                                  fVector4(length * direction.X(), length * direction.Y(), length * direction.Z(), 0.0f));
        query.includeFlagged = 1;
        spatial->Query(query);
        // CanConnectWithPart takes the end by pointer; the address is that of the lambda's own
        // parameter, valid for the length of the call.
        const auto connectable = [&](const PathPartRef& part, uint64_t end) {
            return Game::PathsLib::PathEdit::CanConnectWithPart(part, type, &end, PathPartRef(), nullptr);
        };
        // The order of the hits matters, because each candidate is compared with the state the
        // earlier ones left.
        for (uint64_t i = 0; i < query.hits.Count(); ++i)
            if (const PathPartRef part = systems->FindPartForEntity(query.hits[i].entity))
                PathPartPicking::ConsiderNearRay(state, part, origin, direction, connectable, system);
    }
    PathsBinding::PushPart(L, state.best.Get());
    return 1;
}

// ---- sounds, change lists, terrain and junction joins ----------------------------------------

// The first part of a set in its order, or null.
const IPathPart* PathsFirstOf(const Game::PathsLib::PathPartSet& set)
{
    return set.Parts().empty() ? nullptr : set.Parts().front().Get();
}

int PathsGetPathSoundsFromChangeList(lua_State* L)
{
    // Gives two sound names and the position to play them at, in all cases three values: without a
    // list two empty strings and (0, 0, 0).
    PATHS_METHOD("GetPathSoundsFromChangeList");
    const PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 1);
    if (!list)
    {
        lua_pushstring(L, "");
        lua_pushstring(L, "");
        PathsBinding::PushVector(L, nullptr);
        return 3;
    }
    // A delete operation swaps the two names and takes its position from the first removed part,
    // since the parts it is about are the ones that go.
    const bool deleting = list->IsFromDeleteOperation();
    const fStringA& first = deleting ? self->SecondSoundName() : self->FirstSoundName();
    const fStringA& second = deleting ? self->FirstSoundName() : self->SecondSoundName();
    const IPathPart* part = PathsFirstOf(deleting ? list->RemovedParts() : list->AddedParts());
    // Scripts get an empty string instead of nil for a name that holds no text.
    lua_pushstring(L, first.CStr() ? first.CStr() : "");
    lua_pushstring(L, second.CStr() ? second.CStr() : "");
    // A list without a part in the chosen set gives (0, 0, 0).
    PathsBinding::PushVector(L, part ? part->Centre() : nullptr);
    return 3;
}

int PathsSetVoxelTerrainForPathSystem(lua_State* L)
{
    PATHS_METHOD("SetVoxelTerrainForPathSystem");
    const int64_t system = PathsBinding::IntegerArgument(ctx, 1), terrain = PathsBinding::IntegerArgument(ctx, 2);
    // Both ids are checked before the path system is looked up, so nothing has changed when the
    // error is raised.
    if (system == 0 || terrain == 0)
        PathsBinding::Raise(L, "SetVoxelTerrainForPathSystem: Null entityID specified");
    PathSystem* s = PathsSystemOf(self, EntityID(system));
    if (!s)
        PathsBinding::Raise(L, "SetVoxelTerrainForPathSystem: Not provided a path system entity");
    s->SetVoxelTerrain(EntityID(terrain));
    return 0;
}

int PathsCreateChangeList(lua_State* L)
{
    PATHS_METHOD("CreateChangeList");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    PathSystemComponentManager* systems = self->PathSystems();
    // The local reference keeps the new list until PushList has boxed it. After the return the
    // script's box holds its own reference, and collecting that box releases it.
    PathChangeListRef list = systems ? systems->CreateChangeList(entity) : PathChangeListRef();
    PathsBinding::PushList(L, list.Get());
    return 1;
}

int PathsGetJunctionJoinEntityUpHierarchy(lua_State* L)
{
    PATHS_METHOD("GetJunctionJoinEntityUpHierarchy");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    PathJoinPartComponentManager* joins = self->JoinParts();
    // 0 means that no junction join was found, and the script then gets no result, not the number
    // 0.
    const EntityID found = joins ? joins->GetJunctionJoinEntityUpHierarchy(entity) : 0;
    if (found == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(found));
    return 1;
}

// The owner's junction join list at the entity's world transform, moved from the optional previous
// TransformQ (the identity otherwise); nil without a join part manager.
int PathsGetJunctionJoinChangelistForEntity(lua_State* L)
{
    PATHS_METHOD("GetJunctionJoinChangelistForEntity");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    // Read without a check, so a missing join entity goes on as 0.
    const EntityID joinEntity = EntityID(PathsBinding::IntegerArgument(ctx, 2));
    // The identity orientation and a zero position are set first, so a call without argument 3
    // moves the list from the world origin.
    fTransformQ previous;
    previous.orientation = fQuaternion::Identity();
    previous.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    if (const fTransformQ* given = LuaScript::OptObject<fTransformQ>(ctx, 3))
        previous = *given;
    PathJoinPartComponentManager* joins = self->JoinParts();
    PathChangeListRef list =
        joins ? Game::PathsLib::GetJunctionJoinChangeListForEntity(*joins, entity, joinEntity, previous)
              : PathChangeListRef();
    PathsBinding::PushList(L, list.Get());
    return 1;
}

// A join-part group id: -1 names no group and is refused.
int64_t PathsGroupArgument(const ArgumentContext& ctx)
{
    // Only -1 is refused. A missing argument reads as 0 and is passed on as group 0.
    const int64_t group = PathsBinding::IntegerArgument(ctx, 1);
    if (group == -1)
    {
        luaL_error(ctx.state, "%s: Null nPathJoinPartGroupID (1) specified", ctx.methodName);
        __builtin_unreachable();
    }
    return group;
}

int PathsGetRemoveJunctionJoinChangelistForGroupID(lua_State* L)
{
    PATHS_METHOD("GetRemoveJunctionJoinChangelistForGroupID");
    const int64_t group = PathsGroupArgument(ctx);
    PathJoinPartComponentManager* joins = self->JoinParts();
    // Without a join part manager the reference stays empty and the script gets nil. A group id of
    // -1 has raised before that.
    PathChangeListRef list =
        joins ? Game::PathsLib::GetRemoveJunctionJoinChangeListForGroupID(*joins, EntityID(group)) : PathChangeListRef();
    PathsBinding::PushList(L, list.Get());
    return 1;
}

int PathsGetJoinPartsFromGroupID(lua_State* L)
{
    PATHS_METHOD("GetJoinPartsFromGroupID");
    const int64_t group = PathsGroupArgument(ctx);
    PathJoinPartComponentManager* joins = self->JoinParts();
    // The script can always loop over the result: without a manager it is an empty table, not nil.
    PathsBinding::PushPartArray(L, joins ? joins->GetJoinPartsFromGroupID(EntityID(group)) : std::vector<PathPartRef>());
    return 1;
}

int PathsGetPathJoinPartGroupIDFromEntityID(lua_State* L)
{
    PATHS_METHOD("GetPathJoinPartGroupIDFromEntityID");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    PathJoinPartComponentManager* joins = self->JoinParts();
    // The no-group id is handed to the script as a number, not as nil, when there is no manager.
    // The cast through int64_t lets an id with its top bit set arrive as a negative number.
    const EntityID group = joins ? joins->GetPathJoinPartGroupIDFromEntityID(entity) : Game::PathsLib::kNoJoinGroup;
    lua_pushinteger(L, lua_Integer(int64_t(group)));
    return 1;
}

// ---- segment creation -----------------------------------------------------------------------

int PathsCreateSegmentSingleTile(lua_State* L)
{
    PATHS_METHOD("CreateSegmentSingleTile");
    // The check comes first, so a call without a primary system raises before any other argument
    // is read. The same order holds for the next two methods.
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    const PathPartRef part = Game::PathsLib::CreateSegmentSingleTile(
        primary.Builder(), PathsTypeArgument(ctx, 1), PathsBinding::PositionArgument(ctx, 2),
        PathsBinding::NumberArgument(ctx, 3), PathsBinding::FlagArgument(ctx, 4));
    PathsBinding::PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentOneEndedTile(lua_State* L)
{
    PATHS_METHOD("CreateSegmentOneEndedTile");
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    // Arguments 2 and 3 are both positions or directions in the script's order, argument 4 is the
    // number, and 5 and 6 count as true only for the boolean true.
    const PathPartRef part = Game::PathsLib::CreateSegmentOneEndedTile(
        primary.Builder(), PathsTypeArgument(ctx, 1), PathsBinding::PositionArgument(ctx, 2),
        PathsBinding::PositionArgument(ctx, 3), PathsBinding::NumberArgument(ctx, 4), PathsBinding::FlagArgument(ctx, 5),
        PathsBinding::FlagArgument(ctx, 6));
    PathsBinding::PushPart(L, part.Get());
    return 1;
}

int PathsCreateSegmentCurve(lua_State* L)
{
    PATHS_METHOD("CreateSegmentCurve");
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    // Arguments 2 to 5 are four vectors, 6 and 7 numbers, 8 and 9 flags. Missing ones turn into
    // zeros and false rather than errors. The empty reference at the end is fixed here; scripts
    // have no argument for it.
    const PathPartRef part = Game::PathsLib::CreateSegmentCurve(
        primary.Builder(), PathsTypeArgument(ctx, 1), PathsBinding::PositionArgument(ctx, 2),
        PathsBinding::PositionArgument(ctx, 3), PathsBinding::PositionArgument(ctx, 4),
        PathsBinding::PositionArgument(ctx, 5), PathsBinding::NumberArgument(ctx, 6),
        PathsBinding::NumberArgument(ctx, 7), PathsBinding::FlagArgument(ctx, 8), PathsBinding::FlagArgument(ctx, 9),
        PathPartRef());
    PathsBinding::PushPart(L, part.Get());
    return 1;
}

// The spline segment of a part argument; null for another kind.
const PathSplineSegment* PathsSegmentOf(IPathPart* part)
{
    // A null part stays null through the cast, so callers test one pointer for both cases.
    return dynamic_cast<const PathSplineSegment*>(part);
}

// No part: no result at all; another kind of part: nil.
int PathsCreateSegmentCopy(lua_State* L)
{
    PATHS_METHOD("CreateSegmentCopy");
    (void)self;
    // A copy needs no builder, so this method works without a primary path system, unlike the
    // other segment methods.
    IPathPart* part = LuaScript::OptObject<IPathPart>(ctx, 1);
    if (!part)
        return 0;
    const PathSplineSegment* segment = PathsSegmentOf(part);
    const PathPartRef copy = segment ? Game::PathsLib::CreateSegmentCopy(*segment) : PathPartRef();
    PathsBinding::PushPart(L, copy.Get());
    return 1;
}

// Parts of other kinds, and end indices the segment does not have, give nil.
int PathsCreateSegmentWithRemovedEnd(lua_State* L)
{
    PATHS_METHOD("CreateSegmentWithRemovedEnd");
    IPathPart* part = LuaScript::OptObject<IPathPart>(ctx, 1);
    // This return comes before the primary system check: a call without a part gives no result
    // even where a call with one would raise.
    if (!part)
        return 0;
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    const PathSplineSegment* segment = PathsSegmentOf(part);
    const uint64_t end = uint64_t(PathsBinding::IntegerArgument(ctx, 2));
    PathPartRef made;
    // The end is tested before the builder uses it. A negative script index becomes a huge
    // unsigned one here, so it depends on this test as well.
    if (segment && segment->IsValidEnd(end))
        made = Game::PathsLib::CreateSegmentWithRemovedEnd(*segment, primary.Builder(), end);
    PathsBinding::PushPart(L, made.Get());
    return 1;
}

// Follows the same ladder as CreateSegmentWithRemovedEnd: no part gives no result, a missing
// primary system raises, and an unsuitable part or end gives nil.
int PathsCreateSegmentWithChangedEnd(lua_State* L)
{
    PATHS_METHOD("CreateSegmentWithChangedEnd");
    IPathPart* part = LuaScript::OptObject<IPathPart>(ctx, 1);
    if (!part)
        return 0;
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    const PathSplineSegment* segment = PathsSegmentOf(part);
    const uint64_t end = uint64_t(PathsBinding::IntegerArgument(ctx, 2));
    PathPartRef made;
    // Position, direction, number and flag are read only once the segment and its end are known to
    // fit.
    if (segment && segment->IsValidEnd(end))
        made = Game::PathsLib::CreateSegmentWithChangedEnd(
            *segment, primary.Builder(), end, PathsBinding::PositionArgument(ctx, 3),
            PathsBinding::PositionArgument(ctx, 4), PathsBinding::NumberArgument(ctx, 5),
            PathsBinding::FlagArgument(ctx, 6));
    PathsBinding::PushPart(L, made.Get());
    return 1;
}

// With at most two arguments the table alone; with three the table, the piece that carries the
// given end (or nil) and that end's index on it. A part of another kind gives an empty table.
int PathsCreateSegmentedReplacement(lua_State* L)
{
    PATHS_METHOD("CreateSegmentedReplacement");
    const EntityID entity = PathsBinding::RequireEntity(ctx, 1);
    const PathPartRef part(PathsBinding::RequirePart(ctx, 2));
    // The number of arguments chooses the form of the result, so a script that wants the piece and
    // its end has to pass an end. In the short form the split is made with end 0.
    const bool withEnd = ctx.count >= 3;
    const uint64_t end = withEnd ? uint64_t(PathsBinding::IntegerArgument(ctx, 3)) : 0;
    std::vector<PathPartRef> pieces;
    PathPartRef piece;
    uint64_t pieceEnd = 0;
    // A part of another kind skips the checks of both path systems. With three arguments the
    // script then gets an empty table, nil and 0.
    if (part->PartType() == Game::PathsLib::PathPartType_SplineSegment)
    {
        const PathSystem& primary = PathsRequirePrimary(self, ctx);
        // The entity only has to name an existing path system. The geometry comes from the primary
        // system's builder, which may belong to another system.
        if (!PathsSystemOf(self, entity))
            PathsBinding::Raise(L, "CreateSegmentedReplacement: Not provided a path system entity");
        Game::PathsLib::PathEdit::CreateSegmentedReplacement(primary.Builder(), part, end, pieces, piece, pieceEnd);
    }
    PathsBinding::PushPartArray(L, pieces);
    if (!withEnd)
        return 1;
    PathsBinding::PushPart(L, piece.Get());
    lua_pushinteger(L, lua_Integer(pieceEnd));
    return 3;
}

// ---- junctions and plaza fills ----------------------------------------------------------------

// The junction record as its script table; the group form has no parent or merge keys.
void PathsPushJunctionResult(lua_State* L, const Game::PathsLib::JunctionResult& r, bool full)
{
    // The sizes match the keys set below, six in the full form and four in the group form. They
    // only reserve space; a part that is null sets its key to nil and leaves it absent.
    lua_createtable(L, 0, full ? 6 : 4);
    PathsBinding::SetPartField(L, "junction", r.junction.Get());
    lua_pushinteger(L, lua_Integer(r.junctionEnd));
    // The table lies below the value just pushed, hence -2; lua_setfield pops the value, so the
    // table is on top again for the next key.
    lua_setfield(L, -2, "junctionEnd");
    PathsBinding::PushPartArray(L, r.added);
    lua_setfield(L, -2, "tAdded");
    PathsBinding::PushPartArray(L, r.removed);
    lua_setfield(L, -2, "tRemoved");
    if (!full)
        return;
    lua_pushboolean(L, r.usedParent);
    lua_setfield(L, -2, "bUsedParent");
    PathsBinding::SetPartField(L, "mergeFailurePart", r.mergeFailurePart.Get());
}

// Success and the result table, also on failure (it names a neighbour that blocked a merge).
int PathsTryCreateJunctionOnPart(lua_State* L)
{
    PATHS_METHOD("TryCreateJunctionOnPart");
    // Counted references hold the list and the part for the whole edit, in addition to the
    // script's boxes.
    PathChangeListRef list(PathsBinding::RequireList(ctx, 1));
    const PathPartRef part(PathsBinding::RequirePart(ctx, 2));
    // Called for its error alone; the junction code gets the list and not the builder.
    PathsRequirePrimary(self, ctx);
    // A missing argument 7 allows the parent. A given one allows it only as the boolean true, so
    // the number 1 turns it off.
    const bool allowParent = !LuaScript::ArgumentIndex(ctx, 7) || PathsBinding::FlagArgument(ctx, 7);
    Game::PathsLib::JunctionResult r;
    const bool ok = Game::PathsLib::PathEdit::TryCreateJunctionOnPart(
        list.Get(), part, PathsBinding::PositionArgument(ctx, 3), PathsBinding::NumberArgument(ctx, 4),
        PathsBinding::NumberArgument(ctx, 5), PathsBinding::FlagArgument(ctx, 6), allowParent, r);
    lua_pushboolean(L, ok);
    PathsPushJunctionResult(L, r, true);
    return 2;
}

// On success true and the result table; on failure the single value false.
int PathsTryCreateGroupJunctionOnPart(lua_State* L)
{
    PATHS_METHOD("TryCreateGroupJunctionOnPart");
    PathChangeListRef list(PathsBinding::RequireList(ctx, 1));
    const PathPartRef part(PathsBinding::RequirePart(ctx, 2));
    // As in the method above, this stops the call before the list is edited when there is no
    // primary system.
    PathsRequirePrimary(self, ctx);
    Game::PathsLib::JunctionResult r;
    const bool ok = Game::PathsLib::PathEdit::TryCreateGroupJunctionOnPart(
        list.Get(), part, PathsBinding::PositionArgument(ctx, 3), PathsBinding::PositionArgument(ctx, 4),
        PathsBinding::NumberArgument(ctx, 5), PathsBinding::NumberArgument(ctx, 6), PathsBinding::FlagArgument(ctx, 7),
        r);
    lua_pushboolean(L, ok);
    // The record is dropped on failure, so unlike TryCreateJunctionOnPart this method tells the
    // script nothing about the cause.
    if (!ok)
        return 1;
    PathsPushJunctionResult(L, r, false);
    return 2;
}

// On success true and {tAdded = {plaza}, tRemoved = {the ring}}; the single value false when the
// point is not enclosed by a ring that qualifies.
int PathsTryCreatePlazaFill(lua_State* L)
{
    PATHS_METHOD("TryCreatePlazaFill");
    PathChangeList* list = PathsBinding::RequireList(ctx, 1);
    const PathPartRef part(PathsBinding::RequirePart(ctx, 2));
    const PathSystem& primary = PathsRequirePrimary(self, ctx);
    // The fill reports its parts in fArray, while PushPartArray reads a std::vector, so both
    // arrays are copied below. The copies hold references of their own while the boxes are made.
    fArray<PathPartRef> added, removed;
    const bool ok = Game::PathsLib::PathEdit::TryCreatePlazaFill(primary.Builder(), *list, part,
                                                                 PathsBinding::PositionArgument(ctx, 3), added, removed);
    lua_pushboolean(L, ok);
    if (!ok)
        return 1;
    lua_createtable(L, 0, 2);
    PathsBinding::PushPartArray(L, std::vector<PathPartRef>(added.begin(), added.end()));
    lua_setfield(L, -2, "tAdded");
    PathsBinding::PushPartArray(L, std::vector<PathPartRef>(removed.begin(), removed.end()));
    lua_setfield(L, -2, "tRemoved");
    return 2;
}

// ---- joins, queue loops, booths, fixed values, resources and loading --------------------------

// The part to join, or no result; without the dragged part there is nothing to search from.
int PathsFindPotentialJoinPart(lua_State* L)
{
    PATHS_METHOD("FindPotentialJoinPart");
    (void)self;
    const PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 1);
    const fVector3 position = PathsBinding::PositionArgument(ctx, 2), direction = PathsBinding::PositionArgument(ctx, 3);
    const float width = PathsBinding::NumberArgument(ctx, 4), snap = PathsBinding::NumberArgument(ctx, 5);
    const float ahead = PathsBinding::NumberArgument(ctx, 6);
    const bool queue = PathsBinding::FlagArgument(ctx, 7);
    const PathPartRef existing(LuaScript::OptObject<IPathPart>(ctx, 8));
    // Any of the three missing ends the call without a result. The list must also belong to a path
    // system, which is a separate test from the list being there.
    if (!list || !existing || !list->System())
        return 0;
    const PathPartRef found =
        Game::PathsLib::PathEdit::FindPotentialJoinPart(*list, position, direction, width, snap, ahead, queue, existing);
    // Finding nothing gives no value at all, the same answer as for missing arguments.
    if (!found)
        return 0;
    PathsBinding::PushPart(L, found.Get());
    return 1;
}

// True when the part's queue chain, seen through the list, closes on itself; false without a list.
int PathsTestForQueueLoop(lua_State* L)
{
    PATHS_METHOD("TestForQueueLoop");
    (void)self;
    const PathChangeList* list = LuaScript::OptObject<PathChangeList>(ctx, 1);
    const PathPartRef part(LuaScript::OptObject<IPathPart>(ctx, 2));
    // The tests run from left to right, so the system is dereferenced only once the list and its
    // system are known to exist.
    lua_pushboolean(L, list && part && list->System() &&
                           Game::PathsLib::PathEdit::TestForQueueLoop(*list->System(), list, part));
    return 1;
}

// Results go out as direction, position, grounded; a script that reads them in another order mixes
// up two vectors of the same kind.
int PathsPushBooth(lua_State* L, const fVector3& direction, const fVector3& position, bool grounded)
{
    PathsBinding::PushVector(L, &direction);
    PathsBinding::PushVector(L, &position);
    lua_pushboolean(L, grounded);
    return 3;
}

fVector3 PathsNegated(const fVector3& v)
{
    return fVector3(-v.X(), -v.Y(), -v.Z(), 0.0f);
}

// The booth stands at the far end of the queue that leaves the station's platform entrance; the
// single value (0, 0, 1) when the station has no platform entrance end.
int PathsGetRideEntranceBoothPlacementData(lua_State* L)
{
    PATHS_METHOD("GetRideEntranceBoothPlacementData");
    // Both ids are read before either is checked; each has its own message, and the path system's
    // is raised first.
    const int64_t systemId = PathsBinding::IntegerArgument(ctx, 1), station = PathsBinding::IntegerArgument(ctx, 2);
    if (systemId == 0)
        PathsBinding::Raise(L, "GetRideEntranceBoothPlacementData: Null nPathSystemEntityID (1) specified");
    if (station == 0)
        PathsBinding::Raise(L, "GetRideEntranceBoothPlacementData: Null nRideStationEntityID (1) specified");
    PathJoinPartComponentManager* joins = self->JoinParts();
    const PathSystem* system = PathsSystemOf(self, EntityID(systemId));
    // A station without a join group, like a missing manager or path system, is not an error: the
    // search is skipped and the single forward vector is returned.
    const EntityID group = joins ? joins->GetPathJoinPartGroupIDFromEntityID(EntityID(station)) : Game::PathsLib::kNoJoinGroup;
    // The first entrance end found settles the answer. Every way through the body below returns,
    // so later ends and platforms are looked at only while no entrance has turned up.
    if (system && joins && group != Game::PathsLib::kNoJoinGroup)
        for (const PathPartRef& platform : joins->GetJoinPartsFromGroupID(group))
            for (uint64_t i = 0; i < platform->NumEnds(); ++i)
            {
                if (!Game::PathsLib::PathEdit::IsRidePlatformEntranceEnd(platform, i))
                    continue;
                PathPartRef a, b;
                const bool ended = Game::PathsLib::PathEdit::FindQueueEnds(platform, *system, a, b, nullptr, nullptr);
                // A usable queue has two different ends. If both are the same part, or one is
                // missing, the booth goes to the platform entrance itself.
                if (ended && a && b && a != b)
                {
                    // One of the two ends may be the platform, a join part. If a is the join part,
                    // b is taken as the far end; otherwise a is.
                    const PathPartRef far = a->PartType() == Game::PathsLib::PathPartType_JoinPart ? b : a;
                    // A far part with a single end carries the booth at its centre, facing against
                    // that end's direction.
                    if (far->NumEnds() == 1)
                        return PathsPushBooth(L, PathsNegated(*far->EndDir(0)), *far->Centre(), far->IsGrounded());
                    // With more ends the booth goes to the first one that does not lead on into
                    // the queue: an end with no neighbour, or with a neighbour that is no queue or
                    // has no path type. An end joined to another queue part is passed over.
                    for (uint64_t j = 0; j < far->NumEnds(); ++j)
                    {
                        PathPartRef next;
                        uint64_t nextEnd = 0;
                        const bool connected = system->GetConnectedPart(far, j, next, nextEnd, nullptr) && next;
                        const Game::PathsLib::PathType* type = connected ? next->GetPathType() : nullptr;
                        if (!connected || !(type && type->bQueue))
                            return PathsPushBooth(L, *far->EndDir(j), *far->EndPos(j), far->IsGrounded());
                    }
                }
                // Reached without a usable queue, and also when each end of the far part leads
                // into more queue. The booth then takes the direction and position of the
                // platform's entrance end.
                return PathsPushBooth(L, *platform->EndDir(i), *platform->EndPos(i), platform->IsGrounded());
            }
    // Only the direction is given here, so scripts recognise this case by the missing position and
    // grounded values.
    const fVector3 forward(0.0f, 0.0f, 1.0f, 0.0f);
    PathsBinding::PushVector(L, &forward);
    return 1;
}

int PathsGetPathMaxElevationChangePerMetre(lua_State* L)
{
    PATHS_METHOD("GetPathMaxElevationChangePerMetre");
    (void)self;
    (void)ctx;
    // A fixed limit that needs neither a path system nor a world: 10 metres of path may rise or
    // fall by 5.8.
    lua_pushnumber(L, 0.58f);
    return 1;
}

// Path editing's detailed trace switch: nothing in the game turns it on.
int PathsGetPathTraceDetailedEditInfo(lua_State* L)
{
    PATHS_METHOD("GetPathTraceDetailedEditInfo");
    (void)self;
    (void)ctx;
    lua_pushboolean(L, false);
    return 1;
}

// Entrance, then exit: the widths by which path editing tells a platform's ends apart.
int PathsGetRidePlatformEntranceAndExitWidth(lua_State* L)
{
    PATHS_METHOD("GetRidePlatformEntranceAndExitWidth");
    (void)self;
    (void)ctx;
    // Scripts get the two numbers in the order entrance 3, exit 4. They are fixed values here, so
    // they have to agree with the widths path editing itself tests for.
    lua_pushnumber(L, 3.0f);
    lua_pushnumber(L, 4.0f);
    return 2;
}

// The "pathresource" record: five text pointers (type, material, ground extrusion, elevated
// extrusion, support) and the inherit flag byte. The "pathtype" record: the kind byte (1 for a
// queue), then the minimum and maximum widths.
constexpr uint64_t kPathsResourceNames = 5;
// The flag follows directly after the five pointers of 8 bytes each: 5 * 8 = 40. A further name in
// the record would move it.
constexpr uint64_t kPathsResourceFlagOffset = 40;
// The kind takes only byte 0; the first float starts at the next multiple of 4, and the second
// follows 4 bytes later.
constexpr uint64_t kPathsTypeMinWidthOffset = 4;
constexpr uint64_t kPathsTypeMaxWidthOffset = 8;

// Starts as no queue with zero widths and is filled only when the resource was found.
struct PathsTypeRecord
{
    bool queue = false;
    float minWidth = 0.0f;
    float maxWidth = 0.0f;
};

// The data of "<name>:<extension>" in the set while a reference holds it; false when not loaded.
template <class Visit>
bool PathsVisitResource(ResourceContext* set, const char* name, const char* extension, const Visit& visit)
{
    // A missing or empty name is refused before a key is built, since ":pathtype" alone would name
    // nothing.
    if (!set || !name || !name[0])
        return false;
    // The key is the name, a colon and the kind of record: a type named "a" is looked up as
    // "a:pathtype".
    fStringA key(name);
    key.AppendCString(":");
    key.AppendCString(extension);
    ResourceReference reference{key, set};
    const void* data = reference.Data();
    // visit never runs without data, so what the caller prepared keeps its initial values when
    // this returns false.
    if (!data)
        return false;
    visit(static_cast<const uint8_t*>(data));
    return true;
}

bool PathsReadType(ResourceContext* set, const char* name, PathsTypeRecord& out)
{
    return PathsVisitResource(set, name, "pathtype", [&](const uint8_t* data) {
        // Only the value 1 is a queue; any other kind byte reads as an ordinary path.
        out.queue = data[0] == 1;
        // The floats are copied bytewise because the record arrives as plain bytes, and reading
        // them through a float pointer would break the language's aliasing rules.
        std::memcpy(&out.minWidth, data + kPathsTypeMinWidthOffset, sizeof(float));
        std::memcpy(&out.maxWidth, data + kPathsTypeMaxWidthOffset, sizeof(float));
    });
}

// Expects the result table on top of the stack and leaves it there, as do the two helpers below.
void PathsSetTypeFields(lua_State* L, const PathsTypeRecord& type)
{
    lua_pushboolean(L, type.queue);
    lua_setfield(L, -2, "bQueue");
}

void PathsSetWidths(lua_State* L, const PathsTypeRecord& type)
{
    lua_pushnumber(L, type.minWidth);
    lua_setfield(L, -2, "nMinWidth");
    lua_pushnumber(L, type.maxWidth);
    lua_setfield(L, -2, "nMaxWidth");
}

void PathsSetText(lua_State* L, const char* key, const char* text)
{
    // A record may leave a name out. Its key then stays absent and reads as nil in the script.
    if (!text)
        return;
    lua_pushstring(L, text);
    lua_setfield(L, -2, key);
}

// Reads two records in turn: the path resource, then the path type its first name points to. Both
// have to be loaded; if either is missing the script gets no result, never a half-filled table.
int PathsGetPathResourceData(lua_State* L)
{
    PATHS_METHOD("GetPathResourceData");
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    ResourceContext* set = self->GetResourceSet();
    const char* names[kPathsResourceNames] = {};
    bool inherit = false;
    if (!PathsVisitResource(set, name, "pathresource", [&](const uint8_t* data) {
            // Copies all five pointers at once, 40 bytes; the array has the same order as the
            // record, which the indices below rely on.
            std::memcpy(names, data, sizeof(names));
            inherit = data[kPathsResourceFlagOffset] != 0;
        }))
        return 0;
    PathsTypeRecord type;
    // A resource without a type name fails here too, because a null name is refused.
    if (!PathsReadType(set, names[0], type))
        return 0;
    // Room for nine keys: the queue and inherit flags, two widths and five names.
    lua_createtable(L, 0, 9);
    PathsSetTypeFields(L, type);
    lua_pushboolean(L, inherit);
    lua_setfield(L, -2, "bCanInheritMaterial");
    PathsSetWidths(L, type);
    PathsSetText(L, "sPathTypeName", names[0]);
    PathsSetText(L, "sPathMaterialName", names[1]);
    PathsSetText(L, "sGroundedExtrusionName", names[2]);
    PathsSetText(L, "sElevatedExtrusionName", names[3]);
    PathsSetText(L, "sPathSupportName", names[4]);
    return 1;
}

int PathsGetPathTypeResourceData(lua_State* L)
{
    PATHS_METHOD("GetPathTypeResourceData");
    PathsTypeRecord type;
    // The name is a type's own name here, not that of a path resource. A missing argument reads as
    // null and gives no result.
    if (!PathsReadType(self->GetResourceSet(), LuaScript::OptString(ctx, 1, nullptr), type))
        return 0;
    lua_createtable(L, 0, 3);
    PathsSetTypeFields(L, type);
    PathsSetWidths(L, type);
    return 1;
}

// The pending load token, handed out once; no result when there is none.
int PathsCompletePathSystemEntityLoad(lua_State* L)
{
    PATHS_METHOD("CompletePathSystemEntityLoad");
    PathSystemComponentManager* systems = self->PathSystems();
    // Taking the token clears it, so a second call finds -1 unless another load has set one since.
    const int64_t token = systems ? systems->SaveClient().TakePendingLoadToken() : -1;
    if (token == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(token));
    return 1;
}

// Finishes the load of the path systems for a world: the entity manager's request token is parked
// as the pending one, the load is completed with it, and a token still pending afterwards goes
// back to the script. The order of these steps carries the result.
int PathsCompleteWorldSerialisationLoad(lua_State* L)
{
    PATHS_METHOD("CompleteWorldSerialisationLoad");
    const int64_t terrain = PathsBinding::IntegerArgument(ctx, 1);
    PathSystemComponentManager* systems = self->PathSystems();
    // Leaves before the request token is taken, so without path systems it stays with the entity
    // manager.
    if (!systems)
        return 0;
    Entity::EntityManagerImpl* entities = self->Entities();
    // -1 stands for no token, both here and in the pending slot.
    const int64_t token = entities ? int64_t(entities->TakeRequestToken()) : -1;
    // Set before the load is completed, so that the load finds it there and may take it.
    systems->SaveClient().SetPendingLoadToken(token);
    systems->CompleteWorldSerialisationLoad(EntityID(terrain), token);
    // Whoever takes the token first gets it. If it was taken during the load, this reads -1 and
    // the script gets nothing, so a token is not answered twice.
    const int64_t pending = systems->SaveClient().TakePendingLoadToken();
    if (pending == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(pending));
    return 1;
}

// The names scripts call on the paths class. Each one repeats the label given to PATHS_METHOD in
// its function, which the error messages use, so the two have to change together.
const ::LuaScript::MethodEntry kPathsMethods[] = {
    {"SetPrimaryPathSystemEntityID", &PathsSetPrimaryPathSystemEntityID},
    {"GetPrimaryPathSystemEntityID", &PathsGetPrimaryPathSystemEntityID},
    {"UpdatePathEditContext", &PathsUpdatePathEditContext},
    {"IsCommittedPart", &PathsIsCommittedPart},
    {"GetPathPartFromRay", &PathsGetPathPartFromRay},
    {"GetPathPartFromRayAgainstChangelistAddedParts", &PathsGetPathPartFromRayAgainstChangelistAddedParts},
    {"GetPathPartFromNearRay", &PathsGetPathPartFromNearRay},
    {"GetPathSoundsFromChangeList", &PathsGetPathSoundsFromChangeList},
    {"CreateSegmentSingleTile", &PathsCreateSegmentSingleTile},
    {"CreateSegmentOneEndedTile", &PathsCreateSegmentOneEndedTile},
    {"CreateSegmentCurve", &PathsCreateSegmentCurve},
    {"CreateSegmentCopy", &PathsCreateSegmentCopy},
    {"CreateSegmentWithRemovedEnd", &PathsCreateSegmentWithRemovedEnd},
    {"CreateSegmentWithChangedEnd", &PathsCreateSegmentWithChangedEnd},
    {"SetVoxelTerrainForPathSystem", &PathsSetVoxelTerrainForPathSystem},
    {"CreateChangeList", &PathsCreateChangeList},
    {"GetJunctionJoinEntityUpHierarchy", &PathsGetJunctionJoinEntityUpHierarchy},
    {"GetJunctionJoinChangelistForEntity", &PathsGetJunctionJoinChangelistForEntity},
    {"GetRemoveJunctionJoinChangelistForGroupID", &PathsGetRemoveJunctionJoinChangelistForGroupID},
    {"GetJoinPartsFromGroupID", &PathsGetJoinPartsFromGroupID},
    {"GetPathJoinPartGroupIDFromEntityID", &PathsGetPathJoinPartGroupIDFromEntityID},
    {"CreateSegmentedReplacement", &PathsCreateSegmentedReplacement},
    {"TryCreateJunctionOnPart", &PathsTryCreateJunctionOnPart},
    {"TryCreateGroupJunctionOnPart", &PathsTryCreateGroupJunctionOnPart},
    {"TryCreatePlazaFill", &PathsTryCreatePlazaFill},
    {"FindPotentialJoinPart", &PathsFindPotentialJoinPart},
    {"TestForQueueLoop", &PathsTestForQueueLoop},
    {"GetRideEntranceBoothPlacementData", &PathsGetRideEntranceBoothPlacementData},
    {"GetPathMaxElevationChangePerMetre", &PathsGetPathMaxElevationChangePerMetre},
    {"GetPathTraceDetailedEditInfo", &PathsGetPathTraceDetailedEditInfo},
    {"GetRidePlatformEntranceAndExitWidth", &PathsGetRidePlatformEntranceAndExitWidth},
    {"GetPathResourceData", &PathsGetPathResourceData},
    {"GetPathTypeResourceData", &PathsGetPathTypeResourceData},
    {"CompletePathSystemEntityLoad", &PathsCompletePathSystemEntityLoad},
    {"CompleteWorldSerialisationLoad", &PathsCompleteWorldSerialisationLoad},
};

// Scripts compare these with the numbers that a part's PartType and JoinPartType return, which are
// the engine's enum values pushed unchanged. A value changed there has to be changed here as well.
const ::LuaScript::IntegerConstant kPathsConstants[] = {
    {"PathPartType_SplineSegment", 0},         {"PathPartType_Plaza", 1},
    {"PathPartType_JoinPart", 2},              {"PathJoinPartType_None", 0},
    {"PathJoinPartType_ParkEntrance", 1},      {"PathJoinPartType_FacilityJoin", 2},
    {"PathJoinPartType_RideEntranceBooth", 3}, {"PathJoinPartType_RidePlatform", 4},
};
} // namespace

namespace Game::LuaScript::API
{
// Makes three classes known to the state, not only this one: parts and change lists reach scripts
// as results of these methods and need classes of their own.
void Paths::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Paths>(stateHandle->State());
    ::LuaScript::PreloadModule<IPathPart>(stateHandle->State());
    ::LuaScript::PreloadModule<PathChangeList>(stateHandle->State());
}

// Puts this object into the given table under the given name, typed as Paths so that the methods
// below find their self.
void Paths::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Paths>(L, table, name);
}

// Runs on attaching with a context and on detaching with null. Both times the cached managers are
// dropped, as they belong to the world of the earlier context and must not be used with the next
// one.
void Paths::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_systems = nullptr;
    m_joins = nullptr;
    m_spatial = nullptr;
    m_entities = nullptr;
    // Detaching keeps the names: a method called after it still answers with them.
    if (context)
    {
        m_firstSound = fStringA("Path_Placement");
        m_secondSound = fStringA("Path_Placement");
    }
}

// Fills the manager pointers on demand. Every accessor calls it, so it returns at once when the
// lookup is done or no context is attached.
void Paths::Resolve()
{
    if (m_resolved || !m_context)
        return;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    // m_resolved stays false here, so the next call tries again; this covers calls made before the
    // world has its managers.
    if (!managers)
        return;
    // Each lookup gives a general manager pointer; the cast to the concrete class yields null if
    // the manager is missing or of another class, and every user tests for that.
    m_systems = dynamic_cast<PathSystemComponentManager*>(FindGameManager_PathSystem(*managers));
    m_joins = dynamic_cast<PathJoinPartComponentManager*>(FindGameManager_PathJoinPart(*managers));
    m_spatial = dynamic_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(*managers));
    if (auto* world = static_cast<World*>(m_context->FindService(World::kServiceTypeId)))
        m_entities = world->GetEntityManager();
    // The path system manager alone decides. Until it is there each call repeats all the lookups;
    // afterwards the other pointers stay as found, null ones included, until the next Initialise.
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

SpatialDatabase* Paths::Spatial()
{
    Resolve();
    return m_spatial;
}

Entity::EntityManagerImpl* Paths::Entities()
{
    Resolve();
    return m_entities;
}

// Looked up on every call and not cached, because scripts can change the primary entity at any
// time. Null without a manager or when the primary id names no path system.
PathSystem* Paths::PrimarySystem()
{
    PathSystemComponentManager* systems = PathSystems();
    return systems ? systems->GetPathSystem(systems->GetPrimaryPathSystemEntityID()) : nullptr;
}
} // namespace Game::LuaScript::API

// Constants go into the same class table as the methods, so scripts read both from one place.
void LuaScript::ClassInfo<PathsAPI>::Register(lua_State* L)
{
    CreateClassTable<PathsAPI>(L);
    SetMethods(L, kPathsMethods);
    SetIntegerConstants(L, kPathsConstants);
}
