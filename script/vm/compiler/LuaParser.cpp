// Recursive-descent parser of script text with vector constants; emits code as it reads.
// Invariant: at the end of every statement freereg equals nactvar (no temporaries survive).
#include "script/vm/compiler/LuaParser.h"

#include <climits>

#include "script/vm/LuaCall.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaDebug.h"
#include "script/vm/LuaFunction.h"
#include "script/vm/LuaMemory.h"
#include "script/vm/LuaString.h"
#include "script/vm/LuaTable.h"
#include "script/vm/compiler/LuaCode.h"

namespace Kestro::Lua {

constexpr int MAXVARS = 200;

struct BlockCnt {
  BlockCnt* previous;
  int firstlabel;
  int firstgoto;
  lu_byte nactvar;
  lu_byte upval;
  lu_byte isloop;
};

namespace {
void statement(LexState* ls);
void expr(LexState* ls, expdesc* v);

[[noreturn]] void semerror(LexState* ls, const char* msg) {
  ls->t.token = 0;  // no "near" part for semantic errors
  luaX_syntaxerror(ls, msg);
}

[[noreturn]] void error_expected(LexState* ls, int token) {
  luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

[[noreturn]] void errorlimit(FuncState* fs, int limit, const char* what) {
  lua_State* L = fs->ls->L;
  int line = fs->f->linedefined;
  const char* where = (line == 0) ? "main function" : luaO_pushfstring(L, "function at line %d", line);
  luaX_syntaxerror(fs->ls, luaO_pushfstring(L, "too many %s (limit is %d) in %s", what, limit, where));
}

void checklimit(FuncState* fs, int v, int l, const char* what) {
  if (v > l) errorlimit(fs, l, what);
}

bool testnext(LexState* ls, int c) {
  if (ls->t.token != c) return false;
  luaX_next(ls);
  return true;
}

void check(LexState* ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
}

void checknext(LexState* ls, int c) {
  check(ls, c);
  luaX_next(ls);
}

void check_match(LexState* ls, int what, int who, int where) {
  if (!testnext(ls, what)) {
    if (where == ls->linenumber) error_expected(ls, what);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d)", luaX_token2str(ls, what),
                                          luaX_token2str(ls, who), where));
  }
}

TString* str_checkname(LexState* ls) {
  check(ls, TK_NAME);
  TString* ts = ls->t.seminfo.ts;
  luaX_next(ls);
  return ts;
}

void init_exp(expdesc* e, expkind k, int i) {
  e->f = e->t = NO_JUMP;
  e->k = k;
  e->u.info = i;
}

void codestring(LexState* ls, expdesc* e, TString* s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

void checkname(LexState* ls, expdesc* e) { codestring(ls, e, str_checkname(ls)); }

// Nesting of statements and expressions shares the native-call counter.
void enterlevel(LexState* ls) {
  lua_State* L = ls->L;
  ++L->nCcalls;
  checklimit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}
void leavelevel(LexState* ls) { ls->L->nCcalls--; }

int registerlocalvar(LexState* ls, TString* varname) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  int oldsize = f->sizelocvars;
  luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, SHRT_MAX, "local variables");
  while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
  f->locvars[fs->nlocvars].varname = varname;
  luaC_objbarrier(ls->L, obj2gco(f), obj2gco(varname));
  return fs->nlocvars++;
}

void new_localvar(LexState* ls, TString* name) {
  FuncState* fs = ls->fs;
  Dyndata* dyd = ls->dyd;
  int reg = registerlocalvar(ls, name);
  checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
  luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, INT_MAX, "local variables");
  dyd->actvar.arr[dyd->actvar.n++].idx = static_cast<short>(reg);
}

void new_localvarliteral(LexState* ls, const char* name) {
  new_localvar(ls, luaX_newstring(ls, name, std::strlen(name)));
}

LocVar* getlocvar(FuncState* fs, int i) {
  int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
  return &fs->f->locvars[idx];
}

