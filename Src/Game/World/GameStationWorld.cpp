// The station guest list's world services.
#include "Src/Game/World/GameStationWorld.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Rides/RideSharedServices.h"
#include "Src/Game/World/GameWorld.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/EntityScriptTables.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "script/host/LuaScript.h"
#include "script/vm/Lua.h"

namespace
{
using namespace Kestro::Lua;

// Serves the station guest list by calling the ride scripts, building the Lua tables for a
// boarding guest's components and reading guest groups and data. Script calls that may start on
// any thread go through OnMainThread, which makes the caller wait, so their arguments and results
// can live on the caller's stack. Boarding runs as a task there too, and AddRideComponents relies
// on its caller being on that thread. A missing manager or script that did not load ends a call
// early, without an error.
void SetIntegerField(lua_State* L, const char* key, int64_t value)
{
    lua_pushinteger(L, lua_Integer(value));
    // The push moved the table from -1 to -2. Setting the field pops the value, so the table is on
    // top again for the next call.
    lua_setfield(L, -2, key);
}

// One component entry {name = ..., tParams = {...}}; the params table is on the top.
void NameEntry(lua_State* L, const char* name)
{
    // Stack from here: params, entry; then params, entry, params copy, which the field takes. The
    // last remove drops the original params from under the entry, so one table goes in and one
    // comes out.
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "tParams");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "name");
    lua_remove(L, -2);
}
} // namespace

void GameStationWorld::OnMainThread(void (*fn)(void*), void* data, const char* name)
{
    // Outside a task fiber, or already on the main thread, the function is simply called in place.
    if (!TaskScheduler::CurrentTaskFiber() || TaskScheduler::IsAffinityThread(kTaskAffinityMain))
    {
        fn(data);
        return;
    }
    // The record can be a local because RunAndWait does not return before the task has run.
    TaskRecord r;
    r.function = fn;
    r.userData = data;
    r.name = name;
    r.flags = kTaskAffinityMain;
    TaskScheduler::RunAndWait(&r, 1);
}

// An empty path means the station is its own ride, and a path that leads nowhere falls back to the
// station too, so the caller gets kNoEntity only if it passed that in.
EntityID GameStationWorld::FindRide(EntityID station, const char* path)
{
    if (!path || !path[0])
        return station;
    const EntityID ride = m_world.FindEntityByPath(station, path);
    return ride != kNoEntity ? ride : station;
}

// True means the script gave a list, which may be empty; false leaves seats untouched. A nil
// answer, an unreadable one and a script error all count as false.
bool GameStationWorld::ReservationData(EntityID trainOrRide, std::vector<EntityID>& seats)
{
    // The task is a plain function pointer, so its lambda can capture nothing; inputs and results
    // travel through this struct.
    struct Call
    {
        LuaComponentManager* script;
        EntityID entity;
        std::vector<EntityID>* seats;
        bool read;
    } call{m_managers.rideSeat, trainOrRide, &seats, false};
    if (!call.script)
        return false;
    OnMainThread(
        [](void* p) {
            auto& c = *static_cast<Call*>(p);
            // A script manager whose module did not load has no instance to call; asking reads
            // the script state, so it is asked here, on the main thread.
            if (!c.script->IsValid())
                return;
            lua_State* L = c.script->Instance().State();
            if (!L)
                return;
            fStringA message;
            auto body = [&](lua_State*) {
                LuaRef answer = Game::Rides::GetReservationDataForRide(c.script->Instance(), c.entity);
                fLiteArray<EntityID> ids;
                if (answer.IsNil() || !EntityIDArray::ReadFromLua(ids, answer, nullptr))
                    return;
                c.seats->assign(ids.begin(), ids.end());
                c.read = true;
            };
            // The body runs protected so that a Lua error comes back as a message here and does
            // not unwind through the task.
            if (!LuaScript::RunProtected(L, body, message))
                fLogError(g_logGame, "Game", "RideSeat GetReservationDataForRide failed: %s", message.CStr());
        },
        &call, "Game::Rides::StationGuestListComponentManager::CreateTrainRecord");
    return call.read;
}

void GameStationWorld::ForceRemoveGuests(EntityID ride)
{
    struct Call
    {
        LuaComponentManager* script;
        EntityID ride;
    } call{m_managers.guestOnRide, ride};
    if (!call.script)
        return;
    OnMainThread(
        [](void* p) {
            auto& c = *static_cast<Call*>(p);
            if (!c.script->IsValid())
                return;
            const LuaRef& table = c.script->Instance();
            lua_State* L = table.State();
            if (!L)
                return;
            // Remembered so that every way out below leaves the script's stack as it was found.
            const int base = lua_gettop(L);
            table.Push(L);
            if (lua_getfield(L, -1, "OnGuestsForceRemoved") != LUA_TFUNCTION)
            {
                lua_settop(L, base);
                return;
            }
            // The stack holds the module table and the function. The table is pushed again as
            // self, then the ride, which makes the two arguments of the call.
            lua_pushvalue(L, -2);
            lua_pushinteger(L, lua_Integer(c.ride));
            LuaScript::CallProtected(L, 2, "GuestOnRide OnGuestsForceRemoved");
            lua_settop(L, base);
        },
        &call, "Game::Rides::StationGuestListComponentManager::ForceCloseStations");
}

