// Calls, the value stack, errors and coroutines. Errors unwind with one internal exception type
// that only luaD_rawrunprotected catches; nothing outside the machine ever sees it.
#include "script/vm/LuaCall.h"

#include <atomic>
#include <cstdlib>

#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaOpcodes.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTagMethods.h"
#include "script/vm/LuaUndump.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

// Runs script and native functions on a lua_State: sets up call frames, resizes the value stack,
// fires hooks, unwinds errors and switches coroutines. A call enters at luaD_call; luaD_precall
// either finishes a native function or leaves a script frame ready for luaV_execute. Errors, and
// yields made by native functions, leave through luaD_throw as a status in the innermost recovery
// record, which luaD_rawrunprotected returns to luaD_pcall or lua_resume. Growth, collection and
// hooks can move the stack, so code that spans them keeps offsets from savestack instead of
// pointers.
struct lua_longjmp {
  lua_longjmp* previous;
  volatile int status;
};

namespace {
// The unwinding exception names the recovery point it is meant for.
struct LuaUnwind {
  lua_longjmp* target;
};
// Written by every new state's lexer start-up (always the same parser), so states created on
// several threads at once store it concurrently: an atomic keeps that race defined.
std::atomic<luaD_TextParser> g_textParser{nullptr};
}  // namespace

void luaD_settextparser(luaD_TextParser parser) { g_textParser.store(parser, std::memory_order_release); }

// Puts the error value at 'oldtop' and ends the stack just after it. LUA_ERRMEM uses a message
// kept in the global state, so reporting lack of memory allocates nothing; the default case reads
// the top slot, which must still hold the error.
void seterrorobj(lua_State* L, int errcode, StkId oldtop) {
  switch (errcode) {
    case LUA_ERRMEM: setsvalue(oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue(oldtop, luaS_newlstr(L, "error in error handling", 23)); break;
    default: setobj(oldtop, L->top - 1); break;
  }
  L->top = oldtop + 1;
}

// Picks the nearest way out: this thread's recovery point, then the main thread's with the error
// value copied over, then the panic function, and abort if that returns. The error left in
// L->status makes lua_resume refuse the thread as dead.
void luaD_throw(lua_State* L, int errcode) {
  if (L->errorJmp) {
    L->errorJmp->status = errcode;
    throw LuaUnwind{L->errorJmp};
  }
  global_State* g = G(L);
  L->status = static_cast<lu_byte>(errcode);
  if (g->mainthread->errorJmp) {
    setobj(g->mainthread->top++, L->top - 1);
    luaD_throw(g->mainthread, errcode);
  }
  if (g->panic) {
    seterrorobj(L, errcode, L->top);
    if (L->ci->top < L->top) L->ci->top = L->top;
    g->panic(L);
  }
  std::abort();
}

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
  // An unwind skips the decrements in luaD_call, so the nesting count is put back from this copy.
  unsigned short oldnCcalls = L->nCcalls;
  lua_longjmp lj;
  lj.status = LUA_OK;
  lj.previous = L->errorJmp;
  L->errorJmp = &lj;
  try {
    f(L, ud);
  } catch (const LuaUnwind& u) {
    if (u.target != &lj) {  // meant for an outer recovery point (another thread's)
      L->errorJmp = lj.previous;
      L->nCcalls = oldnCcalls;
      throw;
    }
  }
  L->errorJmp = lj.previous;
  L->nCcalls = oldnCcalls;
  return lj.status;
}

// Every pointer into the stack moves with it: top, open upvalues and the call records.
static void correctstack(lua_State* L, TValue* oldstack) {
  auto fix = [&](TValue* p) { return L->stack + (p - oldstack); };
  L->top = fix(L->top);
  for (UpVal* up = L->openupval; up != nullptr; up = up->u.open.next) up->v = fix(up->v);
  // Records after L->ci are spares kept for reuse; they need no fix, as a new call fills them in
  // first.
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous) {
    ci->top = fix(ci->top);
    ci->func = fix(ci->func);
    if (isLua(ci)) ci->u.l.base = fix(ci->u.l.base);
  }
}

