// api.player over a real player manager: the player list keyed from 0, marshalling, answers for the
// invalid player, sign-in callbacks heard from the manager's events, the name tables merged from
// data records (the last one visited wins) and the exact errors of undefined names.
#include "application/players/PlayerManager.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "scripting/engine/PlayerAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using PlayerAPI = Kestro::LuaScript::API::Player;

// Script application with a real player manager inside, built over the given source of users. The
// source may be null, as in the plain fixture below; the member is public so that tests can sign
// players in without going through a script.
class PlayersApp final : public ScriptApplicationStub
{
public:
    explicit PlayersApp(PlayerUserSource* users) : players(users) {}
    PlayerManager* GetPlayerManager() override { return &players; }
    PlayerManager players;
};

// A profile that notes what the player manager hands on to it:
// "<user> <what> <id>[ <value>]".
class ForwardRecordingProfile final : public PlayerProfile
{
public:
    ForwardRecordingProfile(std::vector<std::string>* log, uint32_t user) : m_log(log), m_user(user) {}
    uint32_t AwardAchievement(uint32_t id) override { return Note("award", id); }
    uint32_t SetAchievementProgress(uint32_t id, float progress) override { return Note("progress", id, Real(progress)); }
    uint32_t AwardAvatarAsset(uint32_t id) override { return Note("avatar", id); }
    uint32_t SetRichPresenceContext(uint32_t context, uint32_t value) override
    {
        return Note("context", context, std::to_string(value));
    }
    // The two overloads write different words, "real" and "int", so the log shows which one the
    // binding chose. Lua passes plain numbers to both: 'Guests' with 12 gives "0 property 11 int
    // 12", 'Rating' with 2 gives "1 property 12 real 2".
    uint32_t SetRichPresenceProperty(uint32_t id, float value) override { return Note("property", id, Real(value)); }
    uint32_t SetRichPresenceProperty(uint32_t id, int32_t value) override
    {
        return Note("property", id, "int " + std::to_string(value));
    }
    uint32_t SetRichPresenceString(uint32_t id) override { return Note("string", id); }
    bool HasProfile(uint32_t, uint32_t, uint32_t) override { return true; }

private:
    static std::string Real(float v)
    {
        // %g leaves out trailing zeros, so 0.5f is written as "real 0.5" and 2.0f as "real 2", the
        // forms the expected strings use. Its output is short enough for 32 characters, and
        // snprintf would cut off anything longer.
        char text[32];
        std::snprintf(text, sizeof(text), "real %g", double(v));
        return text;
    }
    // Every recording method ends here, so one forwarded call makes exactly one line. The space
    // before the value is added only when there is one: an award reads "0 award 10" with nothing
    // trailing.
    uint32_t Note(const char* what, uint32_t id, const std::string& value = "")
    {
        m_log->push_back(std::to_string(m_user) + " " + what + " " + std::to_string(id) +
                         (value.empty() ? "" : " " + value));
        return 0;
    }
    // Borrowed and shared by the profiles of all users, so lines appear in the order of the calls
    // across users.
    std::vector<std::string>* m_log;
    uint32_t m_user;
};

// Offers two users, so that one can be the signed-in player while the other stands for the users
// who are not players. Each profile is given its user's index, which becomes the first number of
// its log lines.
struct ForwardRecordingUsers final : PlayerUserSource
{
    // The parameter hides the member of the same name; in the initialiser the outer log is the
    // member and the inner one the parameter.
    explicit ForwardRecordingUsers(std::vector<std::string>* log) : log(log) {}
    uint32_t UserCount() override { return 2; }
    PlayerProfile* CreateProfile(uint32_t index) override { return new ForwardRecordingProfile(log, index); }
    std::vector<std::string>* log;
};

