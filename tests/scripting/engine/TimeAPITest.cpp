// api.time: timers against a brute-force model, throttling, passes that set and clear timers,
// destroyed worlds, sleeps, pause and scaler requests, timestamps and the jitter generator.
#include "TimeScriptFixture.h"

#include "kestro/src/core/time/fRandomFloatBetween.h"
#include "scripting/engine/TimeStamp.h"
#include "core/time/FakeClockSource.h"
#include "kestro/src/core/time/fTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace Kestro::Lua;

namespace
{
// Park-Miller (48271) over the masked state, by 64-bit arithmetic rather than Schrage's form.
struct ReferenceJitter
{
    uint32_t state;
    float Between(float a, float b)
    {
        if (a >= b)
            return a;
        const uint64_t s = uint64_t(state ^ 0x075BD924u);
        const uint64_t next = (48271u * s) % 2147483647u;
        state = uint32_t(next) ^ 0x075BD924u;
        return a + (b - a) * (float(uint32_t(next) & 0x7FFFFFu) * (1.0f / 8388608.0f));
    }
};

TEST(TimeJitter, MatchesParkMillerOverManyDraws)
{
    for (uint32_t seed : {1u, 0x075BD924u + 5u, 123456789u, 0x7FFFFFFEu})
    {
        fSeedRandomFloatBetween(seed);
        ReferenceJitter reference{seed};
        for (int i = 0; i < 20000; ++i)
        {
            const float b = float(i % 7) * 0.25f;
            ASSERT_EQ(fRandomFloatBetween(0.0f, b), reference.Between(0.0f, b)) << seed << " draw " << i;
        }
        ASSERT_EQ(fRandomFloatBetweenState(), reference.state);
    }
    // a >= b leaves the state alone.
    const uint32_t before = fRandomFloatBetweenState();
    EXPECT_EQ(fRandomFloatBetween(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(fRandomFloatBetweenState(), before);
    fSeedRandomFloatBetween(1);
}

TEST(TimeStamps, OffsetsBorrowWrapAndReachPastTheOld32BitRange)
{
    using namespace Kestro::Timestamp;
    // Low part below 128: one second back borrows from the high part.
    EXPECT_EQ(Offset(Join(100, 5), -1.0f), Join(100 + 1048576 - 128, 4));
    EXPECT_EQ(Split(Offset(Join(100, 5), -1.0f)).high, 4u);
    // Below zero wraps to the top of the 40-bit range.
    EXPECT_EQ(Offset(0, -1.0f), kMask + 1 - 128);
    EXPECT_EQ(Offset(kMask, 1.0f / 128.0f), 0u);
    // A year ahead and back: 32 bits of 1/128 s end at about 194 days.
    const float year = 365.0f * 86400.0f;
    const uint64_t start = Join(12345, 54321);
    const uint64_t ahead = Offset(start, year);
    EXPECT_EQ(ahead, (start + uint64_t(double(year) * 128.0)) & kMask);
    EXPECT_EQ(Offset(ahead, -year), start);
    EXPECT_EQ(Offset(start, NAN), start);
    // The low part counts with its low 32 bits only; the whole value keeps 40.
    EXPECT_EQ(Join(int64_t(0x100000005), 0), 5u);
    EXPECT_EQ(Difference(5.0f, 3.0f, 5.0f, 3.0f), 0.0f);
    EXPECT_EQ(Difference(0.0f, 1.0f, 0.0f, 0.0f), 8192.0f);
}

TEST_F(TimeScripts, TimestampMethodsAgreeWithTheHelpers)
{
    EXPECT_EQ(Run("local t = api.time.GetCurrentTimestamp()\n"
                  "assert(math.type(t[1]) == 'integer' and t[1] < 1048576 and t[2] < 1048576)\n"
                  "assert(api.time.GetTimestampDifference(t, t) == 0)\n"
                  "local b = api.time.OffsetTimestamp({100, 5}, -1)\n"
                  "assert(b[1] == 100 + 1048576 - 128 and b[2] == 4, b[1] .. ' ' .. b[2])\n"
                  "local w = api.time.OffsetTimestamp({0, 0}, -1)\n"
                  "assert(w[1] == 1048576 - 128 and w[2] == 1048575)\n"
                  "local y = api.time.OffsetTimestamp({0, 0}, 365 * 86400)\n"
                  "assert(api.time.GetTimestampDifference(y, {0, 0}) == 365 * 86400)\n"
                  "assert(api.time.DiffPerformanceTimers(10, 3) == 7)\n"
                  "assert(api.time.PerformanceTimeToMilliseconds(2000000) == 2)\n"
                  "assert(api.time.PerformanceTimeToMilliseconds(-1) > 1e10)"),
              "");
}

TEST_F(TimeScripts, ClocksAndFormattedDates)
{
    Step(8000000, 16000000);
    Step(0, 16000000);
    EXPECT_EQ(Run("assert(api.time.GetDeltaTime() == 0)\n"
                  "assert(math.abs(api.time.GetTotalTime() - 0.008) < 1e-9)\n"
                  "assert(math.abs(api.time.GetDeltaTimeUnscaled() - 0.016) < 1e-9)\n"
                  "assert(math.abs(api.time.GetTotalTimeUnscaled() - 0.032) < 1e-9)\n"
                  "assert(api.time.FormatDateString(5, 3, 2016) == '05/03/2016', api.time.FormatDateString(5, 3, 2016))\n"
                  "local t = api.time.GetCurrentTimeTable()\n"
                  "assert(t.month >= 1 and t.month <= 12 and t.year >= 1601)\n"
                  "assert(api.time.CurrentUTCDateAndTimeString():match('^%d+%-%d%d%-%d%d %d%d:%d%d:%d%d$'))\n"
                  "assert(api.time.LocalToUTCDateAndTimeString('2020-13-40 25:61:61') == '2020-12-31 23:59:59')"),
              "");
}

// Timer callbacks of each result form; `mode` of the id decides. Mode 7 is no function, mode 8
// sets a new timer during the pass and mode 9 clears the timer with the next id.
const char kTimerScript[] =
    "fired = {}\n"
    "modes = {}\n"
    "local forms = {\n"
    "  [0] = function() end,\n"
    "  [1] = function() return false end,\n"
    "  [2] = function() return true end,\n"
    "  [3] = function() return true, 0.3 end,\n"
    "  [4] = function() return true, 0.5, 0.2 end,\n"
    "  [5] = function() return true, 1, 2, 3 end,\n"
    "  [6] = function() error('boom') end,\n"
    "  [8] = function() add(1, 0.125, false, false) return false end,\n"
    "  [9] = function(id) api.time.ClearTimer(id + 1) return true end,\n"
    "}\n"
    "function add(mode, delay, randomise, unthrottled)\n"
    "  local id\n"
    "  local f = forms[mode]\n"
    "  if mode == 7 then f = 42 end\n"
    "  id = api.time.SetTimer(type(f) == 'function' and function(now)\n"
    "    fired[#fired + 1] = id\n"
    "    return f(id)\n"
    "  end or f, delay, randomise, unthrottled)\n"
    "  if mode == 7 then fired_never = id end\n"
    "  return id\n"
    "end\n";

struct ModelTimer
{
    float fire;
    float interval;
    uint32_t id;
    int mode;
    uint64_t order;
};

struct Model
{
    struct Due
    {
        ModelTimer timer;
        bool cleared;
    };
    std::vector<ModelTimer> lists[2]; // throttled, unthrottled
    uint32_t counts[4] = {0, 0, 0, 0};
    uint32_t ring = 0;
    uint64_t order = 0;
    int64_t total = 0;
    uint32_t nextId = 0;
    ReferenceJitter jitter{1};
    std::vector<Due>* batch = nullptr;
    std::vector<Due> dueBuffer;
    bool batchThrottled = false;

    static float Seconds(int64_t ns) { return float(double(ns) / 1e9); }
    void Add(uint32_t id, int mode, float delay, bool randomise, bool unthrottled)
    {
        const float j = randomise ? jitter.Between(0.0f, 1.0f) : 0.0f;
        lists[unthrottled].push_back({Seconds(total) + delay + j, delay, id, mode, order++});
        nextId = id + 1;
    }
    // The throttled list first, then the pass's own due timers (marked, never fired or re-armed).
    void Clear(uint32_t id)
    {
        std::vector<ModelTimer>& list = lists[0];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->id == id)
            {
                list.erase(it);
                return;
            }
        if (batch && batchThrottled)
            for (Due& due : *batch)
                if (!due.cleared && due.timer.id == id)
                {
                    due.cleared = true;
                    return;
                }
    }

    uint32_t Fire(bool unthrottled, uint32_t limit, std::vector<uint32_t>& fired)
    {
        std::vector<ModelTimer>& list = lists[unthrottled];
        const float now = Seconds(total);
        // Orders are unique, so this is a total order and any sort gives the one result. The list
        // stays sorted from the last pass but for the timers appended since: those are sorted and
        // merged in.
        auto earlier = [](const ModelTimer& a, const ModelTimer& b) {
            return a.fire < b.fire || (a.fire == b.fire && a.order < b.order);
        };
        const auto tail = std::is_sorted_until(list.begin(), list.end(), earlier);
        std::sort(tail, list.end(), earlier);
        std::inplace_merge(list.begin(), tail, list.end(), earlier);
        // One batch buffer for every pass (a pass never starts inside another here).
        std::vector<Due>& due = dueBuffer;
        due.clear();
        size_t taken = 0;
        while (due.size() < limit && taken < list.size() && list[taken].fire < now)
            due.push_back({list[taken++], false});
        list.erase(list.begin(), list.begin() + ptrdiff_t(taken));
        batch = &due;
        batchThrottled = !unthrottled;
        uint32_t count = 0;
        for (size_t i = 0; i < due.size(); ++i)
        {
            if (due[i].cleared)
                continue;
            ++count;
            ModelTimer t = due[i].timer;
            if (t.mode != 7)
                fired.push_back(t.id);
            bool rearm = false;
            float fire = 0.0f;
            switch (t.mode)
            {
            case 0:
                rearm = true;
                fire = t.fire > now ? t.fire : now;
                break;
            case 8:
                Add(nextId, 1, 0.125f, false, false);
                break;
            case 9:
                Clear(t.id + 1);
                [[fallthrough]];
            case 2:
            case 3:
            case 4:
            {
                float delay = (t.mode == 2 || t.mode == 9) ? t.interval : (t.mode == 3 ? 0.3f : 0.2f);
                if (t.mode == 4)
                    delay += jitter.Between(0.0f, 0.5f);
                rearm = true;
                const float next = t.fire + delay;
                fire = now > next ? now : next;
                break;
            }
            default:
                break;
            }
            if (rearm && !due[i].cleared)
            {
                t.fire = fire;
                t.order = order++;
                list.push_back(t);
            }
        }
        batch = nullptr;
        return count;
    }
    void Advance(int64_t scaled, std::vector<uint32_t>& fired)
    {
        total += scaled;
        const uint32_t a = Fire(true, UINT32_MAX, fired);
        uint32_t limit = uint32_t(double(uint64_t(counts[0]) + counts[1] + counts[2] + counts[3]) * 0.3);
        limit = std::max(limit, 64u);
        const uint32_t b = Fire(false, limit, fired);
        counts[ring] = a + b;
        ring = (ring + 1) & 3;
    }
};

std::vector<uint32_t> FiredIds(lua_State* L)
{
    std::vector<uint32_t> ids;
    lua_getglobal(L, "fired");
    const lua_Integer n = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        ids.push_back(uint32_t(lua_tointeger(L, -1)));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setglobal(L, "fired");
    return ids;
}

TEST_F(TimeScripts, TimersFireAsTheModelOverTenThousandFrames)
{
    ASSERT_EQ(Run(kTimerScript), "");
    std::mt19937 rng(7);
    const float delays[] = {0.0f, 0.125f, 0.25f, 1.0f, 2.5f};
    // Each shape runs in a world of its own against a fresh model.
    auto runModel = [&](int initial, int frames, int addEvery, auto stepOf) {
        fSeedRandomFloatBetween(1);
        Model model;
        model.total = set->time.ScaledTotal();
        auto addSome = [&](int count) {
            for (int i = 0; i < count; ++i)
            {
                const int mode = int(rng() % 10);
                const float delay = delays[rng() % 5];
                const bool randomise = rng() % 4 == 0, unthrottled = rng() % 5 == 0;
                const std::string call = "return add(" + std::to_string(mode) + ", " + std::to_string(delay) + ", " +
                                         (randomise ? "true" : "false") + ", " + (unthrottled ? "true" : "false") + ")";
                ASSERT_EQ(luaL_loadstring(L, call.c_str()), LUA_OK);
                ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
                const uint32_t id = uint32_t(lua_tointeger(L, -1));
                lua_pop(L, 1);
                model.Add(id, mode, delay, randomise, unthrottled);
            }
        };
        addSome(initial);
        std::vector<uint32_t> expected;
        uint64_t total = 0;
        for (int frame = 0; frame < frames; ++frame)
        {
            const int64_t step = stepOf();
            if (frame % addEvery == addEvery - 1)
                addSome(initial / 4);
            model.Advance(step, expected);
            Step(step);
            const std::vector<uint32_t> fired = FiredIds(L);
            ASSERT_EQ(fired, expected) << "frame " << frame;
            total += expected.size();
            expected.clear();
        }
        EXPECT_GT(total, uint64_t(frames));
    };
    // Paused frames, half-speed frames and frames at the full step: a few timers due at a time.
    runModel(150, 10000, 1000, [&] {
        const uint32_t pick = rng() % 10;
        return pick == 0 ? 0 : (pick < 3 ? 8000000 : int64_t(10000000 + rng() % 30000000));
    });
    // Frames of seconds: a pass mostly takes its whole list, and the timers that re-arm make the
    // list again on their own.
    IdentityWorldScope longFrames;
    int worldB = 0;
    longFrames.world = &worldB;
    set->SetContext(&longFrames);
    runModel(40, 1000, 250, [&] { return rng() % 10 == 0 ? 0 : int64_t(2000000000 + rng() % 1000000000); });
}

TEST_F(TimeScripts, ThrottledTimersFireSixtyFourThenThirtyPercentOfTheLastFourFrames)
{
    ASSERT_EQ(Run("count = 0\n"
                  "for i = 1, 1000 do api.time.SetTimer(function() count = count + 1 return false end, 0) end\n"
                  "for i = 1, 5 do api.time.SetTimer(function() count = count + 1000000 end, 0, false, true) end"),
              "");
    std::vector<int64_t> perFrame;
    int64_t last = 0;
    for (int i = 0; i < 6; ++i)
    {
        Step(10000000);
        lua_getglobal(L, "count");
        const int64_t now = lua_tointeger(L, -1);
        lua_pop(L, 1);
        perFrame.push_back(now - last);
        last = now;
    }
    // Unthrottled timers (a million each) never wait; throttled ones: 64, 64, 64, then 30 % of
    // the four fired counts, unthrottled included.
    EXPECT_EQ(perFrame[0], 5000000 + 64);
    EXPECT_EQ(perFrame[1], 5000000 + 64);
    EXPECT_EQ(perFrame[2], 5000000 + 64);
    EXPECT_EQ(perFrame[3], 5000000 + 64);
    EXPECT_EQ(perFrame[4], 5000000 + 82);      // (4 * 69) * 0.3
    EXPECT_EQ(perFrame[5], 5000000 + 88);      // (3 * 69 + 87) * 0.3
}

TEST_F(TimeScripts, CallbacksThatSetAndClearTimersDuringAPass)
{
    ASSERT_EQ(Run("log = {}\n"
                  "local function note(s) log[#log + 1] = s end\n"
                  "a = api.time.SetTimer(function() note('a') api.time.ClearTimer(b) "
                  "  api.time.SetTimer(function() note('new') return false end, 0, false, true) return false end, 0)\n"
                  "b = api.time.SetTimer(function() note('b') return false end, 0)\n"
                  "c = api.time.SetTimer(function() note('c') api.time.ClearTimer(c) return true end, 0)\n"
                  "d = api.time.SetTimer(function() note('d') api.time.ClearAllTimers() return true end, 0)\n"
                  "e = api.time.SetTimer(function() note('e') return true end, 0)\n"
                  "u = api.time.SetTimer(function() note('u') return false end, 0, false, true)\n"
                  "api.time.ClearTimer(u)\n"
                  "api.time.SetTimer(42, 0)\n"
                  "api.time.SetTimer(function() note('x') error('bad timer') end, 0)"),
              "");
    Step(10000000);
    // b was cleared before its turn; c cleared itself and stays ended despite true; d's
    // ClearAllTimers ends e before it fires; ClearTimer of an unthrottled id removes nothing.
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'u,a,c,d', table.concat(log, ','))"), "");
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'u,a,c,d,new', table.concat(log, ','))"), "");
    Step(10000000);
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'u,a,c,d,new', table.concat(log, ','))"), "");
    // A timer that re-armed earlier in the pass, cleared by a later callback of it, stays ended;
    // one re-armed beside it comes back.
    ASSERT_EQ(Run("f = api.time.SetTimer(function() log[#log + 1] = 'f' return true end, 0)\n"
                  "api.time.SetTimer(function() log[#log + 1] = 'h' return true end, 0)\n"
                  "api.time.SetTimer(function() log[#log + 1] = 'g' api.time.ClearTimer(f) return false end, 0)"),
              "");
    Step(10000000);
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'u,a,c,d,new,f,h,g,h', table.concat(log, ','))"), "");
}

