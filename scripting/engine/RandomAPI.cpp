// The random script class: generator ids, xorshift steps and the argument forms of Get.
#include "scripting/engine/RandomAPI.h"

#include "kestro/src/core/time/fRandom.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"

#include <cstdint>
#include <new>

using namespace Kestro::Lua;
using RandomAPI = Kestro::LuaScript::API::Random;

namespace
{
const char kRandomLabel[] = "Kestro::LuaScript::API::Random";

#define RANDOM_METHOD(method) KESTRO_SCRIPT_METHOD(RandomAPI, kRandomLabel, method)

int RandomCreate(lua_State* L)
{
    RANDOM_METHOD("Create");
    lua_pushinteger(L, lua_Integer(self->Create()));
    return 1;
}

int RandomDestroy(lua_State* L)
{
    RANDOM_METHOD("Destroy");
    self->Destroy(LuaScript::OptUInt32(ctx, 1, 0));
    return 0;
}

int RandomSeed(lua_State* L)
{
    RANDOM_METHOD("Seed");
    // Drawn before the arguments are read: every Seed call steps the global generator once.
    const uint32_t drawn = fRandom32();
    const uint32_t id = LuaScript::OptUInt32(ctx, 1, 0);
    self->Seed(id, LuaScript::OptUInt32(ctx, 2, drawn));
    return 0;
}

int RandomGet(lua_State* L)
{
    RANDOM_METHOD("Get");
    const uint32_t id = LuaScript::OptUInt32(ctx, 1, 0);
    // The bounds count only as numbers (a numeric string picks another form); a number reads as
    // OptUInt32 reads it, its exact integer's low bits or 0. One machine call types and reads each.
    lua_Integer a = 0, b = 0;
    const int second = LuaScript::ArgumentIndex(ctx, 2);
    if (second && lua_tointegernumber(L, second, &a))
    {
        const int third = LuaScript::ArgumentIndex(ctx, 3);
        const int32_t result = (third && lua_tointegernumber(L, third, &b))
                                   ? self->GetInt(id, int32_t(uint32_t(a)), int32_t(uint32_t(b)))
                                   : self->GetIntFromOne(id, int32_t(uint32_t(a)));
        lua_pushinteger(L, lua_Integer(result));
        return 1;
    }
    lua_pushnumber(L, lua_Number(self->GetFloat(id)));
    return 1;
}

const LuaScript::MethodEntry kRandomMethods[] = {
    {"Create", &RandomCreate},
    {"Destroy", &RandomDestroy},
    {"Seed", &RandomSeed},
    {"Get", &RandomGet},
};
} // namespace

namespace Kestro::LuaScript::API
{
Random::~Random()
{
    for (auto& entry : m_generators)
        delete entry.Value();
    m_generators.Clear();
}

void Random::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Random>(stateHandle->State());
}

void Random::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Random>(L, table, name);
}

uint32_t Random::Create()
{
    const uint32_t id = m_nextId++;
    uint32_t* state = new (std::nothrow) uint32_t(1);
    m_generators.FindOrAdd(id) = state;
    return id;
}

void Random::Destroy(uint32_t id)
{
    if (uint32_t** state = m_generators.FindValue(id))
    {
        delete *state;
        m_generators.EraseKey(id);
    }
}

void Random::Seed(uint32_t id, uint32_t seed)
{
    uint32_t** state = m_generators.FindValue(id);
    if (state && *state)
        **state = seed ? seed : 1;
}

float Random::GetFloat(uint32_t id)
{
    uint32_t** state = m_generators.FindValue(id);
    if (!state || !*state)
        return 0.0f;
    return Draw(**state);
}

int32_t Random::GetInt(uint32_t id, int32_t min, int32_t max)
{
    // One lookup: GetFloat's draw, made on the generator already found.
    uint32_t** state = m_generators.FindValue(id);
    if (!state || !*state)
        return 0;
    const float u = Draw(**state);
    const float fmin = float(min);
    const float value = u * (float(max) - fmin) + fmin;
    // An end near INT32_MAX rounds up to 2^31 as a float, which has no int32: the cast would be
    // undefined there, so the interpolation saturates at the int32 range instead.
    if (value >= 0x1p31f)
        return INT32_MAX;
    if (value < -0x1p31f)
        return INT32_MIN;
    return int32_t(value);
}

int32_t Random::GetIntFromOne(uint32_t id, int32_t max)
{
    return GetInt(id, 1, max);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<RandomAPI>::Register(lua_State* L)
{
    CreateClassTable<RandomAPI>(L);
    SetMethods(L, kRandomMethods);
}
