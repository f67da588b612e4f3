// The script classes of the player's remembered settings: api.cameraconfig (camera controls,
// "Controls"/"Camera"), api.gamevolatileconfig (build interface choices, "Game"/"Volatile",
// stored only on SaveConfig) and api.uioptions (interface look, "Game"/"GUI", stored at every
// change, accent and scale also pushed to the interface's "Options"). Each embeds its record and
// takes the chosen preset of its group when its set gets its owner. Script thread only.
#pragma once

#include "Src/Game/Settings/PlayerSettings.h"
#include "script/host/binding/LuaAPI.h"

class fConfigManager;
class InterfaceOptionsBinding;

namespace Game::LuaScript::API
{
// The shared part: the owner's configuration manager and the record's current preset.
class PlayerOptionsAPI : public Kestro::LuaScript::LuaAPI
{
public:
    void SetOwner(ScriptAPIs* owner) override;
    fConfigManager* Config() const { return m_config; }
    // The record as the player's "Custom" preset, now the current one; false without a manager.
    bool Store();

protected:
    virtual fConfigurable& Record() = 0;

private:
    fConfigManager* m_config = nullptr;
};

class CameraConfigAPI final : public PlayerOptionsAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    CameraSettings& Settings() { return m_settings; }

private:
    fConfigurable& Record() override { return m_settings; }
    CameraSettings m_settings;
};

class GameVolatileConfigAPI final : public PlayerOptionsAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    GameSettings& Settings() { return m_settings; }

private:
    fConfigurable& Record() override { return m_settings; }
    GameSettings m_settings;
};

class UIOptionsAPI final : public PlayerOptionsAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    InterfaceOptions& Settings() { return m_settings; }
    // The interface's "Options" object; not owned, null while the interface has none.
    void SetBinding(InterfaceOptionsBinding* binding) { m_binding = binding; }
    InterfaceOptionsBinding* Binding() const { return m_binding; }

private:
    fConfigurable& Record() override { return m_settings; }
    InterfaceOptions m_settings;
    InterfaceOptionsBinding* m_binding = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::CameraConfigAPI, "Game::LuaScript::API::CameraConfigAPI", nullptr);
KESTRO_LUA_CLASS(Game::LuaScript::API::GameVolatileConfigAPI, "Game::LuaScript::API::GameVolatileConfigAPI", nullptr);
KESTRO_LUA_CLASS(Game::LuaScript::API::UIOptionsAPI, "Game::LuaScript::API::UIOptionsAPI", nullptr);
