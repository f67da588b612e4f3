// Request pool: active requests on one list, released ones kept on an idle list (at most 16)
// with their easy handles for reuse. A request's URL points into the endpoint table, which
// lives from start-up to teardown.
#include "Request.h"

#include "ClientSettings.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

namespace ovp::requests {
namespace {

constexpr uint32_t kMaxIdle = 16;
constexpr int kHeaderListCount = 9;
constexpr size_t kUrlCapacity = 4096;

struct Pool {
    Request* active;
    uint32_t activeCount;
    Request* idle;
    uint32_t idleCount;
    uint32_t running;
};

Pool g_pool;
curl_slist* g_headers[kHeaderListCount];
z_stream g_deflate;
bool g_deflateReady;
char* g_urls[4];
uint64_t g_urlLengths[4];
bool g_https;
AttachmentReleaseFn g_release[2];

const char* const kPaths[4] = {"/2.0/telemetry", "/2.0/user/login", "/2.0/user/auth", "/2.0/user/verify"};

voidpf ZAlloc(voidpf, uInt items, uInt size) { return Alloc(static_cast<size_t>(items) * size); }
void ZFree(voidpf, voidpf block) { Free(block); }

size_t DiscardWrite(char*, size_t size, size_t count, void*) { return size * count; }

int HeaderListIndex(uint32_t key)
{
    uint32_t type = key >> 16;
    uint32_t encoding = key & 0xFFFF;
    if (key == 0)
        return 0;
    if (encoding > 3)
        return -1;
    if (type == 1)
        return 1 + static_cast<int>(encoding);
    if (type == 4)
        return 5 + static_cast<int>(encoding);
    return -1;
}

bool BuildHeaderLists()
{
    static const char* const kExtra[kHeaderListCount][2] = {
        {"Content-Type:", nullptr},
        {"Content-Type: application/json", nullptr},
        {"Content-Type: application/json", "Content-Encoding: gzip"},
        {"Content-Type: application/json", "Content-Encoding: deflate"},
        {"Content-Type: application/json", "Content-Encoding: snappy"},
        {nullptr, nullptr},
        {"Content-Encoding: gzip", nullptr},
        {"Content-Encoding: deflate", nullptr},
        {"Content-Encoding: snappy", nullptr},
    };
    for (int i = 0; i < kHeaderListCount; ++i) {
        curl_slist* list = curl_slist_append(nullptr, "Accept: application/json");
        for (int j = 0; list && j < 2 && kExtra[i][j]; ++j) {
            curl_slist* grown = curl_slist_append(list, kExtra[i][j]);
            if (!grown) {
                curl_slist_free_all(list);
                list = nullptr;
            }
            list = grown;
        }
        if (!list)
            return false;
        g_headers[i] = list;
    }
    return true;
}

void FreeHeaderLists()
{
    for (curl_slist*& list : g_headers) {
        curl_slist_free_all(list);
        list = nullptr;
    }
}

void FreeUrls()
{
    for (int i = 0; i < 4; ++i) {
        Free(g_urls[i]);
        g_urls[i] = nullptr;
        g_urlLengths[i] = 0;
    }
}

bool BuildUrls()
{
    char base[kUrlCapacity];
    if (!ResolveApiBaseUrl(base, sizeof(base), &g_https))
        return false;
    size_t baseLength = strlen(base);
    for (int i = 0; i < 4; ++i) {
        size_t length = baseLength + strlen(kPaths[i]);
        char* url = static_cast<char*>(Alloc(length + 1));
        if (!url) {
            FreeUrls();
            return false;
        }
        memcpy(url, base, baseLength);
        memcpy(url + baseLength, kPaths[i], length - baseLength + 1);
        g_urls[i] = url;
        g_urlLengths[i] = length;
    }
    return true;
}

void RemoveFromTransferSet(Request* request)
{
    if (!(request->flags & kRequestInTransferSet))
        return;
    curl_multi_remove_handle(CurrentContext()->multi, request->easy);
    request->flags &= ~static_cast<uint32_t>(kRequestInTransferSet);
    MarkDone(request);
}

void ReleaseAttachment(Request* request)
{
    if (!request->attachment)
        return;
    void* attachment = request->attachment;
    request->attachment = nullptr;
    if (request->kind >= 0 && request->kind < 2 && g_release[request->kind])
        g_release[request->kind](attachment);
}

void FreeTexts(Request* request)
{
    FreeSecret(request->body, request->bodyLength);
    request->body = nullptr;
    request->bodyLength = 0;
    FreeSecret(request->query, request->queryLength + 1);
    request->query = nullptr;
    request->queryLength = 0;
}

void Unlink(Request*& head, Request* request)
{
    if (request->previous)
        request->previous->next = request->next;
    else
        head = request->next;
    if (request->next)
        request->next->previous = request->previous;
    request->next = request->previous = nullptr;
}

void PushFront(Request*& head, Request* request)
{
    request->previous = nullptr;
    request->next = head;
    if (head)
        head->previous = request;
    head = request;
}

void Destroy(Request* request)
{
    curl_easy_cleanup(request->easy);
    Free(request);
}

// Compresses the body with deflate when that makes it shorter; otherwise the body goes as it is
// under the header list of its content type without an encoding.
void CompressBody(Request* request)
{
    bool compressed = false;
    if (g_deflateReady && (request->flags & kRequestDeflate) && request->bodyLength > 0) {
        deflateReset(&g_deflate);
        uLong bound = deflateBound(&g_deflate, static_cast<uLong>(request->bodyLength));
        Bytef* out = static_cast<Bytef*>(Alloc(bound));
        if (out) {
            g_deflate.next_in = reinterpret_cast<Bytef*>(request->body);
            g_deflate.avail_in = static_cast<uInt>(request->bodyLength);
            g_deflate.next_out = out;
            g_deflate.avail_out = static_cast<uInt>(bound);
            int rc = deflate(&g_deflate, Z_FINISH);
            uint64_t produced = bound - g_deflate.avail_out;
            if (rc != Z_STREAM_ERROR && produced < request->bodyLength) {
                SetBody(request, reinterpret_cast<char*>(out), produced);
                compressed = true;
            } else {
                Free(out);
            }
        }
    }
    if (!compressed) {
        int index = HeaderListIndex(request->contentKey & 0xFFFF0000u);
        if (index >= 0)
            curl_easy_setopt(request->easy, CURLOPT_HTTPHEADER, g_headers[index]);
    }
}

} // namespace

bool Start()
{
    if (!BuildUrls())
        return false;
    if (!BuildHeaderLists()) {
        FreeHeaderLists();
        FreeUrls();
        return false;
    }
    memset(&g_deflate, 0, sizeof(g_deflate));
    g_deflate.zalloc = ZAlloc;
    g_deflate.zfree = ZFree;
    if (deflateInit(&g_deflate, 8) != Z_OK) {
        FreeHeaderLists();
        FreeUrls();
        return false;
    }
    g_deflateReady = true;
    return true;
}

void Stop()
{
    while (g_pool.active)
        Release(g_pool.active);
    while (g_pool.idle) {
        Request* request = g_pool.idle;
        Unlink(g_pool.idle, request);
        Destroy(request);
    }
    g_pool = Pool{};
    if (g_deflateReady)
        deflateEnd(&g_deflate);
    g_deflateReady = false;
    FreeHeaderLists();
    FreeUrls();
}

ovp_span Url(Endpoint endpoint)
{
    int i = static_cast<int>(endpoint);
    return ovp_span{g_urls[i], g_urlLengths[i]};
}

void SetAttachmentRelease(int32_t kind, AttachmentReleaseFn fn)
{
    if (kind >= 0 && kind < 2)
        g_release[kind] = fn;
}

Request* Acquire(ovp_span url)
{
    Request* request = g_pool.idle;
    if (request) {
        Unlink(g_pool.idle, request);
        --g_pool.idleCount;
    } else {
        request = static_cast<Request*>(AllocZero(sizeof(Request)));
        if (!request)
            return nullptr;
        request->easy = curl_easy_init();
        if (!request->easy) {
            Free(request);
            return nullptr;
        }
    }
    PushFront(g_pool.active, request);
    ++g_pool.activeCount;
    if (!Reset(request, url)) {
        Release(request);
        return nullptr;
    }
    return request;
}

Request* Acquire(ovp_span url, uint32_t contentKey, bool compressionAllowed)
{
    Request* request = Acquire(url);
    if (request && !SelectContentKey(request, contentKey, compressionAllowed)) {
        Release(request);
        return nullptr;
    }
    return request;
}

bool Reset(Request* request, ovp_span url)
{
    if (!request || !url.data)
        return false;
    RemoveFromTransferSet(request);
    curl_easy_reset(request->easy);
    request->completion = nullptr;
    ReleaseAttachment(request);
    FreeTexts(request);
    request->url = url;
    request->result = 0;
    request->kind = kRequestKindNone;
    request->flags = 0;
    request->status = 0;
    request->contentKey = 0;

    CURL* easy = request->easy;
    bool ok = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, g_headers[0]) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, request) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
    request->flags |= kRequestReport;
    ok = ok && curl_easy_setopt(easy, CURLOPT_URL, url.data) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardWrite) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr) == CURLE_OK;
    // A library inside a threaded host must not rely on signals; peers are verified by
    // libcurl's defaults, and redirects are never followed, so the transfer stays on the
    // configured host and scheme.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, g_https ? "https" : "http") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (const char* caFile = SettingValue(OVP_SETTING_CA_FILE))
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, caFile) == CURLE_OK;
    return ok;
}

