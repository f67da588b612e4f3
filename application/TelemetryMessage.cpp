// Telemetry message wrapper and the shutdown event.
#include "application/TelemetryMessage.h"

#include "kestro/src/core/time/fTime.h"

#include <ovp/ovp.h>

namespace
{
const TelemetryClientApi kTelemetryPlatformClient = {
    &ovp_telemetry_msg_alloc, &ovp_telemetry_msg_add_key, &ovp_telemetry_msg_add_string,
    &ovp_telemetry_msg_add_number, &ovp_telemetry_msg_begin_map, &ovp_telemetry_msg_end_map,
    &ovp_telemetry_msg_free, &ovp_telemetry_send_msg, &ovp_exit, &ovp_telemetry_msg_add_bool,
    &ovp_telemetry_send_msg_str,
};
const TelemetryClientApi* g_telemetryClient = &kTelemetryPlatformClient;

ovp_span TelemetrySpanOf(const fStringA& text)
{
    return ovp_span{text.CStr() ? text.CStr() : "", text.Length()};
}
} // namespace

const TelemetryClientApi& fTelemetryClient() { return *g_telemetryClient; }

const TelemetryClientApi* fSetTelemetryClient(const TelemetryClientApi* api)
{
    const TelemetryClientApi* previous = g_telemetryClient;
    g_telemetryClient = api ? api : &kTelemetryPlatformClient;
    return previous;
}

void TelemetryMessage::Create(TelemetryMessage*& out)
{
    ovp_telemetry_msg* message = g_telemetryClient->msgAlloc();
    if (out)
        out->Release();
    out = new TelemetryMessage(message);
}

bool TelemetryMessage::AddKey(const fStringA& key)
{
    return m_message && g_telemetryClient->msgAddKey(m_message, TelemetrySpanOf(key)) == 0;
}

bool TelemetryMessage::AddString(const fStringA& value)
{
    return m_message && g_telemetryClient->msgAddString(m_message, TelemetrySpanOf(value)) == 0;
}

bool TelemetryMessage::Send()
{
    if (!m_message)
        return false;
    ovp_telemetry_msg* message = m_message;
    m_message = nullptr;
    return g_telemetryClient->sendMsg(message) == 0;
}

void TelemetryMessage::Release()
{
    if (--m_refCount == 0)
        delete this;
}

TelemetryMessage::~TelemetryMessage()
{
    if (m_message)
        g_telemetryClient->msgFree(m_message);
}

void TelemetryGameStopped()
{
    const double runTime = static_cast<double>(fGetTimeSinceStartNs()) / 1e9;
    const TelemetryClientApi& client = *g_telemetryClient;
    ovp_telemetry_msg* message = client.msgAlloc();
    client.msgAddKey(message, ovp_span{"type", 4});
    client.msgAddString(message, ovp_span{"game_stopped", 12});
    client.msgAddKey(message, ovp_span{"run_time", 8});
    client.msgAddNumber(message, runTime);
    client.sendMsg(message);
    client.exit(5000);
}
