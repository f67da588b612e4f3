// The debug scripting interface: its method table, script replacements, colours, graph tokens,
// function queries, and the screen and command methods over the object's registry.
#include "script/host/debug/LuaDebugAPI.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/debug/DebugCommands.h"
#include "script/host/debug/DebugScreenBuilder.h"
#include "script/vm/LuaAux.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace Kestro::Lua;
using Kestro::LuaScript::API::Debug;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using Kestro::LuaScript::Helpers::DebugConsoleCommand;
using Kestro::LuaScript::Helpers::DebugScreenBuilder;
using Kestro::LuaScript::Helpers::DebugShellCommand;

namespace
{
// Replace runs this chunk after the native entries are set, so the Lua function it assigns takes
// the place of the no-op Assert in the class table.
static const char kDebugAssert[] = R"CHUNK(methodTable[ "Assert"] = function( ) end					
)CHUNK";
static const char kDebugIsDebugAllowed[] = R"CHUNK(methodTable[ "IsDebugAllowed"] = function( )				
	return false											
end														
)CHUNK";
// The returned tweakable is a plain table whose GetValue closes over `default`. The type, name and
// any further arguments are ignored, so creating one with default 5 gives an object whose GetValue
// returns 5.
static const char kDebugCreateTweakable[] = R"CHUNK(methodTable[ "CreateDebugTweakable"] = function(self, nType, sName, default, ...)	
    local value = {}																	
    value.GetValue = function( self ) return default end								
    return value																		
end																					
)CHUNK";

const char kClass[] = "Debug";
// One count for the whole process, shared by the tokens of all Debug objects. The GraphToken
// constructor and destructor keep it in step.
uint64_t g_liveTokens = 0;

// Method entry of the debug interface: the object is required.
Debug* Enter(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* method)
{
    // `frame` and `ctx` are locals of the calling method because they are still read after this
    // returns, for instance `ctx.frame->base` in AddValue.
    return static_cast<Debug*>(LuaScript::EnterMethod(L, frame, ctx, kClass, method));
}

// Expands to three declarations that put `frame`, `ctx` and `self` into the calling function, so
// it must be a statement of its own at the top of a body that has `L` in scope. It cannot be the
// unbraced body of an `if`.
#define DEBUG_METHOD(method)   \
    CallFrame frame;           \
    ArgumentContext ctx;       \
    Debug* self = Enter(L, frame, ctx, method)

DebugScreenBuilder* BuilderAt(Debug* self, const ArgumentContext& ctx, int i)
{
    // What the script holds is the handle from the registry's Add. It is treated as opaque until
    // Find has matched it to a screen builder, and that match on kind is what makes the downcast
    // below valid.
    void* handle = LuaScript::OptObject<DebugScreenBuilder>(ctx, i);
    return static_cast<DebugScreenBuilder*>(self->Objects().Find(handle, ScriptDebugObject::Kind::ScreenBuilder));
}

// The page record of argument 1 with its live builder; null for a stale or foreign handle.
DebugScreenBuilder* PageAt(Debug* self, const ArgumentContext& ctx, DebugPageRecord** record)
{
    *record = LuaScript::OptObject<DebugPageRecord>(ctx, 1);
    // Without a record there is no handle to look up. A caller that gets a non-null builder may
    // therefore use the record without testing it again.
    if (!*record)
        return nullptr;
    return static_cast<DebugScreenBuilder*>(self->Objects().Find((*record)->builder, ScriptDebugObject::Kind::ScreenBuilder));
}

// Resolves a value handle the way PageAt resolves a page handle. The page and position in the
// record are not checked here; PushValue and SetValue report through their results whether they
// could use them.
DebugScreenBuilder* ValueAt(Debug* self, const ArgumentContext& ctx, DebugValueRecord** record)
{
    *record = LuaScript::OptObject<DebugValueRecord>(ctx, 1);
    if (!*record)
        return nullptr;
    return static_cast<DebugScreenBuilder*>(self->Objects().Find((*record)->builder, ScriptDebugObject::Kind::ScreenBuilder));
}

int ReturnBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int IsAnyScreenVisible(lua_State* L)
{
    // Called as a plain function, so the result count it returns is dropped. The count of 1 from
    // ReturnBool makes Lua take just the boolean on top of the stack.
    LuaScript::NoOpMethod(L);
    return ReturnBool(L, false);
}

