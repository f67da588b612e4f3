// The rides script class: flat ride tokens (made, looked up, loaded at once) and the ride logic's
// station, train, group and route calls, each one call of the station guest list, the Ride or the
// GuestOnNavSpline manager. Only the group-id array reader raises errors of its own.
#include "Src/Game/Script/RidesAPI.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Rides/RideJoinParts.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <new>
#include <vector>

using namespace Kestro::Lua;
using Game::Rides::FlatRideEditToken;
using Game::Rides::RideEntranceExitEditToken;
using Game::Rides::RideStationEditToken;
using RidesAPI = Game::LuaScript::API::Rides;
namespace RidesPB = Game::LuaScript::API::PathsScript;

// Gives scripts the flat ride edits and the station, train, group and route calls of running
// rides. For an edit, a script makes or looks up a FlatRideEditToken and passes it with an
// UndoOperationsHierarchy; the add, move and remove functions turn the pair into operations on
// that hierarchy. The ride logic calls read their arguments and forward to a manager, doing
// nothing or answering with a default when the world lacks it. Resolve() finds the managers
// together on first use and Initialise forgets them. Tokens are reference counted, and the collect
// functions near the end give references back.
#define RIDES_API_METHOD(method) KESTRO_SCRIPT_METHOD(RidesAPI, "Game::LuaScript::API::Rides", method)

namespace
{
EntityID RidesEntityArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return EntityID(RidesPB::IntegerArgument(ctx, i));
}

// Returns a copy, so the result does not depend on the script's object staying alive. A missing
// argument means the identity transform.
fTransformQ RidesTransformArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const fTransformQ* given = ::LuaScript::OptObject<fTransformQ>(ctx, i);
    return given ? *given : Game::Rides::IdentityTransform();
}

// The token of argument i, or "<method>: Not provided a FlatRideEditToken (<i>)".
FlatRideEditToken* RequireFlatRideToken(const ::LuaScript::ArgumentContext& ctx, int i)
{
    FlatRideEditToken* token = ::LuaScript::OptObject<FlatRideEditToken>(ctx, i);
    if (!token)
        RidesPB::RaiseMissing(ctx, "a FlatRideEditToken", i);
    return token;
}

// Needs no manager: the token is built from a name, empty when left out, and a transform. Making
// one adds nothing to the world or to an undo list.
int RidesCreateFlatRideEditToken(lua_State* L)
{
    RIDES_API_METHOD("CreateFlatRideEditToken");
    (void)self;
    const fStringA name(::LuaScript::OptString(ctx, 1, ""));
    fRefHandle<FlatRideEditToken> token(new (std::nothrow) FlatRideEditToken(name, RidesTransformArgument(ctx, 2)));
    Game::LuaScript::API::RidesScript::PushCounted(L, token.Get());
    return 1;
}

int RidesGetFlatRideEditToken(lua_State* L)
{
    RIDES_API_METHOD("GetFlatRideEditToken");
    Game::Rides::FlatRideComponentManager* flat = self->FlatRides();
    // The entity argument is read only when there is a flat ride manager; otherwise the reference
    // is empty and PushCounted is given null.
    const Game::Rides::FlatRideTokenRef token = flat ? flat->GetFlatRideEditToken(RidesEntityArgument(ctx, 1)) : nullptr;
    Game::LuaScript::API::RidesScript::PushCounted(L, token.Get());
    return 1;
}

// The index is fixed because add, move and remove all take the hierarchy as their first argument.
Game::Editors::UndoOperationsHierarchy* RequireRidesHierarchy(const ::LuaScript::ArgumentContext& ctx)
{
    auto* hierarchy = ::LuaScript::OptObject<Game::Editors::UndoOperationsHierarchy>(ctx, 1);
    if (!hierarchy)
        RidesPB::RaiseMissing(ctx, "an UndoOperationsHierarchy", 1);
    return hierarchy;
}

