// api.telemetry over a recording platform client: text events, key/value pairs and tables giving
// the same calls, values through a 32-bit float, skipped pairs, nested maps, the argument errors,
// and nothing sent for a table that holds itself.
#include "TimeScriptFixture.h"

#include "application/TelemetryMessage.h"

#include <gtest/gtest.h>
#include <ovp/ovp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_telemetryCalls;

ovp_telemetry_msg* RecAlloc()
{
    g_telemetryCalls.push_back("alloc");
    return reinterpret_cast<ovp_telemetry_msg*>(uintptr_t(0x1000));
}
int32_t RecText(const char* what, ovp_span text)
{
    g_telemetryCalls.push_back(std::string(what) + ":" + std::string(text.data, text.length));
    return 0;
}
int32_t RecKey(ovp_telemetry_msg*, ovp_span key) { return RecText("key", key); }
int32_t RecString(ovp_telemetry_msg*, ovp_span text) { return RecText("string", text); }
int32_t RecNumber(ovp_telemetry_msg*, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "number:%.17g", value);
    g_telemetryCalls.push_back(text);
    return 0;
}
int32_t RecBool(ovp_telemetry_msg*, uint32_t value)
{
    g_telemetryCalls.push_back(value ? "bool:true" : "bool:false");
    return 0;
}
int32_t RecBegin(ovp_telemetry_msg*) { g_telemetryCalls.push_back("begin"); return 0; }
int32_t RecEnd(ovp_telemetry_msg*) { g_telemetryCalls.push_back("end"); return 0; }
void RecFree(ovp_telemetry_msg*) { g_telemetryCalls.push_back("free"); }
int32_t RecSend(ovp_telemetry_msg*) { g_telemetryCalls.push_back("send"); return 0; }
int32_t RecExit(uint32_t) { return 0; }
int32_t RecSendText(ovp_span text) { return RecText("text", text); }

const TelemetryClientApi kTelemetryRecorder = {&RecAlloc, &RecKey,  &RecString, &RecNumber, &RecBegin, &RecEnd,
                                               &RecFree,  &RecSend, &RecExit,   &RecBool,   &RecSendText};

class TelemetryScripts : public TimeScripts
{
protected:
    void SetUp() override
    {
        TimeScripts::SetUp();
        g_telemetryCalls.clear();
        previous = fSetTelemetryClient(&kTelemetryRecorder);
    }
    void TearDown() override
    {
        fSetTelemetryClient(previous);
        TimeScripts::TearDown();
    }
    // The calls of one chunk, joined by spaces; the chunk's error text when it raised.
    std::string Calls(const char* code)
    {
        g_telemetryCalls.clear();
        const std::string error = Run(code);
        if (!error.empty())
            return error;
        std::string joined;
        for (const std::string& call : g_telemetryCalls)
            joined += (joined.empty() ? "" : " ") + call;
        return joined;
    }
    const TelemetryClientApi* previous = nullptr;
};

TEST_F(TelemetryScripts, PairsAndTheEqualTableMakeTheSameCalls)
{
    EXPECT_EQ(Calls("assert(api.telemetry.Send('hello', nil))"), "text:hello");
    EXPECT_EQ(Calls("assert(api.telemetry.Send('coins', 3))"), "alloc key:coins number:3 send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send({coins = 3}))"), "alloc key:coins number:3 send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send('n', 16777217))"), "alloc key:n number:16777216 send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send(1, 'a', true, false))"), "alloc key:1 string:a key:true bool:false send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send('f', print))"), "alloc send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send())"), "alloc send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send({a = {b = {c = 1}}, [{}] = 2}))"),
              "alloc key:a begin key:b begin key:c number:1 end end send");
}

TEST_F(TelemetryScripts, VectorsGoAsTheirTostringText)
{
    lua_pushvector3(L, 1.5f, -2.0f, 0.25f);
    lua_setglobal(L, "v3");
    lua_pushvector2(L, 4.0f, 0.5f);
    lua_setglobal(L, "v2");
    ASSERT_EQ(Run("t3, t2 = tostring(v3), tostring(v2)\n"
                  "assert(type(t3) == 'string' and t3 ~= '' and t2 ~= '' and t3 ~= t2)"),
              "");
    lua_getglobal(L, "t3");
    const std::string t3 = lua_tostring(L, -1);
    lua_getglobal(L, "t2");
    const std::string t2 = lua_tostring(L, -1);
    lua_pop(L, 2);
    EXPECT_EQ(Calls("assert(api.telemetry.Send('at', v3, 'uv', v2))"),
              "alloc key:at string:" + t3 + " key:uv string:" + t2 + " send");
    EXPECT_EQ(Calls("assert(api.telemetry.Send({at = v3}))"), "alloc key:at string:" + t3 + " send");
    // A key that is no string is named by the same text.
    EXPECT_EQ(Calls("assert(api.telemetry.Send(v3, 1))"), "alloc key:" + t3 + " number:1 send");
}

TEST_F(TelemetryScripts, ArgumentErrorsAndSelfHoldingTables)
{
    EXPECT_NE(Calls("api.telemetry.Send(1, 2, 3)").find("odd number of arguments - cannot form Key-value pairs"),
              std::string::npos);
    EXPECT_NE(Calls("api.telemetry.Send(5)").find("Single arguments must be a string or a table."), std::string::npos);
    // A table open on the nesting path is refused: nothing is sent and the message is freed.
    EXPECT_EQ(Calls("local s = {} s.me = s assert(api.telemetry.Send(s) == false)"), "alloc key:me free");
    EXPECT_EQ(Calls("local s = {x = {}} s.x.up = s assert(api.telemetry.Send('k', s) == false)"),
              "alloc key:k begin key:x begin key:up free");
    // A chain of tables deeper than the wire format nests is refused as a whole before it can
    // exhaust the native stack; one level shallower is sent.
    const char* chain = "local function chain(n) local t = {} local top = t for i = 2, n do t.d = {} t = t.d end "
                        "return top end\n";
    const std::string deep = Calls((std::string(chain) + "assert(api.telemetry.Send(chain(100000)) == false)").c_str());
    EXPECT_EQ(deep.rfind("alloc", 0), 0u);
    EXPECT_EQ(deep.find("send"), std::string::npos);
    EXPECT_NE(Calls((std::string(chain) + "assert(api.telemetry.Send(chain(128)))").c_str()).find("end send"),
              std::string::npos);
    // The same table twice side by side is no cycle.
    EXPECT_EQ(Calls("local s = {v = 1} assert(api.telemetry.Send({a = s}) and api.telemetry.Send('a', s, 'b', s))"),
              "alloc key:a begin key:v number:1 end send alloc key:a begin key:v number:1 end key:b begin key:v "
              "number:1 end send");
}
} // namespace
