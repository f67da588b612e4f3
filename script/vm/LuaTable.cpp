// Tables with an array part and a hash part; vector keys hash by their (sign-normalised) components.
// Invariant: every key lives either in the array part (1..sizearray) or in exactly one hash node.
#include "script/vm/LuaTable.h"

#include <cmath>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

// Stores integer keys 1 to sizearray in a plain array and all other keys in a node vector, where
// colliding nodes are chained by relative offsets. Lookups return a cell, or the address of the
// shared nil object when the key is absent; luaH_set tests for that address and goes on to
// luaH_newkey. When no free node is left, rehash counts the keys, picks new sizes and luaH_resize
// reinserts the entries. Cell pointers therefore hold only until the next insertion or resize.
constexpr lua_Unsigned MAXASIZE = 1ull << MAXABITS;

// The one empty hash part shared by every table without hash entries; never written.
static Node dummynode_ = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL, 0}};

bool luaH_isdummy(const Table* t) { return t->node == &dummynode_; }
static Node* gnode(Table* t, int i) { return &t->node[i]; }
// The shared dummy node counts as size 1 in sizenode but as 0 here, so it is neither freed nor
// carried over on a resize.
static int allocsizenode(const Table* t) { return luaH_isdummy(t) ? 0 : sizenode(t); }

static Node* hashpow2(Table* t, lua_Unsigned n) { return gnode(t, static_cast<int>(n & static_cast<lua_Unsigned>(sizenode(t) - 1))); }
// The divisor is odd, which spreads pointers whose low bits are alike. Eight nodes give 7, and a
// single node gives 1 rather than a division by zero.
static Node* hashmod(Table* t, unsigned int n) {
  return gnode(t, static_cast<int>(n % static_cast<unsigned int>((sizenode(t) - 1) | 1)));
}
static Node* hashint(Table* t, lua_Integer i) { return hashpow2(t, static_cast<lua_Unsigned>(i)); }

static unsigned int floatbits(float f) {
  if (f == 0.0f) f = 0.0f;  // -0 and +0 are equal keys, so they must hash alike
  unsigned int u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Adds the exponent to the scaled mantissa. For 2.5, frexp gives 0.625 and 2, so the result is
// 1342177280 + 2. Sums above INT32_MAX are complemented to bring them back into range.
static unsigned int l_hashfloat(lua_Number n) {
  int e;
  float m = std::frexp(n, &e);
  float ni = m * 2147483648.0f;
  // Written as a negated range test because NaN fails both comparisons and must also end up here,
  // before the cast to an integer.
  if (!(ni >= -9223372036854775808.0f && ni < 9223372036854775808.0f)) return 0;  // inf or NaN
  unsigned int u = static_cast<unsigned int>(e) + static_cast<unsigned int>(static_cast<lua_Integer>(ni));
  return u <= static_cast<unsigned int>(INT32_MAX) ? u : ~u;
}

static Node* mainposition(Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TNUMINT: return hashint(t, ivalue(key));
    case LUA_TNUMFLT: return hashmod(t, l_hashfloat(fltvalue(key)));
    case LUA_TSHRSTR: return hashpow2(t, tsvalue(key)->hash);
    case LUA_TLNGSTR: return hashpow2(t, luaS_hashlongstr(tsvalue(key)));
    case LUA_TBOOLEAN: return hashpow2(t, static_cast<lua_Unsigned>(bvalue(key)));
    case LUA_TVECTOR2: return hashmod(t, floatbits(key->value_.v[0]) + floatbits(key->value_.v[1]));
    case LUA_TVECTOR3:
      return hashmod(t, floatbits(key->value_.v[0]) + floatbits(key->value_.v[1]) + floatbits(key->value_.v[2]));
    case LUA_TLIGHTUSERDATA: return hashpow2(t, luaH_hashpointer(pvalue(key)));
    case LUA_TLCF: return hashmod(t, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(fvalue(key))));
    // getidentity and luaH_getoraddidentity repeat this formula, so all three must change together
    // or existing keys are no longer found.
    default: return hashmod(t, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(gcvalue(key))));
  }
}

