// The save manager: save types and titles, the saving indicator, and player data and settings
// through the main script's "GameDatabase" for user 0's player only.
#include "Src/Game/Save/SaveManager.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaManagerFixture.h"

#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kestro::Lua;

namespace
{
// Stands in for a player. The reference-count calls do nothing because the players are members of
// the fixture, so their lifetime is the test's own.
struct FakePlayer final : SaveUser
{
    void AddRef() override {}
    void Release() override {}
    bool ready = true;
    int id = 0;
};

// The player list handed to the save manager. IsReady and Push cast without a check and read
// through the pointer, so each entry must be a real FakePlayer and not null.
class FakePlayers final : public GamePlayers
{
public:
    uint32_t Count() override { return uint32_t(players.size()); }
    SaveUser* At(uint32_t i) override { return players[i]; }
    bool IsReady(SaveUser* p) override { return static_cast<FakePlayer*>(p)->ready; }
    // The player reaches Lua as its plain id, which lets the script calculate with it: id 2
    // becomes key 20 in GetPlayerKey.
    void Push(lua_State* L, SaveUser* p) override { lua_pushinteger(L, static_cast<FakePlayer*>(p)->id); }
    std::vector<FakePlayer*> players;
};

// The save functions put the key they were given into their table, so a test can tell which player
// was saved. LoadPlayerFromTable counts its calls and keeps its last arguments, which later
// scripts read back with assert.
const char kGameDatabase[] = R"(
local db = { loads = 0 }
function db.GetPlayerKey(player) return player * 10 end
function db.SavePlayerToTable(key) return { key = key, money = 1234, name = "Ann" } end
function db.LoadPlayerFromTable(player, t) db.loads = db.loads + 1; db.lastPlayer = player; db.last = t; return 1 end
function db.SavePlayerSettingsToTable(key) return { key = key, music = 0.5 } end
-- Modules are known by their lower-case names.
package.loaded.gamedatabase = db
)";

class SaveManagerScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // The tests take an empty string from Run as success, so an assert that fails inside a
        // script also fails the C++ check.
        ASSERT_EQ(Run(kGameDatabase), "");
        notReady.ready = false;
        notReady.id = 1;
        first.id = 2;
        second.id = 3;
        // The order matters: a search for the first ready player has to skip index 0 and stop at
        // first, although second is ready too.
        players.players = {&notReady, &first, &second};
    }
    LuaStateHolder* State() { return Kestro::LuaManager::MainStateHolder(); }
    FakePlayer notReady, first, second;
    FakePlayers players;
};
} // namespace

TEST(SaveManager, NamesAndTitlesOfTheThreeSaveTypes)
{
    // Names, title keys and the count need neither players nor a Lua state, so both may be null
    // here.
    SaveManager manager(nullptr, nullptr);
    EXPECT_EQ(manager.GetSaveTypeCount(), 3u);
    // Save types count from 1. The numbers on either side of the range, 0 and 4, give null, so a
    // caller has to check before using the name as a string.
    EXPECT_EQ(manager.GetSaveTypeName(0), nullptr);
    EXPECT_STREQ(manager.GetSaveTypeName(1), "player");
    EXPECT_STREQ(manager.GetSaveTypeName(2), "park");
    EXPECT_STREQ(manager.GetSaveTypeName(3), "prk_auto");
    EXPECT_EQ(manager.GetSaveTypeName(4), nullptr);
    // Of the three types, 2 has a title key of its own, while 1 and 3 share the other.
    EXPECT_STREQ(SaveManager::GetSaveTypeTitleKey(2), "GUI_360_SAVE_ZOO");
    EXPECT_STREQ(SaveManager::GetSaveTypeTitleKey(1), "GUI_360_SAVE_GAME");
    EXPECT_STREQ(SaveManager::GetSaveTypeTitleKey(3), "GUI_360_SAVE_GAME");
    // Without the text the title is empty.
    EXPECT_EQ(manager.GetSaveTypeTitle(2).Length(), 0u);
}

