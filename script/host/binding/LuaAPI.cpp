// Method entry, argument readers and the small operations of the binding layer.
#include "script/host/binding/LuaAPI.h"

#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <cstdio>

using namespace Kestro::Lua;

namespace Kestro::LuaScript
{
ResourceSet* LuaAPI::GetResourceSet() const
{
    if (m_context)
    {
        auto* service = static_cast<ScriptResourceService*>(m_context->FindService(ScriptResourceService::kTypeId));
        return service ? service->GetResourceSet() : nullptr;
    }
    if (m_owner && m_owner->GetOwner())
        return m_owner->GetOwner()->GetResourceSet();
    return nullptr;
}

void LuaAPI::BindPointer(lua_State* L, LuaRef& table, const char* name, void* object, const void* cacheKey,
                         const char* className, lua_CFunction loader)
{
    table.Push(L);
    if (object)
        ::LuaScript::PushBox(L, object, cacheKey, className, loader);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    table.Release();
}
} // namespace Kestro::LuaScript

LuaRef LuaRef::CallMethodReturningRef(const LuaRef& table, const char* name)
{
    lua_State* L = table.State();
    table.Push(L);
    lua_getfield(L, -1, name);
    lua_insert(L, -2);
    // Adjusted to one result, so no result and several results leave the caller's stack intact.
    ::LuaScript::CallOrResume(L, 1, 1);
    LuaRef result(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    return result;
}

namespace LuaScript
{
void* EnterMethod(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* className, const char* methodName)
{
    void* object = BeginMethod(L, frame, ctx, className, methodName);
    if (!object)
        luaL_error(L, "%s::%s - %s.", className, methodName, "called without its object");
    return object;
}

void* EnterMethodOfType(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* className,
                        const char* methodName, const void* typeKey)
{
    void* object = EnterMethod(L, frame, ctx, className, methodName);
    // The usual case, a box whose class table answers the key, is one lookup; anything else
    // takes the full test.
    void* payload;
    if (lua_metamarkp(L, 1, typeKey, &payload) == 2 && payload)
        return object;
    return EnterMethodChecked(L, ctx.className, ctx.methodName, typeKey, object);
}

void* EnterMethodChecked(lua_State* L, const char* className, const char* methodName, const void* typeKey,
                         void* object)
{
    if (!object || !IsTypeKey(L, 1, typeKey))
        luaL_error(L, "%s::%s - %s.", className, methodName, "called without its object");
    return object;
}

uint32_t OptUInt32(const ArgumentContext& ctx, int i, uint32_t defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index)
        return defaultValue;
    lua_State* L = ctx.state;
    // An integer, or a float or numeric string with an exact integral value in range, converts in
    // one call; what is left is a non-number or a number without an exact 64-bit integer value.
    int isInteger = 0;
    const lua_Integer exact = lua_tointegerx(L, index, &isInteger);
    if (isInteger)
        return static_cast<uint32_t>(exact);
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    if (!isNumber)
        return defaultValue;
    // Only an exact integer in the 64-bit range keeps its low bits; anything else is 0.
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0 && std::floor(n) == n)
        return static_cast<uint32_t>(static_cast<int64_t>(n));
    return 0;
}

int64_t OptInt64(const ArgumentContext& ctx, int i, int64_t defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index)
        return defaultValue;
    // An integer converts as it is, so one conversion covers every case.
    int ok = 0;
    const lua_Integer value = lua_tointegerx(ctx.state, index, &ok);
    return ok ? value : 0;
}

uint64_t RequireEntityID(const ArgumentContext& ctx, int i)
{
    const int64_t id = OptInt64(ctx, i, 0);
    if (id == 0)
        luaL_error(ctx.state, "%s: Null nEntityID (0) specified", ctx.methodName);
    return uint64_t(id);
}

void RaiseAt(lua_State* L, const char* text)
{
    luaL_error(L, "%s", text);
    __builtin_unreachable();
}

