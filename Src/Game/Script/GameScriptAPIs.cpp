// The game's scripting-interface sets and the stand-ins of the classes not built yet.
#include "Src/Game/Script/GameScriptAPIs.h"

#include "Src/Game/Script/CameraHelperAPI.h"
#include "Src/Game/Script/CrowdSimulationAPI.h"
#include "Src/Game/Script/EditorsAPI.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "Src/Game/Script/GameScriptClassStub.h"
#include "Src/Game/Script/MoneyAPI.h"
#include "Src/Game/Script/ParkAPI.h"
#include "Src/Game/Script/PathEditOperationsAPI.h"
#include "Src/Game/Script/PathsAPI.h"
#include "Src/Game/Script/PlacementAPI.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Script/SceneryAPI.h"
#include "Src/Game/Script/TerrainAPI.h"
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

KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Physics)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Track)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, Animation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Kestro::LuaScript::API, BakedAnimation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, Rides)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, RideStation)
KESTRO_GAME_SCRIPT_CLASS_STUB(Game::LuaScript::API, TrackedRides)

// The "Rides" stand-in's station guest list entries: trains and cabins arriving and leaving,
// guests taking and leaving seats, groups released, and the station's state for the ride scripts'
// own steps. They reach the world's "StationGuestList" manager; without it they answer nothing.
namespace
{
// The world's manager of that name, as the given kind; null without it.
template <class Manager>
Manager* RidesWorldManager(const Game::LuaScript::API::Rides* self, const char* name)
{
    ScriptContext* context = self ? self->Context() : nullptr;
    auto* managers =
        context ? static_cast<ComponentManagerSet*>(context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    return managers ? dynamic_cast<Manager*>(FindComponentManagerByName(*managers, name)) : nullptr;
}

Game::Rides::StationGuestListComponentManager* RidesGuestList(const Game::LuaScript::API::Rides* self)
{
    return RidesWorldManager<Game::Rides::StationGuestListComponentManager>(self, "StationGuestList");
}

#define RIDES_METHOD(method)                                                                    \
    LuaScript::CallFrame frame;                                                                 \
    LuaScript::ArgumentContext ctx;                                                             \
    auto* self = LuaScript::EnterMethodOf<Game::LuaScript::API::Rides>(L, frame, ctx, "Rides", method)

// The integers of an array argument, in order; nothing for anything but a table.
std::vector<int64_t> RidesIntegerArray(const LuaScript::ArgumentContext& ctx, int i)
{
    std::vector<int64_t> out;
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index || Kestro::Lua::lua_type(ctx.state, index) != Kestro::Lua::LUA_TTABLE)
        return out;
    for (Kestro::Lua::lua_Integer k = 1;; ++k)
    {
        Kestro::Lua::lua_rawgeti(ctx.state, index, k);
        int isNumber = 0;
        const Kestro::Lua::lua_Integer v = Kestro::Lua::lua_tointegerx(ctx.state, -1, &isNumber);
        Kestro::Lua::lua_pop(ctx.state, 1);
        if (!isNumber)
            break;
        out.push_back(int64_t(v));
    }
    return out;
}

std::vector<EntityID> RidesEntityArray(const LuaScript::ArgumentContext& ctx, int i)
{
    std::vector<EntityID> out;
    for (int64_t v : RidesIntegerArray(ctx, i))
        out.push_back(EntityID(v));
    return out;
}

// Two entities, or nothing when the first is 0.
int RidesPushPair(Kestro::Lua::lua_State* L, const std::pair<EntityID, EntityID>& pair)
{
    if (pair.first == kNoEntity)
        return 0;
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(pair.first));
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(pair.second));
    return 2;
}

