// The players of the running game: counted Player handles bound to up to four local users, the
// pending sign-ins that validators decide, the listeners that hear of sign-in, user loss and
// sign-out, and the profiles (one PlayerProfile per user index). Game thread only: no lock.
#pragma once

#include "application/players/Player.h"
#include "application/players/PlayerProfile.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/OSEventSource.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <cstdint>

class fBinaryStream;
class LuaRef;
class PlayerUIStringProvider;
class UIEventRouter;

using PlayerHandle = fRefHandle<Player>;

// Hears of players: 0 signed in, 1 lost its user, 2 signed out.
class PlayerListener
{
public:
    virtual void OnPlayerSignedIn(Player* player) = 0;
    virtual void OnPlayerUserLost(Player* player) = 0;
    virtual void OnPlayerSignedOut(Player* player) = 0;

protected:
    ~PlayerListener() = default;
};

// Profile events as the scripts hear them: sign-in and sign-out, achievement awards with their
// result (0 unlocked, 1 already owned, 2 failed) and profile data reads and writes. The profiles
// of this desktop build raise none; the list is there for the scripting interface and tests.
class ProfileEventListener
{
public:
    virtual void OnSignedIn(uint32_t userIndex) = 0;
    virtual void OnSignedOut(uint32_t userIndex) = 0;
    virtual void OnAchievementAwarded(uint32_t userIndex, const fArray<uint32_t>& ids, int32_t result) = 0;
    virtual void OnProfileReadSucceeded(uint32_t userIndex) = 0;
    virtual void OnProfileWriteSucceeded(uint32_t userIndex) = 0;
    virtual void OnProfileReadFailed(uint32_t userIndex) = 0;
    virtual void OnProfileWriteFailed(uint32_t userIndex) = 0;

protected:
    ~ProfileEventListener() = default;
};

class SignInValidator
{
public:
    // True when this validator does not take part for the player.
    virtual bool IsNotParticipating(Player* player) = 0;
    virtual bool Accepts(Player* player) = 0;

protected:
    ~SignInValidator() = default;
};

// Stores and restores the settings of a local user's player as a script table (the game's save
// manager); the player manager holds one.
class PlayerSettingsProvider
{
public:
    virtual ~PlayerSettingsProvider() = default;
    // Writes the settings of the user's player into the stream and hands out the table; false
    // when the user has no player.
    virtual bool SavePlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table) = 0;
    // Reads them back into the table (nil and false without a player or on unreadable data).
    virtual bool LoadPlayerSettings(uint32_t userIndex, fBinaryStream& stream, LuaRef& table) = 0;
};

// Where the local users come from: a count and a new profile for an index (owned by the caller).
class PlayerUserSource
{
public:
    virtual ~PlayerUserSource() = default;
    virtual uint32_t UserCount() = 0;
    virtual PlayerProfile* CreateProfile(uint32_t userIndex) = 0;
    virtual void Notify(uint32_t) {}
};

class PlayerManager : private PlayerProfileListener, private OSEventListener
{
public:
    static constexpr uint32_t kUsers = 4;

    // Takes ownership of the source (null: the platform session's one user).
    explicit PlayerManager(PlayerUserSource* source = nullptr);
    virtual ~PlayerManager();
    PlayerManager(const PlayerManager&) = delete;
    PlayerManager& operator=(const PlayerManager&) = delete;

