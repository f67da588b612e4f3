// Code generator. A jump list is threaded through the offset fields of its JMPs (-1 ends it);
// real destinations are written only when a list is patched.
#include "script/vm/compiler/LuaCode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "script/vm/LuaCollector.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/LuaVm.h"

namespace Kestro::Lua {

constexpr int MAXREGS = 255;

namespace {
bool hasjumps(const expdesc* e) { return e->t != e->f; }

// True when the expression is a numeral with no pending jumps (candidate for folding).
bool tonumeral(const expdesc* e, TValue* v) {
  if (hasjumps(e)) return false;
  switch (e->k) {
    case VKINT: if (v) setivalue(v, e->u.ival); return true;
    case VKFLT: if (v) setfltvalue(v, e->u.nval); return true;
    default: return false;
  }
}

int getjump(FuncState* fs, int pc) {
  int offset = GETARG_sBx(fs->f->code[pc]);
  return offset == NO_JUMP ? NO_JUMP : pc + 1 + offset;
}

void fixjump(FuncState* fs, int pc, int dest) {
  int offset = dest - (pc + 1);
  if (std::abs(offset) > MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
  SETARG_sBx(fs->f->code[pc], offset);
}

int condjump(FuncState* fs, OpCode op, int a, int b, int c) {
  luaK_codeABC(fs, op, a, b, c);
  return luaK_jump(fs);
}

// The test instruction that decides a jump, or the jump itself when it is unconditional.
Instruction* getjumpcontrol(FuncState* fs, int pc) {
  Instruction* pi = &fs->f->code[pc];
  if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1)))) return pi - 1;
  return pi;
}

// A TESTSET controlling the jump stores its value into reg, or becomes a TEST when no value is wanted.
bool patchtestreg(FuncState* fs, int node, int reg) {
  Instruction* i = getjumpcontrol(fs, node);
  if (GET_OPCODE(*i) != OP_TESTSET) return false;
  if (reg != NO_REG && reg != GETARG_B(*i)) SETARG_A(*i, reg);
  else *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
  return true;
}

void removevalues(FuncState* fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list)) patchtestreg(fs, list, NO_REG);
}

void patchlistaux(FuncState* fs, int list, int vtarget, int reg, int dtarget) {
  while (list != NO_JUMP) {
    int next = getjump(fs, list);
    fixjump(fs, list, patchtestreg(fs, list, reg) ? vtarget : dtarget);
    list = next;
  }
}

void dischargejpc(FuncState* fs) {
  patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
  fs->jpc = NO_JUMP;
}

void codeextraarg(FuncState* fs, int a) { luaK_code(fs, CREATE_Ax(OP_EXTRAARG, a)); }

