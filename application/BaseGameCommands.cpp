// The application's console commands: registered in a fixed order while the systems start; the
// handlers answer through the console output.
#include "application/BaseGame.h"
#include "application/BaseGameLog.h"
#include "application/DebugUtils.h"
#include "kestro/src/core/debug/ArgumentParser.h"
#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/log/fLog.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/Lua.h"
#include "script/vm/LuaAux.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

using namespace Kestro::Shell;

namespace
{
using Handler = void (BaseGame::*)(const ArgumentList&);

// A row joins an argument pattern to the member function that answers it. The pattern and the
// handler must agree on types: a handler that reads bool with ValueOf needs a {bool} in its row,
// and one that reads fVector1 needs {vector:1}, or the read gives null.
struct CommandRow
{
    const char* specification;
    const char* help;
    Handler handler;
};

// Registration walks the rows from top to bottom, so moving a row changes the order in which the
// shell receives the commands. Several rows may share one handler, which is not told which row
// called it.
const CommandRow kCommands[] = {
    {"&Debug&Screen [{debugscreen}] [{string}]", "Switch to screen <screen name>, optional page <page name>\n",
     &BaseGame::OnDebugScreen},
    {"&Profile&Inspector {bool}", "Enables or disables sending data to the remote profile inspector.\n",
     &BaseGame::OnNoCommand},
    {"&Profile&Inspector&To&Disk {bool}",
     "Enables or disables sending data to a file that can be loaded by the profile inspector.\n", &BaseGame::OnNoCommand},
    {"Lua {string}", "Execute Lua code on the fly.\n", &BaseGame::OnLua},
    {"&S&u&press&Trace {bool}", "Enable or disable trace.\n", &BaseGame::OnSuppressTrace},
    {"&Remote&Object&Explorer", "Launch the remote object explorer.\n", &BaseGame::OnNoCommand},
    {"&Render&Version", "Toggle display of render version.\n", &BaseGame::OnRenderVersion},
    {"Render&F&P&S", "Toggle display of smoothed framerate.\n", &BaseGame::OnRenderFPS},
    {"&Profile&Pause", "Pause the capture of profiling data.\n", &BaseGame::OnNoCommand},
    {"&Profile&Resume", "Resume the capture of profiling data.\n", &BaseGame::OnNoCommand},
    {"&L&o&gLevel {logsystem} {loglevel}", "Set the log level for a system: <system, level>. \n", &BaseGame::OnLogLevel},
    {"crash", "Crashes the game, invoking the debugger or the crash handler as appropriate.\n", &BaseGame::OnCrash},
    {"crash_pure", "Crashes the game by invoking a pure virtual function.\n", &BaseGame::OnCrashPure},
    {"crash_invalidparam", "Crashes the game by calling a CRT function with an invalid parameter.\n",
     &BaseGame::OnCrashInvalidParam},
    {"crash_abort", "Crashes the game by calling abort.\n", &BaseGame::OnCrashAbort},
    {"LargeFPSDisplay [{bool}]", "Enables or disables the large FPS display for the profile debug screen.",
     &BaseGame::OnLargeFPSDisplay},
    {"DumpHeap", "Dump a summary of the default heap contents to a file.", &BaseGame::OnDumpHeap},
    {"&Export&Resource&Symbols (heap|gpu)", "Export the currently loaded resources.", &BaseGame::OnExportResourceSymbols},
    {"SymbolID {uint32}", "Get the string associated with the supplied ID.", &BaseGame::OnNoCommand},
    {"&Simulate&Packet&Loss {vector:1}", "Set packet loss to the given fraction.", &BaseGame::OnNetworkSimulation},
    {"&Simulate&Latency {vector:1} [{vector:1}]", "Set latency to the given fraction.", &BaseGame::OnNetworkSimulation},
    {"&Edit&Points", "Launch the gameplay point editor.", &BaseGame::OnEditPoints},
    {"&Edit&Points&Help", "Launch the gameplay point editor documentation.", &BaseGame::OnNoCommand},
    {"&Main&Scene&Scale {vector:1}", "Supply a scaling factor for the resolution of main scene.",
     &BaseGame::OnMainSceneScale},
    {"&V&o&rnik&Pause", "Ask Vornik to suspend its services.", &BaseGame::OnNoCommand},
    {"&V&o&rnik&Resume", "Ask Vornik to resume its services.", &BaseGame::OnNoCommand},
    {"&Dump&Tracing [{string}]", "Dump fTracing data.", &BaseGame::OnDumpTracing},
};

// Process-wide, like the files it names.
int32_t g_heapExportCounter = 0;

// The arguments the parser gave a value, in signature order.
fArray<ArgValueBase*> Given(const ArgumentList& arguments)
{
    // Entries without a value are skipped, so an index here counts the values that were given, not
    // the positions in the pattern: if only the second of two optional arguments has a value, it
    // is found at index 0. The pointers are borrowed from the argument list and must not be kept
    // after the handler returns.
    fArray<ArgValueBase*> given;
    for (uint64_t i = 0; i < arguments.Count(); ++i)
        if (arguments[i].value)
            given.PushBack(arguments[i].value.Get());
    return given;
}

// Gives a pointer into the stored value, or null when there is no value or it holds another type.
// The tag is compared by address before the cast, because the static_cast itself checks nothing.
template <class T>
const T* ValueOf(ArgValueBase* value)
{
    return value && value->TypeTag() == &ArgValue<T>::Kind() ? &static_cast<ArgValue<T>*>(value)->value : nullptr;
}

// The result is never null: an absent value, a value of another type and a string without a buffer
// all give "". Callers can therefore pass it straight to %s or strcasecmp.
const char* TextOf(ArgValueBase* value)
{
    const fStringA* text = ValueOf<fStringA>(value);
    return text && text->CStr() ? text->CStr() : "";
}

// The constructor makes the call while the object's dynamic type is still PureBase, so the virtual
// call cannot reach the override in PureDerived and ends in the run time's pure-call handling.
struct PureBase
{
    PureBase() { Call(); }
    virtual ~PureBase() = default;
    virtual void Pure() = 0;
    // Reaches the pure operation through the object while only the base is constructed.
    void Call() { Pure(); }
};

struct PureDerived final : PureBase
{
    // Needed only to make the type concrete, so that an object of it can be declared; the call
    // from the base constructor comes too early to land here.
    void Pure() override {}
};
}  // namespace

