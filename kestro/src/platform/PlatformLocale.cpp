// Locale text to Windows language and nation numbers. Only the numbers the engine's language and
// region tables use (and their usual sub-languages) are listed; the rest read as "unknown".
#include "kestro/src/platform/PlatformLocale.h"

#include <cstdlib>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace PlatformLocale
{
namespace
{
// The primary number fills the low 10 bits of a language id.
struct LanguageCode
{
    const char* code;
    uint16_t primary;
};

// ISO 639 codes and their Windows primary language numbers.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"vi", 0x2A},
};

// The full id is the sub-language shifted left by 10, plus the primary number: en_GB is 2 << 10 |
// 0x09 = 0x0809.
struct SubLanguage
{
    const char* locale;  // language_TERRITORY
    uint16_t langId;
};

// Territories whose sub-language is not the default one (1).
constexpr SubLanguage kSubLanguages[] = {
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04},
    {"zh_SG", 0x1004}, {"zh_MO", 0x1404}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"es_MX", 0x080A}, {"es_ES", 0x0C0A}, {"es_AR", 0x2C0A},
    {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"pt_PT", 0x0816}, {"nl_BE", 0x0813}, {"it_CH", 0x0810},
    {"sv_FI", 0x081D}, {"nn_NO", 0x0814},
};

struct Nation
{
    const char* territory;
    int32_t geoId;
};

// Keys are upper-case territory codes, compared with case.
constexpr Nation kNations[] = {
    {"AR", 11}, {"AU", 12}, {"AT", 14}, {"BE", 21}, {"BR", 32}, {"CA", 39}, {"CL", 46}, {"CN", 45},
    {"CO", 51}, {"CZ", 75}, {"DK", 61}, {"FI", 77}, {"FR", 84}, {"DE", 94}, {"GR", 98}, {"HK", 104},
    {"HU", 109}, {"IN", 113}, {"IE", 68}, {"IL", 117}, {"IT", 118}, {"JP", 122}, {"KR", 134},
    {"MX", 166}, {"NL", 176}, {"NZ", 183}, {"NO", 177}, {"PL", 191}, {"PT", 193}, {"RU", 203},
    {"SA", 205}, {"SG", 215}, {"SK", 143}, {"ZA", 209}, {"ES", 217}, {"SE", 221}, {"CH", 223},
    {"TW", 237}, {"TH", 227}, {"TR", 235}, {"AE", 224}, {"GB", 242}, {"US", 244}, {"UA", 241},
};

// Splits "ll_TT.codeset@modifier" into its language and territory (either may be empty).
void SplitLocale(const char* locale, char* language, char* territory, char* modifier)
{
    // The caller provides 8 bytes each for language and territory and 16 for modifier.
    // "de_AT.UTF-8@euro" gives "de", "AT" and "euro"; a null locale gives three empty strings.
    language[0] = territory[0] = modifier[0] = 0;
    if (!locale)
        return;
    size_t i = 0, n = 0;
    // Stopping at 7 characters leaves room for the terminator. A longer language stops the scan
    // before the underscore, so the territory stays empty.
    while (locale[i] && locale[i] != '_' && locale[i] != '.' && locale[i] != '@' && n < 7)
        language[n++] = locale[i++];
    language[n] = 0;
    if (locale[i] == '_')
    {
        ++i;
        n = 0;
        while (locale[i] && locale[i] != '.' && locale[i] != '@' && n < 7)
            territory[n++] = locale[i++];
        territory[n] = 0;
    }
    const char* at = strchr(locale, '@');
    if (at)
    {
        strncpy(modifier, at + 1, 15);
        // strncpy writes no terminator when the modifier has 15 or more characters.
        modifier[15] = 0;
    }
}

// The first variable that is set and not empty wins. The text belongs to the environment and is
// not copied; null when none qualifies.
const char* EnvironmentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* v = getenv(name);
        if (v && *v)
            return v;
    }
    return nullptr;
}
}  // namespace

uint16_t LangIdFromLocale(const char* locale)
{
    char language[8], territory[8], modifier[16];
    SplitLocale(locale, language, territory, modifier);
    // The split ends at the dot, so "C.UTF-8" is caught here as well.
    if (!language[0] || strcmp(language, "C") == 0 || strcmp(language, "POSIX") == 0)
        return 0x0409;
    // Traditional script has to be tested before the tables, where a bare "zh" would end as
    // 0x0404.
    if (strcmp(language, "zh") == 0 &&
        (strcasecmp(modifier, "hant") == 0 || strcasecmp(territory, "Hant") == 0))
        return 0x7C04;
    // Fits exactly at worst: 7 + 1 + 7 characters and the terminator.
    char full[16];
    snprintf(full, sizeof(full), "%s_%s", language, territory);
    // Exact pairs go first, then the language alone with sub-language 1: fr_CA gives 0x0C0C here,
    // while fr_FR falls through to 0x0C | 0x400 = 0x040C.
    for (const SubLanguage& s : kSubLanguages)
        if (strcmp(s.locale, full) == 0)
            return s.langId;
    for (const LanguageCode& l : kLanguages)
        if (strcmp(l.code, language) == 0)
            return static_cast<uint16_t>(l.primary | (1u << 10));
    return 0x0000;  // LANG_NEUTRAL: a language this table does not know
}

// Only the territory counts, so "en_DE" gives 94. "C" or a bare "en" has none, matches no entry
// and gives kGeoIdNotAvailable.
int32_t GeoIdFromLocale(const char* locale)
{
    char language[8], territory[8], modifier[16];
    SplitLocale(locale, language, territory, modifier);
    for (const Nation& n : kNations)
        if (strcmp(n.territory, territory) == 0)
            return n.geoId;
    return kGeoIdNotAvailable;
}

uint16_t GetUserDefaultLangId() { return LangIdFromLocale(EnvironmentLocale()); }
int32_t GetUserGeoId() { return GeoIdFromLocale(EnvironmentLocale()); }
}  // namespace PlatformLocale