    uint32_t GetTypeId() const;
    bool IsValid() const { return true; }
    bool HasProfile(Player* player);
    bool HasProfile(uint32_t userIndex, uint32_t a = 0, uint32_t b = 0);
    bool IsProfileAccepted(Player* player);
    bool IsProfileAccepted(uint32_t userIndex, uint32_t a = 0, uint32_t b = 0);
    void GetPlayerName(fStringW& out, uint32_t userIndex, uint32_t a = 0);
    void GetPlayerName(fStringW& out, Player* player);
    void GetPlayerNameToken(fStringW& out, uint32_t userIndex, uint32_t a = 0);
    void GetPlayerNameToken(fStringW& out, Player* player);
    PlayerHandle GetGameOwner() const;
    bool IsGameOwner(uint32_t userIndex) const;
    const fArray<Player*>& GetAllPlayers() const { return m_signedIn; }
    uint32_t GetCount() const { return uint32_t(m_signedIn.Count()); }
    // The invalid player for 2147483647 and for ids no signed-in player has.
    PlayerHandle MarshalFromInteger(int32_t id) const;
    void AddProfileListener(PlayerListener* listener);
    void RemoveProfileListener(PlayerListener* listener);
    // Listeners of profile events; each is kept once.
    void AddProfileEventListener(ProfileEventListener* listener);
    void RemoveProfileEventListener(ProfileEventListener* listener);
    const fArray<ProfileEventListener*>& ProfileEventListeners() const { return m_profileEventListeners; }
    // Asks the player's profile to write itself; the profiles of this build keep nothing to
    // write, so nothing is asked (false).
    bool RequestProfileWrite(Player*) { return false; }
    // The title-specific settings of the player's profile; this build keeps none (false).
    bool GetTitleSpecificProfileSettings(Player*, LuaRef&) { return false; }
    // The player the game runs for; none until one is made active. Signing it out clears it,
    // after the listeners heard of the sign-out.
    Player* GetActivePlayer() const { return m_active; }
    void SetActivePlayer(Player* player);
    bool IsActivePlayer(const Player* player) const { return player && player == m_active; }
    // The one settings provider; a second registration replaces the first, and unregistering a
    // provider that is not the registered one changes nothing.
    void RegisterSettingsProvider(PlayerSettingsProvider* provider) { m_settingsProvider = provider; }
    void UnregisterSettingsProvider(PlayerSettingsProvider* provider);
    PlayerSettingsProvider* GetSettingsProvider() const { return m_settingsProvider; }
    void AddSignInValidator(SignInValidator* validator);
    void RemoveSignInValidator(SignInValidator* validator);
    PlayerHandle RequestSignIn(uint32_t userIndex);
    PlayerHandle RequestSignInGameOwner(uint32_t userIndex);
    bool IsFailsafe(const Player* player) const { return player == m_failsafe; }
    PlayerHandle GetFailsafe() const { return PlayerHandle(m_failsafe); }
    PlayerHandle GetInvalid() const { return PlayerHandle(m_invalid); }
    void SignOutPlayer(Player* player);
    void SignOutAllPlayers();
    bool IsSignInPending(const Player* player) const;
    bool IsSignedIn(const Player* player) const;
    void AttachListenerToProfiles(PlayerProfileListener* listener);
    void DetachListenerFromProfiles(PlayerProfileListener* listener);
    uint32_t GetProperty(Player* player, uint32_t property, PlayerPropertyValue& value);
    uint32_t AwardAchievement(Player* player, uint32_t id);
    uint32_t SetAchievementProgress(Player* player, uint32_t id, float progress);
    uint32_t AwardAvatarAsset(Player* player, uint32_t id);
    uint32_t SetRichPresenceContext(Player* player, uint32_t a, uint32_t b);
    void SetRichPresenceContextForNonPlayers(uint32_t a, uint32_t b);
    uint32_t SetRichPresenceProperty(Player* player, uint32_t id, float value);
    uint32_t SetRichPresenceProperty(Player* player, uint32_t id, int32_t value);
    void SetRichPresencePropertyForNonPlayers(uint32_t id, float value);
    void SetRichPresencePropertyForNonPlayers(uint32_t id, int32_t value);
    uint32_t SetRichPresenceString(Player* player, uint32_t id);
    void SetRichPresenceStringForNonPlayers(uint32_t id);
    // The platform's achievements overlay; this desktop build has none to show.
    void ShowAchievementsUI() {}
    void Broadcast(uint32_t value);
    void NotifyUserSource(uint32_t value);
    // Creates the "PlayerUIData" provider on the router once the user interface exists.
    void CreateUIStringProvider(UIEventRouter* router);
    void GetPlayerXUID(uint64_t& out, Player* player);
    int32_t GetOnlineId(Player* player);
    // The first signed-in, then pending, player whose profile's online id is id; null when none.
    PlayerHandle FindByOnlineId(int32_t id);

    // Once per frame: the request handler's registration, the profile slots, the profiles' step,
    // new listeners, and the pending sign-ins the validators now accept.
    void Update(float step, float smoothedStep);
    // Called by a profile whose user went away.
    void OnProfileUserLost(uint32_t userIndex) override;

    // The display name of the player with this id: its profile's property 0, else "Player".
    fStringW GetDisplayName(int32_t id);

    // The application's frame timer: the request handler registers with it at the next update
    // and unregisters when the manager goes.
    void SetRequestHost(OSEventSource* host) { m_requestHost = host; }
    bool IsRequestHandlerRegistered() const { return m_registered != 0; }
    PlayerProfile* Profile(uint32_t userIndex) const { return userIndex < kUsers ? m_profiles[userIndex] : nullptr; }
    PlayerUIStringProvider* UIStringProvider() const { return m_uiStrings; }
    uint32_t PendingCount() const { return uint32_t(m_pending.Count()); }
    // The request handler's answer: the request's own, or when that is 2 the last profile's.
    uint32_t HandleRequest(PlayerRequest* request);

private:
    // The frame timer's events are the handler's requests: an event's answer is its kind.
    void OnOSEvent(const OSEvent& event) override;
    PlayerProfile* ProfileOf(const Player* player) const;
    void FillProfileSlot(uint32_t index);
    Player* NewPlayer(int32_t id);
    int32_t NextId();
    // Validators that take part must accept; true when all do.
    bool ValidatorsAccept(Player* player);
    void AddRequested(Player* player);
    void CompleteSignIn(Player* player);
    template <class F>
    void ForNonPlayerUsers(F&& call);
    static void RemoveAll(fArray<Player*>& list, Player* player);

    fArray<Player*> m_pending;   // each entry holds one reference
    fArray<Player*> m_signedIn;  // each entry holds one reference
    fArray<PlayerListener*> m_listeners;
    fArray<PlayerListener*> m_newListeners;
    fArray<SignInValidator*> m_validators;
    fArray<ProfileEventListener*> m_profileEventListeners;
    int32_t m_idCounter = 0;
    PlayerUserSource* m_source;
    PlayerProfile* m_profiles[kUsers] = {};
    uint8_t m_registered = 0;
    OSEventSource* m_requestHost = nullptr;
    PlayerUIStringProvider* m_uiStrings = nullptr;
    Player* m_invalid = nullptr;
    Player* m_gameOwner = nullptr;
    Player* m_failsafe = nullptr;
    Player* m_active = nullptr;  // one reference while set
    PlayerSettingsProvider* m_settingsProvider = nullptr;
};
