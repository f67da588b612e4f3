// The save system's user records follow the real player manager: sign-in adds a record, sign-out
// and a lost user remove it, and the system's end leaves no listener behind on the manager.
#include "SaveFilesFixture.h"

#include "application/players/PlayerManager.h"
#include "data/save/SavePlayerListeners.h"
#include "data/save/SaveSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
// Offers user indexes 0 to 3 to the real PlayerManager. Each CreateProfile call makes a new
// profile and keeps no pointer to it here.
class FourUsers final : public PlayerUserSource
{
public:
    uint32_t UserCount() override { return 4; }
    PlayerProfile* CreateProfile(uint32_t) override { return new PlayerProfile(); }
};

// Joins the save system to the real manager: player listeners go through SavePlayerListeners, the
// class under test, while platform listeners are dropped. The current player and the configuration
// are null, as these tests run no save operation.
class ShellApplication final : public SaveSystemApplication
{
public:
    explicit ShellApplication(PlayerManager& players) : listeners(players) {}
    void AddPlayerListener(SavePlayerListener* l) override { listeners.Add(l); }
    void RemovePlayerListener(SavePlayerListener* l) override { listeners.Remove(l); }
    void AddPlatformListener(SavePlatformListener*) override {}
    void RemovePlatformListener(SavePlatformListener*) override {}
    SaveUser* GetCurrentPlayer() override { return nullptr; }
    fConfigManager* GetConfigManager() override { return nullptr; }
    fStringA GetUserDataFolder() override { return fStringA("\\Scratch\\User\\"); }
    SavePlayerListeners listeners;
};

// With no save types no operation can be requested, which is enough for tests that look only at
// user records.
class NoTypes final : public SaveSystemHost
{
public:
    uint32_t GetSaveTypeCount() override { return 0; }
    const char* GetSaveTypeName(uint32_t) override { return nullptr; }
    bool AreAllHandlersRequired(int32_t) override { return false; }
    void OnSaveStarted(int32_t) override {}
    void OnAllSavesFinished() override {}
};

class SavePlayersTest : public SaveFilesTest
{
protected:
    void SetUp() override
    {
        SaveFilesTest::SetUp();
        MakeFolder("User");
    }
    PlayerManager players{new FourUsers()};
    // Declared after the manager because its listeners are built from it. Members are destroyed in
    // reverse order, so the listeners also go before the manager does.
    ShellApplication app{players};
    NoTypes host;
};
} // namespace

TEST_F(SavePlayersTest, UserRecordsFollowSignInSignOutAndLostUsers)
{
    PlayerHandle early = players.RequestSignIn(0);
    ASSERT_TRUE(players.IsSignedIn(early.Get()));
    // Read before the save system exists, so the count covers the manager and the handle above but
    // no user record.
    const int32_t refsBefore = early->RefCount();
    auto system = std::make_unique<SaveSystem>(&host, nullptr, &app);
    // The constructor registers the listener at once, yet has no record until the manager's next
    // Update reports the players already signed in.
    EXPECT_EQ(app.listeners.Count(), 1u);
    EXPECT_EQ(system->GetUserCount(), 0u);
    players.Update(0.f, 0.f);  // a new listener hears of the players signed in before it
    EXPECT_EQ(system->GetUserCount(), 1u);
    EXPECT_FALSE(system->IsUserDisabled(early.Get()));

    PlayerHandle late = players.RequestSignIn(1);
    // A sign-in after registration is told immediately; no Update is needed between the request
    // and the record.
    EXPECT_EQ(system->GetUserCount(), 2u);
    EXPECT_FALSE(system->IsUserDisabled(late.Get()));

    players.SignOutPlayer(early.Get());
    EXPECT_TRUE(system->IsUserDisabled(early.Get()));
    // The record's reference came after refsBefore and is gone again, so the one missing is the
    // manager's. The handle keeps the player alive for these checks.
    EXPECT_EQ(early->RefCount(), refsBefore - 1) << "the record let go of the player; the manager too";

    // The argument is the user index given to RequestSignIn. Listeners hear a lost user as
    // OnUserChanged, as the next test shows, and the system still drops the record.
    players.OnProfileUserLost(1);
    EXPECT_TRUE(system->IsUserDisabled(late.Get()));
    EXPECT_EQ(system->GetUserCount(), 0u);

    system.reset();
    // Destroying the system has to unregister its listener, or the sign-in below would call into a
    // dead object.
    EXPECT_EQ(app.listeners.Count(), 0u);
    // Nothing is told to the destroyed system.
    PlayerHandle after = players.RequestSignIn(2);
    EXPECT_TRUE(players.IsSignedIn(after.Get()));
}

TEST_F(SavePlayersTest, EachPlayerNotificationReachesAListenerRegisteredOnce)
{
    // Keeps the notifications in order of arrival, '+' for added, '-' for removed and '~' for
    // changed, each with its user.
    struct Recorder final : SavePlayerListener
    {
        void OnUserAdded(SaveUser* u) override { heard.push_back({'+', u}); }
        void OnUserRemoved(SaveUser* u) override { heard.push_back({'-', u}); }
        void OnUserChanged(SaveUser* u) override { heard.push_back({'~', u}); }
        std::vector<std::pair<char, SaveUser*>> heard;
    } recorder;
    app.AddPlayerListener(&recorder);
    // The second registration of the same listener changes nothing, so each event below is heard
    // once.
    app.AddPlayerListener(&recorder);
    EXPECT_EQ(app.listeners.Count(), 1u);
    // Nobody is signed in yet, so this frame reports no one and the first '+' comes from the
    // sign-in of a.
    players.Update(0.f, 0.f);
    PlayerHandle a = players.RequestSignIn(0);
    PlayerHandle b = players.RequestSignIn(1);
    players.OnProfileUserLost(0);
    players.SignOutPlayer(b.Get());
    using Heard = std::vector<std::pair<char, SaveUser*>>;
    // Signing out gives '-', but losing the user gives only '~', so a listener must handle both to
    // notice that a player is gone.
    EXPECT_EQ(recorder.heard, (Heard{{'+', a.Get()}, {'+', b.Get()}, {'~', a.Get()}, {'-', b.Get()}}));

    app.RemovePlayerListener(&recorder);
    EXPECT_EQ(app.listeners.Count(), 0u);
    PlayerHandle c = players.RequestSignIn(2);
    // Still the four from before: a removed listener doesn't hear the third sign-in.
    EXPECT_EQ(recorder.heard.size(), 4u);
}
