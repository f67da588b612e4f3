// The tracked-ride scoring settings, read from their script module.
#include "Src/Game/Trains/RideScoring.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/Lua.h"

#include <cmath>
#include <cstring>

namespace TrackedRides
{
namespace
{
using namespace Kestro::Lua;

// Pi / 180, for thresholds that the script gives in degrees.
constexpr float kScoringDegreesToRadians = 0.017453292f;

// The value on the top as a number: a float, an integer, or a string that converts whole; else 0.
float ScoringNumberOnTop(lua_State* L)
{
    // The type is tested first so that booleans, nil and tables fall through to 0 instead of being
    // converted.
    const int type = lua_type(L, -1);
    if (type == LUA_TNUMBER)
        return float(lua_tonumber(L, -1));
    if (type == LUA_TSTRING)
    {
        const char* text = lua_tostring(L, -1);
        // On success lua_stringtonumber pushes the number and returns the text's length plus one;
        // on failure it returns 0 and pushes nothing. "1.5" gives 4 and is read, while "1.5x"
        // gives 0 and falls through to the final return.
        if (text && lua_stringtonumber(L, text) == std::strlen(text) + 1)
        {
            const float value = float(lua_tonumber(L, -1));
            // Takes off only the number pushed by the conversion, so the caller still finds its
            // own value on top.
            lua_pop(L, 1);
            return value;
        }
    }
    return 0.0f;
}

// The named number of the table at index t (0 when t is no table).
float ScoringNumber(lua_State* L, int t, const char* key)
{
    // Indexing nil or a plain number would raise a script error, so the type is checked before the
    // field is fetched.
    if (lua_type(L, t) != LUA_TTABLE)
        return 0.0f;
    lua_getfield(L, t, key);
    const float value = ScoringNumberOnTop(L);
    lua_pop(L, 1);
    return value;
}

// Pushes the named sub-table of the table at t, or nil (read as empty) when there is none.
void PushScoringTable(lua_State* L, int t, const char* key)
{
    // Exactly one value is pushed on each path, so callers can pop one without asking whether the
    // table was there.
    if (lua_type(L, t) != LUA_TTABLE)
    {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, t, key);
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Reads the three lanes of the table at t and leaves w at its default of 0. A missing lane, or a t
// that is no table, gives 0.
EINTriple ScoringTripleAt(lua_State* L, int t)
{
    EINTriple out;
    out.e = ScoringNumber(L, t, "e");
    out.i = ScoringNumber(L, t, "i");
    out.n = ScoringNumber(L, t, "n");
    return out;
}

EINTriple ScoringTriple(lua_State* L, int t, const char* key)
{
    PushScoringTable(L, t, key);
    const EINTriple out = ScoringTripleAt(L, lua_gettop(L));
    lua_pop(L, 1);
    return out;
}

// Like ScoringTriple, but w holds the sine of the table's threshold angle: an "nDegreesThresh" of
// 30 becomes about 0.5236 radians and a w of about 0.5. Without the field the angle is 0 and so is
// w.
EINTriple ScoringDecayTriple(lua_State* L, int t, const char* key)
{
    PushScoringTable(L, t, key);
    const int sub = lua_gettop(L);
    EINTriple out = ScoringTripleAt(L, sub);
    out.w = fSin(fVector1(ScoringNumber(L, sub, "nDegreesThresh") * kScoringDegreesToRadians)).X();
    lua_pop(L, 1);
    return out;
}

// Reads one named number out of a named sub-table. Used for settings that sit beside the points or
// keyed entries of a table that is also read as a curve or map.
float ScoringScalar(lua_State* L, int t, const char* key, const char* field)
{
    PushScoringTable(L, t, key);
    const float out = ScoringNumber(L, lua_gettop(L), field);
    lua_pop(L, 1);
    return out;
}

// Every entry that is a table with a numeric "value" (a string does not count) is a point, in
// the table's iteration order.
EINGainCurve ScoringCurve(lua_State* L, int t, const char* key)
{
    EINGainCurve out;
    PushScoringTable(L, t, key);
    const int sub = lua_gettop(L);
    if (lua_type(L, sub) == LUA_TTABLE)
    {
        lua_getfield(L, sub, "bSignedValue");
        // Only a real boolean true sets the flag; a number or string there leaves it 0, although
        // Lua itself would count them as true.
        out.signedValue = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) ? 1 : 0;
        lua_pop(L, 1);
        // lua_next takes the previous key from the top and pushes the next key and value; nil
        // starts the walk. When the table ends it pushes nothing, so only the sub-table is left to
        // pop.
        lua_pushnil(L);
        while (lua_next(L, sub))
        {
            const int entry = lua_gettop(L);
            // Named scalars in the same table, such as "bSignedValue" or "nDecayTime", come up in
            // this walk too and are passed over because they are not tables.
            if (lua_type(L, entry) == LUA_TTABLE)
            {
                lua_getfield(L, entry, "value");
                if (lua_type(L, -1) == LUA_TNUMBER)
                {
                    EINGainPoint p;
                    p.value = float(lua_tonumber(L, -1));
                    p.e = ScoringNumber(L, entry, "e");
                    p.i = ScoringNumber(L, entry, "i");
                    p.n = ScoringNumber(L, entry, "n");
                    out.points.push_back(p);
                }
                lua_pop(L, 1);
            }
            // Drops the value but keeps the key, which the next lua_next needs.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return out;
}

// Each entry of the table becomes one step, with missing numbers read as 0. The index t must be
// absolute, since the walk pushes keys and values above the table; Read passes lua_gettop for this
// reason.
std::vector<EINDecayStep> ScoringDecaySteps(lua_State* L, int t)
{
    std::vector<EINDecayStep> out;
    if (lua_type(L, t) != LUA_TTABLE)
        return out;
    lua_pushnil(L);
    while (lua_next(L, t))
    {
        const int entry = lua_gettop(L);
        out.push_back({ScoringNumber(L, entry, "nThreshold"), ScoringNumber(L, entry, "nDecayFactor")});
        lua_pop(L, 1);
    }
    return out;
}

// A float key with a fraction is key 0, as is one past the 32-bit keys; integers keep their low
// 32 bits.
int32_t ScoringMapKey(lua_State* L, int index)
{
    // Integer keys are cut rather than rejected: 4294967297 (2^32 + 1) becomes 1, and 1.5, which
    // is no integer, goes on to the checks below and becomes 0.
    if (lua_isinteger(L, index))
        return int32_t(uint32_t(uint64_t(lua_tointegerx(L, index, nullptr))));
    const double key = double(lua_tonumber(L, index));
    if (std::floor(key) != key || !(key >= -2147483648.0 && key <= 2147483647.0))
        return 0;
    return int32_t(key);
}

// Keeps only entries with numeric keys, so string-keyed scalars in the same table stay out of the
// map. Two keys that reduce to the same 32-bit value share one slot, and the one visited later
// wins.
EINKeyedMap ScoringMap(lua_State* L, int t, const char* key)
{
    EINKeyedMap out;
    PushScoringTable(L, t, key);
    const int sub = lua_gettop(L);
    if (lua_type(L, sub) == LUA_TTABLE)
    {
        lua_pushnil(L);
        while (lua_next(L, sub))
        {
            if (lua_type(L, -2) == LUA_TNUMBER)
            {
                const EINTriple v = ScoringTripleAt(L, lua_gettop(L));
                // Reading the triple leaves the stack as it was, so the key is still at -2 here.
                out[ScoringMapKey(L, -2)] = EINKeyedValue{v.e, v.i, v.n};
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return out;
}
} // namespace

void RideScoringSettings::Read(void* luaState, int table, const fStringA& settingsName)
{
    auto* L = static_cast<lua_State*>(luaState);
    // LoadSettings passes -1, which would name another slot as soon as something is pushed. The
    // absolute index stays on the settings table throughout, and every helper leaves the stack at
    // the height it found.
    const int t = lua_absindex(L, table);
    initial = ScoringTriple(L, t, "tEINInitial");
    maximum = ScoringTriple(L, t, "tEINMax");
    defaultDecayRates = ScoringDecayTriple(L, t, "tEINDecayRateDefault");
    invertedDecayRates = ScoringDecayTriple(L, t, "tEINDecayRateInverted");
    // This table stays on the stack while its three lanes are read. If it is absent a nil stands
    // in, and each lane ends up with no steps.
    PushScoringTable(L, t, "tEINDecayRateAdjustment");
    const int adjustment = lua_gettop(L);
    static const char* const kLanes[3] = {"e", "i", "n"};
    for (int lane = 0; lane < 3; ++lane)
    {
        PushScoringTable(L, adjustment, kLanes[lane]);
        decayAdjustment[lane] = ScoringDecaySteps(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    speedGains = ScoringCurve(L, t, "tEINSpeedGains");
    linearAccelerationGains = ScoringCurve(L, t, "tEINLinearAccGains");
    positiveVerticalGForceGains = ScoringTriple(L, t, "tEINPositiveVerticalGForceGains");
    negativeVerticalGForceGains = ScoringTriple(L, t, "tEINNegativeVerticalGForceGains");
    lateralGForceGains = ScoringTriple(L, t, "tEINLateralGForceGains");
    lateralGForceMultipliers = ScoringCurve(L, t, "tEINLateralGForceMultipliers");
    lateralJerkMultipliers = ScoringCurve(L, t, "tEINLateralJerkMultipliers");
    verticalJerkMultipliers = ScoringCurve(L, t, "tEINVerticalJerkMultipliers");
    inversionGains = ScoringCurve(L, t, "tEINInversionGains");
    dropGains = ScoringCurve(L, t, "tEINDropGains");
    dropAngleMultipliers = ScoringCurve(L, t, "tEINDropAngleMultipliers");
    // One script table feeds three fields: its numeric keys fill the map, and its two named limits
    // are read on their own below. For {[1] = {e = 2}, nTimeLimit = 5} the map holds 1 -> {2, 0,
    // 0} and postHillTimeLimit is 5.
    dropAfterLiftHillGainMultipliers = ScoringMap(L, t, "tEINDropAfterLiftHillGainMultipliers");
    postHillCumulativeDropLimit = ScoringScalar(L, t, "tEINDropAfterLiftHillGainMultipliers", "nPostHillCumulativeDropLimit");
    postHillTimeLimit = ScoringScalar(L, t, "tEINDropAfterLiftHillGainMultipliers", "nTimeLimit");
    heightGains = ScoringCurve(L, t, "tEINHeightGains");
    ascendingLiftHillGains = ScoringCurve(L, t, "tEINAscendingLiftHillGains");
    liftHillDecayTime = ScoringScalar(L, t, "tEINAscendingLiftHillGains", "nDecayTime");
    duckGains = ScoringCurve(L, t, "tEINDuckGains");
    duckGainDuration = ScoringScalar(L, t, "tEINDuckGains", "nGainDuration");
    varietyGains = ScoringCurve(L, t, "tEINVarietyGains");
    boosterGains = ScoringMap(L, t, "tEINBoosterGains");
    name = settingsName;
}

// A state given earlier through SetScriptState is kept; the host's state is taken only when there
// is none. The three pointers must be stored before LoadSettings runs, as it makes them current
// for the load. A failed load leaves Settings() null.
void RideScoring::Construct(WorldScriptHost* host, const WorldServiceTable* world, ResourceContext* context)
{
    m_host = host;
    m_world = world;
    m_context = context;
    if (host && !m_state)
        m_state = host->ScriptState();
    m_settings = LoadSettings(kDefaultName);
}

std::unique_ptr<RideScoringSettings> RideScoring::LoadSettings(const char* name)
{
    if (!m_state || !m_state->State() || !name)
        return nullptr;
    // The module sees this world as the current one while it loads.
    WorldScriptScope scope(m_host, m_world, m_context);
    lua_State* L = m_state->State();
    // The default name gives "TrackedRideScoring.DefaultScoring".
    const fStringA module = String::Format("%s%s", kModulePrefix, name);
    std::unique_ptr<RideScoringSettings> out;
    LuaStateHolder* state = m_state;
    auto load = [&](lua_State* S) {
        LuaRef result = LuaScript::TryRequire(state, module.CStr());
        // A nil module ends the load quietly: out stays null and nothing is logged, unlike a
        // script error.
        if (result.IsNil())
            return;
        result.Push(S);
        // A module without "tSettings" leaves nil here, and Read then fills a record of zeros and
        // empty lists. The caller gets that record, not null.
        lua_getfield(S, -1, "tSettings");
        auto settings = std::make_unique<RideScoringSettings>();
        settings->Read(S, -1, String::Format("%s.tSettings", module.CStr()));
        // Takes off both the settings table and the module's value beneath it.
        lua_pop(S, 2);
        // The record is handed over only once Read has finished, so an error halfway never gives
        // the caller a partly filled one.
        out = std::move(settings);
    };
    fStringA message;
    if (!LuaScript::RunProtected(L, load, message))
    {
        fLogWorldError("%s: the scoring settings did not load: %s", module.CStr(), message.CStr());
        return nullptr;
    }
    return out;
}
} // namespace TrackedRides
