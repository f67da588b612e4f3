// Players: sign-in with and without validators, listeners, marshalling ids, sign-out, user loss,
// and the "PlayerUIData" texts over the platform session's user.
#include "application/FrameListenerHub.h"
#include "application/PlatformClientLibrary.h"
#include "application/players/PlayerManager.h"
#include "application/players/PlayerProfileOPlatform.h"
#include "application/players/PlayerUIStringProvider.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Drives a player manager through sign-in, sign-out, user loss, display names and delayed
// requests, with small fakes standing at its interfaces. The fixture logs one user in to the
// platform library and publishes it as the shared session user, which the display name texts are
// read from. Sign-ins without a validator finish inside the call, while pending sign-ins, newly
// added listeners and the request handler need an Update before they take effect. This helper
// narrows each text unit to one char, which is exact only for ASCII text.
std::string Utf8(const fStringW& text)
{
    std::string s;
    for (uint64_t i = 0; i < text.Length(); ++i)
        s += char(text.CStr()[i]);
    return s;
}

// Writes each callback as a word and the player's id, in order of arrival, so one comparison
// covers the kind, the player and the sequence.
struct Heard final : PlayerListener
{
    void OnPlayerSignedIn(Player* p) override { events.push_back("in " + std::to_string(p->GetId())); }
    void OnPlayerUserLost(Player* p) override { events.push_back("lost " + std::to_string(p->GetId())); }
    void OnPlayerSignedOut(Player* p) override { events.push_back("out " + std::to_string(p->GetId())); }
    std::vector<std::string> events;
};

// Starts closed: a sign-in that asks it stays pending until a test sets open and the manager
// updates again.
struct Gate final : SignInValidator
{
    bool IsNotParticipating(Player*) override { return false; }
    bool Accepts(Player*) override { return open; }
    bool open = false;
};

// Keeps the last binding registered so a test can ask it for texts directly. It does not own the
// binding, and it forgets the pointer only when that same binding is unregistered.
struct Router final : UIEventRouter
{
    bool RegisterBinding(const SymbolHandle& name, UIStringBinding* binding) override
    {
        names.push_back(name.GetText());
        bound = binding;
        return true;
    }
    void UnregisterBinding(UIStringBinding* binding) override
    {
        if (bound == binding)
            bound = nullptr;
    }
    std::vector<std::string> names;
    UIStringBinding* bound = nullptr;
};

class PlayerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        // The spans carry their lengths explicitly, without the terminator: "Wren Aldous" is 11
        // characters.
        const ovp_span name{"Wren Aldous", 11}, key{"k", 1};
        ASSERT_EQ(fPlatformClientLibrary::Get().ovp_user_login_session(&user, 7, &name, &key, &key), 0);
        fPlatformSessionUser() = user;
    }
    void TearDown() override
    {
        // The shared pointer is cleared before the logout, so that it never names a user who is
        // already logged out.
        fPlatformSessionUser() = nullptr;
        fPlatformClientLibrary::Get().ovp_user_logout(user);
        SymbolTable::ReleaseGlobal();
    }
    ovp_user* user = nullptr;
};
}  // namespace

TEST_F(PlayerManagerTest, WithoutValidatorsASignInCompletesAtOnceAndListenersHearOfItInTheCall)
{
    PlayerManager players;
    Heard heard;
    players.AddProfileListener(&heard);
    players.Update(0.f, 0.f);  // the listener becomes active
    PlayerHandle first = players.RequestSignIn(0);
    ASSERT_TRUE(first->IsValid());
    EXPECT_TRUE(players.IsSignedIn(first.Get()));
    EXPECT_EQ(players.GetCount(), 1u);
    EXPECT_EQ(heard.events, std::vector<std::string>{"in " + std::to_string(first->GetId())});
    EXPECT_EQ(first->DeviceMap().Size(), 3u);

    // The same user again gives the invalid player; another user gets a larger, fresh id.
    PlayerHandle again = players.RequestSignIn(0);
    // A refused sign-in returns the manager's shared invalid player, not null, which is why the
    // next lines can call methods on the result.
    EXPECT_EQ(again.Get(), players.GetInvalid().Get());
    EXPECT_FALSE(again->IsValid());
    EXPECT_EQ(again->GetId(), Player::kInvalidId);
    PlayerHandle second = players.RequestSignIn(1);
    EXPECT_TRUE(second->IsValid());
    EXPECT_NE(second->GetId(), first->GetId());
    EXPECT_EQ(players.MarshalFromInteger(second->GetId()).Get(), second.Get());
    EXPECT_EQ(players.MarshalFromInteger(Player::kInvalidId).Get(), players.GetInvalid().Get());
}

