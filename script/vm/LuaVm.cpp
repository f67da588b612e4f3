// The interpreter loop and the operator semantics (arithmetic with vectors, comparison, equality,
// concatenation, length, indexing). One file by design: the loop and its helpers must inline together.
// Invariant: 'base' is re-read after every operation that can move the stack (Protect).
#include "script/vm/LuaVm.h"

#include <cmath>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaOpcodes.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaTagMethods.h"

namespace Kestro::Lua {

constexpr lua_Integer LUA_MAXINTEGER = INT64_MAX;
constexpr lua_Integer LUA_MININTEGER = INT64_MIN;
constexpr float kTwoTo63 = 9223372036854775808.0f;

int luaV_tonumber_(lua_State*, const TValue* obj, lua_Number* n) {
  TValue v;
  if (cvt2num(obj) && luaO_str2num(svalue(obj), &v) == vslen(obj) + 1) {
    *n = nvalue(&v);
    return 1;
  }
  return 0;
}

int luaV_tointeger(const TValue* obj, lua_Integer* p, int mode) {
  TValue v;
  for (;;) {
    if (ttisfloat(obj)) {
      lua_Number n = fltvalue(obj);
      lua_Number f = std::floor(n);
      if (n != f) {
        if (mode == 0) return 0;
        if (mode > 1) f += 1;
      }
      if (f >= -kTwoTo63 && f < kTwoTo63) {
        *p = static_cast<lua_Integer>(f);
        return 1;
      }
      return 0;
    }
    if (ttisinteger(obj)) {
      *p = ivalue(obj);
      return 1;
    }
    if (cvt2num(obj) && luaO_str2num(svalue(obj), &v) == vslen(obj) + 1) {
      obj = &v;
      continue;
    }
    return 0;
  }
}

// Integer 'for' limit: clipped to the integer range; 'stopnow' when the loop must not run.
static int forlimit(lua_State* L, const TValue* obj, lua_Integer* p, lua_Integer step, int* stopnow) {
  *stopnow = 0;
  if (!luaV_tointeger(obj, p, step < 0 ? 2 : 1)) {
    lua_Number n;
    if (!tonumber(L, obj, &n)) return 0;
    if (n > 0) {
      *p = LUA_MAXINTEGER;
      if (step < 0) *stopnow = 1;
    } else {
      *p = LUA_MININTEGER;
      if (step >= 0) *stopnow = 1;
    }
  }
  return 1;
}

// Iterations of an integer loop from init to limit by step, as an unsigned quotient so that no
// intermediate index can overflow. 2^64 iterations (step 1 across the whole range) saturate to
// 2^64 - 1, and a zero step runs "forever" when the loop runs at all: neither can end in practice.
static lua_Unsigned forcount(lua_Integer init, lua_Integer limit, lua_Integer step) {
  if (step > 0 ? init > limit : init < limit) return 0;
  if (step == 0) return ~static_cast<lua_Unsigned>(0);
  lua_Unsigned span = step > 0 ? static_cast<lua_Unsigned>(limit) - static_cast<lua_Unsigned>(init)
                               : static_cast<lua_Unsigned>(init) - static_cast<lua_Unsigned>(limit);
  // |step| without overflow for LUA_MININTEGER.
  lua_Unsigned ustep = step > 0 ? static_cast<lua_Unsigned>(step) : static_cast<lua_Unsigned>(-(step + 1)) + 1u;
  lua_Unsigned q = span / ustep;
  return q == ~static_cast<lua_Unsigned>(0) ? q : q + 1;
}

// Field names are nearly always interned constants: look them up without the key-type dispatch.
static inline const TValue* fastget(Table* h, const TValue* key) {
  return ttisshrstring(key) ? luaH_getshortstr(h, tsvalue(key)) : luaH_get(h, key);
}

void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(t)) {
      Table* h = hvalue(t);
      const TValue* res = fastget(h, key);
      if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
        setobj(val, res);
        return;
      }
    } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
      luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      luaT_callTM(L, tm, t, key, val, 1);
      return;
    }
    t = tm;
  }
  luaG_runerror(L, "gettable chain too long; possible loop");
}

void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(t)) {
      Table* h = hvalue(t);
      const TValue* oldval = luaH_get(h, key);
      if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        TValue* cell = oldval != luaO_nilobject() ? const_cast<TValue*>(oldval) : luaH_newkey(L, h, key);
        setobj(cell, val);
        invalidateTMcache(h);
        luaC_barrierback(L, h, val);
        return;
      }
    } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
      luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      luaT_callTM(L, tm, t, key, val, 0);
      return;
    }
    t = tm;
  }
  luaG_runerror(L, "settable chain too long; possible loop");
}

// String order by the locale's collation, segment by segment across embedded zeros.
static int l_strcmp(const TString* ls, const TString* rs) {
  const char* l = getstr(ls);
  size_t ll = tsslen(ls);
  const char* r = getstr(rs);
  size_t lr = tsslen(rs);
  for (;;) {
    int temp = std::strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = std::strlen(l);
    if (len == lr) return (len == ll) ? 0 : 1;
    if (len == ll) return -1;
    len++;
    l += len; ll -= len; r += len; lr -= len;
  }
}

static int LTintfloat(lua_Integer i, lua_Number f) {
  if (-(1 << 24) <= i && i <= (1 << 24)) return static_cast<lua_Number>(i) < f;
  if (f >= kTwoTo63) return 1;
  if (f > -kTwoTo63) return i < static_cast<lua_Integer>(f);
  return 0;
}

static int LEintfloat(lua_Integer i, lua_Number f) {
  if (-(1 << 24) <= i && i <= (1 << 24)) return static_cast<lua_Number>(i) <= f;
  if (f >= kTwoTo63) return 1;
  if (f >= -kTwoTo63) return i <= static_cast<lua_Integer>(f);
  return 0;
}

static int LTnum(const TValue* l, const TValue* r) {
  if (ttisinteger(l)) {
    lua_Integer li = ivalue(l);
    return ttisinteger(r) ? li < ivalue(r) : LTintfloat(li, fltvalue(r));
  }
  lua_Number lf = fltvalue(l);
  if (ttisfloat(r)) return lf < fltvalue(r);
  if (std::isnan(lf)) return 0;
  return !LEintfloat(ivalue(r), lf);
}

