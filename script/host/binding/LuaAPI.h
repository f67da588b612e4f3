// The base class of every scripting-interface class, the fixed entry of every interface method
// and the argument readers. Readers never raise: an absent argument, a trailing nil or a value of
// another type gives the reader's default. Game thread only; counts are plain.
#pragma once

#include "kestro/src/core/refcount/fRefCounted.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaMethodEntry.h"

#include <cstdint>

class ResourceContext;
// The set scripts resolve resource names in: a world's or the application's resource context.
using ResourceSet = ResourceContext;
class ScriptAPIs;
class ScriptContext;

using LuaStateHandle = fRefHandle<LuaStateHolder>;

namespace Kestro::LuaScript
{
class LuaAPI
{
public:
    LuaAPI() = default;
    virtual ~LuaAPI() = default;
    LuaAPI(const LuaAPI&) = delete;
    LuaAPI& operator=(const LuaAPI&) = delete;

    virtual void SetOwner(ScriptAPIs* owner) { m_owner = owner; }
    // Puts the loaders of the class (and of the classes it hands out) into package.preload.
    virtual void RegisterModule(LuaStateHandle stateHandle) = 0;
    virtual void ReleaseStateHandle(LuaStateHandle stateHandle) {}
    // table[name] = this object boxed with its class table (nil for no object).
    virtual void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) = 0;
    virtual void Initialise(ScriptContext* context) { m_context = context; }
    // 64-bit nanosecond steps.
    virtual void Advance(int64_t rawStep, int64_t scaledStep) {}
    virtual void Connect() {}
    // A world is being destroyed: `world` is what the set's contexts answered for that world's
    // own service type id while they served it. Objects drop whatever they kept for it (timers,
    // zones); the world's services are still there during the call.
    virtual void OnWorldDestroyed(const void* world) {}

    // The world's resource set for an object with a context, else the owner application's.
    ResourceSet* GetResourceSet() const;
    ScriptContext* Context() const { return m_context; }
    ScriptAPIs* Owner() const { return m_owner; }

protected:
    // The usual BindModule of a class T.
    template <class T>
    void BindAs(Kestro::Lua::lua_State* L, LuaRef& table, const char* name)
    {
        BindPointer(L, table, name, this, ::LuaScript::ClassInfo<T>::kCacheKey, ::LuaScript::ClassInfo<T>::kName,
                    &::LuaScript::ModuleLoader<T>);
    }
    static void BindPointer(Kestro::Lua::lua_State* L, LuaRef& table, const char* name, void* object,
                            const void* cacheKey, const char* className, Kestro::Lua::lua_CFunction loader);

    ScriptContext* m_context = nullptr;
    ScriptAPIs* m_owner = nullptr;
};
} // namespace Kestro::LuaScript

