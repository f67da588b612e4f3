// Argument readers, boxes, the type test, class tables and the value pushes.
#include "../LuaManagerFixture.h"
#include "TestInterface.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "script/host/LuaAllocator.h"
#include "script/host/LuaScript.h"

#include <cstring>

using namespace Kestro::Lua;

namespace
{
// Counts references without freeing anything at zero, so a test can still read refs after the box
// has been collected.
struct TestToken
{
    int refs = 0;
    void AddRef() { ++refs; }
    void Release() { --refs; }
};

// Collect handler of the token's box: gives back the reference the box took when it was pushed.
// The null test covers a value that yields no object pointer.
int ReleaseToken(lua_State* L)
{
    if (auto* token = static_cast<TestToken*>(LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

// Needs no members, since it only serves to have a class whose loader raises.
struct RaisingClass
{
};

// withmeta(value, mt): the value with mt (or no metatable) set from C, which scripts cannot do
// for userdata.
int WithMetatable(lua_State* L)
{
    // Cuts or pads the arguments to two, so a missing metatable becomes nil and clears the present
    // one. lua_setmetatable pops the second value, which leaves the first on top as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}
} // namespace

KESTRO_LUA_CLASS(TestToken, "UIStringToken", &ReleaseToken);
KESTRO_LUA_CLASS(RaisingClass, "Kestro::LuaScript::API::Raising", nullptr);

void LuaScript::ClassInfo<TestToken>::Register(lua_State* L)
{
    CreateClassTable<TestToken>(L);
}

void LuaScript::ClassInfo<RaisingClass>::Register(lua_State* L)
{
    // Raises before any class table exists, so RequireType has nothing to hand out for this class.
    luaL_error(L, "class cannot load");
}

namespace
{
class BindingTest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        InstallTestValueMakers(L, &object);
        // The box points at the fixture's own member, so what a script does through obj can be
        // checked directly on object.
        LuaScript::PushBoxOf<TestInterface>(L, &object);
        lua_setglobal(L, "obj");
        lua_pushcfunction(L, &WithMetatable);
        lua_setglobal(L, "withmeta");
    }
    // A box with a collect handler is freed by the cycle after the one that ran the handler.
    void FullCollect()
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    // Sums over the pools of all size classes, so a block counts whichever pool served it.
    uint64_t PoolBlocksInUse()
    {
        uint64_t n = 0;
        for (uint32_t c = 0; c < LuaAllocator::kClassCount; ++c)
            n += Kestro::LuaManager::Allocator()->Pool(c).BlocksInUse();
        return n;
    }
    TestInterface object;
};

// One script call and what each reader should make of its first two arguments. Defaults are -9 for
// numbers, 99 for uint32, "default" for text and false for flags.
struct ReaderCase
{
    const char* args;
    int count;
    float number[2];
    uint32_t uint32[2];
    const char* text[2];
    bool flag[2];
};

TEST_F(BindingTest, ReadersAnswerWrongTypesAndTrailingNilsWithTheirDefaults)
{
    // A uint32 read keeps the low 32 bits: -1 gives 4294967295 and 4294967296 gives 0. A number
    // with no exact integer, such as 3.5, reads as 0, while a value that is no number at all, such
    // as {} or 'true', gives the default 99. Numeric strings are converted, so '0x10' reads as 16.
    const ReaderCase cases[] = {
        {"1, nil, nil", 1, {1, -9}, {1, 99}, {"1", "default"}, {false, false}},
        {"nil, 5", 2, {-9, 5}, {99, 5}, {"default", "5"}, {false, false}},
        {"-1, 3.5", 2, {-1, 3.5f}, {4294967295u, 0}, {"-1", "3.5"}, {false, false}},
        {"'7', 3.0", 2, {7, 3}, {7, 3}, {"7", "3.0"}, {false, false}},
        {"'3.0', '0x10'", 2, {3, 16}, {3, 16}, {"3.0", "0x10"}, {false, false}},
        {"{}, 4294967296", 2, {-9, 4294967296.0f}, {99, 0}, {"default", "4294967296"}, {false, false}},
        {"0, 'true'", 2, {0, -9}, {0, 99}, {"0", "true"}, {false, false}},
        {"true, false", 2, {-9, -9}, {99, 99}, {"default", "default"}, {true, false}},
        {"2.5", 1, {2.5f, -9}, {0, 99}, {"2.5", "default"}, {false, false}},
    };
    for (const ReaderCase& c : cases)
    {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Run((std::string("obj:Probe(") + c.args + ")").c_str()), "");
        EXPECT_EQ(g_probe.count, c.count);
        // Both slots are checked even when the count is 1; the second then has to show the
        // defaults.
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_FLOAT_EQ(g_probe.number[i], c.number[i]) << i;
            EXPECT_EQ(g_probe.uint32[i], c.uint32[i]) << i;
            EXPECT_EQ(g_probe.text[i], c.text[i]) << i;
            EXPECT_EQ(g_probe.flag[i], c.flag[i]) << i;
        }
    }
}

TEST_F(BindingTest, StringReaderConvertsANumberArgumentInPlace)
{
    ASSERT_EQ(Run("obj:Probe(3, 'x')"), "");
    EXPECT_EQ(g_probe.text[0], "3");
    // Reading a number as text replaces it on the stack, as lua_tolstring does, so whoever looks
    // at the slot's type afterwards finds a string.
    EXPECT_EQ(g_probe.slotType[0], "string");
    EXPECT_EQ(g_probe.slotType[1], "string");
}

TEST_F(BindingTest, ObjectReaderTakesOnlyBoxesOfItsClass)
{
    ASSERT_EQ(Run("obj:Probe(obj, testbox(), otherbox())"), "");
    EXPECT_EQ(g_probe.object[0], &object);
    EXPECT_EQ(g_probe.object[1], &object);
    // A box of another class reads as null and raises nothing, as the empty result of Run shows.
    EXPECT_EQ(g_probe.object[2], nullptr);
    // A box whose own metatable lacks the type key still passes when its __index chain has it.
    ASSERT_EQ(Run("obj:Probe(withmeta(barebox(), {__index = getmetatable(obj)}))"), "");
    EXPECT_EQ(g_probe.object[0], &object);
    // The class table itself, and a plain table that has it as metatable, can both reach the type
    // key but are not userdata. The last entry is userdata whose __index chain lacks the key.
    // Passing takes both.
    const char* refused[] = {"{}", "5", "getmetatable(obj)", "setmetatable({}, getmetatable(obj))", "'s'",
                             "withmeta(barebox(), {__index = {}})"};
    for (const char* value : refused)
    {
        ASSERT_EQ(Run((std::string("obj:Probe(") + value + ")").c_str()), "") << value;
        EXPECT_EQ(g_probe.object[0], nullptr) << value;
    }
}

TEST_F(BindingTest, ObjectReaderNeverRaisesForALightUserdataOrABoxWithoutMetatable)
{
    EXPECT_EQ(Run("obj:Probe(lightud(), barebox())"), "");
    // Arguments that cannot be read as objects still count; only their values come back null.
    EXPECT_EQ(g_probe.count, 2);
    EXPECT_EQ(g_probe.object[0], nullptr);
    EXPECT_EQ(g_probe.object[1], nullptr);
    // Even with the class table as the metatable of every light userdata, its value is no box.
    EXPECT_EQ(Run("withmeta(lightud(), getmetatable(obj)) obj:Probe(lightud()) "
                  "withmeta(lightud(), nil)"),
              "");
    EXPECT_EQ(g_probe.object[0], nullptr);
}

TEST_F(BindingTest, ValidatedArgumentErrorsCarryTheScriptLineAndAMissingObjectRaises)
{
    EXPECT_EQ(Run("\n\nobj.SetValue(obj)", "=caller"),
              "caller:3: Kestro::LuaScript::API::Test::SetValue - Argument value (1) must be a number.");
    EXPECT_EQ(Run("return obj:SetValue(4)"), "");
    EXPECT_EQ(object.value, 4);
    EXPECT_EQ(Run("obj.SetValue(5, 1)"), "test:1: Kestro::LuaScript::API::Test::SetValue - called without its object.");
    // A light userdata is true in Lua, so the expression yields nil and the method is called with
    // nil in the object's place.
    EXPECT_NE(Run("obj.SetValue(lightud() and nil, 1)").find("called without its object"), std::string::npos);
}

TEST_F(BindingTest, ArgumentTypeErrorHasNoPosition)
{
    // There is no method frame here, so 1 is the plain stack index. The raise leaves the lambda,
    // which therefore has no return.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        LuaScript::ArgumentTypeError(S, "Quaternion", 1);
    });
    lua_setglobal(L, "needsQuaternion");
    lua_pushvector3(L, 1, 2, 3);
    lua_setglobal(L, "v3");
    EXPECT_EQ(Run("needsQuaternion(v3)"), "Argument error: Expected argument of type Quaternion, received vector3.");
    // A missing argument is reported as none, which differs from an explicit nil.
    EXPECT_EQ(Run("needsQuaternion()"), "Argument error: Expected argument of type Quaternion, received none.");
}

