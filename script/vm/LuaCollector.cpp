// Incremental collector: pause -> propagate -> atomic -> sweeps -> finalisers -> pause.
// Invariant while marking: a black object never points to a white one (barriers restore it).
#include "script/vm/LuaCollector.h"

#include <initializer_list>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaTagMethods.h"

namespace Kestro::Lua {

namespace {
// Finds and frees unreachable objects in small steps that are paced by allocation debt. luaC_step
// and luaC_fullgc drive singlestep through the values of gcstate: propagation visits gray objects
// one by one, atomic completes the marking in one go and swaps the current white, and the sweeps
// free what still has the old white. Objects with a finaliser wait in finobj, move to tobefnz once
// unreachable, and go back to allgc when GCTM takes them for their call. Between steps the program
// may change objects that are already marked, so such writes must go through the barrier
// functions.
constexpr int GCSTEPSIZE = 100 * static_cast<int>(sizeof(TString));
constexpr int STEPMULADJ = 200;
constexpr int PAUSEADJ = 100;
constexpr int GCSWEEPCOST = (static_cast<int>(sizeof(TString)) + 4) / 4;
constexpr int GCSWEEPMAX = (GCSTEPSIZE / GCSWEEPCOST) / 4;
constexpr int GCFINALIZECOST = GCSWEEPCOST;
constexpr int maskcolors = ~((1 << BLACKBIT) | WHITEBITS);

// Gray has no bit of its own: it is the absence of both whites and of black, so clearing the white
// bits is enough.
inline void white2gray(GCObject* o) { o->marked &= static_cast<lu_byte>(~WHITEBITS); }
inline void black2gray(GCObject* o) { o->marked &= static_cast<lu_byte>(~(1 << BLACKBIT)); }
inline void gray2black(GCObject* o) { o->marked |= static_cast<lu_byte>(1 << BLACKBIT); }
inline void makewhite(global_State* g, GCObject* o) {
  o->marked = static_cast<lu_byte>((o->marked & maskcolors) | luaC_white(g));
}
inline bool valiswhite(const TValue* v) { return iscollectable(v) && iswhite(gcvalue(v)); }
inline bool issweepphase(const global_State* g) { return g->gcstate >= GCSswpallgc && g->gcstate <= GCSswpend; }
inline Node* gnodelast(Table* t) { return t->node + sizenode(t); }

// A set bit in 'flags' records that the metatable lacks this event, so the lookup can be skipped.
const TValue* gfasttm(global_State* g, Table* et, TMS e) {
  if (et == nullptr || (et->flags & (1u << e))) return nullptr;
  return luaT_gettm(et, e, g->tmname[e]);
}

GCObject** getgclist(GCObject* o) {
  switch (o->tt) {
    case LUA_TTABLE: return &gco2<Table>(o)->gclist;
    case LUA_TLCL: return &gco2<LClosure>(o)->gclist;
    case LUA_TCCL: return &gco2<CClosure>(o)->gclist;
    case LUA_TTHREAD: return &gco2<lua_State>(o)->gclist;
    default: return &gco2<Proto>(o)->gclist;
  }
}
// An object has one gclist field and can therefore be in only one gray or weak list at a time;
// linking it again overwrites its old link.
void linkgclist(GCObject* o, GCObject** list) {
  *getgclist(o) = *list;
  *list = o;
}

void reallymarkobject(global_State* g, GCObject* o);
inline void markvalue(global_State* g, const TValue* v) {
  if (valiswhite(v)) reallymarkobject(g, gcvalue(v));
}
inline void markobject(global_State* g, GCObject* o) {
  if (iswhite(o)) reallymarkobject(g, o);
}
inline void markobjectN(global_State* g, const void* o) {
  if (o) markobject(g, obj2gco(o));
}

// A removed entry keeps its collectable key as a dead key so that 'next' can still pass it.
void removeentry(Node* n) {
  if (iscollectable(gkey(n))) n->i_key.tt_ = LUA_TDEADKEY;
}

// Strings are values, never removed from weak tables: they are marked instead.
bool iscleared(global_State* g, const TValue* o) {
  if (!iscollectable(o)) return false;
  if (ttisstring(o)) {
    markobject(g, gcvalue(o));
    return false;
  }
  return iswhite(gcvalue(o));
}

// Expects a white object. Strings refer to nothing and turn black at once. A userdata loops on to
// its user value instead of recursing, so a chain of them costs no C stack. Other types wait in
// the gray list for propagatemark.
void reallymarkobject(global_State* g, GCObject* o) {
  for (;;) {
    white2gray(o);
    switch (o->tt) {
      case LUA_TSHRSTR:
        gray2black(o);
        g->GCmemtrav += sizelstring(gco2<TString>(o)->shrlen);
        return;
      case LUA_TLNGSTR:
        gray2black(o);
        g->GCmemtrav += sizelstring(gco2<TString>(o)->u.lnglen);
        return;
      case LUA_TUSERDATA: {
        Udata* u = gco2<Udata>(o);
        TValue uv;
        markobjectN(g, u->metatable);
        gray2black(o);
        g->GCmemtrav += sizeof(Udata) + u->len;
        getuservalue(u, &uv);
        if (valiswhite(&uv)) {
          o = gcvalue(&uv);
          continue;
        }
        return;
      }
      default: linkgclist(o, &g->gray); return;
    }
  }
}

void markmt(global_State* g) {
  for (Table* mt : g->mt) markobjectN(g, mt);
}

bool isblockbox(global_State* g, GCObject* o, Table** lastmt);

// Marks the objects awaiting their finaliser, and what they reach. With 'leaveblockboxes', block
// boxes are left for the others to reach (freeunreachedblockboxes takes the rest).
void markbeingfnz(global_State* g, bool leaveblockboxes = false) {
  Table* lastmt = nullptr;
  for (GCObject* o = g->tobefnz; o != nullptr; o = o->next)
    if (!(leaveblockboxes && isblockbox(g, o, &lastmt))) markobject(g, o);
}

// Open upvalues of threads not marked in this cycle may still be reachable through closures.
void remarkupvals(global_State* g) {
  lua_State** p = &g->twups;
  lua_State* thread;
  while ((thread = *p) != nullptr) {
    // A marked thread with open upvalues stays in the list. Another thread leaves it, and of its
    // open upvalues only those touched by a marked closure get their values marked. A 'twups' that
    // points to its own thread means "not in the list", which traversethread tests.
    if (isgray(obj2gco(thread)) && thread->openupval != nullptr) p = &thread->twups;
    else {
      *p = thread->twups;
      thread->twups = thread;
      for (UpVal* uv = thread->openupval; uv != nullptr; uv = uv->u.open.next) {
        if (uv->u.open.touched) {
          markvalue(g, uv->v);
          uv->u.open.touched = 0;
        }
      }
    }
  }
}

// Drops lists that an abandoned cycle may have left and marks the roots. Objects still waiting for
// a finaliser from an earlier cycle count as roots, since their call needs them whole.
void restartcollection(global_State* g) {
  g->gray = g->grayagain = nullptr;
  g->weak = g->allweak = g->ephemeron = nullptr;
  markobject(g, obj2gco(g->mainthread));
  markvalue(g, &g->l_registry);
  markmt(g);
  markbeingfnz(g);
}

// Keys are strong and get marked; values are only tested. A non-empty array part is assumed to
// need clearing without a look at it. During propagation the verdict could still change, so the
// table goes to grayagain and is judged in the atomic phase.
void traverseweakvalue(global_State* g, Table* h) {
  bool hasclears = h->sizearray > 0;
  for (Node* n = h->node; n < gnodelast(h); n++) {
    if (ttisnil(gval(n))) removeentry(n);
    else {
      markvalue(g, gkey(n));
      if (!hasclears && iscleared(g, gval(n))) hasclears = true;
    }
  }
  if (g->gcstate == GCSpropagate) linkgclist(obj2gco(h), &g->grayagain);
  else if (hasclears) linkgclist(obj2gco(h), &g->weak);
}

// Ephemeron: a value is reachable only when its key is; returns whether it marked anything.
int traverseephemeron(global_State* g, Table* h) {
  int marked = 0;
  bool hasclears = false, hasww = false;
  // Array indexes are numbers and cannot die, so the values here are strong.
  for (unsigned int i = 0; i < h->sizearray; i++) {
    if (valiswhite(&h->array[i])) {
      marked = 1;
      reallymarkobject(g, gcvalue(&h->array[i]));
    }
  }
  for (Node* n = h->node; n < gnodelast(h); n++) {
    if (ttisnil(gval(n))) removeentry(n);
    else if (iscleared(g, gkey(n))) {
      hasclears = true;
      if (valiswhite(gval(n))) hasww = true;
    } else if (valiswhite(gval(n))) {
      marked = 1;
      reallymarkobject(g, gcvalue(gval(n)));
    }
  }
  // A white value under a white key may still be saved if the key is marked later, so such a table
  // stays with convergeephemerons. If dead keys are all it has, only the clearing is left to do.
  if (g->gcstate == GCSpropagate) linkgclist(obj2gco(h), &g->grayagain);
  else if (hasww) linkgclist(obj2gco(h), &g->ephemeron);
  else if (hasclears) linkgclist(obj2gco(h), &g->allweak);
  return marked;
}

void traversestrongtable(global_State* g, Table* h) {
  for (unsigned int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
  for (Node* n = h->node; n < gnodelast(h); n++) {
    if (ttisnil(gval(n))) removeentry(n);
    else {
      markvalue(g, gkey(n));
      markvalue(g, gval(n));
    }
  }
}

lu_mem traversetable(global_State* g, Table* h) {
  markobjectN(g, h->metatable);
  const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
  const char* weakkey = nullptr;
  const char* weakvalue = nullptr;
  if (mode && ttisstring(mode)) {
    weakkey = std::strchr(svalue(mode), 'k');
    weakvalue = std::strchr(svalue(mode), 'v');
  }
  if (weakkey || weakvalue) {
    black2gray(obj2gco(h));  // weak tables are revisited in the atomic phase
    // The mode string decides: "v" marks the keys, "k" marks values whose key is alive, and "kv"
    // marks no entry at all, so that table only waits to be cleared.
    if (!weakkey) traverseweakvalue(g, h);
    else if (!weakvalue) traverseephemeron(g, h);
    else linkgclist(obj2gco(h), &g->allweak);
  } else {
    traversestrongtable(g, h);
  }
  return sizeof(Table) + sizeof(TValue) * h->sizearray + sizeof(Node) * static_cast<size_t>(sizenode(h));
}

lu_mem traverseproto(global_State* g, Proto* f) {
  // The cache does not keep its closure alive: one that is still white is forgotten here instead
  // of marked.
  if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;
  markobjectN(g, f->source);
  for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
  for (int i = 0; i < f->sizeupvalues; i++) markobjectN(g, f->upvalues[i].name);
  for (int i = 0; i < f->sizep; i++) markobjectN(g, f->p[i]);
  for (int i = 0; i < f->sizelocvars; i++) markobjectN(g, f->locvars[i].varname);
  return sizeof(Proto) + sizeof(Instruction) * f->sizecode + sizeof(Proto*) * f->sizep +
         sizeof(TValue) * f->sizek + sizeof(int) * f->sizelineinfo + sizeof(LocVar) * f->sizelocvars +
         sizeof(Upvaldesc) * f->sizeupvalues;
}

lu_mem traverseCclosure(global_State* g, CClosure* cl) {
  for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
  return sizeCclosure(cl->nupvalues);
}

lu_mem traverseLclosure(global_State* g, LClosure* cl) {
  markobjectN(g, cl->p);
  for (int i = 0; i < cl->nupvalues; i++) {
    UpVal* uv = cl->upvals[i];
    if (uv != nullptr) {
      // An open upvalue's value lives on a thread's stack and can change until the atomic phase,
      // so it is only flagged for remarkupvals.
      if (upisopen(uv) && g->gcstate != GCSinsideatomic) uv->u.open.touched = 1;  // remarked in atomic
      else markvalue(g, uv->v);
    }
  }
  return sizeLclosure(cl->nupvalues);
}

lu_mem traversethread(global_State* g, lua_State* th) {
  StkId o = th->stack;
  if (o == nullptr) return 1;  // stack not built yet
  for (; o < th->top; o++) markvalue(g, o);
  if (g->gcstate == GCSinsideatomic) {
    // Slots above the top can hold stale values whose objects this cycle is about to free, so they
    // are wiped.
    for (StkId lim = th->stack + th->stacksize; o < lim; o++) setnilvalue(o);
    if (th->twups == th && th->openupval != nullptr) {
      th->twups = g->twups;
      g->twups = th;
    }
  } else if (g->gckind != KGC_EMERGENCY) {
    // Skipped in an emergency collection, which can start inside an allocation whose caller still
    // holds pointers into the stack.
    luaD_shrinkstack(th);
  }
  return sizeof(lua_State) + sizeof(TValue) * static_cast<size_t>(th->stacksize);
}

// Blackens the first gray object and visits what it refers to. Each case moves g->gray on before
// traversing, because the traversal may link the object into another list through the same gclist
// field.
void propagatemark(global_State* g) {
  GCObject* o = g->gray;
  gray2black(o);
  lu_mem size = 0;
  switch (o->tt) {
    case LUA_TTABLE: {
      Table* h = gco2<Table>(o);
      g->gray = h->gclist;
      size = traversetable(g, h);
      break;
    }
    case LUA_TLCL: {
      LClosure* cl = gco2<LClosure>(o);
      g->gray = cl->gclist;
      size = traverseLclosure(g, cl);
      break;
    }
    case LUA_TCCL: {
      CClosure* cl = gco2<CClosure>(o);
      g->gray = cl->gclist;
      size = traverseCclosure(g, cl);
      break;
    }
    case LUA_TTHREAD: {
      lua_State* th = gco2<lua_State>(o);
      g->gray = th->gclist;
      linkgclist(o, &g->grayagain);  // threads are always revisited in the atomic phase
      black2gray(o);
      size = traversethread(g, th);
      break;
    }
    case LUA_TPROTO: {
      Proto* p = gco2<Proto>(o);
      g->gray = p->gclist;
      size = traverseproto(g, p);
      break;
    }
    default: break;
  }
  g->GCmemtrav += size;
}

void propagateall(global_State* g) {
  while (g->gray) propagatemark(g);
}

// Repeats until a whole pass marks nothing, since the value in one table may be the key in
// another. Say A maps k1 to k2, B maps k2 to v, and only k1 is marked: if B is visited first it
// yields nothing, A then marks k2, and the next pass reaches v.
void convergeephemerons(global_State* g) {
  bool changed;
  do {
    GCObject* next = g->ephemeron;
    g->ephemeron = nullptr;
    changed = false;
    GCObject* w;
    while ((w = next) != nullptr) {
      next = gco2<Table>(w)->gclist;
      if (traverseephemeron(g, gco2<Table>(w))) {
        propagateall(g);
        changed = true;
      }
    }
  } while (changed);
}

// Handles the tables from 'l' up to, but not including, 'f'; a null 'f' means the whole list. The
// value goes first, and the entry is then retired by removeentry so that its key is no longer
// treated as a live reference.
void clearkeys(global_State* g, GCObject* l, GCObject* f) {
  for (; l != f; l = gco2<Table>(l)->gclist) {
    Table* h = gco2<Table>(l);
    for (Node* n = h->node; n < gnodelast(h); n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gkey(n))) setnilvalue(gval(n));
      if (ttisnil(gval(n))) removeentry(n);
    }
  }
}

void clearvalues(global_State* g, GCObject* l, GCObject* f) {
  for (; l != f; l = gco2<Table>(l)->gclist) {
    Table* h = gco2<Table>(l);
    for (unsigned int i = 0; i < h->sizearray; i++)
      if (iscleared(g, &h->array[i])) setnilvalue(&h->array[i]);
    for (Node* n = h->node; n < gnodelast(h); n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
        setnilvalue(gval(n));
        removeentry(n);
      }
    }
  }
}

