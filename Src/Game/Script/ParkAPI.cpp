// The park script class: thin calls onto the park's bounds and open-state services and its
// rating, time and entrance managers.
#include "Src/Game/Script/ParkAPI.h"

#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using Game::Park::ParkRatingComponentManager;
using Game::Park::ParkTimeComponentManager;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using ParkAPI = Game::LuaScript::API::Park;

namespace
{
// Script methods for the park's boundary, opening, rating, clock and entrances, each resolving its
// object through PARK_METHOD and then asking one accessor of the Park class for the service or
// manager it needs. That accessor may give null, so every method has an answer for it: setters do
// nothing, and getters return a default or no result. Services are looked up on every call, while
// managers are kept once found and forgotten in Initialise. The class table that scripts see is
// filled from the method list at registration.
const char kParkClass[] = "Park";

// Declares frame, ctx and self in the calling function, so it goes first and only once. Methods
// that take no arguments cast ctx to void to keep the compiler from reporting it as unused.
#define PARK_METHOD(method) \
    CallFrame frame;        \
    ArgumentContext ctx;    \
    ParkAPI* self = LuaScript::EnterMethodOf<ParkAPI>(L, frame, ctx, kParkClass, method)

// A vector3 value, or the zero vector for anything else.
fVector3 ParkVector(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    float v[3] = {0.0f, 0.0f, 0.0f};
    // Index 0 marks an absent argument and is not a valid stack slot, so it is tested before Lua
    // is asked to convert anything.
    if (!index || !lua_tovector3(ctx.state, index, v))
        return fVector3(0.0f, 0.0f, 0.0f);
    return fVector3(v[0], v[1], v[2]);
}

bool ParkFlag(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    // The type is checked as well because lua_toboolean alone counts every value but nil and false
    // as true. Here the number 0, the number 1 and the string "true" all read as false.
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

// An integer as it is, a float or numeric string converted exactly, 0 for anything else.
EntityID ParkEntity(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index)
        return 0;
    int isInteger = 0;
    // The flag reports whether the conversion was exact: 3.0 gives 3 and "7" gives 7, while 3.5
    // fails and yields entity 0.
    const lua_Integer value = lua_tointegerx(ctx.state, index, &isInteger);
    return isInteger ? EntityID(value) : 0;
}

void PushParkVector(lua_State* L, const fVector3& v)
{
    lua_pushvector3(L, v.X(), v.Y(), v.Z());
}

int ParkSetParkBoundary(lua_State* L)
{
    PARK_METHOD("SetParkBoundary");
    // Without a bounds service the arguments are not even read. With one, a missing vector is
    // passed on as zero rather than raising.
    if (ParkBoundsService* bounds = self->Bounds())
        bounds->SetBox(ParkVector(ctx, 1), ParkVector(ctx, 2));
    return 0;
}

int ParkSetShowParkBoundary(lua_State* L)
{
    PARK_METHOD("SetShowParkBoundary");
    if (ParkBoundsService* bounds = self->Bounds())
        bounds->SetShowBoundary(ParkFlag(ctx, 1));
    return 0;
}

int ParkSetVoxelTerrainEntityID(lua_State* L)
{
    PARK_METHOD("SetVoxelTerrainEntityID");
    if (ParkBoundsService* bounds = self->Bounds())
        bounds->SetTerrainEntity(ParkEntity(ctx, 1));
    return 0;
}

int ParkGetParkBoundary(lua_State* L)
{
    PARK_METHOD("GetParkBoundary");
    (void)ctx;
    ParkBoundsService* bounds = self->Bounds();
    ParkBoundsService::Box box;
    // With no service or no box set the script gets no results, which it can tell apart from a box
    // of zero size.
    if (!bounds || !bounds->GetBox(box))
        return 0;
    PushParkVector(L, box.position);
    // The second result is half the size, so a value of 50 along an axis means a box 100 long.
    PushParkVector(L, box.halfSize);
    return 2;
}

int ParkIsParkBoundaryDebugDisabled(lua_State* L)
{
    PARK_METHOD("IsParkBoundaryDebugDisabled");
    (void)ctx;
    ParkBoundsService* bounds = self->Bounds();
    // A missing service reads as false, that is, as not disabled.
    lua_pushboolean(L, bounds && bounds->IsDisabled());
    return 1;
}

int ParkGetParkRating(lua_State* L)
{
    PARK_METHOD("GetParkRating");
    (void)ctx;
    ParkRatingComponentManager* rating = self->Rating();
    // Without a rating manager the script gets 0, the same value as a park rated 0.
    lua_pushinteger(L, rating ? lua_Integer(rating->GetParkRating()) : 0);
    return 1;
}

int ParkGetTimeOfDay(lua_State* L)
{
    PARK_METHOD("GetTimeOfDay");
    (void)ctx;
    ParkTimeComponentManager* time = self->Time();
    // A default record stands in when there is no time manager, so scripts can rely on four
    // results. Their order is part of the contract: hour, minute, share of the day passed, day
    // phase.
    const Game::Park::ParkDayRecord day = time ? time->GetTimeOfDay() : Game::Park::ParkDayRecord();
    lua_pushinteger(L, day.hour);
    lua_pushinteger(L, day.minute);
    lua_pushnumber(L, day.propThroughDay);
    lua_pushnumber(L, day.dayPhase);
    return 4;
}

int ParkGetYearMonthDate(lua_State* L)
{
    PARK_METHOD("GetYearMonthDate");
    (void)ctx;
    ParkTimeComponentManager* time = self->Time();
    // The same arrangement as GetTimeOfDay: a default record without a manager, and four results
    // in a fixed order.
    const Game::Park::ParkMonthRecord month = time ? time->GetYearMonthDate() : Game::Park::ParkMonthRecord();
    lua_pushinteger(L, month.year);
    lua_pushinteger(L, month.month);
    lua_pushinteger(L, month.dayOfMonth);
    lua_pushnumber(L, month.propThroughMonth);
    return 4;
}

int ParkGetParkEntranceFocus(lua_State* L)
{
    PARK_METHOD("GetParkEntranceFocus");
    (void)ctx;
    // The mean of every entrance and exit position; with neither the zero vector rather than a
    // division by zero.
    const ParkEntranceSets* sets = self->Entrances();
    float sum[3] = {0.0f, 0.0f, 0.0f};
    uint64_t count = 0;
    if (sets)
    {
        // Entrances and exits feed one sum and one count, so each position weighs the same
        // whichever set it is in. One entrance at x = 0 with exits at 10 and 20 gives a focus at x
        // = 10.
        auto add = [&](EntityID entity) {
            const fVector3 p = sets->WorldPosition(entity);
            sum[0] += p.X();
            sum[1] += p.Y();
            sum[2] += p.Z();
            ++count;
        };
        for (uint64_t i = 0; i < sets->EntranceCount(); ++i)
            add(sets->Entrance(i));
        for (uint64_t i = 0; i < sets->ExitCount(); ++i)
            add(sets->Exit(i));
    }
    if (count == 0)
        lua_pushvector3(L, 0.0f, 0.0f, 0.0f);
    else
        lua_pushvector3(L, sum[0] / float(count), sum[1] / float(count), sum[2] / float(count));
    return 1;
}

int ParkHasParkEntrance(lua_State* L)
{
    PARK_METHOD("HasParkEntrance");
    (void)ctx;
    const ParkEntranceSets* sets = self->Entrances();
    // Only the first entrance is examined, and entity 0 counts as no entrance. The count is tested
    // first so that index 0 is not asked of an empty set.
    lua_pushboolean(L, sets && sets->EntranceCount() > 0 && sets->Entrance(0) != 0);
    return 1;
}

int ParkIsParkOpenForGuests(lua_State* L)
{
    PARK_METHOD("IsParkOpenForGuests");
    (void)ctx;
    ParkOpenForGuestsState* open = self->OpenState();
    // Without the open-state service the park reports as closed.
    lua_pushboolean(L, open && open->IsOpen());
    return 1;
}

int ParkSetParkOpenForGuests(lua_State* L)
{
    PARK_METHOD("SetParkOpenForGuests");
    if (ParkOpenForGuestsState* open = self->OpenState())
        open->SetOpen(ParkFlag(ctx, 1));
    return 0;
}

int ParkCompleteParkTimeSerialisationLoad(lua_State* L)
{
    PARK_METHOD("CompleteParkTimeSerialisationLoad");
    (void)ctx;
    ParkTimeComponentManager* time = self->Time();
    // The -1 is only a starting value. A script gets a number when the time manager reports a
    // pending token and no result otherwise.
    int64_t token = -1;
    if (!time || !time->TakePendingLoadToken(token))
        return 0;
    lua_pushinteger(L, token);
    return 1;
}

// Method names as scripts call them. The array has no terminating entry, so it must be walked by
// its size, as Register does.
const luaL_Reg kParkMethods[] = {
    {"SetParkBoundary", &ParkSetParkBoundary},
    {"SetShowParkBoundary", &ParkSetShowParkBoundary},
    {"SetVoxelTerrainEntityID", &ParkSetVoxelTerrainEntityID},
    {"GetParkBoundary", &ParkGetParkBoundary},
    {"IsParkBoundaryDebugDisabled", &ParkIsParkBoundaryDebugDisabled},
    {"GetParkRating", &ParkGetParkRating},
    {"GetTimeOfDay", &ParkGetTimeOfDay},
    {"GetYearMonthDate", &ParkGetYearMonthDate},
    {"GetParkEntranceFocus", &ParkGetParkEntranceFocus},
    {"HasParkEntrance", &ParkHasParkEntrance},
    {"IsParkOpenForGuests", &ParkIsParkOpenForGuests},
    {"SetParkOpenForGuests", &ParkSetParkOpenForGuests},
    {"CompleteParkTimeSerialisationLoad", &ParkCompleteParkTimeSerialisationLoad},
};
} // namespace

