// The game script's "MultipartHelper" object, through which guests get their looks: the module,
// the instance its "new" made, and the script state, host and world under which every call runs.
// The spawner draws visuals seeds from it; the visuals creator builds a guest's parts through it.
// Calls are protected: a script error is reported on the world log and answers as a failure.
#pragma once

#include "script/host/LuaRef.h"

#include <cstdint>
#include <functional>

class LuaStateHolder;
class ResourceContext;
class World;
class WorldScriptHost;
class WorldServiceTable;

namespace Game::Guests
{
class MultipartHelperScript
{
public:
    static constexpr const char* kModuleName = "MultipartHelper";

    MultipartHelperScript() = default;
    // Releases the instance, the module and the state.
    ~MultipartHelperScript();
    MultipartHelperScript(const MultipartHelperScript&) = delete;
    MultipartHelperScript& operator=(const MultipartHelperScript&) = delete;

    // Requires the module and keeps it and the instance its "new" returns (the module as self).
    // The world's script host, world and resource context become the calls' scope (a null world
    // runs them in whatever scope is current). False, holding nothing, without a state, without
    // the module or when "new" fails or answers nil.
    bool Create(LuaStateHolder* state, World* world);
    bool IsValid() const;

    // instance:method(arguments pushed by pushArguments, which answers their count), with
    // `results` results handed to readResults on the top of the stack. False (nothing read) when
    // the object is not valid, the method is missing or the call raises an error.
    bool CallMethod(const char* method, const std::function<int(Kestro::Lua::lua_State*)>& pushArguments, int results,
                    const std::function<void(Kestro::Lua::lua_State*)>& readResults);

    // instance:GenerateRandomSeed(bodyCode): an integer result as it is, a number converted
    // (truncated), anything else, or a failed call, 0.
    uint64_t GenerateRandomSeed(const char* bodyCode);

    const LuaRef& Module() const { return m_module; }
    const LuaRef& Instance() const { return m_instance; }
    LuaStateHolder* State() const { return m_state; }

private:
    void Release();

    LuaStateHolder* m_state = nullptr;
    WorldScriptHost* m_host = nullptr;
    const WorldServiceTable* m_world = nullptr;
    ResourceContext* m_resources = nullptr;
    LuaRef m_module;
    LuaRef m_instance;
};
} // namespace Game::Guests
