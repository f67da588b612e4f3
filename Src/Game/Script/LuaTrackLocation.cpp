// Script track locations and their five methods. Callbacks run inside the move that passes, in the
// state holding their reference, protected: a failing callback is logged and the move goes on, so
// no script error unwinds through the rail lists mid-move. The methods hold the trains' state lock
// while they touch the rails' lists, and a callback runs with it given up.
#include "Src/Game/Script/LuaTrackLocation.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Trains/TrackedRideStateLock.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <new>
#include <vector>

using namespace Kestro::Lua;
using Game::TrackLib::TrackLocation;
using Game::TrackLib::TrackLocationObject;

namespace Game::LuaScript::API
{
namespace
{
const char kLocationLabel[] = "LuaTrackLocation";

// Moves of script locations in progress on the script thread, and the locations whose last
// reference went meanwhile. A callback can run the collector, which may finalise the box of a
// location the move is passing; the move still holds that location's address (it calls the passed
// location's notification after the mover's), so the last release waits for the outermost move.
int32_t g_luaTrackLocationMoveDepth = 0;
std::vector<LuaTrackLocation*> g_luaTrackLocationsReleasedInMove;

class LuaTrackLocationMoveScope
{
public:
    LuaTrackLocationMoveScope() { ++g_luaTrackLocationMoveDepth; }
    ~LuaTrackLocationMoveScope()
    {
        if (--g_luaTrackLocationMoveDepth != 0)
            return;
        std::vector<LuaTrackLocation*> released;
        released.swap(g_luaTrackLocationsReleasedInMove);
        for (LuaTrackLocation* location : released)
            location->DestroyReleased();
    }
    LuaTrackLocationMoveScope(const LuaTrackLocationMoveScope&) = delete;
    LuaTrackLocationMoveScope& operator=(const LuaTrackLocationMoveScope&) = delete;
};

// The state lock a location method holds on the script thread (null: none). A pass callback gives
// it up while its script code runs and takes it again before the move goes on, so no script code
// runs under it and the callback's own location calls take it afresh.
::TrackedRides::TrackedRideStateLock* g_luaTrackLocationHeldLock = nullptr;

class LuaTrackLocationStateHold
{
public:
    explicit LuaTrackLocationStateHold(::TrackedRides::TrackedRideStateLock* lock) : m_outer(g_luaTrackLocationHeldLock)
    {
        // Held already by the call this one runs inside (a release at a move's end): taken once.
        if (!lock || lock == m_outer)
            return;
        lock->Lock();
        m_taken = lock;
        g_luaTrackLocationHeldLock = lock;
    }
    ~LuaTrackLocationStateHold()
    {
        if (!m_taken)
            return;
        g_luaTrackLocationHeldLock = m_outer;
        m_taken->Unlock();
    }
    LuaTrackLocationStateHold(const LuaTrackLocationStateHold&) = delete;
    LuaTrackLocationStateHold& operator=(const LuaTrackLocationStateHold&) = delete;

private:
    ::TrackedRides::TrackedRideStateLock* m_outer;
    ::TrackedRides::TrackedRideStateLock* m_taken = nullptr;
};

void CallLocationCallbackUnlocked(const LuaRef& fn, const char* otherName, bool a, bool b, const char* ownName)
{
    lua_State* L = fn.State();
    const int top = lua_gettop(L);
    fn.Push(L);
    lua_pushstring(L, otherName);
    lua_pushboolean(L, a);
    lua_pushboolean(L, b);
    lua_pushstring(L, ownName);
    if (lua_pcall(L, 4, 0, 0) != LUA_OK)
    {
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        fLogError(g_logGame, "Game", "LuaTrackLocation: a pass callback of \"%s\" failed: %s", ownName, text);
    }
    lua_settop(L, top);
}

// Calls fn(otherName, a, b, ownName) and drops its results, with the held state lock given up:
// the move that passes holds no pointer into the lists across it but those of script locations,
// which only this thread moves or ends.
void CallLocationCallback(const LuaRef& fn, const char* otherName, bool a, bool b, const char* ownName)
{
    if (fn.IsNil())
        return;
    ::TrackedRides::TrackedRideStateLock* held = g_luaTrackLocationHeldLock;
    if (held)
    {
        g_luaTrackLocationHeldLock = nullptr;
        held->Unlock();
    }
    CallLocationCallbackUnlocked(fn, otherName, a, b, ownName);
    if (held)
    {
        held->Lock();
        g_luaTrackLocationHeldLock = held;
    }
}
} // namespace

LuaTrackLocation::LuaTrackLocation(const fStringA& name, const LuaRef& onPass, const LuaRef& onPassed,
                                   ::TrackedRides::TrackedRideStateLock* stateLock)
    : m_stateLock(stateLock), m_name(name), m_onPass(onPass), m_onPassed(onPassed)
{
}

LuaTrackLocation::LuaTrackLocation(const TrackLocation& position, const fStringA& name, const LuaRef& onPass,
                                   const LuaRef& onPassed)
    : LuaTrackLocation(name, onPass, onPassed)
{
    Game::TrackLib::CopyFrom(m_location, position, true, false);
}

LuaTrackLocation::~LuaTrackLocation()
{
    m_onPassed.Release();
    m_onPass.Release();
}

void LuaTrackLocation::Release()
{
    if (--m_refCount != 0)
        return;
    if (g_luaTrackLocationMoveDepth > 0)
        g_luaTrackLocationsReleasedInMove.push_back(this);
    else
        DestroyReleased();
}

void LuaTrackLocation::DestroyReleased()
{
    {
        LuaTrackLocationStateHold hold(StateLockOnTrack());
        Game::TrackLib::Detach(m_location);
    }
    // Off the track now: the callbacks' references go without the lock.
    delete this;
}

void LuaTrackLocation::PlaceAt(const TrackLocation& position)
{
    Game::TrackLib::CopyFrom(m_location, position, true, false);
}

void LuaTrackLocation::Move(float distance)
{
    LuaTrackLocationMoveScope scope;
    TrackLocationObject start;
    Game::TrackLib::CopyFrom(start.Location(), m_location, true, false);
    TrackLocationObject::Move(distance);
    if (!m_location.rail)
        Game::TrackLib::CopyFrom(m_location, start.Location(), true, false);
}

float LuaTrackLocation::MoveToRailEnd(bool backwards)
{
    if (!m_location.rail)
        return 0.0f;
    LuaTrackLocationMoveScope scope;
    TrackLocationObject start;
    Game::TrackLib::CopyFrom(start.Location(), m_location, true, false);
    const float moved = TrackLocationObject::MoveToRailEnd(backwards);
    if (m_location.rail)
        return moved;
    Game::TrackLib::CopyFrom(m_location, start.Location(), true, false);
    return 0.0f;
}

void LuaTrackLocation::OnPass(TrackLocationObject* other, bool backwards, bool sameDirection)
{
    TrackLocationObject::OnPass(other, backwards, sameDirection);
    if (const char* otherName = other ? other->GetName() : nullptr)
        CallLocationCallback(m_onPass, otherName, backwards, sameDirection, GetName());
}

const char* LuaTrackLocation::GetName() const { return m_name.IsEmpty() ? "" : m_name.CStr(); }

void LuaTrackLocation::OnPassedBy(TrackLocationObject* mover, bool moverBackwards, bool sameDirection)
{
    if (const char* otherName = mover ? mover->GetName() : nullptr)
        CallLocationCallback(m_onPassed, otherName, moverBackwards, sameDirection, GetName());
}

bool LuaTrackLocation::GetTransform(fTransform& out) const
{
    const Game::TrackLib::RailRecord* rail = m_location.rail;
    if (!rail || !rail->curve)
        return false;
    out = rail->curve->GetTransform(m_location.t);
    if (m_location.reversed)
    {
        // A half turn about U.
        const __m128 flip = _mm_set1_ps(-1.0f);
        out.R = fVector3(out.R.m * flip);
        out.F = fVector3(out.F.m * flip);
    }
    return true;
}

bool LuaTrackLocation::MoveSections(int64_t count)
{
    const bool backwards = count < 0;
    if (!backwards)
        MoveToRailEnd(false);
    const uint64_t steps = backwards ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    for (uint64_t i = 0; i < steps; ++i)
        if (MoveToRailEnd(backwards) == 0.0f)
            return false;
    return true;
}

namespace TrackScript
{
void PushLocation(lua_State* L, LuaTrackLocation* location)
{
    if (location)
        ::LuaScript::PushObject(L, location);
    else
        lua_pushnil(L);
}

int CollectLocation(lua_State* L)
{
    void** slot = ::LuaScript::ObjectSlot(L, 1);
    if (auto* location = slot ? static_cast<LuaTrackLocation*>(*slot) : nullptr)
    {
        *slot = nullptr;
        location->Release();
    }
    return 0;
}
} // namespace TrackScript
} // namespace Game::LuaScript::API

