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
// The manager is a plain member, so each test starts with its own players and listeners, and the
// pointer handed out stays valid as long as the app object lives.
class ProfileApp final : public ScriptApplicationStub
{
public:
    PlayerManager* GetPlayerManager() override { return &players; }
    PlayerManager players;
};

// A set of script modules that holds just the one under test. The module is a member, so a test
// can reach its lists and listener from C++ while scripts reach it through api.playerprofile.
class ProfileSet final : public ScriptAPIs
{
public:
    // Runs on every attach, also after a Detach, and adds the module again each time. The address
    // passed to AddModule is that of a member, so it stays the same across such a cycle.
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
        // The set is owned by the fixture through a raw pointer. The owner is attached before the
        // Lua state, and both must be in place before the script below, since it reads
        // api.playerprofile into the global pp.
        set = new ProfileSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        // log joins its arguments with ':' into one entry of seen, so log('a', 2, 'signedin')
        // stores 'a:2:signedin'. table.concat takes strings and numbers only: passing it nil, a
        // boolean or a table raises an error instead of storing an entry.
        ASSERT_EQ(Run("pp = api.playerprofile\nseen = {}\n"
                      "function log(...) seen[#seen + 1] = table.concat({...}, ':') end\n"),
                  "");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the Lua state, then the owner, then the object itself, and the
        // base fixture last because it was set up first.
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
        // The listener travels as the closure's only upvalue, so the plain C function finds it
        // without a global. Lua does not own a light userdata: raise may be called only while the
        // set that holds this listener is alive.
        Kestro::Lua::lua_pushlightuserdata(L, Events());
        Kestro::Lua::lua_pushcclosure(L, &RaiseProfileEvent, 1);
        Kestro::Lua::lua_setglobal(L, "raise");
    }
    // Runs inside the calling script, so a callback that calls raise enters the listener again
    // before its own dispatch has returned. A list name other than 'profile' or 'achievement' is
    // taken as 'data'. It returns no values to Lua.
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
            // The user number doubles as the single achievement id, and the result is fixed at 0.
            // Callbacks driven through raise should therefore rely on the user alone.
            fArray<uint32_t> ids;
            ids.PushBack(user);
            events->OnAchievementAwarded(user, ids, 0);
        }
        else
            events->OnProfileReadSucceeded(user);
        return 0;
    }

    // Must outlive set, which keeps working with this owner until Detach. TearDown deletes set
    // before the fixture's members are destroyed.
    ProfileApp app;
    ProfileSet* set = nullptr;
};
} // namespace

TEST_F(PlayerProfileScripts, TheObjectListensToThePlayerManagerWhileItIsOwned)
{
    // Fatal on purpose: the next line indexes element 0, which must exist.
    ASSERT_EQ(app.players.ProfileEventListeners().Count(), 1u);
    EXPECT_EQ(app.players.ProfileEventListeners()[0], Events());
    // A count of 1 after this cycle shows that detaching took the listener off the manager. Had it
    // stayed, attaching again could have left two entries, and each event would reach the scripts
    // twice.
    set->Detach();
    set->Attach(&app);
    EXPECT_EQ(app.players.ProfileEventListeners().Count(), 1u);
}

