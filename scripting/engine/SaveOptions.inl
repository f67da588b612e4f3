// The options walk of the save class's methods.
#pragma once

#include "script/vm/Lua.h"

#include <string>

namespace Kestro::LuaScript::API::SaveOptions
{
template <class Visit>
void Walk(Kestro::Lua::lua_State* L, int index, bool numberKeys, Visit&& visit)
{
    using namespace Kestro::Lua;
    if (!index || lua_type(L, index) != LUA_TTABLE)
        return;
    const int table = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table))
    {
        // The key's text from a copy: converting the key itself would break the traversal.
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || (numberKeys && keyType == LUA_TNUMBER))
        {
            lua_pushvalue(L, -2);
            size_t n = 0;
            const char* text = lua_tolstring(L, -1, &n);
            const std::string key(text ? text : "", text ? n : 0);
            lua_pop(L, 1);
            visit(key.c_str(), lua_gettop(L));
        }
        lua_pop(L, 1);
    }
}
} // namespace Kestro::LuaScript::API::SaveOptions