// A set of script APIs with the player module as its only addition. The module is a member and is
// registered by address, so it lives exactly as long as the set.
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
// Makes a type pointer from the address of a tag. Distinct objects have distinct addresses, so the
// four types differ although all the tags hold 0. There is no descriptor behind the pointer: it
// may be compared but not read.
const ResourceTypeDesc* Type(const char& tag) { return reinterpret_cast<const ResourceTypeDesc*>(&tag); }

// Starts the main Lua state with the player API attached to a real player manager. Scripts reach
// the API through the global p and collect sign-in events in the global seen; both globals last
// from one Run to the next within a test.
class PlayerScripts : public LuaManagerTest
{
protected:
    explicit PlayerScripts(PlayerUserSource* users = nullptr) : app(users) {}
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new PlayerSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        // Needed before any data record is merged, since the type passed along with a record
        // decides which name table it goes into.
        set->player.SetDataTypes(Type(kAchievementType), Type(kAvatarType), Type(kContextType), Type(kPropertyType));
        ASSERT_EQ(Run("p = api.player\nseen = {}\n"), "");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the set leaves the Lua state, then its owner, and is deleted,
        // all before the base class ends its own setup.
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        LuaManagerTest::TearDown();
    }

    // Name tables from data records: achievements Opener 10 (the later record) and Builder 2; the
    // avatar asset Opener 10; the context Mood 3 with Happy 4 and Busy 5; the string InPark 9;
    // the properties Guests 11 (integer), Rating 12 (real) and Odd 13 (a kind that sets nothing).
    void MergeNameTables()
    {
        // Covers two cases: the record without a name must be skipped, and Opener appears again in
        // the second list, where 10 replaces 1. The arrays are static, so pointers to them stay
        // valid after this function returns.
        static const PlayerAPI::NamedIdRecord first[] = {{"Opener", 1}, {nullptr, 7}, {"Builder", 2}};
        static const PlayerAPI::NamedIdRecord second[] = {{"Opener", 10}};
        static const PlayerAPI::NamedIdListRecord firstList{first, 3}, secondList{second, 1};
        set->player.MergeResource(Type(kAchievementType), &firstList);
        set->player.MergeResource(Type(kAchievementType), &secondList);
        // The second list also goes in as avatar assets. Opener is then known in both tables but
        // Builder only as an achievement, which lets later tests show that the tables are
        // separate.
        set->player.MergeResource(Type(kAvatarType), &secondList);
        static const PlayerAPI::NamedIdRecord values[] = {{"Happy", 4}, {"Busy", 5}};
        static const PlayerAPI::ContextRecord contexts[] = {{"Mood", 3, values, 2}};
        static const PlayerAPI::NamedIdRecord strings[] = {{"InPark", 9}};
        static const PlayerAPI::ContextDataRecord contextData{contexts, 1, strings, 1};
        set->player.MergeResource(Type(kContextType), &contextData);
        // The last number of each record is the kind that decides how a value is forwarded: 0 as
        // an integer, 1 as a real, and 2 not at all.
        static const PlayerAPI::PropertyRecord properties[] = {{"Guests", 11, 0}, {"Rating", 12, 1}, {"Odd", 13, 2}};
        static const PlayerAPI::PropertyDataRecord propertyData{properties, 3};
        set->player.MergeResource(Type(kPropertyType), &propertyData);
        // A record of another type is not read.
        set->player.MergeResource(reinterpret_cast<const ResourceTypeDesc*>(&propertyData), &firstList);
    }

    // What the player manager handed on to profiles; before `app`, whose profiles note into it.
    std::vector<std::string> forwarded;
    PlayersApp app;
    PlayerSet* set = nullptr;
};

// Two users whose profiles note what reaches them.
class PlayerForwarding : public PlayerScripts
{
protected:
    PlayerForwarding() : PlayerScripts(new ForwardRecordingUsers(&forwarded)) {}
};
} // namespace

