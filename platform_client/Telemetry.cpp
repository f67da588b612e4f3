// Telemetry messages and the DataBatcher. Invariant: the batch data always starts with the
// prefix and every event in it is followed by the separator; the suffix is added on flush.
#include "Telemetry.h"

#include "ClientContext.h"
#include "Request.h"
#include "User.h"

#include <math.h>
#include <mbedtls/base64.h>
#include <stdio.h>
#include <string.h>
#include <yajl/yajl_gen.h>

namespace ovp::telemetry {
namespace {

constexpr char kSeparator[] = ",";
constexpr char kSuffix[] = "{}]}";
constexpr uint64_t kSeparatorLength = 1;
constexpr uint64_t kSuffixLength = 4;

enum EventType : int { kEventString = 0, kEventId = 1, kEventMap = 2, kEventKeyValue = 3 };

struct DataBatcher {
    uint64_t prefixLength;
    uint64_t used;
    uint64_t capacity;
    char data[kBatchCapacity];
};

struct QueuedBatch {
    QueuedBatch* next;
    char* query;
    uint64_t queryLength;
    char* body;
    uint64_t bodyLength;
};

// All guarded by the critical section.
bool g_open;
DataBatcher* g_batcher;
int64_t g_lastFlush;
ovp_user* g_sessionUser;
QueuedBatch* g_queueHead;
QueuedBatch* g_queueTail;

void* GenMalloc(void*, size_t size) { return Alloc(size); }
void* GenRealloc(void*, void* block, size_t size) { return Realloc(block, size); }
void GenFree(void*, void* block) { Free(block); }

yajl_gen NewGenerator()
{
    static yajl_alloc_funcs funcs = {GenMalloc, GenRealloc, GenFree, nullptr};
    yajl_gen gen = yajl_gen_alloc(&funcs);
    if (gen)
        yajl_gen_config(gen, yajl_gen_beautify, 0);
    return gen;
}

int32_t MapStatus(yajl_gen_status status)
{
    switch (status) {
    case yajl_gen_status_ok:
    case yajl_gen_generation_complete: return OVP_OK;
    case yajl_gen_keys_must_be_strings:
    case yajl_max_depth_exceeded:
    case yajl_gen_in_error_state: return OVP_INVALID_OP;
    case yajl_gen_invalid_number: return OVP_BAD_PARAM;
    default: return OVP_UNKNOWN;
    }
}

yajl_gen_status GenText(yajl_gen gen, const char* text)
{
    return yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(text), strlen(text));
}

yajl_gen_status GenSpan(yajl_gen gen, ovp_span span)
{
    static const unsigned char kEmpty[1] = {0};
    const unsigned char* data = span.data ? reinterpret_cast<const unsigned char*>(span.data) : kEmpty;
    return yajl_gen_string(gen, data, span.data ? span.length : 0);
}

// Opens the event object with its time and type.
bool StartEvent(yajl_gen gen, int type)
{
    return yajl_gen_map_open(gen) == yajl_gen_status_ok && GenText(gen, "ts") == yajl_gen_status_ok &&
           yajl_gen_integer(gen, WallSeconds()) == yajl_gen_status_ok &&
           GenText(gen, "ty") == yajl_gen_status_ok && yajl_gen_integer(gen, type) == yajl_gen_status_ok;
}

bool IsOpen(const ovp_telemetry_msg* msg)
{
    return g_open && msg;
}

yajl_gen Gen(ovp_telemetry_msg* msg) { return reinterpret_cast<yajl_gen>(msg); }

bool AppendQuery(char* out, uint64_t capacity, uint64_t* length, const char* key, const char* value,
                 uint64_t valueLength, bool escape)
{
    char* escaped = nullptr;
    if (escape) {
        escaped = curl_easy_escape(nullptr, value ? value : "", static_cast<int>(valueLength));
        if (!escaped)
            return false;
        value = escaped;
        valueLength = strlen(escaped);
    }
    uint64_t keyLength = strlen(key);
    uint64_t need = (*length ? 1 : 0) + keyLength + 1 + valueLength;
    bool ok = *length + need < capacity;
    if (ok) {
        char* p = out + *length;
        if (*length)
            *p++ = '&';
        memcpy(p, key, keyLength);
        p += keyLength;
        *p++ = '=';
        if (valueLength)
            memcpy(p, value, valueLength);
        p += valueLength;
        *p = 0;
        *length += need;
    }
    if (escaped) {
        memset(escaped, 0, strlen(escaped));
        curl_free(escaped);
    }
    return ok;
}

// The query of a batch: gameId, authToken, machineToken, machineId, fTime.
char* BuildQuery(uint64_t* length)
{
    const ovp_user* user = g_sessionUser;
    uint64_t capacity = 3 * (user->sessionKey.length + user->deviceKey.length + 16) + 160;
    char* query = static_cast<char*>(Alloc(capacity));
    if (!query)
        return nullptr;
    *length = 0;
    char number[32];
    int n = snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(CurrentContext()->appId));
    bool ok = AppendQuery(query, capacity, length, "gameId", number, static_cast<uint64_t>(n), false);
    ok = ok && AppendQuery(query, capacity, length, "authToken", user->sessionKey.data, user->sessionKey.length, true);
    ok = ok && AppendQuery(query, capacity, length, "machineToken", user->deviceKey.data, user->deviceKey.length, true);
    ovp_span fingerprint = ovp_get_device_fingerprint();
    ok = ok && AppendQuery(query, capacity, length, "machineId", fingerprint.data, fingerprint.length, true);
    n = snprintf(number, sizeof(number), "%lli", static_cast<long long>(WallSeconds()));
    ok = ok && AppendQuery(query, capacity, length, "fTime", number, static_cast<uint64_t>(n), false);
    if (!ok) {
        FreeSecret(query, capacity);
        return nullptr;
    }
    return query;
}