int IsAlphaBuild(lua_State* L)
{
    LuaScript::NoOpMethod(L);
    return ReturnBool(L, true);
}

int IsDebugAllowed(lua_State* L)
{
    LuaScript::NoOpMethod(L);
    return ReturnBool(L, false);
}

int GetDebugTextScale(lua_State* L)
{
    LuaScript::NoOpMethod(L);
    // The vector is a single stack value, so one result is returned and not two.
    lua_pushvector2(L, 0.0f, 0.0f);
    return 1;
}

// Stands in for the two file functions. The script receives false and then the message, so the
// usual Lua test of the first result with the reason in the second works.
int Disabled(lua_State* L)
{
    LuaScript::NoOpMethod(L);
    lua_pushboolean(L, 0);
    lua_pushstring(L, "Disabled in non-debug builds.");
    return 2;
}

int IsConsoleVisible(lua_State* L)
{
    DEBUG_METHOD("IsConsoleVisible");
    // The console services have no visibility query; the only console installed is inert.
    (void)self;
    return ReturnBool(L, false);
}

int RegisterConsoleCommand(lua_State* L)
{
    DEBUG_METHOD("RegisterConsoleCommand");
    // Script arguments are name, help, function. RegisterShellCommand takes them in a different
    // order: function, name, help.
    LuaRef function = LuaScript::OptFunction(ctx, 3);
    const fStringA help(LuaScript::OptString(ctx, 2, ""));
    const fStringA name(LuaScript::OptString(ctx, 1, ""));
    auto* command = new DebugConsoleCommand(self->Console(), function);
    // The registry takes the command before it is registered by name, and the script is given the
    // registry's handle, not the command's address. CStr may be null for an empty string, hence
    // the fallbacks on the next line.
    void* handle = self->Objects().Add(command);
    command->Register(name.CStr() ? name.CStr() : "", help.CStr() ? help.CStr() : "");
    LuaScript::PushBoxOf<DebugConsoleCommand>(L, handle);
    return 1;
}

int UnregisterConsoleCommand(lua_State* L)
{
    DEBUG_METHOD("UnregisterConsoleCommand");
    void* handle = LuaScript::OptObject<DebugConsoleCommand>(ctx, 1);
    // Remove takes the entry out of the registry before the object is destroyed, so later lookups
    // with the same handle no longer lead to it.
    ScriptDebugObject::Destroy(self->Objects().Remove(handle, ScriptDebugObject::Kind::ConsoleCommand));
    return 0;
}

int RegisterShellCommand(lua_State* L)
{
    DEBUG_METHOD("RegisterShellCommand");
    LuaRef function = LuaScript::OptFunction(ctx, 1);
    const fStringA help(LuaScript::OptString(ctx, 3, ""));
    const fStringA name(LuaScript::OptString(ctx, 2, ""));
    // The console is null until SetOwner has found an application. Its text output can be asked
    // for only when it exists; otherwise the command is given a null output.
    Kestro::Shell::ConsoleTextOutput* output = self->Console() ? &self->Console()->Text() : nullptr;
    auto* command = new DebugShellCommand(self->Shell(), output, function);
    void* handle = self->Objects().Add(command);
    command->Register(name.CStr() ? name.CStr() : "", help.CStr() ? help.CStr() : "");
    LuaScript::PushBoxOf<DebugShellCommand>(L, handle);
    return 1;
}

int UnregisterShellCommand(lua_State* L)
{
    DEBUG_METHOD("UnregisterShellCommand");
    void* handle = LuaScript::OptObject<DebugShellCommand>(ctx, 1);
    ScriptDebugObject::Destroy(self->Objects().Remove(handle, ScriptDebugObject::Kind::ShellCommand));
    return 0;
}

// Index 0 stands for an absent argument and must be tested first, since it is not a valid stack
// index. Anything that is not stored as an integer, such as 3.5 or the string "3", also gives 0.
// CreateDebugScreen discards the result, so its third argument has no effect on the new screen.
int ToPageCount(lua_State* L, int index)
{
    return index && lua_isinteger(L, index) ? static_cast<int>(lua_tointeger(L, index)) : 0;
}