TEST_F(PlayerProfileScripts, IdsComeFromOneCounterAndUnregisterLooksInItsOwnList)
{
    // Id 1 belongs to the achievement list, so the profile list does not find it. A missing id
    // reads as 0: that fails for the data list, whose entry has id 2, but removes the profile
    // entry with id 0. The next registration gets 3, so a freed id is not handed out again.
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
    // The data list now holds log under id 2 and the non-function under id 5. The first event
    // calls log and drops entry 5 when it ends; the second finds log alone.
    Events()->OnProfileReadSucceeded(1);
    Events()->OnProfileWriteFailed(0);
    // Only id 2 is left: id 4 was unregistered by the script and id 5 fell out during the
    // dispatch, which is why unregistering 5 now answers false.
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
    // The callbacks read ids.a and ids.c when they run, after registration has stored them. The
    // guards on ids.c and ids.gone make b register only in the first dispatch. The failing
    // callback sits between b and d, so d being logged shows that an error in one callback does
    // not end the dispatch.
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
    // During this event a empties its own entry and c waits as pending. When it ends, a is dropped
    // and c is appended, which puts c behind d for the next event.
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
    // Traced: raise 1 calls a, which raises 2 before b has seen 1. The inner dispatch calls a and
    // b; b empties c and e and registers d. Back in the outer dispatch b gets 1, while c and e are
    // skipped and d still waits. Only then is the list tidied to a, b, d, which event 3 calls in
    // that order.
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

// The three lists against one model of a list: callbacks that register, unregister and raise
// events of their own list (nested up to two deep), chosen by a seeded generator, give the same
// calls and answers as the model, and the same list at the end.
TEST_F(PlayerProfileScripts, RegistrationsInsideDispatchesOfEachListFollowTheModel)
{
    InstallRaise();
    // In the model, unregistering inside a dispatch clears fn but keeps the entry, so indexes held
    // by outer loops stay valid, and a second unregister of that id still answers true until the
    // outermost raise ends. In the scenario, each call draws from a generator seeded with 7, so
    // one call too many or in another order shifts all later choices and shows up in the trace.
    ASSERT_EQ(Run("function modelList()\n"
                  "  local list, pending, depth, nextId = {}, {}, 0, 0\n"
                  "  local side = {}\n"
                  "  function side.register(fn)\n"
                  "    local into = depth > 0 and pending or list\n"
                  "    into[#into + 1] = {id = nextId, fn = fn}\n"
                  "    nextId = nextId + 1\n"
                  "    return nextId - 1\n"
                  "  end\n"
                  "  function side.unregister(id)\n"
                  "    for i, e in ipairs(list) do\n"
                  "      if e.id == id then\n"
                  "        if depth > 0 then e.fn = nil else table.remove(list, i) end\n"
                  "        return true\n"
                  "      end\n"
                  "    end\n"
                  "    for i, e in ipairs(pending) do\n"
                  "      if e.id == id then table.remove(pending, i); return true end\n"
                  "    end\n"
                  "    return false\n"
                  "  end\n"
                  "  function side.raise(u)\n"
                  "    depth = depth + 1\n"
                  "    for i = 1, #list do if list[i].fn then list[i].fn(u) end end\n"
                  "    depth = depth - 1\n"
                  "    if depth > 0 then return end\n"
                  "    for i = #list, 1, -1 do if not list[i].fn then table.remove(list, i) end end\n"
                  "    for _, e in ipairs(pending) do list[#list + 1] = e end\n"
                  "    pending = {}\n"
                  "  end\n"
                  "  function side.count() return #list end\n"
                  "  return side\n"
                  "end\n"
                  "function scenario(side)\n"
                  "  local seed, trace, issued, nesting, made = 7, {}, {}, 0, 0\n"
                  "  local function rand(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed // 65536 % n end\n"
                  "  local function make()\n"
                  "    made = made + 1\n"
                  "    local name = 'f' .. made\n"
                  "    return function(u)\n"
                  "      trace[#trace + 1] = name .. '@' .. u\n"
                  "      local action = rand(5)\n"
                  "      if action == 0 and made < 16 then issued[#issued + 1] = side.register(make())\n"
                  "      elseif action == 1 then trace[#trace + 1] = tostring(side.unregister(issued[rand(#issued) + 1]))\n"
                  "      elseif action == 2 and nesting < 2 then\n"
                  "        nesting = nesting + 1\n"
                  "        side.raise(u * 10 + nesting)\n"
                  "        nesting = nesting - 1\n"
                  "      end\n"
                  "    end\n"
                  "  end\n"
                  "  for _ = 1, 4 do issued[#issued + 1] = side.register(make()) end\n"
                  "  for event = 1, 10 do side.raise(event) end\n"
                  "  return table.concat(trace, ','), #trace\n"
                  "end\n"),
              "");
    // One row per list: the two script function names, the name that raise understands, and the
    // list whose final size is compared.
    struct ListCase
    {
        const char* registerName;
        const char* unregisterName;
        const char* event;
        Kestro::LuaScript::API::PlayerProfile::ListKind kind;
    };
    using Profile = Kestro::LuaScript::API::PlayerProfile;
    const ListCase cases[] = {
        {"RegisterProfileCallback", "UnregisterProfileCallback", "profile", Profile::List_Profile},
        {"RegisterAchievementAwardedCallback", "UnregisterAchievementAwardedCallback", "achievement",
         Profile::List_Achievement},
        {"RegisterProfileDataCallback", "UnregisterProfileDataCallback", "data", Profile::List_ProfileData},
    };
    // The lists share one id counter, so real ids run on from case to case while each model starts
    // at 0. That does no harm: the trace records names, users and true or false, never ids.
    for (const ListCase& c : cases)
    {
        // A nested raise passes u * 10 + nesting, so event 3 gives 31 and then 312. Top-level
        // users run from 1 to 10, so two or more digits ending in 1 or 2 prove that both nesting
        // depths were reached. Without these checks a scenario that does next to nothing would
        // also match.
        const std::string code = std::string("local model = modelList()\n"
                                             "local expected, calls = scenario(model)\n"
                                             "assert(calls > 100 and expected:find('@%d+1,') and expected:find('@%d+2,') "
                                             "and expected:find('true') and expected:find('false'), 'a weak scenario')\n"
                                             "local real = {register = pp.") +
                                 c.registerName + ", unregister = pp." + c.unregisterName +
                                 ", raise = function(u) raise('" + c.event + "', u) end}\n"
                                 "local got = scenario(real)\n"
                                 "assert(got == expected, got .. '\\n' .. expected)\n"
                                 "modelCount = model.count()\n";
        ASSERT_EQ(Run(code.c_str()), "") << c.event;
        // lua_tointeger gives 0 for a value that is not a number, so the type is checked first.
        // modelCount is a global because locals end with the chunk that declared them.
        EXPECT_EQ(Run("assert(type(modelCount) == 'number')"), "");
        Kestro::Lua::lua_getglobal(L, "modelCount");
        EXPECT_EQ(set->profile.List(c.kind).Count(), uint64_t(Kestro::Lua::lua_tointeger(L, -1))) << c.event;
        Kestro::Lua::lua_pop(L, 1);
    }
}

TEST_F(PlayerProfileScripts, AchievementFiltersAdmitTheirResultAndShareOneIdTable)
{
    // Each callback logs its own name and keeps the id table it was given, so the tables can be
    // compared afterwards. The filters vary in letter case on purpose, and 'sometimes' names no
    // known result.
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
    // Result 2 reaches scripts as 'failed'. The 'FAILED' filter admits it whatever its case, and
    // the unknown filter and the missing one behave like 'all'.
    Events()->OnAchievementAwarded(1, ids, 2);
    // Comparing tables with == tests identity, not content, so this proves that one table was
    // passed to all four callbacks. A callback that changed it would change what the later ones
    // see.
    EXPECT_EQ(Run("local got = table.concat(seen, ',')\n"
                  "assert(got == 'failed:1:2:failed,all:1:2:failed,other:1:2:failed,none:1:2:failed', got)\n"
                  "for i = 2, #tables do assert(tables[i] == tables[1]) end\n"
                  "assert(tables[1][1] == 7 and tables[1][2] == 9)\n"
                  "seen, tables = {}, {}\n"),
              "");
    // Result 1 passes the 'alreadyowned' filter. Result 9 has no name of its own and arrives as
    // 'unknown', which only the callbacks without a narrowing filter receive.
    Events()->OnAchievementAwarded(0, ids, 1);
    Events()->OnAchievementAwarded(0, ids, 9);
    EXPECT_EQ(Run("local got = table.concat(seen, ',')\n"
                  "assert(got == 'owned:0:2:alreadyowned,all:0:2:alreadyowned,other:0:2:alreadyowned,"
                  "none:0:2:alreadyowned,all:0:2:unknown,other:0:2:unknown,none:0:2:unknown', got)\n"),
              "");
}

TEST_F(PlayerProfileScripts, AProfileWriteNeedsAValidSignedInPlayerOfTheUser)
{
    // Only user 0 signs in. A write request without an argument succeeds just as one for user 0
    // does, while user 3 has no player and gets false.
    PlayerHandle first = app.players.RequestSignIn(0);
    ASSERT_TRUE(first);
    // select('#', ...) counts the returned values, which tells one explicit nil from returning
    // nothing; comparing with nil alone could not.
    EXPECT_EQ(Run("assert(pp.RequestProfileWrite() and pp.RequestProfileWrite(0))\n"
                  "assert(not pp.RequestProfileWrite(3))\n"
                  "assert(select('#', pp.GetTitleSpecificProfileSettings()) == 1 and pp.GetTitleSpecificProfileSettings() == nil)\n"),
              "");
}