void FreeQueued(QueuedBatch* batch)
{
    FreeSecret(batch->query, batch->queryLength + 1);
    Free(batch->body);
    Free(batch);
}

// Appends the generated event; frees the generator in every case.
int32_t Append(yajl_gen gen)
{
    int32_t status = OVP_OK;
    const unsigned char* text = nullptr;
    size_t length = 0;
    if (!g_sessionUser) {
        status = OVP_INVALID_OP;
    } else if (yajl_gen_get_buf(gen, &text, &length) != yajl_gen_status_ok) {
        status = OVP_UNKNOWN;
    } else {
        auto fits = [&] { return g_batcher->capacity - g_batcher->used >= length + kSeparatorLength + kSuffixLength; };
        if (!fits())
            Flush();
        if (fits()) {
            memcpy(g_batcher->data + g_batcher->used, text, length);
            memcpy(g_batcher->data + g_batcher->used + length, kSeparator, kSeparatorLength);
            g_batcher->used += length + kSeparatorLength;
        } else {
            status = OVP_BAD_PARAM;
        }
    }
    yajl_gen_free(gen);
    return status;
}

// One-call events: the builder fills the members behind "ts" and "ty".
template <typename Members>
int32_t SendWhole(int type, Members members)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    yajl_gen gen = NewGenerator();
    if (!gen)
        return OVP_NO_MEM;
    if (!StartEvent(gen, type) || !members(gen) || yajl_gen_map_close(gen) != yajl_gen_status_ok) {
        yajl_gen_free(gen);
        return OVP_NO_MEM;
    }
    return Append(gen);
}

} // namespace

bool Start(uint64_t appId, ovp_span appVersion)
{
    CriticalSectionLock lock;
    yajl_gen gen = NewGenerator();
    if (!gen)
        return false;
    bool ok = yajl_gen_map_open(gen) == yajl_gen_status_ok && GenText(gen, "app") == yajl_gen_status_ok &&
              yajl_gen_integer(gen, static_cast<long long>(appId)) == yajl_gen_status_ok &&
              GenText(gen, "av") == yajl_gen_status_ok && GenSpan(gen, appVersion) == yajl_gen_status_ok &&
              GenText(gen, "fv") == yajl_gen_status_ok && GenText(gen, "1.0.0") == yajl_gen_status_ok &&
              GenText(gen, "evs") == yajl_gen_status_ok && yajl_gen_array_open(gen) == yajl_gen_status_ok;
    const unsigned char* prefix = nullptr;
    size_t prefixLength = 0;
    ok = ok && yajl_gen_get_buf(gen, &prefix, &prefixLength) == yajl_gen_status_ok;
    // The prefix must leave room for the separator and suffix of at least the closing object.
    ok = ok && prefixLength + kSeparatorLength + kSuffixLength < kBatchCapacity;
    if (ok) {
        g_batcher = static_cast<DataBatcher*>(Alloc(sizeof(DataBatcher)));
        ok = g_batcher != nullptr;
    }
    if (ok) {
        g_batcher->prefixLength = prefixLength;
        g_batcher->used = prefixLength;
        g_batcher->capacity = kBatchCapacity;
        memcpy(g_batcher->data, prefix, prefixLength);
        g_lastFlush = WallSeconds();
        g_open = true;
    }
    yajl_gen_free(gen);
    return ok;
}