void BaseGame::RegisterCommands()
{
    for (const CommandRow& row : kCommands)
    {
        // A failed allocation drops this one command and the loop goes on with the remaining rows.
        auto* command = new (std::nothrow) MemberCommand<BaseGame>(row.specification, row.help, this, row.handler);
        if (!command)
            continue;
        CommandHandle handle;
        m_shell.shell->RegisterCommand(handle, command);
        m_commands.PushBack(handle);
    }
}

// Without arguments it lists the screens; otherwise it switches to the named screen and an
// optional page.
void BaseGame::OnDebugScreen(const ArgumentList& arguments)
{
    ConsoleTextOutput& out = m_shell.console->Text();
    fArray<ArgValueBase*> given = Given(arguments);
    if (given.Count() == 0)
    {
        out.Write("Searching for debug screens:-\n");
        int32_t count = 0;
        DebugScreen::ForEach([&](DebugScreen* screen) {
            out.Write(screen->GetName()).Write("\n");
            ++count;
        });
        out.Write(String::Format("Found %d debug screens.\n", count));
        return;
    }
    const char* screenName = TextOf(given[0]);
    const char* page = given.Count() > 1 ? TextOf(given[1]) : "";
    const fStringA label = given.Count() > 1 ? String::Format("screen %s page %s", screenName, page)
                                             : String::Format("screen %s", screenName);
    // SwitchTo may report the name it settled on, and the reply prefers that name to the typed
    // one. For "foo bar" the label is "screen foo page bar"; if the reported name is "Foo", the
    // reply is "Switched to Foo:bar", and with "foo" alone it is "Switched to Foo". An empty
    // report falls back to the label.
    fStringA switchedTo;
    const bool found = DebugScreen::SwitchTo(screenName, page, switchedTo);
    if (!found)
        out.Write(String::Format("Couldn't find %s\n", label.CStr()));
    else if (switchedTo.IsEmpty())
        out.Write(String::Format("Switched to %s\n", label.CStr()));
    else if (given.Count() == 1)
        out.Write(String::Format("Switched to %s\n", switchedTo.CStr()));
    else
        out.Write(String::Format("Switched to %s:%s\n", switchedTo.CStr(), page));
}

