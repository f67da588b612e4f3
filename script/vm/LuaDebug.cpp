// Debug interface and runtime error messages: names of variables and functions are recovered
// from the instructions that last set a register.
#include "script/vm/LuaDebug.h"

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaOpcodes.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaTagMethods.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

// Answers questions about active functions and raises runtime errors that name the offending
// variable. lua_getstack picks a frame, and lua_getinfo, lua_getlocal and lua_setlocal then read
// it between two calls of swapextra. Variable names come from findsetreg, which scans the bytecode
// for the instruction that last filled a register, and from getobjname, which turns that
// instruction into a kind and a name. The error raisers meet in luaG_runerror and luaG_errormsg,
// while luaG_traceexec separately drives the count and line hooks.
static Proto* ci_proto(CallInfo* ci) { return clLvalue(ci->func)->p; }
// savedpc points at the next instruction, hence the minus 1: savedpc == code + 4 means instruction
// 3 is current.
static int pcRel(const Instruction* pc, const Proto* p) { return static_cast<int>(pc - p->code) - 1; }
// Line of an instruction; -1 without line information (stripped) or outside it.
static int getfuncline(const Proto* f, int pc) {
  return (f->lineinfo != nullptr && pc >= 0 && pc < f->sizelineinfo) ? f->lineinfo[pc] : -1;
}

int luaG_currentpc(CallInfo* ci) { return pcRel(ci->u.l.savedpc, ci_proto(ci)); }
int luaG_currentline(CallInfo* ci) { return getfuncline(ci_proto(ci), luaG_currentpc(ci)); }

// A suspended coroutine keeps its function slot in 'extra'; swap so the frame reads normally.
static void swapextra(lua_State* L) {
  // The swap is its own inverse, so a caller must run it a second time before it returns. The slot
  // is stored as an offset because the stack may be reallocated.
  if (L->status == LUA_YIELD) {
    CallInfo* ci = L->ci;
    StkId temp = ci->func;
    ci->func = restorestack(L, ci->extra);
    ci->extra = savestack(L, temp);
  }
}

void lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
  // Either a null function or an empty mask turns hooks off, and both are cleared together so that
  // they cannot disagree.
  if (func == nullptr || mask == 0) {
    mask = 0;
    func = nullptr;
  }
  if (isLua(L->ci)) L->oldpc = L->ci->u.l.savedpc;
  L->hook = func;
  L->basehookcount = count;
  L->hookcount = count;
  L->hookmask = static_cast<lu_byte>(mask);
}

lua_Hook lua_gethook(lua_State* L) { return L->hook; }
int lua_gethookmask(lua_State* L) { return L->hookmask; }
int lua_gethookcount(lua_State* L) { return L->basehookcount; }

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  if (level < 0) return 0;
  CallInfo* ci;
  // base_ci is the host's level and not a called function. With two calls active, levels 0 and 1
  // succeed, while level 2 ends on base_ci and returns 0.
  for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
  if (level == 0 && ci != &L->base_ci) {
    // Only the pointer is kept, so ar is usable only while this call stays active.
    ar->i_ci = ci;
    return 1;
  }
  return 0;
}

static const char* upvalname(const Proto* p, int uv) {
  if (uv >= p->sizeupvalues) return "?";
  TString* s = p->upvalues[uv].name;
  return s == nullptr ? "?" : getstr(s);
}

// Extra arguments lie between the fixed parameters and base. With 2 parameters and 5 arguments,
// base - func is 6, so n may be 1 to 3 and n = 1 gives func + 3, the third argument.
static const char* findvararg(CallInfo* ci, int n, StkId* pos) {
  int nparams = ci_proto(ci)->numparams;
  if (n >= static_cast<int>(ci->u.l.base - ci->func) - nparams) return nullptr;
  *pos = ci->func + nparams + n;
  return "(*vararg)";
}

