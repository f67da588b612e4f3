// api.player over a real player manager: the player list keyed from 0, marshalling, answers for the
// invalid player, sign-in callbacks heard from the manager's events, the name tables merged from
// data records (the last one visited wins) and the exact errors of undefined names.
#include "application/players/PlayerManager.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "scripting/engine/PlayerAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"

namespace
{
using PlayerAPI = Kestro::LuaScript::API::Player;

class PlayersApp final : public ScriptApplicationStub
{
public:
    PlayerManager* GetPlayerManager() override { return &players; }
    PlayerManager players;
};

class PlayerSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("player", &player);
    }
    PlayerAPI player;
};

// Stand-ins for the four registered types: only their identity counts.
const char kAchievementType = 0, kAvatarType = 0, kContextType = 0, kPropertyType = 0;
const ResourceTypeDesc* Type(const char& tag) { return reinterpret_cast<const ResourceTypeDesc*>(&tag); }

class PlayerScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new PlayerSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->player.SetDataTypes(Type(kAchievementType), Type(kAvatarType), Type(kContextType), Type(kPropertyType));
        ASSERT_EQ(Run("p = api.player\nseen = {}\n"), "");
    }
    void TearDown() override
    {
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        LuaManagerTest::TearDown();
    }

    PlayersApp app;
    PlayerSet* set = nullptr;
};
} // namespace

TEST_F(PlayerScripts, PlayersAreListedFromZeroAndMarshalBackToTheSameValue)
{
    EXPECT_EQ(Run("assert(next(p.GetAllPlayers()) == nil and p.GetCount() == 0)"), "");
    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    PlayerHandle second = app.players.RequestSignIn(1);
    ASSERT_TRUE(app.players.IsSignedIn(second.Get()));
    EXPECT_EQ(Run("local all = p.GetAllPlayers()\n"
                  "assert(p.GetCount() == 2 and all[0] ~= nil and all[1] ~= nil and all[2] == nil)\n"
                  "assert(all[0] == p.GetGameOwner() and p.IsGameOwner(all[0]) and not p.IsGameOwner(all[1]))\n"
                  "for _, q in pairs(all) do assert(p.MarshalFromInteger(p.MarshalToInteger(q)) == q) end\n"
                  "assert(p.GetUserIndex(all[1]) == 1 and p.IsSignedIn(all[1]) and p.IsValid(all[1]))\n"
                  "assert(p.Debug_GetName(all[1]):match('^Local%d+$'))\n"
                  "assert(p.GetLastKnownPosition(all[0]) ~= nil)\n"),
              "");
    // The invalid player: for no argument, for 2147483647 and for ids no signed-in player has.
    EXPECT_EQ(Run("assert(not p.IsValid() and not p.IsSignedIn() and p.GetUserIndex() == p.NoUserIndex)\n"
                  "assert(p.MarshalToInteger() == 2147483647 and p.MarshalFromInteger(2147483647) == p.GetInvalid())\n"
                  "assert(p.MarshalFromInteger(123456) == p.GetInvalid() and p.Debug_GetName() == '(Invalid)')\n"
                  "assert(p.IsFailsafe(p.GetFailsafe()) and not p.IsFailsafe())\n"
                  "assert(p.IsXUIDValid(1, 2) == false and p.IsIOSPlayerUnderage() == true)\n"
                  "assert(select('#', p.GetPlayerXUID(1)) == 0 and select('#', p.InitRichPresence()) == 0)\n"
                  "assert(select('#', p.GetPlayerName(p.GetGameOwner())) == 0)\n"
                  "assert(select('#', p.GetPlayerNameToken(p.GetGameOwner())) == 0)\n"),
              "");
}

TEST_F(PlayerScripts, ProfileQueriesTakeAUserIndexOrAPlayer)
{
    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    EXPECT_EQ(Run("assert(p.HasProfile(0) == false and p.HasProfile(p.GetGameOwner()) == false)\n"
                  "assert(p.IsProfileAccepted(0) and p.IsProfileAccepted(1.5) and not p.IsProfileAccepted(2))\n"
                  "assert(p.IsProfileAccepted(p.GetGameOwner()))\n"),
              "");
    // Raised with the caller's position first.
    const std::string hasProfile = Run("p.HasProfile('zero')");
    EXPECT_NE(hasProfile.find(": Argument must be either a number or a player instance."), std::string::npos) << hasProfile;
    const std::string accepted = Run("p.IsProfileAccepted()");
    EXPECT_NE(accepted.find(": IsProfileAccepted Requires either a Player instance or a userindex (number)"), std::string::npos)
        << accepted;
}

TEST_F(PlayerScripts, SignInCallbacksHearEveryEventInIdOrder)
{
    EXPECT_EQ(Run("function log(tag) return function(event, who) seen[#seen + 1] = tag .. event end end\n"
                  "a = p.RegisterSignInCallback(log('a:'))\n"
                  "b = p.RegisterSignInCallback(function() error('boom') end)\n"
                  "c = p.RegisterSignInCallback(log('c:'))\n"
                  "assert(a == 1 and b == 2 and c == 3)\n"
                  "p.UnregisterSignInCallback(a)\n"
                  "p.UnregisterSignInCallback()\n"
                  "p.UnregisterSignInCallback(99)\n"
                  "assert(p.RegisterSignInCallback(log('d:')) == 4)\n"),
              "");
    // A player already signed in is reported once the manager activates the listener.
    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    EXPECT_EQ(Run("assert(#seen == 0)"), "");
    app.players.Update(0.0f, 0.0f);
    // The failing callback is logged; the others still hear the event.
    EXPECT_EQ(Run("assert(table.concat(seen, ',') == 'c:joined,d:joined', table.concat(seen, ','))"), "");
    EXPECT_EQ(Run("seen = {}\n"
                  // Unregistering a later callback from inside one: it is not called for this event.
                  "p.RegisterSignInCallback(function(e) seen[#seen + 1] = 'e:' .. e; p.UnregisterSignInCallback(6) end)\n"
                  "assert(p.RegisterSignInCallback(log('f:')) == 6)\n"
                  "local q = p.RequestSignIn(1)\n"
                  "p.SignOutPlayer(q)\n"),
              "");
    EXPECT_EQ(Run("assert(table.concat(seen, ',') == 'c:joined,d:joined,e:joined,c:leaving,d:leaving,e:leaving',"
                  " table.concat(seen, ','))"),
              "");
}

