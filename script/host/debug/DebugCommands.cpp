// Script console and shell commands.
#include "script/host/debug/DebugCommands.h"

#include "kestro/src/core/debug/ArgValue.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using namespace Kestro::Shell;
using Kestro::LuaScript::Helpers::DebugConsoleCommand;
using Kestro::LuaScript::Helpers::DebugShellCommand;

// Only stores its arguments; the console learns of the command in Register, which does nothing
// without a console.
DebugConsoleCommand::DebugConsoleCommand(ConsoleOutput* console, const LuaRef& function)
    : ScriptDebugObject(Kind::ConsoleCommand), m_console(console), m_function(function)
{
}

DebugConsoleCommand::~DebugConsoleCommand()
{
    if (m_console)
        m_console->RemoveCommandHandler(this);
    m_function.Release();
}

void DebugConsoleCommand::Register(const char* name, const char* help)
{
    if (m_console)
        m_console->AddCommandHandler(this, name, help, 0, 255);
}

bool DebugConsoleCommand::Execute(const fStringA& commandName, const fArray<fStringA>& arguments, fArray<fStringA>& output)
{
    // Holds off the destruction of the command while its function runs, since that function may
    // unregister it.
    RunScope running(this);
    // A second reference keeps the function alive for the whole call, whatever happens to the
    // member.
    const LuaRef function = m_function;
    if (!function.Impl())
        return false;
    lua_State* L = function.State();
    const int top = lua_gettop(L);
    function.Push(L);
    lua_pushstring(L, commandName.CStr() ? commandName.CStr() : "");
    lua_createtable(L, static_cast<int>(arguments.Count()), 0);
    for (uint64_t i = 0; i < arguments.Count(); ++i)
    {
        lua_pushstring(L, arguments[i].CStr() ? arguments[i].CStr() : "");
        // Script arrays start at 1, so arguments[0] goes to index 1.
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    ::LuaScript::CallOrResume(L, 2, LUA_MULTRET);
    // The call replaces the function and its two arguments by the results, so all above the old
    // top is a result. For true, "a", 5, "b" there are four: the first decides success, "a" and
    // "b" become output lines and the number 5 is skipped.
    const int results = lua_gettop(L) - top;
    for (int r = 2; r <= results; ++r)
        if (lua_type(L, top + r) == LUA_TSTRING)
            output.PushBack(fStringA(lua_tostring(L, top + r)));
    // Read before the stack is cut back. A function that returns nothing counts as failed.
    const bool succeeded = results >= 1 && lua_toboolean(L, top + 1);
    lua_settop(L, top);
    return succeeded;
}

DebugShellCommand::DebugShellCommand(ShellService* shell, ConsoleTextOutput* output, const LuaRef& function)
    : ScriptDebugObject(Kind::ShellCommand), m_shell(shell), m_output(output), m_function(function)
{
}

DebugShellCommand::~DebugShellCommand()
{
    m_registration = CommandHandle();
    m_function.Release();
}

void DebugShellCommand::Register(const char* name, const char* help)
{
    if (!m_shell)
        return;
    m_shell->BeginRegistration();
    // The command carries this object as a plain pointer that Run casts back, so the registration
    // must end before the object does.
    m_shell->RegisterCommand(m_registration, new FunctionCommand(name, help, this, &DebugShellCommand::Run));
    m_shell->EndRegistration();
}

void DebugShellCommand::Run(void* owner, const ArgumentList& arguments)
{
    static_cast<DebugShellCommand*>(owner)->Execute(arguments);
}

namespace
{
// Compares the address of the type tag, so only the exact type matches: an int32_t is not found as
// an int64_t. Gives null for another type.
template <class T>
const T* ValueAs(const ArgValueBase* value)
{
    return value->TypeTag() == &ArgValue<T>::Kind() ? &static_cast<const ArgValue<T>*>(value)->value : nullptr;
}

// Pushes the typed value as a script value; false for kinds without one.
bool PushTyped(lua_State* L, const ArgValueBase* v)
{
    // The value must not be null. A uint64_t above the signed range arrives negative, so
    // 18446744073709551615 becomes -1. Of an fVector4 the first three components are passed on.
    if (const auto* s = ValueAs<fStringA>(v))
        lua_pushstring(L, s->CStr() ? s->CStr() : "");
    else if (const auto* b = ValueAs<bool>(v))
        lua_pushboolean(L, *b);
    else if (const auto* u = ValueAs<uint32_t>(v))
        lua_pushinteger(L, *u);
    else if (const auto* i = ValueAs<int32_t>(v))
        lua_pushinteger(L, *i);
    else if (const auto* i64 = ValueAs<int64_t>(v))
        lua_pushinteger(L, *i64);
    else if (const auto* u64 = ValueAs<uint64_t>(v))
        lua_pushinteger(L, static_cast<lua_Integer>(*u64));
    else if (const auto* f = ValueAs<float>(v))
        lua_pushnumber(L, *f);
    else if (const auto* v2 = ValueAs<fVector2>(v))
        lua_pushvector2(L, v2->X(), v2->Y());
    else if (const auto* v4 = ValueAs<fVector4>(v))
        lua_pushvector3(L, v4->X(), v4->Y(), v4->Z());
    else
        return false;
    return true;
}
} // namespace

void DebugShellCommand::Execute(const ArgumentList& arguments)
{
    RunScope running(this);
    // The function may unregister this command; what is used after the call is taken now.
    const LuaRef function = m_function;
    ConsoleTextOutput* output = m_output;
    if (!function.Impl())
        return;
    lua_State* L = function.State();
    const int top = lua_gettop(L);
    function.Push(L);
    lua_createtable(L, static_cast<int>(arguments.Count()), 0);
    for (uint64_t i = 0; i < arguments.Count(); ++i)
    {
        const ArgValueBase* value = arguments[i].value.Get();
        // An argument without a value or a script form pushes nothing and leaves a hole, so the
        // later ones keep their positions: with the second of three unsupported, indices 1 and 3
        // are set and 2 is nil.
        if (value && PushTyped(L, value))
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    ::LuaScript::CallOrResume(L, 1, LUA_MULTRET);
    // Results start just above the old top. Those that are not strings are skipped, and without an
    // output all are dropped.
    for (int r = top + 1; r <= lua_gettop(L); ++r)
        if (output && lua_type(L, r) == LUA_TSTRING)
            output->Write(lua_tostring(L, r));
    lua_settop(L, top);
}