void freeLclosure(lua_State* L, LClosure* cl) {
  for (int i = 0; i < cl->nupvalues; i++)
    if (cl->upvals[i] != nullptr) luaC_upvdeccount(L, cl->upvals[i]);
  luaM_free(L, cl, sizeLclosure(cl->nupvalues));
}

void freeobj(lua_State* L, GCObject* o) {
  switch (o->tt) {
    case LUA_TPROTO: luaF_freeproto(L, gco2<Proto>(o)); break;
    case LUA_TLCL: freeLclosure(L, gco2<LClosure>(o)); break;
    case LUA_TCCL: luaM_free(L, o, sizeCclosure(gco2<CClosure>(o)->nupvalues)); break;
    case LUA_TTABLE: luaH_free(L, gco2<Table>(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, gco2<lua_State>(o)); break;
    case LUA_TUSERDATA: luaM_free(L, o, sizeof(Udata) + gco2<Udata>(o)->len); break;
    case LUA_TSHRSTR:
      luaS_remove(L, gco2<TString>(o));
      luaM_free(L, o, sizelstring(gco2<TString>(o)->shrlen));
      break;
    case LUA_TLNGSTR: luaM_free(L, o, sizelstring(gco2<TString>(o)->u.lnglen)); break;
    default: break;
  }
}

// Frees dead objects (old white) and repaints live ones with the current white.
GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count) {
  global_State* g = G(L);
  int ow = otherwhite(g);
  int white = luaC_white(g);
  while (*p != nullptr && count-- > 0) {
    GCObject* curr = *p;
    int marked = curr->marked;
    // Only the old white is dead. Objects created after atomic swapped the colours have the
    // current white and survive.
    if (isdeadm(ow, marked)) {
      *p = curr->next;
      freeobj(L, curr);
    } else {
      curr->marked = static_cast<lu_byte>((marked & maskcolors) | white);
      p = &curr->next;
    }
  }
  return (*p == nullptr) ? nullptr : p;
}

