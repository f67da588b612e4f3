/*
 * Puts small Lua modules in front of a C++ script object and checks what comes back through it. A
 * test registers a chunk with Module, Create loads it and calls its `new`, and GenerateRandomSeed
 * or CallMethod then run methods on the instance that `new` returned. Lua globals carry data both
 * ways: a test sets `result` or `raise`, and reads back with Global what the module stored. The
 * last test goes one layer up, to a guest spawner that owns such an object and stores its answers
 * in the members it creates.
 */
#include "Src/Game/Guests/MultipartHelperScript.h"

#include "Src/Game/Guests/GuestEntranceExit.h"
#include "script/host/LuaManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
class MultipartHelperScriptTest : public LuaManagerTest
{
protected:
    LuaStateHolder* State() { return Kestro::LuaManager::MainStateHolder(); }
    // The module as the content's loader would find it, with `body` as its chunk.
    void Module(const std::string& body)
    {
        // Lua hands out a module found in package.loaded without running its chunk again, so the
        // entry is cleared first. Without that, a second Module call in one test could leave the
        // earlier table in use. The cleared key is lower case, the preload key mixed case.
        const std::string code = "package.loaded['multiparthelper'] = nil\n"
                                 "package.preload['MultipartHelper'] = function()\n" +
                                 body + "\nend";
        // Run answers an empty string on success. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        ASSERT_EQ(Run(code.c_str()), "");
    }
    // Evaluates a Lua expression and returns it through tostring, so numbers and booleans are
    // compared as text, such as "12" or "true".
    std::string Global(const char* expression)
    {
        const std::string code = "return tostring(" + std::string(expression) + ")";
        // Loading or calling, whichever fails first, leaves one error message on the stack, so a
        // single pop restores it on this path.
        if (Kestro::Lua::luaL_loadbufferx(L, code.c_str(), code.size(), "=g", nullptr) ||
            Kestro::Lua::lua_pcall(L, 0, 1, 0))
        {
            Kestro::Lua::lua_pop(L, 1);
            return "error";
        }
        // The text is copied before the pop, since Lua may collect the string once it is off the
        // stack.
        std::string out = Kestro::Lua::lua_tostring(L, -1);
        Kestro::Lua::lua_pop(L, 1);
        return out;
    }
};

// The instance's metatable is the argument that `new` receives, so its methods are found only if
// the caller passes the module itself. `raise` and `result` are globals read on each call: unset,
// they mean no error and a nil answer. `lastBodies` exposes the instance's own list of arguments.
constexpr const char* kRecordingModule = R"(
    local M = {}
    M.__index = M
    function M.new(module)
        newSelfIsModule = (module == M)
        return setmetatable({bodies = {}}, module)
    end
    function M:GenerateRandomSeed(body)
        if raise then error('broken') end
        self.bodies[#self.bodies + 1] = body
        lastBodies = self.bodies
        return result
    end
    return M)";
} // namespace

// Each way of ending up without an instance must give the same outcome: Create and IsValid answer
// false, and later calls are still allowed and answer 0 or false.
TEST_F(MultipartHelperScriptTest, AnObjectNeedsAStateAModuleAndAnInstance)
{
    MultipartHelperScript none;
    EXPECT_FALSE(none.Create(nullptr, nullptr));
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GenerateRandomSeed("AM"), 0u);

    struct Case
    {
        const char* what;
        const char* module;  // null: no module at all
    } cases[] = {
        {"no module", nullptr},
        {"a module that is no table", "return 7"},
        {"a new that raises", "return {new = function() error('no looks') end}"},
        {"a new that answers nil", "return {new = function() return nil end}"},
    };
    // The cases share one Lua state, so each must replace or clear the module of the case before
    // it.
    for (const Case& c : cases)
    {
        if (c.module)
            Module(c.module);
        else
            ASSERT_EQ(Run("package.loaded['multiparthelper'] = nil package.preload['MultipartHelper'] = nil"), "");
        MultipartHelperScript script;
        EXPECT_FALSE(script.Create(State(), nullptr)) << c.what;
        EXPECT_FALSE(script.IsValid()) << c.what;
        EXPECT_EQ(script.GenerateRandomSeed("AM"), 0u) << c.what;
        EXPECT_FALSE(script.CallMethod("GenerateRandomSeed", nullptr, 0, nullptr)) << c.what;
    }
}