int CreateDebugScreen(lua_State* L)
{
    DEBUG_METHOD("CreateDebugScreen");
    const fStringA name(LuaScript::OptString(ctx, 1, ""));
    const fStringA typeName(LuaScript::OptString(ctx, 2, ""));
    (void)ToPageCount(L, LuaScript::ArgumentIndex(ctx, 3));
    auto* builder = new DebugScreenBuilder;
    builder->SetNames(name.CStr() ? name.CStr() : "", typeName.CStr() ? typeName.CStr() : "");
    // The registry owns the builder from here on. The box carries just the handle, and its class
    // has no collect handler, so a screen outlives the script's last reference to it until
    // DestroyDebugScreen or the end of the Debug object.
    LuaScript::PushBoxOf<DebugScreenBuilder>(L, self->Objects().Add(builder));
    return 1;
}

int CreateDebugPage(lua_State* L)
{
    DEBUG_METHOD("CreateDebugPage");
    DebugScreenBuilder* builder = BuilderAt(self, ctx, 1);
    // Returning no results makes the call evaluate to nil in the script.
    if (!builder)
        return 0;
    // The record keeps the handle, not the builder pointer, so each later use of the page looks
    // the builder up again and notices when the screen has been destroyed. The page index 0 is a
    // placeholder until AddPage supplies the real one.
    auto* record = new DebugPageRecord{LuaScript::OptObject<DebugScreenBuilder>(ctx, 1), 0};
    record->page = builder->AddPage(LuaScript::OptString(ctx, 2, ""));
    LuaScript::PushBoxOf<DebugPageRecord>(L, record);
    return 1;
}

int ActivateDebugScreen(lua_State* L)
{
    DEBUG_METHOD("ActivateDebugScreen");
    if (DebugScreenBuilder* builder = BuilderAt(self, ctx, 1))
        builder->Activate();
    return 0;
}

int DestroyDebugScreen(lua_State* L)
{
    DEBUG_METHOD("DestroyDebugScreen");
    // Page and value handles made from this screen stay in the script's hands. They keep the old
    // builder handle, so PageAt and ValueAt then give null and the methods using them fall back to
    // nil, false or no result.
    void* handle = LuaScript::OptObject<DebugScreenBuilder>(ctx, 1);
    ScriptDebugObject::Destroy(self->Objects().Remove(handle, ScriptDebugObject::Kind::ScreenBuilder));
    return 0;
}

int AddValue(lua_State* L)
{
    DEBUG_METHOD("AddValue");
    DebugPageRecord* page;
    DebugScreenBuilder* builder = PageAt(self, ctx, &page);
    if (!builder)
        return 0;
    const int kind = DebugScreenBuilder::FindKind(LuaScript::OptString(ctx, 2, ""));
    const fStringA valueName(LuaScript::OptString(ctx, 3, ""));
    // Page, kind and name are arguments 1 to 3, so the arguments that depend on the kind start at
    // argument 4. The builder reads them straight from the Lua stack, which is why it gets a stack
    // index.
    const int64_t position = builder->AddValue(page->page, kind, valueName.CStr() ? valueName.CStr() : "", L, ctx.frame->base + 4);
    // Has to be tested before the cast below, where -1 would turn into position 4294967295.
    if (position < 0)
        return 0;
    // Builder handle and page index are copied out of the page record, so the value handle keeps
    // working after the page handle has been collected.
    LuaScript::PushBoxOf<DebugValueRecord>(L, new DebugValueRecord{page->builder, page->page, static_cast<uint32_t>(position)});
    return 1;
}

int GetValue(lua_State* L)
{
    DEBUG_METHOD("GetValue");
    DebugValueRecord* value;
    DebugScreenBuilder* builder = ValueAt(self, ctx, &value);
    // One result is promised below, so nil is pushed whenever the screen is gone or PushValue
    // reports that it had no value to give.
    if (!builder || !builder->PushValue(L, value->page, value->position))
        lua_pushnil(L);
    return 1;
}

int SetValue(lua_State* L)
{
    DEBUG_METHOD("SetValue");
    DebugValueRecord* value;
    DebugScreenBuilder* builder = ValueAt(self, ctx, &value);
    if (!builder)
        return ReturnBool(L, false);
    // A missing second argument has index 0 and is stored as nil. A present one is duplicated
    // first, because LuaRef::Pop takes its value from the top of the stack.
    const int index = LuaScript::ArgumentIndex(ctx, 2);
    if (index)
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
    LuaRef v;
    LuaRef::Pop(v, L);
    return ReturnBool(L, builder->SetValue(v, value->page, value->position));
}