// Evaluates the text as a Lua expression in the main script's state and prints the results,
// separated by commas. It prints nothing at all when Lua is not started or no text was given.
void BaseGame::OnLua(const ArgumentList& arguments)
{
    using namespace Kestro::Lua;
    ConsoleTextOutput& out = m_shell.console->Text();
    LuaStateHolder* holder = Kestro::LuaManager::IsStarted() ? Kestro::LuaManager::MainStateHolder() : nullptr;
    fArray<ArgValueBase*> given = Given(arguments);
    if (!holder || given.Count() == 0)
        return;
    lua_State* L = holder->State();
    // The stack belongs to the main state, so each way out from here puts it back to this height;
    // otherwise every command would leave its results or error message behind.
    const int base = lua_gettop(L);
    // Only expressions run: a statement after "return " does not compile.
    fStringA source("return ");
    source.AppendCString(TextOf(given[0]));
    // The source text also serves as the chunk name, so run-time errors quote the typed
    // expression. On failure the loader leaves a message on the stack, which is dropped unread.
    if (luaL_loadbuffer(L, source.CStr(), source.Length(), source.CStr()) != LUA_OK)
    {
        out.Write("Syntax error.\n");
        lua_settop(L, base);
        return;
    }
    // LUA_MULTRET keeps all the results. The call removes the function itself, so the first result
    // sits at base + 1.
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
    {
        // lua_tostring gives null for an error value that is neither a string nor a number, such
        // as a table.
        const char* message = lua_tostring(L, -1);
        out.Write(String::Format("Error: %s\n", message ? message : ""));
        lua_settop(L, base);
        return;
    }
    // "1+1, nil" leaves two values and prints "2.000000, nil". An expression without results, such
    // as a call that returns nothing, leaves top equal to base, so the loop is skipped and just
    // the line end and "OK." are written.
    const int top = lua_gettop(L);
    for (int i = base + 1; i <= top; ++i)
    {
        if (i > base + 1)
            out.Write(", ");
        switch (lua_type(L, i))
        {
        case LUA_TNIL:
            out.Write("nil");
            break;
        case LUA_TBOOLEAN:
            out.Write(lua_toboolean(L, i) ? "true" : "false");
            break;
        case LUA_TNUMBER:
            out.Write(String::Format("%f", double(lua_tonumber(L, i))));
            break;
        case LUA_TSTRING:
            out.Write(lua_tostring(L, i));
            break;
        case LUA_TTABLE:
            out.Write("(table)");
            break;
        case LUA_TFUNCTION:
            out.Write("(function)");
            break;
        case LUA_TUSERDATA:
            out.Write("(userdata)");
            break;
        case LUA_TLIGHTUSERDATA:
            out.Write("(lightuserdata)");
            break;
        case LUA_TTHREAD:
            out.Write("(thread)");
            break;
        default:  // vector values write nothing
            break;
        }
    }
    lua_settop(L, base);
    out.Write("\n").Write("OK.\n");
}

void BaseGame::OnSuppressTrace(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    const bool* on = given.Count() ? ValueOf<bool>(given[0]) : nullptr;
    m_shell.console->Text().Write(String::Format("%s %s", on && *on ? "Enabling " : "Disabling ", "Suppress Trace\n"));
}

void BaseGame::OnRenderVersion(const ArgumentList&) { m_renderVersionDisplay = !m_renderVersionDisplay; }