TEST_F(TimeScripts, ErrorsAndNoFunctionEndTheTimer)
{
    ASSERT_EQ(Run("n = 0\n"
                  "api.time.SetTimer(function() n = n + 1 error('bad timer') end, 0)\n"
                  "api.time.SetTimer('text', 0)"),
              "");
    for (int i = 0; i < 3; ++i)
        Step(10000000);
    EXPECT_EQ(Run("assert(n == 1)"), "");
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 0u);
}

TEST_F(TimeScripts, ANaNDelayFiresAtTheNextPassAndHoldsNoTimerBack)
{
    // Returned by a callback and given to SetTimer: both timers fire every frame at now, and the
    // timer behind them in the list is not held back.
    ASSERT_EQ(Run("n, m, k = 0, 0, 0\n"
                  "api.time.SetTimer(function() n = n + 1 return true, 0/0 end, 0)\n"
                  "api.time.SetTimer(function() m = m + 1 return true end, 0/0)\n"
                  "api.time.SetTimer(function() k = k + 1 return true end, 0.005)"),
              "");
    for (int i = 0; i < 5; ++i)
        Step(10000000);
    EXPECT_EQ(Run("assert(n == 5 and m == 5 and k == 5, n .. ' ' .. m .. ' ' .. k)"), "");
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 3u);
}

