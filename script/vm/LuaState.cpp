// Creation and destruction of states and threads, call-record lists and the API stamp.
// Invariant: the main thread and the global state share one block; each thread has 16 host bytes before it.
#include "script/vm/LuaState.h"

#include <atomic>
#include <ctime>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaTagMethods.h"
#include "script/vm/compiler/LuaLexer.h"

namespace Kestro::Lua {

namespace {
// Builds and tears down script states and their threads. lua_newstate takes one block from the
// host allocator, fills in plain fields, and then runs the allocating steps in f_luaopen under
// protection, so that close_state can undo a start that failed halfway. lua_newthread and
// luaE_freethread do the same work for further threads, which share the global state. Because the
// host bytes lie before each lua_State, fromstate must recover the block start before memory is
// given back.
struct LX {
  unsigned char extra_[LUA_EXTRASPACE];
  lua_State l;
};
// The LX has to stay the first member: close_state passes fromstate(L) to the allocator as the
// address of the whole LG.
struct LG {
  LX l;
  global_State g;
};
LX* fromstate(lua_State* L) { return reinterpret_cast<LX*>(reinterpret_cast<unsigned char*>(L) - offsetof(LX, l)); }

const lua_Number kVersion = 503;
}  // namespace

// Process-wide API counter. Several states on several OS threads may race on it; a lost
// increment only affects the stamps, so relaxed atomics keep the race defined without a lock.
std::atomic<uint32_t> g_luaApiCounter{0};

uint32_t lua_apistamp(lua_State* L) {
  uint32_t v;
  std::memcpy(&v, extraspace(L) + 8, sizeof v);
  return v;
}

// Hashes the addresses themselves, not what they point to: a heap block, a stack variable, a data
// object and a function, with the time as hash seed. The buffer holds exactly these four pointers.
static unsigned int makeseed(lua_State* L) {
  char buff[4 * sizeof(size_t)];
  auto h = static_cast<unsigned int>(std::time(nullptr));
  size_t p = 0;
  auto addbuff = [&](const void* addr) {
    std::memcpy(buff + p, &addr, sizeof(addr));
    p += sizeof(addr);
  };
  addbuff(L);
  addbuff(&h);
  addbuff(luaO_nilobject());
  addbuff(reinterpret_cast<const void*>(&lua_newstate));
  return luaS_hash(buff, p, h);
}

// Moves the split between totalbytes and GCdebt while their sum stays the same. With 1000 and 200,
// a new debt of -300 gives totalbytes 1500. The clamp keeps totalbytes from exceeding MAX_LMEM.
void luaE_setdebt(global_State* g, l_mem debt) {
  l_mem tb = g->totalbytes + g->GCdebt;
  if (debt < tb - MAX_LMEM) debt = tb - MAX_LMEM;
  g->totalbytes = tb - debt;
  g->GCdebt = debt;
}

// Expects L->ci to be the last record, since its next link is overwritten. The new record is
// linked but not made current, and only its links are set.
CallInfo* luaE_extendCI(lua_State* L) {
  auto* ci = static_cast<CallInfo*>(luaM_realloc_(L, nullptr, 0, sizeof(CallInfo)));
  L->ci->next = ci;
  ci->previous = L->ci;
  ci->next = nullptr;
  return ci;
}

void luaE_freeCI(lua_State* L) {
  CallInfo* ci = L->ci;
  CallInfo* next = ci->next;
  ci->next = nullptr;
  while ((ci = next) != nullptr) {
    next = ci->next;
    luaM_free(L, ci, sizeof(CallInfo));
  }
}

// Frees every other spare record after the current one, so repeated calls shrink the list
// gradually. Of spares 1 to 5, records 1 and 3 go and 2, 4 and 5 stay.
void luaE_shrinkCI(lua_State* L) {
  CallInfo* ci = L->ci;
  CallInfo* next2;
  while (ci->next != nullptr && (next2 = ci->next->next) != nullptr) {
    luaM_free(L, ci->next, sizeof(CallInfo));
    ci->next = next2;
    next2->previous = ci;
    ci = next2;
  }
}

// Memory is requested through L, which takes any error, while the stack belongs to L1. The last
// EXTRA_STACK slots lie beyond stack_last as a reserve.
static void stack_init(lua_State* L1, lua_State* L) {
  L1->stack = luaM_newvector<TValue>(L, BASIC_STACK_SIZE);
  L1->stacksize = BASIC_STACK_SIZE;
  for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
  L1->top = L1->stack;
  L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
  CallInfo* ci = &L1->base_ci;
  ci->next = ci->previous = nullptr;
  ci->callstatus = 0;
  ci->func = L1->top;
  // Slot 0 serves as the function entry of the base call record, so usable values start at slot 1.
  setnilvalue(L1->top++);
  ci->top = L1->top + LUA_MINSTACK;
  L1->ci = ci;
}

static void freestack(lua_State* L) {
  // When the stack allocation failed, ci is still null too, and there is no call list to walk.
  if (L->stack == nullptr) return;
  // Going back to the embedded base record makes luaE_freeCI release every heap record; base_ci
  // itself goes with the thread.
  L->ci = &L->base_ci;
  luaE_freeCI(L);
  luaM_freearray(L, L->stack, static_cast<size_t>(L->stacksize));
}

static void init_registry(lua_State* L, global_State* g) {
  Table* registry = luaH_new(L);
  sethvalue(&g->l_registry, registry);
  luaH_resize(L, registry, LUA_RIDX_GLOBALS, 0);
  TValue temp{};  // setobj copies the whole payload, also bytes a pointer leaves unset
  setthvalue(&temp, L);
  luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &temp);
  sethvalue(&temp, luaH_new(L));
  luaH_setint(L, registry, LUA_RIDX_GLOBALS, &temp);
}

