// The user's language and nation as Windows numbers them (LANGID, GEOID), read from the POSIX
// locale variables (LC_ALL, then LC_MESSAGES, then LANG).
#pragma once

#include <cstdint>

namespace PlatformLocale
{
constexpr int32_t kGeoIdNotAvailable = -1;

// Language id of a locale text such as "en_GB.UTF-8": primary language in the low 10 bits,
// sub-language above. "C", "POSIX" and unset give English (United States), 0x0409.
uint16_t LangIdFromLocale(const char* locale);
// Nation of a locale text by its territory ("en_GB" gives 242); kGeoIdNotAvailable when unknown.
int32_t GeoIdFromLocale(const char* locale);

// The same for the process environment.
uint16_t GetUserDefaultLangId();
int32_t GetUserGeoId();
}  // namespace PlatformLocale