// The edit operations take the manager by reference, so its absence raises here, where the lookups
// and load calls just answer with a default.
Game::Rides::FlatRideComponentManager* RequireFlatRides(RidesAPI* self, const ::LuaScript::ArgumentContext& ctx)
{
    Game::Rides::FlatRideComponentManager* flat = self->FlatRides();
    if (!flat)
        RidesPB::Raise(ctx.state, "Game::LuaScript::API::Rides: the world has no flat rides");
    return flat;
}

// The add or move of a flat ride as a composite of the ride's operation and its join part, centred
// on the two: moving the composite moves the ride and re-joins its gates' paths together. An add
// gives the token its join-part group once; a move never does.
template <class Operation>
int RidesEditFlatRide(lua_State* L, const ::LuaScript::ArgumentContext& ctx, RidesAPI* self, bool add)
{
    // The checks that can raise come first, so a bad call creates no move object and uses up no
    // join-part group id.
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireRidesHierarchy(ctx);
    FlatRideEditToken* token = RequireFlatRideToken(ctx, 2);
    Game::Rides::FlatRideComponentManager* flat = RequireFlatRides(self, ctx);
    // May be null. The ride can still be added or moved then; no group id is taken and the join
    // part is requested with a null source.
    Game::PathsLib::PathJoinPartComponentManager* joins = self->JoinParts();
    Game::Editors::CompositeMoveObject* composite = hierarchy->CreateCompositeMoveObject();
    fRefHandle<Operation> operation(new (std::nothrow) Operation(*flat, *token));
    if (!composite || !operation)
    {
        // An explicit nil keeps the result count at one when the composite or the operation could
        // not be made.
        lua_pushnil(L);
        return 1;
    }
    composite->AddChild(hierarchy->CreateOperationMoveObject(operation.Get()));
    // -1 marks a token without a join-part group. A first add might take group 12 and store it;
    // adding the same token again finds 12 and keeps it. This has to come before the source below,
    // which is built with the id.
    if (add && token->Id() == -1 && joins)
        token->SetId(int64_t(joins->TakeGroupID()));
    fRefHandle<Game::PathsLib::PathJoinPartSource> source;
    // The gate shapes are worked out from the token as it stands now, so the token's transform and
    // gates must be up to date before the call.
    if (joins)
        source.Reset(new (std::nothrow) Game::Rides::StationJoinPartSource(
            EntityID(token->Id()), token->rideEntity, Game::Rides::StationGateJoinShapes(*joins, *token)));
    // A null result is accepted: the composite then holds the ride's own move object alone.
    if (Game::Editors::MoveObjectBase* joinPart =
            hierarchy->CreatePathJoinPartMoveObject(joins, source.Get(), token->noSupportBase != 0))
        composite->AddChild(joinPart);
    // Must follow both AddChild calls, as a child added later would not count towards the centre.
    composite->CentreOnChildren();
    Game::LuaScript::API::EditorsScript::PushMoveObject(L, composite);
    return 1;
}

int RidesAddFlatRide(lua_State* L)
{
    RIDES_API_METHOD("AddFlatRide");
    return RidesEditFlatRide<Game::Rides::AddFlatRideOperation>(L, ctx, self, true);
}

int RidesMoveFlatRide(lua_State* L)
{
    RIDES_API_METHOD("MoveFlatRide");
    return RidesEditFlatRide<Game::Rides::MoveFlatRideOperation>(L, ctx, self, false);
}

