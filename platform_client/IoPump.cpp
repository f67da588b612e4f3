// The I/O pump: drives the transfer set inside the host's calls and completes finished
// requests. Runs on the host's pumping thread; telemetry reaches it only through the queue of
// finished batch bodies.
#include "ClientContext.h"
#include "IoPump.h"
#include "Request.h"
#include "Telemetry.h"

#include <limits.h>

namespace ovp {
namespace {

ovp_io_watch_fn g_watchFn;
ovp_io_timeout_fn g_timeoutFn;

int SocketFunction(CURL*, curl_socket_t socket, int what, void* user, void* socketData)
{
    if (!g_watchFn)
        return 0;
    uint32_t events = 0;
    switch (what) {
    case CURL_POLL_IN: events = 1; break;
    case CURL_POLL_OUT: events = 2; break;
    case CURL_POLL_INOUT: events = 3; break;
    case CURL_POLL_REMOVE: events = 8; break;
    default: events = 0; break;
    }
    void* data = socketData;
    g_watchFn(static_cast<uint64_t>(socket), events, &data, user);
    if (Context* context = CurrentContext())
        curl_multi_assign(context->multi, socket, data);
    return 0;
}

int TimerFunction(CURLM*, long timeoutMs, void* user)
{
    if (!g_timeoutFn)
        return 0;
    long clamped = timeoutMs;
    if (clamped > INT32_MAX)
        clamped = INT32_MAX;
    if (clamped < INT32_MIN)
        clamped = INT32_MIN;
    g_timeoutFn(static_cast<int32_t>(clamped), user);
    return 0;
}

} // namespace

void CompleteFinished(ovp_io_callback callback, void* user)
{
    Context* context = CurrentContext();
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(context->multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Request* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
        if (!request)
            continue;
        request->result = static_cast<int32_t>(message->data.result);
        requests::MarkDone(request);
        if (request->completion) {
            int32_t status = request->completion(request);
            if (status != OVP_OK) {
                request->status = status;
                request->completion = nullptr;
            }
            // A completion that is still set started a follow-up transfer on this request.
            if (request->completion)
                continue;
        }
        request->flags |= kRequestFinished;
        if (!(request->flags & kRequestReport)) {
            requests::Release(request);
            continue;
        }
        if (callback) {
            ovp_io_event event{1, 1, request, request->kind};
            callback(&event, user);
        }
    }
}

void ReleaseFinished(const ovp_io_event* event, void*)
{
    requests::Release(static_cast<Request*>(event->request));
}

} // namespace ovp

using namespace ovp;

extern "C" {

OVP_API int32_t ovp_do_io(uint32_t* running, ovp_io_callback callback, void* user)
{
    if (running)
        *running = 0;
    Context* context = CurrentContext();
    if (!context)
        return OVP_INVALID_OP;
    telemetry::FlushIfDue();
    telemetry::SubmitQueued();
    int stillRunning = 0;
    if (curl_multi_perform(context->multi, &stillRunning) != CURLM_OK)
        return OVP_UNKNOWN;
    CompleteFinished(callback, user);
    // Counted by the pool: completions may have started follow-up transfers since perform.
    uint32_t count = requests::RunningCount();
    if (running && count)
        *running = count;
    return OVP_OK;
}

OVP_API int32_t ovp_wait_io(uint32_t timeout_ms)
{
    Context* context = CurrentContext();
    if (!context)
        return OVP_INVALID_OP;
    if (timeout_ms == 0)
        return OVP_TIMEOUT;
    long next = -1;
    if (curl_multi_timeout(context->multi, &next) != CURLM_OK)
        return OVP_UNKNOWN;
    if (next == 0)
        return OVP_OK;
    if (next == -1)
        next = 500;
    else if (next < 0)
        next = 0;
    long wait = static_cast<long>(timeout_ms) < next ? static_cast<long>(timeout_ms) : next;
    int descriptors = 0;
    CURLMcode rc = curl_multi_wait(context->multi, nullptr, 0, static_cast<int>(wait), &descriptors);
    if (rc == CURLM_OK)
        return OVP_OK;
    return OVP_UNKNOWN;
}

OVP_API int32_t ovp_do_io_socket(uint64_t socket, uint32_t readiness, uint32_t* running,
                                 ovp_io_callback callback, void* user)
{
    Context* context = CurrentContext();
    if (!context)
        return OVP_INVALID_OP;
    int mask = 0;
    switch (readiness) {
    case 1: mask = CURL_CSELECT_IN; break;
    case 2: mask = CURL_CSELECT_OUT; break;
    case 3: mask = CURL_CSELECT_IN | CURL_CSELECT_OUT; break;
    case 4: mask = CURL_CSELECT_ERR; break;
    default: break;
    }
    telemetry::SubmitQueued();
    int stillRunning = 0;
    if (curl_multi_socket_action(context->multi, static_cast<curl_socket_t>(socket), mask, &stillRunning) !=
        CURLM_OK)
        return OVP_UNKNOWN;
    CompleteFinished(callback, user);
    uint32_t count = requests::RunningCount();
    if (running && count)
        *running = count;
    return OVP_OK;
}

OVP_API int32_t ovp_set_io_watch_callback(ovp_io_watch_fn fn, void* user)
{
    Context* context = CurrentContext();
    if (!context)
        return OVP_INVALID_OP;
    if (curl_multi_setopt(context->multi, CURLMOPT_SOCKETFUNCTION, SocketFunction) == CURLM_OK &&
        curl_multi_setopt(context->multi, CURLMOPT_SOCKETDATA, user) == CURLM_OK) {
        g_watchFn = fn;
        return OVP_OK;
    }
    g_watchFn = nullptr;
    return OVP_UNKNOWN;
}

OVP_API int32_t ovp_set_io_timeout_callback(ovp_io_timeout_fn fn, void* user)
{
    Context* context = CurrentContext();
    if (!context)
        return OVP_INVALID_OP;
    if (curl_multi_setopt(context->multi, CURLMOPT_TIMERFUNCTION, TimerFunction) == CURLM_OK &&
        curl_multi_setopt(context->multi, CURLMOPT_TIMERDATA, user) == CURLM_OK) {
        g_timeoutFn = fn;
        return OVP_OK;
    }
    g_timeoutFn = nullptr;
    return OVP_UNKNOWN;
}

OVP_API int32_t ovp_cancel_wait_io(void) { return OVP_NOT_IMPLEMENTED; }

} // extern "C"

namespace ovp {
void ForgetIoCallbacks()
{
    g_watchFn = nullptr;
    g_timeoutFn = nullptr;
}
} // namespace ovp
