// The profile of a local user over the platform client: its one real answer is the user's
// display name (property 0); everything else answers the base's constants.
#pragma once

#include "application/players/PlayerProfile.h"

struct ovp_user;

class PlayerProfileOPlatform final : public PlayerProfile
{
public:
    // Without a user handle the profile answers for the platform session's user at the time it
    // is asked: the program makes its first profile before the session signs its user in.
    PlayerProfileOPlatform() = default;
    // The user handle belongs to the platform session.
    explicit PlayerProfileOPlatform(const ovp_user* user) : m_user(user) {}

    uint32_t GetProperty(uint32_t property, PlayerPropertyValue& value) override;

private:
    const ovp_user* m_user = nullptr;
};

// The platform session's current user: set by the application while a session runs, null
// otherwise. Profiles made later read it.
const ovp_user*& fPlatformSessionUser();
