// api.debug through the debug set: fixed answers, replacements, colours, graph tokens, function
// queries, script-built screens and script commands, and refused stale handles.
#include "../LuaManagerFixture.h"
#include "support/TestShell.h"

#include "kestro/src/core/debug/ArgValue.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/debug/DebugCommands.h"
#include "script/host/debug/DebugScreenBuilder.h"
#include "script/host/debug/LuaDebugAPI.h"

#include <memory>

using namespace Kestro::Lua;
using Kestro::LuaScript::API::Debug;
using Kestro::LuaScript::Helpers::DebugScreenBuilder;
using Kestro::LuaScript::Helpers::DebugShellCommand;

namespace
{
// Stands in for the console: it keeps the registered handlers, and Type plays a user who enters a
// command.
class RecordingConsole final : public Kestro::Shell::ConsoleOutput
{
public:
    explicit RecordingConsole(Kestro::Shell::ConsoleTextOutput& text) : m_text(text) {}
    bool AddCommandHandler(Kestro::Shell::ConsoleCommandHandler* h, const char* name, const char*, uint32_t minWords,
                           uint32_t maxWords) override
    {
        // The name is copied into a std::string, so the caller's text need not outlive the
        // registration.
        handlers.push_back({h, name});
        // Holds the limits of the latest registration alone; each new handler overwrites them.
        words = {minWords, maxWords};
        return true;
    }
    void RemoveCommandHandler(Kestro::Shell::ConsoleCommandHandler* h) override
    {
        std::erase_if(handlers, [h](const auto& e) { return e.first == h; });
    }
    Kestro::Shell::ConsoleTextOutput& Text() override { return m_text; }
    // Runs the first handler with this name and adds its output to `lines`. False can mean that
    // the handler refused or that no handler has the name.
    bool Type(const char* name, std::vector<const char*> args, std::vector<std::string>& lines)
    {
        for (auto& [handler, n] : handlers)
            if (n == name)
            {
                fArray<fStringA> in, out;
                for (const char* a : args)
                    in.PushBack(fStringA(a));
                // The handler may take itself out of `handlers` during this call, which would
                // invalidate the loop's iterators and references. After it, the code uses just its
                // own result and output and returns without another step of the loop.
                const bool ok = handler->HandleCommand(fStringA(name), in, out);
                for (uint64_t i = 0; i < out.Count(); ++i)
                    lines.push_back(out[i].CStr());
                return ok;
            }
        return false;
    }
    std::vector<std::pair<Kestro::Shell::ConsoleCommandHandler*, std::string>> handlers;
    std::pair<uint32_t, uint32_t> words;

private:
    Kestro::Shell::ConsoleTextOutput& m_text;
};

class Application final : public ScriptAPIOwner
{
public:
    // The console takes a reference to the shell's text output, so `shell` must stay declared
    // before `console`. The services hold addresses of this object's own members and are valid
    // only as long as it lives.
    Application() : console(shell.Text()) { services = {&shell, &console, &shell}; }
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    // The name shows up again in the second log folder, `devkit:\DemoLuaLogs\`.
    const char* Name() override { return "Demo"; }
    TestShell shell;
    RecordingConsole console;
    Kestro::Shell::ShellServices services;
};

// Turns each field into one line of text, so a whole page can be compared with a list, order
// included.
class RecordingPage final : public ScriptDebugPage
{
public:
    void TextLine(const char* t) override { lines.push_back(std::string("text ") + t); }
    void IntField(const char* n, int32_t mn, int32_t mx, int32_t* v, int32_t s) override
    {
        lines.push_back(std::string("int ") + n + " " + std::to_string(mn) + " " + std::to_string(mx) + " " +
                        std::to_string(*v) + " " + std::to_string(s));
    }
    void FloatField(const char* n, float, float, float* v, float step) override
    {
        // The range is left out of the record. std::to_string prints six decimals, so 0.75 reads
        // as 0.750000.
        lines.push_back(std::string("float ") + n + " " + std::to_string(*v) + " " + std::to_string(step));
    }
    void Toggle(const char* n, bool* v) override { lines.push_back(std::string("toggle ") + n + (*v ? " on" : " off")); }
    void PositionField(const char* n, const float*, const float*, float* v, const float*) override
    {
        lines.push_back(std::string("position ") + n + " " + std::to_string(v[0]));
    }
    void DirectionField(const char* n, float* v) override { lines.push_back(std::string("direction ") + n); }
    void FormattedLine(const char* t) override { lines.push_back(std::string("line ") + t); }
    void ChoiceField(const char* n, int32_t count, int32_t* v, ChoiceNames* names) override
    {
        // Asking for the name of the current value runs the script's naming function, so value 1
        // gives `mode1` in the test below.
        lines.push_back(std::string("choice ") + n + " " + std::to_string(count) + " " + names->NameOf(*v).CStr());
    }
    std::vector<std::string> lines;
};

class DebugAPITest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        // The symbol table comes before the Lua state and goes after it, so it is there for the
        // state's whole life.
        SymbolTable::CreateGlobal();
        LuaManagerTest::SetUp();
        set = std::make_unique<DebugScriptAPIs>();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the set leaves the state, then its owner, and is destroyed
        // while the Lua state still exists.
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        set.reset();
        LuaManagerTest::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    // A script holds a handle and not the builder itself, so the handle is looked up among the
    // live objects together with its kind. Popping first does no harm, since the global still
    // holds the value.
    DebugScreenBuilder* BuilderOf(const char* global)
    {
        lua_getglobal(L, global);
        void* handle = LuaScript::ToObjectPointer(L, -1);
        lua_pop(L, 1);
        return static_cast<DebugScreenBuilder*>(Debug().Objects().Find(handle, ScriptDebugObject::Kind::ScreenBuilder));
    }
    // Inside the fixture this method hides the class of the same name, hence the full name in the
    // return type. Before `::` the compiler ignores functions, so `Debug::ParseColour` in the
    // tests still means the class.
    Kestro::LuaScript::API::Debug& Debug() { return set->DebugInterface(); }
    Application app;
    std::unique_ptr<DebugScriptAPIs> set;
};

