// Closures, prototypes and upvalues. An open upvalue is shared by every closure that captures
// the same stack slot; closing copies the slot's value into the upvalue itself.
#include "script/vm/LuaFunction.h"

#include "script/vm/LuaCollector.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaOpcodes.h"

namespace Kestro::Lua {

// Builds and frees the objects behind functions and ties closures to stack slots. luaF_findupval
// keeps one UpVal per captured slot in L->openupval, sorted with the highest slot first, and
// luaF_close takes them off the front. Both open and closed upvalues are read through v. New
// entries from luaF_findupval have refcount 0, so whoever stores one must count it.
CClosure* luaF_newCclosure(lua_State* L, int n) {
  GCObject* o = luaC_newobj(L, LUA_TCCL, sizeCclosure(n));
  CClosure* c = gco2<CClosure>(o);
  c->nupvalues = static_cast<lu_byte>(n);
  for (int i = 0; i < n; i++) setnilvalue(&c->upvalue[i]);
  return c;
}

// Prototype and upvalues start as null, so a collection that runs before the caller fills them
// finds no stray pointers.
LClosure* luaF_newLclosure(lua_State* L, int n) {
  GCObject* o = luaC_newobj(L, LUA_TLCL, sizeLclosure(n));
  LClosure* c = gco2<LClosure>(o);
  c->p = nullptr;
  c->nupvalues = static_cast<lu_byte>(n);
  while (n--) c->upvals[n] = nullptr;
  return c;
}

void luaF_initupvals(lua_State* L, LClosure* cl) {
  for (int i = 0; i < cl->nupvalues; i++) {
    auto* uv = static_cast<UpVal*>(luaM_realloc_(L, nullptr, 0, sizeof(UpVal)));
    uv->refcount = 1;
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    cl->upvals[i] = uv;
  }
}

UpVal* luaF_findupval(lua_State* L, StkId level) {
  UpVal** pp = &L->openupval;
  UpVal* p;
  // With slots 9, 6 and 2 open, level 6 returns the existing entry, while level 4 stops at the
  // link from 6 to 2 and is inserted there.
  while (*pp != nullptr && (p = *pp)->v >= level) {
    if (p->v == level) return p;
    pp = &p->u.open.next;
  }
  auto* uv = static_cast<UpVal*>(luaM_realloc_(L, nullptr, 0, sizeof(UpVal)));
  uv->refcount = 0;
  uv->u.open.next = *pp;
  uv->u.open.touched = 1;
  *pp = uv;
  uv->v = level;
  // Linking a thread again while it heads the list would point it at itself and cut off the
  // threads behind it.
  if (L->twups == L) {  // not yet in the list of threads with open upvalues
    L->twups = G(L)->twups;
    G(L)->twups = L;
  }
  return uv;
}

void luaF_close(lua_State* L, StkId level) {
  UpVal* uv;
  while (L->openupval != nullptr && (uv = L->openupval)->v >= level) {
    // Must come before the copy: the link and the closed value share storage.
    L->openupval = uv->u.open.next;
    if (uv->refcount == 0) luaM_free(L, uv, sizeof(UpVal));
    else {
      setobj(&uv->u.value, uv->v);
      uv->v = &uv->u.value;
      // The value is no longer reached through the stack, so the collector has to be told of it.
      luaC_upvalbarrier(L, uv);
    }
  }
}

Proto* luaF_newproto(lua_State* L) {
  GCObject* o = luaC_newobj(L, LUA_TPROTO, sizeof(Proto));
  Proto* f = gco2<Proto>(o);
  f->k = nullptr; f->sizek = 0;
  f->p = nullptr; f->sizep = 0;
  f->code = nullptr; f->sizecode = 0;
  f->cache = nullptr;
  f->lineinfo = nullptr; f->sizelineinfo = 0;
  f->upvalues = nullptr; f->sizeupvalues = 0;
  f->numparams = 0; f->is_vararg = 0; f->maxstacksize = 0; f->forwards = 0;
  f->fwdfunction = f->fwdfirst = 0;
  f->fwdroom = 0;
  f->locvars = nullptr; f->sizelocvars = 0;
  f->linedefined = 0; f->lastlinedefined = 0;
  f->source = nullptr;
  f->gclist = nullptr;
  return f;
}

// Frees only the array of pointers to nested prototypes; those are collectable objects of their
// own.
void luaF_freeproto(lua_State* L, Proto* f) {
  luaM_freearray(L, f->code, static_cast<size_t>(f->sizecode));
  luaM_freearray(L, f->p, static_cast<size_t>(f->sizep));
  luaM_freearray(L, f->k, static_cast<size_t>(f->sizek));
  luaM_freearray(L, f->lineinfo, static_cast<size_t>(f->sizelineinfo));
  luaM_freearray(L, f->locvars, static_cast<size_t>(f->sizelocvars));
  luaM_freearray(L, f->upvalues, static_cast<size_t>(f->sizeupvalues));
  luaM_free(L, f, sizeof(Proto));
}

// Recognises bodies of the form return f(x, ...), where f and x are upvalues. On a mismatch
// forwards stays 0 and the other fwd fields must not be relied on.
void luaF_classifyforwarder(Proto* f) {
  f->forwards = 0;
  const int a = f->numparams;
  // The length test protects the reads of c[0] to c[4], and registers a to a + 2 need a + 3 slots.
  if (!f->is_vararg || f->sizep != 0 || f->sizecode < 5 || a + 3 > f->maxstacksize) return;
  const Instruction* c = f->code;
  auto upvalueIn = [&](Instruction i, int reg) {
    return GET_OPCODE(i) == OP_GETUPVAL && GETARG_A(i) == reg && GETARG_B(i) < f->sizeupvalues;
  };
  if (upvalueIn(c[0], a) && upvalueIn(c[1], a + 1) && c[2] == CREATE_ABC(OP_VARARG, a + 2, 0, 0) &&
      c[3] == CREATE_ABC(OP_TAILCALL, a, 0, 0) && c[4] == CREATE_ABC(OP_RETURN, a, 0, 0)) {
    f->forwards = 1;
    f->fwdfunction = static_cast<lu_byte>(GETARG_B(c[0]));
    f->fwdfirst = static_cast<lu_byte>(GETARG_B(c[1]));
    // The dispatched call checks room for the frame above the arguments; its tail call, for the
    // function, the first value and the native call's minimum above the fixed parameters.
    const int tail = a + 2 + LUA_MINSTACK;
    f->fwdroom = static_cast<unsigned short>(f->maxstacksize > tail ? f->maxstacksize : tail);
  }
}

// Counts only variables active at pc. With ranges 0-9, 1-4 and 5-9 (end excluded), number 2 at pc
// 6 is the third entry. The early stop needs locvars ordered by startpc.
const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return f->locvars[i].varname ? getstr(f->locvars[i].varname) : "?";
    }
  }
  return nullptr;
}

}  // namespace Kestro::Lua