// The ride's junction joins go in the hierarchy's general path change list (only when it has a
// join-part group and the hierarchy has that list), its removal in the group list.
int RidesRemoveFlatRide(lua_State* L)
{
    RIDES_API_METHOD("RemoveFlatRide");
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireRidesHierarchy(ctx);
    FlatRideEditToken* token = RequireFlatRideToken(ctx, 2);
    Game::Rides::FlatRideComponentManager* flat = RequireFlatRides(self, ctx);
    Game::PathsLib::PathJoinPartComponentManager* joins = self->JoinParts();
    Game::PathsLib::PathChangeList* general = hierarchy->GetGeneralPathChangeList();
    // -1 means the token never got a join-part group, so there are no junction joins to look for.
    if (token->Id() != -1 && joins && general)
    {
        // The general list is passed in as the list to build on, and the outcome is set back on
        // the hierarchy. An empty outcome leaves the hierarchy's path lists alone.
        const Game::PathsLib::PathChangeListRef removal = Game::PathsLib::CreateRemoveJunctionJoinChangeList(
            *joins, EntityID(token->Id()), Game::PathsLib::PathChangeListRef(general));
        if (removal)
            hierarchy->SetPathChangeList(*removal);
    }
    // Made whether or not any joins were dealt with above, so a ride without a join-part group is
    // removed too.
    fRefHandle<Game::Rides::RemoveFlatRideOperation> operation(new (std::nothrow) Game::Rides::RemoveFlatRideOperation(*flat, *token));
    if (operation)
        hierarchy->AddGroupOperation(operation.Get());
    return 0;
}

int RidesGetRideIDForToken(lua_State* L)
{
    RIDES_API_METHOD("GetRideIDForToken");
    (void)self;
    const FlatRideEditToken* token = RequireFlatRideToken(ctx, 1);
    // A token without a ride returns no values at all, which a script reads as nil, so it cannot
    // be mistaken for an id of 0.
    if (token->rideEntity == kNoEntity)
        return 0;
    lua_pushinteger(L, lua_Integer(token->rideEntity));
    return 1;
}

// The ride's spatial database entities by their paths below the ride; paths that name no entity
// stay out of the table.
int RidesGetFlatRideSpatialEntities(lua_State* L)
{
    RIDES_API_METHOD("GetFlatRideSpatialEntities");
    const EntityID ride = RidesEntityArgument(ctx, 1);
    // Created before the tests below, so each return hands back a table, if only an empty one. The
    // sizes reserve room for the three string keys and no array part.
    lua_createtable(L, 0, 3);
    World* world = self->GetWorld();
    if (!world || ride == kNoEntity)
        return 1;
    for (const char* path : {"SpatialDatabase", "Entrance/SpatialDatabase", "Exit/SpatialDatabase"})
    {
        // The path doubles as the table key. If a ride has no exit database, the table holds
        // "SpatialDatabase" and "Entrance/SpatialDatabase", and reading "Exit/SpatialDatabase"
        // gives nil.
        const EntityID found = world->FindEntityByPath(ride, path);
        if (found == kNoEntity)
            continue;
        lua_pushinteger(L, lua_Integer(found));
        // The table sits at -2, under the id. The call pops the id, which leaves the table on top
        // for the next path and for the return.
        lua_setfield(L, -2, path);
    }
    return 1;
}

int RidesDebugLoadFlatRide(lua_State* L)
{
    RIDES_API_METHOD("Debug_LoadFlatRide");
    FlatRideEditToken* token = RequireFlatRideToken(ctx, 1);
    Game::Rides::FlatRideComponentManager* flat = self->FlatRides();
    // Loads straight through the manager with a default saved state, and no undo list is involved.
    // LoadRide only reports success; the id is then read from the token. Failure or a missing
    // manager gives 0, where GetRideIDForToken would return nothing.
    const bool loaded = flat && flat->LoadRide(*token, Game::Rides::FlatRideSavedState{});
    lua_pushinteger(L, loaded ? lua_Integer(token->rideEntity) : 0);
    return 1;
}

int RidesIsLoadComplete(lua_State* L)
{
    RIDES_API_METHOD("IsLoadComplete");
    Game::Rides::FlatRideComponentManager* flat = self->FlatRides();
    Game::Rides::RideStationComponentManager* stations = self->Stations();
    // Both managers must have no creations pending. A missing manager counts as finished, so a
    // script waiting on this in a world without rides is not held up for ever.
    lua_pushboolean(L, (!flat || flat->PendingCreationCount() == 0) && (!stations || stations->PendingCreationCount() == 0));
    return 1;
}