bool SelectContentKey(Request* request, uint32_t contentKey, bool compressionAllowed)
{
    int index = HeaderListIndex(contentKey);
    if (index < 0)
        return false;
    request->contentKey = contentKey;
    if (curl_easy_setopt(request->easy, CURLOPT_HTTPHEADER, g_headers[index]) != CURLE_OK)
        return false;
    uint32_t encoding = contentKey & 0xFFFF;
    if (encoding == 1)
        request->flags |= kRequestGzip;
    if (encoding == 2)
        request->flags |= kRequestDeflate;
    if (compressionAllowed)
        request->flags |= kRequestCompressionAllowed;
    return true;
}

bool SetKind(Request* request, int32_t kind)
{
    if (request->kind != kRequestKindNone)
        return false;
    request->kind = kind;
    return true;
}

bool AddQuery(Request* request, const char* key, const char* value, uint64_t length, bool escape)
{
    char* escaped = nullptr;
    if (escape) {
        escaped = curl_easy_escape(request->easy, value ? value : "", static_cast<int>(length));
        if (!escaped)
            return false;
        value = escaped;
        length = strlen(escaped);
    }
    size_t keyLength = strlen(key);
    uint64_t oldLength = request->query ? request->queryLength : 0;
    uint64_t newLength = oldLength + (request->query ? 1 : 0) + keyLength + 1 + length;
    char* grown = static_cast<char*>(Alloc(newLength + 1));
    if (!grown) {
        curl_free(escaped);
        return false;
    }
    char* p = grown;
    if (request->query) {
        memcpy(p, request->query, oldLength);
        p += oldLength;
        *p++ = '&';
    }
    memcpy(p, key, keyLength);
    p += keyLength;
    *p++ = '=';
    if (length)
        memcpy(p, value, length);
    p += length;
    *p = 0;
    if (escaped) {
        memset(escaped, 0, strlen(escaped));
        curl_free(escaped);
    }
    FreeSecret(request->query, request->queryLength + 1);
    request->query = grown;
    request->queryLength = newLength;
    return true;
}

