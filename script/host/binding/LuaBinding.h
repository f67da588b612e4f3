// Boxes of engine objects and maths values, the two keys of every bound class, the type test and
// the class-table lookup. A box is a full userdata holding one pointer with its class table as
// metatable; a class is recognised by its type key, which no script can form. Game thread only.
#pragma once

#include "script/host/LuaScript.h"
#include "script/vm/Lua.h"

#include <cstddef>

struct fQuaternion;
struct fRotation;
struct fTransform;
struct fTransformQ;

namespace LuaScript
{
using Kestro::Lua::lua_CFunction;

// Per bound class T: ClassInfo<T>::kName (type key: its address), kCacheKey (cache key: its
// address), kCollect (the __gc handler or null) and Register (builds the class table and leaves
// it on the top). Declared with KESTRO_LUA_CLASS next to the class.
template <class T>
struct ClassInfo;

#define KESTRO_LUA_CACHE_KEY_TEXT                                                                                     \
    "The address of this variable is used as a unique lightuserdata key to cache a reference to the class table for " \
    "T in the _LOADED table."

#define KESTRO_LUA_CLASS(Type, ClassName, Collect)                                  \
    template <>                                                                     \
    struct LuaScript::ClassInfo<Type>                                               \
    {                                                                               \
        static inline const char* const kName = ClassName;                          \
        static inline const char kCacheKey[] = KESTRO_LUA_CACHE_KEY_TEXT;           \
        [[maybe_unused]] static constexpr Kestro::Lua::lua_CFunction kCollect = Collect; \
        static void Register(Kestro::Lua::lua_State* L);                            \
    }

// Only ToObjectPointer reads it; a table holding a box there stands for that box's object.
extern const char kPrivateObjectKey;

void* PushObjectPointer(lua_State* L, void* pointer);
// Null for no value, a light userdata or a table without a box under the private key.
void* ToObjectPointer(lua_State* L, int index);
// The box's pointer slot: the userdata's memory, or that of the box a table keeps under the
// private key. Null when there is none. Writing null there leaves a box that holds no object.
void** ObjectSlot(lua_State* L, int index);
bool IsTypeKey(lua_State* L, int index, const void* typeKey);
// RequireTypeKeys past the cache: the value found there is on the top.
void RequireTypeLoad(lua_State* L, const char* name, lua_CFunction loader);

// Pushes the class table found under the cache key, or requires the class (after preloading
// its loader); nil when the class cannot be loaded. Exactly one value is pushed. Inline: once
// the class is loaded, this is the two raw lookups of one machine call.
inline void RequireTypeKeys(lua_State* L, const void* cacheKey, const char* name, lua_CFunction loader)
{
    using namespace Kestro::Lua;
    if (lua_rawgetp2(L, LUA_REGISTRYINDEX, &kLoadedKey, cacheKey) > LUA_TBOOLEAN)
        return;
    RequireTypeLoad(L, name, loader);
}
int ObjectEquals(lua_State* L);
// RegisterClassTable, then loaded[cacheKey] = the class table (left on the top). The equality
// handler is ObjectEquals unless a type asks for none.
void CreateClassTableKeys(lua_State* L, const char* name, const void* typeKey, const void* cacheKey,
                          lua_CFunction collect, lua_CFunction equals = &ObjectEquals);
// CreateClassTableKeys with GcFreeBoxedCopy as the collect handler.
void RegisterClassKeys(lua_State* L, const char* name, const void* typeKey, const void* cacheKey);

// __eq of bound classes: the boxed pointers are the same.
int ObjectEquals(lua_State* L);
// __gc of the maths value classes: frees the value block of argument 1 (none: nothing).
int FreeBoxedValue(lua_State* L);
// __gc of value classes registered with RegisterClass; returns 1 as the value classes expect.
int GcFreeBoxedCopy(lua_State* L);

// "Argument error: Expected argument of type %s, received %s." without a position.
[[noreturn]] void ArgumentTypeError(lua_State* L, const char* expected, int index);

template <class T>
int ModuleLoader(lua_State* L)
{
    ClassInfo<T>::Register(L);
    return 1;
}

template <class T>
bool IsType(lua_State* L, int index)
{
    return IsTypeKey(L, index, &ClassInfo<T>::kName);
}

template <class T>
void PreloadModule(lua_State* L)
{
    RegisterPreload(L, ClassInfo<T>::kName, &ModuleLoader<T>);
}

template <class T>
void RequireType(lua_State* L)
{
    RequireTypeKeys(L, ClassInfo<T>::kCacheKey, ClassInfo<T>::kName, &ModuleLoader<T>);
}

template <class T>
void CreateClassTable(lua_State* L)
{
    CreateClassTableKeys(L, ClassInfo<T>::kName, &ClassInfo<T>::kName, ClassInfo<T>::kCacheKey, ClassInfo<T>::kCollect);
}

template <class T>
void RegisterClass(lua_State* L)
{
    RegisterClassKeys(L, ClassInfo<T>::kName, &ClassInfo<T>::kName, ClassInfo<T>::kCacheKey);
}

// Pushes a counted object (AddRef/Release): the cached box of the object when it is alive,
// otherwise a new box that holds one reference, released by the class's __gc.
template <class T>
void PushObject(lua_State* L, T* object);

// Maths value boxes: a block of the value's size from the state's memory function.
void PushQuaternion(lua_State* L, const fQuaternion& value);
void PushTransformQ(lua_State* L, const fTransformQ& value);
void PushRotation(lua_State* L, const fRotation& value);
void PushTransform(lua_State* L, const fTransform& value);
// The same below a class table and a nil that the caller pushed.
void PushQuaternionValue(lua_State* L, const fQuaternion& value);
void PushTransformQValue(lua_State* L, const fTransformQ& value);
void PushRotationValue(lua_State* L, const fRotation& value);
void PushTransformValue(lua_State* L, const fTransform& value);
void PushQuaternionOrNil(lua_State* L, const fQuaternion* value);

// Finishes a push: stack (class table or nil, reserved nil, candidate box or nil) becomes one box
// of the pointer with the class table as metatable.
void PushPointerUserdataImpl(lua_State* L, void* pointer);
// Boxes an object under a class table: RequireType<T>, two nils, PushPointerUserdata.
void PushBox(lua_State* L, void* pointer, const void* cacheKey, const char* name, lua_CFunction loader);

template <class T>
void PushBoxOf(lua_State* L, void* pointer)
{
    PushBox(L, pointer, ClassInfo<T>::kCacheKey, ClassInfo<T>::kName, &ModuleLoader<T>);
}

bool PushCachedObject(lua_State* L, const void* key);
void CacheObject(lua_State* L, const void* key);

template <class T>
void PushObject(lua_State* L, T* object)
{
    RequireType<T>(L);
    if (PushCachedObject(L, object))
        return;
    Kestro::Lua::lua_pushnil(L);
    object->AddRef();
    PushObjectPointer(L, object);
    PushPointerUserdataImpl(L, object);
    CacheObject(L, object);
}
} // namespace LuaScript

KESTRO_LUA_CLASS(fQuaternion, "Quaternion", &LuaScript::FreeBoxedValue);
KESTRO_LUA_CLASS(fTransformQ, "TransformQ", &LuaScript::FreeBoxedValue);
KESTRO_LUA_CLASS(fRotation, "Rotation", &LuaScript::FreeBoxedValue);
KESTRO_LUA_CLASS(fTransform, "Transform", &LuaScript::FreeBoxedValue);

namespace Kestro::LuaScript
{
inline void PushPointerUserdata(Kestro::Lua::lua_State* L, void* pointer)
{
    ::LuaScript::PushPointerUserdataImpl(L, pointer);
}
} // namespace Kestro::LuaScript
