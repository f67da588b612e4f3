// Host interface over the machine's internals. Every operation that changes a state stamps
// the thread (lua_lock); allocating operations run a collector check first.
#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMethodEntry.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaTagMethods.h"
#include "script/vm/LuaVm.h"

#include <cstddef>
#include <cstring>

namespace Kestro::Lua {

namespace {
// The shared nil object stands for "no such index". Callers recognise it by address through
// isvalid, not by tag, and must treat it as read-only despite the cast.
TValue* nonvalid() { return const_cast<TValue*>(luaO_nilobject()); }
bool isvalid(const TValue* o) { return o != luaO_nilobject(); }

// Turns an API index into a slot address. Positive indices count from the running function, small
// negative ones from the top, and those at or below LUA_REGISTRYINDEX are pseudo-indices for the
// registry and C upvalues. The address points into the stack for ordinary indices, so it goes
// stale once the stack is reallocated.
TValue* index2addr(lua_State* L, int idx) {
  CallInfo* ci = L->ci;
  if (idx > 0) {
    TValue* o = ci->func + idx;
    return o >= L->top ? nonvalid() : o;
  }
  // Relative indices get no bounds check: -1 is the top value, and the caller must not reach below
  // its own frame.
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
  // Upvalue pseudo-indices become a 1-based number: LUA_REGISTRYINDEX - 2 gives 2, which selects
  // upvalue[1]. A light C function has no upvalues, so it yields the invalid slot.
  idx = LUA_REGISTRYINDEX - idx;
  if (!ttisCclosure(ci->func)) return nonvalid();
  CClosure* func = clCvalue(ci->func);
  return idx <= func->nupvalues ? &func->upvalue[idx - 1] : nonvalid();
}

// A call with LUA_MULTRET can leave more results than the caller's frame had reserved. Raising
// ci->top keeps the frame limit at or above the live top.
void adjustresults(lua_State* L, int nres) {
  if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

const TValue* globalstable(lua_State* L) { return luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS); }

// Pushes t[k] and returns its type. A non-nil raw hit in a table is pushed at once; a nil slot or
// a non-table goes through luaV_gettable, where metamethods apply.
int auxgetstr(lua_State* L, const TValue* t, const char* k) {
  TString* str = luaS_new(L, k);
  if (ttistable(t)) {
    const TValue* slot = luaH_getstr(hvalue(t), str);
    if (!ttisnil(slot)) {
      setobj(L->top, slot);
      api_incr_top(L);
      return ttnov(L->top - 1);
    }
  }
  // The key is pushed so the collector can reach it during the lookup. The result then overwrites
  // that same slot, so both paths grow the stack by exactly one.
  setsvalue(L->top, str);
  api_incr_top(L);
  luaV_gettable(L, t, L->top - 1, L->top - 1);
  return ttnov(L->top - 1);
}

// Expects the value on top of the stack. With the key pushed above it, the key is at top - 1 and
// the value at top - 2, and both are popped at the end.
void auxsetstr(lua_State* L, const TValue* t, const char* k) {
  TString* str = luaS_new(L, k);
  setsvalue(L->top, str);
  api_incr_top(L);
  luaV_settable(L, t, L->top - 1, L->top - 2);
  L->top -= 2;
}

// Has the signature luaD_rawrunprotected expects, so that lua_checkstack receives a failed growth
// as a status instead of a raised error.
void growstack(lua_State* L, void* ud) { luaD_growstack(L, *static_cast<int*>(ud)); }
}  // namespace

int lua_absindex(lua_State* L, int idx) {
  // With three values on the stack, top - func is 4, so -1 becomes 3. Pseudo-indices pass through
  // unchanged because they don't depend on the top.
  return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : static_cast<int>(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State* L) { return static_cast<int>(L->top - (L->ci->func + 1)); }

void lua_settop(lua_State* L, int idx) {
  lua_lock(L);
  StkId func = L->ci->func;
  // Growing fills the new slots with nil, so stale values from earlier pushes don't come back to
  // life; shrinking just moves the top.
  if (idx >= 0) {
    while (L->top < func + 1 + idx) setnilvalue(L->top++);
    L->top = func + 1 + idx;
  } else {
    // A negative index names the value that becomes the new top: -1 changes nothing and -2 pops
    // one value.
    L->top += idx + 1;
  }
}

// Both ends are inclusive, and an empty or single-slot range is left alone. lua_rotate depends on
// this when one of its two parts is empty.
static void reverse(StkId from, StkId to) {
  for (; from < to; from++, to--) {
    TValue temp = *from;
    *from = *to;
    *to = temp;
  }
}

// Rotates in place by three reversals, without spare stack. For A B C D with idx 1 and n 1, m is
// the slot of C: the first reversal gives C B A D, the second leaves D alone, and the third gives
// D A B C. A negative n rotates the other way, so -1 gives B C D A.
void lua_rotate(lua_State* L, int idx, int n) {
  lua_lock(L);
  StkId t = L->top - 1;
  StkId p = index2addr(L, idx);
  StkId m = (n >= 0 ? t - n : p - n - 1);
  reverse(p, m);
  reverse(m + 1, t);
  reverse(p, t);
}

void lua_copy(lua_State* L, int fromidx, int toidx) {
  lua_lock(L);
  TValue* fr = index2addr(L, fromidx);
  TValue* to = index2addr(L, toidx);
  setobj(to, fr);
  // Indices below LUA_REGISTRYINDEX are upvalues of the running C closure. The closure may already
  // have been marked, so the collector has to be told about its new reference.
  if (toidx < LUA_REGISTRYINDEX) luaC_barrier(L, obj2gco(clCvalue(L->ci->func)), fr);
}

void lua_pushvalue(lua_State* L, int idx) {
  lua_lock(L);
  setobj(L->top, index2addr(L, idx));
  api_incr_top(L);
}

namespace {
// Raw values move in the words a stack copy (setobj) moves: eight bytes, four, then the tag's
// four (lua_copyrawvalue's layout). A copy of other widths would load across two of those
// stores, which the processor cannot forward while they are in flight.
void RawFromValue(lua_RawValue* out, const TValue* o) {
  const uint64_t w0 = o->value_.words.w0;
  const uint32_t w1 = o->value_.words.w1;
  const int tt = o->tt_;
  std::memcpy(out->bytes, &w0, 8);
  // Bytes 12 to 15 of the record are not written, so two records of the same value may differ
  // there and are not comparable as whole byte blocks.
  std::memcpy(out->bytes + 8, &w1, 4);
  std::memcpy(out->bytes + 16, &tt, 4);
}

void ValueFromRaw(TValue* o, const lua_RawValue* v) {
  uint64_t w0;
  uint32_t w1;
  int tt;
  std::memcpy(&w0, v->bytes, 8);
  std::memcpy(&w1, v->bytes + 8, 4);
  std::memcpy(&tt, v->bytes + 16, 4);
  o->value_.words.w0 = w0;
  o->value_.words.w1 = w1;
  o->tt_ = tt;
}
}  // namespace

// Takes a plain byte copy that registers nothing with the collector. A collectable value must
// therefore stay reachable some other way for as long as the record is used. An invalid index
// yields nil.
void lua_getrawvalue(lua_State* L, int idx, lua_RawValue* out) {
  static_assert(sizeof(lua_RawValue) == sizeof(TValue));
  // The copy helpers and lua_rawvaluecollectable hard-code byte 16 for the tag, so a change to the
  // TValue layout has to stop the build here.
  static_assert(offsetof(TValue, tt_) == 16);
  RawFromValue(out, index2addr(L, idx));
}

void lua_pushrawvalue(lua_State* L, const lua_RawValue* v) {
  lua_lock(L);
  ValueFromRaw(L->top, v);
  api_incr_top(L);
}

int lua_rawvaluecollectable(const lua_RawValue* v) {
  int tt;
  std::memcpy(&tt, v->bytes + 16, 4);
  return (tt & BIT_ISCOLLECTABLE) != 0;
}

void lua_setrawvaluenil(lua_RawValue* v) {
  TValue o;
  // RawFromValue copies the payload words whatever the tag is, so they are cleared to avoid
  // reading indeterminate memory for a nil.
  o.value_.words.w0 = 0;
  o.value_.words.w1 = 0;
  setnilvalue(&o);
  RawFromValue(v, &o);
}

namespace {
// The table and the key of a raw-value access, copied out of their host records.
Table* RawTableAndKey(const lua_RawValue* table, const lua_RawValue* key, TValue* k) {
  TValue t;
  ValueFromRaw(&t, table);
  ValueFromRaw(k, key);
  return hvalue(&t);
}
}  // namespace

// Raw lookup without metamethods. Null means that the key is absent or that its value is not a
// light userdata. The table record must really hold a table, as its tag is not checked.
void* lua_rawvaluegetp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key) {
  lua_lock(L);
  TValue k;
  const TValue* v = luaH_get(RawTableAndKey(table, key, &k), &k);
  return ttislightuserdata(v) ? pvalue(v) : nullptr;
}

// Passing a null p stores nil, which removes the entry. The stored value is nil or a light
// userdata, neither of them collectable, so no barrier follows for it.
void lua_rawvaluesetp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key, void* p) {
  lua_lock(L);
  TValue k;
  Table* h = RawTableAndKey(table, key, &k);
  TValue* slot = luaH_set(L, h, &k);
  if (p)
    setpvalue(slot, p);
  else
    setnilvalue(slot);
  // A table used as a metatable caches which metamethods it lacks. Any raw write may add one, so
  // those flags are cleared or the new metamethod would go unnoticed.
  invalidateTMcache(h);
}

