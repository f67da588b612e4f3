// Settings store: fixed buffers, because settings are given before any allocator is installed.
#include "ClientSettings.h"

#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace ovp {
namespace {

constexpr int32_t kSettingCount = 6;

struct StoredSetting {
    bool present;
    char value[kMaxSettingLength + 1];
};

StoredSetting g_settings[kSettingCount];

const char* EnvironmentName(int32_t setting)
{
    switch (setting) {
    case OVP_SETTING_API_BASE_URL: return "OVP_API_BASE_URL";
    case OVP_SETTING_CA_FILE: return "OVP_CA_FILE";
    case OVP_SETTING_MACHINE_ID_FILE: return "OVP_MACHINE_ID_FILE";
    case OVP_SETTING_CONFIG_HOME: return "XDG_CONFIG_HOME";
    case OVP_SETTING_DATA_HOME: return "XDG_DATA_HOME";
    default: return nullptr;
    }
}

// The engine's own user-folder override for a home setting (the folders the game and its tests
// move): the roaming folder holds configuration, the local one data. Only absolute values count,
// as in the engine.
const char* EngineFolderOverride(int32_t setting)
{
    const char* name = setting == OVP_SETTING_CONFIG_HOME ? "KESTRO_ROAMINGAPPDATA_DIR"
                       : setting == OVP_SETTING_DATA_HOME ? "KESTRO_LOCALAPPDATA_DIR"
                                                          : nullptr;
    const char* value = name ? getenv(name) : nullptr;
    return value && value[0] == '/' ? value : nullptr;
}

bool ResolveHome(int32_t setting, const char* fallback, char* out, size_t capacity)
{
    // A setting given to the library wins, then the engine's folder, then the XDG variable.
    const char* value = g_settings[setting].present ? g_settings[setting].value : EngineFolderOverride(setting);
    if (!value)
        value = SettingValue(setting);
    int written;
    if (value) {
        written = snprintf(out, capacity, "%s", value);
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home)
            return false;
        written = snprintf(out, capacity, "%s/%s", home, fallback);
    }
    return written > 0 && static_cast<size_t>(written) < capacity;
}

bool IsLoopbackHost(const char* host)
{
    return strcasecmp(host, "localhost") == 0 || strcmp(host, "[::1]") == 0 || strcmp(host, "::1") == 0 ||
           strncmp(host, "127.", 4) == 0;
}

} // namespace

int32_t StoreSetting(int32_t setting, const ovp_span* value)
{
    if (setting <= 0 || setting >= kSettingCount)
        return OVP_BAD_PARAM;
    StoredSetting& slot = g_settings[setting];
    if (!value || !value->data || value->length == 0) {
        slot.present = false;
        return OVP_OK;
    }
    if (value->length > kMaxSettingLength || memchr(value->data, 0, value->length))
        return OVP_BAD_PARAM;
    memcpy(slot.value, value->data, value->length);
    slot.value[value->length] = 0;
    slot.present = true;
    return OVP_OK;
}

const char* SettingValue(int32_t setting)
{
    if (setting <= 0 || setting >= kSettingCount)
        return nullptr;
    if (g_settings[setting].present)
        return g_settings[setting].value;
    const char* env = getenv(EnvironmentName(setting));
    return env && *env ? env : nullptr;
}

bool ResolveApiBaseUrl(char* out, size_t capacity, bool* isHttps)
{
    const char* value = SettingValue(OVP_SETTING_API_BASE_URL);
    if (!value)
        value = OVP_DEFAULT_API_BASE_URL;
    size_t length = strlen(value);
    while (length > 0 && value[length - 1] == '/')
        --length;
    if (length == 0 || length >= capacity)
        return false;
    memcpy(out, value, length);
    out[length] = 0;

    // Passwords and session keys travel in these requests: only TLS, or a host that never
    // leaves this machine, may carry them.
    CURLU* url = curl_url();
    if (!url)
        return false;
    bool ok = false;
    char* scheme = nullptr;
    char* host = nullptr;
    char* query = nullptr;
    if (curl_url_set(url, CURLUPART_URL, out, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_QUERY, &query, 0) == CURLUE_NO_QUERY) {
        if (strcasecmp(scheme, "https") == 0) {
            ok = true;
            *isHttps = true;
        } else if (strcasecmp(scheme, "http") == 0 && IsLoopbackHost(host)) {
            ok = true;
            *isHttps = false;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(query);
    curl_url_cleanup(url);
    return ok;
}

bool ResolveConfigHome(char* out, size_t capacity)
{
    return ResolveHome(OVP_SETTING_CONFIG_HOME, ".config", out, capacity);
}

bool ResolveDataHome(char* out, size_t capacity)
{
    return ResolveHome(OVP_SETTING_DATA_HOME, ".local/share", out, capacity);
}

} // namespace ovp
