// The shared routines of the path script classes. Every box made here holds one counted reference
// of its object, dropped by the class's __gc; nothing here keeps a reference past its call.
#include "Src/Game/Script/PathScriptBinding.h"

#include "Src/Game/Paths/IPathPart.h"
#include "script/vm/LuaAux.h"

#include <cstdio>

using namespace Kestro::Lua;
using Game::PathsLib::IPathPart;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathPartRef;

namespace Game::LuaScript::API::PathsScript
{
int64_t IntegerArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    // Index 0 stands for an argument that was not given.
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    if (!index)
        return 0;
    int isInteger = 0;
    // The strings "7" and "7.0" and the float 7.0 all give 7, while 2.5 and "abc" fail the
    // conversion and give 0. A caller cannot tell that 0 from a real one, so methods that need an
    // id refuse 0.
    const lua_Integer v = lua_tointegerx(ctx.state, index, &isInteger);
    return isInteger ? int64_t(v) : 0;
}

fVector3 PositionArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const ::LuaScript::Float4 v = ::LuaScript::OptVector3(ctx, i, ::LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

float NumberArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return ::LuaScript::OptNumber(ctx, i, 0.0f);
}

bool FlagArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    // The type is tested first because lua_toboolean alone accepts any value but nil and false,
    // the number 0 included.
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

void PushPart(lua_State* L, IPathPart* part)
{
    if (part)
        ::LuaScript::PushObject(L, part);
    else
        lua_pushnil(L);
}

void PushList(lua_State* L, PathChangeList* list)
{
    if (list)
        ::LuaScript::PushObject(L, list);
    else
        lua_pushnil(L);
}

void PushVector(lua_State* L, const fVector3* v)
{
    if (v)
        lua_pushvector3(L, v->X(), v->Y(), v->Z());
    else
        lua_pushvector3(L, 0.0f, 0.0f, 0.0f);
}

void PushPartArray(lua_State* L, const std::vector<PathPartRef>& parts)
{
    lua_createtable(L, int(parts.size()), 0);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        PushPart(L, parts[i].Get());
        // Lua arrays start at 1, so parts[0] lands at index 1. The call pops the value and leaves
        // the table on top for the next round.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

void SetPartField(lua_State* L, const char* key, IPathPart* part)
{
    // The pushed value lies above the table, which is why the table is at -2 from here on;
    // lua_setfield pops the value again.
    PushPart(L, part);
    lua_setfield(L, -2, key);
}

void SetListField(lua_State* L, const char* key, PathChangeList* list)
{
    PushList(L, list);
    lua_setfield(L, -2, key);
}

std::vector<PathPartRef> PartsOfTable(const ::LuaScript::ArgumentContext& ctx, int i)
{
    std::vector<PathPartRef> parts;
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    lua_State* L = ctx.state;
    if (!index || lua_type(L, index) != LUA_TTABLE)
        return parts;
    // A nil key starts the walk. Each lua_next replaces the key with the next key and its value,
    // so only the value may be popped at the end of a round.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // The type test guards the cast: another class's object must not be read as a part. The
        // vector then holds its own reference to each part.
        if (::LuaScript::IsType<IPathPart>(L, -1))
            if (auto* part = static_cast<IPathPart*>(::LuaScript::ToObjectPointer(L, -1)))
                parts.emplace_back(part);
        lua_pop(L, 1);
    }
    return parts;
}

void Raise(lua_State* L, const char* message)
{
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    // luaL_error does not return.
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}

EntityID RequireEntity(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int64_t id = IntegerArgument(ctx, i);
    if (id == 0)
    {
        luaL_error(ctx.state, "%s: Null nEntityID (%d) specified", ctx.methodName, i);
        __builtin_unreachable();
    }
    return EntityID(id);
}

void RaiseMissing(const ::LuaScript::ArgumentContext& ctx, const char* what, int i)
{
    luaL_error(ctx.state, "%s: Not provided %s (%d)", ctx.methodName, what, i);
    __builtin_unreachable();
}

// The pointer comes back uncounted; callers that need the part throughout an edit wrap it in a
// PathPartRef.
IPathPart* RequirePart(const ::LuaScript::ArgumentContext& ctx, int i)
{
    IPathPart* part = ::LuaScript::OptObject<IPathPart>(ctx, i);
    if (!part)
        RaiseMissing(ctx, "a path part", i);
    return part;
}

PathChangeList* RequireList(const ::LuaScript::ArgumentContext& ctx, int i)
{
    PathChangeList* list = ::LuaScript::OptObject<PathChangeList>(ctx, i);
    if (!list)
        RaiseMissing(ctx, "a path change list", i);
    return list;
}

int CollectPart(lua_State* L)
{
    // Gives back exactly the one reference the box took when it was pushed.
    if (auto* part = static_cast<IPathPart*>(::LuaScript::ToObjectPointer(L, 1)))
        part->Release();
    return 0;
}

int CollectChangeList(lua_State* L)
{
    if (auto* list = static_cast<PathChangeList*>(::LuaScript::ToObjectPointer(L, 1)))
        list->Release();
    return 0;
}
} // namespace Game::LuaScript::API::PathsScript