// Inserts without looking first, which saves a search. The key must not be in the table yet, or
// the table would hold it twice.
void lua_rawvalueaddp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key, void* p) {
  lua_lock(L);
  TValue k;
  Table* h = RawTableAndKey(table, key, &k);
  setpvalue(luaH_newkey(L, h, &k), p);
  invalidateTMcache(h);
}

// Returns the pointer stored under the key, or calls make and stores its result. Make runs only on
// a miss, and an entry holding something other than a light userdata counts as a miss and is
// replaced. If make returns null, so does this function.
void* lua_rawvaluegetoraddp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key,
                            void* (*make)(void* context), void* context) {
  lua_lock(L);
  TValue k;
  Table* h = RawTableAndKey(table, key, &k);
  if (ttisstring(&k)) {
    // Strings are equal by content: the ordinary lookup, then the ordinary insertion.
    const TValue* v = luaH_get(h, &k);
    if (ttislightuserdata(v)) return pvalue(v);
    void* p = make(context);
    if (p) {
      // The slot is searched for again after make has run, so no slot address is held across the
      // callback on this path.
      setpvalue(luaH_set(L, h, &k), p);
      invalidateTMcache(h);
    }
    return p;
  }
  int added = 0;
  // Finds or inserts the key in a single pass. The cell is then held across make, so make must not
  // add keys to this table: a rehash would move the cells.
  TValue* cell = luaH_getoraddidentity(L, h, &k, &added);
  if (ttislightuserdata(cell)) return pvalue(cell);
  void* p = make(context);
  // An added key left with nil (make failed) reads as absent.
  if (p) setpvalue(cell, p);
  // Inserting the key already changes the table, so the cache is cleared even when make returned
  // null.
  if (added || p) invalidateTMcache(h);
  return p;
}

