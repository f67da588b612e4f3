// UTF-8 library: encoding, decoding, counting and stepping through UTF-8 byte strings.
// Decoding relies on the terminating zero byte of every string to end a run of continuation bytes.
#include <climits>

#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
// Turns the byte positions scripts pass in into steps over whole UTF-8 characters. Positions
// arrive one-based, negative ones counting from the end; URelat resolves those before a function
// works with byte offsets. Decode does the validating: utflen reports its failure as a position,
// while codepoint and IterAux raise an error. byteoffset looks only at continuation bytes and
// never decodes. Iteration keeps no state here, as the loop's control value carries the position.
constexpr unsigned kMaxUnicode = 0x10FFFF;

inline bool IsCont(const char* p) { return (static_cast<unsigned char>(*p) & 0xC0) == 0x80; }

// With len 5, -1 gives 5, -5 gives 1, and -6 falls before the start and gives 0. Positive
// positions pass through unchecked, so callers must test the upper bound.
lua_Integer URelat(lua_Integer pos, size_t len) {
  if (pos >= 0) return pos;
  if (0u - static_cast<size_t>(pos) > len) return 0;
  return static_cast<lua_Integer>(len) + pos + 1;
}

// Decodes one character at s; null when the text there is invalid.
const char* Decode(const char* o, unsigned* val) {
  // Indexed by the number of continuation bytes: a result at or below its entry had a shorter form
  // and is rejected. Slot 0 rejects a stray continuation byte, whose result is at most 0x3F.
  static const unsigned kLimits[] = {0xFF, 0x7F, 0x7FF, 0xFFFF};
  const unsigned char* s = reinterpret_cast<const unsigned char*>(o);
  unsigned c = s[0];
  unsigned res = 0;
  if (c < 0x80) {
    res = c;
  } else {
    int count = 0;
    // Each set bit after the lead byte's top one calls for a continuation byte. For C3 A9 the loop
    // runs once and leaves res at 0x29; the lead's remaining bits then add 6 << 5, giving 0xE9.
    for (; c & 0x40; c <<= 1) {
      unsigned cc = s[++count];
      if ((cc & 0xC0) != 0x80) return nullptr;
      res = (res << 6) | (cc & 0x3F);
    }
    res |= (static_cast<unsigned>(c & 0x7F) << (count * 5));
    if (count > 3 || res > kMaxUnicode || res <= kLimits[count]) return nullptr;
    s += count;
  }
  if (val) *val = res;
  return reinterpret_cast<const char*>(s) + 1;
}

int utflen(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  lua_Integer posi = URelat(luaL_optinteger(L, 2, 1), len);
  lua_Integer posj = URelat(luaL_optinteger(L, 3, -1), len);
  // The check also makes posi zero-based. It may equal len, so an empty string passes and counts
  // 0.
  luaL_argcheck(L, 1 <= posi && --posi <= static_cast<lua_Integer>(len), 2, "initial position out of string");
  luaL_argcheck(L, --posj < static_cast<lua_Integer>(len), 3, "final position out of string");
  lua_Integer n = 0;
  while (posi <= posj) {
    const char* s1 = Decode(s + posi, nullptr);
    if (s1 == nullptr) {
      lua_pushnil(L);
      lua_pushinteger(L, posi + 1);
      return 2;
    }
    posi = s1 - s;
    n++;
  }
  lua_pushinteger(L, n);
  return 1;
}

int codepoint(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  lua_Integer posi = URelat(luaL_optinteger(L, 2, 1), len);
  lua_Integer pose = URelat(luaL_optinteger(L, 3, posi), len);
  luaL_argcheck(L, posi >= 1, 2, "out of range");
  luaL_argcheck(L, pose <= static_cast<lua_Integer>(len), 3, "out of range");
  if (posi > pose) return 0;
  if (pose - posi >= INT_MAX) return luaL_error(L, "string slice too long");
  // A slice has no more characters than bytes, so this reserves enough stack before n restarts as
  // the real count.
  int n = static_cast<int>(pose - posi) + 1;
  luaL_checkstack(L, n, "string slice too long");
  n = 0;
  const char* se = s + pose;
  for (s += posi - 1; s < se;) {
    unsigned code;
    s = Decode(s, &code);
    if (s == nullptr) return luaL_error(L, "invalid UTF-8 code");
    lua_pushinteger(L, code);
    n++;
  }
  return n;
}