void adjustlocalvars(LexState* ls, int nvars) {
  FuncState* fs = ls->fs;
  fs->nactvar = static_cast<lu_byte>(fs->nactvar + nvars);
  for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

void removevars(FuncState* fs, int tolevel) {
  fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
  while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

int searchupvalue(FuncState* fs, TString* name) {
  Upvaldesc* up = fs->f->upvalues;
  for (int i = 0; i < fs->nups; i++)
    if (up[i].name == name) return i;
  return -1;
}

int newupvalue(FuncState* fs, TString* name, expdesc* v) {
  Proto* f = fs->f;
  int oldsize = f->sizeupvalues;
  checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
  luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, MAXUPVAL, "upvalues");
  while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
  f->upvalues[fs->nups].instack = (v->k == VLOCAL);
  f->upvalues[fs->nups].idx = static_cast<lu_byte>(v->u.info);
  f->upvalues[fs->nups].name = name;
  luaC_objbarrier(fs->ls->L, obj2gco(f), obj2gco(name));
  return fs->nups++;
}

int searchvar(FuncState* fs, TString* n) {
  for (int i = fs->nactvar - 1; i >= 0; i--)
    if (n == getlocvar(fs, i)->varname) return i;
  return -1;
}

// Marks the block that declares local `level` as captured by a closure.
void markupval(FuncState* fs, int level) {
  BlockCnt* bl = fs->bl;
  while (bl->nactvar > level) bl = bl->previous;
  bl->upval = 1;
}

void singlevaraux(FuncState* fs, TString* n, expdesc* var, int base) {
  if (fs == nullptr) {
    init_exp(var, VVOID, 0);  // global
    return;
  }
  int v = searchvar(fs, n);
  if (v >= 0) {
    init_exp(var, VLOCAL, v);
    if (!base) markupval(fs, v);
    return;
  }
  int idx = searchupvalue(fs, n);
  if (idx < 0) {
    singlevaraux(fs->prev, n, var, 0);
    if (var->k == VVOID) return;
    idx = newupvalue(fs, n, var);
  }
  init_exp(var, VUPVAL, idx);
}

void singlevar(LexState* ls, expdesc* var) {
  TString* varname = str_checkname(ls);
  FuncState* fs = ls->fs;
  singlevaraux(fs, varname, var, 1);
  if (var->k == VVOID) {  // a global is _ENV[name]
    expdesc key;
    singlevaraux(fs, ls->envn, var, 1);
    luaK_exp2anyregup(fs, var);
    codestring(ls, &key, varname);
    luaK_indexed(fs, var, &key);
  }
}

void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e) {
  FuncState* fs = ls->fs;
  int extra = nvars - nexps;
  if (e->k == VCALL || e->k == VVARARG) {
    extra++;
    if (extra < 0) extra = 0;
    luaK_setreturns(fs, e, extra);
    if (extra > 1) luaK_reserveregs(fs, extra - 1);
  } else {
    if (e->k != VVOID) luaK_exp2nextreg(fs, e);
    if (extra > 0) {
      int reg = fs->freereg;
      luaK_reserveregs(fs, extra);
      luaK_nil(fs, reg, extra);
    }
  }
  if (nexps > nvars) ls->fs->freereg = static_cast<lu_byte>(ls->fs->freereg - (nexps - nvars));
}

// Resolves goto g against label: rejects a jump into a local's scope, then patches the jump.
void closegoto(LexState* ls, int g, Labeldesc* label) {
  FuncState* fs = ls->fs;
  Labellist* gl = &ls->dyd->gt;
  Labeldesc* gt = &gl->arr[g];
  if (gt->nactvar < label->nactvar) {
    TString* vname = getlocvar(fs, gt->nactvar)->varname;
    const char* msg = luaO_pushfstring(ls->L, "<goto %s> at line %d jumps into the scope of local '%s'",
                                       getstr(gt->name), gt->line, getstr(vname));
    semerror(ls, msg);
  }
  luaK_patchlist(fs, gt->pc, label->pc);
  for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];
  gl->n--;
}

bool findlabel(LexState* ls, int g) {
  BlockCnt* bl = ls->fs->bl;
  Dyndata* dyd = ls->dyd;
  Labeldesc* gt = &dyd->gt.arr[g];
  for (int i = bl->firstlabel; i < dyd->label.n; i++) {
    Labeldesc* lb = &dyd->label.arr[i];
    if (lb->name == gt->name) {
      if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
        luaK_patchclose(ls->fs, gt->pc, lb->nactvar);
      closegoto(ls, g, lb);
      return true;
    }
  }
  return false;
}

int newlabelentry(LexState* ls, Labellist* l, TString* name, int line, int pc) {
  int n = l->n;
  luaM_growvector(ls->L, l->arr, n, l->size, SHRT_MAX, "labels/gotos");
  l->arr[n].name = name;
  l->arr[n].line = line;
  l->arr[n].nactvar = ls->fs->nactvar;
  l->arr[n].pc = pc;
  l->n = n + 1;
  return n;
}

void findgotos(LexState* ls, Labeldesc* lb) {
  Labellist* gl = &ls->dyd->gt;
  int i = ls->fs->bl->firstgoto;
  while (i < gl->n) {
    if (gl->arr[i].name == lb->name) closegoto(ls, i, lb);
    else i++;
  }
}

// Pending gotos of a closing block move out to the enclosing one; when the block had
// captured locals their jumps must close upvalues on the way.
void movegotosout(FuncState* fs, BlockCnt* bl) {
  int i = bl->firstgoto;
  Labellist* gl = &fs->ls->dyd->gt;
  while (i < gl->n) {
    Labeldesc* gt = &gl->arr[i];
    if (gt->nactvar > bl->nactvar) {
      if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
      gt->nactvar = bl->nactvar;
    }
    if (!findlabel(fs->ls, i)) i++;
  }
}