// sweeplist gives back the same pointer when it freed the object there, so this goes on until a
// live object is passed or the list ends. With two dead objects before a live one, 'n' grows by 3.
GCObject** sweeptolive(lua_State* L, GCObject** p, int* n) {
  GCObject** old = p;
  int i = 0;
  do {
    i++;
    p = sweeplist(L, p, 1);
  } while (p == old);
  if (n) *n += i;
  return p;
}

void checkSizes(lua_State* L, global_State* g) {
  if (g->gckind == KGC_EMERGENCY) return;
  l_mem olddebt = g->GCdebt;
  if (g->strt.nuse < g->strt.size / 4) luaS_resize(L, g->strt.size / 2);
  luaZ_freebuffer(L, &g->buff);
  // Freed memory lowers GCdebt, and the estimate follows by the same amount: a debt going from 500
  // to 300 takes 200 off it.
  g->GCestimate += static_cast<lu_mem>(g->GCdebt - olddebt);
}

// What the block finaliser does to a box, without a call: it cannot fail.
void freeboxblock(global_State* g, Udata* u) {
  void** slot = static_cast<void**>(static_cast<void*>(getudatamem(u)));
  if (void* block = *slot) {
    *slot = nullptr;
    g->frealloc(g->ud, block, 1, 0);
  }
}