// Returns after the task has finished, so data may belong to the caller's frame.
void GameStationWorld::RunBoarding(void (*task)(void*), void* data)
{
    OnMainThread(task, data, "Game::Rides::StationGuestListComponentManager::BoardGroupTask");
}

// Works on the Lua state directly, without OnMainThread, so it has to be called on the main
// thread, as from within a RunBoarding task.
void GameStationWorld::AddRideComponents(EntityID guest, const Game::Rides::GuestRideComponents& c)
{
    Prefabs::PrefabManager* prefabs = m_world.GetPrefabManager();
    LuaComponentManager* script = m_managers.guestOnRide;
    lua_State* L = script && script->IsValid() ? script->Instance().State() : nullptr;
    if (!prefabs || !L)
        return;
    const int base = lua_gettop(L);
    // Becomes a list of two entries, "GuestOnRide" at 1 and "GuestOnNavSpline" at 2. Each rawseti
    // pops its entry and leaves the list on top for the next.
    lua_createtable(L, 2, 0);
    lua_createtable(L, 0, 6);
    SetIntegerField(L, "StationID", int64_t(c.station));
    SetIntegerField(L, "RideID", int64_t(c.ride));
    SetIntegerField(L, "PlaceID", int64_t(c.place));
    SetIntegerField(L, "GroupID", int64_t(c.group));
    // Without a seat both train fields stay absent, so the script reads nil and not an id of zero.
    if (c.seat != kNoEntity)
    {
        SetIntegerField(L, "TrainID", int64_t(c.train));
        SetIntegerField(L, "TrainSeatID", int64_t(c.seat));
    }
    NameEntry(L, "GuestOnRide");
    lua_rawseti(L, -2, 1);
    lua_createtable(L, 0, 4);
    // This is the place again, the value given above as PlaceID, and not the train seat.
    SetIntegerField(L, "SeatID", int64_t(c.place));
    lua_pushnumber(L, c.walkSpeed);
    lua_setfield(L, -2, "WalkSpeed");
    SetIntegerField(L, "RouteType", int64_t(c.firstRouteType));
    LuaRef layout;
    LuaRef::FromVector3(layout, L, c.layout[0], c.layout[1], c.layout[2]);
    layout.Push(L);
    lua_setfield(L, -2, "Layout");
    NameEntry(L, "GuestOnNavSpline");
    lua_rawseti(L, -2, 2);
    // The reference is taken while the list is still on the stack; after the settop it alone keeps
    // the table from being collected.
    LuaRef list(LuaRef::FromStack(L, -1));
    lua_settop(L, base);
    fStringA error;
    // A failure is only logged, and the caller is not told that the guest lacks its components.
    if (!prefabs->AddComponentsFromLuaTable(guest, list, -1, &error))
        fLogWarn(g_logGame, "Game", "Boarding guest %llu: %s", static_cast<unsigned long long>(guest), error.CStr());
}

void GameStationWorld::RemoveRideComponents(EntityID guest)
{
    // A released guest stands at the root where it is, from the release on: whoever takes it back
    // (its group's crowd particle) reads its place the same frame in every run, not whenever the
    // queued removals reach its walk.
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*m_world.GetComponentManagers(), "Transform"));
    if (transforms && transforms->GetParentEntity(guest) != 0)
        transforms->ClearParent(guest, true);
    if (Prefabs::PrefabManager* prefabs = m_world.GetPrefabManager())
    {
        // These removals are queued, so the guest may still carry both components when this
        // returns, while its parent is already cleared.
        prefabs->QueueRemoveComponent(guest, "GuestOnRide");
        prefabs->QueueRemoveComponent(guest, "GuestOnNavSpline");
    }
}

std::vector<EntityID> GameStationWorld::GroupMembers(uint32_t group)
{
    return m_managers.guestBrain ? m_managers.guestBrain->GetGroupGuests(group) : std::vector<EntityID>();
}

// Without data for the guest the three outputs are not written, so the caller must give them their
// defaults first.
void GameStationWorld::MemberData(EntityID guest, uint8_t& age, uint8_t& gender, uint8_t& groupType)
{
    const Game::Guests::GuestDataSpec* d = m_managers.guestData ? m_managers.guestData->Find(guest) : nullptr;
    if (!d)
        return;
    age = d->age;
    gender = d->gender;
    groupType = d->groupType;
}

// members must point to at least count entries. Without templates they stay as the caller filled
// them.
void GameStationWorld::ApplyGroupTemplate(uint8_t groupType, uint16_t count, Game::Crowd::GuestGroupMember* members)
{
    if (m_templates)
        Game::Crowd::GuestGroupTemplates::ApplyMemberTemplate(*m_templates, groupType, count, members);
}