namespace LuaScript
{
struct CallFrame
{
    int32_t firstCount;
    lua_State* state;
    int32_t base;
    int32_t count;
    int32_t resultCount;
    lua_State* resultState;
    lua_State* resultState2;
    int32_t one;
};

struct ArgumentContext
{
    int32_t count;
    lua_State* state;
    CallFrame* frame;
    const char* className;
    const char* methodName;
};

// Steps 1-4 of every method: count, object of slot 1 (full or light userdata, else null),
// trailing nils removed, frame and context filled. Returns the object. Inline: every method
// runs it.
inline void* BeginMethod(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* className,
                         const char* methodName)
{
    void* object;
    const int count = Kestro::Lua::lua_methodentry(L, &object);
    frame = CallFrame{count, L, 1, count, 0, L, L, 1};
    ctx = ArgumentContext{count, L, &frame, className, methodName};
    return object;
}
// BeginMethod, and a script error when slot 1 holds no object (a method called without its
// object, or one whose set is gone).
void* EnterMethod(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* className,
                  const char* methodName);
// EnterMethod for a method of class T (or of a class built on it): a script error also when
// slot 1 holds an object of another class.
void* EnterMethodOfType(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* className,
                        const char* methodName, const void* typeKey);
// EnterMethodOfType past the usual case: raises unless `object` is set and slot 1 passes the full
// type test.
void* EnterMethodChecked(lua_State* L, const char* className, const char* methodName, const void* typeKey,
                         void* object);
// Inline into every method, with the call record filled after the test and not handed to the
// failure path, so a method that reads no argument stores none of it.
template <class T>
__attribute__((always_inline)) inline T* EnterMethodOf(lua_State* L, CallFrame& frame, ArgumentContext& ctx,
                                                       const char* className, const char* methodName)
{
    // The usual case, a box whose class table answers the key, runs inline: no machine call.
    void* object;
    int keyed;
    const int count = Kestro::Lua::lua_methodentrykeyedinline(L, &ClassInfo<T>::kName, &object, &keyed);
    if (!(keyed && object))
        object = EnterMethodChecked(L, className, methodName, &ClassInfo<T>::kName, object);
    frame = CallFrame{count, L, 1, count, 0, L, L, 1};
    ctx = ArgumentContext{count, L, &frame, className, methodName};
    return static_cast<T*>(static_cast<Kestro::LuaScript::LuaAPI*>(object));
}

// The prologue of a method of class T (or of a class built on it): the call record `ctx` and
// `self`; a call without an object of T raises, never reads through another value.
#define KESTRO_SCRIPT_METHOD(T, label, method)                                      \
    ::LuaScript::CallFrame frame;                                                   \
    ::LuaScript::ArgumentContext ctx;                                               \
    T* self = ::LuaScript::EnterMethodOf<T>(L, frame, ctx, label, method)

// The stack index of argument i, or 0 when i is past the count.
inline int ArgumentIndex(const ArgumentContext& ctx, int i)
{
    return (i >= 1 && i <= ctx.count) ? ctx.frame->base + i : 0;
}

inline float OptNumber(const ArgumentContext& ctx, int i, float defaultValue)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index)
        return defaultValue;
    int isNumber = 0;
    const Kestro::Lua::lua_Number n = Kestro::Lua::lua_tonumberx(ctx.state, index, &isNumber);
    return isNumber ? static_cast<float>(n) : defaultValue;
}
uint32_t OptUInt32(const ArgumentContext& ctx, int i, uint32_t defaultValue);
// 64-bit integer arguments (entity ids, tokens, ids): an integer as it is, else a float with an
// exact integral value or a numeric string converted, else 0; the default when absent.
int64_t OptInt64(const ArgumentContext& ctx, int i, int64_t defaultValue);
// A required entity id: absent, unconvertible or 0 raises "<method>: Null nEntityID (0)
// specified" at the calling script's line.
uint64_t RequireEntityID(const ArgumentContext& ctx, int i);
// The first of the three error forms: a fixed text raised at the calling script's line. The
// second is LuaScript::Error (formatted, no position), the third ArgumentValueError.
[[noreturn]] void RaiseAt(lua_State* L, const char* text);
// A number argument is replaced in place by its string form.
const char* OptString(const ArgumentContext& ctx, int i, const char* defaultValue);
bool OptBool(const ArgumentContext& ctx, int i, bool defaultValue);
struct Float4
{
    float x, y, z, w;
};
Float4 OptVector3(const ArgumentContext& ctx, int i, const Float4& defaultValue);
// A table reference; a new empty table for anything else.
LuaRef OptTable(const ArgumentContext& ctx, int i);
// A function reference; a reference to nil for anything else.
LuaRef OptFunction(const ArgumentContext& ctx, int i);
void* OptLightUserdata(const ArgumentContext& ctx);
// OptObjectKeys past the usual case: a table, or a box whose metatable lacks the type key.
void* OptObjectSlow(const ArgumentContext& ctx, int index, const void* typeKey, bool marked, void* payload);

// Null for anything but a table, or a full userdata with a metatable, before the type test, so
// that a light userdata or a bare box never reaches the indexing that would raise. Inline: the
// usual case, a box whose class table (its metatable) answers the type key, is one machine call.
inline void* OptObjectKeys(const ArgumentContext& ctx, int i, const void* typeKey)
{
    const int index = ArgumentIndex(ctx, i);
    if (!index)
        return nullptr;
    void* payload;
    const int mark = Kestro::Lua::lua_metamarkp(ctx.state, index, typeKey, &payload);
    if (mark == 0)
        return nullptr;
    if (mark == 2 && payload)
        return *static_cast<void**>(payload);
    return OptObjectSlow(ctx, index, typeKey, mark == 2, payload);
}

template <class T>
T* OptObject(const ArgumentContext& ctx, int i)
{
    return static_cast<T*>(OptObjectKeys(ctx, i, &ClassInfo<T>::kName));
}
template <class T>
T* OptObject(const ArgumentContext& ctx)
{
    return OptObject<T>(ctx, 1);
}

// "Argument %s (%d) must be %s" inside "%s::%s - %s.", raised at the calling script's line.
[[noreturn]] void ArgumentValueError(const ArgumentContext& ctx, const char* argumentName, int position,
                                     const char* requirement);

// Does nothing and returns nothing.
int NoOpMethod(lua_State* L);
// Ignore their arguments and return false, or true.
int ReturnFalseMethod(lua_State* L);
int ReturnTrueMethod(lua_State* L);

// Registration: each method set under its exact name, each constant as an integer, on the class
// table at the top of the stack.
struct MethodEntry
{
    const char* name;
    lua_CFunction function;
};
struct IntegerConstant
{
    const char* name;
    int64_t value;
};
void SetMethods(lua_State* L, const MethodEntry* methods, uint64_t count);
void SetIntegerConstants(lua_State* L, const IntegerConstant* constants, uint64_t count);
template <uint64_t N>
void SetMethods(lua_State* L, const MethodEntry (&methods)[N])
{
    SetMethods(L, methods, N);
}
template <uint64_t N>
void SetIntegerConstants(lua_State* L, const IntegerConstant (&constants)[N])
{
    SetIntegerConstants(L, constants, N);
}
// table.name = value (with metamethods).
void LuaSetTableFieldBool(const LuaRef& table, const char* name, bool value);
} // namespace LuaScript
