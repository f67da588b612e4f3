// The ride station script class: gate tokens made and read, gate edits appended to an undo change
// list, and the station queries of the RideStation manager. A station without a token answers
// false and 0; missing tokens and change lists raise naming them before anything changes.
#include "Src/Game/Script/RideStationAPI.h"

#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Script/PlacementAPI.h"
#include "Src/Game/Script/RidesAPI.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

#include <new>
#include <type_traits>
#include <strings.h>

using namespace Kestro::Lua;
using Game::Rides::RideEntranceExitEditToken;
using Game::Rides::RideStationComponentManager;
using Game::Rides::RideStationEditToken;
using RideStationAPI = Game::LuaScript::API::RideStation;
namespace StationPB = Game::LuaScript::API::PathsScript;

// Lets scripts inspect a station's gates and edit them through tokens. The macro below opens each
// bound function and supplies `self` and `ctx`; the function then reads its arguments and either
// answers from the station manager or a token, or records an edit. An edit becomes an operation
// built from the manager, the station token and the gate token, and is appended to the caller's
// change list. The manager is found on demand through Stations() and kept until the next
// Initialise, so the queries test it for null while the edits insist on it.
#define RIDE_STATION_METHOD(method) KESTRO_SCRIPT_METHOD(RideStationAPI, "Game::LuaScript::API::RideStation", method)

namespace
{
EntityID StationEntityArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return EntityID(StationPB::IntegerArgument(ctx, i));
}

// Argument 2: "Entrance" or "Exit" in any case, else the access-type error.
uint8_t StationAccessTypeArgument(const ::LuaScript::ArgumentContext& ctx)
{
    // A missing argument gives null, which strcasecmp must not be handed; the null tests send it
    // to the same error as a wrong word.
    const char* text = ::LuaScript::OptString(ctx, 2, nullptr);
    if (text && strcasecmp(text, "Entrance") == 0)
        return Game::Rides::kGateEntrance;
    // Past this test neither word has matched. The error call has to leave by raising, as no value
    // is returned after it.
    if (text && strcasecmp(text, "Exit") == 0)
        return Game::Rides::kGateExit;
    ::LuaScript::ArgumentValueError(ctx, "access type", 2, "'Entrance' or 'Exit'");
}

// Also accepts a flat ride's token, because OptStationToken falls back to that class. The pointer
// is borrowed: no reference is taken for the caller.
RideStationEditToken* RequireStationToken(const ::LuaScript::ArgumentContext& ctx, int i)
{
    RideStationEditToken* station = Game::LuaScript::API::RidesScript::OptStationToken(ctx, i);
    if (!station)
        StationPB::RaiseMissing(ctx, "a RideStationEditToken", i);
    return station;
}

RideEntranceExitEditToken* RequireGateToken(const ::LuaScript::ArgumentContext& ctx, int i)
{
    RideEntranceExitEditToken* gate = ::LuaScript::OptObject<RideEntranceExitEditToken>(ctx, i);
    if (!gate)
        StationPB::RaiseMissing(ctx, "a RideEntranceExitEditToken", i);
    return gate;
}

Kestro::Undo::UndoChangeList* RequireUndoList(const ::LuaScript::ArgumentContext& ctx, int i)
{
    Kestro::Undo::UndoChangeList* list = ::LuaScript::OptObject<Kestro::Undo::UndoChangeList>(ctx, i);
    if (!list)
        StationPB::RaiseMissing(ctx, "an UndoChangeList", i);
    return list;
}

// For the edits, whose operations take the manager by reference and so cannot go on without it.
// The queries call Stations() themselves and answer with defaults.
RideStationComponentManager* RequireStationManager(RideStationAPI* self, const ::LuaScript::ArgumentContext& ctx)
{
    RideStationComponentManager* stations = self->Stations();
    if (!stations)
        StationPB::Raise(ctx.state, "Game::LuaScript::API::RideStation: the world has no ride stations");
    return stations;
}

int StationGetRideStationEditToken(lua_State* L)
{
    RIDE_STATION_METHOD("GetRideStationEditToken");
    RideStationComponentManager* stations = self->Stations();
    // The entity argument is read only when there is a manager; without one the result is simply
    // an empty reference.
    const Game::Rides::StationTokenRef token =
        stations ? stations->GetRideStationEditToken(StationEntityArgument(ctx, 1)) : Game::Rides::StationTokenRef();
    // A flat ride's station token is its ride token: the ride token's box answers for it.
    if (auto* flat = dynamic_cast<Game::Rides::FlatRideEditToken*>(token.Get()))
        Game::LuaScript::API::RidesScript::PushCounted(L, flat);
    else
        Game::LuaScript::API::RidesScript::PushCounted(L, token.Get());
    return 1;
}