TEST_F(TimeScripts, ANewWorldAtADestroyedWorldsAddressStartsWithNoTimers)
{
    ASSERT_EQ(Run("n = 0\napi.time.SetTimer(function() n = n + 1 end, 5)"), "");
    IdentityWorldScope other;
    int worldB = 0;
    other.world = &worldB;
    set->SetContext(&other);
    ASSERT_EQ(Run("api.time.SetTimer(function() n = n + 100 end, 5)"), "");
    // Worlds only not current keep their records.
    set->SetContext(&scope);
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 1u);
    set->NotifyWorldDestroyed(&worldA, World::kServiceTypeId);
    EXPECT_EQ(set->time.CurrentTimers(), nullptr);
    EXPECT_EQ(Run("assert(not pcall(api.time.SetTimer, function() end, 0))"), "");
    // The same context object, now serving a new world.
    set->SetContext(&scope);
    ASSERT_NE(set->time.CurrentTimers(), nullptr);
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 0u);
    for (int i = 0; i < 700; ++i)
        Step(10000000);
    EXPECT_EQ(Run("assert(n == 0, n)"), "");
    set->SetContext(&other);
    Step(10000000);
    EXPECT_EQ(Run("assert(n == 100, n)"), "");
}

TEST_F(TimeScripts, OneContextObjectServingTwoWorldsInTurnKeepsEachWorldsTimers)
{
    // The application's context objects serve whichever world's scripts run: the timers are the
    // world's, so neither fires while the other world is served, and one world's destroy notice
    // leaves the other's in place.
    ASSERT_EQ(Run("fired = {}\napi.time.SetTimer(function() fired[#fired + 1] = 'A' end, 0.005)"), "");
    int worldB = 0;
    set->SetContext(nullptr);
    scope.world = &worldB;
    set->SetContext(&scope);
    ASSERT_NE(set->time.CurrentTimers(), nullptr);
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 0u);
    ASSERT_EQ(Run("api.time.SetTimer(function() fired[#fired + 1] = 'B' end, 0.005)"), "");
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(fired, ',') == 'B', table.concat(fired, ','))"), "");
    ASSERT_EQ(Run("api.time.SetTimer(function() fired[#fired + 1] = 'B2' end, 0.005)"), "");
    set->NotifyWorldDestroyed(&worldB, World::kServiceTypeId);
    EXPECT_EQ(set->time.CurrentTimers(), nullptr);
    scope.world = &worldA;
    set->SetContext(&scope);
    ASSERT_NE(set->time.CurrentTimers(), nullptr);
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 1u);
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(fired, ',') == 'B,A', table.concat(fired, ','))"), "");
}