int RidesOnTrainArrivedAtStation(lua_State* L)
{
    RIDES_API_METHOD("OnTrainArrivedAtStation");
    const EntityID station = RidesEntityArgument(ctx, 1);
    const EntityID train = RidesEntityArgument(ctx, 2);
    if (auto* list = self->GuestList())
    {
        // The guest list is updated first and the message posted after it; the leaving call below
        // keeps the same order.
        list->OnTrainArrivedAtStation(station, train);
        // The ride's excitement and gate records learn of the train from this message.
        list->PostTrainInStation(station, train, Game::Rides::TrainInStationMessage::kArriving);
    }
    return 0;
}

int RidesOnTrainLeftStation(lua_State* L)
{
    RIDES_API_METHOD("OnTrainLeftStation");
    const EntityID station = RidesEntityArgument(ctx, 1);
    if (auto* list = self->GuestList())
    {
        // The script names only the station, so the train comes from the station's record. It is
        // read before OnTrainLeftStation, since the record cannot be relied on to name the train
        // afterwards. A station without a record gives kNoEntity, and the message is posted with
        // that.
        Game::Rides::StationRecord before;
        const EntityID train = list->GetStation(station, before) ? before.train : kNoEntity;
        list->OnTrainLeftStation(station);
        list->PostTrainInStation(station, train, Game::Rides::TrainInStationMessage::kLeaving);
    }
    return 0;
}

// The guest array rule of group removal: n entries for a table of length n, read in order until
// the first that is not a positive integer; that one and all later ones stay 0. Never raises.
std::vector<EntityID> RidesGuestArray(const ::LuaScript::ArgumentContext& ctx, int i)
{
    std::vector<EntityID> out;
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    // A missing argument or one that is not a table gives an empty list, not an error.
    if (!index || lua_type(ctx.state, index) != LUA_TTABLE)
        return out;
    // Filled up front so that the result keeps the table's length even if reading stops early. The
    // table {5, 7, "x", 9} gives 5, 7, 0, 0: the third entry ends the loop and 9 is not read.
    out.assign(size_t(luaL_len(ctx.state, index)), kNoEntity);
    for (size_t k = 0; k < out.size(); ++k)
    {
        lua_rawgeti(ctx.state, index, lua_Integer(k + 1));
        int isInteger = 0;
        // The type test is needed because lua_tointegerx also converts strings. With it the string
        // "7" ends the list, while the number 7.0 is taken as 7.
        const lua_Integer v = lua_type(ctx.state, -1) == LUA_TNUMBER ? lua_tointegerx(ctx.state, -1, &isInteger) : 0;
        // Popped before the test below, so the stack is level whether the loop goes on or breaks.
        lua_pop(ctx.state, 1);
        if (!isInteger || v <= 0)
            break;
        out[k] = EntityID(v);
    }
    return out;
}

// The group ids of a table argument, or the array's error before anything changes.
std::vector<uint32_t> RidesGroupArray(const ::LuaScript::ArgumentContext& ctx, int i)
{
    std::vector<uint32_t> out;
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    // As with guests, no table means an empty list; only the entries of a real table can raise.
    if (!index || lua_type(ctx.state, index) != LUA_TTABLE)
        return out;
    out.resize(size_t(luaL_len(ctx.state, index)));
    for (size_t k = 0; k < out.size(); ++k)
    {
        lua_rawgeti(ctx.state, index, lua_Integer(k + 1));
        // Stricter than the guest array: a wrong entry raises instead of ending the list. Testing
        // the type also turns away numeric strings such as "3", and a nil inside the measured
        // length.
        if (lua_type(ctx.state, -1) != LUA_TNUMBER)
            RidesPB::Raise(ctx.state, "Array of GroupIDs contains non-numeric value");
        int isInteger = 0;
        lua_Integer v = lua_tointegerx(ctx.state, -1, &isInteger);
        // A number with a fraction is cut towards zero instead of refused: 3.7 has no exact
        // integer form, so it is read again as a float and becomes 3. By the same rule -0.5
        // becomes 0 and passes the negative test.
        if (!isInteger)
            v = lua_Integer(lua_tonumber(ctx.state, -1));
        lua_pop(ctx.state, 1);
        if (v < 0)
            RidesPB::Raise(ctx.state, "Array of GroupIDs contains negative value");
        // Compared at the 32 bits in which the id is stored, because all bits set is the null
        // group there. The script value 4294967295 is the plain case.
        if (uint32_t(v) == 0xFFFFFFFFu)
            RidesPB::Raise(ctx.state, "Array of GroupIDs contains null GroupID");
        out[k] = uint32_t(v);
    }
    return out;
}

