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
        return PlatformClientApi{c.ovp_init, c.ovp_user_login_session, c.ovp_user_logout, c.ovp_telemetry_set_session_user,
                                 c.ovp_get_device_id_origin};
    }();
    return s_api;
}
ovp_user* g_sessionUser = nullptr;

// The client replaces a per-user device id it cannot read, as it must to run; the platform then
// sees this machine as a new device, so a damaged one is named rather than replaced silently.
void LogDeviceIdOrigin(int32_t origin)
{
    if (origin == OVP_DEVICE_ID_REPLACED_DAMAGED)
        fLogBaseGameWarn("the platform client's stored device id (Orvane/Cryptography/MachineGuid in the user's "
                         "configuration folder) was damaged and a new one replaces it: the platform sees this "
                         "machine as a new device");
    else if (origin == OVP_DEVICE_ID_MADE)
        fLogBaseGameInfo("the platform client made a device id for this user (none was stored)");
}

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
    else if (status == OVP_OK)
        LogDeviceIdOrigin(SessionClient().deviceIdOrigin ? SessionClient().deviceIdOrigin() : OVP_DEVICE_ID_STORED);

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
