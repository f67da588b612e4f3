// The player manager: sign-in requests, validators, listeners and the per-user profiles.
#include "application/players/PlayerManager.h"

#include "application/players/PlayerProfileOPlatform.h"
#include "application/players/PlayerUIStringProvider.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/startup/TypeIdCounter.h"
#include "kestro/src/core/time/fRandom.h"

#include <new>

// The player manager's channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logPlayerManager);
// Turns sign-in requests into signed-in players and forwards per-player calls to the profile in
// the slot of the player's user. A request puts a player in the pending list; once the validators
// accept it, at once or in a later Update, it moves to the signed-in list and the listeners are
// told. Each list entry, and each of the invalid, owner, failsafe and active pointers, holds one
// counted reference that must be given back when it goes. Update also fills empty profile slots,
// registers with the request host and brings new listeners up to date.
KESTRO_LOG_CHANNEL(g_logPlayerManager, "PlayerManager");

namespace
{
// Taken once during static initialisation, so every manager reports the same id.
const uint32_t g_playerManagerTypeId = g_interfaceIdCounter.Take();

// One local user: the platform session's.
class SessionUserSource final : public PlayerUserSource
{
public:
    uint32_t UserCount() override { return 1; }
    PlayerProfile* CreateProfile(uint32_t) override
    {
        // A failed allocation gives null, which leaves the slot empty for Update to try again.
        return new (std::nothrow) PlayerProfileOPlatform();
    }
};
}  // namespace

// The manager owns the source, including one passed in, and deletes it at the end. Null selects
// the single session user.
PlayerManager::PlayerManager(PlayerUserSource* source) : m_source(source ? source : new SessionUserSource())
{
    m_invalid = new Player(this, false, Player::kInvalidId, Player::kNoUser);
    // A new player starts at count 0, so each pointer kept here takes its own reference.
    m_invalid->AddRef();
    // Until an owner is requested the invalid player fills that role too. It then has a count of
    // 2, one for each pointer, and the destructor releases both.
    m_gameOwner = m_invalid;
    m_gameOwner->AddRef();
    m_failsafe = new Player(this, true, Player::kFailsafeId, Player::kNoUser);
    m_failsafe->AddRef();
    for (uint32_t i = 0; i < kUsers; ++i)
        if (i < m_source->UserCount())
            FillProfileSlot(i);
}

PlayerManager::~PlayerManager()
{
    if (m_registered && m_requestHost)
        m_requestHost->UnregisterListener(this);
    for (PlayerProfile*& profile : m_profiles)
    {
        // The manager detaches before the profile is deleted, so the profile no longer refers to
        // it while going down.
        if (profile)
            profile->DetachListener(this);
        delete profile;
        profile = nullptr;
    }
    // Going through the setter gives back the active player's reference.
    SetActivePlayer(nullptr);
    m_invalid->Release();
    m_gameOwner->Release();
    m_failsafe->Release();
    delete m_source;
    delete m_uiStrings;
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
        m_pending[i]->Release();
    for (uint64_t i = 0; i < m_signedIn.Count(); ++i)
        m_signedIn[i]->Release();
}

uint32_t PlayerManager::GetTypeId() const { return g_playerManagerTypeId; }

// The index must be below kUsers and its slot empty: a profile already there would be overwritten
// without being deleted.
void PlayerManager::FillProfileSlot(uint32_t index)
{
    m_profiles[index] = m_source->CreateProfile(index);
    if (m_profiles[index])
        m_profiles[index]->AttachListener(this);
}

PlayerProfile* PlayerManager::ProfileOf(const Player* player) const
{
    return player ? Profile(player->GetUserIndex()) : nullptr;
}

bool PlayerManager::HasProfile(Player* player) { return player && HasProfile(player->GetUserIndex()); }

bool PlayerManager::HasProfile(uint32_t userIndex, uint32_t a, uint32_t b)
{
    PlayerProfile* profile = Profile(userIndex);
    return profile ? profile->HasProfile(userIndex, a, b) : false;
}

bool PlayerManager::IsProfileAccepted(Player* player) { return player && IsProfileAccepted(player->GetUserIndex()); }

bool PlayerManager::IsProfileAccepted(uint32_t userIndex, uint32_t a, uint32_t b)
{
    PlayerProfile* profile = Profile(userIndex);
    return profile ? profile->IsProfileAccepted(userIndex, a, b) : false;
}