// Makes sure n more slots can be pushed and returns 0 instead of raising an error when that is
// impossible.
int lua_checkstack(lua_State* L, int n) {
  lua_lock(L);
  int res;
  CallInfo* ci = L->ci;
  if (L->stack_last - L->top > n) res = 1;
  else {
    int inuse = static_cast<int>(L->top - L->stack) + EXTRA_STACK;
    // Comparing against LUAI_MAXSTACK - n avoids forming inuse + n, which could overflow for a
    // very large n.
    if (inuse > LUAI_MAXSTACK - n) res = 0;
    else res = luaD_rawrunprotected(L, growstack, &n) == LUA_OK;
  }
  // Space in the stack is not enough on its own: the frame's limit must also cover the n slots.
  // L->top is read afresh because growth may have moved the stack.
  if (res && ci->top < L->top + n) ci->top = L->top + n;
  return res;
}

// Moves n values in their original order. Both threads must belong to the same global state, and
// the caller must already have made room on the target, since nothing is checked here.
void lua_xmove(lua_State* from, lua_State* to, int n) {
  if (from == to) return;
  lua_lock(to);
  from->top -= n;
  for (int i = 0; i < n; i++) {
    setobj(to->top, from->top + i);
    to->top++;
  }
}

int lua_type(lua_State* L, int idx) {
  const TValue* o = index2addr(L, idx);
  // A stored nil and a missing index carry the same tag; only the address tells LUA_TNIL from
  // LUA_TNONE.
  return isvalid(o) ? ttnov(o) : LUA_TNONE;
}

const char* lua_typename(lua_State*, int t) { return ttypename(t); }

int lua_isinteger(lua_State* L, int idx) { return ttisinteger(index2addr(L, idx)); }
int lua_isnumber(lua_State* L, int idx) {
  lua_Number n;
  return tonumber(L, index2addr(L, idx), &n);
}
// Answers whether lua_tolstring can deliver a string, so values that convert to one count as well.
int lua_isstring(lua_State* L, int idx) {
  const TValue* o = index2addr(L, idx);
  return ttisstring(o) || cvt2str(o);
}

lua_Number lua_tonumberx(lua_State* L, int idx, int* pisnum) {
  lua_Number n = 0;
  int isnum = tonumber(L, index2addr(L, idx), &n);
  if (!isnum) n = 0;
  // The flag lets the caller tell a genuine zero from a failed conversion, which also returns 0.
  if (pisnum) *pisnum = isnum;
  return n;
}

lua_Integer lua_tointegerx(lua_State* L, int idx, int* pisnum) {
  lua_Integer res = 0;
  int isnum = tointeger(index2addr(L, idx), &res);
  if (!isnum) res = 0;
  if (pisnum) *pisnum = isnum;
  return res;
}

// Classifies without converting strings: 1 means an exact integer, 2 a float that has no exact
// integer, 0 not a number. So 3.0 gives 1 with 3 in out, 3.5 gives 2, and the string "3" gives 0.
int lua_tointegernumber(lua_State* L, int idx, lua_Integer* out) {
  const TValue* o = index2addr(L, idx);
  if (ttisinteger(o)) {
    *out = ivalue(o);
    return 1;
  }
  *out = 0;
  if (!ttisfloat(o)) return 0;
  return luaV_tointeger(o, out, 0) ? 1 : 2;
}

int lua_toboolean(lua_State* L, int idx) { return !l_isfalse(index2addr(L, idx)); }

// A number is converted in place: the stack slot itself becomes a string. Doing this to a key
// during a lua_next traversal would confuse the next step. The returned pointer lasts only while
// the string stays reachable.
const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
  StkId o = index2addr(L, idx);
  if (!ttisstring(o)) {
    if (!cvt2str(o)) {
      if (len) *len = 0;
      return nullptr;
    }
    lua_lock(L);
    luaC_checkGC(L);
    // The collector check may have reallocated the stack, so the address found earlier can't be
    // reused.
    o = index2addr(L, idx);
    luaO_tostring(L, o);
  }
  if (len) *len = vslen(o);
  return svalue(o);
}