int IsPageMostRecent(lua_State* L)
{
    DEBUG_METHOD("IsPageMostRecent");
    DebugPageRecord* page;
    DebugScreenBuilder* builder = PageAt(self, ctx, &page);
    // Compares page indices without asking whether the screen is showing, which is the difference
    // from IsPageVisible. The test of `builder` must come first, since `page` can be null when it
    // fails.
    return ReturnBool(L, builder && builder->CurrentPage() == page->page);
}

int IsPageVisible(lua_State* L)
{
    DEBUG_METHOD("IsPageVisible");
    DebugPageRecord* page;
    DebugScreenBuilder* builder = PageAt(self, ctx, &page);
    return ReturnBool(L, builder && builder->IsVisible() && builder->CurrentPage() == page->page);
}

int IsScreenVisible(lua_State* L)
{
    DEBUG_METHOD("IsScreenVisible");
    DebugScreenBuilder* builder = BuilderAt(self, ctx, 1);
    return ReturnBool(L, builder && builder->IsVisible());
}

int RegisterScreenVisibilityCallback(lua_State* L)
{
    DEBUG_METHOD("RegisterScreenVisibilityCallback");
    LuaRef function = LuaScript::OptFunction(ctx, 2);
    // The callback is checked before the screen handle is resolved, so a missing or wrong callback
    // is reported even when the screen no longer exists.
    if (ctx.count < 2 || function.Type() != LUA_TFUNCTION)
        LuaScript::ArgumentValueError(ctx, "callback", 2, "a function");
    if (DebugScreenBuilder* builder = BuilderAt(self, ctx, 1))
        builder->SetVisibilityCallback(function);
    return 0;
}

int UnregisterScreenVisibilityCallback(lua_State* L)
{
    DEBUG_METHOD("UnregisterScreenVisibilityCallback");
    if (DebugScreenBuilder* builder = BuilderAt(self, ctx, 1))
        builder->ClearVisibilityCallback();
    return 0;
}

int CreateGraph(lua_State* L)
{
    DEBUG_METHOD("CreateGraph");
    (void)self;
    // The arguments are read through the usual helpers and their results dropped; the token handed
    // out carries no graph data. Arguments 2 and 3 are read as a pair, so a call with two
    // arguments reads the third with its default of 0.
    if (ctx.count >= 1)
        (void)Debug::ParseColour(LuaScript::OptString(ctx, 1, nullptr));
    if (ctx.count >= 2)
    {
        (void)LuaScript::OptNumber(ctx, 2, 0.0f);
        (void)LuaScript::OptNumber(ctx, 3, 0.0f);
    }
    if (ctx.count >= 4)
        (void)LuaScript::OptUInt32(ctx, 4, 0);
    // A new token has a reference count of 0, and the collect handler drops one reference. Release
    // deletes at exactly 0, so the box must hold a reference of its own by then; from 0 the count
    // would go to -1 and the token would stay.
    LuaScript::PushObject(L, new Debug::GraphToken);
    return 1;
}

int DrawGraph(lua_State* L)
{
    DEBUG_METHOD("DrawGraph");
    (void)self;
    (void)LuaScript::OptNumber(ctx, 2, 0.0f);
    (void)LuaScript::OptObject<Debug::GraphToken>(ctx, 1);
    return 0;
}

void SetStringField(lua_State* L, const char* field, const char* value)
{
    // lua_getinfo may leave a name null, and the field is then an empty string. The table must be
    // on top on entry and is on top again afterwards, because lua_setfield pops the value.
    lua_pushstring(L, value ? value : "");
    lua_setfield(L, -2, field);
}

