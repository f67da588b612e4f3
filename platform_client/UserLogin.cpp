// Account login with two-factor verification: one request carries a login from step to step
// (auth → verify → login, or login alone with a stored machine token) with its LoginState as
// the attachment. Runs on the pumping thread; completions run inside the pump.
#include "ClientContext.h"
#include "ReplyReader.h"
#include "Request.h"
#include "Telemetry.h"
#include "User.h"
#include "UserRecordStore.h"

#include <string.h>

namespace ovp {
namespace {

constexpr int32_t kInvalidCredentialsCode = 265;

struct LoginState {
    ReplyReader* reader;
    char machineId[17];
    ovp_span email;    // account name as upper-case hexadecimal
    ovp_span password; // password as upper-case hexadecimal
    ovp_span encCode;
    ovp_span authToken;
    ovp_span registeredName;
    ovp_span errorMessage;
    int32_t errorCode;
    StoredUserRecord record;
};

LoginState* State(Request* request) { return static_cast<LoginState*>(request->attachment); }

void ReleaseLoginState(void* attachment)
{
    LoginState* state = static_cast<LoginState*>(attachment);
    ReleaseReplyReader(state->reader);
    FreeSecretSpan(state->email);
    FreeSecretSpan(state->password);
    FreeSecretSpan(state->encCode);
    FreeSecretSpan(state->authToken);
    FreeSpan(state->registeredName);
    FreeSpan(state->errorMessage);
    records::FreeRecord(state->record);
    Free(state);
}

bool HexCopy(ovp_span& out, const ovp_span& in)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out = EmptySpan();
    if (in.length == 0)
        return true;
    char* text = static_cast<char*>(Alloc(in.length * 2 + 1));
    if (!text)
        return false;
    for (uint64_t i = 0; i < in.length; ++i) {
        unsigned char byte = static_cast<unsigned char>(in.data[i]);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 15];
    }
    text[in.length * 2] = 0;
    out.data = text;
    out.length = in.length * 2;
    return true;
}

bool AddSpan(Request* request, const char* key, const ovp_span& value)
{
    return requests::AddQuery(request, key, value.data, value.length, true);
}

int32_t LoginCompletion(Request* request);
int32_t AuthCompletion(Request* request);
int32_t VerifyCompletion(Request* request);

// Starts one step on the login's request; on failure the reader and the state are released.
int32_t StartStep(Request* request, Endpoint endpoint, const ovp_span* plainCode)
{
    LoginState* state = State(request);
    ReleaseReplyReader(state->reader);
    state->reader = nullptr;
    // Reset would release the state through the attachment; carry it across.
    request->attachment = nullptr;
    int32_t status = OVP_OK;
    if (!requests::Reset(request, requests::Url(endpoint))) {
        status = OVP_UNKNOWN;
    } else {
        requests::SetKind(request, kRequestKindLogin);
        request->attachment = state;
        state->reader = CreateReplyReader(request->easy, static_cast<int>(endpoint));
        if (!state->reader)
            status = OVP_NO_MEM;
    }
    if (status == OVP_OK) {
        ovp_span machineId{state->machineId, 16};
        bool ok = true;
        switch (endpoint) {
        case Endpoint::Login:
            request->completion = LoginCompletion;
            ok = AddSpan(request, "email", state->email) && AddSpan(request, "password", state->password) &&
                 AddSpan(request, "machineId", machineId) &&
                 AddSpan(request, "machineToken", state->record.deviceAuthentication) &&
                 requests::AddQueryI64(request, "fTime", WallSeconds());
            break;
        case Endpoint::Auth:
            request->completion = AuthCompletion;
            ok = AddSpan(request, "email", state->email) && AddSpan(request, "password", state->password) &&
                 AddSpan(request, "machineId", machineId) && requests::AddQueryI64(request, "fTime", WallSeconds());
            break;
        default:
            request->completion = VerifyCompletion;
            ok = AddSpan(request, "encCode", state->encCode) && AddSpan(request, "plainCode", *plainCode) &&
                 AddSpan(request, "machineId", machineId);
            break;
        }
        if (!ok)
            status = OVP_NO_MEM;
        else if (!requests::UseQueryAsFormBody(request) || !requests::Submit(request))
            status = OVP_UNKNOWN;
    }
    if (status != OVP_OK) {
        request->completion = nullptr;
        request->attachment = nullptr;
        ReleaseLoginState(state);
    }
    return status;
}

// The reply of the step, or null when none was parsed.
ReplyParser* Reply(Request* request)
{
    LoginState* state = State(request);
    if (!state || !state->reader || state->reader->parser.Kind() == ReplyKind::None)
        return nullptr;
    return &state->reader->parser;
}

