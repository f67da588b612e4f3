// The engine script class frame: 64-bit id reading, the required entity id, the three error forms,
// the protected callback call, the yielding method binder with its scoped globals, integer-key
// lookups, the world context scope and the notice of a destroyed world.
#include "../LuaManagerFixture.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/log/fLogHook.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/binding/WorldContextScope.h"
#include "script/host/binding/YieldingMethod.h"

#include <string>
#include <vector>

using namespace Kestro::Lua;

namespace
{
// A class whose methods show the frame's readers and errors, and an operation that completes
// after `remaining` status checks.
class FrameProbe final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(lua_State* L, LuaRef table, const char* name) override { BindAs<FrameProbe>(L, table, name); }
    // Keeps the notices in order of arrival, so that a test can check both how many came and which
    // world each one named.
    void OnWorldDestroyed(const void* world) override { destroyed.push_back(world); }
    void Initialise(ScriptContext* context) override
    {
        LuaAPI::Initialise(context);
        contexts.push_back(context);
    }
    // Counts the runs of Start, which is also the function behind Wait, Never and Busy.
    int started = 0;
    // Set by Start, counted down by IsDone and only read by IsBusy.
    int remaining = 0;
    std::vector<const void*> destroyed;
    std::vector<ScriptContext*> contexts;
};
} // namespace

KESTRO_LUA_CLASS(FrameProbe, "Kestro::LuaScript::API::FrameProbe", nullptr);

namespace
{
// Declares frame, ctx and self in the scope of the calling function, so it fits once per function
// and has to come before any argument read. The last line has no semicolon; the use supplies it.
#define PROBE_METHOD(name)          \
    LuaScript::CallFrame frame;     \
    LuaScript::ArgumentContext ctx; \
    FrameProbe* self = LuaScript::EnterMethodOf<FrameProbe>(L, frame, ctx, "FrameProbe", name)

// Returns the value and the argument count together, because the value alone cannot tell a missing
// argument (-1, count 0) from an unreadable one (0, count 1).
int ReadId(lua_State* L)
{
    PROBE_METHOD("ReadId");
    (void)self;
    lua_pushinteger(L, LuaScript::OptInt64(ctx, 1, -1));
    lua_pushinteger(L, ctx.count);
    return 2;
}

int NeedEntity(lua_State* L)
{
    PROBE_METHOD("NeedEntity");
    (void)self;
    // Absent, zero and inexact ids such as 2.5 all end in the same error, so the push is reached
    // only with a nonzero id.
    lua_pushinteger(L, lua_Integer(LuaScript::RequireEntityID(ctx, 1)));
    return 1;
}

int Fixed(lua_State* L)
{
    PROBE_METHOD("Fixed");
    (void)self;
    // Raising leaves the function through the Lua error, which is why no return follows here or in
    // the next two methods.
    LuaScript::RaiseAt(L, "a fixed text");
}

int Formatted(lua_State* L)
{
    PROBE_METHOD("Formatted");
    (void)self;
    // The id makes a round trip through unsigned: -4 is read as 4294967292 and the cast to int
    // turns it back into -4 for the %d.
    LuaScript::Error(L, "%s: Out of range component ID %d", ctx.methodName, int(LuaScript::OptUInt32(ctx, 1, 0)));
}

int TwoStep(lua_State* L)
{
    PROBE_METHOD("TwoStep");
    (void)self;
    // The class and method names in the message come from ctx; the call adds the argument's name,
    // its number and the rule it has to meet.
    LuaScript::ArgumentValueError(ctx, "PLM Event type", 1, "valid");
}

int Start(lua_State* L)
{
    PROBE_METHOD("Start");
    ++self->started;
    // A call without an argument leaves 0 here, so the first IsDone check already answers true.
    self->remaining = int(LuaScript::OptInt64(ctx, 1, 0));
    return 0;
}

int IsDone(lua_State* L)
{
    PROBE_METHOD("IsDone");
    // Counts down before it compares. From 3 the answers are false, false, true, so a wait sees
    // two unfinished checks, not three. At 0 it stays at 0 and goes on answering true.
    if (self->remaining > 0)
        --self->remaining;
    lua_pushboolean(L, self->remaining == 0);
    return 1;
}

// Answers 1, never true: a wait on it never ends.
int AnswersOne(lua_State* L)
{
    PROBE_METHOD("AnswersOne");
    (void)self;
    lua_pushinteger(L, 1);
    return 1;
}

// Has no side effect on the count, so a wait for the started state uses up none of the steps that
// IsDone counts.
int IsBusy(lua_State* L)
{
    PROBE_METHOD("IsBusy");
    lua_pushboolean(L, self->remaining > 0);
    return 1;
}
} // namespace