TEST_F(PlayerManagerTest, AValidatorKeepsASignInPendingUntilItAccepts)
{
    PlayerManager players;
    Gate gate;
    players.AddSignInValidator(&gate);
    PlayerHandle p = players.RequestSignIn(2);
    EXPECT_TRUE(players.IsSignInPending(p.Get()));
    EXPECT_EQ(players.RequestSignIn(2).Get(), players.GetInvalid().Get()) << "pending users are taken";
    EXPECT_EQ(players.MarshalFromInteger(p->GetId()).Get(), players.GetInvalid().Get()) << "pending not found";
    // An update with the gate still closed must leave the player pending; only the update after
    // the gate opens moves it to signed in.
    players.Update(0.f, 0.f);
    EXPECT_TRUE(players.IsSignInPending(p.Get()));
    gate.open = true;
    players.Update(0.f, 0.f);
    EXPECT_TRUE(players.IsSignedIn(p.Get()));
    EXPECT_EQ(players.PendingCount(), 0u);
}

TEST_F(PlayerManagerTest, ALateListenerHearsOfEverySignedInPlayerOnceAndSignOutEndsThePlayer)
{
    PlayerManager players;
    PlayerHandle a = players.RequestSignIn(0), b = players.RequestSignIn(1);
    Heard heard;
    players.AddProfileListener(&heard);
    players.Update(0.f, 0.f);
    // The second update would expose repeats: two players are signed in, so exactly two events
    // must remain after both updates.
    players.Update(0.f, 0.f);
    ASSERT_EQ(heard.events.size(), 2u);
    // The handle a keeps the player object alive past its sign-out, so its id can still be read
    // for the expected event text.
    players.SignOutPlayer(a.Get());
    EXPECT_FALSE(a->IsValid());
    EXPECT_EQ(a->GetUserIndex(), Player::kNoUser);
    EXPECT_FALSE(players.IsSignedIn(a.Get()));
    EXPECT_EQ(heard.events.back(), "out " + std::to_string(a->GetId()));
    // User 0 is free again.
    EXPECT_TRUE(players.RequestSignIn(0)->IsValid());
    // The argument is a user index, not a player id: b signed in as user 1.
    players.OnProfileUserLost(1);
    EXPECT_EQ(heard.events.back(), "lost " + std::to_string(b->GetId()));
    EXPECT_TRUE(players.IsSignedIn(b.Get())) << "a lost user only leaves the player";
    EXPECT_EQ(b->GetUserIndex(), Player::kNoUser);
}

TEST_F(PlayerManagerTest, GameOwnerAndFailsafeKeepTheirIds)
{
    PlayerManager players;
    EXPECT_EQ(players.GetGameOwner().Get(), players.GetInvalid().Get());
    // The game owner gets a fixed id instead of the next fresh one; until this call the owner
    // getter answers with the invalid player.
    PlayerHandle owner = players.RequestSignInGameOwner(0);
    EXPECT_EQ(owner->GetId(), Player::kGameOwnerId);
    EXPECT_TRUE(players.IsGameOwner(0));
    EXPECT_TRUE(players.IsSignedIn(owner.Get()));
    EXPECT_EQ(players.GetFailsafe()->GetId(), Player::kFailsafeId);
    EXPECT_TRUE(players.GetFailsafe()->IsValid());
}

TEST_F(PlayerManagerTest, DisplayNameKeysGiveTheSessionUsersNameOrPlayer)
{
    Router router;
    PlayerManager players;
    players.CreateUIStringProvider(&router);
    ASSERT_EQ(router.names, std::vector<std::string>{"PlayerUIData"});
    PlayerHandle p = players.RequestSignIn(0);
    UIStringBinding* strings = router.bound;
    ASSERT_NE(strings, nullptr);
    const std::string id = std::to_string(p->GetId());
    // Keys are split at underscores. "DisplayName__" + id + "_" leaves the two pieces
    // "DisplayName" and the id, so it gives the same name as the plain key. A missing or unknown
    // id falls back to "Player", whereas a wrong first piece gives an empty text.
    struct Case
    {
        std::string key;
        const char* value;
    } cases[] = {
        {"DisplayName_" + id, "Wren Aldous"},
        {"DisplayName__" + id + "_", "Wren Aldous"},  // empty pieces dropped
        {"DisplayName_" + std::to_string(p->GetId() + 1), "Player"},
        {"DisplayName", "Player"},
        {"Displayname_" + id + "0", ""},  // the first piece must be exactly "DisplayName"
        {"Score_" + id, ""},
    };
    // Only the address of this variable matters: it identifies who is asking.
    int listener = 0;
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(strings->GetString(&listener, c.key.c_str())), c.value) << c.key;

    // The program makes its players before the platform session signs its user in: user 0's
    // name is the one signed in by the time it is asked.
    fPlatformSessionUser() = nullptr;
    PlayerManager early;
    fPlatformSessionUser() = user;
    PlayerHandle owner = early.RequestSignInGameOwner(0);
    EXPECT_EQ(Utf8(early.GetDisplayName(owner->GetId())), "Wren Aldous");

    // Without a session the name cannot be had.
    fPlatformSessionUser() = nullptr;
    PlayerManager noSession;
    PlayerHandle q = noSession.RequestSignIn(0);
    EXPECT_EQ(Utf8(noSession.GetDisplayName(q->GetId())), "Player");
}

