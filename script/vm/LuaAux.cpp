// Auxiliary library over the host interface. A grown string buffer lives in a userdata that
// sits on the stack top (or right below the value being added) until its result is pushed.
#include "script/vm/LuaAux.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace Kestro::Lua {

namespace {
constexpr int LEVELS1 = 10;  // levels shown before the "..." line of a long traceback
constexpr int LEVELS2 = 11;  // levels shown after it

// Finds the value at objidx among the fields of the table on top, `level` tables deep, and leaves
// its dotted name on the stack.
bool findfield(lua_State* L, int objidx, int level) {
  if (level == 0 || !lua_istable(L, -1)) return false;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      if (lua_rawequal(L, objidx, -1)) {
        lua_pop(L, 1);
        return true;
      }
      if (findfield(L, objidx, level - 1)) {
        lua_remove(L, -2);  // the table
        lua_pushliteral(L, ".");
        lua_insert(L, -2);
        lua_concat(L, 3);
        return true;
      }
    }
    lua_pop(L, 1);
  }
  return false;
}

bool pushglobalfuncname(lua_State* L, lua_Debug* ar) {
  int top = lua_gettop(L);
  lua_getinfo(L, "f", ar);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  if (findfield(L, top + 1, 2)) {
    const char* name = lua_tostring(L, -1);
    if (std::strncmp(name, "_G.", 3) == 0) {
      lua_pushstring(L, name + 3);
      lua_remove(L, -2);
    }
    lua_copy(L, -1, top + 1);
    lua_pop(L, 2);
    return true;
  }
  lua_settop(L, top);
  return false;
}

void pushfuncname(lua_State* L, lua_Debug* ar) {
  if (pushglobalfuncname(L, ar)) {
    lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
    lua_remove(L, -2);
  } else if (*ar->namewhat != '\0') {
    lua_pushfstring(L, "%s '%s'", ar->namewhat, ar->name);
  } else if (*ar->what == 'm') {
    lua_pushliteral(L, "main chunk");
  } else if (*ar->what != 'C') {
    lua_pushfstring(L, "function <%s:%d>", ar->short_src, ar->linedefined);
  } else {
    lua_pushliteral(L, "?");
  }
}

// Highest existing level: doubling probe, then binary search between the last hit and miss.
int lastlevel(lua_State* L) {
  lua_Debug ar;
  int li = 1, le = 1;
  while (lua_getstack(L, le, &ar)) {
    li = le;
    le *= 2;
  }
  while (li < le) {
    int m = (li + le) / 2;
    if (lua_getstack(L, m, &ar)) li = m + 1;
    else le = m;
  }
  return le - 1;
}

int typeerror(lua_State* L, int arg, const char* tname) {
  const char* typearg;
  if (luaL_getmetafield(L, arg, "__name") == LUA_TSTRING) typearg = lua_tostring(L, -1);
  else if (lua_type(L, arg) == LUA_TLIGHTUSERDATA) typearg = "light userdata";
  else typearg = luaL_typename(L, arg);
  const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, typearg);
  return luaL_argerror(L, arg, msg);
}

void tag_error(lua_State* L, int arg, int tag) { typeerror(L, arg, lua_typename(L, tag)); }

bool buffonstack(const luaL_Buffer* B) { return B->b != B->initb; }

struct LoadF {
  int n;
  FILE* f;
  char buff[512];
};

const char* getF(lua_State*, void* ud, size_t* size) {
  auto* lf = static_cast<LoadF*>(ud);
  if (lf->n > 0) {  // pending bytes from the prefix checks go first
    *size = static_cast<size_t>(lf->n);
    lf->n = 0;
  } else {
    if (std::feof(lf->f)) return nullptr;
    *size = std::fread(lf->buff, 1, sizeof(lf->buff), lf->f);
  }
  return lf->buff;
}

