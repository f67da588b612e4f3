// The rides script class: the station guest list's script entries.
#include "Src/Game/Script/RidesAPI.h"

#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <vector>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using RidesAPI = Game::LuaScript::API::Rides;

namespace
{
const char kRidesClass[] = "Rides";

#define RIDES_METHOD(method) KESTRO_SCRIPT_METHOD(RidesAPI, kRidesClass, method)

// The integers of an array argument, in order; nothing for anything but a table.
std::vector<int64_t> RidesIntegerArray(const ArgumentContext& ctx, int i)
{
    std::vector<int64_t> out;
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index || lua_type(ctx.state, index) != LUA_TTABLE)
        return out;
    for (lua_Integer k = 1;; ++k)
    {
        lua_rawgeti(ctx.state, index, k);
        int isNumber = 0;
        const lua_Integer v = lua_tointegerx(ctx.state, -1, &isNumber);
        lua_pop(ctx.state, 1);
        if (!isNumber)
            break;
        out.push_back(int64_t(v));
    }
    return out;
}

std::vector<EntityID> RidesEntityArray(const ArgumentContext& ctx, int i)
{
    std::vector<EntityID> out;
    for (int64_t v : RidesIntegerArray(ctx, i))
        out.push_back(EntityID(v));
    return out;
}

// Two entities, or nothing when the first is 0.
int RidesPushPair(lua_State* L, const std::pair<EntityID, EntityID>& pair)
{
    if (pair.first == kNoEntity)
        return 0;
    lua_pushinteger(L, lua_Integer(pair.first));
    lua_pushinteger(L, lua_Integer(pair.second));
    return 2;
}

int RidesOnTrainArrivedAtStation(lua_State* L)
{
    RIDES_METHOD("OnTrainArrivedAtStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const EntityID train = LuaScript::RequireEntityID(ctx, 2);
    if (auto* list = self->GuestList())
        list->OnTrainArrivedAtStation(station, train);
    return 0;
}

int RidesOnTrainLeftStation(lua_State* L)
{
    RIDES_METHOD("OnTrainLeftStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    if (auto* list = self->GuestList())
        list->OnTrainLeftStation(station);
    return 0;
}

int RidesTryAddGuestToTrain(lua_State* L)
{
    RIDES_METHOD("TryAddGuestToTrain");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const EntityID place = LuaScript::RequireEntityID(ctx, 2);
    auto* list = self->GuestList();
    return list ? RidesPushPair(L, list->TryAddGuestToTrain(station, place)) : 0;
}

int RidesRemoveGuestFromTrain(lua_State* L)
{
    RIDES_METHOD("RemoveGuestFromTrain");
    const EntityID train = LuaScript::RequireEntityID(ctx, 1);
    const EntityID seat = LuaScript::RequireEntityID(ctx, 2);
    auto* list = self->GuestList();
    return list ? RidesPushPair(L, list->RemoveGuestFromTrain(train, seat)) : 0;
}

int RidesRemoveGroupFromRideStation(lua_State* L)
{
    RIDES_METHOD("RemoveGroupFromRideStation");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    const uint32_t group = LuaScript::OptUInt32(ctx, 2, 0);
    const std::vector<EntityID> guests = RidesEntityArray(ctx, 3);
    if (auto* list = self->GuestList())
        list->RemoveGroupFromRideStation(station, group, guests);
    return 0;
}

int RidesRemoveAllGroupsFromRide(lua_State* L)
{
    RIDES_METHOD("RemoveAllGroupsFromRide");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    std::vector<uint32_t> groups;
    for (int64_t g : RidesIntegerArray(ctx, 2))
        groups.push_back(uint32_t(g));
    if (auto* list = self->GuestList())
        list->RemoveAllGroupsFromRide(ride, groups);
    return 0;
}

int RidesOnGuestOnRideDeleted(lua_State* L)
{
    RIDES_METHOD("OnGuestOnRideDeleted");
    const EntityID ride = LuaScript::RequireEntityID(ctx, 1);
    const EntityID guest = LuaScript::RequireEntityID(ctx, 2);
    if (auto* list = self->GuestList())
        list->OnGuestOnRideDeleted(ride, guest);
    return 0;
}

// The station's state name, its place, reserved and seated counts, whether its train is still
// unloading and whether its loading is over with every reserved guest seated (the train may
// leave), for the ride scripts' own steps; nothing for a station without a record.
int RidesGetStationState(lua_State* L)
{
    RIDES_METHOD("GetStationState");
    const EntityID station = LuaScript::RequireEntityID(ctx, 1);
    Game::Rides::StationRecord r;
    auto* list = self->GuestList();
    if (!list || !list->GetStation(station, r))
        return 0;
    lua_pushstring(L, Game::Rides::StationStateName(r.state));
    lua_pushinteger(L, lua_Integer(r.places.size()));
    lua_pushinteger(L, lua_Integer(r.reservedCount));
    lua_pushinteger(L, lua_Integer(r.seatedCount));
    lua_pushboolean(L, r.unloading != 0);
    lua_pushboolean(L, r.readyToLeave != 0 && r.reservedCount == r.seatedCount && r.train != kNoEntity);
    return 6;
}

const luaL_Reg kRidesMethods[] = {
    {"OnTrainArrivedAtStation", &RidesOnTrainArrivedAtStation},
    {"OnTrainLeftStation", &RidesOnTrainLeftStation},
    {"TryAddGuestToTrain", &RidesTryAddGuestToTrain},
    {"RemoveGuestFromTrain", &RidesRemoveGuestFromTrain},
    {"RemoveGroupFromRideStation", &RidesRemoveGroupFromRideStation},
    {"RemoveAllGroupsFromRide", &RidesRemoveAllGroupsFromRide},
    {"OnGuestOnRideDeleted", &RidesOnGuestOnRideDeleted},
    {"GetStationState", &RidesGetStationState},
};
} // namespace

namespace Game::LuaScript::API
{
void Rides::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Rides>(stateHandle->State());
}

void Rides::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Rides>(L, table, name);
}

void Rides::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_guestList = nullptr;
    m_resolved = false;
}

Game::Rides::StationGuestListComponentManager* Rides::GuestList()
{
    if (m_resolved || !m_context)
        return m_guestList;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("StationGuestList")) : nullptr;
    if (found)
    {
        m_guestList = dynamic_cast<Game::Rides::StationGuestListComponentManager*>(found);
        m_resolved = true;
    }
    return m_guestList;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<RidesAPI>::Register(lua_State* L)
{
    CreateClassTable<RidesAPI>(L);
    for (const luaL_Reg& method : kRidesMethods)
    {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