// Ignores metamethods. Strings and userdata give their size in bytes, tables the border found by
// luaH_getn, and other values 0.
size_t lua_rawlen(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttype(o)) {
    case LUA_TSHRSTR: return tsvalue(o)->shrlen;
    case LUA_TLNGSTR: return tsvalue(o)->u.lnglen;
    case LUA_TUSERDATA: return uvalue(o)->len;
    case LUA_TTABLE: return static_cast<size_t>(luaH_getn(hvalue(o)));
    default: return 0;
  }
}

void* lua_touserdata(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttisfulluserdata(o)) return getudatamem(uvalue(o));
  if (ttislightuserdata(o)) return pvalue(o);
  return nullptr;
}

// A type test by identity: the userdata's metatable must hold a true value under the light
// userdata key. An absent key reads as nil and so fails. Light userdata are refused because they
// have no metatable of their own.
void* lua_touserdatakeyed(lua_State* L, int idx, const void* key) {
  StkId o = index2addr(L, idx);
  if (!ttisfulluserdata(o)) return nullptr;
  Udata* u = uvalue(o);
  if (u->metatable == nullptr) return nullptr;
  TValue k;
  setpvalue(&k, const_cast<void*>(key));
  return l_isfalse(luaH_get(u->metatable, &k)) ? nullptr : getudatamem(u);
}

lua_State* lua_tothread(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return ttisthread(o) ? thvalue(o) : nullptr;
}

const void* lua_topointer(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttislcf(o)) return reinterpret_cast<const void*>(fvalue(o));
  if (ttisfulluserdata(o) || ttislightuserdata(o)) return lua_touserdata(L, idx);
  if (iscollectable(o) && !ttisstring(o)) return gcvalue(o);  // strings have no identity to show
  return nullptr;
}

// Returns the number of components, or 0 with out untouched. A two-component (1, 2) writes 1, 2, 0
// and returns 2, so callers can read out[2] after any success.
int lua_tovector(lua_State* L, int idx, float out[3]) {
  StkId o = index2addr(L, idx);
  if (!ttisvector(o)) return 0;
  out[0] = o->value_.v[0];
  out[1] = o->value_.v[1];
  out[2] = ttisvector3(o) ? o->value_.v[2] : 0.0f;
  return ttisvector2(o) ? 2 : 3;
}

int lua_rawequal(lua_State* L, int index1, int index2) {
  StkId o1 = index2addr(L, index1);
  StkId o2 = index2addr(L, index2);
  // Two invalid indices resolve to the same nil object and would compare equal, so validity is
  // tested first.
  return (isvalid(o1) && isvalid(o2)) ? luaV_rawequalobj(o1, o2) : 0;
}

int lua_compare(lua_State* L, int index1, int index2, int op) {
  lua_lock(L);
  StkId o1 = index2addr(L, index1);
  StkId o2 = index2addr(L, index2);
  if (!isvalid(o1) || !isvalid(o2)) return 0;
  switch (op) {
    case LUA_OPEQ: return luaV_equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    default: return 0;
  }
}

void lua_arith(lua_State* L, int op) {
  lua_lock(L);
  if (op == LUA_OPUNM || op == LUA_OPBNOT) {
    // Unary operators get their operand duplicated as a dummy second one. Both forms then look
    // binary: the result lands in the lower slot and the upper one is popped.
    setobj(L->top, L->top - 1);
    api_incr_top(L);
  }
  luaO_arith(L, op, L->top - 2, L->top - 1, L->top - 2);
  L->top--;
}

void lua_pushnil(lua_State* L) {
  lua_lock(L);
  setnilvalue(L->top);
  api_incr_top(L);
}
void lua_pushnumber(lua_State* L, lua_Number n) {
  lua_lock(L);
  setfltvalue(L->top, n);
  api_incr_top(L);
}
void lua_pushinteger(lua_State* L, lua_Integer n) {
  lua_lock(L);
  setivalue(L->top, n);
  api_incr_top(L);
}
void lua_pushboolean(lua_State* L, int b) {
  lua_lock(L);
  setbvalue(L->top, b != 0);
  api_incr_top(L);
}
void lua_pushlightuserdata(lua_State* L, void* p) {
  lua_lock(L);
  setpvalue(L->top, p);
  api_incr_top(L);
}
void lua_pushvector2(lua_State* L, float x, float y) {
  lua_lock(L);
  setvec2value(L->top, x, y);
  api_incr_top(L);
}
void lua_pushvector3(lua_State* L, float x, float y, float z) {
  lua_lock(L);
  setvec3value(L->top, x, y, z);
  api_incr_top(L);
}

const char* lua_pushlstring(lua_State* L, const char* s, size_t len) {
  lua_lock(L);
  // The check has to come before the string is created. Until it is pushed, nothing refers to the
  // new string, and a collection at that point could free it.
  luaC_checkGC(L);
  // For length 0 the pointer s is not read, so it may be null.
  TString* ts = (len == 0) ? luaS_new(L, "") : luaS_newlstr(L, s, len);
  setsvalue(L->top, ts);
  api_incr_top(L);
  return getstr(ts);
}