int errfile(lua_State* L, const char* what, int fnameindex) {
  const char* serr = std::strerror(errno);
  const char* filename = lua_tostring(L, fnameindex) + 1;
  lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
  lua_remove(L, fnameindex);
  return LUA_ERRFILE;
}

// Skips a UTF-8 byte-order mark; a partial match stays as pending input.
int skipBOM(LoadF* lf) {
  const char* p = "\xEF\xBB\xBF";
  lf->n = 0;
  int c;
  do {
    c = std::getc(lf->f);
    if (c == EOF || c != *reinterpret_cast<const unsigned char*>(p)) return c;
    lf->buff[lf->n++] = static_cast<char>(c);
  } while (*++p != '\0');
  lf->n = 0;
  return std::getc(lf->f);
}

// Skips a first line starting with '#'; true when it did (a newline then keeps line numbers).
bool skipcomment(LoadF* lf, int* cp) {
  int c = *cp = skipBOM(lf);
  if (c != '#') return false;
  do c = std::getc(lf->f);
  while (c != EOF && c != '\n');
  *cp = std::getc(lf->f);
  return true;
}

struct LoadS {
  const char* s;
  size_t size;
};

const char* getS(lua_State*, void* ud, size_t* size) {
  auto* ls = static_cast<LoadS*>(ud);
  if (ls->size == 0) return nullptr;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}
}  // namespace

int luaL_argerror(lua_State* L, int arg, const char* extramsg) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return luaL_error(L, "bad argument #%d (%s)", arg, extramsg);
  lua_getinfo(L, "n", &ar);
  if (std::strcmp(ar.namewhat, "method") == 0) {
    arg--;
    if (arg == 0) return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
  }
  if (ar.name == nullptr) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
  return luaL_error(L, "bad argument #%d to '%s' (%s)", arg, ar.name, extramsg);
}

int luaL_typeerror(lua_State* L, int arg, const char* tname) { return typeerror(L, arg, tname); }

void luaL_where(lua_State* L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      return;
    }
  }
  lua_pushfstring(L, "");
}

int luaL_error(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  lua_concat(L, 2);
  return lua_error(L);
}

int luaL_fileresult(lua_State* L, int stat, const char* fname) {
  int en = errno;
  if (stat) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  if (fname) lua_pushfstring(L, "%s: %s", fname, std::strerror(en));
  else lua_pushstring(L, std::strerror(en));
  lua_pushinteger(L, en);
  return 3;
}

// Results of a process run from 'stat' as the system's wait status: true (or nil), "exit" or
// "signal", and the exit code or signal number; -1 means the run itself failed (errno).
int luaL_execresult(lua_State* L, int stat) {
  if (stat == -1) return luaL_fileresult(L, 0, nullptr);
  const char* what = "exit";
  if (WIFEXITED(stat)) {
    stat = WEXITSTATUS(stat);
  } else if (WIFSIGNALED(stat)) {
    stat = WTERMSIG(stat);
    what = "signal";
  }
  if (*what == 'e' && stat == 0) lua_pushboolean(L, 1);
  else lua_pushnil(L);
  lua_pushstring(L, what);
  lua_pushinteger(L, stat);
  return 3;
}

int luaL_newmetatable(lua_State* L, const char* tname) {
  if (luaL_getmetatable(L, tname) != LUA_TNIL) return 0;
  lua_pop(L, 1);
  lua_createtable(L, 0, 2);
  lua_pushstring(L, tname);
  lua_setfield(L, -2, "__name");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, tname);
  return 1;
}

void luaL_setmetatable(lua_State* L, const char* tname) {
  luaL_getmetatable(L, tname);
  lua_setmetatable(L, -2);
}

void* luaL_testudata(lua_State* L, int ud, const char* tname) {
  void* p = lua_touserdata(L, ud);
  if (p == nullptr || !lua_getmetatable(L, ud)) return nullptr;
  luaL_getmetatable(L, tname);
  if (!lua_rawequal(L, -1, -2)) p = nullptr;
  lua_pop(L, 2);
  return p;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  void* p = luaL_testudata(L, ud, tname);
  if (p == nullptr) typeerror(L, ud, tname);
  return p;
}