TEST_F(PlayerScripts, PlayersAreListedFromZeroAndMarshalBackToTheSameValue)
{
    // The empty case comes first, before anyone signs in: the list is an empty table, not nil, as
    // next() would raise an error on nil.
    EXPECT_EQ(Run("assert(next(p.GetAllPlayers()) == nil and p.GetCount() == 0)"), "");
    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    PlayerHandle second = app.players.RequestSignIn(1);
    ASSERT_TRUE(app.players.IsSignedIn(second.Get()));
    // The list starts at key 0, so the script walks it with pairs; ipairs starts at 1 and would
    // miss the first player. Each player is turned into an integer and back, and must compare
    // equal to the original.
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
    // A number is taken as a user index. 1.5 is accepted while 2 is not, so a fraction is not
    // rounded up to the next index.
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
    // Ids count up from 1 and are not used again: after id 1 is released, the next registration
    // gets 4. Unregistering with no argument or with the unknown id 99 passes without an error.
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
    // The sign-in alone has reached no callback yet; it is the update that follows that reports
    // the player already there.
    EXPECT_EQ(Run("assert(#seen == 0)"), "");
    app.players.Update(0.0f, 0.0f);
    // The failing callback is logged; the others still hear the event.
    EXPECT_EQ(Run("assert(table.concat(seen, ',') == 'c:joined,d:joined', table.concat(seen, ','))"), "");
    // The new callbacks get ids 5 and 6, and the first of them unregisters 6 by number, so this
    // script depends on the four registrations made before. It runs again on the leaving event,
    // when 6 is already gone, and that must be harmless. No update comes in between: once the
    // listener is active, both events arrive within the script.
    EXPECT_EQ(Run("seen = {}\n"
                  // Unregistering a later callback from inside one: it is not called for this event.
                  "p.RegisterSignInCallback(function(e) seen[#seen + 1] = 'e:' .. e; p.UnregisterSignInCallback(6) end)\n"
                  "assert(p.RegisterSignInCallback(log('f:')) == 6)\n"
                  "local q = p.RequestSignIn(1)\n"
                  "p.SignOutPlayer(q)\n"),
              "");
    // Each event runs through the callbacks by ascending id: 3, 4, 5. Id 2 is still registered and
    // fails both times without leaving a mark, and no 'f:' entry appears, because 6 was removed
    // before its turn came.
    EXPECT_EQ(Run("assert(table.concat(seen, ',') == 'c:joined,d:joined,e:joined,c:leaving,d:leaving,e:leaving',"
                  " table.concat(seen, ','))"),
              "");
}

TEST_F(PlayerScripts, NameTablesMergeDataRecordsAndTheLastVisitedWins)
{
    MergeNameTables();
    // Four records were merged, but one has no name and Opener appears twice, which leaves two
    // names. This is an assertion because the lines below dereference what the lookups return.
    ASSERT_EQ(set->player.Achievements().Size(), 2u);
    EXPECT_EQ(*set->player.Achievements().FindValue(SymbolHandle("Opener")), 10);
    EXPECT_EQ(*set->player.Achievements().FindValue(SymbolHandle("Builder")), 2);
    EXPECT_EQ(set->player.AvatarAssets().Size(), 1u);
    EXPECT_EQ(set->player.Contexts().FindValue(SymbolHandle("Mood"))->id, 3);
    EXPECT_EQ(*set->player.RichPresenceStrings().FindValue(SymbolHandle("InPark")), 9);

    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    // Shows only that defined names raise no error; which ids reach a profile is checked by the
    // forwarding test. A known context with the unknown value 'Sad' answers false here, whereas an
    // unknown context raises an error, as the table below shows.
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

    // Calls with undefined names and their complete error texts. The player is nil in many of
    // them, so the name must be looked up and reported even without a valid player. 'Builder'
    // fails as an avatar asset although it is a known achievement.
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
    // The whole text is compared, so these errors must come without the script position that the
    // profile queries put in front of theirs.
    for (const auto& c : undefined)
        EXPECT_EQ(Run(c.call), c.error) << c.call;
}

