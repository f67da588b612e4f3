// The yielding method binder: one fixed chunk, compiled at each binding, run with its seven
// inputs in globals that are restored afterwards.
#include "script/host/binding/YieldingMethod.h"

#include "script/vm/LuaAux.h"

#include <cstring>

using namespace Kestro::Lua;

namespace LuaScript
{
namespace
{
// The wrapper captures the class's functions and the coroutine library's own functions at
// binding time; a later change of the class table or of `coroutine` does not reach it.
const char kYieldingMethodBinder[] = R"CHUNK(local classTable = yieldingMethodBinderTable
local method = classTable[yieldingMethodBinderMethodName]
local isStarted = nil
if yieldingMethodBinderIsStartedMethodName ~= nil then isStarted = classTable[yieldingMethodBinderIsStartedMethodName] end
local isStartedValue = yieldingMethodBinderIsStartedMethodValue
local isCompleted = nil
if yieldingMethodBinderIsCompletedMethodName ~= nil then isCompleted = classTable[yieldingMethodBinderIsCompletedMethodName] end
local isCompletedValue = yieldingMethodBinderIsCompletedMethodValue
local running, yield = coroutine.running, coroutine.yield
classTable[yieldingMethodBinderNewMethodName] = function(...)
	method(...)
	local _, isMain = running()
	if not isMain then
		if isStarted then
			while isStarted(...) ~= isStartedValue do yield() end
		end
		if isCompleted then
			while isCompleted(...) ~= isCompletedValue do yield() end
		end
	end
end
)CHUNK";

// Pushes a string, or nil for a null text.
LuaRef StringOrNil(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    LuaRef value;
    // Moves the value from the stack into the reference, which leaves the stack as it was.
    LuaRef::Pop(value, L);
    return value;
}
} // namespace

ScopedGlobal::ScopedGlobal(LuaStateHolder* holder, const char* name) : m_holder(holder), m_name(name)
{
    lua_State* L = holder->State();
    lua_getglobal(L, name);
    LuaRef::Pop(m_saved, L);
}

ScopedGlobal::~ScopedGlobal()
{
    lua_State* L = m_holder->State();
    // A reference without a record stands for nil, so a global that did not exist before the scope
    // is absent again after it.
    if (m_saved.Impl())
        m_saved.Push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, m_name);
    m_saved.Release();
}

// Sets the global and leaves m_saved alone, so however often a scope assigns, its end restores the
// value from before the scope.
ScopedGlobal& ScopedGlobal::operator=(const LuaRef& value)
{
    lua_State* L = m_holder->State();
    if (value.Impl())
        value.Push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, m_name);
    return *this;
}

bool BindYieldingMethod(const LuaRef& classTable, const char* newName, const char* methodName,
                        const char* isStartedName, bool isStartedValue, const char* isCompletedName)
{
    LuaStateHolder* holder = classTable.Impl()->Holder();
    lua_State* L = holder->State();
    // Compiled before any global is touched, so a compile error can be raised with nothing to
    // restore. The size leaves out the terminating zero, and "t" admits source text only. The
    // compiled chunk then waits on the stack while the scopes below push and pop in balance above
    // it.
    if (luaL_loadbufferx(L, kYieldingMethodBinder, sizeof kYieldingMethodBinder - 1, kYieldingMethodBinder, "t") !=
        LUA_OK)
        lua_error(L);
    LuaRef error;
    {
        // These seven names must match the globals the chunk reads. They are restored in reverse
        // order when the block ends, on success and on failure alike.
        ScopedGlobal table(holder, "yieldingMethodBinderTable");
        ScopedGlobal method(holder, "yieldingMethodBinderMethodName");
        ScopedGlobal newMethod(holder, "yieldingMethodBinderNewMethodName");
        ScopedGlobal startedName(holder, "yieldingMethodBinderIsStartedMethodName");
        ScopedGlobal startedValue(holder, "yieldingMethodBinderIsStartedMethodValue");
        ScopedGlobal completedName(holder, "yieldingMethodBinderIsCompletedMethodName");
        ScopedGlobal completedValue(holder, "yieldingMethodBinderIsCompletedMethodValue");
        LuaRef value;
        table = classTable;
        method = StringOrNil(L, methodName);
        newMethod = StringOrNil(L, newName);
        startedName = StringOrNil(L, isStartedName);
        startedValue = LuaRef::FromBool(value, L, isStartedValue);
        completedName = StringOrNil(L, isCompletedName);
        completedValue = LuaRef::FromBool(value, L, true);
        // Runs only the binding; the method itself is not called here. The protected call brings a
        // failure back to this function, so the scopes end normally before the error goes on.
        if (lua_pcall(L, 0, 0, 0) == LUA_OK)
            return true;
        LuaRef::Pop(error, L);
    }
    // Raised once the globals are back.
    error.Push(L);
    // lua_error does not return, so the reference is dropped by hand first; the copy just pushed
    // keeps the error value alive.
    error.Release();
    lua_error(L);
    __builtin_unreachable();
}

// Passes one name as both source and target. The chunk reads the old method before it assigns the
// new one, so the wrapper calls the original and not itself.
bool BindYieldingMethodOnTop(lua_State* L, const char* name, const char* isStartedName, bool isStartedValue,
                             const char* isCompletedName)
{
    const LuaRef table(LuaRef::FromStack(L, -1));
    return BindYieldingMethod(table, name, name, isStartedName, isStartedValue, isCompletedName);
}
} // namespace LuaScript