void FrameProbe::RegisterModule(LuaStateHandle stateHandle)
{
    LuaScript::PreloadModule<FrameProbe>(stateHandle->State());
}

void LuaScript::ClassInfo<FrameProbe>::Register(lua_State* L)
{
    // Leaves the new class table on top of the stack, where the loop and the bindings below expect
    // it.
    CreateClassTable<FrameProbe>(L);
    // Start appears under four names so that the bindings below can give Wait, Never and Busy a
    // completion check of their own while the plain Start stays unwrapped.
    const struct
    {
        const char* name;
        lua_CFunction f;
    } methods[] = {{"ReadId", &ReadId},   {"NeedEntity", &NeedEntity}, {"Fixed", &Fixed},
                   {"Formatted", &Formatted}, {"TwoStep", &TwoStep}, {"Start", &Start},
                   {"Wait", &Start},      {"Never", &Start},           {"Busy", &Start},
                   {"IsDone", &IsDone},   {"AnswersOne", &AnswersOne}, {"IsBusy", &IsBusy}};
    for (const auto& m : methods)
    {
        lua_pushcfunction(L, m.f);
        // The function sits above the class table, hence index -2. The call pops the function, so
        // the table is on top again for the next round.
        lua_setfield(L, -2, m.name);
    }
    // Binding has to follow the loop, which would otherwise put the plain Start back under these
    // names. A null started name means there is no started wait, only the one for completion.
    BindYieldingMethodOnTop(L, "Wait", nullptr, false, "IsDone");
    BindYieldingMethodOnTop(L, "Never", nullptr, false, "AnswersOne");
    // Started once IsBusy turns true, then complete once IsDone does.
    BindYieldingMethodOnTop(L, "Busy", "IsBusy", true, "IsDone");
}

namespace
{
class FrameSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        // The name given here is the field through which scripts reach the object, as api.probe.
        AddModule("probe", &probe);
    }
    FrameProbe probe;
};

class OneWorld final : public ScriptContext
{
public:
    // Answers only for the type id that the last test hands to NotifyWorldDestroyed; that is how
    // the set can tell whether this context serves the destroyed world.
    void* FindService(uint32_t typeId) override { return typeId == 77 ? world : nullptr; }
    void* world = nullptr;
};

class EngineClassFrame : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and its tear-down last, so the main state holder is there
        // both when the set attaches to the state and when it detaches.
        LuaManagerTest::SetUp();
        set.Attach(nullptr);
        set.AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the set leaves the state before it lets go of its owner.
        set.DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set.Detach();
        LuaManagerTest::TearDown();
    }
    FrameSet set;
};

TEST_F(EngineClassFrame, IdArgumentsReadIntegersAndExactFloatsAndAnythingElseAsZero)
{
    // Trailing nils are not counted: "5, nil, nil" has count 1, and a lone nil has count 0 and
    // gives the default -1. In "nil, 2" the first argument lies within the count, so it reads as 0
    // and not as the default. 1 << 40 does not fit 32 bits and shows that the full width is kept.
    const struct
    {
        const char* arguments;
        const char* expected;
    } cases[] = {
        {"3", "3 1"},         {"3.0", "3 1"},         {"3.5", "0 1"},         {"'x'", "0 1"},
        {"'12'", "12 1"},     {"{}", "0 1"},          {"", "-1 0"},           {"nil", "-1 0"},
        {"5, nil, nil", "5 1"}, {"nil, 2", "0 2"},    {"1 << 40", "1099511627776 1"},
    };
    for (const auto& c : cases)
    {
        // Joins value and count into one text such as '3 1'. The second argument of assert makes
        // the actual pair the error text, so a failed case shows what was read.
        const std::string code = std::string("local a, b = api.probe.ReadId(") + c.arguments +
                                 ")\nassert(a .. ' ' .. b == '" + c.expected + "', a .. ' ' .. b)";
        EXPECT_EQ(Run(code.c_str()), "") << c.arguments;
    }
}