const char* lua_pushstring(lua_State* L, const char* s) {
  lua_lock(L);
  if (s == nullptr) {
    setnilvalue(L->top);
    api_incr_top(L);
    return nullptr;
  }
  luaC_checkGC(L);
  TString* ts = luaS_new(L, s);
  setsvalue(L->top, ts);
  api_incr_top(L);
  return getstr(ts);
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  lua_lock(L);
  luaC_checkGC(L);
  return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  lua_lock(L);
  luaC_checkGC(L);
  va_list argp;
  va_start(argp, fmt);
  const char* ret = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  lua_lock(L);
  if (n == 0) {
    // Without upvalues the bare function pointer is the value, so nothing is allocated.
    setfvalue(L->top, fn);
    api_incr_top(L);
    return;
  }
  luaC_checkGC(L);
  CClosure* cl = luaF_newCclosure(L, n);
  cl->f = fn;
  // The captured values are popped first but remain intact above the top, and nothing allocates
  // before they are copied. The value pushed first becomes upvalue[0]. The closure is brand new,
  // so no barrier is needed.
  L->top -= n;
  while (n--) setobj(&cl->upvalue[n], L->top + n);
  setclCvalue(L->top, cl);
  api_incr_top(L);
}

int lua_pushthread(lua_State* L) {
  lua_lock(L);
  setthvalue(L->top, L);
  api_incr_top(L);
  return G(L)->mainthread == L;
}

int lua_getglobal(lua_State* L, const char* name) {
  lua_lock(L);
  return auxgetstr(L, globalstable(L), name);
}

int lua_gettable(lua_State* L, int idx) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  // The key's slot receives the result, so the stack depth doesn't change.
  luaV_gettable(L, t, L->top - 1, L->top - 1);
  return ttnov(L->top - 1);
}

int lua_getfield(lua_State* L, int idx, const char* k) {
  lua_lock(L);
  return auxgetstr(L, index2addr(L, idx), k);
}

int lua_geti(lua_State* L, int idx, lua_Integer n) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  setivalue(L->top, n);
  api_incr_top(L);
  luaV_gettable(L, t, L->top - 1, L->top - 1);
  return ttnov(L->top - 1);
}

int lua_rawget(lua_State* L, int idx) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  setobj(L->top - 1, luaH_get(hvalue(t), L->top - 1));
  return ttnov(L->top - 1);
}

int lua_rawgeti(lua_State* L, int idx, lua_Integer n) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  setobj(L->top, luaH_getint(hvalue(t), n));
  api_incr_top(L);
  return ttnov(L->top - 1);
}

void lua_createtable(lua_State* L, int narray, int nrec) {
  lua_lock(L);
  luaC_checkGC(L);
  Table* t = luaH_new(L);
  // The table goes on the stack before it is resized, because the resize allocates and the table
  // must be reachable by then.
  sethvalue(L->top, t);
  api_incr_top(L);
  if (narray > 0 || nrec > 0) luaH_resize(L, t, static_cast<unsigned int>(narray), static_cast<unsigned int>(nrec));
}

void* lua_newuserdata(lua_State* L, size_t size) {
  lua_lock(L);
  luaC_checkGC(L);
  Udata* u = luaS_newudata(L, size);
  setuvalue(L->top, u);
  api_incr_top(L);
  return getudatamem(u);
}

// Takes a metatable or nil from the top and puts the new userdata in its place, so the stack depth
// stays the same.
void* lua_newuserdatamt(lua_State* L, size_t size) {
  lua_lock(L);
  luaC_checkGC(L);  // the metatable stays reachable on the stack meanwhile
  Udata* u = luaS_newudata(L, size);
  Table* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
  u->metatable = mt;
  if (mt) {
    luaC_objbarrier(L, obj2gco(u), obj2gco(mt));
    // Objects whose metatable has a finalizer must be registered with the collector when the
    // metatable is attached.
    luaC_checkfinalizer(L, obj2gco(u), mt);
  }
  setuvalue(L->top - 1, u);
  return getudatamem(u);
}

int lua_getmetatable(lua_State* L, int objindex) {
  lua_lock(L);
  Table* mt = luaT_metatableof(L, index2addr(L, objindex));
  // Nothing is pushed when 0 is returned, so the caller may pop only after a 1.
  if (mt == nullptr) return 0;
  sethvalue(L->top, mt);
  api_incr_top(L);
  return 1;
}

void lua_setglobal(lua_State* L, const char* name) {
  lua_lock(L);
  auxsetstr(L, globalstable(L), name);
}

void lua_settable(lua_State* L, int idx) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  luaV_settable(L, t, L->top - 2, L->top - 1);
  L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
  lua_lock(L);
  auxsetstr(L, index2addr(L, idx), k);
}

void lua_seti(lua_State* L, int idx, lua_Integer n) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  setivalue(L->top, n);
  api_incr_top(L);
  // The integer key was pushed above the value, so key and value sit in the opposite order to
  // lua_settable's.
  luaV_settable(L, t, L->top - 1, L->top - 2);
  L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
  lua_lock(L);
  StkId o = index2addr(L, idx);
  Table* t = hvalue(o);
  TValue* slot = luaH_set(L, t, L->top - 2);
  setobj(slot, L->top - 1);
  invalidateTMcache(t);
  // Puts the table back on the collector's list to be traversed again, which also covers further
  // writes to it in the same cycle.
  luaC_barrierback(L, t, L->top - 1);
  L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, lua_Integer n) {
  lua_lock(L);
  StkId o = index2addr(L, idx);
  Table* t = hvalue(o);
  // An integer key can't name a metamethod, so the cached flags need no reset here.
  luaH_setint(L, t, n, L->top - 1);
  luaC_barrierback(L, t, L->top - 1);
  L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
  lua_lock(L);
  TValue* obj = index2addr(L, objindex);
  Table* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
  switch (ttnov(obj)) {
    case LUA_TTABLE:
      hvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, gcvalue(obj), obj2gco(mt));
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    case LUA_TUSERDATA:
      uvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, gcvalue(obj), obj2gco(mt));
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    // Types other than table and full userdata share one metatable per type, so this affects every
    // value of that type in the global state.
    default: G(L)->mt[ttnov(obj)] = mt; break;
  }
  L->top--;
  return 1;
}