TEST(SaveManager, TheSaveSystemFindsTheTypesAndTheHandlers)
{
    SaveManager manager(nullptr, nullptr);
    manager.Init(nullptr);
    // The save system can be fetched after Init and is gone after Shutdown, when the getter gives
    // null. A caller that may run after Shutdown has to check for that.
    ASSERT_NE(manager.GetSaveSystem(), nullptr);
    // The lookup is the reverse of GetSaveTypeName: "park" gives 2, and type 2 is named "park".
    EXPECT_EQ(manager.GetSaveSystem()->FindSaveType("park"), 2);
    EXPECT_EQ(manager.GetSaveSystem()->FindSaveType("prk_auto"), 3);
    EXPECT_EQ(manager.GetSaveSystem()->FindSaveType("player"), 1);
    manager.Shutdown();
    EXPECT_EQ(manager.GetSaveSystem(), nullptr);
}

TEST(SaveManager, TheSavingIndicatorStaysAtLeastThreeSeconds)
{
    SaveManager manager(nullptr, nullptr);
    // A save that finishes after 1 s keeps it 2 s more.
    manager.OnSaveStarted(2);
    manager.Advance(1.0f);
    manager.OnAllSavesFinished();
    manager.Advance(1.0f);
    EXPECT_TRUE(manager.IsSavingIndicatorShown());
    // This brings the total to exactly 3.0 s, where the indicator still shows. The limit itself
    // counts as shown, and the step of 0.05 s below is what crosses it.
    manager.Advance(1.0f);
    EXPECT_TRUE(manager.IsSavingIndicatorShown());
    manager.Advance(0.05f);
    EXPECT_FALSE(manager.IsSavingIndicatorShown());
    // A save of 5 s hides it at the first step after it finished.
    manager.OnSaveStarted(2);
    // Five steps go well past the three seconds while the save still runs. The time alone must not
    // hide the indicator; the finish has to be reported as well.
    for (int i = 0; i < 5; ++i)
        manager.Advance(1.0f);
    EXPECT_TRUE(manager.IsSavingIndicatorShown());
    manager.OnAllSavesFinished();
    manager.Advance(0.01f);
    EXPECT_FALSE(manager.IsSavingIndicatorShown());
}

TEST_F(SaveManagerScripts, PlayerDataRoundTripsForAReadyPlayer)
{
    SaveManager manager(&players, State());
    PlayerDataSaveHandler& handler = *manager.GetPlayerData();
    EXPECT_STREQ(handler.GetName(), "GameData");
    // The size is answered for a default request, with no player and nothing saved yet, so it does
    // not depend on the data: 0xF8000 is 1,015,808 bytes.
    EXPECT_EQ(handler.GetPreparedSize(SaveSystemRequest()), 0xF8000);
    fMemoryStream saved;
    SaveSystemRequest request;
    ASSERT_TRUE(handler.Save(&first, request, saved));
    // A new stream over the saved bytes gives the load a read position of its own at the start.
    fMemoryStream in(saved.GetConstData(), saved.GetSize());
    EXPECT_EQ(handler.Load(&first, request, 2, in), 0);
    // Player 2 shows that first was handed to the script, and key 20 (2 * 10) shows that the saved
    // table was made for the same player.
    EXPECT_EQ(Run("local db = package.loaded.gamedatabase\n"
                  "assert(db.loads == 1 and db.lastPlayer == 2)\n"
                  "assert(db.last.money == 1234 and db.last.name == 'Ann' and db.last.key == 20)"),
              "");

    // In each row the load must end before the script is called, so the count stays at the 1 left
    // by the round trip above. Format 1 gives status 1, a player that is not ready or is null
    // gives 2, and a set flag gives 0 although nothing is loaded.
    struct Case
    {
        FakePlayer* player;
        uint32_t format;
        uint32_t flags;
        int32_t status;
        int loads;  // LoadPlayerFromTable calls after the case
    } cases[] = {{&first, 1, 0, 1, 1}, {&notReady, 2, 0, 2, 1}, {nullptr, 2, 0, 2, 1}, {&first, 2, 1, 0, 1}};
    for (const Case& c : cases)
    {
        SaveSystemRequest r;
        r.flags = c.flags;
        // Each case reads from a stream of its own, so bytes consumed by one case cannot change
        // the result of the next.
        fMemoryStream again(saved.GetConstData(), saved.GetSize());
        EXPECT_EQ(handler.Load(c.player, r, c.format, again), c.status);
        EXPECT_EQ(Run(("assert(package.loaded.gamedatabase.loads == " + std::to_string(c.loads) + ")").c_str()), "");
    }
    fMemoryStream none;
    // A refused save must also leave the stream empty, with no partial block in it.
    EXPECT_FALSE(handler.Save(&notReady, request, none));
    EXPECT_EQ(none.GetSize(), 0u);

    // A value that cannot be read still reaches the script, as nil, and is status 2.
    const uint8_t garbage[] = {0xEE, 0x01};
    fMemoryStream bad(garbage, sizeof garbage);
    EXPECT_EQ(handler.Load(&first, request, 2, bad), 2);
    // Before this load db.last held the table from the round trip. The step from 1 to 2 in the
    // count shows that a call delivered the nil.
    EXPECT_EQ(Run("local db = package.loaded.gamedatabase\nassert(db.loads == 2 and db.last == nil)"), "");
}