// Global `name` becomes a native function that runs action on the test's fixture.
template <class Fixture, class Action>
void BindFixtureAction(lua_State* L, Fixture* fixture, const char* name, Action)
{
    static_assert(std::is_empty_v<Action>, "the action captures nothing: it is rebuilt on each call");
    lua_pushlightuserdata(L, fixture);
    lua_pushcclosure(
        L,
        [](lua_State* state) {
            Action()(static_cast<Fixture*>(lua_touserdata(state, lua_upvalueindex(1))));
            return 0;
        },
        1);
    lua_setglobal(L, name);
}

// destroyWorld(): the notice of the world in upvalue 2 from the set in upvalue 1.
int DestroyTimersWorld(lua_State* L)
{
    auto* owner = static_cast<ScriptAPIs*>(lua_touserdata(L, lua_upvalueindex(1)));
    owner->NotifyWorldDestroyed(lua_touserdata(L, lua_upvalueindex(2)), World::kServiceTypeId);
    return 0;
}

TEST_F(TimeScripts, AWorldDestroyedDuringItsOwnTimerPassCallsNoMoreOfItsTimers)
{
    // The destroying callback is first in the unthrottled pass (the throttled pass is then never
    // run) or in the throttled one (with a throttled timer due behind it).
    for (const bool inUnthrottledPass : {true, false})
    {
        SCOPED_TRACE(inUnthrottledPass ? "unthrottled pass" : "throttled pass");
        IdentityWorldScope doomedScope;
        int doomed = 0;
        doomedScope.world = &doomed;
        set->SetContext(&doomedScope);
        lua_pushlightuserdata(L, static_cast<ScriptAPIs*>(set));
        lua_pushlightuserdata(L, &doomed);
        lua_pushcclosure(L, &DestroyTimersWorld, 2);
        lua_setglobal(L, "destroyWorld");
        const std::string kind = inUnthrottledPass ? "true" : "false";
        const std::string script =
            "log = {}\n"
            "local function note(s) log[#log + 1] = s return true end\n"
            "api.time.SetTimer(function() note('first') destroyWorld() return true end, 0, false, " + kind + ")\n"
            "api.time.SetTimer(function() return note('second') end, 0, false, " + kind + ")\n"
            "api.time.SetTimer(function() return note('throttled') end, 0)";
        ASSERT_EQ(Run(script.c_str()), "");
        Step(10000000);
        EXPECT_EQ(set->time.CurrentTimers(), nullptr);
        EXPECT_EQ(Run("assert(table.concat(log, ',') == 'first', table.concat(log, ','))"), "");
        // The record went with the world: the context, made current again, starts empty.
        set->SetContext(&doomedScope);
        ASSERT_NE(set->time.CurrentTimers(), nullptr);
        EXPECT_EQ(set->time.CurrentTimers()->throttled.Size() + set->time.CurrentTimers()->unthrottled.Size(), 0u);
        Step(10000000);
        EXPECT_EQ(Run("assert(#log == 1)"), "");
        set->NotifyWorldDestroyed(&doomed, World::kServiceTypeId);
    }
}