// Returns 0 for a key that can never be an array index, which is unambiguous because array keys
// start at 1.
static unsigned int arrayindex(const TValue* key) {
  if (ttisinteger(key)) {
    lua_Integer k = ivalue(key);
    if (0 < k && static_cast<lua_Unsigned>(k) <= MAXASIZE) return static_cast<unsigned int>(k);
  }
  return 0;
}

// The collector may have marked a key dead during a traversal. Comparing addresses, without
// touching the object, still lets luaH_next continue from that node.
static bool samedeadkey(const TValue* nodekey, const TValue* key) {
  return ttisdeadkey(nodekey) && iscollectable(key) && gcvalue(nodekey) == gcvalue(key);
}

// Returns the position to visit next, counting array slots first and nodes after them. With
// sizearray 4, key 3 gives 3, the zero-based slot of key 4, and the key in node 2 gives 7, which
// luaH_next turns into node 3.
static unsigned int findindex(lua_State* L, Table* t, StkId key) {
  if (ttisnil(key)) return 0;
  unsigned int i = arrayindex(key);
  if (i != 0 && i <= t->sizearray) return i;
  Node* n = mainposition(t, key);
  for (;;) {
    if (luaV_rawequalobj(gkey(n), key) || samedeadkey(gkey(n), key)) {
      i = static_cast<unsigned int>(n - gnode(t, 0));
      return (i + 1) + t->sizearray;
    }
    int nx = gnext(n);
    if (nx == 0) luaG_runerror(L, "invalid key to 'next'");
    n += nx;
  }
}

// Overwrites key and the slot above it with the next pair, so that slot must be available. A nil
// key starts the traversal; at the end 0 is returned and both slots are left as they were.
int luaH_next(lua_State* L, Table* t, StkId key) {
  unsigned int i = findindex(L, t, key);
  for (; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      setivalue(key, static_cast<lua_Integer>(i) + 1);
      setobj(key + 1, &t->array[i]);
      return 1;
    }
  }
  for (i -= t->sizearray; static_cast<int>(i) < sizenode(t); i++) {
    if (!ttisnil(gval(gnode(t, static_cast<int>(i))))) {
      setobj(key, gkey(gnode(t, static_cast<int>(i))));
      setobj(key + 1, gval(gnode(t, static_cast<int>(i))));
      return 1;
    }
  }
  return 0;
}

// Rehash: choose the largest power-of-two array size n such that more than n/2 slots are used.
static unsigned int computesizes(unsigned int nums[], unsigned int* pna) {
  // nums[i] counts keys above 2^(i-1) up to 2^i. For keys 1, 2, 3, 5 and 100, size 4 holds three
  // keys and qualifies, while size 8 would hold four, not more than half. The result is 4, with
  // *pna set to 3. The loop stops once even all candidates together could not fill half of the
  // next size.
  unsigned int a = 0, na = 0, optimal = 0, twotoi = 1;
  for (int i = 0; twotoi > 0 && *pna > twotoi / 2; i++, twotoi *= 2) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a > twotoi / 2) { optimal = twotoi; na = a; }
    }
  }
  *pna = na;
  return optimal;
}

static int countint(const TValue* key, unsigned int* nums) {
  unsigned int k = arrayindex(key);
  if (k != 0) { nums[luaO_ceillog2(k)]++; return 1; }
  return 0;
}

// Counts used slots by power-of-two slice: 1, 2, 3-4, 5-8 and so on, the last one cut off at
// sizearray.
static unsigned int numusearray(const Table* t, unsigned int* nums) {
  unsigned int ause = 0, i = 1, ttlg = 1;
  for (int lg = 0; lg <= MAXABITS; lg++, ttlg *= 2) {
    unsigned int lc = 0, lim = ttlg;
    if (lim > t->sizearray) {
      lim = t->sizearray;
      if (i > lim) break;
    }
    for (; i <= lim; i++)
      if (!ttisnil(&t->array[i - 1])) lc++;
    nums[lg] += lc;
    ause += lc;
  }
  return ause;
}

