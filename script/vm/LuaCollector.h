// Incremental tri-colour mark-and-sweep collector with weak tables, ephemerons and finalisers.
// Invariant (propagate and atomic states): no black object points to a white one.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

// Encodes object colours as bits of marked and puts inline tests in front of the collector's
// heavier work. Two white bits let objects created during a sweep be told apart from garbage of
// the cycle just marked. Code that stores a reference into an object calls the matching barrier,
// and allocating code calls luaC_checkGC, which steps the collector once GCdebt is positive.
constexpr int GCSpropagate = 0, GCSatomic = 1, GCSswpallgc = 2, GCSswpfinobj = 3, GCSswptobefnz = 4,
              GCSswpend = 5, GCScallfin = 6, GCSpause = 7, GCSinsideatomic = 8;
constexpr int KGC_NORMAL = 0, KGC_EMERGENCY = 1;
constexpr int WHITE0BIT = 0, WHITE1BIT = 1, BLACKBIT = 2, FINALIZEDBIT = 3;
constexpr int WHITEBITS = (1 << WHITE0BIT) | (1 << WHITE1BIT);

// Compares by order, so a state numbered below GCSatomic would count as keeping the invariant too.
inline bool keepinvariant(const global_State* g) { return g->gcstate <= GCSatomic; }
inline bool iswhite(const GCObject* o) { return (o->marked & WHITEBITS) != 0; }
inline bool isblack(const GCObject* o) { return (o->marked & (1 << BLACKBIT)) != 0; }
// Gray has no bit of its own. FINALIZEDBIT is outside the mask, so marked == 8 is still gray.
inline bool isgray(const GCObject* o) { return (o->marked & (WHITEBITS | (1 << BLACKBIT))) == 0; }
inline bool tofinalize(const GCObject* o) { return (o->marked & (1 << FINALIZEDBIT)) != 0; }
inline int otherwhite(const global_State* g) { return g->currentwhite ^ WHITEBITS; }
// With ow = 2, a mark of 2 gives (2 ^ 3) & 2 = 0, dead; a mark of 1 gives 2 and black (4) gives 2,
// both alive.
inline bool isdeadm(int ow, int m) { return ((m ^ WHITEBITS) & ow) == 0; }
inline bool isdead(const global_State* g, const GCObject* o) { return isdeadm(otherwhite(g), o->marked); }
inline void changewhite(GCObject* o) { o->marked ^= WHITEBITS; }
inline lu_byte luaC_white(const global_State* g) { return static_cast<lu_byte>(g->currentwhite & WHITEBITS); }

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz);
void luaC_step(lua_State* L);
void luaC_fullgc(lua_State* L, int isemergency);
void luaC_runtilstate(lua_State* L, int statesmask);
void luaC_fix(lua_State* L, GCObject* o);
void luaC_freeallobjects(lua_State* L);
void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v);
void luaC_barrierback_(lua_State* L, Table* t);
void luaC_upvalbarrier_(lua_State* L, UpVal* uv);
void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt);
void luaC_upvdeccount(lua_State* L, UpVal* uv);

inline void luaC_checkGC(lua_State* L) {
  if (G(L)->GCdebt > 0) {
    luaC_step(L);
    lua_lock(L);
  }
}
inline void luaC_barrier(lua_State* L, GCObject* p, const TValue* v) {
  if (iscollectable(v) && isblack(p) && iswhite(gcvalue(v))) luaC_barrier_(L, p, gcvalue(v));
}
inline void luaC_barrierback(lua_State* L, Table* t, const TValue* v) {
  if (iscollectable(v) && isblack(obj2gco(t)) && iswhite(gcvalue(v))) luaC_barrierback_(L, t);
}
inline void luaC_objbarrier(lua_State* L, GCObject* p, GCObject* o) {
  if (isblack(p) && iswhite(o)) luaC_barrier_(L, p, o);
}
// There is no colour to test, as upvalues are reference counted. An open one is skipped because
// its value still lives in a stack slot.
inline void luaC_upvalbarrier(lua_State* L, UpVal* uv) {
  if (iscollectable(uv->v) && !upisopen(uv)) luaC_upvalbarrier_(L, uv);
}

}  // namespace Kestro::Lua