// Adopts a block that has already been resized. Slots added by growth become nil, and stack_last
// stays EXTRA_STACK slots before the end, a reserve beyond what luaD_checkstack hands out.
static void setstack(lua_State* L, TValue* newstack, int newsize) {
  TValue* oldstack = L->stack;
  L->stack = newstack;
  for (int lim = L->stacksize; lim < newsize; lim++) setnilvalue(L->stack + lim);
  L->stacksize = newsize;
  L->stack_last = L->stack + newsize - EXTRA_STACK;
  correctstack(L, oldstack);
}

void luaD_reallocstack(lua_State* L, int newsize) {
  TValue* newstack = L->stack;
  luaM_reallocvector(L, newstack, static_cast<size_t>(L->stacksize), static_cast<size_t>(newsize));
  setstack(L, newstack, newsize);
}

// Doubles the stack, or grows it to what is needed if that is more. With 40 slots, 30 in use and n
// of 50, doubling gives 80 but 80 + EXTRA_STACK are needed, so the larger number wins. Pointers
// the caller holds into the stack are stale afterwards.
void luaD_growstack(lua_State* L, int n) {
  int size = L->stacksize;
  if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);  // overflow while handling an overflow
  int needed = static_cast<int>(L->top - L->stack) + n + EXTRA_STACK;
  int newsize = 2 * size;
  if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
  if (newsize < needed) newsize = needed;
  if (newsize > LUAI_MAXSTACK) {
    // The room up to ERRORSTACKSIZE lets the error be handled. It also marks the state: a size
    // above LUAI_MAXSTACK makes a second overflow end in LUA_ERRERR above.
    luaD_reallocstack(L, ERRORSTACKSIZE);
    luaG_runerror(L, "stack overflow");
  }
  luaD_reallocstack(L, newsize);
}

static int stackinuse(lua_State* L) {
  StkId lim = L->top;
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
    if (lim < ci->top) lim = ci->top;
  return static_cast<int>(lim - L->stack) + 1;
}

void luaD_shrinkstack(lua_State* L) {
  int inuse = stackinuse(L);
  int goodsize = inuse + (inuse / 8) + 2 * EXTRA_STACK;
  if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
  if (L->stacksize > LUAI_MAXSTACK) luaE_freeCI(L);
  else luaE_shrinkCI(L);
  // The collector shrinks the stacks of threads that are not running, and error recovery shrinks
  // after the error was caught: neither may raise or collect, so a refused shrink keeps the stack.
  TValue* newstack = L->stack;
  if (inuse <= LUAI_MAXSTACK && goodsize < L->stacksize &&
      luaM_tryshrinkvector(L, newstack, static_cast<size_t>(L->stacksize), static_cast<size_t>(goodsize)))
    setstack(L, newstack, goodsize);
}

void luaD_inctop(lua_State* L) {
  luaD_checkstack(L, 1);
  L->top++;
}

void luaD_hook(lua_State* L, int event, int line) {
  lua_Hook hook = L->hook;
  if (hook && L->allowhook) {
    CallInfo* ci = L->ci;
    // Both limits are kept as offsets because the hook may move the stack; restoring them also
    // drops whatever it left there.
    ptrdiff_t top = savestack(L, L->top);
    ptrdiff_t ci_top = savestack(L, ci->top);
    lua_Debug ar;
    ar.event = event;
    ar.currentline = line;
    ar.i_ci = ci;
    luaD_checkstack(L, LUA_MINSTACK);
    if (L->top + LUA_MINSTACK > ci->top) ci->top = L->top + LUA_MINSTACK;
    L->allowhook = 0;
    ci->callstatus |= CIST_HOOKED;
    hook(L, &ar);
    lua_lock(L);
    L->allowhook = 1;
    ci->top = restorestack(L, ci_top);
    L->top = restorestack(L, top);
    ci->callstatus &= static_cast<lu_byte>(~CIST_HOOKED);
  }
}

static void callhook(lua_State* L, CallInfo* ci) {
  int hook = LUA_HOOKCALL;
  ci->u.l.savedpc++;  // hooks see the pc of the instruction after the call
  // The caller's savedpc is already past its call instruction, so one step back finds the opcode
  // that tells a tail call from a plain one.
  if (isLua(ci->previous) && GET_OPCODE(*(ci->previous->u.l.savedpc - 1)) == OP_TAILCALL) {
    ci->callstatus |= CIST_TAIL;
    hook = LUA_HOOKTAILCALL;
  }
  luaD_hook(L, hook, -1);
  ci->u.l.savedpc--;
}