int GetFunctionInfo(lua_State* L)
{
    DEBUG_METHOD("GetFunctionInfo");
    (void)self;
    LuaRef function = LuaScript::OptFunction(ctx, 1);
    // Left uninitialised, so every read of it below is guarded by `known`.
    lua_Debug ar;
    bool known = false;
    if (function.Type() == LUA_TFUNCTION)
    {
        function.Push(L);
        // The leading '>' makes lua_getinfo take the function from the top of the stack and pop
        // it, which keeps the stack balanced. A function queried this way is not tied to a running
        // call, so Lua finds no name for it and "name" comes out empty; 'S' fills the source
        // fields and the line.
        known = lua_getinfo(L, ">nS", &ar) != 0;
    }
    lua_newtable(L);
    SetStringField(L, "name", known ? ar.name : "");
    SetStringField(L, "namewhat", known ? ar.namewhat : "");
    SetStringField(L, "source", known ? ar.source : "");
    SetStringField(L, "short_src", known ? ar.short_src : "");
    // An argument that is not a function gives 0. A C function gives -1, the value Lua itself
    // reports for it.
    lua_pushinteger(L, known ? ar.linedefined : 0);
    lua_setfield(L, -2, "linedefined");
    return 1;
}

// Assert is set to the no-op from this list first and then overwritten by its Lua chunk in
// Register.
const char* const kNoOpBefore[] = {"Trace", "DbgBreak", "Break", "Assert", "Error", "Warning", "Print"};
const char* const kNoOpDrawing[] = {"StartTimer", "EndTimer", "PIXCustomCounter", "DrawSphere", "DrawLine", "DrawTri",
                                    "DrawBox", "DrawCircle", "DrawCircleSector", "DrawAxisXYZ", "DrawAxis", "DrawCross",
                                    "DrawLineCapsule", "DrawFOVCone", "DrawLine2D", "DrawCircle2D", "DrawFilledCircle2D",
                                    "DrawRectangle2D", "DrawFilledRectangle2D", "DrawCross2D", "DrawFilledTri",
                                    "DrawFilledQuad", "DrawFilledQuad2D", "DrawFilledArrow", "DrawFilledCircle",
                                    "DrawFilledCircleSector", "DrawText", "GetAllValidWorlds", "IsWorldValid"};
const char* const kNoOpReports[] = {"PerformResStreamReport", "PerformResStreamSummaryReport", "PrintScaleformMemoryReport",
                                    "GetScaleformMemoryReport", "DumpMemoryStats"};

// Expects the class table on top of the stack and leaves it there. Setting a name twice keeps the
// later function, so the order of the calls in Register matters.
void SetMethod(lua_State* L, const char* name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}

// Runs a replacement chunk with the global methodTable naming the class table on the top.
void Replace(lua_State* L, const char* chunk, const char* chunkName)
{
    // The previous global is kept on the stack, under whatever the chunk does, and put back at the
    // end. With the class table T on top, the stack goes T, then T and the old value, then back to
    // T.
    lua_getglobal(L, "methodTable");
    lua_pushvalue(L, -2);
    lua_setglobal(L, "methodTable");
    if (luaL_loadbufferx(L, chunk, std::strlen(chunk), chunkName, nullptr) == LUA_OK)
    {
        // On failure Lua leaves one error message, which is popped so that the saved global is on
        // top again for the restore. The error goes no further, and the native entry set earlier
        // under that name stays in use.
        if (lua_pcall(L, 0, 0, 0) != LUA_OK)
            lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1);
    }
    lua_setglobal(L, "methodTable");
}
} // namespace

int DebugPageRecordCollect(lua_State* L)
{
    // Frees just the record. The builder handle inside it is not owned, so collecting a page
    // handle leaves the screen and its page alone.
    delete static_cast<DebugPageRecord*>(LuaScript::ToObjectPointer(L, 1));
    return 0;
}

int DebugValueRecordCollect(lua_State* L)
{
    delete static_cast<DebugValueRecord*>(LuaScript::ToObjectPointer(L, 1));
    return 0;
}