bool AddQueryU64(Request* request, const char* key, uint64_t value)
{
    char text[32];
    int n = snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
    return AddQuery(request, key, text, static_cast<uint64_t>(n), false);
}

bool AddQueryI64(Request* request, const char* key, int64_t value)
{
    char text[32];
    int n = snprintf(text, sizeof(text), "%lli", static_cast<long long>(value));
    return AddQuery(request, key, text, static_cast<uint64_t>(n), false);
}

void AdoptQuery(Request* request, char* query, uint64_t length)
{
    FreeSecret(request->query, request->queryLength + 1);
    request->query = query;
    request->queryLength = length;
}

bool UseQueryAsFormBody(Request* request)
{
    if (!SelectContentKey(request, kContentForm, false))
        return false;
    char* text = request->query;
    uint64_t length = text ? request->queryLength : 0;
    request->query = nullptr;
    request->queryLength = 0;
    if (!text) {
        text = static_cast<char*>(AllocZero(1));
        if (!text)
            return false;
    }
    SetBody(request, text, length);
    return true;
}

void SetBody(Request* request, char* data, uint64_t length)
{
    curl_easy_setopt(request->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(request->easy, CURLOPT_POSTFIELDS, data);
    if (request->body != data)
        FreeSecret(request->body, request->bodyLength);
    request->body = data;
    request->bodyLength = length;
}

bool Submit(Request* request)
{
    if (request->kind == kRequestKindNone)
        return false;
    if (request->query) {
        uint64_t length = request->url.length + 1 + request->queryLength;
        char* full = static_cast<char*>(Alloc(length + 1));
        if (!full)
            return false;
        memcpy(full, request->url.data, request->url.length);
        full[request->url.length] = '?';
        memcpy(full + request->url.length + 1, request->query, request->queryLength + 1);
        AdoptQuery(request, full, length);
        if (curl_easy_setopt(request->easy, CURLOPT_URL, full) != CURLE_OK)
            return false;
    }
    if ((request->flags & kRequestCompressionAllowed) && (request->flags & (kRequestDeflate | kRequestGzip)))
        CompressBody(request);
    if (!request->body) {
        // Every request is a POST, an empty one included.
        char* empty = static_cast<char*>(AllocZero(1));
        if (!empty)
            return false;
        SetBody(request, empty, 0);
    }
    if (curl_multi_add_handle(CurrentContext()->multi, request->easy) != CURLM_OK)
        return false;
    request->flags |= kRequestInTransferSet;
    request->running = true;
    ++g_pool.running;
    return true;
}

void Release(Request* request)
{
    if (!request)
        return;
    RemoveFromTransferSet(request);
    FreeSecret(request->body, request->bodyLength);
    request->body = nullptr;
    request->bodyLength = 0;
    ReleaseAttachment(request);
    FreeTexts(request);
    request->completion = nullptr;
    Unlink(g_pool.active, request);
    --g_pool.activeCount;
    if (g_pool.idleCount >= kMaxIdle) {
        Destroy(request);
        return;
    }
    PushFront(g_pool.idle, request);
    ++g_pool.idleCount;
}

bool IsFinished(const Request* request)
{
    return (request->flags & kRequestFinished) && !request->completion;
}

uint32_t RunningCount() { return g_pool.running; }

void MarkDone(Request* request)
{
    if (request->running) {
        request->running = false;
        --g_pool.running;
    }
}

uint32_t IdleCount() { return g_pool.idleCount; }

} // namespace ovp::requests
