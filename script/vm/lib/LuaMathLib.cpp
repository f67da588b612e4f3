// Math library over 32-bit float numbers: every elementary function runs in double precision
// and rounds its result to float. Random numbers come from one process-wide 15-bit generator.
#include <cfloat>
#include <climits>
#include <cmath>
#include <mutex>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
// The process-wide generator: a 32-bit linear congruence whose bits 16..30 are the draw.
// The lock keeps draws and seeding from several threads free of data races; they still share
// one sequence.
std::mutex g_randLock;
uint32_t g_randState = 1;

int RandDraw() {
  std::lock_guard<std::mutex> lock(g_randLock);
  g_randState = g_randState * 1103515245u + 12345u;
  return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void RandSeed(uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_randLock);
  g_randState = seed;
}

constexpr lua_Integer kMaxInteger = LLONG_MAX;
constexpr lua_Integer kMinInteger = LLONG_MIN;

inline double Arg(lua_State* L, int i) { return static_cast<double>(luaL_checknumber(L, i)); }
inline void PushD(lua_State* L, double d) { lua_pushnumber(L, static_cast<lua_Number>(d)); }

// Pushes v as an integer when -2^63 <= v < 2^63, else as a float.
void PushNumInt(lua_State* L, double v) {
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
    lua_pushinteger(L, static_cast<lua_Integer>(v));
  else
    PushD(L, v);
}

int math_abs(lua_State* L) {
  if (lua_isinteger(L, 1)) {
    lua_Integer n = lua_tointeger(L, 1);
    if (n < 0) n = static_cast<lua_Integer>(0u - static_cast<lua_Unsigned>(n));
    lua_pushinteger(L, n);
  } else {
    PushD(L, std::fabs(Arg(L, 1)));
  }
  return 1;
}
int math_sin(lua_State* L) { PushD(L, std::sin(Arg(L, 1))); return 1; }
int math_cos(lua_State* L) { PushD(L, std::cos(Arg(L, 1))); return 1; }
int math_tan(lua_State* L) { PushD(L, std::tan(Arg(L, 1))); return 1; }
int math_asin(lua_State* L) { PushD(L, std::asin(Arg(L, 1))); return 1; }
int math_acos(lua_State* L) { PushD(L, std::acos(Arg(L, 1))); return 1; }
int math_atan(lua_State* L) {
  double y = Arg(L, 1);
  double x = lua_isnoneornil(L, 2) ? 1.0 : Arg(L, 2);
  PushD(L, std::atan2(y, x));
  return 1;
}
int math_toint(lua_State* L) {
  int ok;
  lua_Integer n = lua_tointegerx(L, 1, &ok);
  if (ok) {
    lua_pushinteger(L, n);
  } else {
    luaL_checkany(L, 1);
    lua_pushnil(L);
  }
  return 1;
}
int math_floor(lua_State* L) {
  if (lua_isinteger(L, 1)) {
    lua_settop(L, 1);
  } else {
    PushNumInt(L, std::floor(Arg(L, 1)));
  }
  return 1;
}
int math_ceil(lua_State* L) {
  if (lua_isinteger(L, 1)) {
    lua_settop(L, 1);
  } else {
    PushNumInt(L, std::ceil(Arg(L, 1)));
  }
  return 1;
}
int math_fmod(lua_State* L) {
  if (lua_isinteger(L, 1) && lua_isinteger(L, 2)) {
    lua_Integer a = lua_tointeger(L, 1), d = lua_tointeger(L, 2);
    if (d == 0) luaL_argerror(L, 2, "zero");
    lua_pushinteger(L, d == -1 ? 0 : a % d);
  } else {
    PushD(L, std::fmod(Arg(L, 1), Arg(L, 2)));
  }
  return 1;
}
int math_modf(lua_State* L) {
  if (lua_isinteger(L, 1)) {
    lua_settop(L, 1);
    lua_pushnumber(L, 0.0f);
    return 2;
  }
  double x = Arg(L, 1);
  double ip = x < 0 ? std::ceil(x) : std::floor(x);
  PushNumInt(L, ip);
  PushD(L, x == ip ? 0.0 : x - ip);
  return 2;
}
int math_sqrt(lua_State* L) { PushD(L, std::sqrt(Arg(L, 1))); return 1; }
int math_ult(lua_State* L) {
  lua_Integer a = luaL_checkinteger(L, 1), b = luaL_checkinteger(L, 2);
  lua_pushboolean(L, static_cast<lua_Unsigned>(a) < static_cast<lua_Unsigned>(b));
  return 1;
}
int math_log(lua_State* L) {
  double x = Arg(L, 1);
  if (lua_isnoneornil(L, 2)) {
    PushD(L, std::log(x));
  } else {
    double base = Arg(L, 2);
    if (base == 10.0) {
      PushD(L, std::log10(x));
    } else {
      float num = static_cast<float>(std::log(x)), den = static_cast<float>(std::log(base));
      lua_pushnumber(L, num / den);
    }
  }
  return 1;
}
int math_exp(lua_State* L) { PushD(L, std::exp(Arg(L, 1))); return 1; }
int math_deg(lua_State* L) { lua_pushnumber(L, luaL_checknumber(L, 1) * 57.295776f); return 1; }
int math_rad(lua_State* L) { lua_pushnumber(L, luaL_checknumber(L, 1) * 0.017453292f); return 1; }

