// Players in scripts: one value per player while scripts hold it, a reference per value given back
// by the collector, and anything else read as no player.
#include "application/players/LuaPlayer.h"
#include "application/players/PlayerManager.h"
#include "script/host/LuaManagerFixture.h"

#include <gtest/gtest.h>

using namespace Kestro::Lua;

namespace
{
class LuaPlayerTest : public LuaManagerTest
{
protected:
    void FullCollect()
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
};
} // namespace

TEST_F(LuaPlayerTest, APlayerIsOneValueThatKeysTablesAndHoldsOneReference)
{
    PlayerManager players;
    PlayerHandle a = players.RequestSignIn(0), b = players.RequestSignIn(1);
    const int32_t refs = a->RefCount();
    LuaPlayer::Push(L, a.Get());
    lua_setglobal(L, "first");
    LuaPlayer::Push(L, a.Get());
    lua_setglobal(L, "again");
    LuaPlayer::Push(L, b.Get());
    lua_setglobal(L, "other");
    LuaPlayer::Push(L, nullptr);
    lua_setglobal(L, "none");
    EXPECT_EQ(a->RefCount(), refs + 1) << "both pushes share one box";
    EXPECT_EQ(Run("assert(first == again and first ~= other and none == nil)\n"
                  "local t = {} t[first] = 1 assert(t[again] == 1 and t[other] == nil)\n"
                  "assert(type(first) == 'userdata')"),
              "");
    lua_getglobal(L, "again");
    EXPECT_EQ(LuaPlayer::Opt(L, -1), a.Get());
    lua_pop(L, 1);
    for (const char* notAPlayer : {"return 7", "return 'p'", "return {}", "return nil"})
    {
        ASSERT_EQ(luaL_loadstring(L, notAPlayer), LUA_OK);
        lua_call(L, 0, 1);
        EXPECT_EQ(LuaPlayer::Opt(L, -1), nullptr) << notAPlayer;
        lua_pop(L, 1);
    }

    // Signing out keeps the value working; dropping every value gives the reference back.
    players.SignOutPlayer(a.Get());
    EXPECT_EQ(Run("assert(first == again)"), "");
    EXPECT_EQ(Run("first = nil again = nil"), "");
    FullCollect();
    EXPECT_EQ(a->RefCount(), refs - 1) << "the box's reference and the manager's are gone";
    LuaPlayer::Push(L, a.Get());
    lua_setglobal(L, "back");
    EXPECT_EQ(Run("assert(back ~= nil and back ~= other)"), "");
    EXPECT_EQ(a->RefCount(), refs);
    EXPECT_EQ(Run("back = nil other = nil"), "");
    FullCollect();
}

// The class table is reachable from scripts: calling its collect handler by hand releases the
// box's reference once and leaves an empty box, which reads as no player.
TEST_F(LuaPlayerTest, AScriptCallingTheCollectHandlerReleasesOnce)
{
    PlayerManager players;
    PlayerHandle a = players.RequestSignIn(0);
    const int32_t refs = a->RefCount();
    EXPECT_EQ(a->GetLastKnownPosition()[0], 0.0f);
    EXPECT_EQ(a->GetLastKnownPosition()[2], 0.0f);
    LuaPlayer::Push(L, a.Get());
    lua_setglobal(L, "p");
    EXPECT_EQ(a->RefCount(), refs + 1);
    EXPECT_EQ(Run("local gc = getmetatable(p).__gc\n"
                  "assert(rawget(getmetatable(p), '__eq') == nil, 'identity is the equality')\n"
                  "gc(p) gc(p)"),
              "");
    EXPECT_EQ(a->RefCount(), refs);
    lua_getglobal(L, "p");
    EXPECT_EQ(LuaPlayer::Opt(L, -1), nullptr);
    lua_pop(L, 1);
    EXPECT_EQ(Run("p = nil"), "");
    FullCollect();
    EXPECT_EQ(a->RefCount(), refs);
}
