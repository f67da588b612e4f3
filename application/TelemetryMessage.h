// The shell's telemetry: a counted wrapper around one platform-client telemetry message, and the
// "game_stopped" event that the application's stop sends before it closes the platform client.
// The platform client's functions are reached through one table, so that tests can watch the
// calls; the default table is the platform client itself.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct ovp_telemetry_msg;
struct ovp_span;

struct TelemetryClientApi
{
    ovp_telemetry_msg* (*msgAlloc)();
    int32_t (*msgAddKey)(ovp_telemetry_msg* msg, ovp_span key);
    int32_t (*msgAddString)(ovp_telemetry_msg* msg, ovp_span text);
    int32_t (*msgAddNumber)(ovp_telemetry_msg* msg, double value);
    int32_t (*msgBeginMap)(ovp_telemetry_msg* msg);
    int32_t (*msgEndMap)(ovp_telemetry_msg* msg);
    void (*msgFree)(ovp_telemetry_msg* msg);
    int32_t (*sendMsg)(ovp_telemetry_msg* msg);
    int32_t (*exit)(uint32_t budgetMs);
    // Used by the script class; a table that leaves them null refuses those calls.
    int32_t (*msgAddBool)(ovp_telemetry_msg* msg, uint32_t value);
    int32_t (*sendMsgStr)(ovp_span text);
};

// The table in use; installing null restores the platform client's. Returns the previous one
// (null for the platform client's, whose library opens only when its table is first used).
const TelemetryClientApi& fTelemetryClient();
const TelemetryClientApi* fSetTelemetryClient(const TelemetryClientApi* api);

// One message, used by one thread (the count is plain). Created with a count of 1 for its
// creator; the last release frees a message that was never sent.
class TelemetryMessage
{
public:
    // `out` is released first, then holds the new message (also when the client gave no handle).
    static void Create(TelemetryMessage*& out);

    bool AddKey(const fStringA& key);
    bool AddString(const fStringA& value);
    // Hands the message to the client, which frees it; a second send answers false.
    bool Send();

    void AddRef() { ++m_refCount; }
    void Release();
    int32_t RefCount() const { return m_refCount; }

    // For callers with structured values; a caller that sends the handle itself clears it.
    ovp_telemetry_msg* Handle() const { return m_message; }
    void ForgetHandle() { m_message = nullptr; }

    virtual ~TelemetryMessage();

private:
    explicit TelemetryMessage(ovp_telemetry_msg* message) : m_message(message) {}

    int32_t m_refCount = 1;
    ovp_telemetry_msg* m_message;
};

// Sends {"type": "game_stopped", "run_time": seconds since the engine clock started}, then
// closes the platform client, which flushes pending telemetry for at most 5000 ms.
void TelemetryGameStopped();