// Copies the fixed parameters above the arguments and leaves the extra ones below the new base.
// For numparams 2 and arguments a, b, c, the old slots become nil, nil, c and base holds a, b.
// Clearing the old slots stops them from keeping a and b alive.
static StkId adjust_varargs(lua_State* L, Proto* p, int actual) {
  int nfixargs = p->numparams;
  StkId fixed = L->top - actual;
  StkId base = L->top;
  int i;
  for (i = 0; i < nfixargs && i < actual; i++) {
    setobj(L->top++, fixed + i);
    setnilvalue(fixed + i);
  }
  for (; i < nfixargs; i++) setnilvalue(L->top++);
  return base;
}

// Turns a call of a non-function into a call of its __call handler: object and arguments shift up
// one slot, the handler takes the object's place, and the object becomes the first argument. The
// caller must have ensured one free slot.
static void tryfuncTM(lua_State* L, StkId func) {
  const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
  if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
  for (StkId p = L->top; p > func; p--) setobj(p, p - 1);
  L->top++;
  setobj(func, tm);
}

// Collector check plus room for n slots; 'func' is re-read because both can move the stack.
static StkId checkstackGCp(lua_State* L, int n, StkId func) {
  ptrdiff_t t = savestack(L, func);
  // The collector runs first because it may shrink this stack and take back room that was checked
  // earlier.
  luaC_checkGC(L);
  luaD_checkstack(L, n);
  return restorestack(L, t);
}

int luaD_precallscript(lua_State* L, StkId func, int nresults) {
  Proto* p = clLvalue(func)->p;
  int n = static_cast<int>(L->top - func) - 1;
  ptrdiff_t t = savestack(L, func);
  luaD_checkstack(L, p->maxstacksize);
  func = restorestack(L, t);
  StkId base;
  if (p->is_vararg) base = adjust_varargs(L, p, n);
  else {
    for (; n < p->numparams; n++) setnilvalue(L->top++);
    base = func + 1;
  }
  CallInfo* ci = luaD_pushluaframe(L, func, base, p, nresults);
  if (L->hookmask & LUA_MASKCALL) callhook(L, ci);
  return 0;
}

// Returns 1 when a native function has already run and left its results, 0 when a script frame is
// ready for luaV_execute. Another value is replaced by its __call handler and tried again;
// tryfuncTM accepts only a function, so that happens at most once.
int luaD_precall(lua_State* L, StkId func, int nresults) {
  lua_CFunction f;
  switch (ttype(func)) {
    case LUA_TCCL: f = clCvalue(func)->f; goto Cfunc;
    case LUA_TLCF:
      f = fvalue(func);
    Cfunc:
      func = checkstackGCp(L, LUA_MINSTACK, func);
      luaD_callnative(L, func, f, nresults);
      return 1;
    case LUA_TLCL: {
      ptrdiff_t t = savestack(L, func);
      luaC_checkGC(L);
      return luaD_precallscript(L, restorestack(L, t), nresults);
    }
    default: {
      func = checkstackGCp(L, 1, func);
      tryfuncTM(L, func);
      return luaD_precall(L, func, nresults);
    }
  }
}

StkId luaD_rethook(lua_State* L, CallInfo* ci, StkId firstResult) {
  if (L->hookmask & LUA_MASKRET) {
    ptrdiff_t fr = savestack(L, firstResult);
    luaD_hook(L, LUA_HOOKRET, -1);
    firstResult = restorestack(L, fr);
  }
  L->oldpc = ci->previous->u.l.savedpc;
  return firstResult;
}

static void stackerror(lua_State* L) {
  // Testing for equality raises the ordinary error at one depth and leaves an eighth more for
  // handling it: were the limit 200, depths 201 to 224 would pass and LUA_ERRERR would start at
  // 225.
  if (L->nCcalls == LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
  else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))) luaD_throw(L, LUA_ERRERR);
}