int32_t KeepError(LoginState* state, ReplyParser* reply)
{
    FreeSpan(state->errorMessage);
    state->errorMessage = reply->TakeField(0);
    state->errorCode = reply->ErrorCode();
    return ~state->errorCode; // -(code + 1) without overflow
}

int32_t LoginCompletion(Request* request)
{
    request->completion = nullptr;
    ReplyParser* reply = Reply(request);
    if (!reply)
        return OVP_CONNECTION_FAILED;
    LoginState* state = State(request);
    if (reply->Kind() == ReplyKind::Error) {
        if (reply->ErrorCode() == kInvalidCredentialsCode) {
            KeepError(state, reply);
            return OVP_INVALID_CREDENTIALS;
        }
        return KeepError(state, reply);
    }
    // A success without a session key is no session: the reply was not usable.
    if (reply->Field(0).length == 0)
        return OVP_CONNECTION_FAILED;
    state->authToken = reply->TakeField(0);
    state->registeredName = reply->TakeField(1);
    return OVP_OK;
}

int32_t AuthCompletion(Request* request)
{
    request->completion = nullptr;
    ReplyParser* reply = Reply(request);
    if (!reply)
        return OVP_UNKNOWN;
    LoginState* state = State(request);
    if (reply->Kind() == ReplyKind::Error)
        return KeepError(state, reply);
    if (reply->Field(0).length == 0)
        return OVP_UNKNOWN;
    FreeSecretSpan(state->encCode);
    state->encCode = reply->TakeField(0);
    if (reply->Field(1).length != 0) {
        ovp_span code = reply->TakeField(1);
        int32_t status = StartStep(request, Endpoint::Verify, &code);
        FreeSecretSpan(code);
        return status;
    }
    return OVP_OK;
}

int32_t VerifyCompletion(Request* request)
{
    request->completion = nullptr;
    ReplyParser* reply = Reply(request);
    if (!reply)
        return OVP_UNKNOWN;
    LoginState* state = State(request);
    if (reply->Kind() == ReplyKind::Error)
        return KeepError(state, reply);
    if (reply->Field(0).length == 0)
        return OVP_UNKNOWN;
    FreeSecretSpan(state->record.deviceAuthentication);
    state->record.deviceAuthentication = reply->TakeField(0);
    FreeSecretSpan(state->encCode);
    records::Put(state->record);
    return StartStep(request, Endpoint::Login, nullptr);
}

Request* AsRequest(ovp_login* login) { return reinterpret_cast<Request*>(login); }

bool ValidSpan(const ovp_span* span) { return span && span->data && span->length; }

} // namespace

void FreeUser(ovp_user* user)
{
    FreeSpan(user->accountName);
    FreeSpan(user->displayName);
    FreeSecretSpan(user->deviceKey);
    FreeSecretSpan(user->sessionKey);
    Free(user);
}

} // namespace ovp

using namespace ovp;

extern "C" {

OVP_API int32_t ovp_user_login(ovp_login** out, const ovp_span* account, const ovp_span* password, int32_t flags)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    if (!out || !account)
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    *out = nullptr;

    StoredUserRecord record{};
    records::FindResult found = records::Find(*account, &record);
    if (found == records::FindResult::NoMemory)
        return OVP_NO_MEM;
    record.flag = flags == 1;
    if (found == records::FindResult::Missing || record.password.length == 0) {
        if (!password) {
            records::FreeRecord(record);
            return OVP_BAD_PARAM_NOT_OPTIONAL;
        }
        FreeSpan(record.name);
        FreeSecretSpan(record.password);
        if (!CopySpan(record.name, account->data, account->length) ||
            !CopySpan(record.password, password->data, password->length)) {
            records::FreeRecord(record);
            return OVP_NO_MEM;
        }
    } else if (password) {
        FreeSecretSpan(record.password);
        if (!CopySpan(record.password, password->data, password->length)) {
            records::FreeRecord(record);
            return OVP_NO_MEM;
        }
    }

    Request* request = requests::Acquire(requests::Url(Endpoint::Login));
    if (!request) {
        records::FreeRecord(record);
        return OVP_UNKNOWN;
    }
    requests::SetAttachmentRelease(kRequestKindLogin, ReleaseLoginState);
    auto* state = static_cast<LoginState*>(AllocZero(sizeof(LoginState)));
    if (!state || !HexCopy(state->email, record.name) || !HexCopy(state->password, record.password)) {
        if (state)
            ReleaseLoginState(state);
        records::FreeRecord(record);
        requests::Release(request);
        return OVP_NO_MEM;
    }
    memcpy(state->machineId, ovp_get_device_fingerprint().data, 16);
    state->record = record;
    requests::SetKind(request, kRequestKindLogin);
    request->attachment = state;

    Endpoint first = state->record.deviceAuthentication.length ? Endpoint::Login : Endpoint::Auth;
    int32_t status = StartStep(request, first, nullptr);
    if (status != OVP_OK) {
        requests::Release(request);
        return status;
    }
    *out = reinterpret_cast<ovp_login*>(request);
    return OVP_OK;
}