TEST_F(BindingTest, TypeTestAndObjectPointerOfMathsBoxes)
{
    fQuaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    LuaScript::PushQuaternion(L, q);
    LuaScript::PushRotation(L, fRotation());
    lua_pushnumber(L, 1);
    lua_pushstring(L, "Quaternion");
    lua_pushvector3(L, 1, 2, 3);
    lua_pushnil(L);
    LuaScript::RequireType<fQuaternion>(L);
    // From here the quaternion box is at top - 6, followed by rotation, number, string, vector,
    // nil and, at top, the class table. The loop below covers the five values between the first
    // and the last.
    const int top = lua_gettop(L);
    EXPECT_TRUE(LuaScript::IsType<fQuaternion>(L, top - 6));
    for (int i = top - 5; i < top; ++i)
        EXPECT_FALSE(LuaScript::IsType<fQuaternion>(L, i)) << LuaScript::TypeName(L, i);
    // The class table passes the type test because it carries the type key, but the next check
    // shows that it yields no object pointer. A passed type test alone does not prove there is a
    // box.
    EXPECT_TRUE(LuaScript::IsType<fQuaternion>(L, -1));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(LuaScript::ToObjectPointer(L, -1), nullptr);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    EXPECT_EQ(LuaScript::ToObjectPointer(L, -1), nullptr);
    // Null even though the light userdata points at a real quaternion: only full userdata count as
    // boxes.
    lua_pushlightuserdata(L, &q);
    EXPECT_EQ(LuaScript::ToObjectPointer(L, -1), nullptr);
    // An index beyond the top gives null too and needs no check by the caller.
    EXPECT_EQ(LuaScript::ToObjectPointer(L, top + 10), nullptr);
    void* block = LuaScript::ToObjectPointer(L, top - 6);
    ASSERT_NE(block, nullptr);
    // The box holds a copy of the value, so the bytes are compared and not the address of q.
    EXPECT_EQ(std::memcmp(block, &q, sizeof q), 0);
    lua_settop(L, 0);
}