void enterblock(FuncState* fs, BlockCnt* bl, lu_byte isloop) {
  bl->isloop = isloop;
  bl->nactvar = fs->nactvar;
  bl->firstlabel = fs->ls->dyd->label.n;
  bl->firstgoto = fs->ls->dyd->gt.n;
  bl->upval = 0;
  bl->previous = fs->bl;
  fs->bl = bl;
}

void breaklabel(LexState* ls) {
  TString* n = luaS_new(ls->L, "break");
  int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
  findgotos(ls, &ls->dyd->label.arr[l]);
}

[[noreturn]] void undefgoto(LexState* ls, Labeldesc* gt) {
  const char* msg = (gt->name->tt == LUA_TSHRSTR && gt->name->extra > 0)
                        ? luaO_pushfstring(ls->L, "<%s> at line %d not inside a loop", getstr(gt->name), gt->line)
                        : luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at line %d", getstr(gt->name),
                                           gt->line);
  semerror(ls, msg);
}

void leaveblock(FuncState* fs) {
  BlockCnt* bl = fs->bl;
  LexState* ls = fs->ls;
  if (bl->previous && bl->upval) {  // close the block's captured locals on the way out
    int j = luaK_jump(fs);
    luaK_patchclose(fs, j, bl->nactvar);
    luaK_patchtohere(fs, j);
  }
  if (bl->isloop) breaklabel(ls);
  fs->bl = bl->previous;
  removevars(fs, bl->nactvar);
  fs->freereg = fs->nactvar;
  ls->dyd->label.n = bl->firstlabel;
  if (bl->previous) movegotosout(fs, bl);
  else if (bl->firstgoto < ls->dyd->gt.n) undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

Proto* addprototype(LexState* ls) {
  lua_State* L = ls->L;
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  if (fs->np >= f->sizep) {
    int oldsize = f->sizep;
    luaM_growvector(L, f->p, fs->np, f->sizep, MAXARG_Bx, "functions");
    while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
  }
  Proto* clp = luaF_newproto(L);
  f->p[fs->np++] = clp;
  luaC_objbarrier(L, obj2gco(f), obj2gco(clp));
  return clp;
}

void codeclosure(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs->prev;
  init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, fs->np - 1));
  luaK_exp2nextreg(fs, v);
}

void open_func(LexState* ls, FuncState* fs, BlockCnt* bl) {
  fs->prev = ls->fs;
  fs->ls = ls;
  ls->fs = fs;
  fs->pc = 0;
  fs->lasttarget = 0;
  fs->jpc = NO_JUMP;
  fs->freereg = 0;
  fs->nk = 0;
  fs->np = 0;
  fs->nups = 0;
  fs->nlocvars = 0;
  fs->nactvar = 0;
  fs->firstlocal = ls->dyd->actvar.n;
  fs->bl = nullptr;
  Proto* f = fs->f;
  f->source = ls->source;
  f->maxstacksize = 2;
  enterblock(fs, bl, 0);
}

void close_func(LexState* ls) {
  lua_State* L = ls->L;
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  luaK_ret(fs, 0, 0);
  leaveblock(fs);
  luaM_reallocvector(L, f->code, static_cast<size_t>(f->sizecode), static_cast<size_t>(fs->pc));
  f->sizecode = fs->pc;
  luaM_reallocvector(L, f->lineinfo, static_cast<size_t>(f->sizelineinfo), static_cast<size_t>(fs->pc));
  f->sizelineinfo = fs->pc;
  luaM_reallocvector(L, f->k, static_cast<size_t>(f->sizek), static_cast<size_t>(fs->nk));
  f->sizek = fs->nk;
  luaM_reallocvector(L, f->p, static_cast<size_t>(f->sizep), static_cast<size_t>(fs->np));
  f->sizep = fs->np;
  luaM_reallocvector(L, f->locvars, static_cast<size_t>(f->sizelocvars), static_cast<size_t>(fs->nlocvars));
  f->sizelocvars = fs->nlocvars;
  luaM_reallocvector(L, f->upvalues, static_cast<size_t>(f->sizeupvalues), static_cast<size_t>(fs->nups));
  f->sizeupvalues = fs->nups;
  luaF_classifyforwarder(f);
  ls->fs = fs->prev;
  luaC_checkGC(L);
}

// ---- Grammar -------------------------------------------------------------------------------

bool block_follow(LexState* ls, bool withuntil) {
  switch (ls->t.token) {
    case TK_ELSE: case TK_ELSEIF: case TK_END: case TK_EOS: return true;
    case TK_UNTIL: return withuntil;
    default: return false;
  }
}

void statlist(LexState* ls) {
  while (!block_follow(ls, true)) {
    if (ls->t.token == TK_RETURN) {
      statement(ls);
      return;  // 'return' must be the last statement
    }
    statement(ls);
  }
}

void fieldsel(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  expdesc key;
  luaK_exp2anyregup(fs, v);
  luaX_next(ls);
  checkname(ls, &key);
  luaK_indexed(fs, v, &key);
}

