// api.playerprofile over a real player manager: ids shared by the three lists, the dispatch model
// (unregistering and registering from inside a dispatch), achievement filters and the one id
// table per dispatch, and the profile requests.
#include "application/players/PlayerManager.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "scripting/engine/PlayerProfileAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"

#include <string>

namespace
{
class ProfileApp final : public ScriptApplicationStub
{
public:
    PlayerManager* GetPlayerManager() override { return &players; }
    PlayerManager players;
};

class ProfileSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("playerprofile", &profile);
    }
    Kestro::LuaScript::API::PlayerProfile profile;
};

class PlayerProfileScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new ProfileSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        ASSERT_EQ(Run("pp = api.playerprofile\nseen = {}\n"
                      "function log(...) seen[#seen + 1] = table.concat({...}, ':') end\n"),
                  "");
    }
    void TearDown() override
    {
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        LuaManagerTest::TearDown();
    }
    ProfileEventListener* Events() { return set->profile.Listener(); }
    // The global raise(list, user): an event of 'profile', 'achievement' or 'data' for the user,
    // told to the listener, so callbacks can raise events inside a dispatch.
    void InstallRaise()
    {
        Kestro::Lua::lua_pushlightuserdata(L, Events());
        Kestro::Lua::lua_pushcclosure(L, &RaiseProfileEvent, 1);
        Kestro::Lua::lua_setglobal(L, "raise");
    }
    static int RaiseProfileEvent(Kestro::Lua::lua_State* state)
    {
        using namespace Kestro::Lua;
        auto* events = static_cast<ProfileEventListener*>(lua_touserdata(state, lua_upvalueindex(1)));
        const std::string list = luaL_checkstring(state, 1);
        const auto user = uint32_t(luaL_checkinteger(state, 2));
        if (list == "profile")
            events->OnSignedIn(user);
        else if (list == "achievement")
        {
            fArray<uint32_t> ids;
            ids.PushBack(user);
            events->OnAchievementAwarded(user, ids, 0);
        }
        else
            events->OnProfileReadSucceeded(user);
        return 0;
    }

    ProfileApp app;
    ProfileSet* set = nullptr;
};
} // namespace

TEST_F(PlayerProfileScripts, TheObjectListensToThePlayerManagerWhileItIsOwned)
{
    ASSERT_EQ(app.players.ProfileEventListeners().Count(), 1u);
    EXPECT_EQ(app.players.ProfileEventListeners()[0], Events());
    set->Detach();
    set->Attach(&app);
    EXPECT_EQ(app.players.ProfileEventListeners().Count(), 1u);
}

TEST_F(PlayerProfileScripts, IdsComeFromOneCounterAndUnregisterLooksInItsOwnList)
{
    EXPECT_EQ(Run("assert(pp.RegisterProfileCallback(log) == 0)\n"
                  "assert(pp.RegisterAchievementAwardedCallback(log) == 1)\n"
                  "assert(pp.RegisterProfileDataCallback(log) == 2)\n"
                  "assert(not pp.UnregisterProfileCallback(1) and not pp.UnregisterProfileDataCallback())\n"
                  "assert(pp.UnregisterAchievementAwardedCallback(1) and not pp.UnregisterAchievementAwardedCallback(1))\n"
                  "assert(pp.UnregisterProfileCallback() and pp.RegisterProfileCallback(log) == 3)\n"
                  // A value that is not a function is kept as nil: never called, removed at the
                  // next dispatch, unregistered with true before that.
                  "assert(pp.RegisterProfileDataCallback(42) == 4 and pp.UnregisterProfileDataCallback(4))\n"
                  "assert(pp.RegisterProfileDataCallback('x') == 5)\n"),
              "");
    Events()->OnProfileReadSucceeded(1);
    Events()->OnProfileWriteFailed(0);
    EXPECT_EQ(set->profile.List(Kestro::LuaScript::API::PlayerProfile::List_ProfileData).Count(), 1u);
    EXPECT_EQ(Run("assert(table.concat(seen, ',') == '1:read:success,0:write:failure', table.concat(seen, ','))\n"
                  "assert(not pp.UnregisterProfileDataCallback(5))\n"),
              "");
}