void PlayerManager::GetPlayerName(fStringW& out, uint32_t userIndex, uint32_t)
{
    // The output is cleared first, so a user without a profile gets an empty name and not the
    // caller's old text.
    out = fStringW();
    if (PlayerProfile* profile = Profile(userIndex))
        profile->GetPlayerName(out, userIndex);
}

void PlayerManager::GetPlayerName(fStringW& out, Player* player)
{
    GetPlayerName(out, player ? player->GetUserIndex() : Player::kNoUser);
}

void PlayerManager::GetPlayerNameToken(fStringW& out, uint32_t userIndex, uint32_t)
{
    out = fStringW();
    if (PlayerProfile* profile = Profile(userIndex))
        profile->GetPlayerNameToken(out, userIndex);
}

void PlayerManager::GetPlayerNameToken(fStringW& out, Player* player)
{
    GetPlayerNameToken(out, player ? player->GetUserIndex() : Player::kNoUser);
}

PlayerHandle PlayerManager::GetGameOwner() const { return PlayerHandle(m_gameOwner); }

// Before an owner is requested, the owner is the invalid player with index 254, so none of the
// users 0 to 3 matches.
bool PlayerManager::IsGameOwner(uint32_t userIndex) const { return m_gameOwner->GetUserIndex() == userIndex; }

PlayerHandle PlayerManager::MarshalFromInteger(int32_t id) const
{
    if (id == Player::kInvalidId)
        return PlayerHandle(m_invalid);
    for (uint64_t i = 0; i < m_signedIn.Count(); ++i)
    {
        Player* p = m_signedIn[i];
        // A signed-in player marked invalid compares as kInvalidId. That id was answered above, so
        // such a player is never found by its old id. Pending players are not searched and give
        // the invalid player as well.
        const int32_t playerId = p->IsValid() ? p->GetId() : Player::kInvalidId;
        if (playerId == id)
            return PlayerHandle(p);
    }
    return PlayerHandle(m_invalid);
}

// New listeners wait in their own list until Update has told them of the players already signed
// in. A sign-in completed in the meantime goes only to the established listeners, so the new one
// hears of it once.
void PlayerManager::AddProfileListener(PlayerListener* listener) { m_newListeners.PushBack(listener); }

void PlayerManager::AddProfileEventListener(ProfileEventListener* listener)
{
    // A second registration of the same listener is ignored, so it is not told twice of one event.
    for (ProfileEventListener* l : m_profileEventListeners)
        if (l == listener)
            return;
    m_profileEventListeners.PushBack(listener);
}

void PlayerManager::RemoveProfileEventListener(ProfileEventListener* listener)
{
    // Walking from the end keeps the indices still to be visited right when Erase closes a gap.
    for (uint64_t i = m_profileEventListeners.Count(); i-- > 0;)
        if (m_profileEventListeners[i] == listener)
            m_profileEventListeners.Erase(i);
}

void PlayerManager::RemoveProfileListener(PlayerListener* listener)
{
    // Both lists are searched, because a listener removed before the next Update is still among
    // the new ones.
    for (fArray<PlayerListener*>* list : {&m_listeners, &m_newListeners})
        for (uint64_t i = list->Count(); i-- > 0;)
            if ((*list)[i] == listener)
                list->Erase(i);
}

void PlayerManager::AddSignInValidator(SignInValidator* validator) { m_validators.PushBack(validator); }

void PlayerManager::RemoveSignInValidator(SignInValidator* validator)
{
    for (uint64_t i = m_validators.Count(); i-- > 0;)
        if (m_validators[i] == validator)
            m_validators.Erase(i);
}

int32_t PlayerManager::NextId()
{
    // Ids grow by irregular steps so that scripts cannot count on them being sequential.
    if ((m_idCounter & 1) != 0 && fRandomRange(0, 99) < 50)
    {
        const int32_t id = m_idCounter - 1;
        m_idCounter += 1;
        return id;
    }
    m_idCounter += int32_t(fRandomRange(5, 12));
    return m_idCounter;
}

Player* PlayerManager::NewPlayer(int32_t id) { return new Player(this, true, id, Player::kNoUser); }

bool PlayerManager::ValidatorsAccept(Player* player)
{
    // A validator that says the player is not participating has no vote here. With no validators
    // registered, the player is accepted.
    for (uint64_t i = 0; i < m_validators.Count(); ++i)
        if (!m_validators[i]->IsNotParticipating(player) && !m_validators[i]->Accepts(player))
            return false;
    return true;
}

void PlayerManager::AddRequested(Player* player)
{
    // This reference belongs to the pending entry. If the validators accept at once, the sign-in
    // completes and the listeners run before the request returns to its caller.
    player->AddRef();
    m_pending.PushBack(player);
    if (ValidatorsAccept(player))
        CompleteSignIn(player);
}