void yindex(LexState* ls, expdesc* v) {
  luaX_next(ls);
  expr(ls, v);
  luaK_exp2val(ls->fs, v);
  checknext(ls, ']');
}

struct ConsControl {
  expdesc v;      // last list item read
  expdesc* t;     // table descriptor
  int nh;         // record fields
  int na;         // list items stored
  int tostore;    // list items pending
};

void recfield(LexState* ls, ConsControl* cc) {
  FuncState* fs = ls->fs;
  int reg = fs->freereg;
  expdesc key, val;
  if (ls->t.token == TK_NAME) {
    checklimit(fs, cc->nh, INT_MAX, "items in a constructor");
    checkname(ls, &key);
  } else {
    yindex(ls, &key);
  }
  cc->nh++;
  checknext(ls, '=');
  int rkkey = luaK_exp2RK(fs, &key);
  expr(ls, &val);
  luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
  fs->freereg = static_cast<lu_byte>(reg);
}

void closelistfield(FuncState* fs, ConsControl* cc) {
  if (cc->v.k == VVOID) return;
  luaK_exp2nextreg(fs, &cc->v);
  cc->v.k = VVOID;
  if (cc->tostore == LFIELDS_PER_FLUSH) {
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    cc->tostore = 0;
  }
}

void lastlistfield(FuncState* fs, ConsControl* cc) {
  if (cc->tostore == 0) return;
  if (cc->v.k == VCALL || cc->v.k == VVARARG) {
    luaK_setmultret(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
    cc->na--;
  } else {
    if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
  }
}

void listfield(LexState* ls, ConsControl* cc) {
  expr(ls, &cc->v);
  checklimit(ls->fs, cc->na, INT_MAX, "items in a constructor");
  cc->na++;
  cc->tostore++;
}

void field(LexState* ls, ConsControl* cc) {
  switch (ls->t.token) {
    case TK_NAME:
      if (luaX_lookahead(ls) != '=') listfield(ls, cc);
      else recfield(ls, cc);
      break;
    case '[': recfield(ls, cc); break;
    default: listfield(ls, cc); break;
  }
}

void constructor(LexState* ls, expdesc* t) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
  ConsControl cc;
  cc.na = cc.nh = cc.tostore = 0;
  cc.t = t;
  init_exp(t, VRELOCABLE, pc);
  init_exp(&cc.v, VVOID, 0);
  luaK_exp2nextreg(ls->fs, t);
  checknext(ls, '{');
  do {
    if (ls->t.token == '}') break;
    closelistfield(fs, &cc);
    field(ls, &cc);
  } while (testnext(ls, ',') || testnext(ls, ';'));
  check_match(ls, '}', '{', line);
  lastlistfield(fs, &cc);
  SETARG_B(fs->f->code[pc], luaO_int2fb(static_cast<unsigned int>(cc.na)));
  SETARG_C(fs->f->code[pc], luaO_int2fb(static_cast<unsigned int>(cc.nh)));
}

void parlist(LexState* ls) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  int nparams = 0;
  f->is_vararg = 0;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
        case TK_NAME:
          new_localvar(ls, str_checkname(ls));
          nparams++;
          break;
        case TK_DOTS:
          luaX_next(ls);
          f->is_vararg = 1;
          break;
        default: luaX_syntaxerror(ls, "<name> or '...' expected");
      }
    } while (!f->is_vararg && testnext(ls, ','));
  }
  adjustlocalvars(ls, nparams);
  f->numparams = fs->nactvar;
  luaK_reserveregs(fs, fs->nactvar);
}

void body(LexState* ls, expdesc* e, bool ismethod, int line) {
  FuncState new_fs;
  BlockCnt bl;
  new_fs.f = addprototype(ls);
  new_fs.f->linedefined = line;
  open_func(ls, &new_fs, &bl);
  checknext(ls, '(');
  if (ismethod) {
    new_localvarliteral(ls, "self");
    adjustlocalvars(ls, 1);
  }
  parlist(ls);
  checknext(ls, ')');
  statlist(ls);
  new_fs.f->lastlinedefined = ls->linenumber;
  check_match(ls, TK_END, TK_FUNCTION, line);
  codeclosure(ls, e);
  close_func(ls);
}

int explist(LexState* ls, expdesc* v) {
  int n = 1;
  expr(ls, v);
  while (testnext(ls, ',')) {
    luaK_exp2nextreg(ls->fs, v);
    expr(ls, v);
    n++;
  }
  return n;
}

void funcargs(LexState* ls, expdesc* f, int line) {
  FuncState* fs = ls->fs;
  expdesc args;
  switch (ls->t.token) {
    case '(':
      luaX_next(ls);
      if (ls->t.token == ')') {
        args.k = VVOID;
      } else {
        explist(ls, &args);
        luaK_setmultret(fs, &args);
      }
      check_match(ls, ')', '(', line);
      break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
      codestring(ls, &args, ls->t.seminfo.ts);
      luaX_next(ls);
      break;
    default: luaX_syntaxerror(ls, "function arguments expected");
  }
  int base = f->u.info;  // the function sits in a register below its arguments
  int nparams;
  if (args.k == VCALL || args.k == VVARARG) {
    nparams = LUA_MULTRET;
  } else {
    if (args.k != VVOID) luaK_exp2nextreg(fs, &args);
    nparams = fs->freereg - (base + 1);
  }
  init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
  luaK_fixline(fs, line);
  fs->freereg = static_cast<lu_byte>(base + 1);
}

void primaryexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case '(': {
      int line = ls->linenumber;
      luaX_next(ls);
      expr(ls, v);
      check_match(ls, ')', '(', line);
      luaK_dischargevars(ls->fs, v);
      return;
    }
    case TK_NAME: singlevar(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
  }
}

void suffixedexp(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  primaryexp(ls, v);
  for (;;) {
    switch (ls->t.token) {
      case '.': fieldsel(ls, v); break;
      case '[': {
        expdesc key;
        luaK_exp2anyregup(fs, v);
        yindex(ls, &key);
        luaK_indexed(fs, v, &key);
        break;
      }
      case ':': {
        expdesc key;
        luaX_next(ls);
        checkname(ls, &key);
        luaK_self(fs, v, &key);
        funcargs(ls, v, line);
        break;
      }
      case '(': case TK_STRING: case '{':
        luaK_exp2nextreg(fs, v);
        funcargs(ls, v, line);
        break;
      default: return;
    }
  }
}

// One vector component: an optional '-' and a numeral, as a 32-bit float.
float vectorcomponent(LexState* ls) {
  bool neg = testnext(ls, '-');
  float value;
  if (ls->t.token == TK_FLT) value = ls->t.seminfo.r;
  else if (ls->t.token == TK_INT) value = static_cast<float>(ls->t.seminfo.i);
  else luaX_syntaxerror(ls, "Expected numeral while parsing vector constant.");
  luaX_next(ls);
  return neg ? value * -1.0f : value;
}

void vectorconstant(LexState* ls, expdesc* v, int ncomp) {
  float c[3] = {0, 0, 0};
  luaX_next(ls);
  checknext(ls, '(');
  for (int i = 0; i < ncomp; i++) {
    if (i > 0) checknext(ls, ',');
    c[i] = vectorcomponent(ls);
  }
  checknext(ls, ')');
  TValue k;
  if (ncomp == 2) setvec2value(&k, c[0], c[1]);
  else setvec3value(&k, c[0], c[1], c[2]);
  init_exp(v, VK, luaK_vectorK(ls->fs, &k));
}

void simpleexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case TK_FLT:
      init_exp(v, VKFLT, 0);
      v->u.nval = ls->t.seminfo.r;
      break;
    case TK_INT:
      init_exp(v, VKINT, 0);
      v->u.ival = ls->t.seminfo.i;
      break;
    case TK_STRING: codestring(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
      FuncState* fs = ls->fs;
      if (!fs->f->is_vararg) luaX_syntaxerror(ls, "cannot use '...' outside a vararg function");
      init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
      break;
    }
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
      luaX_next(ls);
      body(ls, v, false, ls->linenumber);
      return;
    case TK_VEC2_CONST: vectorconstant(ls, v, 2); return;
    case TK_VEC3_CONST: vectorconstant(ls, v, 3); return;
    default: suffixedexp(ls, v); return;
  }
  luaX_next(ls);
}

UnOpr getunopr(int op) {
  switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '~': return OPR_BNOT;
    case '#': return OPR_LEN;
    default: return OPR_NOUNOPR;
  }
}

BinOpr getbinopr(int op) {
  switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '/': return OPR_DIV;
    case TK_IDIV: return OPR_IDIV;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    case '~': return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
  }
}

const struct {
  lu_byte left;
  lu_byte right;
} kPriority[] = {
    {10, 10}, {10, 10},          // + -
    {11, 11}, {11, 11},          // * %
    {14, 13},                    // ^ (right associative)
    {11, 11}, {11, 11},          // / //
    {6, 6},   {4, 4},   {5, 5},  // & | ~
    {7, 7},   {7, 7},            // << >>
    {9, 8},                      // .. (right associative)
    {3, 3},   {3, 3},   {3, 3},  // == < <=
    {3, 3},   {3, 3},   {3, 3},  // ~= > >=
    {2, 2},   {1, 1}             // and or
};
constexpr int UNARY_PRIORITY = 12;

// Reads operators while their left priority exceeds `limit`; returns the first one it leaves.
BinOpr subexpr(LexState* ls, expdesc* v, int limit) {
  enterlevel(ls);
  UnOpr uop = getunopr(ls->t.token);
  if (uop != OPR_NOUNOPR) {
    int line = ls->linenumber;
    luaX_next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    luaK_prefix(ls->fs, uop, v, line);
  } else {
    simpleexp(ls, v);
  }
  BinOpr op = getbinopr(ls->t.token);
  while (op != OPR_NOBINOPR && kPriority[op].left > limit) {
    expdesc v2;
    int line = ls->linenumber;
    luaX_next(ls);
    luaK_infix(ls->fs, op, v);
    BinOpr nextop = subexpr(ls, &v2, kPriority[op].right);
    luaK_posfix(ls->fs, op, v, &v2, line);
    op = nextop;
  }
  leavelevel(ls);
  return op;
}