TEST_F(DebugAPITest, FixedAnswersAndScriptReplacements)
{
    // `select('#', ...)` counts results and so tells no result from a single nil: Print gives
    // none, while ReadStringFromFile gives two. Each tweakable keeps the value it was created
    // with. The last line checks that the global `methodTable`, which is in use while the class is
    // built, does not stay behind.
    EXPECT_EQ(Run("local d = api.debug\n"
                  "assert(d.IsDebugAllowed() == false and d.IsAlphaBuild() == true and d.IsAnyScreenVisible() == false)\n"
                  "assert(d.IsConsoleVisible() == false)\n"
                  "local s = d.GetDebugTextScale(); assert(type(s) == 'vector2' and s == d.GetDebugTextScale())\n"
                  "assert(select('#', d.Print('x', 1)) == 0 and select('#', d.DrawLine()) == 0 and d.Assert(false) == nil)\n"
                  "local ok, text = d.WriteStringToFile('f', 'x')\n"
                  "assert(ok == false and text == 'Disabled in non-debug builds.' and select('#', d.ReadStringFromFile()) == 2)\n"
                  "local t = d.CreateDebugTweakable(d.Tweakable_Bool, 'flag', true)\n"
                  "assert(t:GetValue() == true and t ~= d.CreateDebugTweakable(d.Tweakable_Float, 'Speed', 1.5))\n"
                  "assert(d.CreateDebugTweakable(d.Tweakable_Float, 'Speed', 1.5):GetValue() == 1.5)\n"
                  "assert(d.Tweakable_Bool == 22 and d.Tweakable_Float == 11 and d.Tweakable_UInt32 == 8)\n"
                  "assert(d.Tweakable_UInt64 == 10 and d.Tweakable_Int32 == 7 and d.Tweakable_Int64 == 9)\n"
                  "assert(methodTable == nil)"),
              "");
    ASSERT_EQ(Debug().LogFolders().Count(), 2u);
    EXPECT_STREQ(Debug().LogFolders()[0].CStr(), "LuaLogs\\");
    EXPECT_STREQ(Debug().LogFolders()[1].CStr(), "devkit:\\DemoLuaLogs\\");
}

