// The platform client's entry points, opened with dlopen by the first call that needs the client.
// Linking it would load its dependency closure (libcurl with its TLS and name libraries, about
// thirty shared objects) into every process that holds the engine, client or not.
#pragma once

#include <ovp/ovp.h>

// The client functions the engine calls, by name.
#define KESTRO_PLATFORM_CLIENT_FUNCTIONS(X)                                                          \
    X(ovp_do_io) X(ovp_exit) X(ovp_init) X(ovp_telemetry_msg_add_bool) X(ovp_telemetry_msg_add_key)  \
    X(ovp_telemetry_msg_add_number) X(ovp_telemetry_msg_add_string) X(ovp_telemetry_msg_alloc)       \
    X(ovp_telemetry_msg_begin_map) X(ovp_telemetry_msg_end_map) X(ovp_telemetry_msg_free)            \
    X(ovp_telemetry_send_msg) X(ovp_telemetry_send_msg_str) X(ovp_user_get_display_name)             \
    X(ovp_telemetry_set_session_user) X(ovp_user_login_session) X(ovp_user_logout)                   \
    X(ovp_get_device_id_origin)

// Loaded once per process and never unloaded.
struct fPlatformClientLibrary
{
    // The client's functions. When the library does not load, stand-ins that refuse every call
    // (OVP_NOT_IMPLEMENTED, no message, no user, an empty name), after one log line that says why.
    // Thread-safe; the first call loads.
    static const fPlatformClientLibrary& Get();
    // The table once Get has loaded it, else null. The engine starts the client only through
    // this table, so calls that do nothing while the client has not started can skip it then.
    static const fPlatformClientLibrary* IfLoaded();

#define KESTRO_PLATFORM_CLIENT_SLOT(fn) decltype(&::fn) fn = nullptr;
    KESTRO_PLATFORM_CLIENT_FUNCTIONS(KESTRO_PLATFORM_CLIENT_SLOT)
#undef KESTRO_PLATFORM_CLIENT_SLOT
};