static int LEnum(const TValue* l, const TValue* r) {
  if (ttisinteger(l)) {
    lua_Integer li = ivalue(l);
    return ttisinteger(r) ? li <= ivalue(r) : LEintfloat(li, fltvalue(r));
  }
  lua_Number lf = fltvalue(l);
  if (ttisfloat(r)) return lf <= fltvalue(r);
  if (std::isnan(lf)) return 0;
  return !LTintfloat(ivalue(r), lf);
}

int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r) {
  if (ttisnumber(l) && ttisnumber(r)) return LTnum(l, r);
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
  int res = luaT_callorderTM(L, l, r, TM_LT);
  if (res < 0) luaG_ordererror(L, l, r);
  return res;
}

int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r) {
  if (ttisnumber(l) && ttisnumber(r)) return LEnum(l, r);
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
  int res = luaT_callorderTM(L, l, r, TM_LE);
  if (res >= 0) return res;
  L->ci->callstatus |= CIST_LEQ;  // a yield inside must negate the result when resumed
  res = luaT_callorderTM(L, r, l, TM_LT);
  L->ci->callstatus ^= CIST_LEQ;
  if (res < 0) luaG_ordererror(L, l, r);
  return !res;
}

int luaV_equalobj(lua_State* L, const TValue* t1, const TValue* t2) {
  const TValue* tm;
  if (ttype(t1) != ttype(t2)) {
    if (ttnov(t1) != ttnov(t2) || ttnov(t1) != LUA_TNUMBER) return 0;
    lua_Integer i1, i2;
    return tointeger(t1, &i1) && tointeger(t2, &i2) && i1 == i2;
  }
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMINT: return ivalue(t1) == ivalue(t2);
    case LUA_TNUMFLT: return fltvalue(t1) == fltvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF: return fvalue(t1) == fvalue(t2);
    case LUA_TVECTOR2: return t1->value_.v[0] == t2->value_.v[0] && t1->value_.v[1] == t2->value_.v[1];
    case LUA_TVECTOR3:
      return t1->value_.v[0] == t2->value_.v[0] && t1->value_.v[1] == t2->value_.v[1] &&
             t1->value_.v[2] == t2->value_.v[2];
    case LUA_TSHRSTR: return tsvalue(t1) == tsvalue(t2);
    case LUA_TLNGSTR: return luaS_eqlngstr(tsvalue(t1), tsvalue(t2));
    case LUA_TUSERDATA:
      if (uvalue(t1) == uvalue(t2)) return 1;
      if (L == nullptr) return 0;
      tm = fasttm(L, uvalue(t1)->metatable, TM_EQ);
      if (tm == nullptr) tm = fasttm(L, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_TTABLE:
      if (hvalue(t1) == hvalue(t2)) return 1;
      if (L == nullptr) return 0;
      tm = fasttm(L, hvalue(t1)->metatable, TM_EQ);
      if (tm == nullptr) tm = fasttm(L, hvalue(t2)->metatable, TM_EQ);
      break;
    default: return gcvalue(t1) == gcvalue(t2);
  }
  if (tm == nullptr) return 0;
  luaT_callTM(L, tm, t1, t2, L->top, 1);
  return !l_isfalse(L->top);
}

static bool tostringinplace(lua_State* L, StkId o) {
  if (ttisstring(o)) return true;
  if (cvt2str(o)) {
    luaO_tostring(L, o);
    return true;
  }
  return false;
}
static bool isemptystr(const TValue* o) { return ttisshrstring(o) && tsvalue(o)->shrlen == 0; }

void luaV_concat(lua_State* L, int total) {
  do {
    StkId top = L->top;
    int n = 2;
    if (!(ttisstring(top - 2) || cvt2str(top - 2)) || !tostringinplace(L, top - 1)) {
      luaT_trybinTM(L, top - 2, top - 1, top - 2, TM_CONCAT);
    } else if (isemptystr(top - 1)) {
      tostringinplace(L, top - 2);
    } else if (isemptystr(top - 2)) {
      setobj(top - 2, top - 1);
    } else {
      size_t tl = vslen(top - 1);
      for (n = 1; n < total && tostringinplace(L, top - n - 1); n++) {
        size_t l = vslen(top - n - 1);
        if (l >= static_cast<size_t>(INT64_MAX) - tl) luaG_runerror(L, "string length overflow");
        tl += l;
      }
      char* buffer = luaZ_openspace(L, &G(L)->buff, tl);
      tl = 0;
      for (int i = n; i > 0; i--) {
        size_t l = vslen(top - i);
        std::memcpy(buffer + tl, svalue(top - i), l);
        tl += l;
      }
      setsvalue(top - n, luaS_newlstr(L, buffer, tl));
    }
    total -= n - 1;
    L->top -= n - 1;
  } while (total > 1);
}

void luaV_objlen(lua_State* L, StkId ra, const TValue* rb) {
  const TValue* tm;
  switch (ttype(rb)) {
    case LUA_TTABLE: {
      Table* h = hvalue(rb);
      tm = fasttm(L, h->metatable, TM_LEN);
      if (tm) break;
      setivalue(ra, static_cast<lua_Integer>(luaH_getn(h)));
      return;
    }
    case LUA_TSHRSTR: setivalue(ra, tsvalue(rb)->shrlen); return;
    case LUA_TLNGSTR: setivalue(ra, static_cast<lua_Integer>(tsvalue(rb)->u.lnglen)); return;
    default:
      tm = luaT_gettmbyobj(L, rb, TM_LEN);
      if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
      break;
  }
  luaT_callTM(L, tm, rb, rb, ra, 1);
}

lua_Integer luaV_div(lua_State* L, lua_Integer m, lua_Integer n) {
  if (static_cast<lua_Unsigned>(n) + 1u <= 1u) {  // n is 0 or -1
    if (n == 0) luaG_runerror(L, "attempt to divide by zero");
    return static_cast<lua_Integer>(0u - static_cast<lua_Unsigned>(m));
  }
  lua_Integer q = m / n;
  if ((m ^ n) < 0 && m % n != 0) q -= 1;
  return q;
}

lua_Integer luaV_mod(lua_State* L, lua_Integer m, lua_Integer n) {
  if (static_cast<lua_Unsigned>(n) + 1u <= 1u) {
    if (n == 0) luaG_runerror(L, "attempt to perform 'n%%0'");
    return 0;
  }
  lua_Integer r = m % n;
  if (r != 0 && (m ^ n) < 0) r += n;
  return r;
}

