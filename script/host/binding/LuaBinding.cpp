// Boxes, class keys, the type test and the class-table lookup shared by every bound class.
#include "script/host/binding/LuaBinding.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <cstring>

using namespace Kestro::Lua;

namespace LuaScript
{
const char kPrivateObjectKey = 0;

void* PushObjectPointer(lua_State* L, void* pointer)
{
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = pointer;
    return pointer;
}

void* ToObjectPointer(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TUSERDATA:
        return *static_cast<void**>(lua_touserdata(L, index));
    case LUA_TTABLE:
    {
        void* pointer = nullptr;
        if (lua_rawgetp(L, index, &kPrivateObjectKey) == LUA_TUSERDATA)
            pointer = *static_cast<void**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return pointer;
    }
    default:
        return nullptr;
    }
}

bool IsTypeKey(lua_State* L, int index, const void* typeKey)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_absindex(L, index);
    const int t = lua_type(L, index);
    if (t != LUA_TLIGHTUSERDATA && t != LUA_TTABLE && t != LUA_TUSERDATA)
        return false;
    // A box's metatable is a class table, its own __index: the key is answered there.
    if (t == LUA_TUSERDATA && lua_getmetatable(L, index))
    {
        const bool marked = lua_rawgetp(L, -1, typeKey) != LUA_TNIL && lua_toboolean(L, -1);
        lua_pop(L, 2);
        if (marked)
            return true;
    }
    // The __index chain is followed by hand: a class table is its own metatable with itself as
    // __index, so the machine's indexing would run round it for a key it does not hold.
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    bool result = false;
    for (int step = 0; step < 100; ++step)
    {
        if (lua_type(L, -1) == LUA_TTABLE)
        {
            if (lua_rawgetp(L, -1, typeKey) != LUA_TNIL)
            {
                result = lua_toboolean(L, -1);
                break;
            }
            lua_pop(L, 1);
        }
        if (!lua_getmetatable(L, -1))
            break;
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        const int handler = lua_type(L, -1);
        if (handler == LUA_TFUNCTION)
        {
            // A function handler answers for the value that led to it.
            lua_pushvalue(L, -3);
            lua_pushlightuserdata(L, const_cast<void*>(typeKey));
            lua_call(L, 2, 1);
            result = lua_toboolean(L, -1);
            break;
        }
        if (handler != LUA_TTABLE || lua_rawequal(L, -1, -3))
            break;
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return result;
}

void RequireTypeLoad(lua_State* L, const char* name, lua_CFunction loader)
{
    // Any value but nil and false found under the cache key is the result.
    if (lua_toboolean(L, -1))
        return;
    lua_pop(L, 1);
    RegisterPreload(L, name, loader);
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void CreateClassTableKeys(lua_State* L, const char* name, const void* typeKey, const void* cacheKey,
                          lua_CFunction collect, lua_CFunction equals)
{
    RegisterClassTable(L, name, typeKey, collect, equals);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadedKey);
    lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
    lua_pushvalue(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

void RegisterClassKeys(lua_State* L, const char* name, const void* typeKey, const void* cacheKey)
{
    CreateClassTableKeys(L, name, typeKey, cacheKey, &GcFreeBoxedCopy);
}

int ObjectEquals(lua_State* L)
{
    // Only values that stand for one object are equal: two different class tables, or two empty
    // boxes, hold no object and are not.
    void* const object = ToObjectPointer(L, 1);
    lua_pushboolean(L, object && object == ToObjectPointer(L, 2));
    return 1;
}

void** ObjectSlot(lua_State* L, int index)
{
    void** slot = nullptr;
    switch (lua_type(L, index))
    {
    case LUA_TUSERDATA:
        slot = static_cast<void**>(lua_touserdata(L, index));
        break;
    case LUA_TTABLE:
        if (lua_rawgetp(L, index, &kPrivateObjectKey) == LUA_TUSERDATA)
            slot = static_cast<void**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        break;
    default:
        break;
    }
    return slot;
}

// Gives the block back and leaves the box empty, so a box whose __gc a script called holds no
// freed block: every function refuses it and the collector does not free it again.
static void FreeBlockOfArgument(lua_State* L)
{
    void** slot = ObjectSlot(L, 1);
    void* block = slot ? *slot : nullptr;
    if (!block)
        return;
    *slot = nullptr;
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    // The allocator finds the block's class by its address; the old size is not used.
    alloc(ud, block, 1, 0);
}

int FreeBoxedValue(lua_State* L)
{
    FreeBlockOfArgument(L);
    return 0;
}

int GcFreeBoxedCopy(lua_State* L)
{
    FreeBlockOfArgument(L);
    return 1;
}

void ArgumentTypeError(lua_State* L, const char* expected, int index)
{
    lua_pushfstring(L, "Argument error: Expected argument of type %s, received %s.", expected, TypeName(L, index));
    lua_error(L);
    __builtin_unreachable();
}

void PushPointerUserdataImpl(lua_State* L, void* pointer)
{
    lua_remove(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        PushObjectPointer(L, pointer);
    }
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
}

void PushBox(lua_State* L, void* pointer, const void* cacheKey, const char* name, lua_CFunction loader)
{
    RequireTypeKeys(L, cacheKey, name, loader);
    lua_pushnil(L);
    lua_pushnil(L);
    PushPointerUserdataImpl(L, pointer);
}

bool PushCachedObject(lua_State* L, const void* key)
{
    return LuaRegistry::PushValue(L, key);
}

void CacheObject(lua_State* L, const void* key)
{
    LuaRegistry::SetValue(L, key);
}

namespace
{
template <class V>
void PushValueBlock(lua_State* L, const V& value)
{
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, sizeof(V));
    if (block)
        std::memcpy(block, &value, sizeof(V));
    PushObjectPointer(L, block);
    PushPointerUserdataImpl(L, block);
}

// The same box as PushValueBlock under the class table (no metatable when the class cannot be
// loaded), made in one step.
template <class V>
void PushValueBox(lua_State* L, const V& value)
{
    RequireType<V>(L);
    void* ud;
    lua_Alloc alloc = lua_getallocf(L, &ud);
    void* block = alloc(ud, nullptr, 0, sizeof(V));
    if (block)
        std::memcpy(block, &value, sizeof(V));
    *static_cast<void**>(lua_newuserdatamt(L, sizeof(void*))) = block;
}
} // namespace

static_assert(sizeof(fQuaternion) == 16 && sizeof(fTransformQ) == 32 && sizeof(fRotation) == 48 &&
              sizeof(fTransform) == 64);

void PushQuaternion(lua_State* L, const fQuaternion& value) { PushValueBox(L, value); }
void PushTransformQ(lua_State* L, const fTransformQ& value) { PushValueBox(L, value); }
void PushRotation(lua_State* L, const fRotation& value) { PushValueBox(L, value); }
void PushTransform(lua_State* L, const fTransform& value) { PushValueBox(L, value); }
void PushQuaternionValue(lua_State* L, const fQuaternion& value) { PushValueBlock(L, value); }
void PushTransformQValue(lua_State* L, const fTransformQ& value) { PushValueBlock(L, value); }
void PushRotationValue(lua_State* L, const fRotation& value) { PushValueBlock(L, value); }
void PushTransformValue(lua_State* L, const fTransform& value) { PushValueBlock(L, value); }

void PushQuaternionOrNil(lua_State* L, const fQuaternion* value)
{
    if (value)
        PushQuaternion(L, *value);
    else
        lua_pushnil(L);
}
} // namespace LuaScript