void freereg(FuncState* fs, int reg) {
  if (reg >= 0 && !ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

void freeexp(FuncState* fs, expdesc* e) {
  if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

void freeexps(FuncState* fs, expdesc* e1, expdesc* e2) {
  int r1 = (e1->k == VNONRELOC) ? e1->u.info : -1;
  int r2 = (e2->k == VNONRELOC) ? e2->u.info : -1;
  if (r1 > r2) {
    freereg(fs, r1);
    freereg(fs, r2);
  } else {
    freereg(fs, r2);
    freereg(fs, r1);
  }
}

// Vectors equal by value may differ in the sign of a zero component; a shared constant would
// hand one of them the other's sign, so vector constants are shared only when bit-identical.
bool samevector(const TValue* a, const TValue* b) {
  int n = ttisvector3(a) ? 3 : 2;
  return std::memcmp(a->value_.v, b->value_.v, sizeof(float) * static_cast<size_t>(n)) == 0;
}

// Adds a constant, reusing an entry when the scanner table maps the key to an equal constant
// of the same variant in this function.
int addk(FuncState* fs, const TValue* key, const TValue* v) {
  lua_State* L = fs->ls->L;
  Proto* f = fs->f;
  TValue* idx = luaH_set(L, fs->ls->h, key);
  if (ttisinteger(idx)) {
    lua_Integer k = ivalue(idx);
    if (k >= 0 && k < fs->nk && ttype(&f->k[k]) == ttype(v) && luaV_rawequalobj(&f->k[k], v) &&
        (!ttisvector(v) || samevector(&f->k[k], v)))
      return static_cast<int>(k);
  }
  int oldsize = f->sizek;
  int k = fs->nk;
  setivalue(idx, k);
  luaM_growvector(L, f->k, k, f->sizek, MAXARG_Ax, "constants");
  while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
  setobj(&f->k[k], v);
  fs->nk++;
  luaC_barrier(L, obj2gco(f), v);
  return k;
}

int boolK(FuncState* fs, int b) {
  TValue o;
  setbvalue(&o, b);
  return addk(fs, &o, &o);
}

int nilK(FuncState* fs) {
  TValue k, v;
  setnilvalue(&v);
  sethvalue(&k, fs->ls->h);  // nil cannot be a key; the scanner table stands for it
  return addk(fs, &k, &v);
}

void discharge2reg(FuncState* fs, expdesc* e, int reg) {
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE:
    case VTRUE: luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKFLT: luaK_codek(fs, reg, luaK_numberK(fs, e->u.nval)); break;
    case VKINT: luaK_codek(fs, reg, luaK_intK(fs, e->u.ival)); break;
    case VRELOCABLE: SETARG_A(getinstruction(fs, e), reg); break;
    case VNONRELOC:
      if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
      break;
    default: return;  // a VJMP has nothing to load yet
  }
  e->u.info = reg;
  e->k = VNONRELOC;
}

void discharge2anyreg(FuncState* fs, expdesc* e) {
  if (e->k != VNONRELOC) {
    luaK_reserveregs(fs, 1);
    discharge2reg(fs, e, fs->freereg - 1);
  }
}

int code_loadbool(FuncState* fs, int a, int b, int jump) {
  luaK_getlabel(fs);
  return luaK_codeABC(fs, OP_LOADBOOL, a, b, jump);
}

bool need_value(FuncState* fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list))
    if (GET_OPCODE(*getjumpcontrol(fs, list)) != OP_TESTSET) return true;
  return false;
}

void exp2reg(FuncState* fs, expdesc* e, int reg) {
  discharge2reg(fs, e, reg);
  if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);
  if (hasjumps(e)) {
    int p_f = NO_JUMP, p_t = NO_JUMP;
    if (need_value(fs, e->t) || need_value(fs, e->f)) {
      int fj = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
      p_f = code_loadbool(fs, reg, 0, 1);
      p_t = code_loadbool(fs, reg, 1, 0);
      luaK_patchtohere(fs, fj);
    }
    int final = luaK_getlabel(fs);
    patchlistaux(fs, e->f, final, reg, p_f);
    patchlistaux(fs, e->t, final, reg, p_t);
  }
  e->f = e->t = NO_JUMP;
  e->u.info = reg;
  e->k = VNONRELOC;
}

void negatecondition(FuncState* fs, expdesc* e) {
  Instruction* pc = getjumpcontrol(fs, e->u.info);
  SETARG_A(*pc, !GETARG_A(*pc));
}

int jumponcond(FuncState* fs, expdesc* e, int cond) {
  if (e->k == VRELOCABLE) {
    Instruction ie = getinstruction(fs, e);
    if (GET_OPCODE(ie) == OP_NOT) {
      fs->pc--;  // drop the NOT and test its operand with the opposite sense
      return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
    }
  }
  discharge2anyreg(fs, e);
  freeexp(fs, e);
  return condjump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

void codenot(FuncState* fs, expdesc* e) {
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VNIL:
    case VFALSE: e->k = VTRUE; break;
    case VK:
    case VKFLT:
    case VKINT:
    case VTRUE: e->k = VFALSE; break;
    case VJMP: negatecondition(fs, e); break;
    case VRELOCABLE:
    case VNONRELOC:
      discharge2anyreg(fs, e);
      freeexp(fs, e);
      e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
      e->k = VRELOCABLE;
      break;
    default: break;
  }
  int temp = e->f;
  e->f = e->t;
  e->t = temp;
  removevalues(fs, e->f);
  removevalues(fs, e->t);
}

