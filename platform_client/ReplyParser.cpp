// Reply parsers over yajl callbacks; a key is looked at only directly inside the top object,
// and every value (a nested container included) disarms the field the last key armed.
#include "ReplyParser.h"

#include "ClientMemory.h"

#include <string.h>

namespace ovp {
namespace {

constexpr int kErrorCodeSlot = 100;

void* YajlMalloc(void*, size_t size) { return Alloc(size); }
void* YajlRealloc(void*, void* block, size_t size) { return Realloc(block, size); }
void YajlFree(void*, void* block) { Free(block); }

bool KeyIs(const unsigned char* key, size_t length, const char* name)
{
    return strlen(name) == length && memcmp(key, name, length) == 0;
}

} // namespace

const yajl_callbacks ReplyParser::kCallbacks = {
    OnNull, OnBoolean, OnInteger, OnDouble, nullptr, OnString,
    OnStartMap, OnMapKey, OnEndMap, OnStartArray, OnEndArray,
};

bool ReplyParser::Begin(int endpoint, bool success)
{
    Clear();
    static yajl_alloc_funcs allocFuncs = {YajlMalloc, YajlRealloc, YajlFree, nullptr};
    m_handle = yajl_alloc(&kCallbacks, &allocFuncs, this);
    if (!m_handle)
        return false;
    m_endpoint = endpoint;
    m_kind = success ? ReplyKind::Success : ReplyKind::Error;
    return true;
}

bool ReplyParser::Feed(const char* data, uint64_t length)
{
    if (!m_handle)
        return false;
    return yajl_parse(m_handle, reinterpret_cast<const unsigned char*>(data), length) == yajl_status_ok;
}

void ReplyParser::Clear()
{
    if (m_handle)
        yajl_free(m_handle);
    m_handle = nullptr;
    for (ovp_span& field : m_fields)
        FreeSecretSpan(field);
    m_kind = ReplyKind::None;
    m_endpoint = 0;
    m_armed = -1;
    m_objectDepth = 0;
    m_arrayDepth = 0;
    m_hasErrorCode = false;
    m_errorCode = 0;
}

ovp_span ReplyParser::TakeField(int index)
{
    ovp_span field = m_fields[index];
    m_fields[index] = EmptySpan();
    return field;
}

int ReplyParser::OnNull(void* ctx)
{
    static_cast<ReplyParser*>(ctx)->m_armed = -1;
    return 1;
}

int ReplyParser::OnBoolean(void* ctx, int)
{
    static_cast<ReplyParser*>(ctx)->m_armed = -1;
    return 1;
}

int ReplyParser::OnInteger(void* ctx, long long value)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    if (self->m_armed == kErrorCodeSlot) {
        self->m_errorCode = static_cast<int32_t>(value);
        self->m_hasErrorCode = true;
    }
    self->m_armed = -1;
    return 1;
}

int ReplyParser::OnDouble(void* ctx, double)
{
    static_cast<ReplyParser*>(ctx)->m_armed = -1;
    return 1;
}

int ReplyParser::OnString(void* ctx, const unsigned char* text, size_t length)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    int slot = self->m_armed;
    self->m_armed = -1;
    if (slot < 0 || slot >= kFieldCount)
        return 1;
    ovp_span& field = self->m_fields[slot];
    FreeSecretSpan(field);
    if (!CopySpan(field, reinterpret_cast<const char*>(text), length))
        return 0;
    return 1;
}

int ReplyParser::OnStartMap(void* ctx)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    ++self->m_objectDepth;
    self->m_armed = -1;
    return 1;
}

int ReplyParser::OnMapKey(void* ctx, const unsigned char* key, size_t length)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    self->m_armed = -1;
    if (self->m_objectDepth != 1 || self->m_arrayDepth != 0)
        return 1;
    if (self->m_kind == ReplyKind::Error) {
        if (KeyIs(key, length, "errorCode"))
            self->m_armed = kErrorCodeSlot;
        else if (KeyIs(key, length, "message"))
            self->m_armed = 0;
        return 1;
    }
    switch (self->m_endpoint) {
    case 1:
        if (KeyIs(key, length, "authToken"))
            self->m_armed = 0;
        else if (KeyIs(key, length, "registeredName"))
            self->m_armed = 1;
        break;
    case 2:
        if (KeyIs(key, length, "encCode"))
            self->m_armed = 0;
        else if (KeyIs(key, length, "dbgPlainCode"))
            self->m_armed = 1;
        break;
    case 3:
        if (KeyIs(key, length, "machineToken"))
            self->m_armed = 0;
        break;
    default:
        break;
    }
    return 1;
}

int ReplyParser::OnEndMap(void* ctx)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    --self->m_objectDepth;
    self->m_armed = -1;
    return 1;
}

int ReplyParser::OnStartArray(void* ctx)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    ++self->m_arrayDepth;
    self->m_armed = -1;
    return 1;
}

int ReplyParser::OnEndArray(void* ctx)
{
    ReplyParser* self = static_cast<ReplyParser*>(ctx);
    --self->m_arrayDepth;
    self->m_armed = -1;
    return 1;
}

} // namespace ovp