TEST_F(DebugAPITest, BuildingTheClassRestoresAnEarlierMethodTable)
{
    // The first set has to give up `api`, otherwise the second could not own it and the check
    // below would run on the old table.
    set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    // Drops the loaded module, and the lines after it clear the cached class table as well. With
    // either still in place the class might not be built again, and the kept global would prove
    // nothing.
    ASSERT_EQ(Run("methodTable = 'kept'; package.loaded['kestro::luascript::api::debug'] = nil; collectgarbage(); collectgarbage()"), "");
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kLoadedKey);
    lua_pushnil(L);
    lua_rawsetp(L, -2, LuaScript::ClassInfo<Kestro::LuaScript::API::Debug>::kCacheKey);
    lua_pop(L, 1);
    auto second = std::make_unique<DebugScriptAPIs>();
    second->Attach(&app);
    second->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    EXPECT_EQ(Run("assert(methodTable == 'kept' and api.debug.IsDebugAllowed() == false)"), "");
    second->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    // TearDown detaches this set from the state, so it is attached again first.
    set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
}

TEST_F(DebugAPITest, Colours)
{
    // Digits are read as red, green, blue, alpha, and the result has alpha on top: `#00ff0080` has
    // green ff and alpha 80, giving 0x8000FF00. Missing colour digits count as zero and missing
    // alpha as FF, so `#12` is 0xFF120000. Names match in either case. Bad digits, an unknown
    // name, null and a lone `#` all give opaque black.
    const std::pair<const char*, uint32_t> cases[] = {
        {"#12", 0xFF120000},       {"Red", 0xFFFF0000},   {"red", 0xFFFF0000},  {"#zz", 0xFF000000},
        {"#00ff0080", 0x8000FF00}, {"#ff8000", 0xFFFF8000}, {"DARKCYAN", 0xFF007F7F}, {"purple", 0xFF000000},
        {nullptr, 0xFF000000},     {"#", 0xFF000000}};
    for (const auto& c : cases)
        EXPECT_EQ(Debug::ParseColour(c.first), c.second) << (c.first ? c.first : "(null)");
}