namespace Game::LuaScript::API
{
void Park::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Park>(stateHandle->State());
}

void Park::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Park>(L, table, name);
}

void Park::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // The kept managers were found through the previous context. Leaving them set would make the
    // accessors skip their lookup and go on using managers of the old world.
    m_rating = nullptr;
    m_time = nullptr;
    m_entrances = nullptr;
}

ParkBoundsService* Park::Bounds() const
{
    // Looked up on each call and not kept, so there is nothing to reset when the context changes.
    // The static cast relies on the service type id naming exactly this class.
    return m_context ? static_cast<ParkBoundsService*>(m_context->FindService(ParkBoundsService::kServiceTypeId))
                     : nullptr;
}

ParkOpenForGuestsState* Park::OpenState() const
{
    return m_context ? static_cast<ParkOpenForGuestsState*>(
                           m_context->FindService(ParkOpenForGuestsState::kServiceTypeId))
                     : nullptr;
}

ComponentManagerBase* Park::FindManager(const char* name) const
{
    // Two lookups, each of which may fail: first the world's set of managers among the services,
    // then the manager by name. Null from either reaches the caller as null.
    auto* managers = m_context ? static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId))
                               : nullptr;
    return managers ? managers->FindManager(fStringA(name)) : nullptr;
}

ParkRatingComponentManager* Park::Rating()
{
    // Only success is remembered. If the manager does not exist yet the pointer stays null and the
    // next call searches again. The dynamic cast also turns a manager of another type under this
    // name into null.
    if (!m_rating)
        m_rating = dynamic_cast<ParkRatingComponentManager*>(FindManager("ParkRating"));
    return m_rating;
}

ParkTimeComponentManager* Park::Time()
{
    if (!m_time)
        m_time = dynamic_cast<ParkTimeComponentManager*>(FindManager("ParkTime"));
    return m_time;
}

const ParkEntranceSets* Park::Entrances()
{
    // ParkEntranceSets does not derive from the manager base class, so this casts across to a
    // second base of the manager. It needs a dynamic cast, which gives null when the manager does
    // not implement the interface.
    if (!m_entrances)
        m_entrances = dynamic_cast<const ParkEntranceSets*>(FindManager("GuestEntranceExit"));
    return m_entrances;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<ParkAPI>::Register(lua_State* L)
{
    // Leaves the new class table on top of the stack, where the loop expects it.
    CreateClassTable<ParkAPI>(L);
    for (const luaL_Reg& method : kParkMethods)
    {
        // The function goes above the table, which is then at -2; lua_setfield pops the function,
        // so the table is on top again for the next method.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