static const char* findlocal(lua_State* L, CallInfo* ci, int n, StkId* pos) {
  const char* name = nullptr;
  StkId base;
  if (isLua(ci)) {
    if (n < 0) return findvararg(ci, -n, pos);
    base = ci->u.l.base;
    name = luaF_getlocalname(ci_proto(ci), n, luaG_currentpc(ci));
  } else {
    base = ci->func + 1;
  }
  if (name == nullptr) {
    // A slot without a debug name still counts if it is inside the frame, which ends at the stack
    // top for the running function and at the next frame's function slot for others.
    StkId limit = (ci == L->ci) ? L->top : ci->next->func;
    if (limit - base >= n && n > 0) name = "(*temporary)";
    else return nullptr;
  }
  *pos = base + (n - 1);
  return name;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  lua_lock(L);
  // Without a frame, the function on top of the stack is examined and left there. At pc 0 only its
  // parameters are active, so only they have names.
  if (ar == nullptr) {
    if (!ttisLclosure(L->top - 1)) return nullptr;
    return luaF_getlocalname(clLvalue(L->top - 1)->p, n, 0);
  }
  swapextra(L);
  StkId pos = nullptr;
  const char* name = findlocal(L, ar->i_ci, n, &pos);
  if (name) {
    setobj(L->top, pos);
    api_incr_top(L);
  }
  swapextra(L);
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  lua_lock(L);
  swapextra(L);
  StkId pos = nullptr;
  const char* name = findlocal(L, ar->i_ci, n, &pos);
  // The new value is popped only when a variable was found; otherwise it stays on the stack.
  if (name) {
    setobj(pos, L->top - 1);
    L->top--;
  }
  swapextra(L);
  return name;
}

static void funcinfo(lua_Debug* ar, Closure* cl) {
  if (cl == nullptr || cl->c.tt == LUA_TCCL) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->what = "C";
  } else {
    const Proto* p = cl->l.p;
    ar->source = p->source ? getstr(p->source) : "=?";
    ar->linedefined = p->linedefined;
    ar->lastlinedefined = p->lastlinedefined;
    ar->what = (ar->linedefined == 0) ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

static void collectvalidlines(lua_State* L, Closure* f) {
  if (f == nullptr || f->c.tt == LUA_TCCL) {
    setnilvalue(L->top);
    api_incr_top(L);
    return;
  }
  TValue v;
  const Proto* p = f->l.p;
  Table* t = luaH_new(L);
  // The table must be on the stack before luaH_setint allocates, or a collection could free it.
  sethvalue(L->top, t);
  api_incr_top(L);
  setbvalue(&v, 1);
  for (int i = 0; i < p->sizelineinfo; i++) luaH_setint(L, t, p->lineinfo[i], &v);
}

static const char* getobjname(const Proto* p, int lastpc, int reg, const char** name);

static void kname(const Proto* p, int pc, int c, const char** name) {
  if (ISK(c)) {
    const TValue* kv = &p->k[INDEXK(c)];
    if (ttisstring(kv)) {
      *name = svalue(kv);
      return;
    }
  } else {
    // For t[k] with a local k, this finds the name of the variable, not the key it holds, so the
    // result is replaced by "?".
    const char* what = getobjname(p, pc, c, name);
    if (what && *what == 'c') return;  // a constant string names the key
  }
  *name = "?";
}

// A setter below jmptarget may have been jumped over. With a target of 8, a setter at 6 gives -1
// and one at 8 gives 8.
static int filterpc(int pc, int jmptarget) { return pc < jmptarget ? -1 : pc; }

// Last instruction before 'lastpc' that set 'reg'; a jump over it makes the setter unknown.
static int findsetreg(const Proto* p, int lastpc, int reg) {
  int setreg = -1;
  int jmptarget = 0;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[pc];
    OpCode op = GET_OPCODE(i);
    int a = GETARG_A(i);
    switch (op) {
      case OP_LOADNIL: {
        int b = GETARG_B(i);
        // The range is inclusive: a = 2 and b = 1 clear registers 2 and 3.
        if (a <= reg && reg <= a + b) setreg = filterpc(pc, jmptarget);
        break;
      }
      case OP_TFORCALL:
        if (reg >= a + 2) setreg = filterpc(pc, jmptarget);
        break;
      case OP_CALL:
      case OP_TAILCALL:
        // A call may overwrite everything from its function slot upwards, so it replaces any
        // earlier setter of those registers.
        if (reg >= a) setreg = filterpc(pc, jmptarget);
        break;
      case OP_JMP: {
        // A jump at 4 with offset 3 lands on 8. Backward jumps are ignored, and so are those
        // beyond lastpc, since they pass over lastpc as well.
        int dest = pc + 1 + GETARG_sBx(i);
        if (pc < dest && dest <= lastpc && dest > jmptarget) jmptarget = dest;
        break;
      }
      default:
        if (op < NUM_OPCODES && testAMode(op) && reg == a) setreg = filterpc(pc, jmptarget);
        break;
    }
  }
  return setreg;
}

