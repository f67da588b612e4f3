// Script manager: the built main state, start and shutdown, the collection slice on a driven
// clock, collection requests and the console commands.
#include "LuaManagerFixture.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"

#include "kestro/src/platform/DebugOutput.h"

#include <thread>

using namespace Kestro::Lua;
using Kestro::LuaManager;

// Run hands back the error text of a chunk and an empty string when it ran through, so most checks
// sit in script asserts and a failed one shows its own message.
TEST_F(LuaManagerTest, MainStateHasNoIoOsOrDebugAndASilentPrint)
{
    EXPECT_EQ(Run("assert(io == nil and os == nil and debug == nil)"), "");
    // select('#', ...) counts values, so 0 tells a print that returns nothing from one that
    // returns nil.
    EXPECT_EQ(Run("assert(select('#', print()) == 0); print(1, nil, true)"), "");
    // A silent print still converts its arguments: a __tostring that returns a table has to raise
    // the error, although no text would appear.
    EXPECT_NE(Run("print(setmetatable({}, {__tostring = function() return {} end}))")
                  .find("'tostring' must return a string to 'print'"),
              std::string::npos);
    EXPECT_EQ(Run("assert(type(require) == 'function' and type(tryrequire) == 'function' and "
                  "type(moduleexists) == 'function' and type(loadresource) == 'function' and "
                  "#package.searchers == 2)"),
              "");
}

TEST_F(LuaManagerTest, TypeNamesForMessages)
{
    // Four pushes put the C function at -4 and the vector3 at -1. Both functions have the same
    // basic Lua type, so TypeName has to look further to tell "cfunction" from "function".
    lua_pushcfunction(L, &LuaScript::Print);
    luaL_loadstring(L, "return 1");
    lua_pushvector2(L, 1, 2);
    lua_pushvector3(L, 1, 2, 3);
    EXPECT_STREQ(LuaScript::TypeName(L, -4), "cfunction");
    EXPECT_STREQ(LuaScript::TypeName(L, -3), "function");
    EXPECT_STREQ(LuaScript::TypeName(L, -2), "vector2");
    EXPECT_STREQ(LuaScript::TypeName(L, -1), "vector3");
    // One past the top is an index Lua accepts but that holds no value, which is "none" and not
    // "nil".
    EXPECT_STREQ(LuaScript::TypeName(L, lua_gettop(L) + 1), "none");
    lua_pop(L, 4);
}

TEST_F(LuaManagerTest, TheScriptHeapTakesTheDebuggingFlagsFromTheEngineSwitch)
{
    // The two expected values differ only in their low four bits: 0x090C0000 becomes 0x090C000F
    // with the switch on.
    const struct
    {
        bool debugging;
        uint32_t flags;
    } cases[] = {{false, 0x090C0000u}, {true, 0x090C000Fu}};
    for (const auto& c : cases)
    {
        // The flags are taken when Start makes the heap, so the manager that is already running
        // has to go before the switch can have an effect.
        LuaManager::Shutdown();
        fSetHeapDebugging(c.debugging);
        LuaManagerSettings settings;
        LuaManager::Start(0x1000000, settings);
        // The switch goes back before the flags are read. The heap must have kept what it took at
        // Start, and no later heap of the program is affected.
        fSetHeapDebugging(false);
        // The owner bit is masked out because the expected values do not include it.
        EXPECT_EQ(LuaManager::Heap()->Flags() & ~uint32_t(fRegionAllocator::kFlagOwnerIsHeap), c.flags) << c.debugging;
        EXPECT_EQ(Run("local t = {} for i = 1, 1000 do t[i] = {i} end return #t"), "");
    }
}

TEST_F(LuaManagerTest, StartAndShutdownTwiceLeaveNoRecordsAndCloseTheState)
{
    // The baseline is read with no manager running, so each round can be compared with a state in
    // which none of its memory exists.
    LuaManager::Shutdown();
    fHeap* engineHeap = fMemorySystem::Instance().DefaultHeap();
    auto engineBytes = [&] {
        return engineHeap->CurrentBytes();
    };
    const uint64_t before = engineBytes();
    for (int round = 0; round < 2; ++round)
    {
        LuaManagerSettings settings;
        LuaManager::Start(0x1000000, settings);
        LuaStateHolder* h = LuaManager::MainStateHolder();
        // One reference belongs to the running manager. The table held by t adds a second, since a
        // held value needs its state.
        EXPECT_EQ(h->RefCount(), 1);
        LuaRef t;
        LuaRef::NewTable(t, h->State());
        EXPECT_EQ(h->RefCount(), 2);
        t.Release();
        EXPECT_EQ(frLuaValueImpl::LiveCount(), 0u);
        LuaManager::Shutdown();
        EXPECT_EQ(LuaStateHolder::First(), nullptr);
        EXPECT_FALSE(LuaManager::IsStarted());
        EXPECT_EQ(engineBytes(), before) << "round " << round;
    }
    // The loop ends with the manager shut down, so it is started again with the fixture's
    // services.
    LuaManagerSettings settings;
    settings.services = &services;
    LuaManager::Start(0x1000000, settings);
}

