// Streaming reader of the platform's JSON replies: picks the success parser of an endpoint for
// status 200 and the error parser otherwise, and collects only top-level fields (object depth
// 1, array depth 0). What has been read when the stream stops is the result.
#pragma once
#include "ovp/ovp.h"

#include <yajl/yajl_parse.h>

namespace ovp {

enum class ReplyKind : int { None = 0, Success = 1, Error = 2 };

class ReplyParser {
public:
    // Field slots: login {authToken, registeredName}; auth {encCode, dbgPlainCode};
    // verify {machineToken}; error {message}.
    static constexpr int kFieldCount = 2;

    // endpoint: the value of Endpoint (1 login, 2 auth, 3 verify; others have no success fields).
    bool Begin(int endpoint, bool success);
    // False on a parse error or a failed copy: the reply is then refused.
    bool Feed(const char* data, uint64_t length);
    void Clear();

    ReplyKind Kind() const { return m_kind; }
    ovp_span Field(int index) const { return m_fields[index]; }
    // Moves a field out; the caller owns the span afterwards.
    ovp_span TakeField(int index);
    bool HasErrorCode() const { return m_hasErrorCode; }
    int32_t ErrorCode() const { return m_errorCode; }

private:
    static int OnNull(void* ctx);
    static int OnBoolean(void* ctx, int);
    static int OnInteger(void* ctx, long long value);
    static int OnDouble(void* ctx, double);
    static int OnString(void* ctx, const unsigned char* text, size_t length);
    static int OnStartMap(void* ctx);
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length);
    static int OnEndMap(void* ctx);
    static int OnStartArray(void* ctx);
    static int OnEndArray(void* ctx);
    static const yajl_callbacks kCallbacks;

    yajl_handle m_handle = nullptr;
    ReplyKind m_kind = ReplyKind::None;
    int m_endpoint = 0;
    int m_armed = -1; // field slot armed by the last key, kErrorCodeSlot, or -1
    int m_objectDepth = 0;
    int m_arrayDepth = 0;
    bool m_hasErrorCode = false;
    int32_t m_errorCode = 0;
    ovp_span m_fields[kFieldCount] = {};
};

} // namespace ovp