// A declared local takes precedence over the bytecode; reg + 1 is used because luaF_getlocalname
// counts from 1. A null result means that no name could be worked out.
static const char* getobjname(const Proto* p, int lastpc, int reg, const char** name) {
  *name = luaF_getlocalname(p, reg + 1, lastpc);
  if (*name) return "local";
  int pc = findsetreg(p, lastpc, reg);
  if (pc == -1) return nullptr;
  Instruction i = p->code[pc];
  OpCode op = GET_OPCODE(i);
  switch (op) {
    case OP_MOVE: {
      int b = GETARG_B(i);
      // Only copies from a lower register are followed. The search restarts with the smaller pc as
      // its limit, so the recursion must end.
      if (b < GETARG_A(i)) return getobjname(p, pc, b, name);
      break;
    }
    case OP_GETTABUP:
    case OP_GETTABLE: {
      int t = GETARG_B(i);
      // The name of the table decides the kind: print read through _ENV is a global, while x in
      // t.x is a field.
      const char* vn = (op == OP_GETTABLE) ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
      kname(p, pc, GETARG_C(i), name);
      return (vn && std::strcmp(vn, "_ENV") == 0) ? "global" : "field";
    }
    case OP_GETUPVAL: *name = upvalname(p, GETARG_B(i)); return "upvalue";
    case OP_LOADK:
    case OP_LOADKX: {
      // OP_LOADKX has its constant index in the instruction that follows it; -1 stands for a
      // missing one and fails the range test below.
      int b = (op == OP_LOADK) ? GETARG_Bx(i) : (pc + 1 < p->sizecode ? GETARG_Ax(p->code[pc + 1]) : -1);
      if (b >= 0 && b < p->sizek && ttisstring(&p->k[b])) {
        *name = svalue(&p->k[b]);
        return "constant";
      }
      break;
    }
    case OP_SELF: kname(p, pc, GETARG_C(i), name); return "method";
    default: break;
  }
  return nullptr;
}

// Here ci is the caller: its current instruction shows how the function above it came to be
// called.
static const char* funcnamefromcode(lua_State* L, CallInfo* ci, const char** name) {
  if (ci->callstatus & CIST_HOOKED) {
    *name = "?";
    return "hook";
  }
  const Proto* p = ci_proto(ci);
  int pc = luaG_currentpc(ci);
  Instruction i = p->code[pc];
  TMS tm;
  switch (GET_OPCODE(i)) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL: *name = "for iterator"; return "for iterator";
    case OP_SETTABUP: case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_MOD: case OP_POW: case OP_DIV: case OP_IDIV:
    case OP_BAND: case OP_BOR: case OP_BXOR: case OP_SHL: case OP_SHR:
      // Relies on opcodes and tag methods listing these operators in the same order: OP_ADD + 1
      // must pair with TM_ADD + 1.
      tm = static_cast<TMS>(GET_OPCODE(i) - OP_ADD + TM_ADD);
      break;
    case OP_UNM: tm = TM_UNM; break;
    case OP_BNOT: tm = TM_BNOT; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    default: tm = TM_INDEX; break;
  }
  *name = getstr(G(L)->tmname[tm]);
  return "metamethod";
}