static int numusehash(Table* t, unsigned int* nums, unsigned int* pna) {
  int totaluse = 0, ause = 0, i = sizenode(t);
  while (i--) {
    Node* n = &t->node[i];
    // Entries whose value is nil are not counted, so the resize that follows drops them and gains
    // their space.
    if (!ttisnil(gval(n))) {
      ause += countint(gkey(n), nums);
      totaluse++;
    }
  }
  *pna += static_cast<unsigned int>(ause);
  return totaluse;
}

static void setarrayvector(lua_State* L, Table* t, unsigned int size) {
  luaM_reallocvector(L, t->array, t->sizearray, size);
  for (unsigned int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
  // The size is raised only after the new slots are nil, so no reader sees uninitialised values.
  t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, unsigned int size) {
  if (size == 0) {
    t->node = &dummynode_;
    t->lsizenode = 0;
    t->lastfree = nullptr;
    return;
  }
  // The node count is rounded up to a power of two, as hashpow2 needs: a size of 5 gives lsize 3
  // and 8 nodes.
  int lsize = luaO_ceillog2(size);
  if (lsize > MAXHBITS) luaG_runerror(L, "table overflow");
  size = 1u << lsize;
  Node* nodes = luaM_newvector<Node>(L, size);
  for (unsigned int i = 0; i < size; i++) {
    Node* n = &nodes[i];
    gnext(n) = 0;
    setnilvalue(gkey(n));
    setnilvalue(gval(n));
  }
  t->node = nodes;
  t->lsizenode = static_cast<lu_byte>(lsize);
  // Starts one past the last node because getfreepos decrements before it looks.
  t->lastfree = nodes + size;
}

// Shrinks the array part to t->sizearray once the values beyond it live in the hash part. When
// the allocator refuses even after the emergency collection, the values go back to the array part,
// which keeps its size (and its true block size), before the memory error is raised.
static void shrinkarray(lua_State* L, Table* t, unsigned int oldasize) {
  unsigned int nasize = t->sizearray;
  void* a = luaM_reallocnothrow_(L, t->array, sizeof(TValue) * oldasize, sizeof(TValue) * nasize);
  if (a != nullptr || nasize == 0) {
    t->array = static_cast<TValue*>(a);
    return;
  }
  for (unsigned int i = nasize; i < oldasize; i++) {
    // sizearray is still the smaller size here, so the lookup goes to the hash part. A slot that
    // was nil had never been moved; it yields the nil object and becomes nil again.
    const TValue* slot = luaH_getint(t, static_cast<lua_Integer>(i) + 1);
    setobj(&t->array[i], slot);
    if (slot != luaO_nilobject()) setnilvalue(const_cast<TValue*>(slot));  // a dead key remains
  }
  t->sizearray = oldasize;
  luaD_throw(L, LUA_ERRMEM);
}

void luaH_resize(lua_State* L, Table* t, unsigned int nasize, unsigned int nhsize) {
  unsigned int oldasize = t->sizearray;
  int oldhsize = allocsizenode(t);
  Node* nold = t->node;
  if (nasize > oldasize) setarrayvector(L, t, nasize);
  setnodevector(L, t, nhsize);
  // From here on nothing allocates until the old nodes are reinserted: they are reachable only
  // through 'nold', so a collection must not run in between.
  if (nasize < oldasize) {
    // Lowered first, so that luaH_setint no longer finds these keys in the array and inserts them
    // in the new nodes. The block itself still has its old length and values.
    t->sizearray = nasize;
    for (unsigned int i = nasize; i < oldasize; i++)
      if (!ttisnil(&t->array[i])) luaH_setint(L, t, static_cast<lua_Integer>(i) + 1, &t->array[i]);
  }
  for (int j = oldhsize - 1; j >= 0; j--) {
    Node* old = nold + j;
    // luaH_set checks the array part first, so integer keys that now fit the grown array move
    // there from the old nodes.
    if (!ttisnil(gval(old))) setobj(luaH_set(L, t, gkey(old)), gval(old));
  }
  if (oldhsize > 0) luaM_freearray(L, nold, static_cast<size_t>(oldhsize));
  // This can raise, so it comes last, when all entries are in place and the old nodes are freed.
  if (nasize < oldasize) shrinkarray(L, t, oldasize);
}

void luaH_resizearray(lua_State* L, Table* t, unsigned int nasize) {
  luaH_resize(L, t, nasize, static_cast<unsigned int>(allocsizenode(t)));
}

// Counts the pending key ek along with the present ones, so there is room for it afterwards. With
// array keys 1 to 4 in use and ek 5, na and totaluse are both 5, the array grows to 8 and the hash
// part gets size 0.
static void rehash(lua_State* L, Table* t, const TValue* ek) {
  unsigned int nums[MAXABITS + 1] = {};
  unsigned int na = numusearray(t, nums);
  unsigned int totaluse = na;
  totaluse += static_cast<unsigned int>(numusehash(t, nums, &na));
  na += static_cast<unsigned int>(countint(ek, nums));
  totaluse++;
  unsigned int asize = computesizes(nums, &na);
  luaH_resize(L, t, asize, totaluse - na);
}

Table* luaH_new(lua_State* L) {
  GCObject* o = luaC_newobj(L, LUA_TTABLE, sizeof(Table));
  Table* t = gco2<Table>(o);
  t->metatable = nullptr;
  // Set bits record metamethods known to be absent, which holds for a table without any fields.
  t->flags = 0xFF;
  t->markkey = nullptr;
  t->array = nullptr;
  t->sizearray = 0;
  t->gclist = nullptr;
  setnodevector(L, t, 0);
  return t;
}

void luaH_free(lua_State* L, Table* t) {
  if (!luaH_isdummy(t)) luaM_freearray(L, t->node, static_cast<size_t>(sizenode(t)));
  luaM_freearray(L, t->array, t->sizearray);
  luaM_free(L, t, sizeof(Table));
}

// lastfree only moves down, so a null result means the search is used up, not that every node is
// occupied. A node counts as free only if its key is nil: one with a key and a nil value may still
// be part of a chain.
static Node* getfreepos(Table* t) {
  if (!luaH_isdummy(t)) {
    while (t->lastfree > t->node) {
      t->lastfree--;
      if (ttisnil(gkey(t->lastfree))) return t->lastfree;
    }
  }
  return nullptr;
}

static bool hasnancomponent(const TValue* key) {
  int n = ttisvector2(key) ? 2 : 3;
  for (int i = 0; i < n; i++)
    if (std::isnan(key->value_.v[i])) return true;
  return false;
}

// Inserts a key known to be absent. A colliding node that is not in its own main position
// moves to the free node, so that chains always start at their main position.
static TValue* newkeyat(lua_State* L, Table* t, const TValue* key, Node* mp);

// Turns a float with an integer value into that integer, so 3.0 and 3 share one entry. The
// returned cell is still nil, and the caller stores the value.
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key) {
  TValue aux;
  if (ttisnil(key)) luaG_runerror(L, "table index is nil");
  if (ttisfloat(key)) {
    lua_Integer k;
    if (luaV_tointeger(key, &k, 0)) {
      setivalue(&aux, k);
      key = &aux;
    } else if (std::isnan(fltvalue(key))) {
      luaG_runerror(L, "table index is NaN");
    }
  } else if (ttisvector(key) && hasnancomponent(key)) {
    // A NaN component never compares equal, so such a key could never be found again.
    luaG_runerror(L, "table index is NaN");
  }
  return newkeyat(L, t, key, mainposition(t, key));
}