// Create once, then change only the global `result`, so each row tests the conversion of a Lua
// value to a 64-bit seed.
TEST_F(MultipartHelperScriptTest, SeedsAreTheInstancesAnswerConverted)
{
    Module(kRecordingModule);
    MultipartHelperScript script;
    ASSERT_TRUE(script.Create(State(), nullptr));
    // Shows that Create passes the module table as the first argument of `new`.
    EXPECT_EQ(Global("newSelfIsModule"), "true");
    struct Case
    {
        const char* result;
        // Integers keep their bits, so -1 becomes all ones; 7.9 is cut to 7, and the numeric
        // string '12' counts as 12. Floats that don't fit (1e30, infinity, NaN) and values that
        // are not numbers give 0.
        uint64_t seed;
    } cases[] = {
        {"42", 42u},
        {"0x7fffffffffffffff", 0x7fffffffffffffffull},
        {"-1", ~0ull},
        {"7.9", 7u},
        {"2^53", 1ull << 53},
        {"'12'", 12u},
        {"1e30", 0u},
        {"0/0", 0u},
        {"1/0", 0u},
        {"{}", 0u},
        {"nil", 0u},
        {"true", 0u},
    };
    for (const Case& c : cases)
    {
        // The row's text is pasted in as Lua source, which is why 0/0 yields a NaN and '12' a
        // string.
        ASSERT_EQ(Run(("result = " + std::string(c.result)).c_str()), "");
        EXPECT_EQ(script.GenerateRandomSeed("TF"), c.seed) << c.result;
    }
    // The list belongs to the instance, so a length of 12 after 12 rows means one object served
    // every call.
    EXPECT_EQ(Global("#lastBodies"), std::to_string(std::size(cases)));
    EXPECT_EQ(Global("lastBodies[1]"), "TF");

    // A method that raises answers 0 and leaves the stack as it was; one that is missing too.
    const int top = Kestro::Lua::lua_gettop(L);
    // `result` is set to 5 as well, so the 0 below can come only from the error, not from a nil
    // answer.
    ASSERT_EQ(Run("raise = true result = 5"), "");
    EXPECT_EQ(script.GenerateRandomSeed("AM"), 0u);
    EXPECT_FALSE(script.CallMethod("GeneratePeep", nullptr, 0, nullptr));
    EXPECT_EQ(Kestro::Lua::lua_gettop(L), top);
}

TEST_F(MultipartHelperScriptTest, CallMethodPassesSelfArgumentsAndResults)
{
    Module(R"(
        local M = {}
        M.__index = M
        function M.new(module) return setmetatable({name = 'helper'}, module) end
        function M:GeneratePeep(body, seed, guest, token)
            return self.name .. ':' .. body .. ':' .. seed .. ':' .. guest .. ':' .. token, 5
        end
        return M)");
    MultipartHelperScript script;
    ASSERT_TRUE(script.Create(State(), nullptr));
    std::string text;
    int64_t second = 0;
    // The first callback pushes the arguments after self and returns how many it pushed, here 4.
    // The 2 is the number of results wanted, and the second callback reads them while they are
    // still on the stack.
    ASSERT_TRUE(script.CallMethod(
        "GeneratePeep",
        [](Kestro::Lua::lua_State* S) {
            Kestro::Lua::lua_pushstring(S, "CM");
            Kestro::Lua::lua_pushinteger(S, 99);
            Kestro::Lua::lua_pushinteger(S, 7);
            Kestro::Lua::lua_pushinteger(S, 3);
            return 4;
        },
        2,
        [&](Kestro::Lua::lua_State* S) {
            // With two results on the stack the first lies at -2 and the last at -1.
            text = Kestro::Lua::lua_tostring(S, -2);
            second = Kestro::Lua::lua_tointeger(S, -1);
        }));
    EXPECT_EQ(text, "helper:CM:99:7:3");
    EXPECT_EQ(second, 5);
}

// The spawner draws every member's seed from its script object with the member's body code.
TEST_F(MultipartHelperScriptTest, TheSpawnerDrawsEachMembersSeedByItsBodyCode)
{
    // The seed encodes both the body code and the draw number: an "AM" drawn third gives 5 * 1000
    // + 3 = 5003. A wrong code, a skipped draw or a second instance would all show.
    Module(R"(
        local M = {}
        M.__index = M
        function M.new(module) return setmetatable({n = 0}, module) end
        function M:GenerateRandomSeed(body)
            self.n = self.n + 1
            local code = {CM = 1, CF = 2, TM = 3, TF = 4, AM = 5, AF = 6}
            return (code[body] or 0) * 1000 + self.n
        end
        return M)");
    GuestEntranceExitComponentManager spawner(State());
    spawner.Construct(nullptr, nullptr, nullptr);
    ASSERT_NE(spawner.MultipartHelper(), nullptr);
    EXPECT_TRUE(spawner.MultipartHelper()->IsValid());
    std::vector<GuestSpawnMember> members;
    spawner.GetLinks().createMember = [&](EntityID, const GuestSpawnMember& m) { members.push_back(m); };
    // Mirrors the module's self.n, so it runs on across groups and rounds and is never reset.
    uint64_t drawn = 0;
    for (int round = 0; round < 50; ++round)
        for (uint32_t type = 0; type < kGroupTypeCount; ++type)
        {
            const size_t before = members.size();
            const uint32_t n = spawner.SpawnGroup(type, 1);
            ASSERT_EQ(members.size(), before + n);
            for (size_t i = before; i < members.size(); ++i)
            {
                const GuestSpawnMember& m = members[i];
                // Rebuilds the module's code from the member's fields: gender 1 and age 2 give 1 +
                // 1 + 4 = 6, the code of "AF".
                const uint64_t code = 1 + m.gender + 2u * m.age;
                EXPECT_EQ(m.visualsSeed, code * 1000 + ++drawn);
            }
        }

    // A link given in its place wins; without a script state there is no object and the seed is 0.
    spawner.GetLinks().visualsSeed = [](const char*) { return uint64_t(77); };
    spawner.SpawnGroup(kSingleAdult, 1);
    EXPECT_EQ(members.back().visualsSeed, 77u);
    GuestEntranceExitComponentManager bare;
    bare.Construct(nullptr, nullptr, nullptr);
    EXPECT_EQ(bare.MultipartHelper(), nullptr);
    bare.GetLinks().createMember = [&](EntityID, const GuestSpawnMember& m) { members.push_back(m); };
    bare.SpawnGroup(kSingleTeen, 1);
    EXPECT_EQ(members.back().visualsSeed, 0u);
}