int RidesRemoveGroupFromRideStation(lua_State* L)
{
    RIDES_API_METHOD("RemoveGroupFromRideStation");
    const EntityID station = RidesEntityArgument(ctx, 1);
    const uint32_t group = uint32_t(RidesPB::IntegerArgument(ctx, 2));
    // A malformed guest table does not stop the call; the manager gets whatever list came out,
    // possibly empty or ending in zeros.
    const std::vector<EntityID> guests = RidesGuestArray(ctx, 3);
    if (auto* list = self->GuestList())
        list->RemoveGroupFromRideStation(station, group, guests);
    return 0;
}

int RidesRemoveAllGroupsFromRide(lua_State* L)
{
    RIDES_API_METHOD("RemoveAllGroupsFromRide");
    const EntityID ride = RidesEntityArgument(ctx, 1);
    // Read before the manager is tested, so a malformed group table raises even in a world without
    // a guest list.
    const std::vector<uint32_t> groups = RidesGroupArray(ctx, 2);
    if (auto* list = self->GuestList())
        list->RemoveAllGroupsFromRide(ride, groups);
    return 0;
}

// Argument 3 is the guest's place at the station; the train and the seat taken come back, or
// nothing when no train is there to board.
int RidesTryAddGuestToTrain(lua_State* L)
{
    RIDES_API_METHOD("TryAddGuestToTrain");
    // Argument 1 is not read; the station and the place are arguments 2 and 3.
    const EntityID station = RidesEntityArgument(ctx, 2);
    const EntityID place = RidesEntityArgument(ctx, 3);
    auto* list = self->GuestList();
    // Without a guest list the pair is filled with kNoEntity, so that case leaves by the same exit
    // as a station with no train.
    const std::pair<EntityID, EntityID> taken = list ? list->TryAddGuestToTrain(station, place)
                                                     : std::pair<EntityID, EntityID>(kNoEntity, kNoEntity);
    // The train alone decides whether the guest boarded; the seat is passed on untested.
    if (taken.first == kNoEntity)
        return 0;
    lua_pushinteger(L, lua_Integer(taken.first));
    lua_pushinteger(L, lua_Integer(taken.second));
    return 2;
}

// Argument 3 is the guest's seat; the station and place it goes back to (0, 0 for none).
int RidesRemoveGuestFromTrain(lua_State* L)
{
    RIDES_API_METHOD("RemoveGuestFromTrain");
    // Argument 1 is not read here either, which keeps the positions in line with
    // TryAddGuestToTrain.
    const EntityID train = RidesEntityArgument(ctx, 2);
    const EntityID seat = RidesEntityArgument(ctx, 3);
    auto* list = self->GuestList();
    const std::pair<EntityID, EntityID> back = list ? list->RemoveGuestFromTrain(train, seat)
                                                    : std::pair<EntityID, EntityID>(kNoEntity, kNoEntity);
    // Two values are pushed in either case, so a script has to compare with 0 here, while after
    // TryAddGuestToTrain it tests for nil.
    lua_pushinteger(L, lua_Integer(back.first));
    lua_pushinteger(L, lua_Integer(back.second));
    return 2;
}