OVP_API int32_t ovp_user_login_result(ovp_login* login, ovp_user** out)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    Request* request = AsRequest(login);
    if (!request)
        return OVP_BAD_HANDLE;
    if (!out)
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    if (!requests::IsFinished(request))
        return OVP_IN_PROGRESS;
    *out = nullptr;
    if (request->status != OVP_OK) {
        int32_t status = request->status;
        requests::Release(request);
        return status;
    }
    LoginState* state = State(request);
    if (!state) {
        requests::Release(request);
        return OVP_UNKNOWN;
    }
    if (state->encCode.length)
        return OVP_REQUIRES_2FA;
    auto* user = static_cast<ovp_user*>(AllocZero(sizeof(ovp_user)));
    int32_t status = OVP_NO_MEM;
    if (user) {
        if (CopySpan(user->accountName, state->record.name.data, state->record.name.length) &&
            CopySpan(user->deviceKey, state->record.deviceAuthentication.data,
                     state->record.deviceAuthentication.length)) {
            user->displayName = state->registeredName;
            user->sessionKey = state->authToken;
            state->registeredName = EmptySpan();
            state->authToken = EmptySpan();
            *out = user;
            status = OVP_OK;
        } else {
            FreeUser(user);
        }
    }
    requests::Release(request);
    return status;
}

OVP_API int32_t ovp_user_login_2fa(ovp_login* login, const ovp_span* code)
{
    if (!CurrentContext())
        return OVP_INVALID_OP;
    Request* request = AsRequest(login);
    if (!request || !requests::IsFinished(request))
        return OVP_BAD_HANDLE;
    if (!code)
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    if (!code->data || code->length == 0)
        return OVP_BAD_PARAM;
    LoginState* state = State(request);
    // Only a login that is waiting for its code can be verified.
    if (request->status != OVP_OK || !state || state->encCode.length == 0)
        return OVP_INVALID_OP;
    int32_t status = StartStep(request, Endpoint::Verify, code);
    if (status != OVP_OK) {
        // The step failed to start: the login is finished with that status.
        request->status = status;
        request->flags |= kRequestFinished;
    }
    return status;
}

OVP_API int32_t ovp_user_login_session(ovp_user** out, uint64_t id, const ovp_span* display_name,
                                       const ovp_span* session_key, const ovp_span* device_key)
{
    if (!out || !ValidSpan(display_name) || !ValidSpan(session_key) || !ValidSpan(device_key))
        return OVP_BAD_PARAM_NOT_OPTIONAL;
    auto* user = static_cast<ovp_user*>(AllocZero(sizeof(ovp_user)));
    if (!user)
        return OVP_NO_MEM;
    if (!CopySpan(user->displayName, display_name->data, display_name->length) ||
        !CopySpan(user->sessionKey, session_key->data, session_key->length) ||
        !CopySpan(user->deviceKey, device_key->data, device_key->length)) {
        FreeUser(user);
        return OVP_NO_MEM;
    }
    user->id = id;
    *out = user;
    return OVP_OK;
}

OVP_API int32_t ovp_user_logout(ovp_user* user)
{
    if (!user)
        return OVP_BAD_HANDLE;
    telemetry::ForgetSessionUser(user);
    FreeUser(user);
    return OVP_OK;
}

OVP_API uint64_t ovp_user_get_id(const ovp_user* user) { return user ? user->id : 0; }
OVP_API ovp_span ovp_user_get_account_name(const ovp_user* user) { return user ? user->accountName : EmptySpan(); }
OVP_API ovp_span ovp_user_get_display_name(const ovp_user* user) { return user ? user->displayName : EmptySpan(); }
OVP_API ovp_span ovp_user_get_device_key(const ovp_user* user) { return user ? user->deviceKey : EmptySpan(); }
OVP_API ovp_span ovp_user_get_session_key(const ovp_user* user) { return user ? user->sessionKey : EmptySpan(); }

} // extern "C"