TEST_F(PlayerScripts, NameTablesMergeDataRecordsAndTheLastVisitedWins)
{
    const PlayerAPI::NamedIdRecord first[] = {{"Opener", 1}, {nullptr, 7}, {"Builder", 2}};
    const PlayerAPI::NamedIdRecord second[] = {{"Opener", 10}};
    const PlayerAPI::NamedIdListRecord firstList{first, 3}, secondList{second, 1};
    set->player.MergeResource(Type(kAchievementType), &firstList);
    set->player.MergeResource(Type(kAchievementType), &secondList);
    set->player.MergeResource(Type(kAvatarType), &secondList);
    const PlayerAPI::NamedIdRecord values[] = {{"Happy", 4}, {"Busy", 5}};
    const PlayerAPI::ContextRecord contexts[] = {{"Mood", 3, values, 2}};
    const PlayerAPI::NamedIdRecord strings[] = {{"InPark", 9}};
    const PlayerAPI::ContextDataRecord contextData{contexts, 1, strings, 1};
    set->player.MergeResource(Type(kContextType), &contextData);
    const PlayerAPI::PropertyRecord properties[] = {{"Guests", 11, 0}, {"Rating", 12, 1}, {"Odd", 13, 2}};
    const PlayerAPI::PropertyDataRecord propertyData{properties, 3};
    set->player.MergeResource(Type(kPropertyType), &propertyData);
    // A record of another type is not read.
    set->player.MergeResource(reinterpret_cast<const ResourceTypeDesc*>(&propertyData), &firstList);

    ASSERT_EQ(set->player.Achievements().Size(), 2u);
    EXPECT_EQ(*set->player.Achievements().FindValue(SymbolHandle("Opener")), 10);
    EXPECT_EQ(*set->player.Achievements().FindValue(SymbolHandle("Builder")), 2);
    EXPECT_EQ(set->player.AvatarAssets().Size(), 1u);
    EXPECT_EQ(set->player.Contexts().FindValue(SymbolHandle("Mood"))->id, 3);
    EXPECT_EQ(*set->player.RichPresenceStrings().FindValue(SymbolHandle("InPark")), 9);

    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    EXPECT_EQ(Run("local o = p.GetGameOwner()\n"
                  "p.AwardAchievement(o, 'Opener')\n"
                  "p.SetAchievementProgress(o, 'Builder', 0.5)\n"
                  "p.AwardAvatarAsset(o, 'Opener')\n"
                  "p.SetRichPresenceContext(o, 'Mood', 'Busy')\n"
                  "p.SetRichPresenceContextForNonPlayers('Mood', 'Happy')\n"
                  "assert(p.HasRichPresenceContextValue('Mood', 'Happy') and not p.HasRichPresenceContextValue('Mood', 'Sad'))\n"
                  "p.SetRichPresenceProperty(o, 'Guests', 12)\n"
                  "p.SetRichPresenceProperty(o, 'Rating', 0.5)\n"
                  "p.SetRichPresenceProperty(o, 'Odd', 'anything')\n"
                  "p.SetRichPresencePropertyForNonPlayers('Rating', 1)\n"
                  "p.SetRichPresenceString(o, 'InPark')\n"
                  "p.SetRichPresenceStringForNonPlayers('InPark')\n"
                  "p.ShowAchievementsUI()\n"),
              "");

    const struct
    {
        const char* call;
        const char* error;
    } undefined[] = {
        {"p.AwardAchievement(nil, 'Nope')",
         "Achievement 'Nope' was not defined in an achievement data file, so could not be unlocked."},
        {"p.SetAchievementProgress(nil, 'Nope', 1)",
         "Achievement 'Nope' was not defined in an achievement data file, so could not be unlocked."},
        {"p.AwardAvatarAsset(nil, 'Builder')",
         "AvatarAsset 'Builder' was not defined in an .avatarAssetData file, so could not be unlocked."},
        {"p.SetRichPresenceContext(nil, 'Weather', 'Sunny')",
         "Context 'Weather' was not defined in a RichPresencecontexts data file, so could not be set to 'Sunny'."},
        {"p.HasRichPresenceContextValue('Weather', 'Sunny')",
         "Context 'Weather' was not defined in a RichPresencecontexts data file, so could not be set to 'Sunny'."},
        {"p.SetRichPresenceContextForNonPlayers('Mood', 'Sad')",
         "Context 'Mood' was defined in a RichPresencecontexts data file, but the value 'Sad' was not defined so could "
         "not be set."},
        {"p.SetRichPresenceProperty(nil, 'Speed', 1)",
         "Property 'Speed' was not defined in a RichPresenceproperties data file, so could not be set."},
        {"p.SetRichPresenceStringForNonPlayers('Away')",
         "Rich presence string 'Away' was not defined in a RichPresencecontexts data file, so could not be set."},
    };
    for (const auto& c : undefined)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
}