// Each step may raise a memory error. The version pointer is set last, so it stays null until the
// state is complete.
static void f_luaopen(lua_State* L, void*) {
  global_State* g = G(L);
  stack_init(L, L);
  init_registry(L, g);
  luaS_init(L);
  luaT_init(L);
  luaX_init(L);
  g->gcrunning = 1;
  g->version = &kVersion;
}

// Allocates nothing and cannot fail, so the thread can already be torn down if stack_init raises
// afterwards.
static void preinit_thread(lua_State* L, global_State* g) {
  L->l_G = g;
  L->stack = nullptr;
  L->ci = nullptr;
  L->stacksize = 0;
  L->twups = L;
  L->errorJmp = nullptr;
  L->nCcalls = 0;
  L->hook = nullptr;
  L->hookmask = 0;
  L->basehookcount = 0;
  L->allowhook = 1;
  L->hookcount = 0;
  L->openupval = nullptr;
  L->nny = 1;
  L->status = LUA_OK;
  L->errfunc = 0;
  L->oldpc = nullptr;
  L->gclist = nullptr;
  L->top = nullptr;
  L->stack_last = nullptr;
}

// Upvalues are closed while the stack still exists, and the objects go before the string table.
// The block itself is last and goes straight to frealloc, because both L and g live inside it.
static void close_state(lua_State* L) {
  global_State* g = G(L);
  luaF_close(L, L->stack);
  luaC_freeallobjects(L);
  luaM_freearray(L, g->strt.hash, static_cast<size_t>(g->strt.size));
  luaZ_freebuffer(L, &g->buff);
  freestack(L);
  g->frealloc(g->ud, fromstate(L), sizeof(LG), 0);
}