TEST_F(TimeScripts, APassWithNoNativeCallDepthLeftEndsItsTimersAndReturns)
{
    // Advance reached at the deepest native nesting: each protected call the pass makes fails
    // before any callback runs, and each such failure ends one timer, so the pass finishes.
    BindFixtureAction(L, this, "advance", [](auto* self) { self->Step(10000000); });
    ASSERT_EQ(Run("n = 0\n"
                  "for i = 1, 3 do api.time.SetTimer(function() n = n + 1 return true end, 0, false, true) end\n"
                  "api.time.SetTimer(function() n = n + 1 return true end, 0)\n"
                  "local function deep() if not pcall(deep) then advance() end end\n"
                  "deep()"),
              "");
    EXPECT_EQ(Run("assert(n == 0, n)"), "");
    EXPECT_EQ(set->time.CurrentTimers()->unthrottled.Size(), 0u);
    EXPECT_EQ(set->time.CurrentTimers()->throttled.Size(), 0u);
}

TEST_F(TimeScripts, APassStartedFromACallbackSeesTheTimersItsCallerReArmed)
{
    // Frames advanced from inside a callback: the inner pass finds 'a', re-armed by the outer
    // pass just before, due again; the outer pass then goes on with its own timers, and 'c',
    // re-armed on the outer pass's clock, is due before 'a' next time.
    BindFixtureAction(L, this, "advance", [](auto* self) { self->Step(10000000); });
    ASSERT_EQ(Run("log = {}\n"
                  "api.time.SetTimer(function() log[#log + 1] = 'a' return true end, 0, false, true)\n"
                  "api.time.SetTimer(function() log[#log + 1] = 'b' if not nested then nested = true advance() end "
                  "  return false end, 0, false, true)\n"
                  "api.time.SetTimer(function() log[#log + 1] = 'c' return true end, 0, false, true)"),
              "");
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'a,b,a,c', table.concat(log, ','))"), "");
    Step(10000000);
    EXPECT_EQ(Run("assert(table.concat(log, ',') == 'a,b,a,c,c,a', table.concat(log, ','))"), "");
    EXPECT_EQ(set->time.CurrentTimers()->unthrottled.Size(), 2u);
}

