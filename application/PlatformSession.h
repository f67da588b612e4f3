// The platform client's start for one run: the library initialised with the application's
// identity and a user session made locally (no network call), current until the run ends.
// The calls go through a table that tests may replace, like the telemetry client's.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct ovp_init_params;
struct ovp_span;
struct ovp_user;

struct PlatformClientApi
{
    int32_t (*init)(const ovp_init_params* params);
    int32_t (*loginSession)(ovp_user** out, uint64_t id, const ovp_span* displayName, const ovp_span* sessionKey,
                            const ovp_span* deviceKey);
    int32_t (*logout)(ovp_user* user);
    // Takes ownership of the user: the client frees it at its exit.
    int32_t (*setTelemetryUser)(ovp_user* user);
    // Where the started client's device id came from (OVP_DEVICE_ID_*); may be null.
    int32_t (*deviceIdOrigin)();
};

// Installing null restores the platform client's table; returns the previous one (null for the
// platform client's, whose library opens only when its table is first used).
const PlatformClientApi* fSetPlatformClient(const PlatformClientApi* api);

namespace PlatformSession
{
// Initialises the library (an already initialised library is used as it is) and makes the session
// user current (`fPlatformSessionUser()`), and a user of the same session the one telemetry goes
// out for. False when no session user could be made.
bool Start(uint64_t applicationId, const fStringA& version, const fStringA& userName);
// Logs the session user out and clears it; nothing when Start made none.
void End();
} // namespace PlatformSession