static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name) {
  // A tail call has replaced its caller's frame, so the previous frame's instruction says nothing
  // about it. A C caller has no bytecode to examine.
  if (ci != nullptr && !(ci->callstatus & CIST_TAIL) && ci->previous != nullptr && isLua(ci->previous))
    return funcnamefromcode(L, ci->previous, name);
  return nullptr;
}

static int auxgetinfo(lua_State* L, const char* what, lua_Debug* ar, Closure* f, CallInfo* ci) {
  int status = 1;
  for (; *what; what++) {
    switch (*what) {
      case 'S': funcinfo(ar, f); break;
      case 'l': ar->currentline = (ci && isLua(ci)) ? luaG_currentline(ci) : -1; break;
      case 'u':
        // Both closure kinds share this header field, so it can be read before the kind is tested.
        ar->nups = (f == nullptr) ? 0 : f->c.nupvalues;
        if (f == nullptr || f->c.tt == LUA_TCCL) {
          ar->isvararg = 1;
          ar->nparams = 0;
        } else {
          ar->isvararg = static_cast<char>(f->l.p->is_vararg);
          ar->nparams = f->l.p->numparams;
        }
        break;
      case 't': ar->istailcall = ci ? static_cast<char>((ci->callstatus & CIST_TAIL) != 0) : 0; break;
      case 'n':
        ar->namewhat = getfuncname(L, ci, &ar->name);
        if (ar->namewhat == nullptr) {
          ar->namewhat = "";
          ar->name = nullptr;
        }
        break;
      // Accepted here only to keep status at 1; lua_getinfo handles both, as they push results.
      case 'L':
      case 'f': break;
      // An unknown option makes the result 0 but does not stop the remaining ones from being
      // filled in.
      default: status = 0;
    }
  }
  return status;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  lua_lock(L);
  swapextra(L);
  CallInfo* ci;
  StkId func;
  // The function is popped, yet its slot keeps the value, so func can still be read. With ci null,
  // the call fields get defaults such as currentline -1 and an empty namewhat.
  if (*what == '>') {
    ci = nullptr;
    func = L->top - 1;
    what++;
    L->top--;
  } else {
    ci = ar->i_ci;
    func = ci->func;
  }
  Closure* cl = ttisclosure(func) ? clvalue(func) : nullptr;
  int status = auxgetinfo(L, what, ar, cl, ci);
  if (std::strchr(what, 'f')) {
    setobj(L->top, func);
    api_incr_top(L);
  }
  // The frame is restored before collectvalidlines, which allocates and so may raise an error.
  // With both options, the table ends up above the function.
  swapextra(L);
  if (std::strchr(what, 'L')) collectvalidlines(L, cl);
  return status;
}

static const char* getupvalname(CallInfo* ci, const TValue* o, const char** name) {
  LClosure* c = clLvalue(ci->func);
  for (int i = 0; i < c->nupvalues; i++) {
    // Compares addresses, not values, so an equal value stored elsewhere does not match.
    if (c->upvals[i] != nullptr && c->upvals[i]->v == o) {
      *name = upvalname(c->p, i);
      return "upvalue";
    }
  }
  return nullptr;
}

static bool isinstack(CallInfo* ci, const TValue* o) {
  // Tests slot by slot for equality because o may point outside the stack, where ordering pointers
  // has no guaranteed result.
  for (StkId p = ci->u.l.base; p < ci->top; p++)
    if (o == p) return true;
  return false;
}

// Gives text such as " (local 'x')", or an empty string, so callers can append it unconditionally.
static const char* varinfo(lua_State* L, const TValue* o) {
  const char* name = nullptr;
  CallInfo* ci = L->ci;
  const char* kind = nullptr;
  if (isLua(ci)) {
    kind = getupvalname(ci, o, &name);
    if (!kind && isinstack(ci, o))
      kind = getobjname(ci_proto(ci), luaG_currentpc(ci), static_cast<int>(o - ci->u.l.base), &name);
  }
  return kind ? luaO_pushfstring(L, " (%s '%s')", kind, name) : "";
}

void luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
  const char* t = luaT_objtypename(L, o);
  luaG_runerror(L, "attempt to %s a %s value%s", op, t, varinfo(L, o));
}

void luaG_concaterror(lua_State* L, const TValue* p1, const TValue* p2) {
  // If the first operand could be concatenated, the second must be at fault.
  if (ttisstring(p1) || cvt2str(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

void luaG_opinterror(lua_State* L, const TValue* p1, const TValue* p2, const char* msg) {
  lua_Number temp;
  if (!tonumber(L, p1, &temp)) p2 = p1;  // first operand is wrong
  luaG_typeerror(L, p2, msg);
}

void luaG_tointerror(lua_State* L, const TValue* p1, const TValue* p2) {
  lua_Integer temp;
  // For 2 | 1.5 the first operand converts, so p2 is blamed; for 1.5 | 2 it is p1.
  if (!tointeger(p1, &temp)) p2 = p1;
  luaG_runerror(L, "number%s has no integer representation", varinfo(L, p2));
}

void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
  const char* t1 = luaT_objtypename(L, p1);
  const char* t2 = luaT_objtypename(L, p2);
  if (std::strcmp(t1, t2) == 0) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

const char* luaG_addinfo(lua_State* L, const char* msg, TString* src, int line) {
  char buff[LUA_IDSIZE];
  if (src) luaO_chunkid(buff, getstr(src), LUA_IDSIZE);
  else {
    buff[0] = '?';
    buff[1] = '\0';
  }
  return luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
}

void luaG_errormsg(lua_State* L) {
  // errfunc is a stack offset, with 0 for no handler. The message moves up one slot, the handler
  // takes its place, and the single result of the call becomes the error value.
  if (L->errfunc != 0) {
    StkId errfunc = restorestack(L, L->errfunc);
    setobj(L->top, L->top - 1);
    setobj(L->top - 1, errfunc);
    L->top++;
    luaD_callnoyield(L, L->top - 2, 1);
  }
  luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...) {
  CallInfo* ci = L->ci;
  va_list argp;
  va_start(argp, fmt);
  const char* msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  // Only a Lua function has a line to report, so errors raised from C keep the bare message.
  if (isLua(ci)) luaG_addinfo(L, msg, ci_proto(ci)->source, luaG_currentline(ci));
  luaG_errormsg(L);
}

void luaG_traceexec(lua_State* L) {
  CallInfo* ci = L->ci;
  lu_byte mask = L->hookmask;
  bool counthook = (mask & LUA_MASKCOUNT) && --L->hookcount == 0;
  if (counthook) L->hookcount = L->basehookcount;
  else if (!(mask & LUA_MASKLINE)) return;
  if (ci->callstatus & CIST_HOOKYIELD) {  // re-executing after a yield inside the hook
    ci->callstatus &= static_cast<lu_byte>(~CIST_HOOKYIELD);
    return;
  }
  if (counthook) luaD_hook(L, LUA_HOOKCOUNT, -1);
  if (mask & LUA_MASKLINE) {
    const Proto* p = ci_proto(ci);
    int npc = pcRel(ci->u.l.savedpc, p);
    int newline = getfuncline(p, npc);
    // Fires at function entry, on a backward jump and on a change of line. The second case makes a
    // loop written on one line report each iteration.
    if (npc == 0 || ci->u.l.savedpc <= L->oldpc || newline != getfuncline(p, pcRel(L->oldpc, p)))
      luaD_hook(L, LUA_HOOKLINE, newline);
  }
  L->oldpc = ci->u.l.savedpc;
  if (L->status == LUA_YIELD) {
    // The instruction will be traced again on resume: a count of 1 drops to 0 there, is reset to
    // the full count, and CIST_HOOKYIELD stops the hook from running twice.
    if (counthook) L->hookcount = 1;
    // The instruction has not run yet, so savedpc steps back to fetch it again after the resume.
    ci->u.l.savedpc--;
    ci->callstatus |= CIST_HOOKYIELD;
    ci->func = L->top - 1;
    luaD_throw(L, LUA_YIELD);
  }
}

}  // namespace Kestro::Lua