void luaD_call(lua_State* L, StkId func, int nResults) {
  if (++L->nCcalls >= LUAI_MAXCCALLS) stackerror(L);
  // A script function with fixed parameters, when luaD_precall's checks have nothing to do
  // (native callers' callbacks, timers among them): its frame set up here, as OP_CALL does.
  if (ttisLclosure(func)) {
    const Proto* p = clLvalue(func)->p;
    if (!p->is_vararg && luaD_precallisplain(L, p->maxstacksize)) {
      for (int n = static_cast<int>(L->top - func) - 1; n < p->numparams; n++) setnilvalue(L->top++);
      luaD_pushluaframe(L, func, func + 1, p, nResults);
      luaV_execute(L);
      L->nCcalls--;
      return;
    }
  }
  if (!luaD_precall(L, func, nResults)) luaV_execute(L);
  L->nCcalls--;
}

void luaD_callnoyield(lua_State* L, StkId func, int nResults) {
  L->nny++;
  luaD_call(L, func, nResults);
  L->nny--;
}

// Completes a native frame interrupted by a yield: runs its continuation and returns its results.
static void finishCcall(lua_State* L, int status) {
  CallInfo* ci = L->ci;
  // This frame is a protected call that was interrupted by the yield, so its mark is cleared and
  // the error handler it had replaced comes back.
  if (ci->callstatus & CIST_YPCALL) {
    ci->callstatus &= static_cast<lu_byte>(~CIST_YPCALL);
    L->errfunc = ci->u.c.old_errfunc;
  }
  if (ci->nresults == LUA_MULTRET && ci->top < L->top) ci->top = L->top;
  lua_unlock(L);
  int n = ci->u.c.k(L, status, ci->u.c.ctx);
  lua_lock(L);
  luaD_poscall(L, ci, L->top - n, n);
}

// Runs the suspended frames until only the base one is left. 'ud' carries an error status after
// recover, when the current frame is the protected call whose continuation must receive that
// status.
static void unroll(lua_State* L, void* ud) {
  if (ud != nullptr) finishCcall(L, *static_cast<int*>(ud));
  while (L->ci != &L->base_ci) {
    if (!isLua(L->ci)) finishCcall(L, LUA_YIELD);
    else {
      luaV_finishOp(L);
      luaV_execute(L);
    }
  }
}

static CallInfo* findpcall(lua_State* L) {
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
    if (ci->callstatus & CIST_YPCALL) return ci;
  return nullptr;
}

// Lands a coroutine error in the nearest protected call marked CIST_YPCALL, or returns 0 if there
// is none. Upvalues are closed before seterrorobj overwrites a slot that one of them may still
// point to.
static int recover(lua_State* L, int status) {
  CallInfo* ci = findpcall(L);
  if (ci == nullptr) return 0;
  StkId oldtop = restorestack(L, ci->extra);
  luaF_close(L, oldtop);
  seterrorobj(L, status, oldtop);
  L->ci = ci;
  L->allowhook = ci->callstatus & CIST_OAH;
  L->nny = 0;
  luaD_shrinkstack(L);
  L->errfunc = ci->u.c.old_errfunc;
  return 1;
}

static int resume_error(lua_State* L, const char* msg, int narg) {
  L->top -= narg;
  setsvalue(L->top, luaS_new(L, msg));
  api_incr_top(L);
  return LUA_ERRRUN;
}

static void resume(lua_State* L, void* ud) {
  int n = *static_cast<int*>(ud);
  StkId firstArg = L->top - n;
  CallInfo* ci = L->ci;
  if (L->status == LUA_OK) {
    if (!luaD_precall(L, firstArg - 1, LUA_MULTRET)) luaV_execute(L);
  } else {
    L->status = LUA_OK;
    ci->func = restorestack(L, ci->extra);
    if (isLua(ci)) luaV_execute(L);  // yielded inside a hook
    else {
      if (ci->u.c.k != nullptr) {
        lua_unlock(L);
        n = ci->u.c.k(L, LUA_YIELD, ci->u.c.ctx);
        lua_lock(L);
        firstArg = L->top - n;
      }
      luaD_poscall(L, ci, firstArg, n);
    }
    unroll(L, nullptr);
  }
}

