// Start-up and shutdown of the platform client, its status texts, log channel levels, clock and
// critical section. Start-up undoes every completed step on failure, so ovp_init may be retried.
#include "ClientContext.h"

#include "ClientSettings.h"
#include "DeviceIdentity.h"
#include "IoPump.h"
#include "Request.h"
#include "Telemetry.h"
#include "UserRecordStore.h"

#include <atomic>
#include <pthread.h>
#include <string.h>
#include <time.h>

namespace ovp {
namespace {

std::atomic<Context*> g_context{nullptr};
pthread_mutex_t g_criticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
char g_fingerprint[17];
// How the last ovp_init came by its per-user device id (DeviceIdOrigin).
std::atomic<int32_t> g_deviceIdOrigin{0};
ovp_clock_fn g_clockFn;
void* g_clockUser;

// Log channels: the library keeps their names and levels and writes no text.
struct LogChannel {
    LogChannel* next;
    LogChannel* previous;
    std::atomic<int32_t>* level;
    const char* name;
};

std::atomic<int32_t> g_globalLevel{30};
std::atomic<int32_t> g_moduleLevels[9] = {30, 30, 30, 30, 30, 30, 30, 30, 30};
LogChannel g_channels[10] = {
    {&g_channels[1], nullptr, &g_globalLevel, "Global"},
    {&g_channels[2], &g_channels[0], &g_moduleLevels[0], "CurlUtils"},
    {&g_channels[3], &g_channels[1], &g_moduleLevels[1], "\"Config\""},
    {&g_channels[4], &g_channels[2], &g_moduleLevels[2], "Context"},
    {&g_channels[5], &g_channels[3], &g_moduleLevels[3], "DataBatcher"},
    {&g_channels[6], &g_channels[4], &g_moduleLevels[4], "Request"},
    {&g_channels[7], &g_channels[5], &g_moduleLevels[5], "Telemetry"},
    {&g_channels[8], &g_channels[6], &g_moduleLevels[6], "User"},
    {&g_channels[9], &g_channels[7], &g_moduleLevels[7], "DeviceUUID"},
    {nullptr, &g_channels[8], &g_moduleLevels[8], "\"Random\""},
};

void* CurlMalloc(size_t size) { return Alloc(size); }
void CurlFree(void* block) { Free(block); }
void* CurlRealloc(void* block, size_t size) { return Realloc(block, size); }
char* CurlStrdup(const char* text)
{
    size_t length = strlen(text);
    char* copy = static_cast<char*>(Alloc(length + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}
void* CurlCalloc(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size)
        return nullptr;
    return AllocZero(count * size);
}

void FreeContext(Context* context)
{
    Free(const_cast<char*>(context->appVersion.data));
    Free(context);
}

void Teardown()
{
    Context* context = CurrentContext();
    requests::Stop();
    curl_multi_cleanup(context->multi);
    context->multi = nullptr;
    ForgetIoCallbacks();
    curl_global_cleanup();
    records::Stop();
    telemetry::Stop();
    g_context.store(nullptr, std::memory_order_release);
    FreeContext(context);
}

} // namespace

Context* CurrentContext() { return g_context.load(std::memory_order_acquire); }

void EnterCriticalSection() { pthread_mutex_lock(&g_criticalSection); }
void LeaveCriticalSection() { pthread_mutex_unlock(&g_criticalSection); }

int64_t WallSeconds()
{
    if (g_clockFn)
        return g_clockFn(g_clockUser);
    return static_cast<int64_t>(time(nullptr));
}

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace ovp

using namespace ovp;

extern "C" {

OVP_API int32_t ovp_init(const ovp_init_params* params)
{
    if (CurrentContext())
        return OVP_INVALID_OP;
    if (!params)
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    InstallAllocator(params->allocator);

    auto* context = static_cast<Context*>(AllocZero(sizeof(Context)));
    if (!context)
        return OVP_NO_MEM;
    context->malloc = CurrentMalloc();
    context->realloc = CurrentRealloc();
    context->free = CurrentFree();
    context->appId = params->app_id;
    if (!CopySpan(context->appVersion, params->app_version.data, params->app_version.length)) {
        Free(context);
        return OVP_NO_MEM;
    }
    DeviceIdOrigin origin = kDeviceIdStored;
    if (!DeriveDeviceDigest(&context->digest, &origin)) {
        FreeContext(context);
        return OVP_UNKNOWN;
    }
    g_deviceIdOrigin.store(origin, std::memory_order_relaxed);
    FormatFingerprint(context->digest, g_fingerprint);

    if (curl_global_init_mem(CURL_GLOBAL_ALL, CurlMalloc, CurlFree, CurlRealloc, CurlStrdup, CurlCalloc) !=
        CURLE_OK) {
        FreeContext(context);
        return OVP_UNKNOWN;
    }
    context->multi = curl_multi_init();
    if (!context->multi) {
        curl_global_cleanup();
        FreeContext(context);
        return OVP_UNKNOWN;
    }
    g_context.store(context, std::memory_order_release);

    bool requestsUp = requests::Start();
    bool recordsUp = requestsUp && records::Start();
    bool telemetryUp = recordsUp && telemetry::Start(context->appId, context->appVersion);
    if (!telemetryUp) {
        if (recordsUp)
            records::Stop();
        if (requestsUp)
            requests::Stop();
        curl_multi_cleanup(context->multi);
        curl_global_cleanup();
        g_context.store(nullptr, std::memory_order_release);
        FreeContext(context);
        return OVP_UNKNOWN;
    }
    return OVP_OK;
}

OVP_API int32_t ovp_exit(uint32_t budget_ms)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    telemetry::Flush();
    if (budget_ms != 0) {
        uint64_t start = MonotonicMs();
        for (;;) {
            uint32_t running = 0;
            ovp_do_io(&running, ReleaseFinished, nullptr);
            if (running == 0)
                break;
            uint64_t elapsed = MonotonicMs() - start;
            if (elapsed > budget_ms)
                break;
            ovp_wait_io(static_cast<uint32_t>(budget_ms - elapsed));
            if (MonotonicMs() - start > budget_ms)
                break;
        }
    }
    Teardown();
    return OVP_OK;
}

OVP_API int32_t ovp_exit_async(void)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    telemetry::Flush();
    uint32_t running = 0;
    ovp_do_io(&running, ReleaseFinished, nullptr);
    if (running != 0)
        return OVP_WOULD_BLOCK;
    Teardown();
    return OVP_OK;
}

OVP_API const char* ovp_strerror(int32_t status)
{
    switch (status) {
    case -2: return "NotImplemented";
    case -1: return "Unknown";
    case 0: return "Ok";
    case 1: return "NoMem";
    case 2: return "InvalidOp";
    case 3: return "BadHandle";
    case 4: return "BadParamNotOptional";
    case 5: return "BadParam";
    case 6: return "WouldBlock";
    case 7: return "InProgress";
    case 8: return "Timeout";
    case 9: return "Interrupted";
    case 10: return "ConnectionFailed";
    case 12: return "Requires2FA";
    case 13: return "InvalidCredentials";
    default: return "UNKNOWN";
    }
}

// Kept for hosts that call it; the base URL is a setting (ovp_set_setting) instead.
OVP_API void ovp_test_set_api_base_url(const ovp_span*) {}

OVP_API int32_t ovp_set_setting(int32_t setting, const ovp_span* value)
{
    if (CurrentContext())
        return OVP_INVALID_OP;
    return StoreSetting(setting, value);
}

OVP_API int32_t ovp_set_clock(ovp_clock_fn fn, void* user)
{
    if (CurrentContext())
        return OVP_INVALID_OP;
    g_clockFn = fn;
    g_clockUser = user;
    return OVP_OK;
}

OVP_API ovp_span ovp_get_device_fingerprint(void) { return ovp_span{g_fingerprint, 16}; }

OVP_API int32_t ovp_get_device_id_origin(void) { return g_deviceIdOrigin.load(std::memory_order_relaxed); }

} // extern "C"

namespace Orvane::Log {
OVP_API LogLevel GetGlobalLogLevel() { return static_cast<LogLevel>(g_globalLevel.load()); }
OVP_API void SetGlobalLogLevel(LogLevel level) { g_globalLevel.store(static_cast<int32_t>(level)); }
} // namespace Orvane::Log