lua_Integer luaV_shiftl(lua_Integer x, lua_Integer y) {
  if (y < 0) {
    if (y <= -64) return 0;
    return static_cast<lua_Integer>(static_cast<lua_Unsigned>(x) >> (-y));
  }
  if (y >= 64) return 0;
  return static_cast<lua_Integer>(static_cast<lua_Unsigned>(x) << y);
}

static LClosure* getcached(Proto* p, UpVal** encup, StkId base) {
  LClosure* c = p->cache;
  if (c != nullptr) {
    Upvaldesc* uv = p->upvalues;
    for (int i = 0; i < p->sizeupvalues; i++) {
      TValue* v = uv[i].instack ? base + uv[i].idx : encup[uv[i].idx]->v;
      if (c->upvals[i] == nullptr || c->upvals[i]->v != v) return nullptr;
    }
  }
  return c;
}

static void pushclosure(lua_State* L, Proto* p, UpVal** encup, StkId base, StkId ra) {
  int nup = p->sizeupvalues;
  Upvaldesc* uv = p->upvalues;
  LClosure* ncl = luaF_newLclosure(L, nup);
  ncl->p = p;
  setclLvalue(ra, ncl);
  for (int i = 0; i < nup; i++) {
    if (uv[i].instack) ncl->upvals[i] = luaF_findupval(L, base + uv[i].idx);
    else ncl->upvals[i] = encup[uv[i].idx];
    ncl->upvals[i]->refcount++;
  }
  if (!isblack(obj2gco(p))) p->cache = ncl;
}

void luaV_finishOp(lua_State* L) {
  CallInfo* ci = L->ci;
  StkId base = ci->u.l.base;
  Instruction inst = *(ci->u.l.savedpc - 1);
  OpCode op = GET_OPCODE(inst);
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_IDIV: case OP_BAND: case OP_BOR:
    case OP_BXOR: case OP_SHL: case OP_SHR: case OP_MOD: case OP_POW: case OP_UNM: case OP_BNOT:
    case OP_LEN: case OP_GETTABUP: case OP_GETTABLE: case OP_SELF:
      setobj(base + GETARG_A(inst), --L->top);
      break;
    case OP_LE: case OP_LT: case OP_EQ: {
      int res = !l_isfalse(L->top - 1);
      L->top--;
      if (ci->callstatus & CIST_LEQ) {
        ci->callstatus ^= CIST_LEQ;
        res = !res;
      }
      if (res != GETARG_A(inst)) ci->u.l.savedpc++;  // skip the jump
      break;
    }
    case OP_CONCAT: {
      StkId top = L->top - 1;
      int b = GETARG_B(inst);
      int total = static_cast<int>(top - 1 - (base + b));
      setobj(top - 2, top);
      if (total > 1) {
        L->top = top - 1;
        luaV_concat(L, total);
      }
      setobj(ci->u.l.base + GETARG_A(inst), L->top - 1);
      L->top = ci->top;
      break;
    }
    case OP_TFORCALL: L->top = ci->top; break;
    case OP_CALL:
      if (GETARG_C(inst) - 1 >= 0) L->top = ci->top;
      break;
    default: break;
  }
}

namespace {
inline bool samevec(const TValue* a, const TValue* b) { return ttisvector(a) && rttype(a) == rttype(b); }
inline void vecop(TValue* ra, const TValue* a, const TValue* b, int op) {
  float r[3];
  for (int j = 0; j < 3; j++) {
    float x = a->value_.v[j], y = b->value_.v[j];
    r[j] = op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : x / y;
  }
  int tag = rttype(a);
  if (tag == LUA_TVECTOR2) setvec2value(ra, r[0], r[1]);
  else setvec3value(ra, r[0], r[1], r[2]);
}
inline void vecscale(TValue* ra, const TValue* v, lua_Number s, bool divide) {
  float r[3];
  for (int j = 0; j < 3; j++) r[j] = divide ? v->value_.v[j] / s : v->value_.v[j] * s;
  if (ttisvector2(v)) setvec2value(ra, r[0], r[1]);
  else setvec3value(ra, r[0], r[1], r[2]);
}
inline lua_Integer iadd(lua_Integer a, lua_Integer b) { return static_cast<lua_Integer>(static_cast<lua_Unsigned>(a) + static_cast<lua_Unsigned>(b)); }
inline lua_Integer isub(lua_Integer a, lua_Integer b) { return static_cast<lua_Integer>(static_cast<lua_Unsigned>(a) - static_cast<lua_Unsigned>(b)); }
inline lua_Integer imul(lua_Integer a, lua_Integer b) { return static_cast<lua_Integer>(static_cast<lua_Unsigned>(a) * static_cast<lua_Unsigned>(b)); }

// Both operands in [0, 2^32): the 32-bit divide gives the floored result directly and is much
// cheaper than the 64-bit one. Other operands (and the error cases) take luaV_mod / luaV_div.
inline bool smallnonneg(lua_Integer m, lua_Integer n) {
  return ((static_cast<lua_Unsigned>(m) | static_cast<lua_Unsigned>(n)) >> 32) == 0 && n != 0;
}

// Raw lookup that walks a chain of tables given as "__index" values; returns nullptr when the
// chain meets a function, a non-table or its step limit, so that luaV_gettable redoes it whole.
__attribute__((always_inline)) inline const TValue* chainget(lua_State* L, Table* h, const TValue* key) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* res = ttisshrstring(key) ? luaH_getshortstrinline(h, tsvalue(key))
                        : ttisinteger(key)   ? luaH_getintinline(h, ivalue(key))
                                             : luaH_get(h, key);
    if (!ttisnil(res)) return res;
    Table* mt = h->metatable;
    if (mt == nullptr || (mt->flags & (1u << TM_INDEX))) return res;
    const TValue* tm = luaH_getshortstrinline(mt, G(L)->tmname[TM_INDEX]);
    if (ttisnil(tm)) {
      mt->flags |= static_cast<lu_byte>(1u << TM_INDEX);
      return res;
    }
    if (!ttistable(tm)) return nullptr;
    h = hvalue(tm);
  }
  return nullptr;
}