// Makes one query function per use. Without a manager it pushes a value-initialised result of the
// manager method's own return type, which decltype finds without calling the method: false for a
// yes/no query, 0 for an id. Here the argument is read before the manager is tested.
#define RIDE_STATION_QUERY(Function, Name, push)                                           \
    int Function(lua_State* L)                                                             \
    {                                                                                      \
        RIDE_STATION_METHOD(#Name);                                                        \
        RideStationComponentManager* stations = self->Stations();                          \
        const EntityID station = StationEntityArgument(ctx, 1);                            \
        push(L, stations ? stations->Name(station) : decltype(stations->Name(station)){}); \
        return 1;                                                                          \
    }
#define RIDE_STATION_PUSH_BOOL(L, value) lua_pushboolean(L, (value) ? 1 : 0)
#define RIDE_STATION_PUSH_ID(L, value) lua_pushinteger(L, lua_Integer(value))
// The second name serves twice, as the manager method to call and, turned into a string, as the
// method name given to RIDE_STATION_METHOD. Each new query also needs its own row in
// kRideStationMethods.
RIDE_STATION_QUERY(StationHasEntranceGate, HasEntranceGate, RIDE_STATION_PUSH_BOOL)
RIDE_STATION_QUERY(StationHasExitGate, HasExitGate, RIDE_STATION_PUSH_BOOL)
RIDE_STATION_QUERY(StationHasConnectedEntranceBooth, HasConnectedEntranceBooth, RIDE_STATION_PUSH_BOOL)
RIDE_STATION_QUERY(StationHasConnectedQueue, HasConnectedQueue, RIDE_STATION_PUSH_BOOL)
RIDE_STATION_QUERY(StationGetEntranceGateEntity, GetEntranceGateEntity, RIDE_STATION_PUSH_ID)
RIDE_STATION_QUERY(StationGetExitGateEntity, GetExitGateEntity, RIDE_STATION_PUSH_ID)
#undef RIDE_STATION_QUERY
#undef RIDE_STATION_PUSH_BOOL
#undef RIDE_STATION_PUSH_ID

int StationCreateEntranceExitEditToken(lua_State* L)
{
    // Works without the station manager, as the token is made from the arguments alone. The prefab
    // falls back to an empty string and the transform to identity, but the access type has no
    // default and raises before the token is allocated.
    RIDE_STATION_METHOD("CreateEntranceExitEditToken");
    (void)self;
    const fStringA prefab(::LuaScript::OptString(ctx, 1, ""));
    const uint8_t access = StationAccessTypeArgument(ctx);
    const fTransformQ* given = ::LuaScript::OptObject<fTransformQ>(ctx, 3);
    // A failed allocation leaves the handle empty, and PushCounted is then given null.
    fRefHandle<RideEntranceExitEditToken> gate(
        new (std::nothrow) RideEntranceExitEditToken(prefab, given ? *given : Game::Rides::IdentityTransform(), access));
    Game::LuaScript::API::RidesScript::PushCounted(L, gate.Get());
    return 1;
}

int StationGetEntranceExitEditToken(lua_State* L)
{
    RIDE_STATION_METHOD("GetEntranceExitEditToken");
    (void)self;
    RideStationEditToken* station = RequireStationToken(ctx, 1);
    const uint8_t access = StationAccessTypeArgument(ctx);
    // Pushes the gate object that the station token itself refers to, not a copy of it.
    Game::LuaScript::API::RidesScript::PushCounted(L, (access == Game::Rides::kGateEntrance ? station->entrance : station->exit).Get());
    return 1;
}

int StationGetEntranceExitIDForToken(lua_State* L)
{
    RIDE_STATION_METHOD("GetEntranceExitIDForToken");
    (void)self;
    lua_pushinteger(L, lua_Integer(RequireGateToken(ctx, 1)->gateEntity));
    return 1;
}

// Appends the new operation to the change list; the add and move operations come back as
// previewable move operations with a reference of the box's own.
template <class Operation>
int StationAppendGateOperation(lua_State* L, const ::LuaScript::ArgumentContext& ctx, RideStationAPI* self, bool push)
{
    // These four checks come before the operation is made, so a call that raises leaves the change
    // list as it was. Their order decides which error a script sees first when several things are
    // missing: list, station, gate, then manager.
    Kestro::Undo::UndoChangeList* list = RequireUndoList(ctx, 1);
    RideStationEditToken* station = RequireStationToken(ctx, 2);
    RideEntranceExitEditToken* gate = RequireGateToken(ctx, 3);
    RideStationComponentManager* stations = RequireStationManager(self, ctx);
    // If the allocation fails nothing is appended, and a call that wants a result pushes null.
    fRefHandle<Operation> operation(new (std::nothrow) Operation(*stations, *station, *gate));
    if (operation)
        list->AddOperation(operation.Get());
    if (!push)
        return 0;
    // The template is also built for removals, where the cast to the move operation base would not
    // compile; `if constexpr` drops it there. Pass push as true only for types derived from that
    // base, since otherwise one result is reported with none pushed.
    if constexpr (std::is_base_of_v<Game::PlacementLib::PreviewableMoveOperation, Operation>)
        Game::LuaScript::API::RidesScript::PushCounted(L, static_cast<Game::PlacementLib::PreviewableMoveOperation*>(operation.Get()));
    return 1;
}

int StationAddEntranceExit(lua_State* L)
{
    RIDE_STATION_METHOD("AddEntranceExit");
    return StationAppendGateOperation<Game::Rides::AddGateOperation>(L, ctx, self, true);
}

int StationRemoveEntranceExit(lua_State* L)
{
    RIDE_STATION_METHOD("RemoveEntranceExit");
    // A removal gives the script nothing to move, so push is false and the call returns no values.
    return StationAppendGateOperation<Game::Rides::RemoveGateOperation>(L, ctx, self, false);
}

int StationMoveEntranceExit(lua_State* L)
{
    RIDE_STATION_METHOD("MoveEntranceExit");
    return StationAppendGateOperation<Game::Rides::MoveGateOperation>(L, ctx, self, true);
}

int StationGetPathJoinPartGroupIDForToken(lua_State* L)
{
    RIDE_STATION_METHOD("GetPathJoinPartGroupIDForToken");
    (void)self;
    // The group id is read from the token and no manager is asked. For a flat ride's token, -1
    // means that no group has been taken yet; Rides' AddFlatRide fills it in.
    lua_pushinteger(L, lua_Integer(RequireStationToken(ctx, 1)->Id()));
    return 1;
}

// The names scripts call. Each repeats the string its function gives to RIDE_STATION_METHOD, so
// change both together.
const ::LuaScript::MethodEntry kRideStationMethods[] = {
    {"GetRideStationEditToken", &StationGetRideStationEditToken},
    {"HasEntranceGate", &StationHasEntranceGate},
    {"HasExitGate", &StationHasExitGate},
    {"HasConnectedEntranceBooth", &StationHasConnectedEntranceBooth},
    {"HasConnectedQueue", &StationHasConnectedQueue},
    {"CreateEntranceExitEditToken", &StationCreateEntranceExitEditToken},
    {"GetEntranceExitEditToken", &StationGetEntranceExitEditToken},
    {"GetEntranceExitIDForToken", &StationGetEntranceExitIDForToken},
    {"AddEntranceExit", &StationAddEntranceExit},
    {"RemoveEntranceExit", &StationRemoveEntranceExit},
    {"MoveEntranceExit", &StationMoveEntranceExit},
    {"GetEntranceGateEntity", &StationGetEntranceGateEntity},
    {"GetExitGateEntity", &StationGetExitGateEntity},
    {"GetPathJoinPartGroupIDForToken", &StationGetPathJoinPartGroupIDForToken},
};
} // namespace

