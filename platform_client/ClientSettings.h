// Settings chosen before ovp_init: the platform's API base URL, extra trusted certificates and
// the locations of the device identity and settings folder. Explicit values win over the
// environment, which wins over the built-in defaults.
#pragma once
#include "ovp/ovp.h"
#include <stddef.h>

namespace ovp {

constexpr size_t kMaxSettingLength = 4095;

// Stores a setting; 5 for an unknown setting or a value too long, 0 otherwise.
int32_t StoreSetting(int32_t setting, const ovp_span* value);

// The effective value (explicit, then environment) or null when neither gives one.
const char* SettingValue(int32_t setting);

// The API base URL without trailing slashes, written into out (zero-terminated). False when it
// is not an absolute https URL, or an http URL to a loopback host.
bool ResolveApiBaseUrl(char* out, size_t capacity, bool* isHttps);

// The XDG folders with their fallbacks under $HOME; false when none can be formed.
bool ResolveConfigHome(char* out, size_t capacity);
bool ResolveDataHome(char* out, size_t capacity);

} // namespace ovp