TEST_F(DebugAPITest, GraphTokensAreFreedWithTheirBoxesAndFunctionInfoDescribesAFunction)
{
    // DrawGraph takes a table in place of a graph without raising an error, and creates no token
    // for it: one is alive afterwards.
    ASSERT_EQ(Run("g = api.debug.CreateGraph('#12', 1, 2, 3); assert(type(g) == 'userdata')\n"
                  "api.debug.DrawGraph(g, 'x'); api.debug.DrawGraph({}, 1)"),
              "");
    EXPECT_EQ(Debug::GraphToken::LiveCount(), 1u);
    // Clearing `g` drops the last reference to the box, so a full collection can destroy it, and
    // the token goes with it.
    ASSERT_EQ(Run("g = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Debug::GraphToken::LiveCount(), 0u);
    // The function is described from outside a call, so it has no name. The chunk name `=fi` is
    // kept whole in `source` and loses its `=` in `short_src`. The number 5 is no function and
    // gives empty fields instead of an error.
    EXPECT_EQ(Run("local f = function()\nend\n"
                  "local i = api.debug.GetFunctionInfo(f)\n"
                  "assert(i.name == '' and i.namewhat == '' and i.source == '=fi' and i.short_src == 'fi' and i.linedefined == 1)\n"
                  "assert(api.debug.GetFunctionInfo(5).source == '')",
                  "=fi"),
              "");
}

TEST_F(DebugAPITest, ScreenValuesFollowTheirKindRules)
{
    // Each kind has its own rule. Int takes 3.0 and gives 3. Bool follows Lua's truth, where 0 is
    // true. Text given the number 5 starts empty and refuses 4 later. None has no value, so
    // setting it works without an argument and fails with one. A refused set returns false and
    // leaves the old value: '1' does not change the float 0.5. An unknown kind gives nil. The
    // first page counts as most recent before any page has been shown.
    ASSERT_EQ(Run("local d = api.debug\n"
                  "s = d.CreateDebugScreen('Park', 'Stats', 2)\n"
                  "p1 = d.CreateDebugPage(s, 'One'); p2 = d.CreateDebugPage(s, 'Two')\n"
                  "f = d.AddValue(p1, 'float', 'Speed', 0.5, 0, 1)\n"
                  "i = d.AddValue(p1, 'int', 'Count', 3.0, 0, 10)\n"
                  "b = d.AddValue(p1, 'Bool', 'On', 0)\n"
                  "t = d.AddValue(p1, 'Text', 'Name', 5)\n"
                  "n = d.AddValue(p2, 'None', 'Label', 1)\n"
                  "e = d.AddValue(p2, 'Enum', 'Mode', 1, 3, function(v) return 'mode' .. v end)\n"
                  "assert(d.AddValue(p2, 'Colour', 'x') == nil)\n"
                  "assert(d.GetValue(f) == 0.5 and d.SetValue(f, '1') == false and d.GetValue(f) == 0.5)\n"
                  "assert(d.SetValue(f, 0.75) == true and d.GetValue(f) == 0.75)\n"
                  "assert(d.GetValue(i) == 3 and d.GetValue(b) == true and d.GetValue(t) == '')\n"
                  "assert(d.SetValue(t, 'abc') and d.GetValue(t) == 'abc' and not d.SetValue(t, 4))\n"
                  "assert(d.GetValue(n) == nil and d.SetValue(n) == true and d.SetValue(n, 1) == false)\n"
                  "assert(d.SetValue(b, false) and d.GetValue(b) == false)\n"
                  "assert(d.IsPageMostRecent(p1) and not d.IsPageMostRecent(p2))\n"
                  "d.ActivateDebugScreen(s); assert(d.IsScreenVisible(s) == false and d.IsPageVisible(p1) == false)"),
              "");
    DebugScreenBuilder* builder = BuilderOf("s");
    ASSERT_NE(builder, nullptr);
    EXPECT_STREQ(builder->Name().CStr(), "Park");
    EXPECT_STREQ(builder->TypeName().CStr(), "Stats");
    EXPECT_STREQ(builder->PageName(1).CStr(), "Two");
    RecordingPage page;
    // Pages are counted from zero and show their values in the order they were added, with the
    // values set by the script: the float is now 0.75 and the toggle is off.
    builder->ShowPage(0, page);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"float Speed 0.750000 0.010000", "int Count 0 10 3 1", "toggle On off",
                                                    "line Name: abc"}));
    page.lines.clear();
    // Showing the second page also makes it the most recent one, which the script checks
    // afterwards.
    builder->ShowPage(1, page);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"text Label", "choice Mode 3 mode1"}));
    EXPECT_EQ(Run("assert(api.debug.IsPageMostRecent(p2))"), "");
}

TEST_F(DebugAPITest, ATextValueIsShownWholeHoweverLong)
{
    // The 3000 characters must arrive uncut after `Log: `. A value with an empty name is shown
    // alone, without the colon.
    ASSERT_EQ(Run("local d = api.debug\n"
                  "s = d.CreateDebugScreen('Long', 'Texts', 1); local p = d.CreateDebugPage(s, 'One')\n"
                  "d.AddValue(p, 'Text', 'Log', string.rep('x', 3000)); d.AddValue(p, 'Text', '', 'bare')"),
              "");
    RecordingPage page;
    BuilderOf("s")->ShowPage(0, page);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"line Log: " + std::string(3000, 'x'), "line bare"}));
}

// The loop adds 65,535 values after the first, so indices 0 to 65535 are all taken. Index 65536
// would become 0 in 16 bits and lead to the first value, which is why that one is read again at
// the end. Floats have a list of their own, so one still fits.
TEST_F(DebugAPITest, AValuePastTheSixteenBitIndexOfItsKindIsRefused)
{
    // A page entry holds the value's index in its kind's list in 16 bits: 65,536 values of one
    // kind fit, the next is refused and the first keeps its own value.
    EXPECT_EQ(Run("local d = api.debug\n"
                  "local s = d.CreateDebugScreen('Many', 'Values', 1); local p = d.CreateDebugPage(s, 'One')\n"
                  "local first = d.AddValue(p, 'Int', 'v', 7, 0, 10)\n"
                  "for i = 2, 65536 do assert(d.AddValue(p, 'Int', 'v', 1, 0, 10) ~= nil) end\n"
                  "assert(d.AddValue(p, 'Int', 'v', 2, 0, 10) == nil and d.AddValue(p, 'Float', 'f', 2, 0, 10) ~= nil)\n"
                  "assert(d.GetValue(first) == 7)"),
              "");
}

