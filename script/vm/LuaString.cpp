// String table (interning of short strings), long strings, the API string cache and userdata.
#include "script/vm/LuaString.h"

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaMemory.h"

namespace Kestro::Lua {

constexpr size_t MAX_SIZE = static_cast<size_t>(INT64_MAX);

bool luaS_eqlngstr(TString* a, TString* b) {
  size_t len = a->u.lnglen;
  return a == b || (len == b->u.lnglen && std::memcmp(getstr(a), getstr(b), len) == 0);
}

// Long strings are sampled: at most about 32 bytes enter the hash.
unsigned int luaS_hash(const char* str, size_t l, unsigned int seed) {
  unsigned int h = seed ^ static_cast<unsigned int>(l);
  size_t step = (l >> 5) + 1;
  for (; l >= step; l -= step) h ^= ((h << 5) + (h >> 2) + static_cast<unsigned char>(str[l - 1]));
  return h;
}

unsigned int luaS_hashlongstr(TString* ts) {
  if (ts->extra == 0) {
    ts->hash = luaS_hash(getstr(ts), ts->u.lnglen, ts->hash);
    ts->extra = 1;
  }
  return ts->hash;
}

// Moves every string of the first 'from' buckets to bucket (hash & (to - 1)).
static void rehash(TString** hash, int from, int to) {
  for (int i = 0; i < from; i++) {
    TString* p = hash[i];
    hash[i] = nullptr;
    while (p) {
      TString* hnext = p->u.hnext;
      unsigned int h = p->hash & static_cast<unsigned int>(to - 1);
      p->u.hnext = hash[h];
      hash[h] = p;
      p = hnext;
    }
  }
}

void luaS_resize(lua_State* L, int newsize) {
  stringtable* tb = &G(L)->strt;
  if (newsize > tb->size) {
    luaM_reallocvector(L, tb->hash, static_cast<size_t>(tb->size), static_cast<size_t>(newsize));
    for (int i = tb->size; i < newsize; i++) tb->hash[i] = nullptr;
    rehash(tb->hash, tb->size, newsize);
    tb->size = newsize;
  } else if (newsize < tb->size) {
    // Only the collector shrinks the table, inside a step: a refused shrink must neither collect
    // nor raise, so the strings go back to their buckets and the table keeps its size.
    rehash(tb->hash, tb->size, newsize);
    if (luaM_tryshrinkvector(L, tb->hash, static_cast<size_t>(tb->size), static_cast<size_t>(newsize))) {
      tb->size = newsize;
    } else {
      rehash(tb->hash, newsize, tb->size);
    }
  }
}

void luaS_clearcache(global_State* g) {
  for (auto& s : g->strcache)
    if (iswhite(obj2gco(s))) s = g->memerrmsg;
}

void luaS_init(lua_State* L) {
  global_State* g = G(L);
  luaS_resize(L, MINSTRTABSIZE);
  g->memerrmsg = luaS_newlstr(L, "not enough memory", 17);
  luaC_fix(L, obj2gco(g->memerrmsg));
  for (auto& s : g->strcache) s = g->memerrmsg;
}

static TString* createstrobj(lua_State* L, size_t l, int tag, unsigned int h) {
  size_t totalsize = sizelstring(l);
  GCObject* o = luaC_newobj(L, tag, totalsize);
  TString* ts = gco2<TString>(o);
  ts->hash = h;
  ts->extra = 0;
  getstr(ts)[l] = '\0';
  return ts;
}

TString* luaS_createlngstrobj(lua_State* L, size_t l) {
  TString* ts = createstrobj(L, l, LUA_TLNGSTR, G(L)->seed);
  ts->u.lnglen = l;
  return ts;
}

void luaS_remove(lua_State* L, TString* ts) {
  stringtable* tb = &G(L)->strt;
  TString** p = &tb->hash[ts->hash & static_cast<unsigned int>(tb->size - 1)];
  while (*p != ts) p = &(*p)->u.hnext;
  *p = (*p)->u.hnext;
  tb->nuse--;
}

static TString* internshrstr(lua_State* L, const char* str, size_t l) {
  global_State* g = G(L);
  unsigned int h = luaS_hash(str, l, g->seed);
  TString** list = &g->strt.hash[h & static_cast<unsigned int>(g->strt.size - 1)];
  for (TString* ts = *list; ts != nullptr; ts = ts->u.hnext) {
    // Equal texts hash alike, so the stored hash rules out most chain neighbours without a compare.
    if (ts->hash == h && l == ts->shrlen && std::memcmp(str, getstr(ts), l) == 0) {
      if (isdead(g, obj2gco(ts))) changewhite(obj2gco(ts));  // revive a string not yet swept
      return ts;
    }
  }
  if (g->strt.nuse >= g->strt.size && g->strt.size <= INT32_MAX / 2) {
    luaS_resize(L, g->strt.size * 2);
    list = &g->strt.hash[h & static_cast<unsigned int>(g->strt.size - 1)];
  }
  TString* ts = createstrobj(L, l, LUA_TSHRSTR, h);
  std::memcpy(getstr(ts), str, l);
  ts->shrlen = static_cast<lu_byte>(l);
  ts->u.hnext = *list;
  *list = ts;
  g->strt.nuse++;
  return ts;
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l) {
  if (l <= static_cast<size_t>(LUAI_MAXSHORTLEN)) return internshrstr(L, str, l);
  if (l + 1 > MAX_SIZE - sizeof(TString)) luaM_toobig(L);
  TString* ts = luaS_createlngstrobj(L, l);
  std::memcpy(getstr(ts), str, l);
  return ts;
}

TString* luaS_new(lua_State* L, const char* str) {
  auto i = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(str)) % STRCACHE_SIZE;
  TString*& slot = G(L)->strcache[i];
  if (std::strcmp(str, getstr(slot)) == 0) return slot;
  TString* s = luaS_newlstr(L, str, std::strlen(str));
  G(L)->strcache[i] = s;
  return s;
}

Udata* luaS_newudata(lua_State* L, size_t s) {
  if (s > MAX_SIZE - sizeof(Udata)) luaM_toobig(L);
  GCObject* o = luaC_newobj(L, LUA_TUSERDATA, sizeof(Udata) + s);
  Udata* u = gco2<Udata>(o);
  u->len = s;
  u->metatable = nullptr;
  setuservalue(u, luaO_nilobject());
  return u;
}

}  // namespace Kestro::Lua