int lua_resume(lua_State* L, lua_State* from, int nargs) {
  unsigned short oldnny = L->nny;
  lua_lock(L);
  if (L->status == LUA_OK) {
    if (L->ci != &L->base_ci) return resume_error(L, "cannot resume non-suspended coroutine", nargs);
  } else if (L->status != LUA_YIELD) {
    return resume_error(L, "cannot resume dead coroutine", nargs);
  }
  // The count goes on from the resumer's, because nested resumes use the same C stack and must
  // share its limit.
  L->nCcalls = from ? static_cast<unsigned short>(from->nCcalls + 1) : 1;
  if (L->nCcalls >= LUAI_MAXCCALLS) {
    L->nCcalls--;
    return resume_error(L, "C stack overflow", nargs);
  }
  L->nny = 0;
  // After recover has placed an error, unroll runs the remaining frames and may fail again. The
  // loop ends with a return, a yield or an error that no protected call takes.
  int status = luaD_rawrunprotected(L, resume, &nargs);
  while (status > LUA_YIELD && recover(L, status)) status = luaD_rawrunprotected(L, unroll, &status);
  if (status > LUA_YIELD) {
    L->status = static_cast<lu_byte>(status);
    seterrorobj(L, status, L->top);
    L->ci->top = L->top;
  }
  L->nny = oldnny;
  L->nCcalls--;
  return status;
}

int lua_isyieldable(lua_State* L) { return L->nny == 0; }

int lua_yieldk(lua_State* L, int nresults, lua_KContext ctx, lua_KFunction k) {
  CallInfo* ci = L->ci;
  lua_lock(L);
  if (L->nny > 0) {
    if (L != G(L)->mainthread) luaG_runerror(L, "attempt to yield across a C-call boundary");
    luaG_runerror(L, "attempt to yield from outside a coroutine");
  }
  L->status = LUA_YIELD;
  ci->extra = savestack(L, ci->func);
  if (!isLua(ci)) {  // inside a hook the hook machinery completes the yield
    ci->u.c.k = k;
    if (k != nullptr) ci->u.c.ctx = ctx;
    // Hides what lies below the yielded values: with nresults 2 and top at slot 9, func moves to
    // slot 6 and the values are 7 and 8. ci->extra keeps the real position, which resume restores.
    ci->func = L->top - nresults - 1;
    luaD_throw(L, LUA_YIELD);
  }
  return 0;
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  CallInfo* old_ci = L->ci;
  lu_byte old_allowhooks = L->allowhook;
  unsigned short old_nny = L->nny;
  ptrdiff_t old_errfunc = L->errfunc;
  L->errfunc = ef;
  int status = luaD_rawrunprotected(L, func, u);
  if (status != LUA_OK) {
    // The frames above old_ci were abandoned without returning, so the call chain, hook permission
    // and yield count are put back by hand.
    StkId oldtop = restorestack(L, old_top);
    luaF_close(L, oldtop);
    seterrorobj(L, status, oldtop);
    L->ci = old_ci;
    L->allowhook = old_allowhooks;
    L->nny = old_nny;
    luaD_shrinkstack(L);
  }
  L->errfunc = old_errfunc;
  return status;
}

namespace {
struct SParser {
  ZIO* z;
  Mbuffer buff;
  const char* mode;
  const char* name;
};
}  // namespace

static void checkmode(lua_State* L, const char* mode, const char* x) {
  if (mode && std::strchr(mode, x[0]) == nullptr) {
    luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
    luaD_throw(L, LUA_ERRSYNTAX);
  }
}

static void f_parser(lua_State* L, void* ud) {
  auto* p = static_cast<SParser*>(ud);
  // The first byte tells binary from text. It is consumed here, so the text parser gets it as an
  // argument.
  int c = zgetc(p->z);
  LClosure* cl;
  if (c == LUA_SIGNATURE[0]) {
    checkmode(L, p->mode, "binary");
    cl = luaU_undump(L, p->z, &p->buff, p->name);
  } else {
    checkmode(L, p->mode, "text");
    const luaD_TextParser parser = g_textParser.load(std::memory_order_acquire);
    if (parser == nullptr) {
      luaO_pushfstring(L, "%s: text chunks need the script compiler", p->name);
      luaD_throw(L, LUA_ERRSYNTAX);
    }
    cl = parser(L, p->z, &p->buff, p->name, c);
  }
  luaF_initupvals(L, cl);
}

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode) {
  SParser p{z, Mbuffer{nullptr, 0, 0}, mode, name};
  // A load cannot be suspended, hence the count. luaD_pcall returns on failure too, so the buffer
  // that loading may have grown is freed either way.
  L->nny++;
  int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
  luaZ_freebuffer(L, &p.buff);
  L->nny--;
  return status;
}

}  // namespace Kestro::Lua