int RidesOnGuestOnRideDeleted(lua_State* L)
{
    RIDES_API_METHOD("OnGuestOnRideDeleted");
    const EntityID ride = RidesEntityArgument(ctx, 1);
    const EntityID guest = RidesEntityArgument(ctx, 2);
    if (auto* list = self->GuestList())
        list->OnGuestOnRideDeleted(ride, guest);
    return 0;
}

int RidesGroupFinishedRide(lua_State* L)
{
    RIDES_API_METHOD("GroupFinishedRide");
    const EntityID ride = RidesEntityArgument(ctx, 1);
    const uint32_t group = uint32_t(RidesPB::IntegerArgument(ctx, 2));
    if (auto* list = self->GuestList())
        list->GroupFinishedRide(ride, group);
    return 0;
}

int RidesGetGuestTeleportPointTransform(lua_State* L)
{
    RIDES_API_METHOD("GetGuestTeleportPointTransform");
    const EntityID ride = RidesEntityArgument(ctx, 1);
    // May be null, and the script then gets the identity transform rather than nil, so it can use
    // the result without a test.
    Game::Rides::RideComponentManager* rides = self->RideManager();
    ::LuaScript::PushTransformQ(L, rides ? rides->GetGuestTeleportPointTransform(ride) : Game::Rides::IdentityTransform());
    return 1;
}

int RidesSetRouteType(lua_State* L)
{
    RIDES_API_METHOD("SetRouteType");
    const EntityID guest = RidesEntityArgument(ctx, 1);
    // The number is not checked against the RouteType constants here; whatever the script sends
    // reaches the manager.
    const int32_t type = int32_t(RidesPB::IntegerArgument(ctx, 2));
    Game::Rides::GuestOnNavSplineComponentManager* routes = self->Routes();
    // False stands both for a missing manager and for a route type the manager did not set.
    lua_pushboolean(L, routes && routes->SetRouteType(guest, type));
    return 1;
}

int RidesSetWalkSpeed(lua_State* L)
{
    RIDES_API_METHOD("SetWalkSpeed");
    const EntityID guest = RidesEntityArgument(ctx, 1);
    const float speed = RidesPB::NumberArgument(ctx, 2);
    // Nothing is returned, so a script cannot tell a speed that was passed on from a world without
    // this manager.
    if (Game::Rides::GuestOnNavSplineComponentManager* routes = self->Routes())
        routes->SetWalkSpeed(guest, speed);
    return 0;
}

int RidesGetStations(lua_State* L)
{
    RIDES_API_METHOD("GetStations");
    Game::Rides::RideComponentManager* rides = self->RideManager();
    // The other branch is a temporary vector, so the conditional yields a vector of its own and
    // the ids are pushed from that. Without a manager the script gets an empty table, not nil, and
    // can loop over it at once.
    Game::LuaScript::API::RidesScript::PushEntityIds(L, rides ? rides->Record(RidesEntityArgument(ctx, 1)).stations : std::vector<EntityID>());
    return 1;
}

int RidesGetTrains(lua_State* L)
{
    RIDES_API_METHOD("GetTrains");
    Game::Rides::RideComponentManager* rides = self->RideManager();
    Game::LuaScript::API::RidesScript::PushEntityIds(L, rides ? rides->Record(RidesEntityArgument(ctx, 1)).trains : std::vector<EntityID>());
    return 1;
}