void Stop()
{
    CriticalSectionLock lock;
    g_open = false;
    Free(g_batcher);
    g_batcher = nullptr;
    while (g_queueHead) {
        QueuedBatch* next = g_queueHead->next;
        FreeQueued(g_queueHead);
        g_queueHead = next;
    }
    g_queueTail = nullptr;
    if (g_sessionUser)
        FreeUser(g_sessionUser);
    g_sessionUser = nullptr;
}

void Flush()
{
    CriticalSectionLock lock;
    if (!g_open)
        return;
    g_lastFlush = WallSeconds();
    if (g_batcher->used == g_batcher->prefixLength || !g_sessionUser)
        return;
    QueuedBatch* batch = static_cast<QueuedBatch*>(AllocZero(sizeof(QueuedBatch)));
    if (!batch)
        return;
    batch->query = BuildQuery(&batch->queryLength);
    if (!batch->query) {
        Free(batch);
        return;
    }
    batch->bodyLength = g_batcher->used + kSuffixLength;
    batch->body = static_cast<char*>(Alloc(batch->bodyLength));
    if (!batch->body) {
        FreeQueued(batch);
        return;
    }
    memcpy(batch->body, g_batcher->data, g_batcher->used);
    memcpy(batch->body + g_batcher->used, kSuffix, kSuffixLength);
    g_batcher->used = g_batcher->prefixLength;
    if (g_queueTail)
        g_queueTail->next = batch;
    else
        g_queueHead = batch;
    g_queueTail = batch;
}

void FlushIfDue()
{
    CriticalSectionLock lock;
    if (!g_open)
        return;
    // Unsigned on purpose: a clock set back counts as a long wait.
    uint32_t elapsed = static_cast<uint32_t>(WallSeconds() - g_lastFlush);
    if (elapsed > kFlushIntervalSeconds)
        Flush();
}

void SubmitQueued()
{
    QueuedBatch* batch;
    {
        CriticalSectionLock lock;
        batch = g_queueHead;
        g_queueHead = g_queueTail = nullptr;
    }
    while (batch) {
        QueuedBatch* next = batch->next;
        Request* request = requests::Acquire(requests::Url(Endpoint::Telemetry), kContentJson, false);
        if (request) {
            requests::SetKind(request, kRequestKindTelemetry);
            request->flags &= ~static_cast<uint32_t>(kRequestReport);
            requests::AdoptQuery(request, batch->query, batch->queryLength);
            requests::SetBody(request, batch->body, batch->bodyLength);
            batch->query = nullptr;
            batch->body = nullptr;
            // A failed submission loses the batch: telemetry is fire and forget.
            if (!requests::Submit(request))
                requests::Release(request);
        }
        FreeQueued(batch);
        batch = next;
    }
}

void ForgetSessionUser(const ovp_user* user)
{
    CriticalSectionLock lock;
    if (g_sessionUser == user)
        g_sessionUser = nullptr;
}

} // namespace ovp::telemetry

using namespace ovp;
using namespace ovp::telemetry;

extern "C" {

OVP_API ovp_telemetry_msg* ovp_telemetry_msg_alloc(void)
{
    CriticalSectionLock lock;
    if (!g_open)
        return nullptr;
    yajl_gen gen = NewGenerator();
    if (!gen)
        return nullptr;
    if (!StartEvent(gen, kEventMap) || GenText(gen, "ev") != yajl_gen_status_ok ||
        yajl_gen_map_open(gen) != yajl_gen_status_ok) {
        yajl_gen_free(gen);
        return nullptr;
    }
    return reinterpret_cast<ovp_telemetry_msg*>(gen);
}

OVP_API int32_t ovp_telemetry_msg_add_string(ovp_telemetry_msg* msg, ovp_span text)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(GenSpan(Gen(msg), text));
}

OVP_API int32_t ovp_telemetry_msg_add_key(ovp_telemetry_msg* msg, ovp_span key)
{
    return ovp_telemetry_msg_add_string(msg, key);
}

OVP_API int32_t ovp_telemetry_msg_add_number(ovp_telemetry_msg* msg, double value)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_double(Gen(msg), value));
}

OVP_API int32_t ovp_telemetry_msg_add_bool(ovp_telemetry_msg* msg, uint32_t value)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_bool(Gen(msg), (value & 0xFF) != 0));
}

OVP_API int32_t ovp_telemetry_msg_add_binary(ovp_telemetry_msg* msg, const void* data, uint64_t length)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    size_t needed = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (mbedtls_base64_encode(nullptr, 0, &needed, bytes, length) != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL)
        return OVP_UNKNOWN;
    unsigned char* text = static_cast<unsigned char*>(Alloc(needed));
    if (!text)
        return OVP_NO_MEM;
    size_t written = 0;
    int32_t status = OVP_UNKNOWN;
    if (mbedtls_base64_encode(text, needed, &written, bytes, length) == 0)
        status = ovp_telemetry_msg_add_string(msg, ovp_span{reinterpret_cast<const char*>(text), written});
    Free(text);
    return status;
}