// Adds 'key' (normalised, not present) whose main position is 'mp'.
static TValue* newkeyat(lua_State* L, Table* t, const TValue* key, Node* mp) {
  // A main position whose value is nil is reused in place, even if it still has an old key. The
  // dummy also has a nil value but must not be written, hence the second test.
  if (!ttisnil(gval(mp)) || luaH_isdummy(t)) {
    Node* f = getfreepos(t);
    if (f == nullptr) {
      rehash(L, t, key);
      // mp belongs to the old node vector now, and the key may belong in the array part, so the
      // insertion starts over.
      return luaH_set(L, t, key);
    }
    Node* othern = mainposition(t, gkey(mp));
    if (othern != mp) {
      while (othern + gnext(othern) != mp) othern += gnext(othern);
      // The predecessor in the other chain is pointed at f, where the displaced node is about to
      // be copied.
      gnext(othern) = static_cast<int>(f - othern);
      *f = *mp;
      if (gnext(mp) != 0) {
        // Offsets are relative to the node that holds them, so the copy needs correcting. With mp
        // at 2, an offset of 3 and f at 7, the new offset is 3 + (2 - 7) = -2, which still leads
        // to node 5.
        gnext(f) += static_cast<int>(mp - f);
        gnext(mp) = 0;
      }
      setnilvalue(gval(mp));
    } else {
      // The new key goes into f as the second node of the chain: f takes over mp's successor
      // before mp is linked to f. Reversing the two steps would lose the rest of the chain.
      if (gnext(mp) != 0) gnext(f) = static_cast<int>((mp + gnext(mp)) - f);
      gnext(mp) = static_cast<int>(f - mp);
      mp = f;
    }
  }
  // Value and tag are written separately so that the node's next offset survives; a reused node
  // may sit in the middle of a chain.
  mp->i_key.value_ = key->value_;
  mp->i_key.tt_ = key->tt_;
  // The table may already have been marked in this collection cycle, so the new key has to be
  // reported. This covers the key only, as the value is not yet known.
  luaC_barrierback(L, t, key);
  return gval(mp);
}

