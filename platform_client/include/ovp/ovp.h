/* C interface of the Orvane platform client library (liborvaneplatform_client.so).
   Every ovp_ function that reports a result returns a signed 32-bit status (ovp_status);
   strings cross the boundary as ovp_span {data, length} and are never read to a terminator. */
#ifndef OVP_OVP_H
#define OVP_OVP_H

#include <stdint.h>

#if defined(OVP_BUILDING_LIBRARY)
#define OVP_API __attribute__((visibility("default")))
#else
#define OVP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ovp_span {
    const char* data;
    uint64_t length;
} ovp_span;

enum ovp_status {
    OVP_NOT_IMPLEMENTED = -2,
    OVP_UNKNOWN = -1,
    OVP_OK = 0,
    OVP_NO_MEM = 1,
    OVP_INVALID_OP = 2,
    OVP_BAD_HANDLE = 3,
    OVP_BAD_PARAM_NOT_OPTIONAL = 4,
    OVP_BAD_PARAM = 5,
    OVP_WOULD_BLOCK = 6,
    OVP_IN_PROGRESS = 7,
    OVP_TIMEOUT = 8,
    OVP_INTERRUPTED = 9,
    OVP_CONNECTION_FAILED = 10,
    OVP_REQUIRES_2FA = 12,
    OVP_INVALID_CREDENTIALS = 13
};

typedef struct ovp_allocator {
    void* (*malloc)(uint64_t size);
    void* (*realloc)(void* block, uint64_t size);
    void (*free)(void* block);
} ovp_allocator;

typedef struct ovp_init_params {
    const ovp_allocator* allocator; /* null: the C runtime's malloc, realloc and free */
    uint64_t app_id;
    ovp_span app_version;
} ovp_init_params;

typedef struct ovp_user ovp_user;
typedef struct ovp_login ovp_login;
typedef struct ovp_telemetry_msg ovp_telemetry_msg;
typedef struct ovp_user_records ovp_user_records;

typedef struct ovp_io_event {
    uint32_t type;    /* 1: a request finished */
    uint32_t subtype; /* 1 */
    void* request;    /* the ovp_login handle for account requests */
    int32_t kind;     /* 1: account request */
} ovp_io_event;

typedef void (*ovp_io_callback)(const ovp_io_event* event, void* user);
/* events: 0 none, 1 readable, 2 writable, 3 both, 8 stop watching the socket. */
typedef void (*ovp_io_watch_fn)(uint64_t socket, uint32_t events, void** socket_data, void* user);
/* timeout_ms: -1 no timer wanted, 0 act at once. */
typedef void (*ovp_io_timeout_fn)(int32_t timeout_ms, void* user);
/* Wall-clock seconds since 1970 (UTC). */
typedef int64_t (*ovp_clock_fn)(void* user);

/* Settings that must be chosen before ovp_init (they return 2 while initialised). A null or
   empty value restores the default: the environment variable named beside the key, then the
   built-in default. */
enum ovp_setting {
    OVP_SETTING_API_BASE_URL = 1,    /* OVP_API_BASE_URL; https, or http to a loopback host only */
    OVP_SETTING_CA_FILE = 2,         /* OVP_CA_FILE: extra trusted certificates (PEM) */
    OVP_SETTING_MACHINE_ID_FILE = 3, /* OVP_MACHINE_ID_FILE, else /etc/machine-id */
    OVP_SETTING_CONFIG_HOME = 4,     /* XDG_CONFIG_HOME, else $HOME/.config: per-user device value */
    OVP_SETTING_DATA_HOME = 5        /* XDG_DATA_HOME, else $HOME/.local/share: settings folder */
};

/* Core */
OVP_API int32_t ovp_init(const ovp_init_params* params);
OVP_API int32_t ovp_exit(uint32_t budget_ms);
OVP_API int32_t ovp_exit_async(void);
OVP_API const char* ovp_strerror(int32_t status);
OVP_API void ovp_test_set_api_base_url(const ovp_span* url);
OVP_API int32_t ovp_set_setting(int32_t setting, const ovp_span* value);
OVP_API int32_t ovp_set_clock(ovp_clock_fn fn, void* user);

/* I/O pump */
OVP_API int32_t ovp_do_io(uint32_t* running, ovp_io_callback callback, void* user);
OVP_API int32_t ovp_wait_io(uint32_t timeout_ms);
OVP_API int32_t ovp_do_io_socket(uint64_t socket, uint32_t readiness, uint32_t* running,
                                 ovp_io_callback callback, void* user);
OVP_API int32_t ovp_set_io_watch_callback(ovp_io_watch_fn fn, void* user);
OVP_API int32_t ovp_set_io_timeout_callback(ovp_io_timeout_fn fn, void* user);
OVP_API int32_t ovp_cancel_wait_io(void);