namespace
{
using Game::LuaScript::API::LuaTrackLocation;
namespace PB = Game::LuaScript::API::PathsScript;
namespace TS = Game::LuaScript::API::TrackScript;

#define LOCATION_METHOD(method)                                                                    \
    ::LuaScript::CallFrame frame;                                                                  \
    ::LuaScript::ArgumentContext ctx;                                                              \
    auto* self = static_cast<LuaTrackLocation*>(::LuaScript::EnterMethodOfType(                    \
        L, frame, ctx, Game::LuaScript::API::kLocationLabel, method,                              \
        &::LuaScript::ClassInfo<LuaTrackLocation>::kName))

// An absent or nil callback is none; any other value goes through the function reader, which
// keeps a nil for a value that is not a function.
LuaRef LocationCallbackArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    if (!index || lua_isnil(ctx.state, index))
        return LuaRef();
    return ::LuaScript::OptFunction(ctx, i);
}

int LocationCopyLocation(lua_State* L)
{
    LOCATION_METHOD("CopyLocation");
    const int nameIndex = ::LuaScript::ArgumentIndex(ctx, 1);
    const char* name = nameIndex && lua_type(L, nameIndex) == LUA_TSTRING ? lua_tostring(L, nameIndex) : "";
    const LuaRef onPass = ctx.count >= 2 ? LocationCallbackArgument(ctx, 2) : LuaRef();
    const LuaRef onPassed = ctx.count >= 3 ? LocationCallbackArgument(ctx, 3) : LuaRef();
    // Made (its callbacks referenced) before the lock is taken, then linked beside this one.
    auto* copy = new (std::nothrow) LuaTrackLocation(fStringA(name), onPass, onPassed, self->StateLock());
    if (copy)
    {
        Game::LuaScript::API::LuaTrackLocationStateHold hold(self->StateLockOnTrack());
        copy->PlaceAt(self->Location());
    }
    TS::PushLocation(L, copy);
    return 1;
}