void PlayerManager::CompleteSignIn(Player* player)
{
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
        if (m_pending[i] == player)
        {
            m_pending.Erase(i);
            break;
        }
    // The pending entry's reference moves to the signed-in list.
    m_signedIn.PushBack(player);
    // The profile learns of the sign-in before the listeners do, and the player is already in the
    // signed-in list when they are called.
    if (PlayerProfile* profile = ProfileOf(player))
        profile->OnSignInCompleted();
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnPlayerSignedIn(player);
}

PlayerHandle PlayerManager::RequestSignIn(uint32_t userIndex)
{
    // A user from 0 to 3 can have one player through this call: a second request for user 2, while
    // the first is pending or signed in, gets the invalid player. Higher indices are not compared,
    // so several players may exist without a user.
    if (userIndex <= 3)
        for (const fArray<Player*>* list : {&m_pending, &m_signedIn})
            for (uint64_t i = 0; i < list->Count(); ++i)
                if ((*list)[i]->GetUserIndex() == userIndex)
                    return PlayerHandle(m_invalid);
    PlayerHandle player(NewPlayer(NextId()));
    // The index is set before the player is added, because validators may ask for it and
    // completion finds the profile through it.
    player->SetUserIndex(userIndex);
    AddRequested(player.Get());
    return player;
}

PlayerHandle PlayerManager::RequestSignInGameOwner(uint32_t userIndex)
{
    // Only the manager's own reference on the former owner is given back; entries in the pending
    // and signed-in lists keep theirs.
    m_gameOwner->Release();
    m_gameOwner = NewPlayer(Player::kGameOwnerId);
    m_gameOwner->AddRef();
    m_gameOwner->SetUserIndex(userIndex);
    AddRequested(m_gameOwner);
    return PlayerHandle(m_gameOwner);
}

void PlayerManager::RemoveAll(fArray<Player*>& list, Player* player)
{
    for (uint64_t i = list.Count(); i-- > 0;)
        if (list[i] == player)
        {
            list.Erase(i);
            // One reference goes with each entry removed. The caller must hold another one, or the
            // player could be deleted while the loop still compares against it.
            player->Release();
        }
}

void PlayerManager::SignOutPlayer(Player* player)
{
    if (!player)
        return;
    // The lists may hold the last references, and the player is still needed for the listeners and
    // the resets below.
    PlayerHandle keep(player);
    RemoveAll(m_signedIn, player);
    RemoveAll(m_pending, player);
    // The player has left both lists by now, but keeps its user index and validity until every
    // listener has been told. Going backwards lets a listener remove itself during the call
    // without another being skipped.
    for (uint64_t i = m_listeners.Count(); i-- > 0;)
        m_listeners[i]->OnPlayerSignedOut(player);
    player->SetValid(false);
    player->SetUserIndex(Player::kNoUser);
    if (player == m_active)
        SetActivePlayer(nullptr);
}

void PlayerManager::SetActivePlayer(Player* player)
{
    // The new reference is taken before the old one is released. Setting the same player again
    // with a count of 1 goes to 2 and back to 1, where the reverse order would delete it.
    if (player)
        player->AddRef();
    if (m_active)
        m_active->Release();
    m_active = player;
}

void PlayerManager::UnregisterSettingsProvider(PlayerSettingsProvider* provider)
{
    // A provider that has already been replaced cannot clear its successor.
    if (m_settingsProvider == provider)
        m_settingsProvider = nullptr;
}

void PlayerManager::SignOutAllPlayers()
{
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            profile->SignOut();
    // The first entry is taken until the list is empty; this ends because SignOutPlayer removes
    // the player from both lists. No index is kept across the call, as listeners run inside it.
    while (m_signedIn.Count() > 0)
        SignOutPlayer(m_signedIn[0]);
    while (m_pending.Count() > 0)
        SignOutPlayer(m_pending[0]);
}

bool PlayerManager::IsSignInPending(const Player* player) const
{
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
        if (m_pending[i] == player)
            return true;
    return false;
}

bool PlayerManager::IsSignedIn(const Player* player) const
{
    for (uint64_t i = 0; i < m_signedIn.Count(); ++i)
        if (m_signedIn[i] == player)
            return true;
    return false;
}

void PlayerManager::AttachListenerToProfiles(PlayerProfileListener* listener)
{
    // Only profiles that exist now are reached; one created later by FillProfileSlot starts with
    // just the manager as its listener.
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            profile->AttachListener(listener);
}

