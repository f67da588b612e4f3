// Telemetry message wrapper and the shutdown event.
#include "application/TelemetryMessage.h"

#include "application/PlatformClientLibrary.h"
#include "kestro/src/core/time/fTime.h"

namespace
{
// The platform client's own table, made by its first use: the client library opens then.
const TelemetryClientApi& TelemetryPlatformClient()
{
    // Telemetry goes out through a table of function pointers: the installed one, or the platform
    // client's when none is installed. A message wrapper holds one client handle from Create until
    // Send passes it on, ForgetHandle drops it or the destructor frees it.
    static const TelemetryClientApi s_api = [] {
        const fPlatformClientLibrary& c = fPlatformClientLibrary::Get();
        // The initialisers are positional and must follow the field order of TelemetryClientApi.
        // Several fields share a signature, so swapping msgAddKey and msgAddString, for instance,
        // would still compile.
        return TelemetryClientApi{
            c.ovp_telemetry_msg_alloc, c.ovp_telemetry_msg_add_key, c.ovp_telemetry_msg_add_string,
            c.ovp_telemetry_msg_add_number, c.ovp_telemetry_msg_begin_map, c.ovp_telemetry_msg_end_map,
            c.ovp_telemetry_msg_free, c.ovp_telemetry_send_msg, c.ovp_exit, c.ovp_telemetry_msg_add_bool,
            c.ovp_telemetry_send_msg_str,
        };
    }();
    return s_api;
}
const TelemetryClientApi* g_telemetryClient = nullptr;  // null: the platform client's

ovp_span TelemetrySpanOf(const fStringA& text)
{
    // A string without text becomes "", so the span's pointer is never null.
    return ovp_span{text.CStr() ? text.CStr() : "", text.Length()};
}
} // namespace

const TelemetryClientApi& fTelemetryClient()
{
    return g_telemetryClient ? *g_telemetryClient : TelemetryPlatformClient();
}

const TelemetryClientApi* fSetTelemetryClient(const TelemetryClientApi* api)
{
    const TelemetryClientApi* previous = g_telemetryClient;
    // Only the pointer is kept, so the table must outlive its installation. Messages look the
    // table up again on every call, so keep one table installed for a message's whole life.
    g_telemetryClient = api;
    return previous;
}

void TelemetryMessage::Create(TelemetryMessage*& out)
{
    ovp_telemetry_msg* message = fTelemetryClient().msgAlloc();
    if (out)
        out->Release();
    out = new TelemetryMessage(message);
}

bool TelemetryMessage::AddKey(const fStringA& key)
{
    return m_message && fTelemetryClient().msgAddKey(m_message, TelemetrySpanOf(key)) == 0;
}

bool TelemetryMessage::AddString(const fStringA& value)
{
    return m_message && fTelemetryClient().msgAddString(m_message, TelemetrySpanOf(value)) == 0;
}

bool TelemetryMessage::Send()
{
    if (!m_message)
        return false;
    ovp_telemetry_msg* message = m_message;
    // Cleared before the send and whatever its result, so the destructor cannot free a handle that
    // the client has taken.
    m_message = nullptr;
    return fTelemetryClient().sendMsg(message) == 0;
}

void TelemetryMessage::Release()
{
    // The object deletes itself here, so it must come from new, and a caller must not touch it
    // after giving back its last count.
    if (--m_refCount == 0)
        delete this;
}

TelemetryMessage::~TelemetryMessage()
{
    if (m_message)
        fTelemetryClient().msgFree(m_message);
}

void TelemetryGameStopped()
{
    const double runTime = static_cast<double>(fGetTimeSinceStartNs()) / 1e9;
    const TelemetryClientApi& client = fTelemetryClient();
    ovp_telemetry_msg* message = client.msgAlloc();
    // Span lengths leave out the terminator: "type" is 4.
    client.msgAddKey(message, ovp_span{"type", 4});
    client.msgAddString(message, ovp_span{"game_stopped", 12});
    client.msgAddKey(message, ovp_span{"run_time", 8});
    client.msgAddNumber(message, runTime);
    client.sendMsg(message);
    client.exit(5000);
}