TEST_F(PlayerManagerTest, ARecordStaysWhileAnyListenerHoldsIt)
{
    PlayerManager players;
    // The provider is made even without a router to register with, and is then used directly.
    players.CreateUIStringProvider(nullptr);
    PlayerUIStringProvider* strings = players.UIStringProvider();
    int first = 0, second = 0;
    strings->GetString(&first, "DisplayName_1");
    strings->GetString(&second, "DisplayName_1");
    strings->GetString(&second, "Other");
    // Three requests make two records, because both listeners share "DisplayName_1". Releasing the
    // first listener leaves both records, since the second still holds each of them; releasing
    // everything of the second then brings the count from 2 to 0.
    EXPECT_EQ(strings->RecordCount(), 2u);
    strings->Release(&first, "DisplayName_1");
    EXPECT_EQ(strings->RecordCount(), 2u);
    strings->ReleaseAll(&second);
    EXPECT_EQ(strings->RecordCount(), 0u);
}

TEST_F(PlayerManagerTest, EveryProfileSlotFillsFromTheFirstUpdate)
{
    PlayerManager players;
    // Before any update only slot 0 has a profile; the first Update fills the slots up to kUsers.
    EXPECT_NE(players.Profile(0), nullptr);
    EXPECT_EQ(players.Profile(1), nullptr);
    players.Update(0.f, 0.f);
    for (uint32_t i = 0; i < PlayerManager::kUsers; ++i)
        EXPECT_NE(players.Profile(i), nullptr) << i;
    // Operations on a player without a user give the table's defaults.
    PlayerPropertyValue value;
    EXPECT_EQ(players.GetProperty(players.GetFailsafe().Get(), 0, value), 2u);
    EXPECT_EQ(players.GetOnlineId(players.GetFailsafe().Get()), -1);
}

TEST_F(PlayerManagerTest, TheActivePlayerGoesAfterTheListenersHeardItsSignOut)
{
    PlayerManager players;
    PlayerHandle a = players.RequestSignIn(0), b = players.RequestSignIn(1);
    EXPECT_EQ(players.GetActivePlayer(), nullptr);
    const int32_t refs = a->RefCount();
    players.SetActivePlayer(a.Get());
    // The active slot holds a reference of its own, so the count rises by exactly one.
    EXPECT_EQ(a->RefCount(), refs + 1);
    struct Checks final : PlayerListener
    {
        void OnPlayerSignedIn(Player*) override {}
        // The answers are taken inside the callbacks because the order is what is tested: once
        // SignOutPlayer has returned, the active player is already gone and its state during the
        // callback can't be seen.
        void OnPlayerUserLost(Player* p) override { activeWhenLost = manager->IsActivePlayer(p); }
        void OnPlayerSignedOut(Player* p) override { activeWhenOut = manager->IsActivePlayer(p); }
        PlayerManager* manager = nullptr;
        bool activeWhenLost = false, activeWhenOut = false;
    } checks;
    checks.manager = &players;
    players.AddProfileListener(&checks);
    players.Update(0.f, 0.f);

    players.SignOutPlayer(b.Get());
    // The player signing out here is b while a is active, so the callback must see false, and a
    // must stay active afterwards.
    EXPECT_FALSE(checks.activeWhenOut);
    EXPECT_EQ(players.GetActivePlayer(), a.Get());
    players.OnProfileUserLost(0);
    EXPECT_TRUE(checks.activeWhenLost);
    EXPECT_EQ(players.GetActivePlayer(), a.Get()) << "a lost user leaves the player signed in";
    players.SignOutPlayer(a.Get());
    EXPECT_TRUE(checks.activeWhenOut);
    EXPECT_EQ(players.GetActivePlayer(), nullptr);
    // With no active player the getter returns null, yet null itself must not count as the active
    // player.
    EXPECT_FALSE(players.IsActivePlayer(nullptr));
    players.RemoveProfileListener(&checks);
}