// A full userdata holding a block pointer whose __gc is the block finaliser. 'lastmt' remembers
// the last metatable found to have it (the boxes of one class share theirs).
bool isblockbox(global_State* g, GCObject* o, Table** lastmt) {
  if (o->tt != LUA_TUSERDATA || g->blockfinalizer == nullptr) return false;
  Udata* u = gco2<Udata>(o);
  // freeboxblock reads a pointer from the start of the userdata, so anything shorter cannot be a
  // box.
  if (u->len < sizeof(void*) || u->metatable == nullptr) return false;
  if (u->metatable == *lastmt) return true;
  const TValue* tm = gfasttm(g, u->metatable, TM_GC);
  if (tm == nullptr || !ttislcf(tm) || fvalue(tm) != g->blockfinalizer) return false;
  *lastmt = u->metatable;
  return true;
}

// Puts the object back in allgc as an ordinary one, which a later cycle can free unless
// luaC_checkfinalizer registers it again. During a sweep it enters at the head, which the sweep
// has already passed, so it gets its new white here.
GCObject* udata2finalize(global_State* g) {
  GCObject* o = g->tobefnz;
  g->tobefnz = o->next;
  o->next = g->allgc;
  g->allgc = o;
  o->marked &= static_cast<lu_byte>(~(1 << FINALIZEDBIT));
  if (issweepphase(g)) makewhite(g, o);
  return o;
}

