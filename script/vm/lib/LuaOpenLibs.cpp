// The set of libraries an engine state opens; the debug library is built but left out.
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

void luaL_openengine(lua_State* L) {
  static const luaL_Reg libs[] = {{"_G", luaopen_base},        {"package", luaopen_package},
                                  {"coroutine", luaopen_coroutine}, {"table", luaopen_table},
                                  {"string", luaopen_string},  {"math", luaopen_math},
                                  {"utf8", luaopen_utf8},      {nullptr, nullptr}};
  for (const luaL_Reg* lib = libs; lib->func; lib++) {
    luaL_requiref(L, lib->name, lib->func, 1);
    lua_pop(L, 1);
  }
}

}  // namespace Kestro::Lua
