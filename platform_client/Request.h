// The request layer: reusable POST requests over libcurl easy handles in the transfer set, the
// nine fixed header lists, query strings and form bodies, and optional deflate of bodies.
// Only the pumping thread touches requests.
#pragma once
#include "ClientContext.h"

namespace ovp {

enum class Endpoint : int { Telemetry = 0, Login = 1, Auth = 2, Verify = 3 };

enum RequestFlags : uint32_t {
    kRequestReport = 1,
    kRequestDeflate = 2,
    kRequestGzip = 4,
    kRequestInTransferSet = 8,
    kRequestFinished = 16,
    kRequestCompressionAllowed = 32,
};

enum RequestKind : int32_t { kRequestKindNone = 0, kRequestKindLogin = 1, kRequestKindTelemetry = -2 };

constexpr uint32_t kContentJson = 0x10000;
constexpr uint32_t kContentForm = 0x40000;

struct Request;
using CompletionFn = int32_t (*)(Request*);
using AttachmentReleaseFn = void (*)(void*);

struct Request {
    Request* next;
    Request* previous;
    CURL* easy;
    CompletionFn completion;
    void* attachment;
    char* body;
    uint64_t bodyLength;
    ovp_span url;
    char* query; // the query text before submission, the whole URL after it
    uint64_t queryLength;
    int32_t result;
    int32_t kind;
    uint32_t flags;
    int32_t status;
    uint32_t contentKey;
    bool running; // submitted and not yet reported done by the transfer set
};

namespace requests {

// Start-up: endpoints from the base URL, header lists, deflate stream. Stop frees them after
// releasing every request.
bool Start();
void Stop();

ovp_span Url(Endpoint endpoint);
void SetAttachmentRelease(int32_t kind, AttachmentReleaseFn fn);

Request* Acquire(ovp_span url);
Request* Acquire(ovp_span url, uint32_t contentKey, bool compressionAllowed);
bool Reset(Request* request, ovp_span url);
bool SelectContentKey(Request* request, uint32_t contentKey, bool compressionAllowed);
bool SetKind(Request* request, int32_t kind);

bool AddQuery(Request* request, const char* key, const char* value, uint64_t length, bool escape);
bool AddQueryU64(Request* request, const char* key, uint64_t value);
bool AddQueryI64(Request* request, const char* key, int64_t value);
// Takes an already built query text (owned) as the request's query.
void AdoptQuery(Request* request, char* query, uint64_t length);
bool UseQueryAsFormBody(Request* request);
// Takes ownership of the block.
void SetBody(Request* request, char* data, uint64_t length);
bool Submit(Request* request);
void Release(Request* request);

bool IsFinished(const Request* request);
// Requests submitted and not yet done; what the pump reports as running.
uint32_t RunningCount();
void MarkDone(Request* request);

uint32_t IdleCount();

} // namespace requests
} // namespace ovp