void dothecall(lua_State* L, void*) { luaD_callnoyield(L, L->top - 2, 0); }

void GCTM(lua_State* L, bool propagateerrors) {
  global_State* g = G(L);
  TValue v;
  // The object leaves 'tobefnz' before its finaliser runs, so an error in the finaliser does not
  // lead to a second call.
  setgcovalue(&v, udata2finalize(g));
  const TValue* tm = luaT_gettmbyobj(L, &v, TM_GC);
  if (!ttisfunction(tm)) return;
  // A block box is emptied directly, without the cost of a protected call.
  if (ttislcf(tm) && fvalue(tm) == g->blockfinalizer && ttisfulluserdata(&v) && uvalue(&v)->len >= sizeof(void*)) {
    freeboxblock(g, uvalue(&v));
    return;
  }
  lu_byte oldah = L->allowhook;
  lu_byte running = g->gcrunning;
  L->allowhook = 0;  // no hooks and no collection inside a finaliser
  g->gcrunning = 0;
  setobj(L->top, tm);
  setobj(L->top + 1, &v);
  L->top += 2;
  int status = luaD_pcall(L, dothecall, nullptr, savestack(L, L->top - 2), 0);
  L->allowhook = oldah;
  g->gcrunning = running;
  if (status != LUA_OK && propagateerrors) {
    // Only run-time errors are reworded as finaliser errors; other statuses, such as lack of
    // memory, go on unchanged.
    if (status == LUA_ERRRUN) {
      const char* msg = ttisstring(L->top - 1) ? svalue(L->top - 1) : "no message";
      luaO_pushfstring(L, "error in __gc metamethod (%s)", msg);
      status = LUA_ERRGCMM;
    }
    luaD_throw(L, status);
  }
}

