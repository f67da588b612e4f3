// api.money: the cash as scripts see it (unlimited cash, refusals, 32-bit amounts, saturation),
// the undoable cash operation through the undo class, and the load token handed out once.
#include "Src/Game/Park/MoneyComponentManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using Game::Park::MoneyComponentManager;
using Game::Park::MoneySpec;

namespace
{
// Adds a funded component to the park's money manager. The tests then drive it from scripts
// through apis.money, and check the result both in Lua and on the manager itself.
class MoneyScript : public ParkScriptWorld
{
protected:
    // The world's money manager with one component holding the cash.
    static MoneyComponentManager* Fund(GameWorld& world, MoneySpec& spec, int64_t cash, bool unlimited)
    {
        spec.InitialCash = cash;
        spec.UnlimitedCash = unlimited;
        MoneyComponentManager* money = world.Managers().money;
        // No manager and a refused component both reach the caller as null, so a single assert
        // covers the two.
        if (money && !AddOne(*money, 1, &spec))
            return nullptr;
        return money;
    }
};
} // namespace

TEST_F(MoneyScript, CashChecksAndChangesFollowTheParksRules)
{
    // One row is one call in a park of its own. For 3000000000 the amount wraps to 32 bits as
    // 3000000000 - 4294967296 = -1294967296, a charge, so the row passes true to let the cash go
    // below zero. The rows next to INT64_MAX and INT64_MIN stop at the limit instead of wrapping
    // round.
    struct Case
    {
        int64_t cash;
        bool unlimited;
        // Method and arguments as Lua source, pasted after "apis.money:".
        const char* call;
        // Compared with tostring(r), so a call that returns nil yields 'nil' and fails the row.
        const char* result;
        // The cash expected afterwards. A refused or merely asking call leaves it at the starting
        // amount, or at kUnlimitedCash when the cash is unlimited.
        int64_t after;
    } cases[] = {
        {100, false, "CanModifyCash(-100)", "true", 100},
        {99, false, "CanModifyCash(-100)", "false", 99},
        // Unlimited cash reads as the largest amount and no change touches it.
        {99, true, "ModifyCash(-100)", "true", MoneyComponentManager::kUnlimitedCash},
        {99, true, "ModifyCash(-100, true)", "true", MoneyComponentManager::kUnlimitedCash},
        {99, false, "ModifyCash(-100)", "false", 99},
        {50, false, "ModifyCash(-100, true)", "true", -50},
        {50, false, "ModifyCash(-100, 1)", "false", 50},  // 1 is not the boolean true
        {0, false, "ModifyCash(3000000000, true)", "true", 3000000000LL - 4294967296LL},
        {0, false, "ModifyCash(2.5, true)", "true", 0},   // a fraction reads as 0
        {0, false, "ModifyCash('40')", "true", 40},
        {INT64_MAX - 10, false, "ModifyCash(100)", "true", INT64_MAX},
        {INT64_MIN + 10, false, "ModifyCash(-100, true)", "true", INT64_MIN},
        {5, false, "HasUnlimitedCash()", "false", 5},
        {5, true, "HasUnlimitedCash()", "true", MoneyComponentManager::kUnlimitedCash},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // A new world for each row keeps one row's cash from reaching the next.
        WithPark([&](GameWorld& world) {
            MoneySpec spec;
            MoneyComponentManager* money = Fund(world, spec, c.cash, c.unlimited);
            ASSERT_NE(money, nullptr);
            const std::string code = std::string("local r = apis.money:") + c.call + "\nassert(tostring(r) == '" +
                                     c.result + "', tostring(r))\n" + "cash = apis.money:GetCash()";
            EXPECT_EQ(Run(code.c_str()), "");
            EXPECT_EQ(money->GetCash(), c.after);
            Kestro::Lua::lua_getglobal(L, "cash");
            // The comparison is exact over 64 bits. A double cannot hold INT64_MAX, so that row
            // passes only when the script was given a Lua integer.
            EXPECT_EQ(Kestro::Lua::lua_tointeger(L, -1), c.after) << "the script reads the manager's cash";
            Kestro::Lua::lua_pop(L, 1);
            Run("cash = nil");
        });
    }
}

TEST_F(MoneyScript, ACashOperationIsChargedRefundedAndRechargedWithTheEditsChangeList)
{
    WithPark([&](GameWorld& world) {
        MoneySpec spec;
        MoneyComponentManager* money = Fund(world, spec, 1000, false);
        ASSERT_NE(money, nullptr);
        // The amounts show that the operation applies its current value. Commit charges 30 (1000
        // to 970), the value then becomes -50, so Undo gives back 50 (970 to 1020) and Redo
        // charges 50 (back to 970). The checkpoint comes before Undo so that the commit is a step
        // in the history. op and list are globals, and setting them to nil lets WithPark's full
        // collection release them while the world still exists.
        ASSERT_EQ(Run("api.undo.ClearHistory({})\n"
                      "list = api.undo.CreateChangeList()\n"
                      "op = apis.money:AddModifyCashOperation(list, -30)\n"
                      "assert(getmetatable(op) ~= nil and op == op)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.PreviewChangeList(list)))\n"
                      "assert(apis.money:GetCash() == 1000, 'a preview charges nothing')\n"
                      "assert(api.undo.CanCommitPreview() == true)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.CommitPreview()))\n"
                      "assert(apis.money:GetCash() == 970, apis.money:GetCash())\n"
                      "api.undo.Checkpoint({})\n"
                      "apis.money:SetValueOfModifyCashOperation(op, -50)\n"
                      "assert(api.undo.IsOperationComplete(api.undo.Undo()))\n"
                      "assert(apis.money:GetCash() == 1020, apis.money:GetCash())\n"
                      "assert(api.undo.IsOperationComplete(api.undo.Redo()))\n"
                      "assert(apis.money:GetCash() == 970, apis.money:GetCash())\n"
                      "op, list = nil, nil"),
                  "");
        // The same figure on the manager shows that the script was not reading a copy of its own.
        EXPECT_EQ(money->GetCash(), 970);
        // Without a change list or an operation nothing is made or changed.
        EXPECT_EQ(Run("assert(apis.money:AddModifyCashOperation({}, 5) == nil)\n"
                      "apis.money:SetValueOfModifyCashOperation(api.undo.CreateChangeList(), 5)\n"
                      "assert(apis.money:GetCash() == 970)"),
                  "");
    });
}

TEST_F(MoneyScript, TheLoadTokenIsHandedOutOnce)
{
    WithPark([&](GameWorld& world) {
        MoneyComponentManager* money = world.Managers().money;
        ASSERT_NE(money, nullptr);
        // Without a load there is no token, and the call returns no value at all rather than nil.
        EXPECT_EQ(Run("assert(select('#', apis.money:CompleteWorldSerialisationLoad()) == 0)"), "");
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        money->GetSaveClient().Save(writer);
        // The reader takes the stream's data and size as they are now, so it has to be built after
        // Save has written.
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        money->GetSaveClient().Load(reader, 1);
        // The load leaves one token. The first call takes it, an integer that may be 0, and the
        // second call finds nothing.
        EXPECT_EQ(Run("local id = apis.money:CompleteWorldSerialisationLoad()\n"
                      "assert(math.type(id) == 'integer' and id >= 0)\n"
                      "assert(select('#', apis.money:CompleteWorldSerialisationLoad()) == 0)"),
                  "");
    });
}
