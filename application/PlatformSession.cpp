#include "application/PlatformSession.h"

#include "application/BaseGameLog.h"
#include "application/players/PlayerProfileOPlatform.h"

#include <ovp/ovp.h>

namespace
{
const PlatformClientApi kPlatformClient = {&ovp_init, &ovp_user_login_session, &ovp_user_logout};
const PlatformClientApi* g_client = &kPlatformClient;
ovp_user* g_sessionUser = nullptr;

ovp_span SpanOf(const fStringA& text)
{
    return ovp_span{text.CStr() ? text.CStr() : "", text.Length()};
}
} // namespace

const PlatformClientApi* fSetPlatformClient(const PlatformClientApi* api)
{
    const PlatformClientApi* previous = g_client;
    g_client = api ? api : &kPlatformClient;
    return previous;
}

bool PlatformSession::Start(uint64_t applicationId, const fStringA& version, const fStringA& userName)
{
    End();
    ovp_init_params params{};
    params.app_id = applicationId;
    params.app_version = SpanOf(version);
    const int32_t status = g_client->init(&params);
    if (status != OVP_OK && status != OVP_INVALID_OP)
        fLogBaseGameWarn("the platform client did not start (%d)", status);

    // A local session: the user is known to this machine only, so nothing goes over the network.
    const ovp_span name = SpanOf(userName);
    const ovp_span key{"local", 5};
    ovp_user* user = nullptr;
    if (g_client->loginSession(&user, 1, &name, &key, &key) != OVP_OK || !user)
    {
        fLogBaseGameWarn("no platform session user");
        return false;
    }
    g_sessionUser = user;
    fPlatformSessionUser() = user;
    return true;
}

void PlatformSession::End()
{
    if (!g_sessionUser)
        return;
    if (fPlatformSessionUser() == g_sessionUser)
        fPlatformSessionUser() = nullptr;
    g_client->logout(g_sessionUser);
    g_sessionUser = nullptr;
}