// Doubles its quota while objects remain. With a quota of 1 and ten objects pending, successive
// calls run 1, 2, 4 and then the last 3, after which the quota is 0 until atomic sets it to 1
// again.
int runafewfinalizers(lua_State* L) {
  global_State* g = G(L);
  unsigned int i;
  for (i = 0; g->tobefnz && i < g->gcfinnum; i++) GCTM(L, true);
  g->gcfinnum = (!g->tobefnz) ? 0 : g->gcfinnum * 2;
  return static_cast<int>(i);
}

void callallpendingfinalizers(lua_State* L) {
  while (G(L)->tobefnz) GCTM(L, false);
}

GCObject** findlast(GCObject** p) {
  while (*p != nullptr) p = &(*p)->next;
  return p;
}

// Moves unreachable objects with finalisers (or all of them) to the end of 'tobefnz', in order.
void separatetobefnz(global_State* g, bool all) {
  GCObject** p = &g->finobj;
  // New arrivals go behind objects left from earlier cycles, so the older ones are finalised
  // first.
  GCObject** lastnext = findlast(&g->tobefnz);
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    if (!(iswhite(curr) || all)) p = &curr->next;
    else {
      *p = curr->next;
      curr->next = *lastnext;
      *lastnext = curr;
      lastnext = &curr->next;
    }
  }
}

// After the resurrection that left block boxes to be reached by others: the boxes still white in
// 'tobefnz' are ones no object awaiting its finaliser reaches. They give their block back now and
// go to 'allgc', still white, for this cycle's sweep: no finaliser call and no extra cycle alive.
// Boxes that are reached keep their place, and their block, for the finalisers that reach them.
void freeunreachedblockboxes(global_State* g) {
  GCObject** p = &g->tobefnz;
  while (GCObject* o = *p) {
    if (!iswhite(o)) {
      p = &o->next;
      continue;
    }
    *p = o->next;
    freeboxblock(g, gco2<Udata>(o));
    o->marked &= static_cast<lu_byte>(~(1 << FINALIZEDBIT));
    o->next = g->allgc;
    g->allgc = o;
  }
}

// Sets the debt so that the next cycle starts when memory reaches gcpause percent of the estimate.
// With an estimate and a use of 1,000,000 bytes and a gcpause of 200, the threshold is 10,000 *
// 200 = 2,000,000 and the debt -1,000,000, so that much can be allocated first. A product that
// would overflow becomes MAX_LMEM.
void setpause(global_State* g) {
  l_mem estimate = static_cast<l_mem>(g->GCestimate / PAUSEADJ);
  if (estimate <= 0) estimate = 1;
  l_mem threshold = (g->gcpause < MAX_LMEM / estimate) ? estimate * g->gcpause : MAX_LMEM;
  l_mem debt = (g->totalbytes + g->GCdebt) - threshold;
  luaE_setdebt(g, debt);
}

// Leaves the sweep position past a live object and not at the list head, so objects created later,
// which are linked in at the head, need no sweeping.
int entersweep(lua_State* L) {
  global_State* g = G(L);
  int n = 0;
  g->gcstate = GCSswpallgc;
  g->sweepgc = sweeptolive(L, &g->allgc, &n);
  return n;
}

// Completes the marking without returning to the program, which could otherwise move references
// behind the collector's back. The steps depend on their order: each clearing of weak tables needs
// the marking before it to be complete, and the colour swap must come last.
lu_mem atomic(lua_State* L) {
  global_State* g = G(L);
  GCObject* grayagain = g->grayagain;
  g->grayagain = nullptr;
  g->gcstate = GCSinsideatomic;
  g->GCmemtrav = 0;
  markobject(g, obj2gco(L));
  markvalue(g, &g->l_registry);
  markmt(g);
  remarkupvals(g);
  propagateall(g);
  lu_mem work = g->GCmemtrav;
  // Threads, weak tables and tables caught by the back barrier were put off during propagation and
  // get their final visit now.
  g->gray = grayagain;
  propagateall(g);
  g->GCmemtrav = 0;
  convergeephemerons(g);
  // Weak values are cleared before resurrection and weak keys only after it. An object about to be
  // finalised thus vanishes from tables that hold it as a weak value, yet its finaliser can still
  // look it up as a weak key.
  clearvalues(g, g->weak, nullptr);
  clearvalues(g, g->allweak, nullptr);
  // Resurrection links further tables in front of these heads, so the later clearvalues calls can
  // stop here and skip the tables already done.
  GCObject* origweak = g->weak;
  GCObject* origall = g->allweak;
  work += g->GCmemtrav;
  separatetobefnz(g, false);
  g->gcfinnum = 1;
  markbeingfnz(g, true);  // resurrect objects to be finalised
  propagateall(g);
  g->GCmemtrav = 0;
  convergeephemerons(g);
  freeunreachedblockboxes(g);
  clearkeys(g, g->ephemeron, nullptr);
  clearkeys(g, g->allweak, nullptr);
  clearvalues(g, g->weak, origweak);
  clearvalues(g, g->allweak, origall);
  luaS_clearcache(g);
  // From here on, objects that stayed white have the old white and are garbage to the sweeps,
  // while new ones get the other white.
  g->currentwhite = static_cast<lu_byte>(otherwhite(g));
  work += g->GCmemtrav;
  return work;
}