TEST_F(DebugAPITest, VisibilityCallbackNeedsAFunction)
{
    // Raised at the line that called the method: through the wrapper, the wrapper's line.
    EXPECT_EQ(Run("s = api.debug.CreateDebugScreen('a')\napi.debug.RegisterScreenVisibilityCallback(s, 5)", "=cb"),
              "[string \"api\"]:11: Debug::RegisterScreenVisibilityCallback - Argument callback (2) must be a function.");
    // A missing argument gets the same message as one of the wrong type. The failed chunk had
    // already stored `s` on its first line, so the screen can still be used here.
    EXPECT_NE(Run("api.debug.RegisterScreenVisibilityCallback(s)").find("Argument callback (2)"), std::string::npos);
    ASSERT_EQ(Run("api.debug.RegisterScreenVisibilityCallback(s, function(v) seen = v end)"), "");
    // Reports the change from the C++ side. The callback stores its argument in `seen`, which
    // shows that it ran and was given true.
    BuilderOf("s")->VisibilityChanged(true);
    EXPECT_EQ(Run("assert(seen == true)"), "");
}

TEST_F(DebugAPITest, HandlesOfADestroyedScreenAreRefused)
{
    // Destroying a screen also ends the handles of its pages and values: reads give nil and
    // changes give false. A second destroy does nothing. The old handle must stay refused once
    // another screen exists, or it could reach the new one. Unregistering `s2` as a console
    // command is a mismatch of kind, so the screen stays.
    ASSERT_EQ(Run("local d = api.debug\n"
                  "s = d.CreateDebugScreen('a', 'b', 1); p = d.CreateDebugPage(s, 'p'); v = d.AddValue(p, 'Int', 'x', 1)\n"
                  "d.DestroyDebugScreen(s); d.DestroyDebugScreen(s)\n"
                  "assert(d.GetValue(v) == nil and d.SetValue(v, 2) == false and d.CreateDebugPage(s, 'q') == nil)\n"
                  "assert(d.AddValue(p, 'Int', 'y', 1) == nil and not d.IsPageMostRecent(p) and not d.IsScreenVisible(s))\n"
                  "s2 = d.CreateDebugScreen('again')\n"
                  "assert(d.CreateDebugPage(s, 'q') == nil and d.CreateDebugPage(s2, 'q') ~= nil)\n"
                  "d.UnregisterConsoleCommand(s2); assert(d.CreateDebugPage(s2, 'r') ~= nil)"),
              "");
    // The one left is `s2`. Its two pages are not counted as objects of their own.
    EXPECT_EQ(Debug().Objects().LiveCount(), 1u);
}