/* Device identity */
OVP_API ovp_span ovp_get_device_fingerprint(void);
/* Where the last ovp_init's per-user device id came from: OVP_DEVICE_ID_STORED, _MADE (none was
 * stored) or _REPLACED_DAMAGED (the stored value was no GUID and a new one was written in its
 * place, so the platform sees a new device); OVP_DEVICE_ID_STORED before the first ovp_init. */
#define OVP_DEVICE_ID_STORED 0
#define OVP_DEVICE_ID_MADE 1
#define OVP_DEVICE_ID_REPLACED_DAMAGED 2
OVP_API int32_t ovp_get_device_id_origin(void);

/* Telemetry */
OVP_API ovp_telemetry_msg* ovp_telemetry_msg_alloc(void);
OVP_API int32_t ovp_telemetry_msg_add_key(ovp_telemetry_msg* msg, ovp_span key);
OVP_API int32_t ovp_telemetry_msg_add_string(ovp_telemetry_msg* msg, ovp_span text);
OVP_API int32_t ovp_telemetry_msg_add_number(ovp_telemetry_msg* msg, double value);
OVP_API int32_t ovp_telemetry_msg_add_bool(ovp_telemetry_msg* msg, uint32_t value);
OVP_API int32_t ovp_telemetry_msg_add_binary(ovp_telemetry_msg* msg, const void* data, uint64_t length);
OVP_API int32_t ovp_telemetry_msg_begin_map(ovp_telemetry_msg* msg);
OVP_API int32_t ovp_telemetry_msg_end_map(ovp_telemetry_msg* msg);
OVP_API int32_t ovp_telemetry_msg_begin_array(ovp_telemetry_msg* msg);
OVP_API int32_t ovp_telemetry_msg_end_array(ovp_telemetry_msg* msg);
OVP_API uint32_t ovp_telemetry_msg_get_size(ovp_telemetry_msg* msg);
OVP_API void ovp_telemetry_msg_free(ovp_telemetry_msg* msg);
OVP_API int32_t ovp_telemetry_send_msg(ovp_telemetry_msg* msg);
OVP_API int32_t ovp_telemetry_send_msg_str(ovp_span text);
OVP_API int32_t ovp_telemetry_send_msg_id(int32_t id);
OVP_API int32_t ovp_telemetry_send_msg_kv_bool(ovp_span key, int32_t value);
OVP_API int32_t ovp_telemetry_send_msg_kv_i32(ovp_span key, int32_t value);
OVP_API int32_t ovp_telemetry_send_msg_kv_f64(ovp_span key, double value);
OVP_API int32_t ovp_telemetry_send_msg_kv_str(ovp_span key, ovp_span value);
OVP_API int32_t ovp_telemetry_get_max_msg_size(void);
OVP_API int32_t ovp_telemetry_get_max_binary_size(void);
/* Makes the user the session on whose behalf telemetry is sent; the library takes ownership
   (a previous session user is freed). Null ends the session. */
OVP_API int32_t ovp_telemetry_set_session_user(ovp_user* user);

/* Account login and users */
OVP_API int32_t ovp_user_login(ovp_login** out, const ovp_span* account, const ovp_span* password, int32_t flags);
OVP_API int32_t ovp_user_login_result(ovp_login* login, ovp_user** out);
OVP_API int32_t ovp_user_login_2fa(ovp_login* login, const ovp_span* code);
OVP_API int32_t ovp_user_login_session(ovp_user** out, uint64_t id, const ovp_span* display_name,
                                       const ovp_span* session_key, const ovp_span* device_key);
OVP_API int32_t ovp_user_logout(ovp_user* user);
OVP_API uint64_t ovp_user_get_id(const ovp_user* user);
OVP_API ovp_span ovp_user_get_account_name(const ovp_user* user);
OVP_API ovp_span ovp_user_get_display_name(const ovp_user* user);
OVP_API ovp_span ovp_user_get_device_key(const ovp_user* user);
OVP_API ovp_span ovp_user_get_session_key(const ovp_user* user);

/* Stored user records */
OVP_API ovp_user_records* ovp_user_records_acquire(void);
OVP_API uint64_t ovp_user_records_get_count(const ovp_user_records* records);
OVP_API ovp_span ovp_user_records_get_username(const ovp_user_records* records, uint64_t index);
OVP_API int32_t ovp_user_records_get_has_password(const ovp_user_records* records, uint64_t index);
OVP_API int32_t ovp_user_records_get_has_device_authentication(const ovp_user_records* records, uint64_t index);
OVP_API void ovp_user_records_release(ovp_user_records* records);
OVP_API int32_t ovp_user_records_erase_all(void);
OVP_API int32_t ovp_user_records_erase_user(const ovp_span* name);
OVP_API int32_t ovp_user_records_erase_user_password(const ovp_span* name);
OVP_API int32_t ovp_user_records_erase_user_device_authentication(const ovp_span* name);

#ifdef __cplusplus
}

namespace Orvane::Log {
enum LogLevel : int32_t {};
OVP_API LogLevel GetGlobalLogLevel();
OVP_API void SetGlobalLogLevel(LogLevel level);
}
#endif

#endif