// Sweeps at most GCSWEEPMAX objects per call and moves to the next state and list only when the
// current list is finished.
lu_mem sweepstep(lua_State* L, global_State* g, int nextstate, GCObject** nextlist) {
  if (g->sweepgc) {
    l_mem olddebt = g->GCdebt;
    g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
    g->GCestimate += static_cast<lu_mem>(g->GCdebt - olddebt);
    if (g->sweepgc) return GCSWEEPMAX * GCSWEEPCOST;
  }
  g->gcstate = static_cast<lu_byte>(nextstate);
  g->sweepgc = nextlist;
  return 0;
}

lu_mem singlestep(lua_State* L) {
  global_State* g = G(L);
  switch (g->gcstate) {
    case GCSpause:
      g->GCmemtrav = static_cast<lu_mem>(g->strt.size) * sizeof(GCObject*);
      restartcollection(g);
      g->gcstate = GCSpropagate;
      return g->GCmemtrav;
    case GCSpropagate:
      g->GCmemtrav = 0;
      if (g->gray) propagatemark(g);
      if (g->gray == nullptr) g->gcstate = GCSatomic;
      return g->GCmemtrav;
    case GCSatomic: {
      // A barrier may have added gray objects after propagation ran dry, so they are finished
      // first.
      propagateall(g);
      lu_mem work = atomic(L);
      int n = entersweep(L);
      // The estimate still includes most of the garbage at this point; sweepstep lowers it as
      // objects are freed.
      g->GCestimate = static_cast<lu_mem>(g->totalbytes + g->GCdebt);
      return work + static_cast<lu_mem>(n) * GCSWEEPCOST;
    }
    case GCSswpallgc: return sweepstep(L, g, GCSswpfinobj, &g->finobj);
    case GCSswpfinobj: return sweepstep(L, g, GCSswptobefnz, &g->tobefnz);
    case GCSswptobefnz: return sweepstep(L, g, GCSswpend, nullptr);
    case GCSswpend:
      // The sweeps repaint what they find in their lists; the main thread is repainted separately
      // so that the next cycle can mark it.
      makewhite(g, obj2gco(g->mainthread));
      checkSizes(L, g);
      g->gcstate = GCScallfin;
      return 0;
    case GCScallfin:
      if (g->tobefnz && g->gckind != KGC_EMERGENCY) return static_cast<lu_mem>(runafewfinalizers(L)) * GCFINALIZECOST;
      g->gcstate = GCSpause;
      g->gcsequence++;
      return 0;
    default: return 0;
  }
}
}  // namespace

// Gives the object the current white, so a sweep in progress will not free it. Only the common
// header is set; the caller must fill in the rest before a collection can visit the object.
GCObject* luaC_newobj(lua_State* L, int tt, size_t sz) {
  global_State* g = G(L);
  auto* o = static_cast<GCObject*>(luaM_realloc_(L, nullptr, static_cast<size_t>(novariant(tt)), sz));
  o->marked = luaC_white(g);
  o->tt = static_cast<lu_byte>(tt);
  o->next = g->allgc;
  g->allgc = o;
  return o;
}

// Meant for a black 'o' that now refers to a white 'v'. While the invariant holds, 'v' is marked
// at once, which keeps the collector moving forward.
void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v) {
  global_State* g = G(L);
  if (keepinvariant(g)) reallymarkobject(g, v);
  else makewhite(g, o);  // sweeping: avoid other barriers on o
}

// Turns the table itself gray again instead of marking the new value, so many writes to one table
// cost a single extra visit in the atomic phase.
void luaC_barrierback_(lua_State* L, Table* t) {
  global_State* g = G(L);
  black2gray(obj2gco(t));
  linkgclist(obj2gco(t), &g->grayagain);
}

void luaC_upvalbarrier_(lua_State* L, UpVal* uv) {
  global_State* g = G(L);
  // Read without a check, so the caller must know that the upvalue holds a collectable value.
  GCObject* o = gcvalue(uv->v);
  if (keepinvariant(g)) markobject(g, o);
}