TEST_F(EngineClassFrame, ErrorFormsCarryTheirPrefixAndTexts)
{
    const struct
    {
        const char* call;
        const char* text;
    } cases[] = {
        {"api.probe.NeedEntity()", "NeedEntity: Null nEntityID (0) specified"},
        {"api.probe.NeedEntity(0)", "NeedEntity: Null nEntityID (0) specified"},
        {"api.probe.NeedEntity(2.5)", "NeedEntity: Null nEntityID (0) specified"},
        {"api.probe.Fixed()", "a fixed text"},
        {"api.probe.TwoStep()", "FrameProbe::TwoStep - Argument PLM Event type (1) must be valid."},
    };
    // Forms 1 and 3 carry the position of the Lua function that called the method: the api
    // wrapper's closure.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.call), std::string("[string \"api\"]:11: ") + c.text) << c.call;
    // The comparison covers the whole text, so it also proves that this form has no position in
    // front.
    EXPECT_EQ(Run("api.probe.Formatted(-4)"), "Formatted: Out of range component ID -4");
    EXPECT_EQ(Run("assert(api.probe.NeedEntity(7.0) == 7)"), "");
}

TEST_F(EngineClassFrame, MethodsRefuseAValueOfAnotherClassAndTheApiIsReadOnly)
{
    // Puts the bare class table in a global, so the script can call ReadId with a first argument
    // of its own choosing instead of going through the api wrapper, which passes the object.
    LuaScript::RequireType<FrameProbe>(L);
    lua_setglobal(L, "probeClass");
    EXPECT_EQ(Run("local ok, e = pcall(api.probe.ReadId)\n"
                  "assert(ok, 'the wrapper passes the object')\n"
                  "local t = probeClass\n"
                  "for _, v in ipairs({ {}, 1, 'x', api.debug }) do\n"
                  "  ok, e = pcall(t.ReadId, v)\n"
                  "  assert(not ok and e:find('called without its object'), tostring(e))\n"
                  "end"),
              "");
    EXPECT_EQ(Run("api.probe.NeedEntity = 1", "=chunk"), "chunk:1: Scripts may NOT modify the API, by design.");
    // getmetatable gives a text instead of a table, so a script gets no metatable through it that
    // it could change.
    EXPECT_EQ(Run("assert(getmetatable(api.probe) == 'Scripts may NOT modify API metatables, by design.')"), "");
}