const TValue* luaH_getint(Table* t, lua_Integer key) {
  // One unsigned comparison checks both ends: key 0 and negative keys wrap to huge numbers and
  // fail it.
  if (static_cast<lua_Unsigned>(key) - 1u < t->sizearray) return &t->array[key - 1];
  return luaH_getinthash(t, key);
}

const TValue* luaH_getinthash(Table* t, lua_Integer key) {
  Node* n = hashint(t, key);
  for (;;) {
    if (ttisinteger(gkey(n)) && ivalue(gkey(n)) == key) return gval(n);
    int nx = gnext(n);
    if (nx == 0) break;
    n += nx;
  }
  return luaO_nilobject();
}

const TValue* luaH_getshortstr(Table* t, TString* key) { return luaH_getshortstrinline(t, key); }

static const TValue* getgeneric(Table* t, const TValue* key) {
  Node* n = mainposition(t, key);
  for (;;) {
    if (luaV_rawequalobj(gkey(n), key)) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return luaO_nilobject();
    n += nx;
  }
}

// Tables, closures, full userdata and threads are equal only to themselves: the walk compares the
// tag and the object inline (the same answer as luaV_rawequalobj, without the call).
static const TValue* getidentity(Table* t, const TValue* key) {
  Node* n = hashmod(t, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(gcvalue(key))));
  const int tag = rttype(key);
  const GCObject* o = gcvalue(key);
  for (;;) {
    const TValue* k = gkey(n);
    // The tag must match as well: a dead key keeps its old address, which a newer object could
    // have received.
    if (rttype(k) == tag && gcvalue(k) == o) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return luaO_nilobject();
    n += nx;
  }
}

// Looks up and inserts with one hash computation. It skips the checks and the normalisation of
// luaH_newkey, so it is only for keys compared by identity. When *added is 1, the returned cell is
// still nil.
TValue* luaH_getoraddidentity(lua_State* L, Table* t, const TValue* key, int* added) {
  Node* mp = hashmod(t, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(gcvalue(key))));
  const int tag = rttype(key);
  const GCObject* o = gcvalue(key);
  for (Node* n = mp;;) {
    const TValue* k = gkey(n);
    if (rttype(k) == tag && gcvalue(k) == o) {
      *added = 0;
      return gval(n);
    }
    int nx = gnext(n);
    if (nx == 0) break;
    n += nx;
  }
  *added = 1;
  return newkeyat(L, t, key, mp);
}

