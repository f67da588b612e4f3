// A local user as the player manager sees it: names, achievements, presence and profile state.
// Every query has a constant answer here; platforms with richer profiles override them.
#pragma once

#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

class Player;

struct PlayerPropertyValue
{
    static constexpr int32_t kNone = 9;
    static constexpr int32_t kWideString = 6;
    int32_t kind = kNone;
    fStringW text;
};

// The manager's face to its profiles: a profile reports the loss of its user through it.
class PlayerProfileListener
{
public:
    virtual void OnProfileUserLost(uint32_t userIndex) = 0;

protected:
    ~PlayerProfileListener() = default;
};

// A request that the manager's request handler answers (frame timer requests).
class PlayerRequest
{
public:
    virtual uint32_t Answer() = 0;

protected:
    ~PlayerRequest() = default;
};

class PlayerProfile
{
public:
    virtual ~PlayerProfile() = default;
    virtual void Update(float) {}
    virtual uint32_t Query3(Player*) { return 0; }
    virtual uint32_t Query4(Player*, uint8_t) { return 0; }
    virtual uint32_t Query5(Player*) { return 0; }
    // 1 when the property was answered.
    virtual uint32_t GetProperty(uint32_t, PlayerPropertyValue&) { return 0; }
    virtual uint32_t Query7(Player*, uint32_t, uint32_t) { return 0; }
    virtual uint32_t Query8(Player*) { return 0; }
    virtual uint32_t SetAchievementProgress(uint32_t, float) { return 0; }
    virtual uint32_t AwardAchievement(uint32_t) { return 0; }
    virtual uint32_t AwardAvatarAsset(uint32_t) { return 0; }
    virtual uint32_t SetRichPresenceContext(uint32_t, uint32_t) { return 0; }
    virtual uint32_t SetRichPresenceProperty(uint32_t, float) { return 0; }
    virtual uint32_t SetRichPresenceProperty(uint32_t, int32_t) { return 0; }
    virtual uint32_t SetRichPresenceString(uint32_t) { return 0; }
    virtual void AttachListener(PlayerProfileListener*) {}
    virtual void DetachListener(PlayerProfileListener*) {}
    virtual bool HasProfile(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool IsProfileAccepted(uint32_t, uint32_t, uint32_t) { return true; }
    virtual uint32_t OnSignInCompleted() { return 0; }
    virtual void SignOut() {}
    virtual void GetPlayerName(fStringW& out, uint32_t) { out = fStringW(); }
    virtual void GetPlayerNameToken(fStringW& out, uint32_t) { out = fStringW(); }
    virtual uint32_t HandleRequest(PlayerRequest* request) { return request ? request->Answer() : 0; }
    virtual void Broadcast(uint32_t) {}
    virtual uint32_t Query26(Player*, uint32_t, bool) { return 1; }
    virtual int32_t OnlineId() { return -1; }
    virtual void GetPlayerXUID(uint64_t& out) { out = 0; }
    virtual bool Query29(Player*) { return true; }
};