void expr(LexState* ls, expdesc* v) { subexpr(ls, v, 0); }

void block(LexState* ls) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 0);
  statlist(ls);
  leaveblock(fs);
}

struct LHS_assign {
  LHS_assign* prev;
  expdesc v;
};

// A later target that assigns a local or upvalue used as table or key by an earlier indexed
// target would change what the earlier store means; the earlier one gets a copy instead.
void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v) {
  FuncState* fs = ls->fs;
  int extra = fs->freereg;
  bool conflict = false;
  for (; lh; lh = lh->prev) {
    if (lh->v.k == VINDEXED) {
      if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
        conflict = true;
        lh->v.u.ind.vt = VLOCAL;
        lh->v.u.ind.t = static_cast<lu_byte>(extra);
      }
      if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
        conflict = true;
        lh->v.u.ind.idx = static_cast<short>(extra);
      }
    }
  }
  if (conflict) {
    OpCode op = (v->k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
    luaK_codeABC(fs, op, extra, v->u.info, 0);
    luaK_reserveregs(fs, 1);
  }
}

void assignment(LexState* ls, LHS_assign* lh, int nvars) {
  expdesc e;
  if (!(VLOCAL <= lh->v.k && lh->v.k <= VINDEXED)) luaX_syntaxerror(ls, "syntax error");
  if (testnext(ls, ',')) {
    LHS_assign nv;
    nv.prev = lh;
    suffixedexp(ls, &nv.v);
    if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
    checklimit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
    assignment(ls, &nv, nvars + 1);
  } else {
    checknext(ls, '=');
    int nexps = explist(ls, &e);
    if (nexps != nvars) {
      adjust_assign(ls, nvars, nexps, &e);
    } else {
      luaK_setoneret(ls->fs, &e);
      luaK_storevar(ls->fs, &lh->v, &e);
      return;
    }
  }
  init_exp(&e, VNONRELOC, ls->fs->freereg - 1);
  luaK_storevar(ls->fs, &lh->v, &e);
}

int cond(LexState* ls) {
  expdesc v;
  expr(ls, &v);
  if (v.k == VNIL) v.k = VFALSE;
  luaK_goiftrue(ls->fs, &v);
  return v.f;
}

void gotostat(LexState* ls, int pc) {
  int line = ls->linenumber;
  TString* label;
  if (testnext(ls, TK_GOTO)) {
    label = str_checkname(ls);
  } else {
    luaX_next(ls);
    label = luaS_new(ls->L, "break");
  }
  int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
  findlabel(ls, g);
}

void checkrepeated(FuncState* fs, Labellist* ll, TString* label) {
  for (int i = fs->bl->firstlabel; i < ll->n; i++) {
    if (label == ll->arr[i].name) {
      const char* msg = luaO_pushfstring(fs->ls->L, "label '%s' already defined on line %d", getstr(label),
                                         ll->arr[i].line);
      semerror(fs->ls, msg);
    }
  }
}

void skipnoopstat(LexState* ls) {
  while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

void labelstat(LexState* ls, TString* label, int line) {
  FuncState* fs = ls->fs;
  Labellist* ll = &ls->dyd->label;
  checkrepeated(fs, ll, label);
  checknext(ls, TK_DBCOLON);
  int l = newlabelentry(ls, ll, label, line, luaK_getlabel(fs));
  skipnoopstat(ls);
  if (block_follow(ls, false)) ll->arr[l].nactvar = fs->bl->nactvar;  // locals are out of scope at the end
  findgotos(ls, &ll->arr[l]);
}

void whilestat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int whileinit = luaK_getlabel(fs);
  int condexit = cond(ls);
  enterblock(fs, &bl, 1);
  checknext(ls, TK_DO);
  block(ls);
  luaK_patchlist(fs, luaK_jump(fs), whileinit);
  check_match(ls, TK_END, TK_WHILE, line);
  leaveblock(fs);
  luaK_patchtohere(fs, condexit);
}

void repeatstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  int repeat_init = luaK_getlabel(fs);
  BlockCnt bl1, bl2;
  enterblock(fs, &bl1, 1);
  enterblock(fs, &bl2, 0);
  luaX_next(ls);
  statlist(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  int condexit = cond(ls);  // the condition sees the body's locals
  if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
  leaveblock(fs);
  luaK_patchlist(fs, condexit, repeat_init);
  leaveblock(fs);
}

int exp1(LexState* ls) {
  expdesc e;
  expr(ls, &e);
  luaK_exp2nextreg(ls->fs, &e);
  return e.k;
}

