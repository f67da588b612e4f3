// The engine's language (0..19, 19 "Unknown") and region (0..43, 43 "Unknown") indices: their
// names, their mapping from the host's language and nation numbers, and dates in region order.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

constexpr uint32_t kLanguageUnknown = 19;
constexpr uint32_t kRegionUnknown = 43;

const char* fLanguageName(uint32_t index);
const char* fRegionName(uint32_t index);

// Index of a Windows language id's primary language (id & 0x3FF); kLanguageUnknown otherwise.
uint32_t fLanguageFromLangId(uint16_t langId);
// Index of a Windows geographical id; kRegionUnknown otherwise.
uint32_t fRegionFromGeoId(int32_t geoId);

// The host's user-interface language and nation, from the locale environment.
uint32_t fGetSystemLanguage();
uint32_t fGetSystemRegion();

// n for 0..18, else kLanguageUnknown.
uint32_t fLanguageFromIndex(uint32_t n);
// Table names compared without regard to case; unknown names give the "Unknown" index.
uint32_t fLanguageFromName(const char* name);
uint32_t fRegionFromName(const char* name);

struct fDisplayDate
{
    uint16_t year;
    uint8_t month;  // 1..12
    uint8_t day;
};

// The date written in the order of the region (and, for Canada, the language).
fStringA fFormatDate(uint32_t region, uint32_t language, const fDisplayDate& date);

// Rounds to the nearest whole number, halves to the even neighbour, keeping the sign.
double fRoundHalfEven(double x);