int GraphTokenCollect(lua_State* L)
{
    // Release is a member call that changes the count, so unlike the deletes above it needs the
    // null test.
    if (auto* token = static_cast<Debug::GraphToken*>(LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

void LuaScript::ClassInfo<Debug>::Register(lua_State* L)
{
    CreateClassTable<Debug>(L);
    for (const char* name : kNoOpBefore)
        SetMethod(L, name, &NoOpMethod);
    SetMethod(L, "IsDebugAllowed", &IsDebugAllowed);
    SetMethod(L, "GetDebugTextScale", &GetDebugTextScale);
    SetMethod(L, "RegisterConsoleCommand", &RegisterConsoleCommand);
    SetMethod(L, "UnregisterConsoleCommand", &UnregisterConsoleCommand);
    SetMethod(L, "RegisterShellCommand", &RegisterShellCommand);
    SetMethod(L, "UnregisterShellCommand", &UnregisterShellCommand);
    SetMethod(L, "IsConsoleVisible", &IsConsoleVisible);
    SetMethod(L, "WriteToCommandConsole", &NoOpMethod);
    SetMethod(L, "CreateDebugScreen", &CreateDebugScreen);
    SetMethod(L, "CreateDebugPage", &CreateDebugPage);
    SetMethod(L, "ActivateDebugScreen", &ActivateDebugScreen);
    SetMethod(L, "DestroyDebugScreen", &DestroyDebugScreen);
    SetMethod(L, "GetValue", &GetValue);
    SetMethod(L, "SetValue", &SetValue);
    SetMethod(L, "AddValue", &AddValue);
    SetMethod(L, "IsPageMostRecent", &IsPageMostRecent);
    SetMethod(L, "IsPageVisible", &IsPageVisible);
    SetMethod(L, "IsScreenVisible", &IsScreenVisible);
    SetMethod(L, "IsAnyScreenVisible", &IsAnyScreenVisible);
    SetMethod(L, "RegisterScreenVisibilityCallback", &RegisterScreenVisibilityCallback);
    SetMethod(L, "UnregisterScreenVisibilityCallback", &UnregisterScreenVisibilityCallback);
    for (const char* name : kNoOpDrawing)
        SetMethod(L, name, &NoOpMethod);
    // Both replacements must follow the native entries of the same name, otherwise SetMethod would
    // overwrite the Lua versions.
    Replace(L, kDebugAssert, "api.debug.Assert");
    Replace(L, kDebugIsDebugAllowed, "api.debug.IsDebugAllowed");
    SetMethod(L, "CreateLog", &NoOpMethod);
    SetMethod(L, "WriteLog", &NoOpMethod);
    SetMethod(L, "CloseLog", &NoOpMethod);
    SetMethod(L, "CreateGraph", &CreateGraph);
    SetMethod(L, "DrawGraph", &DrawGraph);
    for (const char* name : kNoOpReports)
        SetMethod(L, name, &NoOpMethod);
    SetMethod(L, "GetFunctionInfo", &GetFunctionInfo);
    SetMethod(L, "GetAllTextSymbols", &NoOpMethod);
    SetMethod(L, "WriteStringToFile", &Disabled);
    SetMethod(L, "ReadStringFromFile", &Disabled);
    SetMethod(L, "CheckAPIReference", &NoOpMethod);
    SetMethod(L, "CreateDebugTweakable", &NoOpMethod);
    // Integer constants placed in the class table beside the methods, for scripts to pass as the
    // type of a tweakable. The CreateDebugTweakable chunk ignores that argument, so the choice of
    // constant does not change what it returns.
    const std::pair<const char*, int> tweakables[] = {{"Tweakable_Bool", 22},  {"Tweakable_Float", 11}, {"Tweakable_UInt32", 8},
                                                      {"Tweakable_UInt64", 10}, {"Tweakable_Int32", 7},  {"Tweakable_Int64", 9}};
    for (const auto& t : tweakables)
    {
        lua_pushinteger(L, t.second);
        lua_setfield(L, -2, t.first);
    }
    // Must come after the no-op of the same name set above, which remains only as the fallback if
    // the chunk fails.
    Replace(L, kDebugCreateTweakable, "api.debug.CreateDebugTweakable");
    SetMethod(L, "IsAlphaBuild", &IsAlphaBuild);
}

// The handle classes have no methods.
void LuaScript::ClassInfo<DebugScreenBuilder>::Register(lua_State* L) { CreateClassTable<DebugScreenBuilder>(L); }
void LuaScript::ClassInfo<DebugPageRecord>::Register(lua_State* L) { CreateClassTable<DebugPageRecord>(L); }
void LuaScript::ClassInfo<DebugValueRecord>::Register(lua_State* L) { CreateClassTable<DebugValueRecord>(L); }
// Command handles have no collect handler, so a command stays registered when the script drops its
// handle; it goes when it is unregistered or when the Debug object's registry ends.
void LuaScript::ClassInfo<DebugConsoleCommand>::Register(lua_State* L) { CreateClassTable<DebugConsoleCommand>(L); }
void LuaScript::ClassInfo<DebugShellCommand>::Register(lua_State* L) { CreateClassTable<DebugShellCommand>(L); }
void LuaScript::ClassInfo<Debug::GraphToken>::Register(lua_State* L) { CreateClassTable<Debug::GraphToken>(L); }

namespace Kestro::LuaScript::API
{
Debug::Debug()
{
    m_logFolders.PushBack(fStringA("LuaLogs\\"));
}

Debug::~Debug() = default;

void Debug::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    // With no owner or no application the method stops early, and the console, shell and folder
    // list keep what they had.
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    if (!application)
        return;
    m_console = application->ConsoleServices().console;
    m_shell = application->ConsoleServices().shell;
    fStringA folder("devkit:\\");
    folder.AppendCString(application->Name() ? application->Name() : "");
    folder.AppendCString("LuaLogs\\");
    // Appended after the relative folder from the constructor. Each call that finds an application
    // adds another entry, repeated or not.
    m_logFolders.PushBack(folder);
}

void Debug::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Debug>(L);
    ::LuaScript::PreloadModule<DebugConsoleCommand>(L);
    ::LuaScript::PreloadModule<DebugScreenBuilder>(L);
    ::LuaScript::PreloadModule<DebugPageRecord>(L);
    ::LuaScript::PreloadModule<DebugValueRecord>(L);
}

void Debug::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Debug>(L, table, name);
}

// Names are tried before the '#' form, and the whole text must match. Null, an unknown name or
// text without '#' gives opaque black, 0xFF000000.
uint32_t Debug::ParseColour(const char* text)
{
    static const std::pair<const char*, uint32_t> kNames[] = {
        {"black", 0xFF000000},     {"white", 0xFFFFFFFF},       {"grey", 0xFF7F7F7F},       {"red", 0xFFFF0000},
        {"green", 0xFF00FF00},     {"blue", 0xFF0000FF},        {"yellow", 0xFFFFFF00},     {"orange", 0xFFFF7F00},
        {"magenta", 0xFFFF00FF},   {"cyan", 0xFF00FFFF},        {"darkRed", 0xFF7F0000},    {"darkGreen", 0xFF007F00},
        {"darkBlue", 0xFF00007F},  {"darkYellow", 0xFF7F7F00},  {"darkMagenta", 0xFF7F007F}, {"darkCyan", 0xFF007F7F}};
    if (!text)
        return 0xFF000000;
    for (const auto& n : kNames)
        if (strcasecmp(text, n.first) == 0)
            return n.second;
    if (text[0] != '#')
        return 0xFF000000;
    // Defaults for digits that are not given: black with full alpha, plus the terminator. At most
    // 8 characters are copied over it, so longer text is cut off. "#FF8000" becomes "FF8000ff" and
    // yields 0xFFFF8000. Short forms are not expanded: "#F00" becomes "F00000ff" and yields
    // 0xFFF00000.
    char digits[9] = "000000ff";
    const size_t n = std::strlen(text + 1);
    std::memcpy(digits, text + 1, n < 8 ? n : 8);
    uint32_t channel[4];
    for (int c = 0; c < 4; ++c)
    {
        const char pair[3] = {digits[c * 2], digits[c * 2 + 1], 0};
        // A pair that is not hexadecimal reads as 0. The mask keeps each channel to one byte even
        // when strtol accepts a sign, as with "-1", which gives 255.
        channel[c] = static_cast<uint32_t>(std::strtol(pair, nullptr, 16)) & 0xFF;
    }
    // The text has alpha last and the result has it in the top byte, so "#11223380" becomes
    // 0x80112233.
    return channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
}

Debug::GraphToken::GraphToken()
{
    ++g_liveTokens;
}

Debug::GraphToken::~GraphToken()
{
    --g_liveTokens;
}

uint64_t Debug::GraphToken::LiveCount()
{
    return g_liveTokens;
}
} // namespace Kestro::LuaScript::API

void DebugScriptAPIs::Attach(ScriptAPIOwner* owner)
{
    ScriptAPIs::Attach(owner);
    // The module is a member of this set, so the pointer handed over stays valid as long as the
    // set does.
    AddModule("debug", &m_debug);
}