void PlayerManager::DetachListenerFromProfiles(PlayerProfileListener* listener)
{
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            profile->DetachListener(listener);
}

uint32_t PlayerManager::GetProperty(Player* player, uint32_t property, PlayerPropertyValue& value)
{
    PlayerProfile* profile = ProfileOf(player);
    // Without a profile the answer is 2 and the value is left alone; GetDisplayName accepts only
    // 1.
    return profile ? profile->GetProperty(property, value) : 2;
}

uint32_t PlayerManager::AwardAchievement(Player* player, uint32_t id)
{
    PlayerProfile* profile = ProfileOf(player);
    // Without a profile the result is the player's user index, or 254 for a null player. The
    // progress, avatar and rich-presence calls below answer in the same way.
    return profile ? profile->AwardAchievement(id) : (player ? player->GetUserIndex() : Player::kNoUser);
}

uint32_t PlayerManager::SetAchievementProgress(Player* player, uint32_t id, float progress)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->SetAchievementProgress(id, progress) : (player ? player->GetUserIndex() : Player::kNoUser);
}

uint32_t PlayerManager::AwardAvatarAsset(Player* player, uint32_t id)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->AwardAvatarAsset(id) : (player ? player->GetUserIndex() : Player::kNoUser);
}

uint32_t PlayerManager::SetRichPresenceContext(Player* player, uint32_t a, uint32_t b)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->SetRichPresenceContext(a, b) : (player ? player->GetUserIndex() : Player::kNoUser);
}

template <class F>
void PlayerManager::ForNonPlayerUsers(F&& call)
{
    bool taken[kUsers] = {};
    // Only signed-in players claim a slot; a pending player's user still counts as a non-player.
    // The range test keeps index 254 out of the array. With just user 0 signed in, slot 0 is
    // skipped and the later slots are called where HasProfile agrees.
    for (uint64_t i = 0; i < m_signedIn.Count(); ++i)
        if (m_signedIn[i]->GetUserIndex() < kUsers)
            taken[m_signedIn[i]->GetUserIndex()] = true;
    for (uint32_t index = 0; index < kUsers; ++index)
        if (!taken[index] && HasProfile(index) && m_profiles[index])
            call(m_profiles[index]);
}

void PlayerManager::SetRichPresenceContextForNonPlayers(uint32_t a, uint32_t b)
{
    ForNonPlayerUsers([&](PlayerProfile* p) { p->SetRichPresenceContext(a, b); });
}

uint32_t PlayerManager::SetRichPresenceProperty(Player* player, uint32_t id, float value)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->SetRichPresenceProperty(id, value) : (player ? player->GetUserIndex() : Player::kNoUser);
}

uint32_t PlayerManager::SetRichPresenceProperty(Player* player, uint32_t id, int32_t value)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->SetRichPresenceProperty(id, value) : (player ? player->GetUserIndex() : Player::kNoUser);
}

void PlayerManager::SetRichPresencePropertyForNonPlayers(uint32_t id, float value)
{
    ForNonPlayerUsers([&](PlayerProfile* p) { p->SetRichPresenceProperty(id, value); });
}

void PlayerManager::SetRichPresencePropertyForNonPlayers(uint32_t id, int32_t value)
{
    ForNonPlayerUsers([&](PlayerProfile* p) { p->SetRichPresenceProperty(id, value); });
}

uint32_t PlayerManager::SetRichPresenceString(Player* player, uint32_t id)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->SetRichPresenceString(id) : (player ? player->GetUserIndex() : Player::kNoUser);
}

void PlayerManager::SetRichPresenceStringForNonPlayers(uint32_t id)
{
    ForNonPlayerUsers([&](PlayerProfile* p) { p->SetRichPresenceString(id); });
}

void PlayerManager::Broadcast(uint32_t value)
{
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            profile->Broadcast(value);
}

void PlayerManager::NotifyUserSource(uint32_t value) { m_source->Notify(value); }

void PlayerManager::CreateUIStringProvider(UIEventRouter* router)
{
    // Once a provider exists, later calls do nothing, even with another router. After a failed
    // allocation the next call tries again.
    if (!m_uiStrings)
        m_uiStrings = new (std::nothrow) PlayerUIStringProvider(router, this);
}

void PlayerManager::GetPlayerXUID(uint64_t& out, Player* player)
{
    out = 0;
    if (PlayerProfile* profile = ProfileOf(player))
        profile->GetPlayerXUID(out);
}