int RidesOnTrainArrivedAtStation(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("OnTrainArrivedAtStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const EntityID train = LuaScript::RequireEntityID(ctx, 2);
    if (auto* list = RidesGuestList(self))
    {
        list->OnTrainArrivedAtStation(station, train);
        list->PostTrainInStation(station, train, Game::Rides::TrainInStationMessage::kArriving);
    }
    return 0;
}

int RidesOnTrainLeftStation(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("OnTrainLeftStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    if (auto* list = RidesGuestList(self))
    {
        Game::Rides::StationRecord before;
        const EntityID train = list->GetStation(station, before) ? before.train : kNoEntity;
        list->OnTrainLeftStation(station);
        list->PostTrainInStation(station, train, Game::Rides::TrainInStationMessage::kLeaving);
    }
    return 0;
}

int RidesTryAddGuestToTrain(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("TryAddGuestToTrain");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const EntityID place = LuaScript::RequireEntityID(ctx, 2);
    auto* list = RidesGuestList(self);
    return list ? RidesPushPair(L, list->TryAddGuestToTrain(station, place)) : 0;
}

int RidesRemoveGuestFromTrain(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("RemoveGuestFromTrain");
    const EntityID train = LuaScript::RequireEntityID(ctx, 1);
    const EntityID seat = LuaScript::RequireEntityID(ctx, 2);
    auto* list = RidesGuestList(self);
    return list ? RidesPushPair(L, list->RemoveGuestFromTrain(train, seat)) : 0;
}

int RidesRemoveGroupFromRideStation(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("RemoveGroupFromRideStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const uint32_t group = LuaScript::OptUInt32(ctx, 2, 0);
    const std::vector<EntityID> guests = RidesEntityArray(ctx, 3);
    if (auto* list = RidesGuestList(self))
        list->RemoveGroupFromRideStation(station, group, guests);
    return 0;
}

int RidesGroupFinishedRide(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("GroupFinishedRide");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    const uint32_t group = LuaScript::OptUInt32(ctx, 2, 0);
    if (auto* list = RidesGuestList(self))
        list->GroupFinishedRide(ride, group);
    return 0;
}

int RidesRemoveAllGroupsFromRide(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("RemoveAllGroupsFromRide");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    std::vector<uint32_t> groups;
    for (int64_t g : RidesIntegerArray(ctx, 2))
        groups.push_back(uint32_t(g));
    if (auto* list = RidesGuestList(self))
        list->RemoveAllGroupsFromRide(ride, groups);
    return 0;
}

int RidesOnGuestOnRideDeleted(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("OnGuestOnRideDeleted");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    const EntityID guest = LuaScript::RequireEntityID(ctx, 2);
    if (auto* list = RidesGuestList(self))
        list->OnGuestOnRideDeleted(ride, guest);
    return 0;
}

// Where the ride puts guests back on its paths: 2 m beyond its first station's exit gate, in the
// world; the identity at the origin for a ride without one (or a world without the "Ride" manager).
int RidesGetGuestTeleportPointTransform(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("GetGuestTeleportPointTransform");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    auto* rides = RidesWorldManager<Game::Rides::RideComponentManager>(self, "Ride");
    LuaScript::PushTransformQ(L, rides ? rides->GetGuestTeleportPointTransform(ride)
                                       : fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)});
    return 1;
}

// The station's state name, its place, reserved and seated counts, whether its train is still
// unloading and whether its loading is over with every reserved guest seated (the train may
// leave), for the ride scripts' own steps; nothing for a station without a record.
int RidesGetStationState(Kestro::Lua::lua_State* L)
{
    RIDES_METHOD("GetStationState");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    Game::Rides::StationRecord r;
    auto* list = RidesGuestList(self);
    if (!list || !list->GetStation(station, r))
        return 0;
    Kestro::Lua::lua_pushstring(L, Game::Rides::StationStateName(r.state));
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(r.places.size()));
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(r.reservedCount));
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(r.seatedCount));
    Kestro::Lua::lua_pushboolean(L, r.unloading != 0);
    Kestro::Lua::lua_pushboolean(L, r.readyToLeave != 0 && r.reservedCount == r.seatedCount && r.train != kNoEntity);
    return 6;
}

const Kestro::Lua::luaL_Reg kRidesGuestListMethods[] = {
    {"OnTrainArrivedAtStation", &RidesOnTrainArrivedAtStation},
    {"OnTrainLeftStation", &RidesOnTrainLeftStation},
    {"TryAddGuestToTrain", &RidesTryAddGuestToTrain},
    {"RemoveGuestFromTrain", &RidesRemoveGuestFromTrain},
    {"RemoveGroupFromRideStation", &RidesRemoveGroupFromRideStation},
    {"RemoveAllGroupsFromRide", &RidesRemoveAllGroupsFromRide},
    {"OnGuestOnRideDeleted", &RidesOnGuestOnRideDeleted},
    {"GroupFinishedRide", &RidesGroupFinishedRide},
    {"GetGuestTeleportPointTransform", &RidesGetGuestTeleportPointTransform},
    {"GetStationState", &RidesGetStationState},
};
} // namespace

// Adds the guest list entries to the class table on the top of the stack.
void AddRidesGuestListMethods(Kestro::Lua::lua_State* L)
{
    for (const Kestro::Lua::luaL_Reg& method : kRidesGuestListMethods)
    {
        Kestro::Lua::lua_pushcfunction(L, method.func);
        Kestro::Lua::lua_setfield(L, -2, method.name);
    }
}