// Collects the debugger output while alive.
struct DebugLines
{
    // The hook gets this object's address, so the object must stay where it is until the
    // destructor puts the earlier hook back. The text member is built before this body runs, so a
    // line arriving at once has a string to go to.
    DebugLines() { previous = fPlatformSetDebugOutputHook(&Add, this); }
    ~DebugLines() { fPlatformSetDebugOutputHook(previous, nullptr); }
    // A static function fits the plain hook pointer, and self carries the object back in. Each
    // line gets a newline, so that separate messages stay apart in the joined text.
    static void Add(void* self, const char* text) { static_cast<DebugLines*>(self)->text += std::string(text) + "\n"; }
    std::string text;
    PlatformDebugOutputHook previous;
};

TEST_F(LuaManagerTest, ShutdownAndTheSliceOffTheGameThreadAreRefusedAndLogged)
{
    DebugLines log;
    std::thread other([] {
        LuaManager::GCTimeSlice();
        LuaManager::Shutdown();
    });
    // The join comes before the text is read: the other thread appends to the same string without
    // a lock.
    other.join();
    EXPECT_NE(log.text.find("Collection slice off the game thread skipped"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Shutdown off the game thread refused"), std::string::npos) << log.text;
    ASSERT_TRUE(LuaManager::IsStarted());
    EXPECT_EQ(Run("local t = {} for i = 1, 100 do t[i] = {} end"), "");
}

TEST_F(LuaManagerTest, ShutdownWithAValueStillHeldKeepsTheHeapUnderTheState)
{
    // This handle outlives the Shutdown below and is the one reference that the log line counts.
    LuaRef held;
    LuaRef::NewTable(held, L);
    {
        DebugLines log;
        LuaManager::Shutdown();
        EXPECT_NE(log.text.find("Shutdown with 1 references to the main script state left; its heap is kept"),
                  std::string::npos)
            << log.text;
    }
    // The manager counts as stopped although the state lives on, so from here the state is reached
    // through the held reference and not through the manager.
    EXPECT_FALSE(LuaManager::IsStarted());
    // The state is still whole: it allocates, and closes on its last release.
    lua_State* state = held.State();
    held.Push(state);
    lua_pushinteger(state, 1);
    lua_setfield(state, -2, "x");
    lua_pop(state, 1);
    held.Release();
    EXPECT_EQ(LuaStateHolder::First(), nullptr);
    LuaManagerSettings settings;
    settings.services = &services;
    LuaManager::Start(0x1000000, settings);
}

TEST_F(LuaManagerTest, SliceSpendsTheLargestBudgetAndCountsStepsAgainstTheFrame)
{
    // Enough live data that a cycle cannot finish within the slice.
    ASSERT_EQ(Run("keep = {} for i = 1, 50000 do keep[i] = {i} end"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(Run("for i = 1, 20000 do local t = {i} end"), "");
    lua_gc(L, LUA_GCSTEP, 0);  // a cycle under way
    // The counts below need a running cycle. A paused collector would stop the slice after one
    // step.
    ASSERT_FALSE(lua_gcpaused(L));
    EXPECT_EQ(LuaManager::SliceBudgetMicroseconds(), 500u);
    const uint64_t a = LuaManager::AddGCTimeRequest(300);
    const uint64_t b = LuaManager::AddGCTimeRequest(4000);
    // Requests do not add up: with 300, 4000 and the default 500 the budget is 4000, not 4800.
    EXPECT_EQ(LuaManager::SliceBudgetMicroseconds(), 4000u);
    LuaManager::RemoveGCTimeRequest(b);
    LuaManager::RemoveGCTimeRequest(a);

    clock.reads = 0;
    LuaManager::GCTimeSlice();
    // One read before the steps and one after each: 500 us at 100 us per step is 5 steps.
    EXPECT_EQ(clock.reads, 6u);

    clock.reads = 0;
    // A step outside the slice reads the clock before and after, and the 100 us between are
    // charged to the frame.
    LuaManager::GCStep();  // 100 us of the next frame's budget
    EXPECT_EQ(clock.reads, 2u);
    clock.reads = 0;
    LuaManager::GCTimeSlice();
    // 500 us less the 100 already used leaves 400, which is four steps: one read before them and
    // four after.
    EXPECT_EQ(clock.reads, 5u);
    // The slice closes the frame's account, so the charge is not carried into the following frame.
    EXPECT_EQ(LuaManager::TimeUsedThisFrame(), 0u);
}

TEST_F(LuaManagerTest, SliceStopsAtTheEndOfACycleAndAnIdleHeapCostsOneStep)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    // With 1 us per read and a budget of 1000000 us, time practically never ends a slice here.
    // What stops it is the state of the cycle.
    clock.step = 1;
    const uint64_t unbounded = LuaManager::AddGCTimeRequest(1000000);

    // Between cycles a slice takes one step: it pays 2 KB of the pause's debt and stops.
    for (int frame = 0; frame < 3; ++frame)
    {
        clock.reads = 0;
        LuaManager::GCTimeSlice();
        // Two reads mean exactly one step, one read before it and one after.
        EXPECT_EQ(clock.reads, 2u) << "frame " << frame;
        EXPECT_TRUE(lua_gcpaused(L));
    }

    // A cycle under way runs to its end within one slice, and the slice stops there.
    lua_gc(L, LUA_GCSTEP, 0);
    ASSERT_FALSE(lua_gcpaused(L));
    const uint32_t cycles = LuaManager::CompletedCycles();
    clock.reads = 0;
    LuaManager::GCTimeSlice();
    // Running out of time would take 1000001 reads, so a smaller number shows that the end of the
    // cycle stopped the slice.
    EXPECT_LT(clock.reads, 1000000u);
    EXPECT_EQ(LuaManager::CompletedCycles(), cycles + 1);
    EXPECT_TRUE(lua_gcpaused(L));
    clock.reads = 0;
    LuaManager::GCTimeSlice();
    EXPECT_EQ(clock.reads, 2u);

    // A frame whose GCStep finished the cycle runs no step in its slice.
    lua_gc(L, LUA_GCSTEP, 0);
    // GCStep returns true for the step that completes the cycle, which ends this loop.
    while (!LuaManager::GCStep())
    {
    }
    clock.reads = 0;
    LuaManager::GCTimeSlice();
    // Zero reads show that the slice returns before it even takes its start time. It also clears
    // the finished mark, so the next frame collects again.
    EXPECT_EQ(clock.reads, 0u);
    EXPECT_FALSE(LuaManager::CycleFinishedThisFrame());
    LuaManager::RemoveGCTimeRequest(unbounded);
}

TEST_F(LuaManagerTest, RequestHandlesIgnoreStaleDoubleAndWrappedRemovals)
{
    const uint64_t first = LuaManager::AddGCTimeRequest(700);
    // A handle has the slot's index in its low 16 bits and the slot's generation above them. The
    // first request gets slot 0 in generation 0, so its handle is 0 and zero is a valid handle.
    EXPECT_EQ(first, 0u);
    LuaManager::RemoveGCTimeRequest(first);
    // The second removal must not advance the generation again, or the next handle would be 2 <<
    // 16 and not 1 << 16.
    LuaManager::RemoveGCTimeRequest(first);
    const uint64_t second = LuaManager::AddGCTimeRequest(900);
    EXPECT_EQ(second, 1u << 16);
    LuaManager::RemoveGCTimeRequest(first);  // previous occupant's handle
    EXPECT_EQ(LuaManager::SliceBudgetMicroseconds(), 900u);
    // Both values have 0xFFFF as their low 16 bits, an index far past the single slot in use.
    LuaManager::RemoveGCTimeRequest(~0ull);
    LuaManager::RemoveGCTimeRequest(0xFFFFFFFFull);
    LuaManager::RemoveGCTimeRequest(second);
    EXPECT_EQ(LuaManager::SliceBudgetMicroseconds(), 500u);

    uint64_t h = 0;
    // Generations 0 and 1 are used up above, so the round for g hands out generation g in slot 0.
    // The last round gives 0xFFFF, the largest that 16 bits hold.
    for (uint32_t g = 2; g <= 0xFFFF; ++g)
    {
        h = LuaManager::AddGCTimeRequest(600);
        LuaManager::RemoveGCTimeRequest(h);
    }
    EXPECT_EQ(h >> 16, 0xFFFFu);
    EXPECT_EQ(LuaManager::AddGCTimeRequest(600), 0u);  // the generation after 0xFFFF is 0
    // An index past the array changes nothing.
    LuaManager::RemoveGCTimeRequest(5);
}

TEST_F(LuaManagerTest, RemovalAfterShutdownChangesNothing)
{
    const uint64_t h = LuaManager::AddGCTimeRequest(4000);
    LuaManager::AddGCTimeRequest(4000);
    LuaManager::Shutdown();
    // The first handle is 0, so h | 1 is 1, which names the second request in slot 1. Its manager
    // is gone by now, and the call must neither fail nor leave anything for the next Start.
    LuaManager::RemoveGCTimeRequest(h | 1);
    LuaManagerSettings settings;
    LuaManager::Start(0x1000000, settings);
    EXPECT_EQ(LuaManager::SliceBudgetMicroseconds(), 500u);
}

TEST_F(LuaManagerTest, LuagcCommandsWriteTheirLines)
{
    ASSERT_TRUE(console.handler);
    EXPECT_EQ(console.registered, "luagc|Adjusts/views lua garbage collection settings.|1-2");
    // A longer name that merely begins with the command's name is not taken, and it adds no line
    // to the list below.
    EXPECT_FALSE(console.Type({"luagcx", "view"}));
    EXPECT_TRUE(console.Type({"luagc", "view"}));
    // The reply repeats the number as typed, while the following view shows the one in effect: 10
    // is raised to 40.
    EXPECT_TRUE(console.Type({"luagc", "step", "10"}));
    EXPECT_TRUE(console.Type({"luagc", "view"}));
    // Text that is not a number counts as 0.
    EXPECT_TRUE(console.Type({"luagc", "pause", "x"}));
    // An unknown subcommand still counts as handled; the answer is the usage line.
    EXPECT_TRUE(console.Type({"luagc", "what"}));
    EXPECT_EQ(console.lines, (std::vector<std::string>{
                                 "Lua GC settings: step multiplier 200, pause 200.",
                                 "Lua GC step multiplier changed from 200 to 10.",
                                 "Lua GC settings: step multiplier 40, pause 200.",
                                 "Lua GC pause changed from 200 to 0.",
                                 "Invalid command: use luagc [step X\\pause X\\view].",
                             }));
}

TEST_F(LuaManagerTest, TheCoroutineCommandIsAShellCommandUntilShutdown)
{
    EXPECT_EQ(shell.CommandCount(), 1u);
    EXPECT_EQ(shell.OpenRegistrations(), 0);
    ASSERT_TRUE(shell.Run("PrintLuaCoroutineCallstacks")) << shell.output;
    EXPECT_EQ(console.text, "Printing Lua coroutine callstacks to debug output.\n");
    // Shutdown takes back both registrations, so neither the shell nor the console keeps a way to
    // call into the closed state.
    LuaManager::Shutdown();
    EXPECT_EQ(shell.CommandCount(), 0u);
    EXPECT_EQ(console.handler, nullptr);
    LuaManagerSettings settings;
    LuaManager::Start(0x1000000, settings);
}

TEST_F(LuaManagerTest, ModuleNamesUpTo1023BytesAndClassTables)
{
    // module makes the table the chunk's environment: keep what the check needs in locals.
    EXPECT_EQ(Run("local rep, assert = string.rep, assert\n"
                  "local t = module(rep('A', 1023)) assert(t._NAME == rep('a', 1023) and _NAME == t._NAME)"),
              "");
    // 1023 bytes pass above and 1024 are refused, which fixes the limit from both sides. The
    // accepted name also comes back in lower case.
    EXPECT_NE(Run("module(string.rep('a', 1024))").find("Module name too long."), std::string::npos);
    EXPECT_NE(Run("require({})").find("bad argument #1"), std::string::npos);

    // Only the address serves as a key, and static storage keeps it unique and valid for as long
    // as the table holds it.
    static const char typeKey = 0;
    LuaScript::RegisterClassTable(L, "Kestro::Test::Thing", &typeKey, nullptr, nullptr);
    EXPECT_TRUE(lua_istable(L, -1));
    // The class table is left on the stack and carries a true value under the type's address. The
    // pop below removes both.
    lua_rawgetp(L, -1, &typeKey);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    // The table is filed under the lower-case name, and it is its own __index and its own
    // metatable. With null for the last two arguments it gets no __gc entry.
    EXPECT_EQ(Run("local T = package.loaded['kestro::test::thing']\n"
                  "assert(rawget(T, '__index') == T and getmetatable(T) == T and rawget(T, '__gc') == nil)"),
              "");
}

TEST_F(LuaManagerTest, PreloadedClassesAreFoundByTheirExactName)
{
    // The name is kept with its capital letter, unlike the lower-case keys of package.loaded, so
    // require has to ask for it in the same spelling.
    LuaScript::RegisterPreload(L, "Vector2", [](lua_State* L) -> int {
        lua_newtable(L);
        return 1;
    });
    EXPECT_EQ(Run("assert(type(require('Vector2')) == 'table' and moduleexists('Vector2'))"), "");
    EXPECT_NE(Run("require('vector3')").find("no field package.preload['vector3']"), std::string::npos);
}