TEST_F(SaveManagerScripts, PlayerSettingsBelongToUserZerosFirstReadyPlayer)
{
    SaveManager manager(&players, State());
    // User 0 gets first because notReady, at index 0, is passed over. User 1 gets null even though
    // a second ready player is in the list.
    EXPECT_EQ(players.FindUserPlayer(0), &first);
    EXPECT_EQ(players.FindUserPlayer(1), nullptr);
    fMemoryStream stream;
    LuaRef table;
    // The settings come out twice: as bytes in the stream and as the script's table in the
    // reference.
    ASSERT_TRUE(manager.SavePlayerSettings(0, stream, table));
    ASSERT_FALSE(table.IsNil());
    fMemoryStream other;
    LuaRef none;
    EXPECT_FALSE(manager.SavePlayerSettings(1, other, none));
    EXPECT_EQ(other.GetSize(), 0u);

    fMemoryStream in(stream.GetConstData(), stream.GetSize());
    LuaRef loaded;
    ASSERT_TRUE(manager.LoadPlayerSettings(0, in, loaded));
    // Push leaves the table on the Lua stack and lua_setglobal takes it off again, so the stack
    // ends as it began and the script can reach the table by name.
    loaded.Push(L);
    lua_setglobal(L, "settings");
    EXPECT_EQ(Run("assert(settings.key == 20 and settings.music == 0.5)"), "");
    // These are the same good bytes that loaded for user 0, so the failure comes from the user
    // number and not from the data.
    fMemoryStream in1(stream.GetConstData(), stream.GetSize());
    LuaRef nothing;
    EXPECT_FALSE(manager.LoadPlayerSettings(1, in1, nothing));
    EXPECT_TRUE(nothing.IsNil());
}

// The player data handler's two queries read the request's flags word: flags set, the part is
// not read and its absence is accepted; no flags, the part is read and must be there.
TEST_F(SaveManagerScripts, PlayerDataQueriesFollowTheRequestsFlags)
{
    SaveManager manager(&players, State());
    PlayerDataSaveHandler& handler = *manager.GetPlayerData();
    // Low bits and the top bit are both tried, since the rule is that the whole word is non-zero.
    // A test of one bit, or a signed comparison with zero, would miss some of these values.
    for (uint32_t flags : {0u, 1u, 2u, 0x80000000u})
    {
        SaveSystemRequest r;
        r.flags = flags;
        EXPECT_EQ(handler.OnDataMissing(&first, r), flags != 0) << flags;
        EXPECT_EQ(handler.WantsToLoad(&first, r), flags == 0) << flags;
        // Unlike the two queries above, this answer does not depend on the flags.
        EXPECT_TRUE(handler.WantsToSave(&first, r)) << flags;
    }
}