// The key on top is replaced by the next key, with its value written just above it, hence one
// push. At the end the key is popped and 0 returned. A nil key starts the traversal.
int lua_next(lua_State* L, int idx) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  int more = luaH_next(L, hvalue(t), L->top - 1);
  if (more) api_incr_top(L);
  else L->top -= 1;
  return more;
}

void lua_concat(lua_State* L, int n) {
  lua_lock(L);
  // With n equal to 1 neither branch runs, as the single value is already the result.
  if (n >= 2) {
    luaC_checkGC(L);
    luaV_concat(L, n);
  } else if (n == 0) {
    setsvalue(L->top, luaS_newlstr(L, "", 0));
    api_incr_top(L);
  }
}

void lua_len(lua_State* L, int idx) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  luaV_objlen(L, L->top, t);
  api_incr_top(L);
}

// Pushes the value only when it returns a name. C upvalues have the empty name, and Lua upvalues
// without a recorded name get a placeholder, so null reliably means there is no such upvalue.
const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  lua_lock(L);
  StkId fi = index2addr(L, funcindex);
  TValue* val = nullptr;
  const char* name = nullptr;
  if (ttisCclosure(fi)) {
    CClosure* f = clCvalue(fi);
    if (n >= 1 && n <= f->nupvalues) {
      val = &f->upvalue[n - 1];
      name = "";
    }
  } else if (ttisLclosure(fi)) {
    LClosure* f = clLvalue(fi);
    if (n >= 1 && n <= f->p->sizeupvalues && f->upvals[n - 1] != nullptr) {
      val = f->upvals[n - 1]->v;
      TString* s = f->p->upvalues[n - 1].name;
      name = s == nullptr ? "(*no name)" : getstr(s);
    }
  }
  if (name) {
    setobj(L->top, val);
    api_incr_top(L);
  }
  return name;
}

void lua_callk(lua_State* L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k) {
  lua_lock(L);
  StkId func = L->top - (nargs + 1);
  // A continuation is of use only if the thread may yield. Otherwise the call is made
  // non-yieldable and k is ignored.
  if (k != nullptr && L->nny == 0) {
    L->ci->u.c.k = k;
    L->ci->u.c.ctx = ctx;
    luaD_call(L, func, nresults);
  } else {
    luaD_callnoyield(L, func, nresults);
  }
  adjustresults(L, nresults);
}

namespace {
// Bundles the call's arguments, as luaD_pcall hands its callback a single pointer.
struct CallS {
  StkId func;
  int nresults;
};
void f_call(lua_State* L, void* ud) {
  auto* c = static_cast<CallS*>(ud);
  luaD_callnoyield(L, c->func, c->nresults);
}
}  // namespace

int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k) {
  lua_lock(L);
  // The handler is kept as an offset from the stack base, because the call may reallocate the
  // stack. Offset 0 means no handler.
  ptrdiff_t func = errfunc == 0 ? 0 : savestack(L, index2addr(L, errfunc));
  CallS c;
  c.func = L->top - (nargs + 1);
  int status;
  if (k == nullptr || L->nny > 0) {
    c.nresults = nresults;
    status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
  } else {
    // A yieldable protected call: errors are recovered by lua_resume through this record.
    CallInfo* ci = L->ci;
    ci->u.c.k = k;
    ci->u.c.ctx = ctx;
    // If an error or yield unwinds this C frame, the CallInfo is all that remains. It therefore
    // stores the function's offset, the previous handler and the hook setting for the recovery.
    ci->extra = savestack(L, c.func);
    ci->u.c.old_errfunc = L->errfunc;
    L->errfunc = func;
    ci->callstatus = static_cast<lu_byte>((ci->callstatus & ~CIST_OAH) | L->allowhook);
    ci->callstatus |= CIST_YPCALL;
    luaD_call(L, c.func, nresults);
    // Reached only when the call returned normally, so the record is closed, the old handler
    // restored and the status is LUA_OK.
    ci->callstatus &= static_cast<lu_byte>(~CIST_YPCALL);
    L->errfunc = ci->u.c.old_errfunc;
    status = LUA_OK;
  }
  adjustresults(L, nresults);
  return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode) {
  lua_lock(L);
  ZIO z;
  if (!chunkname) chunkname = "?";
  luaZ_init(L, &z, reader, data);
  int status = luaD_protectedparser(L, &z, chunkname, mode);
  if (status == LUA_OK) {
    LClosure* f = clLvalue(L->top - 1);
    if (f->nupvalues >= 1) {  // the first upvalue is the chunk's environment
      const TValue* gt = globalstable(L);
      // The loaded function's environment is set to the current globals table, and the barrier
      // covers this store into an existing upvalue.
      setobj(f->upvals[0]->v, gt);
      luaC_upvalbarrier(L, f->upvals[0]);
    }
  }
  return status;
}