// The names scripts call, each tied to its function. They repeat the strings given to
// RIDES_API_METHOD, so a rename has to change both.
const ::LuaScript::MethodEntry kRidesMethods[] = {
    {"CreateFlatRideEditToken", &RidesCreateFlatRideEditToken},
    {"GetFlatRideEditToken", &RidesGetFlatRideEditToken},
    {"AddFlatRide", &RidesAddFlatRide},
    {"RemoveFlatRide", &RidesRemoveFlatRide},
    {"MoveFlatRide", &RidesMoveFlatRide},
    {"GetRideIDForToken", &RidesGetRideIDForToken},
    {"GetFlatRideSpatialEntities", &RidesGetFlatRideSpatialEntities},
    {"Debug_LoadFlatRide", &RidesDebugLoadFlatRide},
    {"IsLoadComplete", &RidesIsLoadComplete},
    {"OnTrainArrivedAtStation", &RidesOnTrainArrivedAtStation},
    {"OnTrainLeftStation", &RidesOnTrainLeftStation},
    {"RemoveGroupFromRideStation", &RidesRemoveGroupFromRideStation},
    {"RemoveAllGroupsFromRide", &RidesRemoveAllGroupsFromRide},
    {"TryAddGuestToTrain", &RidesTryAddGuestToTrain},
    {"RemoveGuestFromTrain", &RidesRemoveGuestFromTrain},
    {"OnGuestOnRideDeleted", &RidesOnGuestOnRideDeleted},
    {"GroupFinishedRide", &RidesGroupFinishedRide},
    {"GetGuestTeleportPointTransform", &RidesGetGuestTeleportPointTransform},
    {"SetRouteType", &RidesSetRouteType},
    {"SetWalkSpeed", &RidesSetWalkSpeed},
    {"GetStations", &RidesGetStations},
    {"GetTrains", &RidesGetTrains},
};

// The values SetRouteType takes, under names for scripts. They are taken from the C++ constants,
// so the two sides cannot drift apart.
const ::LuaScript::IntegerConstant kRidesRouteTypes[] = {
    {"RouteType_NoRoute", Game::Rides::RouteType_NoRoute},
    {"RouteType_EntranceToTarget", Game::Rides::RouteType_EntranceToTarget},
    {"RouteType_TargetToExit", Game::Rides::RouteType_TargetToExit},
};
} // namespace

namespace Game::LuaScript::API
{
// Loads the two token classes as well as the API's own. The gate token class is loaded by
// RideStation::RegisterModule.
void Rides::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Rides>(L);
    ::LuaScript::PreloadModule<FlatRideEditToken>(L);
    ::LuaScript::PreloadModule<RideStationEditToken>(L);
}

void Rides::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Rides>(L, table, name); }

// The cached pointers belong to the earlier context, so they are cleared together with the flag
// that guards them. A manager added to Resolve() must be cleared here too, or it could outlast its
// world.
void Rides::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_rides = nullptr;
    m_flatRides = nullptr;
    m_guestList = nullptr;
    m_routes = nullptr;
    m_stations = nullptr;
    m_joinParts = nullptr;
    m_world = nullptr;
}

void Rides::Resolve()
{
    // Without a context or its manager set the flag stays false and the next accessor call tries
    // again. Once the set is found the lookup is not repeated, and a manager that was missing
    // stays null until Initialise runs again.
    if (m_resolved || !m_context)
        return;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    if (!managers)
        return;
    // Each lookup stands alone: a manager that is missing, or of another class than expected,
    // leaves just its own pointer null.
    m_rides = dynamic_cast<Game::Rides::RideComponentManager*>(FindComponentManagerByName(*managers, "Ride"));
    m_flatRides = dynamic_cast<Game::Rides::FlatRideComponentManager*>(FindComponentManagerByName(*managers, "FlatRide"));
    m_guestList =
        dynamic_cast<Game::Rides::StationGuestListComponentManager*>(FindComponentManagerByName(*managers, "StationGuestList"));
    m_routes =
        dynamic_cast<Game::Rides::GuestOnNavSplineComponentManager*>(FindComponentManagerByName(*managers, "GuestOnNavSpline"));
    m_stations = dynamic_cast<Game::Rides::RideStationComponentManager*>(FindComponentManagerByName(*managers, "RideStation"));
    m_joinParts = dynamic_cast<Game::PathsLib::PathJoinPartComponentManager*>(FindComponentManagerByName(*managers, "PathJoinPart"));
    // The world is a service of the context, not a component manager. It is fetched only after the
    // manager set was found, so GetWorld() is null without that set.
    m_world = static_cast<World*>(m_context->FindService(World::kServiceTypeId));
    m_resolved = true;
}