int MinMax(lua_State* L, bool wantMax) {
  int n = lua_gettop(L);
  int best = 1;
  luaL_argcheck(L, n >= 1, 1, "value expected");
  for (int i = 2; i <= n; i++) {
    if (wantMax ? lua_compare(L, best, i, LUA_OPLT) : lua_compare(L, i, best, LUA_OPLT)) best = i;
  }
  lua_pushvalue(L, best);
  return 1;
}
int math_min(lua_State* L) { return MinMax(L, false); }
int math_max(lua_State* L) { return MinMax(L, true); }

int math_random(lua_State* L) {
  double r = static_cast<double>(RandDraw()) / 32768.0;
  lua_Integer low, up;
  switch (lua_gettop(L)) {
    case 0:
      PushD(L, r);
      return 1;
    case 1:
      low = 1;
      up = luaL_checkinteger(L, 1);
      break;
    case 2:
      low = luaL_checkinteger(L, 1);
      up = luaL_checkinteger(L, 2);
      break;
    default:
      return luaL_error(L, "wrong number of arguments");
  }
  luaL_argcheck(L, low <= up, 1, "interval is empty");
  luaL_argcheck(L, low >= 0 || up <= kMaxInteger + low, 1, "interval too large");
  r *= static_cast<double>(up - low) + 1.0;
  lua_pushinteger(L, static_cast<lua_Integer>(r) + low);
  return 1;
}

int math_randomseed(lua_State* L) {
  double x = Arg(L, 1);
  lua_Integer n = (x >= -9223372036854775808.0 && x < 9223372036854775808.0) ? static_cast<lua_Integer>(x) : 0;
  RandSeed(static_cast<uint32_t>(n));
  RandDraw();
  return 0;
}

int math_type(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushstring(L, lua_isinteger(L, 1) ? "integer" : "float");
  } else {
    luaL_checkany(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

int math_cosh(lua_State* L) { PushD(L, std::cosh(Arg(L, 1))); return 1; }
int math_sinh(lua_State* L) { PushD(L, std::sinh(Arg(L, 1))); return 1; }
int math_tanh(lua_State* L) { PushD(L, std::tanh(Arg(L, 1))); return 1; }
int math_pow(lua_State* L) { PushD(L, std::pow(Arg(L, 1), Arg(L, 2))); return 1; }
int math_frexp(lua_State* L) {
  int e;
  PushD(L, std::frexp(Arg(L, 1), &e));
  lua_pushinteger(L, e);
  return 2;
}
int math_ldexp(lua_State* L) {
  double m = Arg(L, 1);
  lua_Integer e = luaL_checkinteger(L, 2);
  if (e > INT_MAX) e = INT_MAX;
  if (e < INT_MIN) e = INT_MIN;
  PushD(L, std::ldexp(m, static_cast<int>(e)));
  return 1;
}
int math_log10(lua_State* L) { PushD(L, std::log10(Arg(L, 1))); return 1; }

const luaL_Reg math_funcs[] = {
    {"abs", math_abs},     {"ceil", math_ceil},   {"floor", math_floor}, {"acos", math_acos},
    {"asin", math_asin},   {"atan", math_atan},   {"cos", math_cos},     {"sin", math_sin},
    {"tan", math_tan},     {"exp", math_exp},     {"sqrt", math_sqrt},   {"deg", math_deg},
    {"rad", math_rad},     {"tointeger", math_toint}, {"fmod", math_fmod}, {"ult", math_ult},
    {"log", math_log},     {"max", math_max},     {"min", math_min},     {"modf", math_modf},
    {"random", math_random}, {"randomseed", math_randomseed}, {"type", math_type},
    {"atan2", math_atan},  {"cosh", math_cosh},   {"sinh", math_sinh},   {"tanh", math_tanh},
    {"log10", math_log10}, {"pow", math_pow},     {"frexp", math_frexp}, {"ldexp", math_ldexp},
    {nullptr, nullptr}};
}  // namespace

int luaopen_math(lua_State* L) {
  luaL_checkversion(L);
  lua_createtable(L, 0, 35);
  luaL_setfuncs(L, math_funcs, 0);
  lua_pushnumber(L, 3.14159265358979323846f);
  lua_setfield(L, -2, "pi");
  lua_pushnumber(L, HUGE_VALF);
  lua_setfield(L, -2, "huge");
  lua_pushinteger(L, kMaxInteger);
  lua_setfield(L, -2, "maxinteger");
  lua_pushinteger(L, kMinInteger);
  lua_setfield(L, -2, "mininteger");
  return 1;
}

}  // namespace Kestro::Lua