bool validop(int op, const TValue* v1, const TValue* v2) {
  switch (op) {
    case LUA_OPBAND: case LUA_OPBOR: case LUA_OPBXOR: case LUA_OPSHL: case LUA_OPSHR: case LUA_OPBNOT: {
      lua_Integer i;
      return tointeger(v1, &i) && tointeger(v2, &i);
    }
    case LUA_OPDIV: case LUA_OPIDIV: case LUA_OPMOD: return nvalue(v2) != 0;
    default: return true;
  }
}

// Folds numeral operands with the interpreter's own arithmetic; NaN and zero results are left
// to run time so no negative zero or NaN ever becomes a constant.
bool constfolding(int op, expdesc* e1, const expdesc* e2) {
  TValue v1, v2, res;
  if (!tonumeral(e1, &v1) || !tonumeral(e2, &v2) || !validop(op, &v1, &v2)) return false;
  if (!luaO_arith(nullptr, op, &v1, &v2, &res)) return false;
  if (ttisinteger(&res)) {
    e1->k = VKINT;
    e1->u.ival = ivalue(&res);
  } else {
    lua_Number n = fltvalue(&res);
    if (n != n || n == 0) return false;
    e1->k = VKFLT;
    e1->u.nval = n;
  }
  return true;
}

void codeexpval(FuncState* fs, OpCode op, expdesc* e1, expdesc* e2, int line) {
  int rk1, rk2;
  if (op == OP_UNM || op == OP_BNOT || op == OP_LEN) {
    rk2 = 0;
    rk1 = luaK_exp2anyreg(fs, e1);
  } else {
    rk2 = luaK_exp2RK(fs, e2);
    rk1 = luaK_exp2RK(fs, e1);
  }
  freeexps(fs, e1, e2);
  e1->u.info = luaK_codeABC(fs, op, 0, rk1, rk2);
  e1->k = VRELOCABLE;
  luaK_fixline(fs, line);
}

void codecomp(FuncState* fs, BinOpr opr, expdesc* e1, expdesc* e2) {
  int rk1 = (e1->k == VK) ? RKASK(e1->u.info) : e1->u.info;
  int rk2 = luaK_exp2RK(fs, e2);
  freeexp(fs, e2);
  freeexp(fs, e1);
  switch (opr) {
    case OPR_NE: e1->u.info = condjump(fs, OP_EQ, 0, rk1, rk2); break;
    case OPR_GT:
    case OPR_GE: {
      auto op = static_cast<OpCode>((opr - OPR_NE) + OP_EQ);
      e1->u.info = condjump(fs, op, 1, rk2, rk1);
      break;
    }
    default: {
      auto op = static_cast<OpCode>((opr - OPR_EQ) + OP_EQ);
      e1->u.info = condjump(fs, op, 1, rk1, rk2);
    }
  }
  e1->k = VJMP;
}
}  // namespace

int luaK_code(FuncState* fs, Instruction i) {
  Proto* f = fs->f;
  lua_State* L = fs->ls->L;
  dischargejpc(fs);
  luaM_growvector(L, f->code, fs->pc, f->sizecode, INT_MAX, "opcodes");
  f->code[fs->pc] = i;
  luaM_growvector(L, f->lineinfo, fs->pc, f->sizelineinfo, INT_MAX, "opcodes");
  f->lineinfo[fs->pc] = fs->ls->lastline;
  return fs->pc++;
}

int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c) { return luaK_code(fs, CREATE_ABC(o, a, b, c)); }
int luaK_codeABx(FuncState* fs, OpCode o, int a, int bc) { return luaK_code(fs, CREATE_ABx(o, a, bc)); }

int luaK_codek(FuncState* fs, int reg, int k) {
  if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, k);
  int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
  codeextraarg(fs, k);
  return p;
}

