// Players in scripts.
#include "application/players/LuaPlayer.h"

using namespace Kestro::Lua;

void LuaScript::ClassInfo<Player>::Register(lua_State* L)
{
    CreateClassTable<Player>(L);
}

void LuaPlayer::Push(lua_State* L, Player* player)
{
    if (!player)
    {
        lua_pushnil(L);
        return;
    }
    LuaScript::PushObject(L, player);
}

Player* LuaPlayer::Opt(lua_State* L, int index)
{
    if (!LuaScript::IsType<Player>(L, index))
        return nullptr;
    return static_cast<Player*>(LuaScript::ToObjectPointer(L, index));
}

int LuaPlayer::Release(lua_State* L)
{
    if (auto* player = static_cast<Player*>(LuaScript::ToObjectPointer(L, 1)))
        player->Release();
    return 0;
}
