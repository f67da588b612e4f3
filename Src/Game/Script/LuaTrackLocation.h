// A named point on the track that a script owns: moved along the rails by its own methods, it
// reports passing and being passed by other named script locations through two optional
// callbacks. Counted without atomics: script thread only. Its rail's list is shared with the
// trains that the world's step moves: the script methods link, move and unlink it under the
// trains' state lock it was made with, and give that lock up while a callback runs.
#pragma once

#include "Src/Game/Track/TrackLocation.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

namespace TrackedRides
{
class TrackedRideStateLock;
}

namespace Game::LuaScript::API
{
class LuaTrackLocation final : public Game::TrackLib::TrackLocationObject
{
public:
    // Off the track. The name and callbacks are stored with one reference each (a null callback
    // is none). stateLock orders the rails it is placed on (null: rails no step moves).
    LuaTrackLocation(const fStringA& name, const LuaRef& onPass, const LuaRef& onPassed,
                     ::TrackedRides::TrackedRideStateLock* stateLock = nullptr);
    // Placed at the position with the same facing, next to it in its rail's list.
    LuaTrackLocation(const Game::TrackLib::TrackLocation& position, const fStringA& name, const LuaRef& onPass,
                     const LuaRef& onPassed);
    ~LuaTrackLocation() override;

    void AddRef() { ++m_refCount; }
    // The last release ends the location (DestroyReleased), or, inside a move, the move's end.
    void Release();
    // Takes the location out of its rail's list under its state lock, then destroys it.
    void DestroyReleased();
    int32_t RefCount() const { return m_refCount; }
    ::TrackedRides::TrackedRideStateLock* StateLock() const { return m_stateLock; }
    // The state lock while the location is on a rail. Off the track it shares nothing and never
    // gets back on, and its world, whose rails' removal took it off, may be gone.
    ::TrackedRides::TrackedRideStateLock* StateLockOnTrack() const { return m_location.rail ? m_stateLock : nullptr; }
    // At the position with the same facing, next to it in its rail's list; the caller holds the
    // state lock.
    void PlaceAt(const Game::TrackLib::TrackLocation& position);

    // A move that runs off an open end of the track comes back to where it started; the pass
    // notifications it raised on the way stand.
    void Move(float distance) override;
    // 0 when off the track or when the step ran off an open end (the location is put back).
    float MoveToRailEnd(bool backwards) override;
    void OnPass(Game::TrackLib::TrackLocationObject* other, bool backwards, bool sameDirection) override;
    // Never null: an unnamed script location is "".
    const char* GetName() const override;
    void OnPassedBy(Game::TrackLib::TrackLocationObject* mover, bool moverBackwards, bool sameDirection) override;

    // The rail's frame at the location, R and F turned round when it faces against the rail;
    // false off the track.
    bool GetTransform(fTransform& out) const;
    // The boundary-stepping walk of MoveLocationSections: n >= 0 takes n + 1 forward steps,
    // n < 0 |n| backward ones; false at the first step that moves nothing.
    bool MoveSections(int64_t count);

private:
    int32_t m_refCount = 0;
    ::TrackedRides::TrackedRideStateLock* m_stateLock = nullptr;
    fStringA m_name;
    LuaRef m_onPass;
    LuaRef m_onPassed;
};

namespace TrackScript
{
// Nil for null, else a box holding one reference.
void PushLocation(Kestro::Lua::lua_State* L, LuaTrackLocation* location);
int CollectLocation(Kestro::Lua::lua_State* L);
} // namespace TrackScript
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::LuaTrackLocation, "Game::LuaScript::API::LuaTrackLocation",
                 &Game::LuaScript::API::TrackScript::CollectLocation);
