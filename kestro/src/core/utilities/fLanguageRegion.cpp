// Language and region tables. The host mapping tables live here, below the file system, so
// both the runtime and the file layer's user-folder code read one copy.
#include "kestro/src/core/utilities/fLanguageRegion.h"

#include "kestro/src/platform/PlatformLocale.h"

#include <cmath>
#include <strings.h>

namespace
{
// Maps the host's language and nation numbers, and names, to the engine's own indices, and formats
// dates by region. An index is a position in the two name arrays, so the number tables, the name
// lookups and the cases of fFormatDate depend on their order. Lookups are linear and fall back to
// the Unknown index when nothing matches. The two fGetSystem functions pass the platform's ids
// through the same lookups.
const char* const kLanguageNames[] = {"English", "Japanese", "German",   "French",       "Spanish",
                                      "Portuguese", "Russian", "Korean", "Italian",      "Dutch",
                                      "Finnish", "Swedish",   "Norwegian", "Danish",     "Polish",
                                      "SimpleChinese", "TraditionalChinese", "Thai", "Turkish", "Unknown"};

const char* const kRegionNames[] = {
    "Argentina", "Australia", "Austria",     "Belgium",        "Brazil",      "Canada",      "Chile",
    "China",     "Colombia",  "CzechRepublic", "Denmark",      "Finland",     "France",      "Germany",
    "Greece",    "HongKong",  "Hungary",     "India",          "Ireland",     "Israel",      "Italy",
    "Japan",     "Korea",     "Mexico",      "Netherlands",    "NewZealand",  "Norway",      "Poland",
    "Portugal",  "Russia",    "SaudiArabia", "Singapore",      "SlovakRepublic", "SouthAfrica", "Spain",
    "Sweden",    "Switzerland", "Taiwan",    "Thailand",       "Turkey",      "UnitedArabEmirates",
    "UnitedKingdom", "UnitedStates", "Unknown"};

// Unknown is the last entry, so adding or dropping a name without changing the constant stops the
// build.
static_assert(sizeof(kLanguageNames) / sizeof(kLanguageNames[0]) == kLanguageUnknown + 1);
static_assert(sizeof(kRegionNames) / sizeof(kRegionNames[0]) == kRegionUnknown + 1);

struct LanguageEntry
{
    uint16_t primary;
    uint32_t index;
};

// Keyed by the low ten bits of the language id. Index 16 has no row because it shares primary 0x04
// with index 15; fLanguageFromLangId picks it out beforehand.
constexpr LanguageEntry kLanguageTable[] = {
    {0x09, 0}, {0x11, 1},  {0x07, 2},  {0x0C, 3},  {0x0A, 4},  {0x16, 5},  {0x19, 6},  {0x12, 7},  {0x10, 8},
    {0x13, 9}, {0x0B, 10}, {0x1D, 11}, {0x14, 12}, {0x06, 13}, {0x15, 14}, {0x04, 15}, {0x1E, 17}, {0x1F, 18},
};

struct RegionEntry
{
    int32_t geoId;
    uint32_t index;
};

constexpr RegionEntry kRegionTable[] = {
    {11, 0},   {12, 1},   {14, 2},   {21, 3},   {32, 4},   {39, 5},   {46, 6},   {45, 7},   {51, 8},
    {75, 9},   {61, 10},  {77, 11},  {84, 12},  {94, 13},  {98, 14},  {104, 15}, {109, 16}, {113, 17},
    {68, 18},  {117, 19}, {118, 20}, {122, 21}, {134, 22}, {166, 23}, {176, 24}, {183, 25}, {177, 26},
    {191, 27}, {193, 28}, {203, 29}, {215, 31}, {143, 32}, {209, 33}, {217, 34}, {221, 35}, {223, 36},
    {237, 37}, {227, 38}, {235, 39}, {242, 41}, {244, 42},
};
}  // namespace

const char* fLanguageName(uint32_t index)
{
    // An index past the end gives the name "Unknown" instead of reading outside the array.
    return kLanguageNames[index <= kLanguageUnknown ? index : kLanguageUnknown];
}

const char* fRegionName(uint32_t index)
{
    return kRegionNames[index <= kRegionUnknown ? index : kRegionUnknown];
}

uint32_t fLanguageFromLangId(uint16_t langId)
{
    // Must come before the mask: 0x7C04 & 0x3FF is 0x04, which the table would turn into 15. An
    // ordinary id such as 0x0409 masks to 0x09 and gives 0.
    if (langId == 0x7C04)
        return 16;
    const uint16_t primary = langId & 0x3FF;
    for (const LanguageEntry& e : kLanguageTable)
        if (e.primary == primary)
            return e.index;
    return kLanguageUnknown;
}

uint32_t fRegionFromGeoId(int32_t geoId)
{
    for (const RegionEntry& e : kRegionTable)
        if (e.geoId == geoId)
            return e.index;
    return kRegionUnknown;
}

uint32_t fGetSystemLanguage()
{
    return fLanguageFromLangId(PlatformLocale::GetUserDefaultLangId());
}

uint32_t fGetSystemRegion()
{
    return fRegionFromGeoId(PlatformLocale::GetUserGeoId());
}

uint32_t fLanguageFromIndex(uint32_t n)
{
    return n < kLanguageUnknown ? n : kLanguageUnknown;
}

uint32_t fLanguageFromName(const char* name)
{
    // A null name skips the loop and gives the Unknown index.
    for (uint32_t i = 0; name && i <= kLanguageUnknown; ++i)
        if (strcasecmp(name, kLanguageNames[i]) == 0)
            return i;
    return kLanguageUnknown;
}

uint32_t fRegionFromName(const char* name)
{
    for (uint32_t i = 0; name && i <= kRegionUnknown; ++i)
        if (strcasecmp(name, kRegionNames[i]) == 0)
            return i;
    return kRegionUnknown;
}

fStringA fFormatDate(uint32_t region, uint32_t language, const fDisplayDate& date)
{
    const unsigned y = date.year, m = date.month, d = date.day;
    // The case numbers are positions in kRegionNames, so reordering the names would change the
    // formats. 3 July 2009 becomes 2009/07/03 for 21 (Japan) and 03.07.2009 for 13 (Germany).
    switch (region)
    {
    case 7:
    case 15:
    case 21:
    case 37:
        return String::Format("%04u/%02u/%02u", y, m, d);
    case 22:
    case 35:
        return String::Format("%04u-%02u-%02u", y, m, d);
    case 11:
    case 13:
    case 26:
    case 27:
    case 29:
        return String::Format("%02u.%02u.%04u", d, m, y);
    case 10:
        return String::Format("%02u-%02u-%04u", d, m, y);
    case 42:
        return String::Format("%02u/%02u/%04u", m, d, y);
    // Canada depends on the language: index 3 (French) gives 2009-07-03, other languages
    // 07/03/2009.
    case 5:
        return language == 3 ? String::Format("%04u-%02u-%02u", y, m, d) : String::Format("%02u/%02u/%04u", m, d, y);
    default:
        return String::Format("%02u/%02u/%04u", d, m, y);
    }
}

double fRoundHalfEven(double x)
{
    double whole;
    const double fraction = std::modf(std::fabs(x), &whole);
    // An exact half moves up only when the whole part is odd: 2.5 stays 2, 3.5 becomes 4. Working
    // on the magnitude makes -3.5 give -4.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return x > 0 ? whole : -whole;
}