OVP_API int32_t ovp_telemetry_msg_begin_map(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_map_open(Gen(msg)));
}

OVP_API int32_t ovp_telemetry_msg_end_map(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_map_close(Gen(msg)));
}

OVP_API int32_t ovp_telemetry_msg_begin_array(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_array_open(Gen(msg)));
}

OVP_API int32_t ovp_telemetry_msg_end_array(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (!msg)
        return OVP_BAD_HANDLE;
    return MapStatus(yajl_gen_array_close(Gen(msg)));
}

OVP_API uint32_t ovp_telemetry_msg_get_size(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!IsOpen(msg))
        return 0;
    const unsigned char* text = nullptr;
    size_t length = 0;
    if (yajl_gen_get_buf(Gen(msg), &text, &length) != yajl_gen_status_ok)
        return 0;
    return static_cast<uint32_t>(length);
}

// An unsent message is freed even after shutdown: its blocks came from the allocator that
// stays installed, and dropping it would leak them.
OVP_API void ovp_telemetry_msg_free(ovp_telemetry_msg* msg)
{
    if (msg)
        yajl_gen_free(Gen(msg));
}

OVP_API int32_t ovp_telemetry_send_msg(ovp_telemetry_msg* msg)
{
    CriticalSectionLock lock;
    if (!g_open) {
        ovp_telemetry_msg_free(msg);
        return OVP_INVALID_OP;
    }
    if (!msg)
        return OVP_BAD_HANDLE;
    yajl_gen gen = Gen(msg);
    yajl_gen_status status = yajl_gen_map_close(gen);
    if (status == yajl_gen_status_ok)
        status = yajl_gen_map_close(gen);
    if (status != yajl_gen_status_ok && status != yajl_gen_generation_complete) {
        yajl_gen_free(gen);
        return MapStatus(status);
    }
    return Append(gen);
}

OVP_API int32_t ovp_telemetry_send_msg_str(ovp_span text)
{
    return SendWhole(kEventString, [&](yajl_gen gen) {
        return GenText(gen, "ev") == yajl_gen_status_ok && GenSpan(gen, text) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_send_msg_id(int32_t id)
{
    return SendWhole(kEventId, [&](yajl_gen gen) {
        return GenText(gen, "ev") == yajl_gen_status_ok && yajl_gen_integer(gen, id) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_send_msg_kv_bool(ovp_span key, int32_t value)
{
    return SendWhole(kEventKeyValue, [&](yajl_gen gen) {
        return GenText(gen, "k") == yajl_gen_status_ok && GenSpan(gen, key) == yajl_gen_status_ok &&
               GenText(gen, "v") == yajl_gen_status_ok && yajl_gen_bool(gen, value != 0) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_send_msg_kv_i32(ovp_span key, int32_t value)
{
    return SendWhole(kEventKeyValue, [&](yajl_gen gen) {
        return GenText(gen, "k") == yajl_gen_status_ok && GenSpan(gen, key) == yajl_gen_status_ok &&
               GenText(gen, "v") == yajl_gen_status_ok && yajl_gen_integer(gen, value) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_send_msg_kv_f64(ovp_span key, double value)
{
    return SendWhole(kEventKeyValue, [&](yajl_gen gen) {
        return GenText(gen, "k") == yajl_gen_status_ok && GenSpan(gen, key) == yajl_gen_status_ok &&
               GenText(gen, "v") == yajl_gen_status_ok && yajl_gen_double(gen, value) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_send_msg_kv_str(ovp_span key, ovp_span value)
{
    return SendWhole(kEventKeyValue, [&](yajl_gen gen) {
        return GenText(gen, "k") == yajl_gen_status_ok && GenSpan(gen, key) == yajl_gen_status_ok &&
               GenText(gen, "v") == yajl_gen_status_ok && GenSpan(gen, value) == yajl_gen_status_ok;
    });
}

OVP_API int32_t ovp_telemetry_get_max_msg_size(void) { return -1; }
OVP_API int32_t ovp_telemetry_get_max_binary_size(void) { return -1; }

OVP_API int32_t ovp_telemetry_set_session_user(ovp_user* user)
{
    CriticalSectionLock lock;
    if (!g_open)
        return OVP_INVALID_OP;
    if (g_sessionUser && g_sessionUser != user)
        FreeUser(g_sessionUser);
    g_sessionUser = user;
    return OVP_OK;
}

} // extern "C"
