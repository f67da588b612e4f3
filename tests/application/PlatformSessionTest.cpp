// The platform session's start names how the client came by its device id: a damaged stored id,
// which the client must replace to run and which makes the platform see a new device, is a
// warning; a first one is noted; a stored one says nothing.
#include "application/PlatformSession.h"
#include "tests/support/CapturedLogLines.h"

#include <ovp/ovp.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
int32_t g_sessionTestOrigin = OVP_DEVICE_ID_STORED;
ovp_user* const kSessionTestUser = reinterpret_cast<ovp_user*>(uintptr_t(0x3000));

int32_t SessionTestInit(const ovp_init_params*) { return OVP_OK; }
int32_t SessionTestLogin(ovp_user** out, uint64_t, const ovp_span*, const ovp_span*, const ovp_span*)
{
    *out = kSessionTestUser;
    return OVP_OK;
}
int32_t SessionTestLogout(ovp_user*) { return OVP_OK; }
int32_t SessionTestTelemetryUser(ovp_user*) { return OVP_OK; }
int32_t SessionTestOrigin() { return g_sessionTestOrigin; }

const PlatformClientApi kSessionTestClient = {&SessionTestInit, &SessionTestLogin, &SessionTestLogout,
                                              &SessionTestTelemetryUser, &SessionTestOrigin};
} // namespace

TEST(PlatformSession, TheStartNamesADamagedDeviceIdThatTheClientReplaced)
{
    struct Case
    {
        int32_t origin;
        size_t lines;
        const char* text;
    } cases[] = {
        {OVP_DEVICE_ID_STORED, 0, ""},
        {OVP_DEVICE_ID_MADE, 1, "the platform client made a device id for this user (none was stored)"},
        {OVP_DEVICE_ID_REPLACED_DAMAGED, 1, "MachineGuid in the user's configuration folder) was damaged and a new one "
                                            "replaces it: the platform sees this machine as a new device"},
        // A client without the query (its refusing stand-in) reports nothing.
        {OVP_NOT_IMPLEMENTED, 0, ""},
    };
    const PlatformClientApi* previous = fSetPlatformClient(&kSessionTestClient);
    for (const Case& c : cases)
    {
        g_sessionTestOrigin = c.origin;
        CapturedLogLines lines("device id");
        EXPECT_TRUE(PlatformSession::Start(1, fStringA("1.0"), fStringA("Player")));
        PlatformSession::End();
        ASSERT_EQ(lines.Lines().size(), c.lines) << c.origin;
        if (c.lines)
        {
            EXPECT_NE(lines.Lines()[0].find(c.text), std::string::npos) << lines.Lines()[0];
        }
    }
    fSetPlatformClient(previous);
}