int luaL_checkoption(lua_State* L, int arg, const char* def, const char* const lst[]) {
  const char* name = def ? luaL_optstring(L, arg, def) : luaL_checkstring(L, arg);
  for (int i = 0; lst[i]; i++)
    if (std::strcmp(lst[i], name) == 0) return i;
  return luaL_argerror(L, arg, lua_pushfstring(L, "invalid option '%s'", name));
}

void luaL_checkstack(lua_State* L, int space, const char* msg) {
  if (!lua_checkstack(L, space + LUA_MINSTACK)) {
    if (msg) luaL_error(L, "stack overflow (%s)", msg);
    else luaL_error(L, "stack overflow");
  }
}

void luaL_checktype(lua_State* L, int arg, int t) {
  if (lua_type(L, arg) != t) tag_error(L, arg, t);
}

void luaL_checkany(lua_State* L, int arg) {
  if (lua_type(L, arg) == LUA_TNONE) luaL_argerror(L, arg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int arg, size_t* len) {
  const char* s = lua_tolstring(L, arg, len);
  if (!s) tag_error(L, arg, LUA_TSTRING);
  return s;
}

const char* luaL_optlstring(lua_State* L, int arg, const char* def, size_t* len) {
  if (lua_isnoneornil(L, arg)) {
    if (len) *len = def ? std::strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, arg, len);
}

lua_Number luaL_checknumber(lua_State* L, int arg) {
  int isnum;
  lua_Number d = lua_tonumberx(L, arg, &isnum);
  if (!isnum) tag_error(L, arg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State* L, int arg, lua_Number def) {
  return lua_isnoneornil(L, arg) ? def : luaL_checknumber(L, arg);
}

lua_Integer luaL_checkinteger(lua_State* L, int arg) {
  int isnum;
  lua_Integer d = lua_tointegerx(L, arg, &isnum);
  if (!isnum) {
    if (lua_isnumber(L, arg)) luaL_argerror(L, arg, "number has no integer representation");
    else tag_error(L, arg, LUA_TNUMBER);
  }
  return d;
}

lua_Integer luaL_optinteger(lua_State* L, int arg, lua_Integer def) {
  return lua_isnoneornil(L, arg) ? def : luaL_checkinteger(L, arg);
}

// ---- Buffers ----

char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz) {
  lua_State* L = B->L;
  if (B->size - B->n < sz) {
    size_t newsize = B->size * 2;
    if (newsize - B->n < sz) newsize = B->n + sz;
    if (newsize < B->n || newsize - B->n < sz) luaL_error(L, "buffer too large");
    auto* newbuff = static_cast<char*>(lua_newuserdata(L, newsize));
    std::memcpy(newbuff, B->b, B->n);
    if (buffonstack(B)) lua_remove(L, -2);
    B->b = newbuff;
    B->size = newsize;
  }
  return &B->b[B->n];
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
  if (l > 0) {
    char* b = luaL_prepbuffsize(B, l);
    std::memcpy(b, s, l);
    luaL_addsize(B, l);
  }
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, std::strlen(s)); }

void luaL_pushresult(luaL_Buffer* B) {
  lua_State* L = B->L;
  lua_pushlstring(L, B->b, B->n);
  if (buffonstack(B)) lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer* B, size_t sz) {
  luaL_addsize(B, sz);
  luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer* B) {
  lua_State* L = B->L;
  size_t l;
  const char* s = lua_tolstring(L, -1, &l);
  if (buffonstack(B)) lua_insert(L, -2);  // the value goes below the storage
  luaL_addlstring(B, s, l);
  lua_remove(L, buffonstack(B) ? -2 : -1);
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
  B->L = L;
  B->b = B->initb;
  B->n = 0;
  B->size = LUAL_BUFFERSIZE;
}