TEST_F(BindingTest, EqualValuesGiveDistinctBoxesThatAreNotEqual)
{
    // Each push makes a new box, and quaternion boxes compare by identity even when their contents
    // match. The class table is shared between them.
    LuaScript::PushQuaternion(L, fQuaternion::Identity());
    lua_setglobal(L, "a");
    LuaScript::PushQuaternion(L, fQuaternion::Identity());
    lua_setglobal(L, "b");
    EXPECT_EQ(Run("assert(a ~= b and a == a and rawequal(getmetatable(a), getmetatable(b)))"), "");
}

TEST_F(BindingTest, ClassTablesOfDifferentClassesAreNotEqual)
{
    LuaScript::PushQuaternion(L, fQuaternion::Identity());
    lua_setglobal(L, "q");
    LuaScript::PushTransformQ(L, fTransformQ{fQuaternion::Identity(), fVector3{}});
    lua_setglobal(L, "t");
    // rawequal compares identity, while ~= may go through a metamethod, so both are tested.
    EXPECT_EQ(Run("local Q, T = getmetatable(q), getmetatable(t)\n"
                  "assert(not rawequal(Q, T) and Q ~= T and Q == Q)"),
              "");
}

TEST_F(BindingTest, CollectingMathsBoxesFreesTheirBlocksAndANullBoxFreesNothing)
{
    FullCollect();
    LuaScript::RequireType<fTransform>(L);
    // Holding the class table in a global keeps it alive through the collections. Loading it
    // before the baseline is taken keeps its own blocks out of the difference.
    lua_setglobal(L, "keepClass");
    FullCollect();
    const uint64_t before = PoolBlocksInUse();
    for (int i = 0; i < 100; ++i)
    {
        LuaScript::PushTransform(L, fTransform());
        lua_pop(L, 1);
    }
    // The boxes are popped but not yet collected, so their blocks are still in use. At least one
    // block per box is expected, hence the lower bound.
    EXPECT_GE(PoolBlocksInUse(), before + 100);
    FullCollect();
    EXPECT_EQ(PoolBlocksInUse(), before);
    // A box holding null goes through the same collect handler.
    LuaScript::RequireType<fTransform>(L);
    lua_pushnil(L);
    lua_pushnil(L);
    LuaScript::PushPointerUserdataImpl(L, nullptr);
    lua_pop(L, 1);
    FullCollect();
    EXPECT_EQ(PoolBlocksInUse(), before);
}

