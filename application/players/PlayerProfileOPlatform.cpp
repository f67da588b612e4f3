// The platform client's profile.
#include "application/players/PlayerProfileOPlatform.h"

#include "application/PlatformClientLibrary.h"

uint32_t PlayerProfileOPlatform::GetProperty(uint32_t property, PlayerPropertyValue& value)
{
    const ovp_user* user = m_user ? m_user : fPlatformSessionUser();
    // Without a session there is no user whose name could be given.
    if (property != 0 || !user)
        return 0;
    const ovp_span name = fPlatformClientLibrary::Get().ovp_user_get_display_name(user);
    value.kind = PlayerPropertyValue::kWideString;
    value.text = fStringW::FromUtf8(name.data ? name.data : "", name.data ? name.length : 0);
    return 1;
}

const ovp_user*& fPlatformSessionUser()
{
    static const ovp_user* s_user = nullptr;
    return s_user;
}