template <>
struct LuaScript::ClassInfo<Game::LuaScript::API::Rides>
{
    static inline const char* const kName = Game::LuaScript::API::RidesTag::kClassName;
    static inline const char kCacheKey[] = KESTRO_LUA_CACHE_KEY_TEXT;
    [[maybe_unused]] static constexpr Kestro::Lua::lua_CFunction kCollect = nullptr;
    static void Register(Kestro::Lua::lua_State* L);
};

// The "Rides" stand-in's station walks: a guest's route type and walk speed on the world's
// GuestOnNavSpline manager, and the route type constants.
namespace
{
Game::Rides::GuestOnNavSplineComponentManager* RidesStationWalkers(const Game::LuaScript::API::Rides* self)
{
    ScriptContext* context = self ? self->Context() : nullptr;
    auto* managers =
        context ? static_cast<ComponentManagerSet*>(context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    return managers ? dynamic_cast<Game::Rides::GuestOnNavSplineComponentManager*>(
                          FindComponentManagerByName(*managers, "GuestOnNavSpline"))
                    : nullptr;
}

int RidesSetRouteType(Kestro::Lua::lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = LuaScript::EnterMethodOf<Game::LuaScript::API::Rides>(L, frame, ctx, "Rides", "SetRouteType");
    const EntityID guest = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    const int32_t type = int32_t(LuaScript::OptInt64(ctx, 2, 0));
    Game::Rides::GuestOnNavSplineComponentManager* walkers = RidesStationWalkers(self);
    Kestro::Lua::lua_pushboolean(L, walkers && walkers->SetRouteType(guest, type));
    return 1;
}

int RidesSetWalkSpeed(Kestro::Lua::lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = LuaScript::EnterMethodOf<Game::LuaScript::API::Rides>(L, frame, ctx, "Rides", "SetWalkSpeed");
    const EntityID guest = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    const float speed = LuaScript::OptNumber(ctx, 2, 0.0f);
    if (Game::Rides::GuestOnNavSplineComponentManager* walkers = RidesStationWalkers(self))
        walkers->SetWalkSpeed(guest, speed);
    return 0;
}
} // namespace

void LuaScript::ClassInfo<Game::LuaScript::API::Rides>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Game::LuaScript::API::Rides>(L);
    const struct
    {
        const char* name;
        int value;
    } kRouteTypes[] = {{"RouteType_NoRoute", Game::Rides::RouteType_NoRoute},
                       {"RouteType_EntranceToTarget", Game::Rides::RouteType_EntranceToTarget},
                       {"RouteType_TargetToExit", Game::Rides::RouteType_TargetToExit}};
    for (const auto& c : kRouteTypes)
    {
        Kestro::Lua::lua_pushinteger(L, c.value);
        Kestro::Lua::lua_setfield(L, -2, c.name);
    }
    Kestro::Lua::lua_pushcfunction(L, &RidesSetRouteType);
    Kestro::Lua::lua_setfield(L, -2, "SetRouteType");
    Kestro::Lua::lua_pushcfunction(L, &RidesSetWalkSpeed);
    Kestro::Lua::lua_setfield(L, -2, "SetWalkSpeed");
    AddRidesGuestListMethods(L);
}

template <>
struct LuaScript::ClassInfo<Game::LuaScript::API::TrackedRides>
{
    static inline const char* const kName = Game::LuaScript::API::TrackedRidesTag::kClassName;
    static inline const char kCacheKey[] = KESTRO_LUA_CACHE_KEY_TEXT;
    [[maybe_unused]] static constexpr Kestro::Lua::lua_CFunction kCollect = nullptr;
    static void Register(Kestro::Lua::lua_State* L);
};

