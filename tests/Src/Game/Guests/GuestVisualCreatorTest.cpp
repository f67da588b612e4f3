/*
 * Checks how a guest gets its visuals from a script and when its visuals feature is switched on.
 * Adding the component takes a request token, calls GeneratePeep in Lua with the body code, seed,
 * guest and token, and leaves the guest pending. ActivateComponents then activates the feature
 * once the token's requests have completed and the visuals entity can be looked up. The fixture
 * answers these questions from plain maps and sets, so a test can make either condition true on
 * its own.
 */
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"

#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/MultipartHelperScript.h"
#include "script/host/LuaManagerFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using namespace Game::Guests;

namespace
{
// A module whose GeneratePeep "queues" the visuals: it records its arguments and the token the
// entities were made under, as the game script's requests would be counted on it.
constexpr const char* kVisualsModule = R"(
    local M = {}
    M.__index = M
    function M.new(module) return setmetatable({}, module) end
    function M:GeneratePeep(body, seed, guest, token)
        if raise then error('no looks') end
        madeUnder = madeUnder or {}
        madeUnder[guest] = token
        lastCall = body .. ':' .. seed .. ':' .. guest .. ':' .. token
    end
    return M)";

class GuestVisualCreator : public LuaManagerTest
{
protected:
    GuestVisualCreatorComponentManager creator;
    std::unique_ptr<MultipartHelperScript> script = std::make_unique<MultipartHelperScript>();
    std::map<EntityID, GuestDataSpec> data;
    std::set<int64_t> completed;
    std::map<EntityID, EntityID> visuals;
    // A multiset, so a second activation of the same guest would show up.
    std::multiset<EntityID> activated;
    int64_t nextToken = 40;

    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // package.preload makes require run the module text above instead of searching for a file.
        // The entry in package.loaded is cleared first, since require returns a loaded module
        // without running it again.
        const std::string code = "package.loaded['multiparthelper'] = nil\n"
                                 "package.preload['MultipartHelper'] = function()\n" +
                                 std::string(kVisualsModule) + "\nend";
        ASSERT_EQ(Run(code.c_str()), "");
        ASSERT_TRUE(script->Create(Kestro::LuaManager::MainStateHolder(), nullptr));
        creator.SetScript(script.get());
        creator.SetVisualsFeature(5);
        auto& l = creator.GetLinks();
        l.takeRequestToken = [this] { return nextToken++; };
        l.haveRequestsCompleted = [this](int64_t t) { return completed.count(t) != 0; };
        // A std::map keeps its elements in place, so the pointer stays good when further guests
        // are added.
        l.guestData = [this](EntityID g) { return data.count(g) ? &data[g] : nullptr; };
        // kNoEntity stands for visuals that cannot be found yet.
        l.visualsOf = [this](EntityID g) { return visuals.count(g) ? visuals[g] : kNoEntity; };
        l.activateFeature = [this](EntityID g, uint32_t feature) {
            EXPECT_EQ(feature, 5u);
            activated.insert(g);
        };
    }
    void TearDown() override
    {
        // The creator lets go of the script before it is destroyed, and the script goes before the
        // base fixture tears down the Lua state it was created in.
        creator.SetScript(nullptr);
        script.reset();
        LuaManagerTest::TearDown();
    }
    // Reads a Lua global such as lastCall as text; an unset one gives "nil". If loading fails, the
    // call is skipped. Either way one value, result or message, is on the stack and is popped, so
    // the stack ends as it began.
    std::string Global(const char* expression)
    {
        const std::string code = "return tostring(" + std::string(expression) + ")";
        if (Kestro::Lua::luaL_loadbufferx(L, code.c_str(), code.size(), "=g", nullptr) ||
            Kestro::Lua::lua_pcall(L, 0, 1, 0))
        {
            Kestro::Lua::lua_pop(L, 1);
            return "error";
        }
        std::string out = Kestro::Lua::lua_tostring(L, -1);
        Kestro::Lua::lua_pop(L, 1);
        return out;
    }
    void Add(EntityID guest, uint8_t gender, uint8_t age, uint64_t seed)
    {
        GuestDataSpec d;
        d.gender = gender;
        d.age = age;
        d.visualsSeed = seed;
        // The batch carries only a dummy byte. Gender, age and seed come through the guestData
        // link, so the map must be filled before the component is added.
        data[guest] = d;
        Entity::NativeAddBatch batch;
        uint8_t spec = 0;
        batch.PushBack({guest, &spec});
        EXPECT_TRUE(creator.AddComponentsToEntities(batch, nullptr));
    }
};
} // namespace

TEST(GuestBodyCodes, AreIndexedByGenderPlusTwiceTheAge)
{
    const char* expected[3][2] = {{"CM", "CF"}, {"TM", "TF"}, {"AM", "AF"}};
    for (uint32_t age = 0; age < 3; ++age)
        for (uint32_t gender = 0; gender < 2; ++gender)
            EXPECT_STREQ(GuestBodyCode(gender, age), expected[age][gender]);
    // Both arguments need their own check: gender 2 with age 0 would give index 2 + 2 x 0 = 2,
    // which is the valid entry TM.
    EXPECT_STREQ(GuestBodyCode(2, 0), "");
    EXPECT_STREQ(GuestBodyCode(1, 3), "");
}

TEST_F(GuestVisualCreator, GeneratePeepMakesTheVisualsUnderATokenAndTheFeatureWaitsForThemAndTheLookup)
{
    Add(7, 1, 1, 123456789);
    // Gender 1 and age 1 give index 1 + 2 x 1 = 3, TF; 40 is the first token handed out.
    EXPECT_EQ(Global("lastCall"), "TF:123456789:7:40");
    EXPECT_TRUE(creator.IsPending(7));
    // Neither the token's requests nor the lookup: nothing.
    creator.ActivateComponents();
    EXPECT_TRUE(activated.empty());
    // The lookup alone (the child found by name before its requests completed): still nothing.
    visuals[7] = 700;
    creator.ActivateComponents();
    EXPECT_TRUE(activated.empty());
    // The requests alone: nothing.
    visuals.clear();
    completed.insert(40);
    creator.ActivateComponents();
    EXPECT_TRUE(activated.empty());
    // Both: activated once and no longer pending.
    visuals[7] = 700;
    // The second call finds nothing left to do; activated would otherwise hold guest 7 twice.
    creator.ActivateComponents();
    creator.ActivateComponents();
    EXPECT_EQ(activated, (std::multiset<EntityID>{7}));
    EXPECT_FALSE(creator.IsPending(7));
    EXPECT_EQ(creator.Activated(), 1u);
    // Removing the component does nothing; each guest gets its own token.
    Add(8, 0, 2, 5);
    EXPECT_EQ(Global("lastCall"), "AM:5:8:41");
    fLiteArray<EntityID> gone;
    gone.PushBack(8);
    creator.RemoveComponentFromEntities(gone);
    EXPECT_TRUE(creator.IsPending(8));
}

TEST_F(GuestVisualCreator, AScriptErrorStillLeavesTheGuestWaitingForItsVisuals)
{
    // The module checks this global on each call, so the error comes from inside GeneratePeep.
    // Token 40 has been taken by then, and the guest waits on it like any other.
    ASSERT_EQ(Run("raise = true"), "");
    Add(9, 0, 0, 1);
    EXPECT_EQ(creator.ScriptFailures(), 1u);
    EXPECT_TRUE(creator.IsPending(9));
    completed.insert(40);
    visuals[9] = 900;
    creator.ActivateComponents();
    EXPECT_EQ(activated.count(9), 1u);
}