void PushUtfChar(lua_State* L, int arg) {
  lua_Integer code = luaL_checkinteger(L, arg);
  luaL_argcheck(L, static_cast<lua_Unsigned>(code) <= kMaxUnicode, arg, "value out of range");
  lua_pushfstring(L, "%U", static_cast<int>(code));  // at most 0x10FFFF
}

int utfchar(lua_State* L) {
  int n = lua_gettop(L);
  if (n == 1) {
    PushUtfChar(L, 1);
  } else {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
      PushUtfChar(L, i);
      luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
  }
  return 1;
}

int byteoffset(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  lua_Integer n = luaL_checkinteger(L, 2);
  lua_Integer posi = (n >= 0) ? 1 : static_cast<lua_Integer>(len) + 1;
  posi = URelat(luaL_optinteger(L, 3, posi), len);
  luaL_argcheck(L, 1 <= posi && --posi <= static_cast<lua_Integer>(len), 3, "position out of range");
  if (n == 0) {
    while (posi > 0 && IsCont(s + posi)) posi--;
  } else {
    if (IsCont(s + posi)) return luaL_error(L, "initial position is a continuation byte");
    if (n < 0) {
      while (n < 0 && posi > 0) {
        do {
          posi--;
        } while (posi > 0 && IsCont(s + posi));
        n++;
      }
    } else {
      // The character at posi counts as the first, so n = 1 stays put. In the bytes 61 C3 A9, n =
      // 3 stops at offset 3 and returns 4, one past the end; n = 4 runs out with n at 1 and
      // returns nil.
      n--;
      while (n > 0 && posi < static_cast<lua_Integer>(len)) {
        do {
          posi++;
        } while (IsCont(s + posi));
        n--;
      }
    }
  }
  if (n == 0)
    lua_pushinteger(L, posi + 1);
  else
    lua_pushnil(L);
  return 1;
}

int IterAux(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  // The control value is the previous character's one-based start, or 0 on the first call, which
  // gives -1 here and starts at offset 0.
  lua_Integer n = lua_tointeger(L, 2) - 1;
  if (n < 0) {
    n = 0;
  } else if (n < static_cast<lua_Integer>(len)) {
    n++;
    while (IsCont(s + n)) n++;
  }
  if (n >= static_cast<lua_Integer>(len)) return 0;
  unsigned code;
  const char* next = Decode(s + n, &code);
  if (next == nullptr || IsCont(next)) return luaL_error(L, "invalid UTF-8 code");
  lua_pushinteger(L, n + 1);
  lua_pushinteger(L, code);
  return 2;
}

int IterCodes(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_pushcfunction(L, IterAux);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

const luaL_Reg utf8_funcs[] = {{"offset", byteoffset}, {"codepoint", codepoint}, {"char", utfchar},
                               {"len", utflen},        {"codes", IterCodes},     {nullptr, nullptr}};
}  // namespace

int luaopen_utf8(lua_State* L) {
  luaL_checkversion(L);
  lua_createtable(L, 0, 6);
  luaL_setfuncs(L, utf8_funcs, 0);
  static const char kCharPattern[] = "[\0-\x7F\xC2-\xF4][\x80-\xBF]*";
  // The length is explicit because the pattern holds a zero byte near its front, where a
  // zero-terminated push would stop.
  lua_pushlstring(L, kCharPattern, sizeof(kCharPattern) - 1);
  lua_setfield(L, -2, "charpattern");
  return 1;
}

}  // namespace Kestro::Lua