void luaK_fixline(FuncState* fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

void luaK_nil(FuncState* fs, int from, int n) {
  int l = from + n - 1;
  if (fs->pc > fs->lasttarget && fs->pc > 0) {  // no jump lands here: the previous LOADNIL may widen
    Instruction* previous = &fs->f->code[fs->pc - 1];
    if (GET_OPCODE(*previous) == OP_LOADNIL) {
      int pfrom = GETARG_A(*previous);
      int pl = pfrom + GETARG_B(*previous);
      if ((pfrom <= from && from <= pl + 1) || (from <= pfrom && pfrom <= l + 1)) {
        if (pfrom < from) from = pfrom;
        if (pl > l) l = pl;
        SETARG_A(*previous, from);
        SETARG_B(*previous, l - from);
        return;
      }
    }
  }
  luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

void luaK_checkstack(FuncState* fs, int n) {
  int newstack = fs->freereg + n;
  if (newstack >= MAXREGS) luaX_syntaxerror(fs->ls, "function or expression needs too many registers");
  if (newstack > fs->f->maxstacksize) fs->f->maxstacksize = static_cast<lu_byte>(newstack);
}

void luaK_reserveregs(FuncState* fs, int n) {
  luaK_checkstack(fs, n);
  fs->freereg = static_cast<lu_byte>(fs->freereg + n);
}

int luaK_stringK(FuncState* fs, TString* s) {
  TValue o;
  setsvalue(&o, s);
  return addk(fs, &o, &o);
}

// Integer keys are light userdata so an integer and an equal float never share an entry.
int luaK_intK(FuncState* fs, lua_Integer n) {
  TValue k, o;
  setpvalue(&k, reinterpret_cast<void*>(static_cast<uintptr_t>(n)));
  setivalue(&o, n);
  return addk(fs, &k, &o);
}

int luaK_numberK(FuncState* fs, lua_Number r) {
  TValue o;
  setfltvalue(&o, r);
  return addk(fs, &o, &o);
}

int luaK_vectorK(FuncState* fs, const TValue* v) { return addk(fs, v, v); }

void luaK_setreturns(FuncState* fs, expdesc* e, int nresults) {
  if (e->k == VCALL) {
    SETARG_C(getinstruction(fs, e), nresults + 1);
  } else if (e->k == VVARARG) {
    Instruction& pc = getinstruction(fs, e);
    SETARG_B(pc, nresults + 1);
    SETARG_A(pc, fs->freereg);
    luaK_reserveregs(fs, 1);
  }
}

void luaK_setoneret(FuncState* fs, expdesc* e) {
  if (e->k == VCALL) {
    e->k = VNONRELOC;
    e->u.info = GETARG_A(getinstruction(fs, e));
  } else if (e->k == VVARARG) {
    SETARG_B(getinstruction(fs, e), 2);
    e->k = VRELOCABLE;
  }
}

void luaK_dischargevars(FuncState* fs, expdesc* e) {
  switch (e->k) {
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
      e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
      e->k = VRELOCABLE;
      break;
    case VINDEXED: {
      int t = e->u.ind.t, idx = e->u.ind.idx;
      OpCode op;
      freereg(fs, idx);
      if (e->u.ind.vt == VLOCAL) {
        freereg(fs, t);
        op = OP_GETTABLE;
      } else {
        op = OP_GETTABUP;
      }
      e->u.info = luaK_codeABC(fs, op, 0, t, idx);
      e->k = VRELOCABLE;
      break;
    }
    case VVARARG:
    case VCALL: luaK_setoneret(fs, e); break;
    default: break;
  }
}

void luaK_exp2nextreg(FuncState* fs, expdesc* e) {
  luaK_dischargevars(fs, e);
  freeexp(fs, e);
  luaK_reserveregs(fs, 1);
  exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState* fs, expdesc* e) {
  luaK_dischargevars(fs, e);
  if (e->k == VNONRELOC) {
    if (!hasjumps(e)) return e->u.info;
    if (e->u.info >= fs->nactvar) {  // a temporary can take the jump results in place
      exp2reg(fs, e, e->u.info);
      return e->u.info;
    }
  }
  luaK_exp2nextreg(fs, e);
  return e->u.info;
}

void luaK_exp2anyregup(FuncState* fs, expdesc* e) {
  if (e->k != VUPVAL || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState* fs, expdesc* e) {
  if (hasjumps(e)) luaK_exp2anyreg(fs, e);
  else luaK_dischargevars(fs, e);
}

int luaK_exp2RK(FuncState* fs, expdesc* e) {
  luaK_exp2val(fs, e);
  switch (e->k) {
    case VTRUE:
    case VFALSE:
    case VNIL:
      if (fs->nk <= MAXINDEXRK) {
        e->u.info = (e->k == VNIL) ? nilK(fs) : boolK(fs, e->k == VTRUE);
        e->k = VK;
        return RKASK(e->u.info);
      }
      break;
    case VKINT:
      e->u.info = luaK_intK(fs, e->u.ival);
      e->k = VK;
      if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
      break;
    case VKFLT:
      e->u.info = luaK_numberK(fs, e->u.nval);
      e->k = VK;
      if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
      break;
    case VK:
      if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
      break;
    default: break;
  }
  return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState* fs, expdesc* var, expdesc* ex) {
  switch (var->k) {
    case VLOCAL:
      freeexp(fs, ex);
      exp2reg(fs, ex, var->u.info);
      return;
    case VUPVAL: {
      int e = luaK_exp2anyreg(fs, ex);
      luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
      break;
    }
    case VINDEXED: {
      OpCode op = (var->u.ind.vt == VLOCAL) ? OP_SETTABLE : OP_SETTABUP;
      int e = luaK_exp2RK(fs, ex);
      luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
      break;
    }
    default: break;
  }
  freeexp(fs, ex);
}

void luaK_self(FuncState* fs, expdesc* e, expdesc* key) {
  luaK_exp2anyreg(fs, e);
  int ereg = e->u.info;
  freeexp(fs, e);
  e->u.info = fs->freereg;
  e->k = VNONRELOC;
  luaK_reserveregs(fs, 2);
  luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
  freeexp(fs, key);
}

void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k) {
  int table = t->u.info;
  auto vt = static_cast<lu_byte>(t->k == VUPVAL ? VUPVAL : VLOCAL);
  int idx = luaK_exp2RK(fs, k);
  t->u.ind.t = static_cast<lu_byte>(table);
  t->u.ind.idx = static_cast<short>(idx);
  t->u.ind.vt = vt;
  t->k = VINDEXED;
}

void luaK_goiftrue(FuncState* fs, expdesc* e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VJMP:
      negatecondition(fs, e);
      pc = e->u.info;
      break;
    case VK:
    case VKFLT:
    case VKINT:
    case VTRUE: pc = NO_JUMP; break;
    default: pc = jumponcond(fs, e, 0); break;
  }
  luaK_concat(fs, &e->f, pc);
  luaK_patchtohere(fs, e->t);
  e->t = NO_JUMP;
}

void luaK_goiffalse(FuncState* fs, expdesc* e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VJMP: pc = e->u.info; break;
    case VNIL:
    case VFALSE: pc = NO_JUMP; break;
    default: pc = jumponcond(fs, e, 1); break;
  }
  luaK_concat(fs, &e->t, pc);
  luaK_patchtohere(fs, e->f);
  e->f = NO_JUMP;
}