TEST_F(TimeScripts, SetTimerWithoutAWorldRaises)
{
    set->SetContext(nullptr);
    const std::string error = Run("api.time.SetTimer(function() end, 1)");
    EXPECT_NE(error.find("SetTimer failed. Is there an active world?"), std::string::npos) << error;
}

TEST_F(TimeScripts, SleepWaitsOnTheScaledOrUnscaledClock)
{
    EXPECT_NE(Run("api.time.Sleep(1)").find("Sleep must be called from a coroutine."), std::string::npos);
    ASSERT_EQ(Run("function run(f) local co = coroutine.create(f) coroutine.resume(co) return co end\n"
                  "done = {}\n"
                  "a = run(function() api.time.Sleep(0.05) done.a = true end)\n"
                  "b = run(function() api.time.SleepUnscaled(0.05) done.b = true end)\n"
                  "c = run(function() api.time.Sleep(-1) done.c = true end)\n"
                  "z = run(function() api.time.Sleep(0) done.z = true end)\n"
                  "f = run(function() api.time.Sleep(3.4028235e38) done.f = true end)\n"
                  "function resume() for _, co in ipairs({a, b, z, f}) do "
                  "if coroutine.status(co) == 'suspended' then assert(coroutine.resume(co)) end end end"),
              "");
    EXPECT_EQ(Run("assert(done.c and not done.a and not done.z)"), "");
    int frames = 0;
    bool unscaledDone = false;
    while (frames < 20)
    {
        // Paused: the scaled sleep waits while the unscaled one runs out.
        Step(0, 20000000);
        ++frames;
        ASSERT_EQ(Run("resume()"), "");
        lua_getglobal(L, "done");
        lua_getfield(L, -1, "b");
        unscaledDone = lua_toboolean(L, -1);
        lua_pop(L, 2);
        if (unscaledDone)
            break;
    }
    EXPECT_EQ(frames, 4); // the fourth check finds 0.05 - 3 * 0.02 below zero
    EXPECT_EQ(Run("assert(not done.a and done.z == nil)"), "");
    for (int i = 0; i < 4; ++i)
    {
        Step(20000000, 20000000);
        ASSERT_EQ(Run("resume()"), "");
    }
    EXPECT_EQ(Run("assert(done.a and done.z and not done.f)"), "");
}