char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz) {
  luaL_buffinit(L, B);
  return luaL_prepbuffsize(B, sz);
}

// ---- References: free slots are chained through index 0 of the table ----

int luaL_ref(lua_State* L, int t) {
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  t = lua_absindex(L, t);
  lua_rawgeti(L, t, 0);
  int ref = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  if (ref != 0) {
    lua_rawgeti(L, t, ref);
    lua_rawseti(L, t, 0);
  } else {
    ref = static_cast<int>(lua_rawlen(L, t)) + 1;
  }
  lua_rawseti(L, t, ref);
  return ref;
}

void luaL_unref(lua_State* L, int t, int ref) {
  if (ref >= 0) {
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, 0);
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, 0);
  }
}

// ---- Loading ----

int luaL_loadfilex(lua_State* L, const char* filename, const char* mode) {
  LoadF lf;
  int fnameindex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    lf.f = std::fopen(filename, "r");
    if (lf.f == nullptr) return errfile(L, "open", fnameindex);
  }
  int c;
  if (skipcomment(&lf, &c)) lf.buff[lf.n++] = '\n';
  if (c == 0x1B && filename) {  // a binary chunk: reopen in binary mode
    lf.f = std::freopen(filename, "rb", lf.f);
    if (lf.f == nullptr) return errfile(L, "reopen", fnameindex);
    skipcomment(&lf, &c);
  }
  if (c != EOF) lf.buff[lf.n++] = static_cast<char>(c);
  int status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
  int readstatus = std::ferror(lf.f);
  if (filename) std::fclose(lf.f);
  if (readstatus) {
    lua_settop(L, fnameindex);
    return errfile(L, "read", fnameindex);
  }
  lua_remove(L, fnameindex);
  return status;
}

int luaL_loadbufferx(lua_State* L, const char* buff, size_t size, const char* name, const char* mode) {
  LoadS ls{buff, size};
  return lua_load(L, getS, &ls, name, mode);
}

int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbuffer(L, s, std::strlen(s), s); }

// ---- Metatables and values ----

int luaL_getmetafield(lua_State* L, int obj, const char* event) {
  if (!lua_getmetatable(L, obj)) return LUA_TNIL;
  lua_pushstring(L, event);
  int tt = lua_rawget(L, -2);
  if (tt == LUA_TNIL) lua_pop(L, 2);
  else lua_remove(L, -2);
  return tt;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
  obj = lua_absindex(L, obj);
  if (luaL_getmetafield(L, obj, event) == LUA_TNIL) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

lua_Integer luaL_len(lua_State* L, int idx) {
  int isnum;
  lua_len(L, idx);
  lua_Integer l = lua_tointegerx(L, -1, &isnum);
  if (!isnum) luaL_error(L, "object length is not an integer");
  lua_pop(L, 1);
  return l;
}

const char* luaL_tolstring(lua_State* L, int idx, size_t* len) {
  idx = lua_absindex(L, idx);
  if (!luaL_callmeta(L, idx, "__tostring")) {
    switch (lua_type(L, idx)) {
      case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) lua_pushfstring(L, "%I", lua_tointeger(L, idx));
        else lua_pushfstring(L, "%f", static_cast<double>(lua_tonumber(L, idx)));
        break;
      case LUA_TSTRING: lua_pushvalue(L, idx); break;
      case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); break;
      case LUA_TNIL: lua_pushliteral(L, "nil"); break;
      case LUA_TVECTOR2: {
        float v[2] = {};
        lua_tovector2(L, idx, v);
        lua_pushfstring(L, "(%f,%f)", static_cast<double>(v[0]), static_cast<double>(v[1]));
        break;
      }
      case LUA_TVECTOR3: {
        float v[3] = {};
        lua_tovector3(L, idx, v);
        lua_pushfstring(L, "(%f,%f,%f)", static_cast<double>(v[0]), static_cast<double>(v[1]),
                        static_cast<double>(v[2]));
        break;
      }
      default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx)); break;
    }
  }
  return lua_tolstring(L, -1, len);
}

