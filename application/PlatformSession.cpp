#include "application/PlatformSession.h"

#include "application/BaseGameLog.h"
#include "application/PlatformClientLibrary.h"
#include "application/players/PlayerProfileOPlatform.h"

namespace
{
const PlatformClientApi* g_client = nullptr;  // null: the platform client's

// The platform client's own table, made by its first use: the client library opens then.
const PlatformClientApi& SessionClient()
{
    if (g_client)
        return *g_client;
    static const PlatformClientApi s_api = [] {
        const fPlatformClientLibrary& c = fPlatformClientLibrary::Get();
        return PlatformClientApi{c.ovp_init, c.ovp_user_login_session, c.ovp_user_logout, c.ovp_telemetry_set_session_user};
    }();
    return s_api;
}
ovp_user* g_sessionUser = nullptr;

ovp_span SpanOf(const fStringA& text)
{
    return ovp_span{text.CStr() ? text.CStr() : "", text.Length()};
}
} // namespace

const PlatformClientApi* fSetPlatformClient(const PlatformClientApi* api)
{
    const PlatformClientApi* previous = g_client;
    g_client = api;
    return previous;
}

bool PlatformSession::Start(uint64_t applicationId, const fStringA& version, const fStringA& userName)
{
    End();
    ovp_init_params params{};
    params.app_id = applicationId;
    params.app_version = SpanOf(version);
    const int32_t status = SessionClient().init(&params);
    if (status != OVP_OK && status != OVP_INVALID_OP)
        fLogBaseGameWarn("the platform client did not start (%d)", status);

    // A local session: the user is known to this machine only, so nothing goes over the network.
    const ovp_span name = SpanOf(userName);
    const ovp_span key{"local", 5};
    ovp_user* user = nullptr;
    if (SessionClient().loginSession(&user, 1, &name, &key, &key) != OVP_OK || !user)
    {
        fLogBaseGameWarn("no platform session user");
        return false;
    }
    g_sessionUser = user;
    fPlatformSessionUser() = user;
    // Telemetry is sent on behalf of a user the client owns (and frees at its exit, before End
    // logs the application's user out), so the two never share one record.
    ovp_user* telemetryUser = nullptr;
    if (SessionClient().loginSession(&telemetryUser, 1, &name, &key, &key) != OVP_OK || !telemetryUser)
        fLogBaseGameWarn("no platform session user for telemetry");
    else if (const int32_t set = SessionClient().setTelemetryUser(telemetryUser); set != OVP_OK)
    {
        fLogBaseGameWarn("the platform client refused the telemetry session user (%d)", set);
        SessionClient().logout(telemetryUser);
    }
    return true;
}

void PlatformSession::End()
{
    if (!g_sessionUser)
        return;
    if (fPlatformSessionUser() == g_sessionUser)
        fPlatformSessionUser() = nullptr;
    SessionClient().logout(g_sessionUser);
    g_sessionUser = nullptr;
}