// A player key is the script's number in 32 bits; numbers without an integer value (NaN,
// infinities, beyond 64 bits) give no key rather than an undefined conversion.
TEST_F(SaveManagerScripts, PlayerKeysOutsideTheIntegersAreNoKey)
{
    SaveManager manager(&players, State());
    // 2^31 * 3 is 0x180000000, and its low 32 bits are 0x80000000. In the same way -1 becomes
    // 0xFFFFFFFF. A fraction is cut off (7.9 gives 7), a numeric string is converted, and a table
    // gives 0, the value for no key.
    const struct
    {
        const char* value;
        uint32_t key;
    } cases[] = {{"0/0", 0},         {"math.huge", 0},          {"-math.huge", 0}, {"2^70", 0},
                 {"-2^70", 0},       {"-1", 0xFFFFFFFFu},       {"2^31 * 3", 0x80000000u},   {"'12'", 12},
                 {"{}", 0},          {"7.9", 7}};
    for (const auto& c : cases)
    {
        // The function is replaced in the loaded module while the manager stays the same, so the
        // key has to follow whatever the module holds at the time of the call.
        ASSERT_EQ(Run((std::string("package.loaded.gamedatabase.GetPlayerKey = function() return ") + c.value + " end").c_str()), "");
        EXPECT_EQ(manager.Database().GetPlayerKey(&first), c.key) << c.value;
    }
}

// The save manager installs the process's string-token table, so a player save whose table
// holds a string token reads back (without a table the token could not be made).
TEST_F(SaveManagerScripts, PlayerDataHoldingAStringTokenLoads)
{
    // The token table is shared by the whole process. It is remembered here, cleared so that the
    // check after Init cannot pass on an earlier value, and put back at the end.
    UIStringTokenManager* before = UIStringTokenManager::Get();
    UIStringTokenManager::Set(nullptr);
    SaveManager manager(&players, State());
    manager.Init(nullptr);
    EXPECT_EQ(UIStringTokenManager::Get(), &UIStringTokenTable::Process());

    Kestro::Lua::lua_State* L = State()->State();
    // This has to come after Init: the token takes the table from Get, which would still be null
    // from the reset above.
    LuaScript::PushObject(L, new UIStringToken(UIStringTokenManager::Get(), fStringW::FromCString("Hello"), 5));
    Kestro::Lua::lua_setglobal(L, "tok");
    ASSERT_EQ(Run("saved = { k = tok }; tok = nil"), "");
    Kestro::Lua::lua_getglobal(L, "saved");
    // The reference is taken while the table is on the stack and holds it after the pop.
    LuaRef table(LuaRef::FromStack(L, -1));
    Kestro::Lua::lua_pop(L, 1);
    fMemoryStream blob(true);
    // The block is written directly, not through the handler's Save, because Save would write the
    // table that the script's SavePlayerToTable returns, and that one holds no token.
    LuaValueSerialiser::Write(table, blob, nullptr);
    ASSERT_GT(blob.GetSize(), 0u);

    fMemoryStream in(blob.GetConstData(), blob.GetSize(), true);
    EXPECT_EQ(manager.GetPlayerData()->Load(&first, SaveSystemRequest(), 2, in), 0);
    // The loaded token must be there and must differ from the one saved, which shows that it was
    // made from the bytes and is not the old object.
    EXPECT_EQ(Run("local t = package.loaded.gamedatabase.last\nassert(t and t.k ~= nil and t.k ~= saved.k)"), "");
    manager.Shutdown();
    EXPECT_EQ(UIStringTokenManager::Get(), &UIStringTokenTable::Process()) << "tokens may outlive the saves";
    UIStringTokenManager::Set(before);
}