const char* OptString(const ArgumentContext& ctx, int i, const char* defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index)
        return defaultValue;
    // Null exactly for what is neither a string nor a number.
    const char* text = lua_tolstring(ctx.state, index, nullptr);
    return text ? text : defaultValue;
}

bool OptBool(const ArgumentContext& ctx, int i, bool defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index || lua_type(ctx.state, index) != LUA_TBOOLEAN)
        return defaultValue;
    return lua_toboolean(ctx.state, index);
}

Float4 OptVector3(const ArgumentContext& ctx, int i, const Float4& defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    float v[3];
    if (!index || !lua_tovector3(ctx.state, index, v))
        return defaultValue;
    return Float4{v[0], v[1], v[2], 0.0f};
}

LuaRef OptTable(const ArgumentContext& ctx, int i)
{
    const int index = ArgumentIndex(ctx, i);
    if (index && lua_type(ctx.state, index) == LUA_TTABLE)
        return LuaRef(LuaRef::FromStack(ctx.state, index));
    LuaRef table;
    LuaRef::NewTable(table, ctx.state);
    return table;
}

LuaRef OptFunction(const ArgumentContext& ctx, int i)
{
    const int index = ArgumentIndex(ctx, i);
    if (index && lua_type(ctx.state, index) == LUA_TFUNCTION)
        return LuaRef(LuaRef::FromStack(ctx.state, index));
    lua_pushnil(ctx.state);
    LuaRef nil;
    LuaRef::Pop(nil, ctx.state);
    return nil;
}

void* OptLightUserdata(const ArgumentContext& ctx)
{
    const int index = ArgumentIndex(ctx, 1);
    if (!index || lua_type(ctx.state, index) != LUA_TLIGHTUSERDATA)
        return nullptr;
    return lua_touserdata(ctx.state, index);
}

void* OptObjectSlow(const ArgumentContext& ctx, int index, const void* typeKey, bool marked, void* payload)
{
    lua_State* L = ctx.state;
    // A box: its pointer when its metatable, or else its __index chain, answers the key.
    if (payload)
    {
        void* pointer = *static_cast<void**>(payload);
        return pointer && (marked || IsTypeKey(L, index, typeKey)) ? pointer : nullptr;
    }
    // Light userdata and other values are never objects; a table stands for the box it holds.
    if (lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    void* pointer = ToObjectPointer(L, index);
    if (!pointer || !(marked || IsTypeKey(L, index, typeKey)))
        return nullptr;
    return pointer;
}

void ArgumentValueError(const ArgumentContext& ctx, const char* argumentName, int position, const char* requirement)
{
    char inner[512];
    std::snprintf(inner, sizeof inner, "Argument %s (%d) must be %s", argumentName, position, requirement);
    char text[1024];
    std::snprintf(text, sizeof text, "%s::%s - %s.", ctx.className, ctx.methodName, inner);
    luaL_error(ctx.state, "%s", text);
    __builtin_unreachable();
}

int NoOpMethod(lua_State* L)
{
    int top = lua_gettop(L);
    while (top > 0 && lua_type(L, top) == LUA_TNIL)
        lua_pop(L, 1), --top;
    return 0;
}

int ReturnFalseMethod(lua_State* L)
{
    lua_pushboolean(L, false);
    return 1;
}

int ReturnTrueMethod(lua_State* L)
{
    lua_pushboolean(L, true);
    return 1;
}

void SetMethods(lua_State* L, const MethodEntry* methods, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        lua_pushcfunction(L, methods[i].function);
        lua_setfield(L, -2, methods[i].name);
    }
}

void SetIntegerConstants(lua_State* L, const IntegerConstant* constants, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        lua_pushinteger(L, lua_Integer(constants[i].value));
        lua_setfield(L, -2, constants[i].name);
    }
}

void LuaSetTableFieldBool(const LuaRef& table, const char* name, bool value)
{
    lua_State* L = table.State();
    table.Push(L);
    lua_pushboolean(L, value);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}
} // namespace LuaScript