// The frame rate is toggled only while the version display is on; otherwise both are switched on.
// From both off, the first call turns both on and the second turns off the frame rate alone. If
// the version display was switched off meanwhile, the next call turns both on whatever the frame
// rate flag was.
void BaseGame::OnRenderFPS(const ArgumentList&)
{
    if (m_renderVersionDisplay)
    {
        m_frameRateDisplay = !m_frameRateDisplay;
        return;
    }
    m_renderVersionDisplay = true;
    m_frameRateDisplay = true;
}

void BaseGame::OnLogLevel(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    // The count is tested first, so given[0] and given[1] are read only when both exist. A wrong
    // count and a system or level that is refused end in the same usage text.
    if (given.Count() == 2 && fLogSetLevel(TextOf(given[0]), TextOf(given[1])))
    {
        m_shell.console->Text().Write("Ok.\n");
        return;
    }
    m_shell.console->Text().Write("Failed to set log level.\nUsage: loglevel <system> <level>\n");
}

void BaseGame::OnCrash(const ArgumentList&)
{
    // An access violation, through the crash handler.
    volatile int* nowhere = nullptr;
    *nowhere = 0;
}

// Declaring the object is the whole command: the crash happens inside the base constructor.
void BaseGame::OnCrashPure(const ArgumentList&) { PureDerived object; }

void BaseGame::OnCrashInvalidParam(const ArgumentList&)
{
    // The run time's report of an invalid parameter ends the program through the crash path.
    raise(SIGABRT);
}

// Unlike a raised SIGABRT, abort ends the process even if a handler for the signal returns.
void BaseGame::OnCrashAbort(const ArgumentList&) { abort(); }

void BaseGame::OnLargeFPSDisplay(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    const bool* on = given.Count() ? ValueOf<bool>(given[0]) : nullptr;
    m_shell.console->Text().Write("Large FPS Display ").Write(on && *on ? "Enabling " : "Disabling ");
}

void BaseGame::OnDumpHeap(const ArgumentList&) { m_shell.console->Text().Write("DO_HEAP_TRACKING is not enabled"); }

void BaseGame::OnExportResourceSymbols(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    // Anything but exactly one argument gives an empty word, which matches neither name below and
    // so reaches the resource export at the end. The comparisons ignore case, so "HEAP" works like
    // "heap".
    const char* word = given.Count() == 1 ? TextOf(given[0]) : "";
    if (strcasecmp(word, "heap") == 0)
    {
        // The name is rooted ("\HeapExport_%d.txt"); here the root is the current folder's, never
        // the machine's.
        const fStringA name = String::Format("HeapExport_%d.txt", g_heapExportCounter++);
        // The counter is raised after use, so the first file of a process is HeapExport_0.txt and
        // the next HeapExport_1.txt; numbering starts again at 0 in the next run.
        DebugUtils::CreateEmptyFile(name, "w+");
        return;
    }
    if (strcasecmp(word, "gpu") == 0)
        return;
    DebugUtils::ExportResourceSymbols();
}

// Both simulation commands land here and get the same reply whatever their arguments.
void BaseGame::OnNetworkSimulation(const ArgumentList&)
{
    m_shell.console->Text().Write("Network manager not enabled.");
}

void BaseGame::OnEditPoints(const ArgumentList&)
{
    m_shell.console->Text().Write(
        "The gameplay point editor cannot be launched on this platform or while the debug tools are disabled.\n");
}

void BaseGame::OnMainSceneScale(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    // The present scale is kept when the argument is absent or not a one-component vector.
    if (const fVector1* scale = given.Count() ? ValueOf<fVector1>(given[0]) : nullptr)
        m_mainSceneScale = scale->X();
}

void BaseGame::OnDumpTracing(const ArgumentList& arguments)
{
    fArray<ArgValueBase*> given = Given(arguments);
    // The default already carries its extension, while a given name gets ".json" appended: "run1"
    // becomes "run1.json".
    fStringA name("task_events.json");
    if (given.Count())
    {
        name = fStringA(TextOf(given[0]));
        name.AppendCString(".json");
    }
    DebugUtils::CreateEmptyFile(name, "w");
}