TEST_F(TimeScripts, PauseAndScalerTokensDriveThePauseManager)
{
    PauseManager& pause = app.pause;
    const uint32_t world = pause.FindLevel("World");
    ASSERT_NE(world, 0u);
    EXPECT_EQ(Run("api.time.Pause('World') api.time.Pause('World') api.time.Unpause('World')\n"
                  "api.time.Pause('NoSuchLevel')\n"
                  "assert(api.time.GetTimeScaleRate('World') == 0)\n"
                  "assert(api.time.GetTimeScaleRate('NoSuchLevel') == nil)"),
              "");
    EXPECT_EQ(pause.GetTimeScale(world, -1), 0.0f);
    EXPECT_EQ(Run("api.time.Unpause('World')"), "");
    EXPECT_EQ(pause.GetTimeScale(world, -1), 1.0f);

    EXPECT_EQ(Run("token = api.time.AcquireTimeScaler()\n"
                  "assert(token)\n"
                  "api.time.SetTimeScaler(token, 0.5)\n"
                  "assert(api.time.GetTimeScaleRate('World') == 0.5)\n"
                  "api.time.SetTimeScaler(token, 0 / 0)\n"
                  "api.time.SetTimeScaler(token, 0.25)"),
              "");
    EXPECT_EQ(pause.GetTimeScale(0x20000000, -1), 0.25f);
    EXPECT_EQ(pause.Requests().Count(), 1u);
    EXPECT_EQ(Run("api.time.SetTimeScaler(token)"), "");
    EXPECT_EQ(pause.GetTimeScale(0x20000000, -1), 0.0f);
    // Released: the request goes; the token then reads as no token.
    EXPECT_EQ(Run("api.time.ReleaseTimeScaler(token)\n"
                  "api.time.SetTimeScaler(token, 0.5)\n"
                  "api.time.ReleaseTimeScaler(token)\n"
                  "api.time.SetTimeScaler({}, 0.5)"),
              "");
    EXPECT_EQ(pause.Requests().Count(), 0u);
    EXPECT_EQ(pause.GetTimeScale(0x20000000, -1), 1.0f);
}
} // namespace

namespace
{
// The date orders keyed by the region index (the second key, the language, only splits Canada).
std::string ReferenceDate(uint32_t region, uint32_t language, unsigned d, unsigned m, unsigned y)
{
    char text[32];
    auto ymd = [&](const char* f) { std::snprintf(text, sizeof text, f, y, m, d); };
    auto dmy = [&](const char* f) { std::snprintf(text, sizeof text, f, d, m, y); };
    auto mdy = [&](const char* f) { std::snprintf(text, sizeof text, f, m, d, y); };
    if (region == 5)
        language == 3 ? ymd("%04u-%02u-%02u") : mdy("%02u/%02u/%04u");
    else if (region == 7 || region == 15 || region == 21 || region == 37)
        ymd("%04u/%02u/%02u");
    else if (region == 10)
        dmy("%02u-%02u-%04u");
    else if (region == 11 || region == 13 || region == 26 || region == 27 || region == 29)
        dmy("%02u.%02u.%04u");
    else if (region == 22 || region == 35)
        ymd("%04u-%02u-%02u");
    else if (region == 42)
        mdy("%02u/%02u/%04u");
    else
        dmy("%02u/%02u/%04u");
    return text;
}

std::string Answer(lua_State* L, const std::string& expression)
{
    const std::string code = "return " + expression;
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
    {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return "error: " + error;
    }
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    lua_pop(L, 1);
    return text;
}
} // namespace

