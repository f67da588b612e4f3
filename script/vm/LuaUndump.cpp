// Reader of precompiled chunks. Every count is checked before use and every byte comes through
// the input stream, so a damaged chunk fails with a message and never writes outside its arrays;
// an array is allocated only once the chunk holds enough bytes for its declared count.
#include "script/vm/LuaUndump.h"

#include "script/vm/LuaCall.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"

namespace Kestro::Lua {

namespace {
// Nested functions are read recursively; the compiler never nests deeper than its call limit.
constexpr int kMaxNesting = LUAI_MAXCCALLS;

struct LoadState {
  lua_State* L;
  ZIO* Z;
  Mbuffer* b;
  const char* name;
};

[[noreturn]] void error(LoadState* S, const char* why) {
  luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
  luaD_throw(S->L, LUA_ERRSYNTAX);
}

// Smallest encodings of the array elements: a count whose elements cannot fit in the bytes left
// is refused before its array is allocated.
constexpr size_t kMinInstruction = 4;
constexpr size_t kMinConstant = 1;        // tag byte
constexpr size_t kMinUpvalue = 2;         // instack, idx
constexpr size_t kMinFunction = 1 + 4 + 4 + 3 + 7 * 4;  // source, lines, 3 bytes, 7 counts
constexpr size_t kMinLine = 4;
constexpr size_t kMinLocal = 1 + 4 + 4;   // name, startpc, endpc

// Makes the next 'need' bytes of the chunk readable in one piece at the stream's position, pulling
// further pieces from the reader into the load buffer; "truncated" when the chunk ends first.
// The buffer grows only with bytes the reader really delivered, never with a declared size.
void require(LoadState* S, size_t need) {
  ZIO* z = S->Z;
  if (z->n >= need) return;
  Mbuffer* b = S->b;
  size_t have = z->n;
  const bool inside = b->buffer != nullptr && z->p >= b->buffer && z->p < b->buffer + b->buffsize;
  if (inside) std::memmove(b->buffer, z->p, have);
  else if (have > 0) std::memcpy(luaZ_openspace(S->L, b, have), z->p, have);
  while (have < need) {
    if (luaZ_fill(z) == EOZ) error(S, "truncated");
    size_t piece = z->n + 1;  // luaZ_fill consumed the piece's first byte
    const char* from = z->p - 1;
    if (have + piece > b->buffsize) {
      size_t grown = b->buffsize * 2;
      luaZ_openspace(S->L, b, grown > have + piece ? grown : have + piece);
    }
    std::memcpy(b->buffer + have, from, piece);
    have += piece;
  }
  z->p = b->buffer;
  z->n = have;
}

void loadBlock(LoadState* S, void* b, size_t size) {
  if (luaZ_read(S->Z, b, size) != 0) error(S, "truncated");
}

lu_byte loadByte(LoadState* S) {
  int b = zgetc(S->Z);
  if (b == EOZ) error(S, "truncated");
  return static_cast<lu_byte>(b);
}

int loadInt(LoadState* S) {
  int32_t x;
  loadBlock(S, &x, sizeof(x));
  return x;
}

// An element count, refused when negative and "truncated" when the rest of the chunk cannot hold
// that many elements of at least 'minElement' bytes.
int loadCount(LoadState* S, size_t minElement) {
  int n = loadInt(S);
  if (n < 0) error(S, "malformed");
  require(S, static_cast<size_t>(n) * minElement);
  return n;
}

lua_Number loadNumber(LoadState* S) {
  float x;
  loadBlock(S, &x, sizeof(x));
  return x;
}

lua_Integer loadInteger(LoadState* S) {
  int64_t x;
  loadBlock(S, &x, sizeof(x));
  return x;
}

TString* loadString(LoadState* S) {
  size_t size = loadByte(S);
  if (size == 0xFF) {
    uint32_t s;
    loadBlock(S, &s, sizeof(s));
    size = s;
  }
  if (size == 0) return nullptr;
  size--;
  require(S, size);  // the bytes are then contiguous at the stream's position
  TString* ts = luaS_newlstr(S->L, S->Z->p, size);
  S->Z->p += size;
  S->Z->n -= size;
  return ts;
}

void loadFunction(LoadState* S, Proto* f, TString* psource, int depth);

void loadCode(LoadState* S, Proto* f) {
  int n = loadCount(S, kMinInstruction);
  f->code = luaM_newvector<Instruction>(S->L, static_cast<size_t>(n));
  f->sizecode = n;
  loadBlock(S, f->code, sizeof(Instruction) * static_cast<size_t>(n));
}

void loadConstants(LoadState* S, Proto* f) {
  int n = loadCount(S, kMinConstant);
  f->k = luaM_newvector<TValue>(S->L, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) setnilvalue(&f->k[i]);
  f->sizek = n;
  for (int i = 0; i < n; i++) {
    TValue* o = &f->k[i];
    int t = loadByte(S);
    switch (t) {
      case LUA_TNIL: setnilvalue(o); break;
      case LUA_TBOOLEAN: setbvalue(o, loadByte(S) != 0); break;
      case LUA_TNUMFLT: setfltvalue(o, loadNumber(S)); break;
      case LUA_TNUMINT: setivalue(o, loadInteger(S)); break;
      case LUA_TSHRSTR:
      case LUA_TLNGSTR: {
        TString* ts = loadString(S);
        if (ts == nullptr) error(S, "malformed");  // a string constant cannot be absent
        setsvalue(o, ts);
        break;
      }
      case LUA_TVECTOR2: {
        float x = loadNumber(S);
        float y = loadNumber(S);
        setvec2value(o, x, y);
        break;
      }
      case LUA_TVECTOR3: {
        float x = loadNumber(S);
        float y = loadNumber(S);
        float z = loadNumber(S);
        setvec3value(o, x, y, z);
        break;
      }
      default: break;  // unknown tags stay nil and carry no payload
    }
  }
}

void loadProtos(LoadState* S, Proto* f, int depth) {
  int n = loadCount(S, kMinFunction);
  f->p = luaM_newvector<Proto*>(S->L, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) f->p[i] = nullptr;
  f->sizep = n;
  for (int i = 0; i < n; i++) {
    f->p[i] = luaF_newproto(S->L);
    loadFunction(S, f->p[i], f->source, depth + 1);
  }
}

void loadUpvalues(LoadState* S, Proto* f) {
  int n = loadCount(S, kMinUpvalue);
  if (n > MAXUPVAL) error(S, "malformed");
  f->upvalues = luaM_newvector<Upvaldesc>(S->L, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) f->upvalues[i].name = nullptr;
  f->sizeupvalues = n;
  for (int i = 0; i < n; i++) {
    f->upvalues[i].instack = loadByte(S);
    f->upvalues[i].idx = loadByte(S);
  }
}

void loadDebug(LoadState* S, Proto* f) {
  int n = loadCount(S, kMinLine);
  f->lineinfo = luaM_newvector<int>(S->L, static_cast<size_t>(n));
  f->sizelineinfo = n;
  loadBlock(S, f->lineinfo, sizeof(int) * static_cast<size_t>(n));
  n = loadCount(S, kMinLocal);
  f->locvars = luaM_newvector<LocVar>(S->L, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) f->locvars[i].varname = nullptr;
  f->sizelocvars = n;
  for (int i = 0; i < n; i++) {
    f->locvars[i].varname = loadString(S);
    f->locvars[i].startpc = loadInt(S);
    f->locvars[i].endpc = loadInt(S);
  }
  n = loadCount(S, 1);
  if (n > f->sizeupvalues) error(S, "malformed");  // names only for existing upvalues
  for (int i = 0; i < n; i++) f->upvalues[i].name = loadString(S);
}

void loadFunction(LoadState* S, Proto* f, TString* psource, int depth) {
  if (depth > kMaxNesting) error(S, "malformed");
  f->source = loadString(S);
  if (f->source == nullptr) f->source = psource;
  f->linedefined = loadInt(S);
  f->lastlinedefined = loadInt(S);
  f->numparams = loadByte(S);
  f->is_vararg = loadByte(S);
  f->maxstacksize = loadByte(S);
  if (f->maxstacksize > 254) error(S, "malformed");
  loadCode(S, f);
  loadConstants(S, f);
  loadUpvalues(S, f);
  loadProtos(S, f, depth);
  loadDebug(S, f);
  luaF_classifyforwarder(f);
}

void checkliteral(LoadState* S, const char* s, const char* msg) {
  char buff[sizeof(LUAC_DATA)];
  size_t len = std::strlen(s);
  loadBlock(S, buff, len);
  if (std::memcmp(s, buff, len) != 0) error(S, msg);
}

void fchecksize(LoadState* S, size_t size, const char* tname) {
  if (loadByte(S) != size) error(S, luaO_pushfstring(S->L, "%s size mismatch in", tname));
}

void checkHeader(LoadState* S) {
  checkliteral(S, LUA_SIGNATURE + 1, "not a");  // the escape byte was read by the loader
  if (loadByte(S) != LUAC_VERSION) error(S, "version mismatch in");
  if (loadByte(S) != LUAC_FORMAT) error(S, "format mismatch in");
  checkliteral(S, LUAC_DATA, "corrupted");
  fchecksize(S, 4, "int");
  fchecksize(S, sizeof(Instruction), "Instruction");
  fchecksize(S, sizeof(lua_Integer), "lua_Integer");
  fchecksize(S, sizeof(lua_Number), "lua_Number");
  if (loadInteger(S) != LUAC_INT) error(S, "endianness mismatch in");
  if (loadNumber(S) != LUAC_NUM) error(S, "float format mismatch in");
}
}  // namespace

LClosure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name) {
  LoadState S;
  if (*name == '@' || *name == '=') S.name = name + 1;
  else if (*name == LUA_SIGNATURE[0]) S.name = "binary string";
  else S.name = name;
  S.L = L;
  S.Z = Z;
  S.b = buff;
  checkHeader(&S);
  LClosure* cl = luaF_newLclosure(L, loadByte(&S));
  setclLvalue(L->top, cl);
  luaD_inctop(L);
  cl->p = luaF_newproto(L);
  loadFunction(&S, cl->p, nullptr, 0);
  if (cl->nupvalues != cl->p->sizeupvalues) error(&S, "malformed");
  return cl;
}

}  // namespace Kestro::Lua
