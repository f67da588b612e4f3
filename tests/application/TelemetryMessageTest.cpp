// Shell telemetry over a recording platform client: what each message operation hands to the
// client, and the shutdown event sent before the client exits.
#include "application/TelemetryMessage.h"

#include "kestro/src/core/time/fTime.h"

#include <gtest/gtest.h>

#include <ovp/ovp.h>

#include <string>
#include <vector>

namespace
{
// Calls in order, one text each ("key:type", "string:game_stopped", "number", "send", "free",
// "exit:5000"); handles are fake addresses.
std::vector<std::string> g_calls;
// The last value given to AddNumber, kept apart from g_calls because a run time differs from run
// to run; the list holds just "number".
double g_number = 0;
int g_allocated = 0;
// When set, AddKey, AddString and Send answer 2 instead of 0; the other recorder functions take no
// notice of it.
bool g_refuse = false;

ovp_telemetry_msg* Alloc()
{
    ++g_allocated;
    g_calls.push_back("alloc");
    // The recorder never reads through the handle, so any non-null address will do: the first is
    // 0x1001. The count is not reset between tests.
    return reinterpret_cast<ovp_telemetry_msg*>(static_cast<uintptr_t>(0x1000 + g_allocated));
}
int32_t Record(const char* what, ovp_span text)
{
    // A span carries its own length, so the text needs no terminator. The call is noted before the
    // answer is chosen, so refused calls are listed too.
    g_calls.push_back(std::string(what) + ":" + std::string(text.data, text.length));
    return g_refuse ? 2 : 0;
}
int32_t AddKey(ovp_telemetry_msg*, ovp_span key) { return Record("key", key); }
int32_t AddString(ovp_telemetry_msg*, ovp_span text) { return Record("string", text); }
int32_t AddNumber(ovp_telemetry_msg*, double value)
{
    g_number = value;
    g_calls.push_back("number");
    return 0;
}
int32_t BeginMap(ovp_telemetry_msg*) { g_calls.push_back("begin"); return 0; }
int32_t EndMap(ovp_telemetry_msg*) { g_calls.push_back("end"); return 0; }
void Free(ovp_telemetry_msg*) { g_calls.push_back("free"); }
int32_t Send(ovp_telemetry_msg*)
{
    g_calls.push_back("send");
    return g_refuse ? 2 : 0;
}
int32_t Exit(uint32_t budget)
{
    g_calls.push_back("exit:" + std::to_string(budget));
    return 0;
}
// Filled by position, so the order must follow the members of TelemetryClientApi; AddKey and
// AddString share a signature, and swapping them would still compile.
const TelemetryClientApi kRecorder = {&Alloc, &AddKey, &AddString, &AddNumber, &BeginMap, &EndMap, &Free, &Send, &Exit};

class TelemetryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_refuse = false;
        // The setter answers the client it replaces and TearDown puts that one back, so the
        // recorder does not stay installed for tests outside this fixture.
        m_previous = fSetTelemetryClient(&kRecorder);
    }
    void TearDown() override { fSetTelemetryClient(m_previous); }

    const TelemetryClientApi* m_previous = nullptr;
};

using Calls = std::vector<std::string>;
}

TEST_F(TelemetryFixture, AMessageSentOnceIsNotFreedAndASecondSendAnswersFalse)
{
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->AddKey(fStringA("Config Display/Window")));
    EXPECT_TRUE(message->AddString(fStringA("High")));
    EXPECT_TRUE(message->Send());
    EXPECT_FALSE(message->Send());
    EXPECT_FALSE(message->AddKey(fStringA("late")));
    message->Release();
    // The list ends at "send": the second send and the late key never reach the client, and the
    // release adds no "free" for a message already sent.
    EXPECT_EQ(g_calls, (Calls{"alloc", "key:Config Display/Window", "string:High", "send"}));
}

TEST_F(TelemetryFixture, AMessageReleasedUnsentIsFreedThroughTheClient)
{
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    // With two references held, the release below must leave the message alive and the list
    // unchanged.
    message->AddRef();
    message->Release();
    EXPECT_EQ(g_calls, (Calls{"alloc"}));
    // Create releases what the out reference held.
    TelemetryMessage::Create(message);
    EXPECT_EQ(g_calls, (Calls{"alloc", "alloc", "free"}));
    message->Release();
    EXPECT_EQ(g_calls.back(), "free");
}

TEST_F(TelemetryFixture, RefusedOperationsAnswerFalse)
{
    g_refuse = true;
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    EXPECT_FALSE(message->AddKey(fStringA("type")));
    EXPECT_FALSE(message->AddString(fStringA("x")));
    EXPECT_FALSE(message->Send());
    message->Release();
}

TEST_F(TelemetryFixture, GameStoppedIsSentWithTheRunTimeSinceTheClockStartBeforeTheClientExits)
{
    fStartClock();
    // Clock readings on both sides of the call bound the reported run time in seconds, so no
    // tolerance has to be picked.
    const double before = static_cast<double>(fGetTimeSinceStartNs()) / 1e9;
    TelemetryGameStopped();
    const double after = static_cast<double>(fGetTimeSinceStartNs()) / 1e9;
    EXPECT_EQ(g_calls, (Calls{"alloc", "key:type", "string:game_stopped", "key:run_time", "number", "send", "exit:5000"}));
    EXPECT_GE(g_number, before);
    EXPECT_LE(g_number, after);
}

// A plain TEST, not the fixture, so no recorder is installed; Create must still give an object
// that can be released.
TEST(TelemetryMessage, BeforeThePlatformClientStartsEveryOperationAnswersFalse)
{
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->AddKey(fStringA("type")));
    EXPECT_FALSE(message->Send());
    message->Release();
}