void forbody(LexState* ls, int base, int line, int nvars, bool isnum) {
  BlockCnt bl;
  FuncState* fs = ls->fs;
  adjustlocalvars(ls, 3);
  checknext(ls, TK_DO);
  int prep;
  if (isnum) {
    prep = luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP);
    luaK_fixline(fs, line);
  } else {
    prep = luaK_jump(fs);
  }
  enterblock(fs, &bl, 0);
  adjustlocalvars(ls, nvars);
  luaK_reserveregs(fs, nvars);
  block(ls);
  leaveblock(fs);
  luaK_patchtohere(fs, prep);
  int endfor;
  if (isnum) {
    endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
  } else {
    luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
    luaK_fixline(fs, line);
    endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
  }
  luaK_patchlist(fs, endfor, prep + 1);
  luaK_fixline(fs, line);
}

void fornum(LexState* ls, TString* varname, int line) {
  FuncState* fs = ls->fs;
  int base = fs->freereg;
  new_localvarliteral(ls, "(for index)");
  new_localvarliteral(ls, "(for limit)");
  new_localvarliteral(ls, "(for step)");
  new_localvar(ls, varname);
  checknext(ls, '=');
  exp1(ls);
  checknext(ls, ',');
  exp1(ls);
  if (testnext(ls, ',')) {
    exp1(ls);
  } else {
    luaK_codek(fs, fs->freereg, luaK_intK(fs, 1));
    luaK_reserveregs(fs, 1);
  }
  forbody(ls, base, line, 1, true);
}

void forlist(LexState* ls, TString* indexname) {
  FuncState* fs = ls->fs;
  expdesc e;
  int nvars = 4;
  int base = fs->freereg;
  new_localvarliteral(ls, "(for generator)");
  new_localvarliteral(ls, "(for state)");
  new_localvarliteral(ls, "(for control)");
  new_localvar(ls, indexname);
  while (testnext(ls, ',')) {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  }
  checknext(ls, TK_IN);
  int line = ls->linenumber;
  adjust_assign(ls, 3, explist(ls, &e), &e);
  luaK_checkstack(fs, 3);  // room for the generator call
  forbody(ls, base, line, nvars - 3, false);
}

void forstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 1);
  luaX_next(ls);
  TString* varname = str_checkname(ls);
  switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',':
    case TK_IN: forlist(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leaveblock(fs);
}

void test_then_block(LexState* ls, int* escapelist) {
  BlockCnt bl;
  FuncState* fs = ls->fs;
  expdesc v;
  int jf;
  luaX_next(ls);
  expr(ls, &v);
  checknext(ls, TK_THEN);
  if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
    luaK_goiffalse(ls->fs, &v);  // jump to the label when true
    enterblock(fs, &bl, 0);
    gotostat(ls, v.t);
    skipnoopstat(ls);
    if (block_follow(ls, false)) {
      leaveblock(fs);
      return;
    }
    jf = luaK_jump(fs);
  } else {
    if (v.k == VNIL) v.k = VFALSE;
    luaK_goiftrue(ls->fs, &v);
    enterblock(fs, &bl, 0);
    jf = v.f;
  }
  statlist(ls);
  leaveblock(fs);
  if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
  luaK_patchtohere(fs, jf);
}

void ifstat(LexState* ls, int line) {
  int escapelist = NO_JUMP;
  test_then_block(ls, &escapelist);
  while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist);
  if (testnext(ls, TK_ELSE)) block(ls);
  check_match(ls, TK_END, TK_IF, line);
  luaK_patchtohere(ls->fs, escapelist);
}

void localfunc(LexState* ls) {
  expdesc b;
  FuncState* fs = ls->fs;
  new_localvar(ls, str_checkname(ls));
  adjustlocalvars(ls, 1);  // the body may refer to itself
  body(ls, &b, false, ls->linenumber);
  getlocvar(fs, b.u.info)->startpc = fs->pc;
}

void localstat(LexState* ls) {
  int nvars = 0;
  int nexps;
  expdesc e;
  do {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  } while (testnext(ls, ','));
  if (testnext(ls, '=')) {
    nexps = explist(ls, &e);
  } else {
    e.k = VVOID;
    nexps = 0;
  }
  adjust_assign(ls, nvars, nexps, &e);
  adjustlocalvars(ls, nvars);
}

bool funcname(LexState* ls, expdesc* v) {
  bool ismethod = false;
  singlevar(ls, v);
  while (ls->t.token == '.') fieldsel(ls, v);
  if (ls->t.token == ':') {
    ismethod = true;
    fieldsel(ls, v);
  }
  return ismethod;
}

void funcstat(LexState* ls, int line) {
  expdesc v, b;
  luaX_next(ls);
  bool ismethod = funcname(ls, &v);
  body(ls, &b, ismethod, line);
  luaK_storevar(ls->fs, &v, &b);
  luaK_fixline(ls->fs, line);
}