// Model of one dispatch: the list as it was at the start is called in order; an entry emptied by
// its own call stays until the end and is then dropped; entries registered meanwhile join after
// the older ones and are called from the next dispatch on.
TEST_F(PlayerProfileScripts, CallbacksRegisteringAndUnregisteringDuringADispatchFollowTheModel)
{
    ASSERT_EQ(Run("ids = {}\n"
                  "ids.a = pp.RegisterProfileCallback(function(u, e) log('a', u, e); pp.UnregisterProfileCallback(ids.a) end)\n"
                  "ids.b = pp.RegisterProfileCallback(function(u, e)\n"
                  "  log('b', u, e)\n"
                  "  if not ids.c then ids.c = pp.RegisterProfileCallback(function(u, e) log('c', u, e) end) end\n"
                  "  if not ids.gone then\n"
                  "    ids.gone = pp.RegisterProfileCallback(log)\n"
                  "    assert(pp.UnregisterProfileCallback(ids.gone), 'a pending entry is found')\n"
                  "  end\n"
                  "end)\n"
                  "pp.RegisterProfileCallback(function() error('broken callback') end)\n"
                  "ids.d = pp.RegisterProfileCallback(function(u, e) log('d', u, e) end)\n"),
              "");
    Events()->OnSignedIn(2);
    Events()->OnSignedOut(2);
    EXPECT_EQ(Run("local got = table.concat(seen, ',')\n"
                  "assert(got == 'a:2:signedin,b:2:signedin,d:2:signedin,b:2:signedout,d:2:signedout,c:2:signedout', got)\n"),
              "");
    EXPECT_EQ(set->profile.List(Kestro::LuaScript::API::PlayerProfile::List_Profile).Count(), 4u)
        << "b, the failing one, d and c";
}

// A callback raising an event of its own list: the inner dispatch walks the list as it stands,
// and only the outermost one drops emptied entries and takes in the pending ones.
TEST_F(PlayerProfileScripts, AnEventRaisedInsideItsOwnListsDispatchLeavesTheListToTheOuterOne)
{
    InstallRaise();
    ASSERT_EQ(Run("ids = {}\n"
                  "ids.a = pp.RegisterProfileCallback(function(u, e) log('a', u); if u == 1 then raise('profile', 2) end end)\n"
                  "ids.b = pp.RegisterProfileCallback(function(u, e)\n"
                  "  log('b', u)\n"
                  "  if u == 2 then\n"
                  "    assert(pp.UnregisterProfileCallback(ids.c) and pp.UnregisterProfileCallback(ids.e))\n"
                  "    pp.RegisterProfileCallback(function(u) log('d', u) end)\n"
                  "  end\n"
                  "end)\n"
                  "ids.c = pp.RegisterProfileCallback(function(u) log('c', u) end)\n"
                  "ids.e = pp.RegisterProfileCallback(function(u) log('e', u) end)\n"
                  "raise('profile', 1)\n"
                  "raise('profile', 3)\n"
                  "local got = table.concat(seen, ',')\n"
                  "assert(got == 'a:1,a:2,b:2,b:1,a:3,b:3,d:3', got)\n"),
              "");
    EXPECT_EQ(set->profile.List(Kestro::LuaScript::API::PlayerProfile::List_Profile).Count(), 3u);
}

TEST_F(PlayerProfileScripts, AchievementFiltersAdmitTheirResultAndShareOneIdTable)
{
    ASSERT_EQ(Run("tables = {}\n"
                  "local function keep(name) return function(u, ids, r) log(name, u, #ids, r); tables[#tables + 1] = ids end end\n"
                  "pp.RegisterAchievementAwardedCallback(keep('failed'), 'FAILED')\n"
                  "pp.RegisterAchievementAwardedCallback(keep('unlocked'), 'Unlocked')\n"
                  "pp.RegisterAchievementAwardedCallback(keep('owned'), 'alreadyowned')\n"
                  "pp.RegisterAchievementAwardedCallback(keep('all'), 'all')\n"
                  "pp.RegisterAchievementAwardedCallback(keep('other'), 'sometimes')\n"
                  "pp.RegisterAchievementAwardedCallback(keep('none'))\n"),
              "");
    fArray<uint32_t> ids;
    ids.PushBack(7);
    ids.PushBack(9);
    Events()->OnAchievementAwarded(1, ids, 2);
    EXPECT_EQ(Run("local got = table.concat(seen, ',')\n"
                  "assert(got == 'failed:1:2:failed,all:1:2:failed,other:1:2:failed,none:1:2:failed', got)\n"
                  "for i = 2, #tables do assert(tables[i] == tables[1]) end\n"
                  "assert(tables[1][1] == 7 and tables[1][2] == 9)\n"
                  "seen, tables = {}, {}\n"),
              "");
    Events()->OnAchievementAwarded(0, ids, 1);
    Events()->OnAchievementAwarded(0, ids, 9);
    EXPECT_EQ(Run("local got = table.concat(seen, ',')\n"
                  "assert(got == 'owned:0:2:alreadyowned,all:0:2:alreadyowned,other:0:2:alreadyowned,"
                  "none:0:2:alreadyowned,all:0:2:unknown,other:0:2:unknown,none:0:2:unknown', got)\n"),
              "");
}

TEST_F(PlayerProfileScripts, AProfileWriteNeedsAValidSignedInPlayerOfTheUser)
{
    PlayerHandle first = app.players.RequestSignIn(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(Run("assert(pp.RequestProfileWrite() and pp.RequestProfileWrite(0))\n"
                  "assert(not pp.RequestProfileWrite(3))\n"
                  "assert(select('#', pp.GetTitleSpecificProfileSettings()) == 1 and pp.GetTitleSpecificProfileSettings() == nil)\n"),
              "");
}