int lua_status(lua_State* L) { return L->status; }

int lua_error(lua_State* L) {
  lua_lock(L);
  // Raises the value on top of the stack as an error and does not come back, so no return follows.
  luaG_errormsg(L);
}

int lua_gc(lua_State* L, int what, int data) {
  lua_lock(L);
  global_State* g = G(L);
  int res = 0;
  switch (what) {
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
      luaE_setdebt(g, 0);
      g->gcrunning = 1;
      break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    // The true byte count is totalbytes plus GCdebt. LUA_GCCOUNT gives whole kilobytes and
    // LUA_GCCOUNTB the remainder: 5000 bytes read as 4 and 904.
    case LUA_GCCOUNT: res = static_cast<int>((g->totalbytes + g->GCdebt) >> 10); break;
    case LUA_GCCOUNTB: res = static_cast<int>((g->totalbytes + g->GCdebt) & 0x3ff); break;
    case LUA_GCSTEP: {
      l_mem debt = 1;
      lu_byte oldrunning = g->gcrunning;
      // A manual step has to work while the collector is stopped, so it is switched on for the
      // step and its former setting restored afterwards.
      g->gcrunning = 1;
      if (data == 0) {
        luaE_setdebt(g, -2400);
        luaC_step(L);
      } else {
        // Data is in kilobytes and is added to the current debt. With data 10 and a debt of -4096
        // the sum is 6144, which is positive, so the check below performs a step. A sum of zero or
        // less only brings the next step closer.
        debt = static_cast<l_mem>(data) * 1024 + g->GCdebt;
        luaE_setdebt(g, debt);
        luaC_checkGC(L);
      }
      g->gcrunning = oldrunning;
      // Returns 1 when a step ran and left the collector at the pause, meaning that a cycle was
      // completed. In the data == 0 branch debt is still 1, so the state alone decides.
      if (debt > 0 && g->gcstate == GCSpause) res = 1;
      break;
    }
    case LUA_GCSETPAUSE:
      res = g->gcpause;
      g->gcpause = data;
      break;
    case LUA_GCSETSTEPMUL:
      res = g->gcstepmul;
      // The multiplier has a lower bound: a request for 10 stores 40. The previous setting is what
      // gets returned.
      if (data < 40) data = 40;
      g->gcstepmul = data;
      break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCSEQUENCE: res = g->gcsequence; break;
    default: res = -1;
  }
  return res;
}

// ---- Operations added for the libraries and the engine's bindings ----

int lua_tovector2(lua_State* L, int idx, float out[2]) {
  StkId o = index2addr(L, idx);
  if (!ttisvector2(o)) return 0;
  out[0] = o->value_.v[0];
  out[1] = o->value_.v[1];
  return 1;
}

int lua_tovector3(lua_State* L, int idx, float out[3]) {
  StkId o = index2addr(L, idx);
  if (!ttisvector3(o)) return 0;
  out[0] = o->value_.v[0];
  out[1] = o->value_.v[1];
  out[2] = o->value_.v[2];
  return 1;
}

int lua_gcpaused(lua_State* L) { return G(L)->gcstate == GCSpause; }

int lua_iscfunction(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return ttislcf(o) || ttisCclosure(o);
}

int lua_isuserdata(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return ttisfulluserdata(o) || ttislightuserdata(o);
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttislcf(o)) return fvalue(o);
  if (ttisCclosure(o)) return clCvalue(o)->f;
  return nullptr;
}

size_t lua_stringtonumber(lua_State* L, const char* s) {
  // The number is written straight into the free slot at the top and becomes a push only on
  // success. The returned size includes the terminator, so "10" gives 3.
  size_t sz = luaO_str2num(s, L->top);
  if (sz != 0) api_incr_top(L);
  return sz;
}

int lua_rawgetp(lua_State* L, int idx, const void* p) {
  lua_lock(L);
  StkId t = index2addr(L, idx);
  setobj(L->top, luaH_getpinline(hvalue(t), p));
  api_incr_top(L);
  return ttnov(L->top - 1);
}

int lua_rawgetp2(lua_State* L, int idx, const void* p, const void* q) {
  lua_lock(L);
  // The inner table is used directly and not pushed. If it is missing or not a table, the result
  // is nil, but the outer value must be a table.
  const TValue* inner = luaH_getpinline(hvalue(index2addr(L, idx)), p);
  if (ttistable(inner)) setobj(L->top, luaH_getpinline(hvalue(inner), q));
  else setnilvalue(L->top);
  api_incr_top(L);
  return ttnov(L->top - 1);
}

int lua_methodentry(lua_State* L, void** object) {
  StkId first = L->ci->func + 1;
  StkId top = L->top;
  void* o = nullptr;
  if (first < top) {
    // A full userdata must begin with the object pointer, so its block needs at least
    // sizeof(void*) bytes; a light userdata is the pointer itself. Any other first argument, or
    // none, gives null.
    if (ttisfulluserdata(first)) std::memcpy(&o, getudatamem(uvalue(first)), sizeof o);
    else if (ttislightuserdata(first)) o = pvalue(first);
  }
  *object = o;
  return luaE_methodcount(L, first, top);
}