TEST_F(DebugAPITest, ConsoleCommandsPassStringsAndCollectStringResults)
{
    // The first result says whether the command succeeded, and the strings after it become output
    // lines. The number 5 is dropped and not converted. Arguments arrive as strings even when they
    // look like numbers, so "2" has type string.
    ASSERT_EQ(Run("c = api.debug.RegisterConsoleCommand('lines', 'help', function(name, args)\n"
                  "  got = name .. ':' .. table.concat(args, ',') .. ':' .. type(args[2])\n"
                  "  return true, 'a', 5, 'b' end)\n"
                  "api.debug.RegisterConsoleCommand('none', 'help', function() end)"),
              "");
    // The script function gets the arguments as typed, so the registration allows from 0 to 255
    // words.
    EXPECT_EQ(app.console.words, (std::pair<uint32_t, uint32_t>{0, 255}));
    std::vector<std::string> lines;
    EXPECT_TRUE(app.console.Type("lines", {"x", "2"}, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Run("assert(got == 'lines:x,2:string')"), "");
    // A function that returns nothing counts as a failed command.
    EXPECT_FALSE(app.console.Type("none", {}, lines));
    // Each unregister function accepts its own kind of handle. Here the handles are swapped, so
    // both calls change nothing and both console commands remain.
    ASSERT_EQ(Run("sh = api.debug.RegisterShellCommand(function() end, 'Sh', 'h')\n"
                  "api.debug.UnregisterConsoleCommand(sh)\n"
                  "api.debug.UnregisterShellCommand(c)"),
              "");
    EXPECT_EQ(app.console.handlers.size(), 2u);
    // The second call gets a handle that is no longer live and must not remove the other command.
    ASSERT_EQ(Run("api.debug.UnregisterConsoleCommand(c); api.debug.UnregisterConsoleCommand(c)"), "");
    EXPECT_EQ(app.console.handlers.size(), 1u);
}

TEST_F(DebugAPITest, ShellCommandsGetTypedArgumentsAndPrintTheirStrings)
{
    // The letters marked with `&` also work as a short name, so `sc` runs the command. The uint32
    // reaches the script as an integer. Returned strings are printed one after the other with
    // nothing between them, and the returned 7 is left out.
    ASSERT_EQ(Run("api.debug.RegisterShellCommand(function(args)\n"
                  "  return 'got', tostring(args[1]) .. ' ' .. math.type(args[2]) .. ' ' .. args[3], 7\n"
                  "end, '&Sh&Cmd {bool} {uint32} {string}', 'help')"),
              "");
    EXPECT_TRUE(app.shell.Run("sc true 7 word"));
    EXPECT_EQ(app.shell.output, "gottrue integer word");

    // A float and a two-lane vector, as a shell with those kinds would pass them.
    Kestro::Shell::ArgumentList arguments;
    auto* f = Kestro::Shell::ArgValue<float>::Make();
    f->value = 2.5f;
    auto* v = Kestro::Shell::ArgValue<fVector2>::Make();
    v->value = fVector2(1.0f, 2.0f);
    // A 16-bit integer is not among the kinds passed on to scripts. It appears as nil in third
    // place, and the two arguments before it keep their positions.
    auto* skipped = Kestro::Shell::ArgValue<uint16_t>::Make();
    arguments.PushBack({fStringA("f"), Kestro::Shell::ArgValueHandle(f)});
    arguments.PushBack({fStringA("v"), Kestro::Shell::ArgValueHandle(v)});
    arguments.PushBack({fStringA("s"), Kestro::Shell::ArgValueHandle(skipped)});
    ASSERT_EQ(Run("direct = api.debug.RegisterShellCommand(function(args)\n"
                  "  seen = math.type(args[1]) .. ' ' .. type(args[2]) .. ' ' .. tostring(args[3]) end, 'Direct', 'h')"),
              "");
    // Finds the command behind the script's handle and runs it directly, so the arguments built
    // above reach the function without being parsed from text.
    lua_getglobal(L, "direct");
    auto* command = static_cast<DebugShellCommand*>(
        Debug().Objects().Find(LuaScript::ToObjectPointer(L, -1), ScriptDebugObject::Kind::ShellCommand));
    lua_pop(L, 1);
    ASSERT_NE(command, nullptr);
    command->Execute(arguments);
    EXPECT_EQ(Run("assert(seen == 'float vector2 nil', seen)"), "");
}

TEST_F(DebugAPITest, CommandsThatUnregisterThemselvesWhileRunningAreSafe)
{
    // Each function removes its own command while it runs, the shell one twice. Its results are
    // read after that, so the command has to last until the call has finished.
    ASSERT_EQ(Run("sh = api.debug.RegisterShellCommand(function(args)\n"
                  "  api.debug.UnregisterShellCommand(sh); api.debug.UnregisterShellCommand(sh)\n"
                  "  return 'bye' end, 'Quit', 'h')\n"
                  "c = api.debug.RegisterConsoleCommand('quit', 'h', function()\n"
                  "  api.debug.UnregisterConsoleCommand(c) return true, 'done' end)"),
              "");
    EXPECT_TRUE(app.shell.Run("Quit"));
    EXPECT_EQ(app.shell.output, "bye");
    // The same name is now unknown to the shell, so the removal took effect once the run was over.
    EXPECT_FALSE(app.shell.Run("Quit"));
    std::vector<std::string> lines;
    EXPECT_TRUE(app.console.Type("quit", {}, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"done"}));
    EXPECT_TRUE(app.console.handlers.empty());
    // Both commands are gone from the live objects as well, though the script still holds their
    // handles in `sh` and `c`.
    EXPECT_EQ(Debug().Objects().LiveCount(), 0u);
}
} // namespace