TEST_F(EngineClassFrame, ProtectedCallsLogAnErrorAndLeaveTheStackAsBefore)
{
    // A lambda that converts to a plain function pointer cannot capture, so the lines live in a
    // static. It outlasts the test, hence the clear.
    static std::vector<std::string> lines;
    lines.clear();
    const fLogMessageHook previous =
        fLogSetMessageHook([](fLogLevel, const char* line) { lines.push_back(line); });
    // Level 0 makes error add no position, so the logged message is just the word boom.
    ASSERT_EQ(Run("hits = 0\n"
                  "function good(a, b) hits = hits + a + b end\n"
                  "function bad() error('boom', 0) end"),
              "");
    // Taken before the functions and arguments are pushed. Both calls must consume what was pushed
    // for them, and the failed one must also remove its error value, for the later comparison to
    // hold.
    const int top = lua_gettop(L);
    lua_getglobal(L, "good");
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    EXPECT_TRUE(LuaScript::CallProtected(L, 2, "probe"));
    lua_getglobal(L, "bad");
    EXPECT_FALSE(LuaScript::CallProtected(L, 0, "PLM callback"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Run("assert(hits == 5)"), "");
    fLogSetMessageHook(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[LuaManager] PLM callback: boom"), std::string::npos) << lines[0];
}

TEST_F(EngineClassFrame, YieldingMethodsWaitInCoroutinesOnlyAndRestoreTheBinderGlobals)
{
    // The binder's globals as scripts left them, nil among them, come back after a binding.
    ASSERT_EQ(Run("yieldingMethodBinderTable = 'kept'\nyieldingMethodBinderIsStartedMethodValue = 42"), "");
    LuaRef table;
    LuaScript::RequireType<FrameProbe>(L);
    LuaRef::Pop(table, L);
    // Makes a new method Again out of Start, which should touch the binder's globals only while it
    // runs.
    EXPECT_TRUE(LuaScript::BindYieldingMethod(table, "Again", "Start", nullptr, false, "IsDone"));
    table.Release();
    // The two globals set above must have their values back, and the five that were unset must be
    // nil again rather than hold leftovers of the binding.
    EXPECT_EQ(Run("assert(yieldingMethodBinderTable == 'kept' and yieldingMethodBinderIsStartedMethodValue == 42)\n"
                  "for _, n in ipairs({'MethodName', 'NewMethodName', 'IsStartedMethodName',\n"
                  "    'IsCompletedMethodName', 'IsCompletedMethodValue'}) do\n"
                  "  assert(_G['yieldingMethodBinder' .. n] == nil, n)\n"
                  "end"),
              "");

    // The main thread starts and returns at once; a coroutine yields once per unfinished check.
    EXPECT_EQ(Run("api.probe.Wait(3)"), "");
    EXPECT_EQ(set.probe.started, 1);
    // Still 3, so no completion check ran on the main thread.
    EXPECT_EQ(set.probe.remaining, 3);
    // Wait(3) checks at 2, 1 and 0 left, so it yields twice. The first loop counts a resume only
    // if the coroutine is still alive after it. The last loop counts every resume: Busy(2) yields
    // once with 1 left and finishes on the second resume, which also makes 2. The value passed to
    // resume has no effect on the wait.
    EXPECT_EQ(Run("co = coroutine.create(function() api.probe.Wait(3); finished = true end)\n"
                  "local yields = 0\n"
                  "while coroutine.status(co) ~= 'dead' do\n"
                  "  assert(coroutine.resume(co, 'ignored'))\n"
                  "  if coroutine.status(co) ~= 'dead' then yields = yields + 1 end\n"
                  "end\n"
                  "assert(finished and yields == 2, yields)\n"
                  // Already satisfied: no yield at all.
                  "co = coroutine.create(function() api.probe.Wait(0) end)\n"
                  "assert(coroutine.resume(co)); assert(coroutine.status(co) == 'dead')\n"
                  // An answer of 1 never ends a wait for true.
                  "co = coroutine.create(function() api.probe.Never() end)\n"
                  "for i = 1, 5 do assert(coroutine.resume(co)) end\n"
                  "assert(coroutine.status(co) == 'suspended')\n"
                  // The started wait ends before the completed wait begins: with 2 to go, IsBusy is
                  // true at once, then IsDone counts down.
                  "co = coroutine.create(function() api.probe.Busy(2) end)\n"
                  "yields = 0\n"
                  "while coroutine.status(co) ~= 'dead' do\n"
                  "  assert(coroutine.resume(co)); yields = yields + 1\n"
                  "end\n"
                  "assert(yields == 2, yields)"),
              "");
}

TEST_F(EngineClassFrame, GetIndexFollowsTheIndexChain)
{
    // Key 1 is present and must win over the __index function; key 4 is absent, so a raw read
    // would give nil instead of 'from 4'.
    ASSERT_EQ(Run("chained = setmetatable({ [1] = 'own' }, { __index = function(_, k) return 'from ' .. k end })"),
              "");
    lua_getglobal(L, "chained");
    LuaRef t;
    LuaRef::Pop(t, L);
    EXPECT_STREQ(LuaRef::GetIndex(t, 1).ToString(), "own");
    EXPECT_STREQ(LuaRef::GetIndex(t, 4).ToString(), "from 4");
}

TEST_F(EngineClassFrame, WorldContextScopeSwapsAndRestoresTheContext)
{
    OneWorld active, other;
    // Only the addresses of these two matter, as distinct identities for the worlds.
    int activeWorld = 0, otherWorld = 0;
    active.world = &activeWorld;
    other.world = &otherWorld;
    set.SetContext(&active);
    LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
    ResourceProvider* before = holder->SymbolSource();
    {
        // The cast pointer is there to be compared, not used as a provider. The scope changes the
        // set's context, the context its modules see and the holder's symbol source together.
        WorldContextScope scope(&set, &other, reinterpret_cast<ResourceProvider*>(&otherWorld));
        EXPECT_EQ(set.GetContext(), &other);
        EXPECT_EQ(set.probe.Context(), &other);
        EXPECT_EQ(holder->SymbolSource(), reinterpret_cast<ResourceProvider*>(&otherWorld));
    }
    // Leaving the block ended the scope, and its destructor has to put back all three values,
    // including whatever symbol source was there before.
    EXPECT_EQ(set.GetContext(), &active);
    EXPECT_EQ(set.probe.Context(), &active);
    EXPECT_EQ(holder->SymbolSource(), before);

    // A destroyed world reaches every object; a context that serves it is dropped first.
    set.NotifyWorldDestroyed(&otherWorld, 77);
    // The active context answers 77 with activeWorld, not with the destroyed otherWorld, so it
    // stays.
    EXPECT_EQ(set.GetContext(), &active);
    set.NotifyWorldDestroyed(&activeWorld, 77);
    EXPECT_EQ(set.GetContext(), nullptr);
    EXPECT_EQ(set.probe.Context(), nullptr);
    // The probe hears of both worlds, even the one whose end dropped no context. The size check is
    // fatal because the next line indexes the second entry.
    ASSERT_EQ(set.probe.destroyed.size(), 2u);
    EXPECT_EQ(set.probe.destroyed[1], &activeWorld);
}
} // namespace