int luaK_jump(FuncState* fs) {
  int jpc = fs->jpc;  // jumps to here now go wherever this jump goes
  fs->jpc = NO_JUMP;
  int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
  luaK_concat(fs, &j, jpc);
  return j;
}

void luaK_ret(FuncState* fs, int first, int nret) { luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0); }

int luaK_getlabel(FuncState* fs) {
  fs->lasttarget = fs->pc;
  return fs->pc;
}

void luaK_concat(FuncState* fs, int* l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  int list = *l1;
  int next;
  while ((next = getjump(fs, list)) != NO_JUMP) list = next;
  fixjump(fs, list, l2);
}

void luaK_patchlist(FuncState* fs, int list, int target) {
  if (target == fs->pc) luaK_patchtohere(fs, list);
  else patchlistaux(fs, list, target, NO_REG, target);
}

void luaK_patchtohere(FuncState* fs, int list) {
  luaK_getlabel(fs);
  luaK_concat(fs, &fs->jpc, list);
}

void luaK_patchclose(FuncState* fs, int list, int level) {
  level++;
  for (; list != NO_JUMP; list = getjump(fs, list)) SETARG_A(fs->f->code[list], level);
}

void luaK_prefix(FuncState* fs, UnOpr op, expdesc* e, int line) {
  expdesc ef;
  ef.k = VKINT;
  ef.u.ival = 0;
  ef.t = ef.f = NO_JUMP;
  switch (op) {
    case OPR_MINUS:
    case OPR_BNOT:
      if (constfolding(op + LUA_OPUNM, e, &ef)) break;
      [[fallthrough]];
    case OPR_LEN: codeexpval(fs, static_cast<OpCode>(int(op) + int(OP_UNM)), e, &ef, line); break;
    case OPR_NOT: codenot(fs, e); break;
    default: break;
  }
}