lua_State* lua_newthread(lua_State* L) {
  global_State* g = G(L);
  lua_lock(L);
  luaC_checkGC(L);
  auto* lx = static_cast<LX*>(luaM_realloc_(L, nullptr, LUA_TTHREAD, sizeof(LX)));
  lua_State* L1 = &lx->l;
  L1->marked = luaC_white(g);
  L1->tt = LUA_TTHREAD;
  L1->next = g->allgc;
  // The thread is linked here and then pushed on L's stack before stack_init allocates, so a
  // collection or an error at that point finds it reachable.
  g->allgc = obj2gco(L1);
  setthvalue(L->top, L1);
  api_incr_top(L);
  preinit_thread(L1, g);
  L1->hookmask = L->hookmask;
  L1->basehookcount = L->basehookcount;
  L1->hook = L->hook;
  L1->hookcount = L1->basehookcount;
  std::memcpy(lx->extra_, extraspace(g->mainthread), LUA_EXTRASPACE);
  std::memcpy(lx->extra_, &L, sizeof(L));  // bytes 0-7: the creating thread
  // The hook runs before L1 has a stack: its stack and top are still null, so the hook must not
  // push values on it.
  if (g->threadhooks.registerthread) g->threadhooks.registerthread(g->ud, L1);
  stack_init(L1, L);
  return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1) {
  LX* l = fromstate(L1);
  // Open upvalues point into the stack of L1, so they are closed before it is freed.
  luaF_close(L1, L1->stack);
  global_State* g = G(L);
  if (g->threadhooks.unregisterthread) g->threadhooks.unregisterthread(g->ud, L1);
  freestack(L1);
  luaM_free(L, l, sizeof(LX));
}

lua_State* lua_newstate(lua_Alloc f, void* ud) {
  auto* l = static_cast<LG*>(f(ud, nullptr, LUA_TTHREAD, sizeof(LG)));
  if (l == nullptr) return nullptr;
  lua_State* L = &l->l.l;
  global_State* g = &l->g;
  std::memset(l->l.extra_, 0, LUA_EXTRASPACE);
  L->next = nullptr;
  L->tt = LUA_TTHREAD;
  g->currentwhite = 1u << WHITE0BIT;
  L->marked = luaC_white(g);
  preinit_thread(L, g);
  g->frealloc = f;
  g->ud = ud;
  g->mainthread = L;
  g->seed = makeseed(L);
  g->gcrunning = 0;
  g->GCestimate = 0;
  g->GCmemtrav = 0;
  g->strt.size = g->strt.nuse = 0;
  g->strt.hash = nullptr;
  setnilvalue(&g->l_registry);
  g->buff = Mbuffer{nullptr, 0, 0};
  g->panic = nullptr;
  g->version = nullptr;
  g->memerrmsg = nullptr;
  g->gcstate = GCSpause;
  g->gckind = KGC_NORMAL;
  g->allgc = g->finobj = g->tobefnz = g->fixedgc = nullptr;
  g->sweepgc = nullptr;
  g->gray = g->grayagain = nullptr;
  g->weak = g->ephemeron = g->allweak = nullptr;
  g->twups = nullptr;
  // The block came directly from f, outside the accounting, so its size is entered by hand.
  g->totalbytes = sizeof(LG);
  g->GCdebt = 0;
  g->gcfinnum = 0;
  g->gcpause = 200;
  g->gcstepmul = 200;
  g->gcsequence = 0;
  g->threadhooks = lua_ThreadHooks{};
  g->blockfinalizer = nullptr;
  g->forwardcalls = 1;
  g->forwardedcalls = 0;
  for (auto& s : g->tmname) s = nullptr;
  for (auto& m : g->mt) m = nullptr;
  for (auto& s : g->strcache) s = nullptr;
  if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
    close_state(L);
    L = nullptr;
  }
  return L;
}

// Any thread of the state may be passed; the whole state is closed through its main thread.
void lua_close(lua_State* L) {
  L = G(L)->mainthread;
  lua_lock(L);
  close_state(L);
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  lua_lock(L);
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

const lua_Number* lua_version(lua_State* L) { return L == nullptr ? &kVersion : G(L)->version; }

lua_Alloc lua_getallocf(lua_State* L, void** ud) {
  if (ud) *ud = G(L)->ud;
  return G(L)->frealloc;
}

// Threads that already exist, the main thread included, get no registerthread call for the new
// hooks.
void lua_setthreadhooks(lua_State* L, const lua_ThreadHooks& hooks) { G(L)->threadhooks = hooks; }

void lua_setblockfinalizer(lua_State* L, lua_CFunction f) { G(L)->blockfinalizer = f; }

void lua_setforwardcalls(lua_State* L, int on) { G(L)->forwardcalls = on ? 1 : 0; }

size_t lua_forwardedcalls(lua_State* L) { return static_cast<size_t>(G(L)->forwardedcalls); }

}  // namespace Kestro::Lua