// The function value a call of forwarding closure 'fcl' reaches, with its native function in
// 'f', when the call may skip dispatching the closure's instructions: the stack holds the whole
// call ('nargs' arguments) without growing. Null otherwise. The caller has run the collector
// check that opens the dispatched call and has then seen forwarding on and no hook set.
__attribute__((always_inline)) inline const TValue* forwardtarget(lua_State* L, const LClosure* fcl, int nargs,
                                                                  lua_CFunction* f) {
  const Proto* p = fcl->p;
  // Room as the dispatched call checks it: the variable arguments above the frame, and the
  // larger of the frame and the tail call's need (Proto::fwdroom).
  const int nvar = nargs > p->numparams ? nargs - p->numparams : 0;
  // The free slots compared in bytes: the same test as counting them, without the division.
  const ptrdiff_t freeBytes = reinterpret_cast<const char*>(L->stack_last) - reinterpret_cast<const char*>(L->top);
  if (freeBytes <= static_cast<ptrdiff_t>(nvar + p->fwdroom) * static_cast<ptrdiff_t>(sizeof(TValue))) return nullptr;
  const TValue* target = fcl->upvals[p->fwdfunction]->v;
  if (ttislcf(target)) *f = fvalue(target);
  else if (ttisCclosure(target)) *f = clCvalue(target)->f;
  else return nullptr;
  return target;
}

// Runs a call of a forwarding closure as its instructions would: the frame with the variable
// arguments adjusted, the two upvalues and the variable arguments in its registers, its saved pc
// past the tail call while 'f' runs, then its return into the caller's slots. Every stack slot,
// frame and saved pc matches the dispatched call at every point the native code, an error, a
// yield or the collector can observe. Returns the result of the return's luaD_poscall, or -1
// when a hook was set during the native call: the closure's frame is then the current one,
// stopped after its tail call, for the interpreter to resume. 'settled': the caller found the
// collector's debt paid without running a step, so only a new call record can have changed it.
// 'target' and 'f' are forwardtarget's answer for this call of 'nargs' arguments.
__attribute__((always_inline)) inline int forwardcall(lua_State* L, StkId func, const TValue* target,
                                                      lua_CFunction f, int nargs, int nresults, bool settled) {
  const LClosure* fcl = clLvalue(func);
  const Proto* p = fcl->p;
  const int np = p->numparams;
  StkId base = L->top;  // as adjust_varargs: the fixed parameters move above the arguments
  if (np != 0) {        // the engine's wrappers take only variable arguments
    int i = 0;
    for (; i < np && i < nargs; i++) {
      setobj(L->top++, func + 1 + i);
      setnilvalue(func + 1 + i);
    }
    for (; i < np; i++) setnilvalue(L->top++);
  }
  const bool grew = L->ci->next == nullptr;
  CallInfo* fci = luaD_pushluaframe(L, func, base, p, nresults);
  G(L)->forwardedcalls++;
  StkId ra = base + np;
  setobj(ra, target);
  setobj(ra + 1, fcl->upvals[p->fwdfirst]->v);
  const int nvar = nargs > np ? nargs - np : 0;
  for (int j = 0; j < nvar; j++) setobj(ra + 2 + j, base - nvar + j);
  L->top = ra + 2 + nvar;
  fci->u.l.savedpc = p->code + 4;
  // The dispatched tail call runs the collector check here: the frame above may have cost memory.
  // Otherwise nothing ran since the caller's checks: no hook, and the room forwardtarget found
  // holds the native call's minimum.
  if (!(settled && !grew) && !luaD_precallisplain(L, LUA_MINSTACK)) {
    luaD_precall(L, ra, LUA_MULTRET);
    if (L->hookmask) return -1;
    fci->u.l.savedpc = p->code + 5;
    ra = fci->u.l.base + np;
    return luaD_poscall(L, fci, ra, static_cast<int>(L->top - ra));
  }
  // luaD_callnative (no hook is set), with the native's return and the closure's in one move:
  // the results go straight to the closure's slot. The slots they passed through in between lie
  // above the new top, where nothing reads them.
  CallInfo* nci = fci->next ? fci->next : luaE_extendCI(L);
  L->ci = nci;
  nci->nresults = LUA_MULTRET;
  nci->func = ra;
  nci->top = L->top + LUA_MINSTACK;
  nci->callstatus = 0;
  lua_unlock(L);
  const int n = f(L);
  lua_lock(L);
  if (L->hookmask) {
    luaD_poscall(L, nci, L->top - n, n);
    return -1;
  }
  // The closure's frame ends here, so its return's saved pc is never read.
  L->ci = fci->previous;
  return luaD_moveresults(L, L->top - n, fci->func, n, nresults);
}

// The existing slot for 'key' that a plain store may overwrite (no "__newindex" can apply), or
// nullptr when the store needs luaV_settable.
__attribute__((always_inline)) inline TValue* storeslot(Table* h, const TValue* key) {
  const TValue* slot = ttisshrstring(key) ? luaH_getshortstrinline(h, tsvalue(key))
                       : ttisinteger(key)   ? luaH_getintinline(h, ivalue(key))
                                            : luaH_get(h, key);
  if (slot == luaO_nilobject()) return nullptr;
  if (ttisnil(slot) && h->metatable != nullptr && !(h->metatable->flags & (1u << TM_NEWINDEX))) return nullptr;
  return const_cast<TValue*>(slot);
}

}  // namespace

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))
// The running pc lives in a local; it is stored into the frame before anything that can raise,
// call out, yield or inspect the frame (errors, hooks and tracebacks read the saved pc).
#define savepc() (ci->u.l.savedpc = pc)
#define Protect(x)           \
  {                          \
    savepc();                \
    { x; }                   \
    base = ci->u.l.base;     \
  }
// Collector check, then the lock hook whether or not a step ran: a thread running plain script
// code must still be stamped as the active one.
#define checkGC(L, c)                \
  {                                  \
    if (G(L)->GCdebt > 0) {          \
      L->top = (c);                  \
      savepc();                      \
      luaC_step(L);                  \
      L->top = ci->top;              \
      base = ci->u.l.base;           \
    }                                \
    lua_lock(L);                     \
  }
#define dojump(i, e)                                       \
  {                                                        \
    int a_ = GETARG_A(i);                                  \
    if (a_ != 0) luaF_close(L, base + a_ - 1);             \
    pc += GETARG_sBx(i) + (e);                             \
  }
#define donextjump()          \
  {                           \
    Instruction ni_ = *pc;    \
    dojump(ni_, 1);           \
  }
// Dispatch through a table of label addresses: each handler ends with its own fetch and jump.
#define vmfetch()                                                   \
  {                                                                 \
    i = *pc++;                                                      \
    if (__builtin_expect(L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT), 0)) { \
      savepc();                                                     \
      luaG_traceexec(L);                                            \
      pc = ci->u.l.savedpc;                                         \
      base = ci->u.l.base;                                          \
    }                                                               \
    ra = RA(i);                                                     \
  }
