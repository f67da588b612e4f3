// api.random: streams against an independent xorshift (13, 17, 5), the argument forms of Get and
// Seed, and ids that are never reused.
#include "TimeScriptFixture.h"

#include "kestro/src/core/time/fRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace
{
uint32_t ReferenceXorshift(uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The state whose next step is `next`: each xorshift stage undone in reverse order.
uint32_t ReferenceXorshiftBefore(uint32_t next)
{
    auto undoLeft = [](uint32_t y, int k) {
        uint32_t x = y;
        for (int i = 0; i < 32 / k + 1; ++i)
            x = y ^ (x << k);
        return x;
    };
    auto undoRight = [](uint32_t y, int k) {
        uint32_t x = y;
        for (int i = 0; i < 32 / k + 1; ++i)
            x = y ^ (x >> k);
        return x;
    };
    return undoLeft(undoRight(undoLeft(next, 5), 17), 13);
}

TEST(RandomStreams, StepsMatchMarsagliasXorshiftFromSeedOne)
{
    Kestro::LuaScript::API::Random random;
    const uint32_t id = random.Create();
    EXPECT_EQ(id, 0u);
    uint32_t s = 1;
    for (int i = 0; i < 10000; ++i)
    {
        s = ReferenceXorshift(s);
        ASSERT_NE(s, 0u);
        ASSERT_EQ(random.GetFloat(id), float(s) * 0x1p-32f) << i;
    }
    // Seed 0 behaves as seed 1, as a new generator does.
    random.Seed(id, 0);
    EXPECT_EQ(random.GetFloat(id), float(ReferenceXorshift(1)) * 0x1p-32f);
    // The largest states round up to exactly 1.0.
    EXPECT_EQ(float(0xFFFFFF80u) * 0x1p-32f, 1.0f);
    // Missing generators answer 0 and ignore seeds.
    random.Destroy(id);
    random.Destroy(77);
    random.Seed(id, 5);
    EXPECT_EQ(random.GetFloat(id), 0.0f);
    EXPECT_EQ(random.GetInt(id, 3, 9), 0);
    EXPECT_EQ(random.Create(), 1u);
}

TEST(RandomStreams, IntegerDrawsTruncateTheFloatInterpolationAndSaturateAtTheInt32Ends)
{
    // An end near INT32_MAX becomes 2^31 as a float, so a draw of 1.0 towards it, or a tiny draw
    // away from it, lands on 2^31: that saturates instead of converting out of range.
    struct Case
    {
        uint32_t drawnState;
        int32_t min, max, expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0, INT32_MAX, INT32_MAX},
        {0xFFFFFFFFu, INT32_MIN, INT32_MAX, INT32_MAX},
        {0xFFFFFFFFu, INT32_MAX, INT32_MIN, INT32_MIN},
        {0xFFFFFFFFu, 0, 10, 10},
        {0xFFFFFFFFu, 0, -10, -10},
        {1u, INT32_MAX, 0, INT32_MAX},
        {1u, 1, 0, 1},
        {0x80000000u, INT32_MIN, INT32_MAX, 0},
        {0x80000000u, 0, INT32_MAX, 1 << 30},
        {0x80000000u, 1, 0, 0},
        {0xC0000000u, 0, 10, 7},
        {0xC0000000u, 10, 0, 2},
        {0xC0000000u, -10, 0, -2},
    };
    Kestro::LuaScript::API::Random random;
    const uint32_t id = random.Create();
    for (const Case& c : cases)
    {
        random.Seed(id, ReferenceXorshiftBefore(c.drawnState));
        EXPECT_EQ(random.GetInt(id, c.min, c.max), c.expected)
            << std::hex << c.drawnState << std::dec << " from " << c.min << " to " << c.max;
    }
}

TEST_F(TimeScripts, GetChoosesItsFormByTheArguments)
{
    ASSERT_EQ(Run("g = api.random.Create()\n"
                  "h = api.random.Create()\n"
                  "assert(h == g + 1)\n"
                  "api.random.Seed(g, 12345) api.random.Seed(h, 12345)\n"
                  "for i = 1, 1000 do\n"
                  "  local a, b = api.random.Get(g, 6), api.random.Get(h, 6)\n"
                  "  assert(a == b and math.type(a) == 'integer' and a >= 1 and a <= 5)\n"
                  "  local c = api.random.Get(g, 0, 10) api.random.Get(h, 0, 10)\n"
                  "  assert(c >= 0 and c <= 9)\n"
                  "  local d = api.random.Get(g, 10, 0) api.random.Get(h, 10, 0)\n"
                  "  assert(d >= 0 and d <= 9)\n"
                  "  local f = api.random.Get(g) api.random.Get(h, 'x')\n"
                  "  assert(math.type(f) == 'float' and f > 0 and f <= 1)\n"
                  "  local u = api.random.Get(h)\n"
                  "  assert(api.random.Get(g, 6.5) == (u <= 2^-25 and 1 or 0), 'a fraction reads as 0: 1 - u truncated')\n"
                  // A bound counts as a number only when it is one: 6.0 is 6, '6' picks the float
                  // form, and a third bound that is no number leaves the form of one bound.
                  "  local e, e2 = api.random.Get(g, 6.0), api.random.Get(h, 6)\n"
                  "  assert(e == e2 and math.type(e) == 'integer')\n"
                  "  assert(math.type(api.random.Get(g, '6')) == 'float') api.random.Get(h, '6')\n"
                  "  local r, r2 = api.random.Get(g, 3, '9'), api.random.Get(h, 3)\n"
                  "  assert(r == r2 and r >= 1 and r <= 2)\n"
                  "end\n"
                  "api.random.Seed(g, 2.5) api.random.Seed(h, 1)\n"
                  "assert(api.random.Get(g) == api.random.Get(h))\n"
                  "assert(api.random.Get(99) == 0)\n"
                  "api.random.Destroy(g)\n"
                  "assert(api.random.Get(g, 1, 6) == 0)"),
              "");
    // Only the smallest states make 1 - u round to 1.
    const std::string smallest = "api.random.Seed(h, " + std::to_string(ReferenceXorshiftBefore(128)) +
                                 ")\nassert(api.random.Get(h, 6.5) == 1)\napi.random.Seed(h, " +
                                 std::to_string(ReferenceXorshiftBefore(129)) +
                                 ")\nassert(api.random.Get(h, 6.5) == 0)";
    ASSERT_EQ(Run(smallest.c_str()), "");
    // Seed without a seed draws the global generator; with one it still steps it once.
    fRandomState copy;
    copy.z.store(g_fRandomState.z.load());
    copy.w.store(g_fRandomState.w.load());
    copy.jcong.store(g_fRandomState.jcong.load());
    copy.jsr.store(g_fRandomState.jsr.load());
    const uint32_t drawn = copy.Next();
    ASSERT_EQ(Run("api.random.Seed(h)"), "");
    set->random.Seed(0, 0);
    const uint32_t expected = ReferenceXorshift(drawn ? drawn : 1);
    Kestro::Lua::lua_State* S = L;
    ASSERT_EQ(Run("v = api.random.Get(h)"), "");
    Kestro::Lua::lua_getglobal(S, "v");
    EXPECT_EQ(float(Kestro::Lua::lua_tonumber(S, -1)), float(expected) * 0x1p-32f);
    Kestro::Lua::lua_pop(S, 1);
    copy.Next();
    ASSERT_EQ(Run("api.random.Seed(h, 3)"), "");
    EXPECT_EQ(g_fRandomState.Next(), copy.Next());
}
} // namespace