void exprstat(LexState* ls) {
  FuncState* fs = ls->fs;
  LHS_assign v;
  suffixedexp(ls, &v.v);
  if (ls->t.token == '=' || ls->t.token == ',') {
    v.prev = nullptr;
    assignment(ls, &v, 1);
  } else {
    if (v.v.k != VCALL) luaX_syntaxerror(ls, "syntax error");
    SETARG_C(getinstruction(fs, &v.v), 1);  // a call statement keeps no results
  }
}

void retstat(LexState* ls) {
  FuncState* fs = ls->fs;
  expdesc e;
  int first, nret;
  if (block_follow(ls, true) || ls->t.token == ';') {
    first = nret = 0;
  } else {
    nret = explist(ls, &e);
    if (e.k == VCALL || e.k == VVARARG) {
      luaK_setmultret(fs, &e);
      if (e.k == VCALL && nret == 1) {
        SET_OPCODE(getinstruction(fs, &e), OP_TAILCALL);
      }
      first = fs->nactvar;
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      first = luaK_exp2anyreg(fs, &e);
    } else {
      luaK_exp2nextreg(fs, &e);
      first = fs->nactvar;
    }
  }
  luaK_ret(fs, first, nret);
  testnext(ls, ';');
}

void statement(LexState* ls) {
  int line = ls->linenumber;
  enterlevel(ls);
  switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: ifstat(ls, line); break;
    case TK_WHILE: whilestat(ls, line); break;
    case TK_DO:
      luaX_next(ls);
      block(ls);
      check_match(ls, TK_END, TK_DO, line);
      break;
    case TK_FOR: forstat(ls, line); break;
    case TK_REPEAT: repeatstat(ls, line); break;
    case TK_FUNCTION: funcstat(ls, line); break;
    case TK_LOCAL:
      luaX_next(ls);
      if (testnext(ls, TK_FUNCTION)) localfunc(ls);
      else localstat(ls);
      break;
    case TK_DBCOLON:
      luaX_next(ls);
      labelstat(ls, str_checkname(ls), line);
      break;
    case TK_RETURN:
      luaX_next(ls);
      retstat(ls);
      break;
    case TK_BREAK:
    case TK_GOTO: gotostat(ls, luaK_jump(ls->fs)); break;
    default: exprstat(ls); break;
  }
  ls->fs->freereg = ls->fs->nactvar;
  leavelevel(ls);
}

void mainfunc(LexState* ls, FuncState* fs) {
  BlockCnt bl;
  expdesc v;
  open_func(ls, fs, &bl);
  fs->f->is_vararg = 1;
  init_exp(&v, VLOCAL, 0);  // _ENV is the enclosing stack's register 0
  newupvalue(fs, ls->envn, &v);
  luaX_next(ls);
  statlist(ls);
  check(ls, TK_EOS);
  close_func(ls);
}

void freedyndata(lua_State* L, Dyndata* d) {
  luaM_freearray(L, d->actvar.arr, static_cast<size_t>(d->actvar.size));
  luaM_freearray(L, d->gt.arr, static_cast<size_t>(d->gt.size));
  luaM_freearray(L, d->label.arr, static_cast<size_t>(d->label.size));
  *d = Dyndata{};
}

struct ParseArgs {
  ZIO* z;
  Mbuffer* buff;
  Dyndata* dyd;
  const char* name;
  int firstchar;
  LClosure* result;
};

void f_parse(lua_State* L, void* ud) {
  auto* a = static_cast<ParseArgs*>(ud);
  LexState lexstate;
  FuncState funcstate;
  LClosure* cl = luaF_newLclosure(L, 1);
  setclLvalue(L->top, cl);
  luaD_inctop(L);
  lexstate.h = luaH_new(L);
  sethvalue(L->top, lexstate.h);
  luaD_inctop(L);
  funcstate.f = cl->p = luaF_newproto(L);
  funcstate.f->source = luaS_new(L, a->name);
  luaC_objbarrier(L, obj2gco(funcstate.f), obj2gco(funcstate.f->source));
  lexstate.buff = a->buff;
  lexstate.dyd = a->dyd;
  a->dyd->actvar.n = a->dyd->gt.n = a->dyd->label.n = 0;
  luaX_setinput(L, &lexstate, a->z, funcstate.f->source, a->firstchar);
  mainfunc(&lexstate, &funcstate);
  L->top--;  // the scanner table
  a->result = cl;
}
}  // namespace

// The dynamic lists belong to this entry; an inner protected run frees them whatever happens
// and rethrows the compile error to the loader's protected call.
LClosure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, const char* name, int firstchar) {
  Dyndata dyd{};
  ParseArgs args{z, buff, &dyd, name, firstchar, nullptr};
  unsigned short oldnCcalls = L->nCcalls;
  int status = luaD_rawrunprotected(L, f_parse, &args);
  L->nCcalls = oldnCcalls;
  freedyndata(L, &dyd);
  if (status != LUA_OK) luaD_throw(L, status);
  return args.result;
}

}  // namespace Kestro::Lua