// An open upvalue with no users is kept even at zero, because its thread's openupval list still
// links to it.
void luaC_upvdeccount(lua_State* L, UpVal* uv) {
  uv->refcount--;
  if (uv->refcount == 0 && !upisopen(uv)) luaM_free(L, uv, sizeof(UpVal));
}

// 'o' must be the head of allgc, that is, the newest object: the list is cut at o->next without a
// search, and objects in front of 'o' would be lost.
void luaC_fix(lua_State* L, GCObject* o) {
  global_State* g = G(L);
  g->allgc = o->next;
  o->marked &= static_cast<lu_byte>(maskcolors);  // gray forever: never traversed, never collected
  o->next = g->fixedgc;
  g->fixedgc = o;
}

void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt) {
  global_State* g = G(L);
  if (tofinalize(o) || gfasttm(g, mt, TM_GC) == nullptr) return;
  if (issweepphase(g)) {
    makewhite(g, o);
    // The sweep position may be the link inside 'o' itself. As 'o' changes lists below, the sweep
    // would wander into finobj, so it first moves past the next live object.
    if (g->sweepgc == &o->next) g->sweepgc = sweeptolive(L, g->sweepgc, nullptr);
  }
  GCObject** p;
  // The search has no end test: 'o' must be in allgc. It is short for objects created recently,
  // which sit near the head.
  for (p = &g->allgc; *p != o; p = &(*p)->next) {
  }
  *p = o->next;
  o->next = g->finobj;
  g->finobj = o;
  o->marked |= static_cast<lu_byte>(1 << FINALIZEDBIT);
}

void luaC_freeallobjects(lua_State* L) {
  global_State* g = G(L);
  // Finalisers run first, while the objects they may use still exist; the sweeps below free
  // without calling any.
  separatetobefnz(g, true);
  callallpendingfinalizers(L);
  g->currentwhite = WHITEBITS;  // everything looks dead now
  g->gckind = KGC_NORMAL;
  for (GCObject** lists : {&g->finobj, &g->allgc, &g->fixedgc}) {
    GCObject** p = lists;
    while (p != nullptr) p = sweeplist(L, p, ~static_cast<lu_mem>(0));
  }
}

void luaC_runtilstate(lua_State* L, int statesmask) {
  global_State* g = G(L);
  while (!(statesmask & (1 << g->gcstate))) singlestep(L);
}

void luaC_step(lua_State* L) {
  global_State* g = G(L);
  // The work to do now, from the debt; a negative debt (a step asked for through lua_gc) is a
  // credit that shortens the step, which still makes progress: at least one single step runs.
  int stepmul = g->gcstepmul;
  // Turns bytes of debt into units of work: a debt of 2,000 with a gcstepmul of 400 gives (2,000 /
  // 200 + 1) * 400 = 4,400.
  l_mem debt = g->GCdebt / STEPMULADJ + 1;
  debt = (debt < MAX_LMEM / stepmul) ? debt * stepmul : MAX_LMEM;
  if (!g->gcrunning) {
    // While the collector is stopped, a credit postpones the next call, so allocations do not come
    // back here each time.
    luaE_setdebt(g, -GCSTEPSIZE * 10);
    return;
  }
  do {
    lu_mem work = singlestep(L);
    debt -= static_cast<l_mem>(work);
  } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
  if (g->gcstate == GCSpause) setpause(g);
  else {
    // Converts work left over back into bytes: with a gcstepmul of 400, a rest of -4,400 becomes
    // -11 * 200 = -2,200, the amount that can be allocated before the next step.
    debt = (debt / stepmul) * STEPMULADJ;
    luaE_setdebt(g, debt);
    runafewfinalizers(L);
  }
}

void luaC_fullgc(lua_State* L, int isemergency) {
  global_State* g = G(L);
  // In an emergency cycle no finaliser runs and neither the stacks nor the string table are
  // shrunk, as the allocation that caused it is still under way.
  if (isemergency) g->gckind = KGC_EMERGENCY;
  if (keepinvariant(g)) entersweep(L);  // sweep everything to white first
  luaC_runtilstate(L, 1 << GCSpause);
  // Leaving the pause state starts a full new cycle. It is needed because a sweep entered from the
  // marking phase only repaints objects and does not tell which are garbage.
  luaC_runtilstate(L, ~(1 << GCSpause));
  luaC_runtilstate(L, 1 << GCScallfin);
  luaC_runtilstate(L, 1 << GCSpause);
  g->gckind = KGC_NORMAL;
  setpause(g);
}

}  // namespace Kestro::Lua
