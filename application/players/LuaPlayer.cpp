// Players in scripts.
#include "application/players/LuaPlayer.h"

using namespace Kestro::Lua;

void LuaScript::ClassInfo<Player>::Register(lua_State* L)
{
    // No __eq: the object cache keeps one box per player, so plain identity is the equality.
    CreateClassTableKeys(L, kName, &kName, kCacheKey, kCollect, nullptr);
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
    // The box is emptied as its reference goes: a script that reaches the handler through the
    // class table and calls it again releases nothing more.
    void** slot = LuaScript::ObjectSlot(L, 1);
    auto* player = slot ? static_cast<Player*>(*slot) : nullptr;
    if (!player)
        return 0;
    *slot = nullptr;
    player->Release();
    return 0;
}