TEST_F(TimeScripts, FormattedDatesFollowEveryRegionsOrder)
{
    for (uint32_t region = 0; region <= 43; ++region)
        for (uint32_t language : {0u, 3u, 19u})
        {
            app.region = region;
            app.language = language;
            set->time.SetOwner(set);
            ASSERT_EQ(Answer(L, "api.time.FormatDateString(5, 3, 2016)"), ReferenceDate(region, language, 5, 3, 2016))
                << region << " " << language;
        }
}

// The current-time methods read the installed wall clock and its local zone: the local fields
// carry across the day, month and year where the zone's offset crosses midnight.
TEST_F(TimeScripts, CurrentTimeMethodsReadTheWallClockInTheirZones)
{
    const struct
    {
        int64_t unixUtc;
        int64_t localOffsetSeconds;
        const char* utc;
        const char* local;
        const char* formatted;
        const char* table;
    } cases[] = {
        {1625133607, 2 * 3600, "2021-07-01 10:00:07", "2021-07-01 12:00:07", "01/07/2021 12:00", "7 0 12 1 7 2021"},
        {1640993405, 3600, "2021-12-31 23:30:05", "2022-01-01 00:30:05", "01/01/2022 00:30", "5 30 0 1 1 2022"},
        {1614558600, -5 * 3600, "2021-03-01 00:30:00", "2021-02-28 19:30:00", "28/02/2021 19:30", "0 30 19 28 2 2021"},
    };
    // The engine clock answers only once started; it starts on the system's source, whose ticks move.
    PlatformClockSource* before = fPlatformSetClockSource(nullptr);
    const bool started = fClockIsStarted();
    fStartClock();
    FakeClockSource wall;
    fPlatformSetClockSource(&wall);
    for (const auto& c : cases)
    {
        wall.fileTime = kFileTimeUnixEpoch + uint64_t(c.unixUtc) * kFileTimeTicksPerSecond;
        wall.localOffset = c.localOffsetSeconds * int64_t(kFileTimeTicksPerSecond);
        EXPECT_EQ(Answer(L, "api.time.CurrentUTCDateAndTimeString()"), c.utc);
        EXPECT_EQ(Answer(L, "api.time.CurrentLocalDateAndTimeString()"), c.local);
        EXPECT_EQ(Answer(L, "api.time.CurrentLocalDateAndTimeStringFormatted()"), c.formatted);
        EXPECT_EQ(Answer(L, "api.time.GetCurrentTimeString()"), c.formatted);
        EXPECT_EQ(Answer(L, "(function(t) return string.format('%d %d %d %d %d %d', t.sec, t.min, t.hour, t.day, "
                            "t.month, t.year) end)(api.time.GetCurrentTimeTable())"),
                  c.table);
    }
    fPlatformSetClockSource(before);
    if (!started)
        fStopClock();
}

// The wall clock's zone conversions with TZ fixed to Berlin's rules, on both sides of the spring
// and autumn changes.
TEST_F(TimeScripts, UtcAndLocalConversionsAcrossDaylightSavingChanges)
{
    const char* saved = std::getenv("TZ");
    const std::string previousTz = saved ? saved : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    PlatformClockSource* driven = fPlatformSetClockSource(previousClock);
    const struct
    {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"api.time.UTCToLocalDateAndTimeString('2021-03-28 00:30:00')", "28/03/2021 01:30"},
        {"api.time.UTCToLocalDateAndTimeString('2021-03-28 01:30:00')", "28/03/2021 03:30"},
        {"api.time.UTCToLocalDateAndTimeString('2021-10-31 00:30:00')", "31/10/2021 02:30"},
        {"api.time.UTCToLocalDateAndTimeString('2021-10-31 01:30:00')", "31/10/2021 02:30"},
        {"api.time.UTCToLocalDateAndTimeString('2021-12-31 23:30:00')", "01/01/2022 00:30"},
        {"api.time.LocalToUTCDateAndTimeString('2021-07-01 12:00:00')", "2021-07-01 10:00:00"},
        {"api.time.LocalToUTCDateAndTimeString('2021-01-01 00:15:00')", "2020-12-31 23:15:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Answer(L, c.expression), c.answer) << c.expression;
    fPlatformSetClockSource(driven);
    if (saved)
        setenv("TZ", previousTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