TEST_F(BindingTest, ATokenPushedTwiceGivesOneBoxAndOneReference)
{
    TestToken token;
    LuaScript::PushObject(L, &token);
    // The second push finds the box made by the first, so AddRef runs only once and both stack
    // slots hold the same userdata.
    LuaScript::PushObject(L, &token);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(token.refs, 1);
    EXPECT_TRUE(LuaScript::IsType<TestToken>(L, -1));
    lua_pop(L, 2);
    // The token lives on the C++ stack, so its box has to be collected before the test returns, or
    // the handler would later release a dead object. One cycle is enough, because it runs the
    // handler; only the box's memory waits for the next.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(token.refs, 0);
}

TEST_F(BindingTest, RequireTypeLoadsTheClassInAFreshStateAndGivesNilWhenItsLoaderRaises)
{
    const int top = lua_gettop(L);
    LuaScript::RequireType<OtherClass>(L);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    EXPECT_EQ(Run("assert(package.preload['Kestro::LuaScript::API::Other'])"), "");
    LuaScript::RequireType<OtherClass>(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // The loader's error does not reach the caller. Exactly one value is pushed even so, which
    // together with the two tables above makes top + 3.
    LuaScript::RequireType<RaisingClass>(L);
    EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
    EXPECT_EQ(lua_gettop(L), top + 3);
    // Its boxes have no metatable: the type test raises the machine's indexing error.
    LuaScript::PushBoxOf<RaisingClass>(L, &object);
    EXPECT_FALSE(lua_getmetatable(L, -1));
    lua_settop(L, top);
}

TEST_F(BindingTest, RegisteredValueClassesAreCachedUnderTheirKeysWithEqualityAndCollection)
{
    LuaScript::RegisterClass<OtherClass>(L);
    // The cache is a table in the registry under the address of kLoadedKey, and each class has its
    // entry under its own key. With both pushed, the cached table is at -1 and the one
    // RegisterClass left is at -3.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kLoadedKey);
    lua_rawgetp(L, -1, LuaScript::ClassInfo<OtherClass>::kCacheKey);
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_pop(L, 2);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    // The class table is its own metatable.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_getfield(L, -1, "__gc");
    EXPECT_EQ(lua_tocfunction(L, -1), &LuaScript::GcFreeBoxedCopy);
    // Clears the stack so that the boxes pushed next have the indices 1, 2 and 3.
    lua_settop(L, 0);
    int a = 0, b = 0;
    LuaScript::PushBoxOf<OtherClass>(L, &a);
    LuaScript::PushBoxOf<OtherClass>(L, &a);
    LuaScript::PushBoxOf<OtherClass>(L, &b);
    // Two separate boxes are equal when they hold the same pointer: 1 and 2 both hold &a, 3 holds
    // &b.
    EXPECT_TRUE(lua_compare(L, 1, 2, LUA_OPEQ));
    EXPECT_FALSE(lua_compare(L, 1, 3, LUA_OPEQ));
    lua_settop(L, 0);
}

TEST_F(BindingTest, NoOpMethodAndMethodCallsAdjustedToOneResult)
{
    lua_pushcfunction(L, &LuaScript::NoOpMethod);
    lua_setglobal(L, "noop");
    // Counting with select tells no result at all from a single nil.
    EXPECT_EQ(Run("assert(select('#', noop(1, 2, nil)) == 0)"), "");
    ASSERT_EQ(Run("t = {None = function() end, Many = function(s) return 1, 2, 3 end, Get = function(s) return s end}"), "");
    lua_getglobal(L, "t");
    // FromStack leaves the value where it is, so it is popped separately.
    LuaRef table(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    const int top = lua_gettop(L);
    // The result count is forced to one: None returns nothing and gives nil, Many returns three
    // values and keeps the first. Get returns its own argument, which shows that the table is
    // passed as self.
    EXPECT_TRUE(LuaRef::CallMethodReturningRef(table, "None").IsNil());
    EXPECT_EQ(LuaRef::CallMethodReturningRef(table, "Many").ToInteger(), 1);
    EXPECT_EQ(LuaRef::CallMethodReturningRef(table, "Get").Impl(), table.Impl());
    EXPECT_EQ(lua_gettop(L), top);
    LuaScript::LuaSetTableFieldBool(table, "flag", true);
    EXPECT_EQ(Run("assert(t.flag == true)"), "");
}
} // namespace

namespace
{
// Holds what the C function read, so the test can look at it after the script call has returned.
struct ReferenceReads
{
    LuaRef table[2];
    LuaRef function;
    LuaScript::Float4 vector;
    void* light;
};
ReferenceReads g_reads;

int ReadReferences(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    LuaScript::BeginMethod(L, frame, ctx, "Test", "ReadReferences");
    // Argument 2 is read twice on purpose: if it is no table, each read has to make a new one
    // instead of sharing a default that callers could change for one another.
    g_reads.table[0] = LuaScript::OptTable(ctx, 2);
    g_reads.table[1] = LuaScript::OptTable(ctx, 2);
    g_reads.function = LuaScript::OptFunction(ctx, 2);
    g_reads.vector = LuaScript::OptVector3(ctx, 3, LuaScript::Float4{9, 9, 9, 9});
    g_reads.light = LuaScript::OptLightUserdata(ctx);
    return 0;
}

TEST_F(BindingTest, ReferenceReadersGiveNewTablesNilFunctionsAndVectorDefaults)
{
    lua_pushcfunction(L, &ReadReferences);
    lua_setglobal(L, "read");
    lua_pushvector3(L, 1, 2, 3);
    lua_setglobal(L, "v3");
    // The leading nil fills the object's place, so the light userdata is argument 1, 'text' is
    // argument 2 and 'x' is argument 3.
    ASSERT_EQ(Run("read(nil, lightud(), 'text', 'x')"), "");
    EXPECT_EQ(g_reads.table[0].Type(), LUA_TTABLE);
    EXPECT_NE(g_reads.table[0].Impl(), g_reads.table[1].Impl());
    EXPECT_TRUE(g_reads.function.IsNil());
    EXPECT_EQ(g_reads.vector.x, 9.0f);
    EXPECT_EQ(g_reads.light, &g_probe);
    ASSERT_EQ(Run("read(nil, barebox(), print, v3)"), "");
    // The bare box is full userdata, which the light userdata reader does not take.
    EXPECT_EQ(g_reads.light, nullptr);
    EXPECT_EQ(g_reads.function.Type(), LUA_TFUNCTION);
    ASSERT_EQ(Run("t = {} read(nil, 5, t, v3)"), "");
    EXPECT_EQ(g_reads.table[0].Type(), LUA_TTABLE);
    // The vector has three components, so w comes back as 0 and not as the 9 of the default.
    EXPECT_TRUE(g_reads.vector.x == 1.0f && g_reads.vector.y == 2.0f && g_reads.vector.z == 3.0f && g_reads.vector.w == 0.0f);
    // Drops the references while the Lua state still exists; the global would otherwise hold them
    // past the fixture's tear-down.
    g_reads = ReferenceReads();
}
} // namespace