#define vmdispatch() goto* disptab[GET_OPCODE(i)]
#define vmbreak   \
  {               \
    vmfetch();    \
    vmdispatch(); \
  }
#define vmcase(op) L_##op:

void luaV_execute(lua_State* L) {
  // One entry per 6-bit code: the codes past the last instruction land on the error handler.
  static const void* const disptab[64] = {
      &&L_OP_MOVE,     &&L_OP_LOADK,    &&L_OP_LOADKX,   &&L_OP_LOADBOOL, &&L_OP_LOADNIL,  &&L_OP_GETUPVAL,
      &&L_OP_GETTABUP, &&L_OP_GETTABLE, &&L_OP_SETTABUP, &&L_OP_SETUPVAL, &&L_OP_SETTABLE, &&L_OP_NEWTABLE,
      &&L_OP_SELF,     &&L_OP_ADD,      &&L_OP_SUB,      &&L_OP_MUL,      &&L_OP_MOD,      &&L_OP_POW,
      &&L_OP_DIV,      &&L_OP_IDIV,     &&L_OP_BAND,     &&L_OP_BOR,      &&L_OP_BXOR,     &&L_OP_SHL,
      &&L_OP_SHR,      &&L_OP_UNM,      &&L_OP_BNOT,     &&L_OP_NOT,      &&L_OP_LEN,      &&L_OP_CONCAT,
      &&L_OP_JMP,      &&L_OP_EQ,       &&L_OP_LT,       &&L_OP_LE,       &&L_OP_TEST,     &&L_OP_TESTSET,
      &&L_OP_CALL,     &&L_OP_TAILCALL, &&L_OP_RETURN,   &&L_OP_FORLOOP,  &&L_OP_FORPREP,  &&L_OP_TFORCALL,
      &&L_OP_TFORLOOP, &&L_OP_SETLIST,  &&L_OP_CLOSURE,  &&L_OP_VARARG,   &&L_OP_EXTRAARG, &&L_BADOP,
      &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,
      &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP,
      &&L_BADOP,       &&L_BADOP,       &&L_BADOP,       &&L_BADOP};
  static_assert(NUM_OPCODES == 47);
  CallInfo* ci = L->ci;
  LClosure* cl;
  TValue* k;
  StkId base;
  const Instruction* pc;
  Instruction i;
  StkId ra;
  ci->callstatus |= CIST_FRESH;
newframe:
  cl = clLvalue(ci->func);
  k = cl->p->k;
  base = ci->u.l.base;
  pc = ci->u.l.savedpc;
  vmbreak;

  vmcase(OP_MOVE) {
    setobj(ra, RB(i));
    vmbreak;
  }
  vmcase(OP_LOADK) {
    setobj(ra, k + GETARG_Bx(i));
    vmbreak;
  }
  vmcase(OP_LOADKX) {
    setobj(ra, k + GETARG_Ax(*pc++));
    vmbreak;
  }
  vmcase(OP_LOADBOOL) {
    setbvalue(ra, GETARG_B(i) != 0);
    if (GETARG_C(i)) pc++;
    vmbreak;
  }
  vmcase(OP_LOADNIL) {
    int b = GETARG_B(i);
    do setnilvalue(ra++);
    while (b--);
    vmbreak;
  }
  vmcase(OP_GETUPVAL) {
    setobj(ra, cl->upvals[GETARG_B(i)]->v);
    vmbreak;
  }
  vmcase(OP_GETTABUP) {
    TValue* t = cl->upvals[GETARG_B(i)]->v;
    TValue* rc = RKC(i);
    if (ttistable(t) && ttisshrstring(rc)) {
      const TValue* slot = luaH_getshortstrinline(hvalue(t), tsvalue(rc));
      if (!ttisnil(slot)) {
        setobj(ra, slot);
        vmbreak;
      }
    }
    Protect(luaV_gettable(L, t, rc, ra));
    vmbreak;
  }
  vmcase(OP_GETTABLE) {
    TValue* t = RB(i);
    TValue* rc = RKC(i);
    if (ttistable(t)) {
      // A field held by the table itself (the usual case, API wrappers included) is one probe,
      // without setting the chain walk up.
      if (ttisshrstring(rc)) {
        const TValue* own = luaH_getshortstrinline(hvalue(t), tsvalue(rc));
        if (!ttisnil(own)) {
          setobj(ra, own);
          vmbreak;
        }
      }
      const TValue* slot = chainget(L, hvalue(t), rc);
      if (slot != nullptr) {
        setobj(ra, slot);
        vmbreak;
      }
    }
    Protect(luaV_gettable(L, t, rc, ra));
    vmbreak;
  }
  vmcase(OP_SETTABUP) {
    TValue* t = cl->upvals[GETARG_A(i)]->v;
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    if (ttistable(t)) {
      Table* h = hvalue(t);
      TValue* slot = storeslot(h, rb);
      if (slot != nullptr) {
        setobj(slot, rc);
        invalidateTMcache(h);
        luaC_barrierback(L, h, rc);
        vmbreak;
      }
    }
    Protect(luaV_settable(L, t, rb, rc));
    vmbreak;
  }
  vmcase(OP_SETUPVAL) {
    UpVal* uv = cl->upvals[GETARG_B(i)];
    setobj(uv->v, ra);
    luaC_upvalbarrier(L, uv);
    vmbreak;
  }
  vmcase(OP_SETTABLE) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    if (ttistable(ra)) {
      Table* h = hvalue(ra);
      TValue* slot = storeslot(h, rb);
      if (slot != nullptr) {
        setobj(slot, rc);
        invalidateTMcache(h);
        luaC_barrierback(L, h, rc);
        vmbreak;
      }
    }
    Protect(luaV_settable(L, ra, rb, rc));
    vmbreak;
  }
  vmcase(OP_NEWTABLE) {
    int b = GETARG_B(i), c = GETARG_C(i);
    savepc();
    Table* t = luaH_new(L);
    sethvalue(ra, t);
    if (b != 0 || c != 0)
      luaH_resize(L, t, static_cast<unsigned int>(luaO_fb2int(b)), static_cast<unsigned int>(luaO_fb2int(c)));
    checkGC(L, ra + 1);
    vmbreak;
  }
  vmcase(OP_SELF) {
    StkId rb = RB(i);
    TValue* rc = RKC(i);
    setobj(ra + 1, rb);
    if (ttistable(rb)) {
      const TValue* slot = chainget(L, hvalue(rb), rc);
      if (slot != nullptr) {
        setobj(ra, slot);
        vmbreak;
      }
    }
    Protect(luaV_gettable(L, rb, rc, ra));
    vmbreak;
  }
  vmcase(OP_ADD) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb, nc;
    if (ttisinteger(rb) && ttisinteger(rc)) {
      setivalue(ra, iadd(ivalue(rb), ivalue(rc)));
    } else if (ttisfloat(rb) && ttisfloat(rc)) {
      setfltvalue(ra, fltvalue(rb) + fltvalue(rc));
    } else if (samevec(rb, rc)) {
      vecop(ra, rb, rc, 0);
    } else if (tonumber(L, rb, &nb) && tonumber(L, rc, &nc)) {
      setfltvalue(ra, nb + nc);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_ADD));
    }
    vmbreak;
  }
  vmcase(OP_SUB) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb, nc;
    if (ttisinteger(rb) && ttisinteger(rc)) {
      setivalue(ra, isub(ivalue(rb), ivalue(rc)));
    } else if (ttisfloat(rb) && ttisfloat(rc)) {
      setfltvalue(ra, fltvalue(rb) - fltvalue(rc));
    } else if (samevec(rb, rc)) {
      vecop(ra, rb, rc, 1);
    } else if (tonumber(L, rb, &nb) && tonumber(L, rc, &nc)) {
      setfltvalue(ra, nb - nc);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_SUB));
    }
    vmbreak;
  }
  vmcase(OP_MUL) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb = 0, nc = 0;
    if (ttisinteger(rb) && ttisinteger(rc)) {
      setivalue(ra, imul(ivalue(rb), ivalue(rc)));
      vmbreak;
    }
    if (ttisfloat(rb) && ttisfloat(rc)) {
      setfltvalue(ra, fltvalue(rb) * fltvalue(rc));
      vmbreak;
    }
    bool vb = ttisvector(rb), vc = ttisvector(rc);
    if ((!vb && !tonumber(L, rb, &nb)) || (!vc && !tonumber(L, rc, &nc))) {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_MUL));
    } else if (vb && vc) {
      if (rttype(rb) == rttype(rc)) vecop(ra, rb, rc, 2);
      else Protect(luaT_trybinTM(L, rb, rc, ra, TM_MUL));
    } else if (vb) {
      vecscale(ra, rb, nc, false);
    } else if (vc) {
      vecscale(ra, rc, nb, false);
    } else {
      setfltvalue(ra, nb * nc);
    }
    vmbreak;
  }
  vmcase(OP_DIV) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb = 0, nc = 0;
    bool vb = ttisvector(rb), vc = ttisvector(rc);
    if ((!vb && !tonumber(L, rb, &nb)) || (!vc && !tonumber(L, rc, &nc))) {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_DIV));
    } else if (vb && vc) {
      if (rttype(rb) == rttype(rc)) vecop(ra, rb, rc, 3);
      else Protect(luaT_trybinTM(L, rb, rc, ra, TM_DIV));
    } else if (vb) {
      vecscale(ra, rb, nc, true);
    } else if (vc) {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_DIV));
    } else {
      setfltvalue(ra, nb / nc);
    }
    vmbreak;
  }
  vmcase(OP_MOD) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb, nc;
    if (ttisinteger(rb) && ttisinteger(rc)) {
      lua_Integer m = ivalue(rb), n = ivalue(rc);
      if (smallnonneg(m, n)) {
        setivalue(ra, static_cast<lua_Integer>(static_cast<uint32_t>(m) % static_cast<uint32_t>(n)));
      } else {
        savepc();
        setivalue(ra, luaV_mod(L, m, n));
      }
    } else if (tonumber(L, rb, &nb) && tonumber(L, rc, &nc)) {
      TValue a, b;
      setfltvalue(&a, nb);
      setfltvalue(&b, nc);
      luaO_arith(L, LUA_OPMOD, &a, &b, ra);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_MOD));
    }
    vmbreak;
  }
  vmcase(OP_IDIV) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb, nc;
    if (ttisinteger(rb) && ttisinteger(rc)) {
      lua_Integer m = ivalue(rb), n = ivalue(rc);
      if (smallnonneg(m, n)) {
        setivalue(ra, static_cast<lua_Integer>(static_cast<uint32_t>(m) / static_cast<uint32_t>(n)));
      } else {
        savepc();
        setivalue(ra, luaV_div(L, m, n));
      }
    } else if (tonumber(L, rb, &nb) && tonumber(L, rc, &nc)) {
      TValue a, b;
      setfltvalue(&a, nb);
      setfltvalue(&b, nc);
      luaO_arith(L, LUA_OPIDIV, &a, &b, ra);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_IDIV));
    }
    vmbreak;
  }
  vmcase(OP_POW) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Number nb, nc;
    if (tonumber(L, rb, &nb) && tonumber(L, rc, &nc)) {
      TValue a, b;
      setfltvalue(&a, nb);
      setfltvalue(&b, nc);
      luaO_arith(L, LUA_OPPOW, &a, &b, ra);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, TM_POW));
    }
    vmbreak;
  }
  vmcase(OP_BAND)
  vmcase(OP_BOR)
  vmcase(OP_BXOR)
  vmcase(OP_SHL)
  vmcase(OP_SHR) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    lua_Integer ib, ic;
    int op = GET_OPCODE(i) - OP_BAND;
    if (tointeger(rb, &ib) && tointeger(rc, &ic)) {
      lua_Unsigned ub = static_cast<lua_Unsigned>(ib), uc = static_cast<lua_Unsigned>(ic);
      lua_Integer r;
      switch (op) {
        case 0: r = static_cast<lua_Integer>(ub & uc); break;
        case 1: r = static_cast<lua_Integer>(ub | uc); break;
        case 2: r = static_cast<lua_Integer>(ub ^ uc); break;
        case 3: r = luaV_shiftl(ib, ic); break;
        default: r = luaV_shiftl(ib, static_cast<lua_Integer>(0u - uc)); break;
      }
      setivalue(ra, r);
    } else {
      Protect(luaT_trybinTM(L, rb, rc, ra, static_cast<TMS>(TM_BAND + op)));
    }
    vmbreak;
  }
  vmcase(OP_UNM) {
    TValue* rb = RB(i);
    lua_Number nb;
    if (ttisinteger(rb)) setivalue(ra, isub(0, ivalue(rb)));
    else if (ttisfloat(rb)) setfltvalue(ra, -fltvalue(rb));
    else if (ttisvector2(rb)) setvec2value(ra, -rb->value_.v[0], -rb->value_.v[1]);
    else if (ttisvector3(rb)) setvec3value(ra, -rb->value_.v[0], -rb->value_.v[1], -rb->value_.v[2]);
    else if (tonumber(L, rb, &nb)) setfltvalue(ra, -nb);
    else Protect(luaT_trybinTM(L, rb, rb, ra, TM_UNM));
    vmbreak;
  }
  vmcase(OP_BNOT) {
    TValue* rb = RB(i);
    lua_Integer ib;
    if (tointeger(rb, &ib)) setivalue(ra, static_cast<lua_Integer>(~static_cast<lua_Unsigned>(ib)));
    else Protect(luaT_trybinTM(L, rb, rb, ra, TM_BNOT));
    vmbreak;
  }
  vmcase(OP_NOT) {
    setbvalue(ra, l_isfalse(RB(i)));
    vmbreak;
  }
  vmcase(OP_LEN) {
    TValue* rb = RB(i);
    if (ttistable(rb)) {
      Table* h = hvalue(rb);
      if (h->metatable == nullptr || (h->metatable->flags & (1u << TM_LEN))) {
        setivalue(ra, static_cast<lua_Integer>(luaH_getn(h)));
        vmbreak;
      }
    } else if (ttisshrstring(rb)) {
      setivalue(ra, tsvalue(rb)->shrlen);
      vmbreak;
    }
    Protect(luaV_objlen(L, ra, rb));
    vmbreak;
  }
  vmcase(OP_CONCAT) {
    int b = GETARG_B(i), c = GETARG_C(i);
    L->top = base + c + 1;
    Protect(luaV_concat(L, c - b + 1));
    ra = RA(i);
    StkId rb = base + b;
    setobj(ra, rb);
    checkGC(L, (ra >= rb ? ra + 1 : rb));
    L->top = ci->top;
    vmbreak;
  }
  vmcase(OP_JMP) {
    dojump(i, 0);
    vmbreak;
  }
  vmcase(OP_EQ) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    int res;
    if (rttype(rb) == rttype(rc) && ttisinteger(rb)) res = ivalue(rb) == ivalue(rc);
    else if (rttype(rb) == rttype(rc) && ttisshrstring(rb)) res = tsvalue(rb) == tsvalue(rc);
    else if (rttype(rb) != rttype(rc) && !(ttisnumber(rb) && ttisnumber(rc))) res = 0;  // only numbers cross tags
    else Protect(res = luaV_equalobj(L, rb, rc));
    if (res != GETARG_A(i)) pc++;
    else donextjump();
    vmbreak;
  }
  vmcase(OP_LT) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    int res;
    if (ttisinteger(rb) && ttisinteger(rc)) res = ivalue(rb) < ivalue(rc);
    else if (ttisfloat(rb) && ttisfloat(rc)) res = fltvalue(rb) < fltvalue(rc);
    else Protect(res = luaV_lessthan(L, rb, rc));
    if (res != GETARG_A(i)) pc++;
    else donextjump();
    vmbreak;
  }
  vmcase(OP_LE) {
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    int res;
    if (ttisinteger(rb) && ttisinteger(rc)) res = ivalue(rb) <= ivalue(rc);
    else if (ttisfloat(rb) && ttisfloat(rc)) res = fltvalue(rb) <= fltvalue(rc);
    else Protect(res = luaV_lessequal(L, rb, rc));
    if (res != GETARG_A(i)) pc++;
    else donextjump();
    vmbreak;
  }
  vmcase(OP_TEST) {
    if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra)) pc++;
    else donextjump();
    vmbreak;
  }
  vmcase(OP_TESTSET) {
    TValue* rb = RB(i);
    if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) pc++;
    else {
      setobj(ra, rb);
      donextjump();
    }
    vmbreak;
  }
  vmcase(OP_CALL) {
    int b = GETARG_B(i);
    int nresults = GETARG_C(i) - 1;
    if (b != 0) L->top = ra + b;
    savepc();
    // Fast paths for the common callees when luaD_precall's checks have nothing to do.
    if (ttisLclosure(ra)) {
      Proto* p = clLvalue(ra)->p;
      if (p->forwards && G(L)->forwardcalls && !L->hookmask) {
        // The dispatched call's collector check comes first; the call then goes on from there,
        // forwarded while it still may be, else dispatched without a second check.
        const bool collected = G(L)->GCdebt > 0;
        if (collected) {
          ptrdiff_t slot = savestack(L, ra);
          luaC_checkGC(L);
          ra = restorestack(L, slot);
        }
        // A collector step may run finalizers, which may set a hook or turn forwarding off.
        const bool stillForwarding = !collected || (G(L)->forwardcalls && !L->hookmask);
        // The count from the instruction when it has one: the same as the slots up to the top.
        const int nargs = b != 0 ? b - 1 : static_cast<int>(L->top - ra) - 1;
        lua_CFunction f;
        if (const TValue* target = stillForwarding ? forwardtarget(L, clLvalue(ra), nargs, &f) : nullptr) {
          const int done = forwardcall(L, ra, target, f, nargs, nresults, !collected);
          if (done < 0) {
            ci = L->ci;
            goto newframe;
          }
          if (done) L->top = ci->top;
          base = ci->u.l.base;
          vmbreak;
        }
        if (collected) {
          luaD_precallscript(L, ra, nresults);
          ci = L->ci;
          goto newframe;
        }
      }
      if (!p->is_vararg && luaD_precallisplain(L, p->maxstacksize)) {
        for (int n = static_cast<int>(L->top - ra) - 1; n < p->numparams; n++) setnilvalue(L->top++);
        ci = luaD_pushluaframe(L, ra, ra + 1, p, nresults);
        goto newframe;
      }
    } else if ((ttislcf(ra) || ttisCclosure(ra)) && luaD_precallisplain(L, LUA_MINSTACK)) {
      luaD_callnative(L, ra, ttislcf(ra) ? fvalue(ra) : clCvalue(ra)->f, nresults);
      if (nresults >= 0) L->top = ci->top;
      base = ci->u.l.base;
      vmbreak;
    }
    if (luaD_precall(L, ra, nresults)) {
      if (nresults >= 0) L->top = ci->top;
      base = ci->u.l.base;
      vmbreak;
    }
    ci = L->ci;
    goto newframe;
  }
  vmcase(OP_TAILCALL) {
    int b = GETARG_B(i);
    if (b != 0) L->top = ra + b;
    savepc();
    if (luaD_precall(L, ra, LUA_MULTRET)) {
      base = ci->u.l.base;
      vmbreak;
    }
    // Reuse the caller's frame: move the new function and its arguments down onto it.
    CallInfo* nci = L->ci;
    CallInfo* oci = nci->previous;
    StkId nfunc = nci->func;
    StkId ofunc = oci->func;
    StkId lim = nci->u.l.base + clLvalue(nfunc)->p->numparams;
    if (cl->p->sizep > 0) luaF_close(L, oci->u.l.base);
    for (int aux = 0; nfunc + aux < lim; aux++) setobj(ofunc + aux, nfunc + aux);
    oci->u.l.base = ofunc + (nci->u.l.base - nfunc);
    oci->top = L->top = ofunc + (L->top - nfunc);
    oci->u.l.savedpc = nci->u.l.savedpc;
    oci->callstatus |= CIST_TAIL;
    ci = L->ci = oci;
    goto newframe;
  }
  vmcase(OP_RETURN) {
    int b = GETARG_B(i);
    savepc();
    if (cl->p->sizep > 0) luaF_close(L, base);
    int nres = b != 0 ? b - 1 : static_cast<int>(L->top - ra);
    b = luaD_poscall(L, ci, ra, nres);
    if (ci->callstatus & CIST_FRESH) return;
    ci = L->ci;
    if (b) L->top = ci->top;
    goto newframe;
  }
  vmcase(OP_FORLOOP) {
    if (ttisinteger(ra)) {
      // R(A+1) holds the iterations still to run (see forprep): counting down visits exactly
      // init, init + step, ... up to the limit, even when the next index would wrap.
      lua_Unsigned count = static_cast<lua_Unsigned>(ivalue(ra + 1));
      if (count != 0) {
        lua_Integer idx = iadd(ivalue(ra), ivalue(ra + 2));
        setivalue(ra + 1, static_cast<lua_Integer>(count - 1));
        pc += GETARG_sBx(i);
        setivalue(ra, idx);
        setivalue(ra + 3, idx);
      }
    } else {
      lua_Number step = fltvalue(ra + 2);
      lua_Number idx = fltvalue(ra) + step;
      lua_Number limit = fltvalue(ra + 1);
      if ((0 < step) ? (idx <= limit) : (limit <= idx)) {
        pc += GETARG_sBx(i);
        setfltvalue(ra, idx);
        setfltvalue(ra + 3, idx);
      }
    }
    vmbreak;
  }
  vmcase(OP_FORPREP) {
    TValue* init = ra;
    TValue* plimit = ra + 1;
    TValue* pstep = ra + 2;
    lua_Integer ilimit;
    int stopnow;
    savepc();
    if (ttisinteger(init) && ttisinteger(pstep) && forlimit(L, plimit, &ilimit, ivalue(pstep), &stopnow)) {
      lua_Integer initv = stopnow ? 0 : ivalue(init), step = ivalue(pstep);
      setivalue(plimit, static_cast<lua_Integer>(stopnow ? 0 : forcount(initv, ilimit, step)));
      setivalue(init, isub(initv, step));
    } else {
      lua_Number ninit, nlimit, nstep;
      if (!tonumber(L, plimit, &nlimit)) luaG_runerror(L, "'for' limit must be a number");
      setfltvalue(plimit, nlimit);
      if (!tonumber(L, pstep, &nstep)) luaG_runerror(L, "'for' step must be a number");
      setfltvalue(pstep, nstep);
      if (!tonumber(L, init, &ninit)) luaG_runerror(L, "'for' initial value must be a number");
      setfltvalue(init, ninit - nstep);
    }
    pc += GETARG_sBx(i);
    vmbreak;
  }
  vmcase(OP_TFORCALL) {
    StkId cb = ra + 3;
    setobj(cb + 2, ra + 2);
    setobj(cb + 1, ra + 1);
    setobj(cb, ra);
    L->top = cb + 3;
    Protect(luaD_call(L, cb, GETARG_C(i)));
    L->top = ci->top;
    i = *pc++;
    ra = RA(i);
    if (!ttisnil(ra + 1)) {
      setobj(ra, ra + 1);
      pc += GETARG_sBx(i);
    }
    vmbreak;
  }
  vmcase(OP_TFORLOOP) {
    if (!ttisnil(ra + 1)) {
      setobj(ra, ra + 1);
      pc += GETARG_sBx(i);
    }
    vmbreak;
  }
  vmcase(OP_SETLIST) {
    int n = GETARG_B(i);
    int c = GETARG_C(i);
    if (n == 0) n = static_cast<int>(L->top - ra) - 1;
    if (c == 0) c = GETARG_Ax(*pc++);
    savepc();
    Table* h = hvalue(ra);
    unsigned int last = static_cast<unsigned int>((c - 1) * LFIELDS_PER_FLUSH + n);
    if (last > h->sizearray) luaH_resizearray(L, h, last);
    for (; n > 0; n--) {
      TValue* val = ra + n;
      luaH_setint(L, h, last--, val);
      luaC_barrierback(L, h, val);
    }
    L->top = ci->top;
    vmbreak;
  }
  vmcase(OP_CLOSURE) {
    Proto* p = cl->p->p[GETARG_Bx(i)];
    LClosure* ncl = getcached(p, cl->upvals, base);
    savepc();
    if (ncl == nullptr) pushclosure(L, p, cl->upvals, base, ra);
    else setclLvalue(ra, ncl);
    checkGC(L, ra + 1);
    vmbreak;
  }
  vmcase(OP_VARARG) {
    int b = GETARG_B(i) - 1;
    int n = static_cast<int>(base - ci->func) - cl->p->numparams - 1;
    if (n < 0) n = 0;
    if (b < 0) {
      b = n;
      Protect(luaD_checkstack(L, n));
      ra = RA(i);
      L->top = ra + n;
    }
    int j;
    for (j = 0; j < b && j < n; j++) setobj(ra + j, base - n + j);
    for (; j < b; j++) setnilvalue(ra + j);
    vmbreak;
  }
  vmcase(OP_EXTRAARG) { vmbreak; }
L_BADOP:
  savepc();
  luaG_runerror(L, "invalid instruction");
}

}  // namespace Kestro::Lua