int32_t PlayerManager::GetOnlineId(Player* player)
{
    PlayerProfile* profile = ProfileOf(player);
    return profile ? profile->OnlineId() : -1;
}

PlayerHandle PlayerManager::FindByOnlineId(int32_t id)
{
    // Signed-in players are preferred over pending ones. When none matches, the handle is empty,
    // unlike MarshalFromInteger, which gives the invalid player.
    for (const fArray<Player*>* list : {&m_signedIn, &m_pending})
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            PlayerProfile* profile = ProfileOf((*list)[i]);
            if (profile && profile->OnlineId() == id)
                return PlayerHandle((*list)[i]);
        }
    return PlayerHandle();
}

uint32_t PlayerManager::HandleRequest(PlayerRequest* request)
{
    uint32_t answer = request ? request->Answer() : 0;
    // Only the answer 2 passes the request on to the profiles; a null request counts as 0 and ends
    // here. Every profile is then asked and the last one's answer is returned, or 2 if there is no
    // profile.
    if (answer != 2)
        return answer;
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            answer = profile->HandleRequest(request);
    return answer;
}

void PlayerManager::OnOSEvent(const OSEvent& event)
{
    // The request refers to the event without copying it, so it must not be kept beyond this call.
    // Its answer is the event's kind, so only events of kind 2 reach the profiles.
    struct EventRequest final : PlayerRequest
    {
        explicit EventRequest(const OSEvent& e) : event(e) {}
        uint32_t Answer() override { return event.Kind(); }
        const OSEvent& event;
    } request(event);
    HandleRequest(&request);
}

void PlayerManager::Update(float step, float)
{
    // The host may be set after construction, so registration waits for the first update that
    // finds one. The flag keeps it to one time and tells the destructor to undo it.
    if (!m_registered && m_requestHost)
    {
        m_requestHost->RegisterListener(this);
        m_registered = 1;
    }
    if (m_source->UserCount() >= 1)
        for (uint32_t i = 0; i < kUsers; ++i)
            if (!m_profiles[i])
                FillProfileSlot(i);
    for (PlayerProfile* profile : m_profiles)
        if (profile)
            profile->Update(step);
    for (uint64_t n = 0; n < m_newListeners.Count(); ++n)
    {
        PlayerListener* listener = m_newListeners[n];
        // The listener catches up on the players already signed in before it joins the regular
        // list, from which it hears of later ones.
        for (uint64_t i = 0; i < m_signedIn.Count(); ++i)
            listener->OnPlayerSignedIn(m_signedIn[i]);
        m_listeners.PushBack(listener);
    }
    m_newListeners.Clear();
    // Completing removes from the pending list: walk a copy of it.
    fArray<Player*> pending;
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
        pending.PushBack(m_pending[i]);
    for (uint64_t i = 0; i < pending.Count(); ++i)
    {
        bool accepted = true;
        // The first refusal ends the questions. A refused player stays pending and is asked about
        // again in the next update.
        for (uint64_t v = 0; v < m_validators.Count() && accepted; ++v)
            accepted = m_validators[v]->Accepts(pending[i]);
        // A listener told of an earlier completion in this pass may have signed this player out,
        // so it must still be pending before it is completed.
        if (accepted && IsSignInPending(pending[i]))
            CompleteSignIn(pending[i]);
    }
}

void PlayerManager::OnProfileUserLost(uint32_t userIndex)
{
    for (const fArray<Player*>* list : {&m_pending, &m_signedIn})
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            Player* player = (*list)[i];
            if (player->GetUserIndex() != userIndex)
                continue;
            // Listeners are told while the player still has its user index; the profile signs out
            // next, and the index is cleared last.
            for (uint64_t l = m_listeners.Count(); l-- > 0;)
                m_listeners[l]->OnPlayerUserLost(player);
            if (PlayerProfile* profile = Profile(userIndex))
                profile->SignOut();
            player->SetUserIndex(Player::kNoUser);
            // At most one player per list is handled. Unlike SignOutPlayer, this leaves the player
            // in its list and still valid, only without a user.
            break;
        }
}

fStringW PlayerManager::GetDisplayName(int32_t id)
{
    PlayerHandle player = MarshalFromInteger(id);
    PlayerPropertyValue value;
    // The profile's text is used only when the call answers 1 and the value is a wide string.
    // Otherwise the name is "Player", whose length is the 6 passed below.
    if (GetProperty(player.Get(), 0, value) == 1 && value.kind == PlayerPropertyValue::kWideString)
        return value.text;
    return fStringW::FromUtf8("Player", 6);
}