// The "TrackedRides" stand-in's train requests: trains and test trains made for a coaster's ride
// entity, and all of them destroyed. Each raises its name with ": Null nEntityID (0) specified"
// for entity 0 and ": Entity is not a tracked ride" for an entity without the component.
namespace
{
TrackedRides::TrackedRideComponentManager* TrackedRidesManager(const Game::LuaScript::API::TrackedRides* self)
{
    ScriptContext* context = self ? self->Context() : nullptr;
    auto* managers =
        context ? static_cast<ComponentManagerSet*>(context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    return managers ? dynamic_cast<TrackedRides::TrackedRideComponentManager*>(FindComponentManagerByName(*managers, "TrackedRide"))
                    : nullptr;
}

#define TRACKED_RIDES_METHOD(method)                                                                              \
    LuaScript::CallFrame frame;                                                                                   \
    LuaScript::ArgumentContext ctx;                                                                               \
    auto* self = LuaScript::EnterMethodOf<Game::LuaScript::API::TrackedRides>(L, frame, ctx, "TrackedRides", method); \
    const EntityID ride = EntityID(LuaScript::RequireEntityID(ctx, 1));                                          \
    TrackedRides::TrackedRideComponentManager* rides = TrackedRidesManager(self);                               \
    if (!rides || !rides->IsTrackedRide(ride))                                                                    \
        LuaScript::RaiseAt(L, method ": Entity is not a tracked ride")

int TrackedRidesCreateTrain(Kestro::Lua::lua_State* L)
{
    TRACKED_RIDES_METHOD("CreateTrainOnTrackedRide");
    const int64_t parent = LuaScript::OptInt64(ctx, 2, TrackedRides::TrainRequest::kNoParent);
    const float startDistance = LuaScript::OptNumber(ctx, 3, 0.0f);
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(rides->CreateTrain(ride, parent, startDistance, false)));
    return 1;
}

int TrackedRidesCreateTestTrain(Kestro::Lua::lua_State* L)
{
    TRACKED_RIDES_METHOD("CreateTestTrainOnTrackedRide");
    const int64_t parent = LuaScript::OptInt64(ctx, 2, TrackedRides::TrainRequest::kNoParent);
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(rides->CreateTrain(ride, parent, 0.0f, true)));
    return 1;
}

int TrackedRidesDestroyAllTrains(Kestro::Lua::lua_State* L)
{
    TRACKED_RIDES_METHOD("DestroyAllTrainsOnTrackedRide");
    rides->DestroyAllTrains(ride);
    return 0;
}
#undef TRACKED_RIDES_METHOD

// The trains' load token, for the scripts to wait on until every loaded train exists; nothing when
// no load is outstanding. Answering resets it.
int TrackedRidesCompleteTrainWorldSerialisationLoad(Kestro::Lua::lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = LuaScript::EnterMethodOf<Game::LuaScript::API::TrackedRides>(L, frame, ctx, "TrackedRides",
                                                                              "CompleteTrainWorldSerialisationLoad");
    ScriptContext* context = self ? self->Context() : nullptr;
    auto* managers =
        context ? static_cast<ComponentManagerSet*>(context->FindService(ComponentManagerSet::kServiceTypeId)) : nullptr;
    auto* trains = managers ? dynamic_cast<TrackedRides::TrainComponentManager*>(FindComponentManagerByName(*managers, "TrackedRideTrain"))
                            : nullptr;
    const int64_t token = trains ? trains->TakeLoadToken() : -1;
    if (token == -1)
        return 0;
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(token));
    return 1;
}
} // namespace

void LuaScript::ClassInfo<Game::LuaScript::API::TrackedRides>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<Game::LuaScript::API::TrackedRides>(L);
    const Kestro::Lua::luaL_Reg methods[] = {{"CreateTrainOnTrackedRide", &TrackedRidesCreateTrain},
                                             {"CreateTestTrainOnTrackedRide", &TrackedRidesCreateTestTrain},
                                             {"DestroyAllTrainsOnTrackedRide", &TrackedRidesDestroyAllTrains},
                                             {"CompleteTrainWorldSerialisationLoad", &TrackedRidesCompleteTrainWorldSerialisationLoad}};
    for (const Kestro::Lua::luaL_Reg& method : methods)
    {
        Kestro::Lua::lua_pushcfunction(L, method.func);
        Kestro::Lua::lua_setfield(L, -2, method.name);
    }
}

namespace
{
template <class T>
Kestro::LuaScript::LuaAPI* Make()
{
    return new (std::nothrow) T();
}
namespace KA = Kestro::LuaScript::API;
namespace GA = Game::LuaScript::API;
} // namespace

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
GameScriptAPISet::~GameScriptAPISet()
{
    // The objects in the reverse of their order; the base's name map and list go after.
    for (uint32_t i = m_count; i-- > 0;)
        delete m_objects[i];
}

bool GameScriptAPISet::Fill()
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (!(m_objects[i] = m_table[i].make()))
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
    if (set && !set->Fill())
    {
        delete set;
        return nullptr;
    }
    return set;
}

GameScriptAPIs* GameScriptAPIs::Create()
{
    GameScriptAPIs* set = new (std::nothrow) GameScriptAPIs();
    if (set && !set->Fill())
    {
        delete set;
        return nullptr;
    }
    return set;
}