void luaK_infix(FuncState* fs, BinOpr op, expdesc* v) {
  switch (op) {
    case OPR_AND: luaK_goiftrue(fs, v); break;
    case OPR_OR: luaK_goiffalse(fs, v); break;
    case OPR_CONCAT: luaK_exp2nextreg(fs, v); break;
    case OPR_ADD: case OPR_SUB: case OPR_MUL: case OPR_DIV: case OPR_IDIV: case OPR_MOD: case OPR_POW:
    case OPR_BAND: case OPR_BOR: case OPR_BXOR: case OPR_SHL: case OPR_SHR:
      if (!tonumeral(v, nullptr)) luaK_exp2RK(fs, v);
      break;
    default: luaK_exp2RK(fs, v); break;
  }
}

void luaK_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2, int line) {
  switch (op) {
    case OPR_AND:
      luaK_dischargevars(fs, e2);
      luaK_concat(fs, &e2->f, e1->f);
      *e1 = *e2;
      break;
    case OPR_OR:
      luaK_dischargevars(fs, e2);
      luaK_concat(fs, &e2->t, e1->t);
      *e1 = *e2;
      break;
    case OPR_CONCAT:
      luaK_exp2val(fs, e2);
      if (e2->k == VRELOCABLE && GET_OPCODE(getinstruction(fs, e2)) == OP_CONCAT) {
        freeexp(fs, e1);
        SETARG_B(getinstruction(fs, e2), e1->u.info);
        e1->k = VRELOCABLE;
        e1->u.info = e2->u.info;
      } else {
        luaK_exp2nextreg(fs, e2);
        codeexpval(fs, OP_CONCAT, e1, e2, line);
      }
      break;
    case OPR_ADD: case OPR_SUB: case OPR_MUL: case OPR_DIV: case OPR_IDIV: case OPR_MOD: case OPR_POW:
    case OPR_BAND: case OPR_BOR: case OPR_BXOR: case OPR_SHL: case OPR_SHR:
      if (!constfolding(op + LUA_OPADD, e1, e2)) codeexpval(fs, static_cast<OpCode>(int(op) + int(OP_ADD)), e1, e2, line);
      break;
    case OPR_EQ: case OPR_LT: case OPR_LE: case OPR_NE: case OPR_GT: case OPR_GE: codecomp(fs, op, e1, e2); break;
    default: break;
  }
}

void luaK_setlist(FuncState* fs, int base, int nelems, int tostore) {
  int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
  int b = (tostore == LUA_MULTRET) ? 0 : tostore;
  if (c <= MAXARG_C) {
    luaK_codeABC(fs, OP_SETLIST, base, b, c);
  } else if (c <= MAXARG_Ax) {
    luaK_codeABC(fs, OP_SETLIST, base, b, 0);
    codeextraarg(fs, c);
  } else {
    luaX_syntaxerror(fs->ls, "constructor too long");
  }
  fs->freereg = static_cast<lu_byte>(base + 1);
}

}  // namespace Kestro::Lua