// A distance that is not finite reads 0, so a NaN never walks the track. The locations released by
// the move's callbacks end after the lock is given up.
int LocationMoveLocation(lua_State* L)
{
    LOCATION_METHOD("MoveLocation");
    const float distance = PB::NumberArgument(ctx, 1);
    Game::LuaScript::API::LuaTrackLocationMoveScope releases;
    Game::LuaScript::API::LuaTrackLocationStateHold hold(self->StateLockOnTrack());
    self->Move(std::isfinite(distance) ? distance : 0.0f);
    return 0;
}

int LocationMoveLocationSections(lua_State* L)
{
    LOCATION_METHOD("MoveLocationSections");
    const int64_t count = PB::IntegerArgument(ctx, 1);
    bool moved = false;
    {
        Game::LuaScript::API::LuaTrackLocationMoveScope releases;
        Game::LuaScript::API::LuaTrackLocationStateHold hold(self->StateLockOnTrack());
        moved = self->MoveSections(count);
    }
    lua_pushboolean(L, moved);
    return 1;
}

int LocationSetLocationOffTrack(lua_State* L)
{
    LOCATION_METHOD("SetLocationOffTrack");
    Game::LuaScript::API::LuaTrackLocationStateHold hold(self->StateLockOnTrack());
    self->SetOffTrack();
    return 0;
}

// No value (not nil) off the track.
int LocationGetLocationTransform(lua_State* L)
{
    LOCATION_METHOD("GetLocationTransform");
    fTransform transform;
    bool onTrack = false;
    {
        Game::LuaScript::API::LuaTrackLocationStateHold hold(self->StateLockOnTrack());
        onTrack = self->GetTransform(transform);
    }
    if (!onTrack)
        return 0;
    ::LuaScript::PushTransform(L, transform);
    return 1;
}

const ::LuaScript::MethodEntry kLocationMethods[] = {
    {"CopyLocation", &LocationCopyLocation},
    {"MoveLocation", &LocationMoveLocation},
    {"MoveLocationSections", &LocationMoveLocationSections},
    {"SetLocationOffTrack", &LocationSetLocationOffTrack},
    {"GetLocationTransform", &LocationGetLocationTransform},
};
} // namespace

void LuaScript::ClassInfo<LuaTrackLocation>::Register(lua_State* L)
{
    CreateClassTable<LuaTrackLocation>(L);
    SetMethods(L, kLocationMethods);
}