namespace Game::LuaScript::API
{
// The token and operation classes are loaded along with the API's own because the functions above
// push objects of them.
void RideStation::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<RideStation>(L);
    ::LuaScript::PreloadModule<RideStationEditToken>(L);
    ::LuaScript::PreloadModule<RideEntranceExitEditToken>(L);
    ::LuaScript::PreloadModule<Game::PlacementLib::PreviewableMoveOperation>(L);
}

void RideStation::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<RideStation>(L, table, name); }

// Forgets the manager found under the earlier context. If m_resolved stayed true, Stations() would
// go on returning that old pointer.
void RideStation::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_stations = nullptr;
}

RideStationComponentManager* RideStation::Stations()
{
    // Until a context and its manager set are there, each call tries again. Once the set is found
    // the answer is kept, even a null one, so a world without this manager is searched just once.
    if (!m_resolved && m_context)
        if (auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId)))
        {
            // The cast gives null both for a missing manager and for one of another class under
            // that name.
            m_stations = dynamic_cast<RideStationComponentManager*>(FindComponentManagerByName(*managers, "RideStation"));
            m_resolved = true;
        }
    return m_stations;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<RideStationAPI>::Register(lua_State* L)
{
    CreateClassTable<RideStationAPI>(L);
    SetMethods(L, kRideStationMethods);
}