const TValue* luaH_getstr(Table* t, TString* key) {
  if (key->tt == LUA_TSHRSTR) return luaH_getshortstr(t, key);
  TValue ko;
  setsvalue(&ko, key);
  return getgeneric(t, &ko);
}

const TValue* luaH_get(Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TSHRSTR: return luaH_getshortstr(t, tsvalue(key));
    case LUA_TNUMINT: return luaH_getint(t, ivalue(key));
    case LUA_TNIL: return luaO_nilobject();
    // Engine keys (class keys, registry keys) are light userdata: compared inline.
    case LUA_TLIGHTUSERDATA: return luaH_getpinline(t, pvalue(key));
    case LUA_TTABLE:
    case LUA_TLCL:
    case LUA_TCCL:
    case LUA_TUSERDATA:
    case LUA_TTHREAD: return getidentity(t, key);
    case LUA_TNUMFLT: {
      lua_Integer k;
      // Integer-valued floats are stored under integer keys, so a lookup of 2.0 must search for 2.
      if (luaV_tointeger(key, &k, 0)) return luaH_getint(t, k);
      return getgeneric(t, key);
    }
    default: return getgeneric(t, key);
  }
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key) {
  const TValue* p = luaH_get(t, key);
  // Compares the address, not the value: an existing entry that holds nil is reused, where
  // inserting again would put the same key in two nodes.
  if (p != luaO_nilobject()) return const_cast<TValue*>(p);
  return luaH_newkey(L, t, key);
}

void luaH_setint(lua_State* L, Table* t, lua_Integer key, TValue* value) {
  const TValue* p = luaH_getint(t, key);
  TValue* cell;
  if (p != luaO_nilobject()) cell = const_cast<TValue*>(p);
  else {
    TValue k;
    setivalue(&k, key);
    cell = luaH_newkey(L, t, &k);
  }
  setobj(cell, value);
}

// Border search beyond the array part: doubling then binary search (32-bit unsigned indices).
static lua_Unsigned unbound_search(Table* t, unsigned int j) {
  // Keeps i at 0 or a present index, and ends the doubling when j is absent. With keys 1 to 5 all
  // in the hash part, j runs through 1, 2, 4 and 8, and the binary search between 4 and 8 settles
  // on 5.
  unsigned int i = j;
  j++;
  while (!ttisnil(luaH_getint(t, j))) {
    i = j;
    // Stops before the doubling can overflow and counts up from 1 instead, which is slow but needs
    // no larger index.
    if (j > static_cast<unsigned int>(INT32_MAX) / 2) {
      i = 1;
      while (!ttisnil(luaH_getint(t, i))) i++;
      return i - 1;
    }
    j *= 2;
  }
  while (j - i > 1) {
    unsigned int m = (i + j) / 2;
    if (ttisnil(luaH_getint(t, m))) j = m;
    else i = m;
  }
  return i;
}

// Returns a border: an index in use whose successor is nil, or 0. With holes there can be several,
// and which one is found depends on the array size.
lua_Unsigned luaH_getn(Table* t) {
  unsigned int j = t->sizearray;
  if (j > 0 && ttisnil(&t->array[j - 1])) {
    unsigned int i = 0;
    // Slot i is in use or i is 0, and slot j is nil. With size 8 and values in 1 to 5, m takes the
    // values 4, 6 and 5, and the result is 5.
    while (j - i > 1) {
      unsigned int m = (i + j) / 2;
      if (ttisnil(&t->array[m - 1])) j = m;
      else i = m;
    }
    return i;
  }
  // The array is empty or ends with a value, and there are no hash entries that could continue it.
  if (luaH_isdummy(t)) return j;
  return unbound_search(t, j);
}

}  // namespace Kestro::Lua
