// Script values and object layouts: the 24-byte tagged value, the collectable object header and
// every object kind. Invariant: a value's tag decides which payload bytes are meaningful.
#pragma once
#include <cstring>
#include "script/vm/Lua.h"

namespace Kestro::Lua {

using Instruction = uint32_t;
using lu_byte = uint8_t;
using lu_mem = uint64_t;
using l_mem = int64_t;

// Variant tags (bits 0-3 basic type, bits 4-5 variant, bit 6 collectable).
constexpr int LUA_TPROTO = 11, LUA_TDEADKEY = 12;
constexpr int LUA_TNUMFLT = LUA_TNUMBER | (0 << 4), LUA_TNUMINT = LUA_TNUMBER | (1 << 4);
constexpr int LUA_TSHRSTR = LUA_TSTRING | (0 << 4), LUA_TLNGSTR = LUA_TSTRING | (1 << 4);
constexpr int LUA_TLCL = LUA_TFUNCTION | (0 << 4), LUA_TLCF = LUA_TFUNCTION | (1 << 4),
              LUA_TCCL = LUA_TFUNCTION | (2 << 4);
constexpr int BIT_ISCOLLECTABLE = 1 << 6;
constexpr int ctb(int t) { return t | BIT_ISCOLLECTABLE; }

struct GCObject {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
};

union Value {
  GCObject* gc;
  void* p;
  int b;
  lua_CFunction f;
  lua_Integer i;
  lua_Number n;
  float v[3];
  // The payload as the two words a copy moves. Copies go through these typed members, not
  // byte copies: the compiler emits the same loads and stores, and instrumented builds check
  // two word accesses instead of two byte ranges.
  struct Words {
    uint64_t w0;
    uint32_t w1;
  } words;
};

struct TValue {
  Value value_;
  int tt_;
};
static_assert(sizeof(TValue) == 24, "script values are 24 bytes");

using StkId = TValue*;

// Tag tests
inline int rttype(const TValue* o) { return o->tt_; }
inline int novariant(int x) { return x & 0x0F; }
inline int ttype(const TValue* o) { return rttype(o) & 0x3F; }
inline int ttnov(const TValue* o) { return novariant(rttype(o)); }
inline bool checktag(const TValue* o, int t) { return rttype(o) == t; }
inline bool checktype(const TValue* o, int t) { return ttnov(o) == t; }
inline bool ttisnumber(const TValue* o) { return checktype(o, LUA_TNUMBER); }
inline bool ttisfloat(const TValue* o) { return checktag(o, LUA_TNUMFLT); }
inline bool ttisinteger(const TValue* o) { return checktag(o, LUA_TNUMINT); }
inline bool ttisnil(const TValue* o) { return checktag(o, LUA_TNIL); }
inline bool ttisboolean(const TValue* o) { return checktag(o, LUA_TBOOLEAN); }
inline bool ttislightuserdata(const TValue* o) { return checktag(o, LUA_TLIGHTUSERDATA); }
inline bool ttisstring(const TValue* o) { return checktype(o, LUA_TSTRING); }
inline bool ttisshrstring(const TValue* o) { return checktag(o, ctb(LUA_TSHRSTR)); }
inline bool ttislngstring(const TValue* o) { return checktag(o, ctb(LUA_TLNGSTR)); }
inline bool ttistable(const TValue* o) { return checktag(o, ctb(LUA_TTABLE)); }
inline bool ttisfunction(const TValue* o) { return checktype(o, LUA_TFUNCTION); }
inline bool ttisclosure(const TValue* o) { return (rttype(o) & 0x1F) == LUA_TFUNCTION; }
inline bool ttisCclosure(const TValue* o) { return checktag(o, ctb(LUA_TCCL)); }
inline bool ttisLclosure(const TValue* o) { return checktag(o, ctb(LUA_TLCL)); }
inline bool ttislcf(const TValue* o) { return checktag(o, LUA_TLCF); }
inline bool ttisfulluserdata(const TValue* o) { return checktag(o, ctb(LUA_TUSERDATA)); }
inline bool ttisthread(const TValue* o) { return checktag(o, ctb(LUA_TTHREAD)); }
inline bool ttisvector2(const TValue* o) { return checktag(o, LUA_TVECTOR2); }
inline bool ttisvector3(const TValue* o) { return checktag(o, LUA_TVECTOR3); }
inline bool ttisvector(const TValue* o) { return ttisvector2(o) || ttisvector3(o); }
inline bool ttisdeadkey(const TValue* o) { return checktag(o, LUA_TDEADKEY); }
inline bool iscollectable(const TValue* o) { return (rttype(o) & BIT_ISCOLLECTABLE) != 0; }
inline bool l_isfalse(const TValue* o) { return ttisnil(o) || (ttisboolean(o) && o->value_.b == 0); }

// Payload access
inline lua_Integer ivalue(const TValue* o) { return o->value_.i; }
inline lua_Number fltvalue(const TValue* o) { return o->value_.n; }
inline GCObject* gcvalue(const TValue* o) { return o->value_.gc; }
inline void* pvalue(const TValue* o) { return o->value_.p; }
inline lua_CFunction fvalue(const TValue* o) { return o->value_.f; }
inline int bvalue(const TValue* o) { return o->value_.b; }
inline lua_Number nvalue(const TValue* o) {
  return ttisinteger(o) ? static_cast<lua_Number>(ivalue(o)) : fltvalue(o);
}

// Setters. Every setter writes the first payload word whole and the tag as one 32-bit store,
// and a copy moves the payload as one 64-bit and one 32-bit word, then the tag: a copy's loads
// then always match the stores that wrote the value, so the processor forwards them instead of
// stalling. The payload's last four bytes belong to no kind and are never read.
inline uint64_t floatpair(float x, float y) {
  uint32_t bx, by;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  return static_cast<uint64_t>(bx) | (static_cast<uint64_t>(by) << 32);
}
inline void setpayload(TValue* o, uint64_t w0) { o->value_.words.w0 = w0; }
inline void setobj(TValue* d, const TValue* s) {
  const uint64_t w0 = s->value_.words.w0;
  const uint32_t w1 = s->value_.words.w1;
  const int tt = s->tt_;
  d->value_.words.w0 = w0;
  d->value_.words.w1 = w1;
  d->tt_ = tt;
}
inline void setnilvalue(TValue* o) { o->tt_ = LUA_TNIL; }
inline void setfltvalue(TValue* o, lua_Number n) { setpayload(o, floatpair(n, 0)); o->tt_ = LUA_TNUMFLT; }
inline void setivalue(TValue* o, lua_Integer i) { o->value_.i = i; o->tt_ = LUA_TNUMINT; }
inline void setbvalue(TValue* o, int b) { setpayload(o, static_cast<uint32_t>(b)); o->tt_ = LUA_TBOOLEAN; }
inline void setpvalue(TValue* o, void* p) { o->value_.p = p; o->tt_ = LUA_TLIGHTUSERDATA; }
inline void setfvalue(TValue* o, lua_CFunction f) { o->value_.f = f; o->tt_ = LUA_TLCF; }
inline void setvec2value(TValue* o, float x, float y) {
  setpayload(o, floatpair(x, y)); o->value_.v[2] = 0; o->tt_ = LUA_TVECTOR2;
}
inline void setvec3value(TValue* o, float x, float y, float z) {
  setpayload(o, floatpair(x, y)); o->value_.v[2] = z; o->tt_ = LUA_TVECTOR3;
}
inline void setgcovalue(TValue* o, GCObject* gc) { o->value_.gc = gc; o->tt_ = ctb(gc->tt); }

struct TString;
struct Table;
struct Udata;
struct LClosure;
struct CClosure;
struct Proto;
struct UpVal;

// Strings: header, then the bytes and a terminating zero.
struct TString {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte extra;   // short: reserved-word number; long: 1 once hashed
  lu_byte shrlen;
  unsigned int hash;
  union {
    size_t lnglen;
    TString* hnext;
  } u;
};
static_assert(sizeof(TString) == 24);
inline char* getstr(TString* ts) { return reinterpret_cast<char*>(ts) + sizeof(TString); }
inline const char* getstr(const TString* ts) { return reinterpret_cast<const char*>(ts) + sizeof(TString); }
inline size_t tsslen(const TString* s) { return s->tt == LUA_TSHRSTR ? s->shrlen : s->u.lnglen; }
inline TString* tsvalue(const TValue* o) { return reinterpret_cast<TString*>(o->value_.gc); }
inline size_t vslen(const TValue* o) { return tsslen(tsvalue(o)); }
inline const char* svalue(const TValue* o) { return getstr(tsvalue(o)); }

// Full userdata: header, then the payload the host sees.
struct Udata {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte ttuv_;
  Table* metatable;
  size_t len;
  Value user_;
};
static_assert(sizeof(Udata) == 48);
inline char* getudatamem(Udata* u) { return reinterpret_cast<char*>(u) + sizeof(Udata); }
inline void setuservalue(Udata* u, const TValue* o) { u->user_ = o->value_; u->ttuv_ = static_cast<lu_byte>(o->tt_); }
inline void getuservalue(const Udata* u, TValue* o) { o->value_ = u->user_; o->tt_ = u->ttuv_; }

// Upvalue descriptor and local-variable record of a prototype.
struct Upvaldesc {
  TString* name;
  lu_byte instack;
  lu_byte idx;
};
struct LocVar {
  TString* varname;
  int startpc;
  int endpc;
};

struct Proto {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte numparams;
  lu_byte is_vararg;
  lu_byte maxstacksize;
  lu_byte forwards;  // 1: the body is `return <upvalue>(<upvalue>, ...)` (luaF_classifyforwarder)
  // With forwards: the upvalues of the function called and of the value passed first, so a
  // forwarded call reads them without decoding the body.
  lu_byte fwdfunction, fwdfirst;
  // With forwards: the free slots a forwarded call needs above its arguments besides the
  // variable ones (the closure's frame, or its fixed part and the native call's minimum).
  unsigned short fwdroom;
  int sizeupvalues, sizek, sizecode, sizelineinfo, sizep, sizelocvars;
  int linedefined, lastlinedefined;
  TValue* k;
  Instruction* code;
  Proto** p;
  int* lineinfo;
  LocVar* locvars;
  Upvaldesc* upvalues;
  LClosure* cache;
  TString* source;
  GCObject* gclist;
};

struct CClosure {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte nupvalues;
  GCObject* gclist;
  lua_CFunction f;
  TValue upvalue[1];
};
struct LClosure {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte nupvalues;
  GCObject* gclist;
  Proto* p;
  UpVal* upvals[1];
};
union Closure {
  CClosure c;
  LClosure l;
};
inline size_t sizeCclosure(int n) { return offsetof(CClosure, upvalue) + sizeof(TValue) * n; }
inline size_t sizeLclosure(int n) { return offsetof(LClosure, upvals) + sizeof(UpVal*) * n; }

// An upvalue points at a stack slot while open and at its own value once closed.
struct UpVal {
  TValue* v;
  lu_mem refcount;
  union {
    struct {
      UpVal* next;
      int touched;
    } open;
    TValue value;
  } u;
};
inline bool upisopen(const UpVal* up) { return up->v != &up->u.value; }

// Tables: node = value then key (payload, tag, chain offset).
struct TKey {
  Value value_;
  int tt_;
  int next;
};
struct Node {
  TValue i_val;
  TKey i_key;
};
static_assert(sizeof(Node) == 48);
inline TValue* gkey(Node* n) { return reinterpret_cast<TValue*>(&n->i_key); }
inline const TValue* gkey(const Node* n) { return reinterpret_cast<const TValue*>(&n->i_key); }
inline TValue* gval(Node* n) { return &n->i_val; }
inline int& gnext(Node* n) { return n->i_key.next; }

struct Table {
  GCObject* next;
  lu_byte tt;
  lu_byte marked;
  lu_byte flags;
  lu_byte lsizenode;
  unsigned int sizearray;
  TValue* array;
  Node* node;
  Node* lastfree;
  Table* metatable;
  GCObject* gclist;
  // A light-userdata key found mapping to true, while 'flags' holds kMarkKeyValid (luaH_marktrue).
  const void* markkey;
};
static_assert(sizeof(Table) == 64);
inline int sizenode(const Table* t) { return 1 << t->lsizenode; }

struct lua_State;
// Object casts (all objects begin with the common header).
template <class T> inline T* gco2(GCObject* o) { return reinterpret_cast<T*>(o); }
inline GCObject* obj2gco(const void* p) { return reinterpret_cast<GCObject*>(const_cast<void*>(p)); }
inline Table* hvalue(const TValue* o) { return gco2<Table>(o->value_.gc); }
inline Udata* uvalue(const TValue* o) { return gco2<Udata>(o->value_.gc); }
inline LClosure* clLvalue(const TValue* o) { return gco2<LClosure>(o->value_.gc); }
inline CClosure* clCvalue(const TValue* o) { return gco2<CClosure>(o->value_.gc); }
inline Closure* clvalue(const TValue* o) { return gco2<Closure>(o->value_.gc); }
inline lua_State* thvalue(const TValue* o) { return gco2<lua_State>(o->value_.gc); }

inline void setsvalue(TValue* o, TString* s) { setgcovalue(o, obj2gco(s)); }
inline void sethvalue(TValue* o, Table* t) { setgcovalue(o, obj2gco(t)); }
inline void setuvalue(TValue* o, Udata* u) { setgcovalue(o, obj2gco(u)); }
inline void setclLvalue(TValue* o, LClosure* c) { setgcovalue(o, obj2gco(c)); }
inline void setclCvalue(TValue* o, CClosure* c) { setgcovalue(o, obj2gco(c)); }
inline void setthvalue(TValue* o, lua_State* t) { setgcovalue(o, obj2gco(t)); }

extern const TValue luaO_nilobject_;
inline const TValue* luaO_nilobject() { return &luaO_nilobject_; }
extern const char* const luaT_typenames_[LUA_TPROTO + 2];
inline const char* ttypename(int x) { return luaT_typenames_[x + 1]; }

// Object-level operations
constexpr int UTF8BUFFSZ = 8;
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_utf8esc(char* buff, unsigned long x);
int luaO_ceillog2(unsigned int x);
int luaO_arith(lua_State* L, int op, const TValue* p1, const TValue* p2, TValue* res);
size_t luaO_str2num(const char* s, TValue* o);
int luaO_hexavalue(int c);
void luaO_tostring(lua_State* L, StkId obj);
// Writes the text form of a number (no allocation); returns its length.
size_t luaO_numbertext(const TValue* obj, char* buff);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, size_t len);

}  // namespace Kestro::Lua