int lua_methodentrykeyed(lua_State* L, const void* key, void** object, int* keyed) {
  return lua_methodentrykeyedinline(L, key, object, keyed);
}

// Returns 0 for a value without a metatable, 1 when the metatable lacks the mark and 2 when it has
// it. The payload is set independently of this, for full userdata only.
int lua_metamarkp(lua_State* L, int idx, const void* p, void** payload) {
  const TValue* o = index2addr(L, idx);
  *payload = ttisfulluserdata(o) ? getudatamem(uvalue(o)) : nullptr;
  Table* mt = luaT_metatableof(L, o);
  if (mt == nullptr) return 0;
  return luaH_marktrue(mt, p) ? 2 : 1;
}

void lua_rawsetp(lua_State* L, int idx, const void* p) {
  lua_lock(L);
  StkId o = index2addr(L, idx);
  Table* t = hvalue(o);
  TValue k;
  setpvalue(&k, const_cast<void*>(p));
  TValue* slot = luaH_set(L, t, &k);
  setobj(slot, L->top - 1);
  invalidateTMcache(t);
  luaC_barrierback(L, t, L->top - 1);
  L->top--;
}

int lua_getuservalue(lua_State* L, int idx) {
  lua_lock(L);
  StkId o = index2addr(L, idx);
  getuservalue(uvalue(o), L->top);
  api_incr_top(L);
  return ttnov(L->top - 1);
}

void lua_setuservalue(lua_State* L, int idx) {
  lua_lock(L);
  StkId o = index2addr(L, idx);
  setuservalue(uvalue(o), L->top - 1);
  // The userdata may already have been marked in this cycle, so its new reference has to be
  // reported to the collector.
  luaC_barrier(L, gcvalue(o), L->top - 1);
  L->top--;
}

namespace {
// The value slot of upvalue n of the closure at fi, with its owner for the barrier; null when absent.
const char* aux_upvalue(StkId fi, int n, TValue** val, CClosure** owner, UpVal** uv) {
  if (ttisCclosure(fi)) {
    CClosure* f = clCvalue(fi);
    if (n < 1 || n > f->nupvalues) return nullptr;
    *val = &f->upvalue[n - 1];
    // Owner is set only for C closures and uv only for Lua closures, which tells lua_setupvalue
    // which barrier applies.
    if (owner) *owner = f;
    return "";
  }
  if (ttisLclosure(fi)) {
    LClosure* f = clLvalue(fi);
    Proto* p = f->p;
    if (n < 1 || n > p->sizeupvalues || f->upvals[n - 1] == nullptr) return nullptr;
    *val = f->upvals[n - 1]->v;
    if (uv) *uv = f->upvals[n - 1];
    TString* name = p->upvalues[n - 1].name;
    return name == nullptr ? "(*no name)" : getstr(name);
  }
  return nullptr;
}
}  // namespace

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  lua_lock(L);
  StkId fi = index2addr(L, funcindex);
  TValue* val = nullptr;
  CClosure* owner = nullptr;
  UpVal* uv = nullptr;
  const char* name = aux_upvalue(fi, n, &val, &owner, &uv);
  if (name) {
    // The value is popped only when the upvalue exists; on a null return it stays on the stack.
    // The slot just above the new top still holds it for the copy and the barrier.
    L->top--;
    setobj(val, L->top);
    if (owner) luaC_barrier(L, obj2gco(owner), L->top);
    else if (uv) luaC_upvalbarrier(L, uv);
  }
  return name;
}

namespace {
// Performs no checks: the index must hold a Lua closure and n must lie between 1 and its number of
// upvalues.
UpVal** getupvalref(lua_State* L, int fidx, int n) {
  StkId fi = index2addr(L, fidx);
  LClosure* f = clLvalue(fi);
  return &f->upvals[n - 1];
}
}  // namespace

// Lua closures that share a variable share its UpVal and so return the same id. A C closure's
// upvalues belong to it alone, so the slot address serves as the id.
void* lua_upvalueid(lua_State* L, int fidx, int n) {
  StkId fi = index2addr(L, fidx);
  switch (ttype(fi)) {
    case LUA_TLCL: return *getupvalref(L, fidx, n);
    case LUA_TCCL: return &clCvalue(fi)->upvalue[n - 1];
    default: return nullptr;
  }
}

void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2) {
  UpVal** up1 = getupvalref(L, fidx1, n1);
  UpVal** up2 = getupvalref(L, fidx2, n2);
  // Without this exit, dropping the count on a shared upvalue could free the very object that is
  // about to be assigned.
  if (*up1 == *up2) return;
  luaC_upvdeccount(L, *up1);
  *up1 = *up2;
  (*up1)->refcount++;
  // An open upvalue still refers to a stack slot, so it is flagged for the collector to revisit;
  // the barrier after it handles closed ones.
  if (upisopen(*up1)) (*up1)->u.open.touched = 1;
  luaC_upvalbarrier(L, *up1);
}

}  // namespace Kestro::Lua
