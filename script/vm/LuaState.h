// Threads, call records and the global state shared by all threads of one script state.
// Invariant: every thread is preceded by LUA_EXTRASPACE bytes owned by the host.
#pragma once
#include <atomic>
#include "script/vm/LuaObject.h"

namespace Kestro::Lua {

constexpr int BASIC_STACK_SIZE = 2 * LUA_MINSTACK;
constexpr int EXTRA_STACK = 5;
constexpr int LUAI_MAXCCALLS = 200;
constexpr int ERRORSTACKSIZE = LUAI_MAXSTACK + 200;
constexpr int STRCACHE_SIZE = 127;
constexpr int MINSTRTABSIZE = 128;
constexpr int LUA_MINBUFFER = 32;
constexpr int LUAI_MAXSHORTLEN = 40;
constexpr int TM_N = 24;

// Call status bits
constexpr int CIST_OAH = 1, CIST_LUA = 2, CIST_HOOKED = 4, CIST_FRESH = 8, CIST_YPCALL = 16,
              CIST_TAIL = 32, CIST_HOOKYIELD = 64, CIST_LEQ = 128;

struct CallInfo {
  StkId func;
  StkId top;
  CallInfo* previous;
  CallInfo* next;
  union {
    struct {
      StkId base;
      const Instruction* savedpc;
    } l;
    struct {
      lua_KFunction k;
      ptrdiff_t old_errfunc;
      lua_KContext ctx;
    } c;
  } u;
  ptrdiff_t extra;
  short nresults;
  lu_byte callstatus;
};
inline bool isLua(const CallInfo* ci) { return (ci->callstatus & CIST_LUA) != 0; }

struct stringtable {
  TString** hash;
  int nuse;
  int size;
};

struct Mbuffer {
  char* buffer;
  size_t n;
  size_t buffsize;
};

struct lua_longjmp;  // recovery point of a protected call (LuaCall.cpp)

struct lua_State {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte status;
  StkId top;
  struct global_State* l_G;
  CallInfo* ci;
  const Instruction* oldpc;
  StkId stack_last;
  StkId stack;
  UpVal* openupval;
  GCObject* gclist;
  lua_State* twups;
  lua_longjmp* errorJmp;
  CallInfo base_ci;
  lua_Hook hook;
  ptrdiff_t errfunc;
  int stacksize;
  int basehookcount;
  int hookcount;
  unsigned short nny;
  unsigned short nCcalls;
  lu_byte hookmask;
  lu_byte allowhook;
};

struct global_State {
  lua_Alloc frealloc;
  void* ud;
  l_mem totalbytes;
  l_mem GCdebt;
  lu_mem GCmemtrav;
  lu_mem GCestimate;
  stringtable strt;
  TValue l_registry;
  unsigned int seed;
  lu_byte currentwhite;
  lu_byte gcstate;
  lu_byte gckind;
  lu_byte gcrunning;
  GCObject* allgc;
  GCObject** sweepgc;
  GCObject* finobj;
  GCObject* gray;
  GCObject* grayagain;
  GCObject* weak;
  GCObject* ephemeron;
  GCObject* allweak;
  GCObject* tobefnz;
  GCObject* fixedgc;
  lua_State* twups;
  Mbuffer buff;
  unsigned int gcfinnum;
  int gcpause;
  int gcstepmul;
  int gcsequence;
  lua_CFunction panic;
  lua_State* mainthread;
  const lua_Number* version;
  TString* memerrmsg;
  TString* tmname[TM_N];
  Table* mt[LUA_NUMTAGS];
  TString* strcache[STRCACHE_SIZE];
  lua_ThreadHooks threadhooks;
  lua_CFunction blockfinalizer;  // __gc the collector runs inline (lua_setblockfinalizer)
  lu_byte forwardcalls;          // 1: forwarding closures run without dispatch (lua_setforwardcalls)
  lu_mem forwardedcalls;         // calls that ran so (lua_forwardedcalls)
};

inline global_State* G(lua_State* L) { return L->l_G; }
inline void setnilvalue_range(StkId from, StkId to) { for (; from < to; ++from) setnilvalue(from); }
inline unsigned char* extraspace(lua_State* L) { return reinterpret_cast<unsigned char*>(L) - LUA_EXTRASPACE; }

// The lock hook: stamps the thread with the next value of the process-wide API counter. Inline
// because every host-interface call and every native call runs it.
extern std::atomic<uint32_t> g_luaApiCounter;
inline void lua_lock(lua_State* L) {
  uint32_t v = g_luaApiCounter.load(std::memory_order_relaxed) + 1;
  g_luaApiCounter.store(v, std::memory_order_relaxed);
  std::memcpy(extraspace(L) + 8, &v, sizeof v);
}
inline void lua_unlock(lua_State*) {}

// Upper bound of the collector's allocation accounting.
constexpr l_mem MAX_LMEM = INT64_MAX;

void luaE_setdebt(global_State* g, l_mem debt);
void luaE_freethread(lua_State* L, lua_State* L1);
CallInfo* luaE_extendCI(lua_State* L);
void luaE_freeCI(lua_State* L);
void luaE_shrinkCI(lua_State* L);

// Buffers
void luaZ_resizebuffer(lua_State* L, Mbuffer* b, size_t size);
inline void luaZ_freebuffer(lua_State* L, Mbuffer* b) { luaZ_resizebuffer(L, b, 0); }

}  // namespace Kestro::Lua