TEST_F(PlayerManagerTest, OneSettingsProviderIsRegisteredAtATime)
{
    struct Provider final : PlayerSettingsProvider
    {
        bool SavePlayerSettings(uint32_t, fBinaryStream&, LuaRef&) override { return true; }
        bool LoadPlayerSettings(uint32_t, fBinaryStream&, LuaRef&) override { return true; }
    } first, second;
    PlayerManager players;
    EXPECT_EQ(players.GetSettingsProvider(), nullptr);
    players.RegisterSettingsProvider(&first);
    players.RegisterSettingsProvider(&second);
    EXPECT_EQ(players.GetSettingsProvider(), &second);
    // The second registration replaced the first, so unregistering the first provider must not
    // remove the second. Only the provider currently registered can clear the slot.
    players.UnregisterSettingsProvider(&first);
    EXPECT_EQ(players.GetSettingsProvider(), &second);
    players.UnregisterSettingsProvider(&second);
    EXPECT_EQ(players.GetSettingsProvider(), nullptr);
}

namespace
{
// Logs its index on each request and returns a value that depends on both the index and the
// request's answer, so a result tells which profile gave it.
struct CountingProfile final : PlayerProfile
{
    explicit CountingProfile(std::vector<uint32_t>* asked, uint32_t index) : asked(asked), index(index) {}
    uint32_t HandleRequest(PlayerRequest* request) override
    {
        asked->push_back(index);
        return 10 + index + request->Answer();
    }
    std::vector<uint32_t>* asked;
    uint32_t index;
};

// Reports a single user, yet creates a profile for any index it is asked for; the test below sees
// four of them, 0 to 3.
struct CountingUsers final : PlayerUserSource
{
    explicit CountingUsers(std::vector<uint32_t>* asked) : asked(asked) {}
    uint32_t UserCount() override { return 1; }
    PlayerProfile* CreateProfile(uint32_t index) override { return new CountingProfile(asked, index); }
    std::vector<uint32_t>* asked;
};
}  // namespace

TEST_F(PlayerManagerTest, TheRequestHandlerJoinsTheFrameTimerAtTheFirstUpdateAndPassesDelayedEventsToProfiles)
{
    // Declared before the inner block so that it outlives the manager and its profiles, which
    // write through a pointer to it, and can be checked after they are gone.
    std::vector<uint32_t> asked;
    FrameListenerHub timer;
    {
        PlayerManager players(new CountingUsers(&asked));
        players.SetRequestHost(&timer);
        // Setting the host does not register the handler by itself; an event sent before the first
        // update finds it not yet registered.
        timer.OnBit0On();
        EXPECT_FALSE(players.IsRequestHandlerRegistered());
        players.Update(0.f, 0.f);
        EXPECT_TRUE(players.IsRequestHandlerRegistered());
        players.Update(0.f, 0.f);  // registers once

        // A switch event answers its own kind (1): the profiles are not asked.
        timer.OnBit0Off();
        EXPECT_TRUE(asked.empty());

        // The delayed event (kind 2) asks every profile in index order.
        timer.SetPending(5);
        // The steps add up to 0.75 + 0.75 + 0.1 = 1.6, and the delayed event must arrive once
        // within them: a second arrival would repeat the four indices.
        timer.FrameStep(0.75f);
        timer.FrameStep(0.75f);
        timer.FrameStep(0.1f);
        EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 3}));

        // The last profile's answer is the handler's.
        struct Kind2 final : PlayerRequest
        {
            uint32_t Answer() override { return 2; }
        } request;
        // Profile 3 is asked last, so the result is 10 + 3 + 2 = 15.
        EXPECT_EQ(players.HandleRequest(&request), 15u);
    }
    // The manager left the timer when it went: later events reach nobody.
    asked.clear();
    // Both a delayed event and a switch event are raised after the manager's destruction, so a
    // registration left behind would show up as a call.
    timer.SetPending(1);
    timer.FrameStep(2.f);
    timer.FrameStep(0.f);
    timer.OnBit0On();
    EXPECT_TRUE(asked.empty());
}