// What reaches the player manager: a defined name its id (to the player's profile, or to every
// user who is not a player), an undefined or missing name nothing at all.
TEST_F(PlayerForwarding, DefinedNamesForwardTheirIdsAndUndefinedOrMissingNamesNothing)
{
    MergeNameTables();
    // User 0 becomes the player, which leaves user 1 as the only one who is not. That is why lines
    // expected from the ForNonPlayers calls start with 1 and the others with 0.
    PlayerHandle owner = app.players.RequestSignInGameOwner(0);
    ASSERT_TRUE(owner);
    ASSERT_EQ(Run("o = p.GetGameOwner()"), "");
    // Each call is paired with the single line it must leave in the log. An empty string means
    // that nothing may be forwarded and that the call must raise an error, so one field states
    // both expectations.
    const struct
    {
        const char* call;
        const char* forwarded;  // "" with an error raised
    } cases[] = {
        {"p.AwardAchievement(o, 'Opener')", "0 award 10"},
        {"p.AwardAchievement(o, 'Nope')", ""},
        {"p.AwardAchievement(o)", ""},
        {"p.SetAchievementProgress(o, 'Builder', 0.5)", "0 progress 2 real 0.5"},
        {"p.SetAchievementProgress(o, 'Nope', 1)", ""},
        {"p.AwardAvatarAsset(o, 'Opener')", "0 avatar 10"},
        {"p.AwardAvatarAsset(o, 'Builder')", ""},
        {"p.SetRichPresenceContext(o, 'Mood', 'Busy')", "0 context 3 5"},
        {"p.SetRichPresenceContext(o, 'Mood', 'Sad')", ""},
        {"p.SetRichPresenceContext(o, 'Weather', 'Busy')", ""},
        {"p.SetRichPresenceContext(o, 'Mood')", ""},
        {"p.SetRichPresenceContextForNonPlayers('Mood', 'Happy')", "1 context 3 4"},
        {"p.SetRichPresenceContextForNonPlayers('Mood', 'Sad')", ""},
        {"p.SetRichPresenceProperty(o, 'Guests', 12)", "0 property 11 int 12"},
        {"p.SetRichPresenceProperty(o, 'Rating', 0.5)", "0 property 12 real 0.5"},
        {"p.SetRichPresenceProperty(o, 'Speed', 1)", ""},
        {"p.SetRichPresenceProperty(o)", ""},
        {"p.SetRichPresencePropertyForNonPlayers('Rating', 2)", "1 property 12 real 2"},
        {"p.SetRichPresencePropertyForNonPlayers('Guests', 3)", "1 property 11 int 3"},
        {"p.SetRichPresenceString(o, 'InPark')", "0 string 9"},
        {"p.SetRichPresenceString(o, 'Away')", ""},
        {"p.SetRichPresenceStringForNonPlayers('InPark')", "1 string 9"},
        {"p.SetRichPresenceStringForNonPlayers()", ""},
    };
    for (const auto& c : cases)
    {
        // Emptied before every call, so that the count belongs to this call alone and nothing
        // noted during the sign-in is mistaken for it.
        forwarded.clear();
        const std::string error = Run(c.call);
        // Ties the two results together: no error exactly when a line is expected. The first
        // character of the expected string is the test, being the terminating zero when the string
        // is empty.
        EXPECT_EQ(error.empty(), *c.forwarded != 0) << c.call << ": " << error;
        EXPECT_EQ(forwarded.size(), *c.forwarded ? 1u : 0u) << c.call;
        // The size check above does not stop the test when it fails, so the first element is read
        // only if there is one.
        if (!forwarded.empty())
        {
            EXPECT_EQ(forwarded[0], c.forwarded) << c.call;
        }
    }
    // A property of a kind that sets nothing raises nothing either.
    forwarded.clear();
    // Kept out of the table because it breaks the table's rule: nothing is forwarded, yet no error
    // is raised either.
    EXPECT_EQ(Run("p.SetRichPresenceProperty(o, 'Odd', 1)"), "");
    EXPECT_TRUE(forwarded.empty());
}
