// api.track of the engine-wide set: coaster track for the track tools. Holders, sections and
// selections are built in script and reach the world only through undoable operations on an
// editor hierarchy; the queries read the world's Track and TrackSection managers, cached by each
// Initialise. Script thread only; the managers and holders lock themselves.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::TrackLib
{
class TrackComponentManager;
class TrackSectionComponentManager;
} // namespace Game::TrackLib

namespace Game::LuaScript::API
{
class Track final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Both managers null without a context or when the world has no such component.
    void Initialise(ScriptContext* context) override;

    Game::TrackLib::TrackComponentManager* TrackManager() const { return m_track; }
    Game::TrackLib::TrackSectionComponentManager* SectionManager() const { return m_sections; }

private:
    Game::TrackLib::TrackSectionComponentManager* m_sections = nullptr;
    Game::TrackLib::TrackComponentManager* m_track = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Track, "Game::LuaScript::API::Track", nullptr);