// ---- Registration and modules ----

void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup) {
  luaL_checkstack(L, nup, "too many upvalues");
  for (; l->name != nullptr; l++) {
    for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
    lua_pushcclosure(L, l->func, nup);
    lua_setfield(L, -(nup + 2), l->name);
  }
  lua_pop(L, nup);
}

int luaL_getsubtable(lua_State* L, int idx, const char* fname) {
  if (lua_getfield(L, idx, fname) == LUA_TTABLE) return 1;
  lua_pop(L, 1);
  idx = lua_absindex(L, idx);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, idx, fname);
  return 0;
}

void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, modname);
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    lua_call(L, 1, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, modname);
  }
  lua_remove(L, -2);
  if (glb) {
    lua_pushvalue(L, -1);
    lua_setglobal(L, modname);
  }
}

const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint) {
  if (idx) lua_pushvalue(L, idx);
  do {
    const char* e = std::strchr(fname, '.');
    if (e == nullptr) e = fname + std::strlen(fname);
    lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
    if (lua_rawget(L, -2) == LUA_TNIL) {
      lua_pop(L, 1);
      lua_createtable(L, 0, (*e == '.' ? 1 : szhint));
      lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
      lua_pushvalue(L, -2);
      lua_settable(L, -4);
    } else if (!lua_istable(L, -1)) {
      lua_pop(L, 2);
      return fname;  // the component that holds a non-table value
    }
    lua_remove(L, -2);
    fname = e + 1;
    if (*e == '\0') break;
  } while (true);
  return nullptr;
}

void luaL_pushmodule(lua_State* L, const char* modname, int sizehint) {
  luaL_findtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE, 1);
  if (lua_getfield(L, -1, modname) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_pushglobaltable(L);
    if (luaL_findtable(L, 0, modname, sizehint) != nullptr) luaL_error(L, "name conflict for module '%s'", modname);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, modname);
  }
  lua_remove(L, -2);
}

const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) {
  size_t l = std::strlen(p);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  const char* wild;
  while (l > 0 && (wild = std::strstr(s, p)) != nullptr) {
    luaL_addlstring(&b, s, static_cast<size_t>(wild - s));
    luaL_addstring(&b, r);
    s = wild + l;
  }
  luaL_addstring(&b, s);
  luaL_pushresult(&b);
  return lua_tostring(L, -1);
}

void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level) {
  lua_Debug ar;
  int top = lua_gettop(L);
  int last = lastlevel(L1);
  int mark = (last > LEVELS1 + LEVELS2 + 1) ? LEVELS1 + 2 : -1;
  if (msg) lua_pushfstring(L, "%s\n", msg);
  luaL_checkstack(L, 10, nullptr);
  lua_pushliteral(L, "stack traceback:");
  while (lua_getstack(L1, level++, &ar)) {
    if (level == mark) {
      lua_pushliteral(L, "\n\t...");
      level = last - LEVELS2 + 1;
    } else {
      lua_getinfo(L1, "Slnt", &ar);
      lua_pushfstring(L, "\n\t%s:", ar.short_src);
      if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
      lua_pushliteral(L, " in ");
      pushfuncname(L, &ar);
      if (ar.istailcall) lua_pushliteral(L, "\n\t(...tail calls...)");
      lua_concat(L, lua_gettop(L) - top);
    }
  }
  lua_concat(L, lua_gettop(L) - top);
}

void luaL_checkversion_(lua_State* L, lua_Number ver, size_t) {
  const lua_Number* v = lua_version(L);
  if (v != lua_version(nullptr)) luaL_error(L, "multiple Lua VMs detected");
  else if (*v != ver)
    luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", static_cast<double>(ver),
               static_cast<double>(*v));
}

}  // namespace Kestro::Lua
