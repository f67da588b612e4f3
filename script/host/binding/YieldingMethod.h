// Yielding script methods: a class method that only starts an engine operation is wrapped so that,
// called from a coroutine, it yields frame after frame until a status method of the same class
// gives the wanted answer. The main thread never waits. ScopedGlobal sets a global of a state
// for one scope and puts the old value (nil included) back. Game thread only.
#pragma once

#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "kestro/src/core/refcount/fRefCounted.h"

namespace LuaScript
{
class ScopedGlobal
{
public:
    // Reads the global's current value; `name` must outlive the object.
    ScopedGlobal(LuaStateHolder* holder, const char* name);
    // Puts the saved value back.
    virtual ~ScopedGlobal();
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

    ScopedGlobal& operator=(const LuaRef& value);

private:
    fRefHandle<LuaStateHolder> m_holder;
    const char* m_name;
    LuaRef m_saved;
};

// Replaces classTable[newName] by a script function that calls classTable[methodName] with its
// arguments, drops the results and then, in a coroutine other than the main thread, yields with
// no values while isStarted(...) ~= isStartedValue, then while isCompleted(...) ~= true (each
// check before the first yield; a missing name skips its wait). The functions are captured now.
// Raises a script error when the binder's chunk cannot run. Returns true.
bool BindYieldingMethod(const LuaRef& classTable, const char* newName, const char* methodName,
                        const char* isStartedName, bool isStartedValue, const char* isCompletedName);
// The same for the class table on the top of the stack of `L`, as registration functions hold it.
bool BindYieldingMethodOnTop(Kestro::Lua::lua_State* L, const char* name, const char* isStartedName,
                             bool isStartedValue, const char* isCompletedName);
} // namespace LuaScript