// Each accessor resolves first, so callers need no set-up order and can call any of them first.
// The result may be null, and callers have to allow for that.
#define RIDES_API_ACCESSOR(Type, Name, member) \
    Type* Rides::Name()                        \
    {                                          \
        Resolve();                             \
        return member;                         \
    }
RIDES_API_ACCESSOR(Game::Rides::RideComponentManager, RideManager, m_rides)
RIDES_API_ACCESSOR(Game::Rides::FlatRideComponentManager, FlatRides, m_flatRides)
RIDES_API_ACCESSOR(Game::Rides::StationGuestListComponentManager, GuestList, m_guestList)
RIDES_API_ACCESSOR(Game::Rides::GuestOnNavSplineComponentManager, Routes, m_routes)
RIDES_API_ACCESSOR(Game::Rides::RideStationComponentManager, Stations, m_stations)
RIDES_API_ACCESSOR(Game::PathsLib::PathJoinPartComponentManager, JoinParts, m_joinParts)
RIDES_API_ACCESSOR(World, GetWorld, m_world)
#undef RIDES_API_ACCESSOR

namespace RidesScript
{
// Gives back the reference held for the script object in argument 1. The token itself lives on
// while anything else still holds a reference to it.
int CollectFlatRideToken(lua_State* L)
{
    if (auto* token = static_cast<FlatRideEditToken*>(::LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

// ToObjectPointer's result is cast without a check, so this must be used only for objects holding
// a RideStationEditToken pointer. That is why each token class has a collector of its own.
int CollectStationToken(lua_State* L)
{
    if (auto* token = static_cast<RideStationEditToken*>(::LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

int CollectGateToken(lua_State* L)
{
    if (auto* token = static_cast<RideEntranceExitEditToken*>(::LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

// Leaves a new table on top of the stack; an empty list gives an empty table.
void PushEntityIds(lua_State* L, const std::vector<EntityID>& ids)
{
    lua_createtable(L, int(ids.size()), 0);
    for (size_t k = 0; k < ids.size(); ++k)
    {
        lua_pushinteger(L, lua_Integer(ids[k]));
        // Lua arrays start at 1, so ids 40 and 41 end up at indices 1 and 2. The call pops the id,
        // which puts the table back on top.
        lua_rawseti(L, -2, lua_Integer(k + 1));
    }
}

RideStationEditToken* OptStationToken(const ::LuaScript::ArgumentContext& ctx, int i)
{
    // The station class is tried first. If that finds nothing the argument is read as a flat ride
    // token, which converts to its station base, so station calls serve both kinds. Null means it
    // was neither.
    if (RideStationEditToken* station = ::LuaScript::OptObject<RideStationEditToken>(ctx, i))
        return station;
    return ::LuaScript::OptObject<FlatRideEditToken>(ctx, i);
}
} // namespace RidesScript
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<RidesAPI>::Register(lua_State* L)
{
    CreateClassTable<RidesAPI>(L);
    // The route constants and the methods go into the same class table, the one created just
    // above.
    SetIntegerConstants(L, kRidesRouteTypes);
    SetMethods(L, kRidesMethods);
}

// No methods are set for the three token classes: scripts obtain tokens from the API functions and
// hand them back as arguments.
void LuaScript::ClassInfo<FlatRideEditToken>::Register(lua_State* L) { CreateClassTable<FlatRideEditToken>(L); }
void LuaScript::ClassInfo<RideStationEditToken>::Register(lua_State* L) { CreateClassTable<RideStationEditToken>(L); }
void LuaScript::ClassInfo<RideEntranceExitEditToken>::Register(lua_State* L)
{
    CreateClassTable<RideEntranceExitEditToken>(L);
}
