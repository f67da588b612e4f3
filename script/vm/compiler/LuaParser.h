// Single-pass parser: reads the grammar, resolves names and drives the code generator.
// Invariant: registers 0..nactvar-1 of a function always hold its active locals.
#pragma once
#include "script/vm/compiler/LuaLexer.h"

namespace Kestro::Lua {

enum expkind {
  VVOID, VNIL, VTRUE, VFALSE, VK, VKFLT, VKINT, VNONRELOC, VLOCAL, VUPVAL, VINDEXED, VJMP, VRELOCABLE, VCALL,
  VVARARG
};

// An expression not yet fully emitted: kept as late as possible so constants can become RK
// operands, numerals can fold and values land straight in their final register.
struct expdesc {
  expkind k;
  union {
    lua_Integer ival;
    lua_Number nval;
    int info;
    struct {
      short idx;    // key as an RK operand
      lu_byte t;    // table register or upvalue
      lu_byte vt;   // VLOCAL or VUPVAL
    } ind;
  } u;
  int t;  // jumps taken when true
  int f;  // jumps taken when false
};

struct Vardesc {
  short idx;
};

struct Labeldesc {
  TString* name;
  int pc;
  int line;
  lu_byte nactvar;
};

struct Labellist {
  Labeldesc* arr;
  int n;
  int size;
};

// Lists shared by every function of one compilation; owned by the loader.
struct Dyndata {
  struct {
    Vardesc* arr;
    int n;
    int size;
  } actvar;
  Labellist gt;
  Labellist label;
};

struct BlockCnt;

struct FuncState {
  Proto* f;
  FuncState* prev;
  LexState* ls;
  BlockCnt* bl;
  int pc;
  int lasttarget;
  int jpc;
  int nk;
  int np;
  int firstlocal;
  short nlocvars;
  lu_byte nactvar;
  lu_byte nups;
  lu_byte freereg;
};

LClosure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, const char* name, int firstchar);

}  // namespace Kestro::Lua
