// api.random: independent, reproducible random streams. Each generator is a 32-bit xorshift
// (13, 17, 5) state owned by the object under an id that is never reused; a state is never 0.
// Game thread only.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "script/host/binding/LuaAPI.h"

namespace Kestro::LuaScript::API
{
class Random : public LuaAPI
{
public:
    Random() = default;
    ~Random() override;

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;

    virtual uint32_t Create();
    virtual void Destroy(uint32_t id);
    // A seed of 0 seeds 1. An id with no generator is ignored.
    virtual void Seed(uint32_t id, uint32_t seed);
    // In (0, 1]; 0 for an id with no generator.
    virtual float GetFloat(uint32_t id);
    // GetFloat(id) * (max - min) + min in float arithmetic, truncated toward zero; 0 for an id
    // with no generator.
    virtual int32_t GetInt(uint32_t id, int32_t min, int32_t max);
    virtual int32_t GetIntFromOne(uint32_t id, int32_t max);

    // One xorshift step of a state.
    static uint32_t Step(uint32_t state)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Advances a state and gives its draw in (0, 1].
    static float Draw(uint32_t& state)
    {
        state = Step(state);
        return float(state) * (1.0f / 4294967296.0f);
    }

private:
    uint32_t m_nextId = 0;
    // The states are allocated one by one; a null value is a state whose allocation failed.
    fTreeMap<uint32_t, uint32_t*> m_generators;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Random, "Kestro::LuaScript::API::Random", nullptr);
