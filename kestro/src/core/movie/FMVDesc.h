// Movie descriptions ("FMVDesc" resources): the file, its random variants, suffixes, the two
// integers handed to the source and the volume, with per-locale override records.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace FMVDescFlags
{
constexpr uint32_t kFile = 0x01;          // the record names the file (or a variant with kVariants)
constexpr uint32_t kSuffix = 0x02;        // the record's suffix goes before the extension
constexpr uint32_t kLocaleSuffix = 0x04;  // the current locale's suffix goes before the extension
constexpr uint32_t kFirst = 0x08;
constexpr uint32_t kSecond = 0x10;
constexpr uint32_t kVariants = 0x20;
constexpr uint32_t kVolume = 0x40;
constexpr uint32_t kWinbox = 0x80;  // default extension ".wmv" and the "movies\" folder rule
}  // namespace FMVDescFlags

struct FMVDescRecord
{
    const char* fileName = nullptr;
    const char* suffix = nullptr;
    int32_t first = 0;
    int32_t second = 0;
    uint32_t flags = 0;
    float volume = 1.0f;
    const char* const* variants = nullptr;
    uint32_t variantCount = 0;
};

struct FMVDescOverride
{
    const char* locale = nullptr;
    FMVDescRecord record;
};

struct FMVDesc
{
    FMVDescRecord record;
    const FMVDescOverride* overrides = nullptr;
    uint32_t overrideCount = 0;
};

// Resolves a description by its reference name ("<movie>:fmvdesc") in a resource context;
// null when there is none. The resource system serves it; tests give tables.
class FMVDescResolver
{
public:
    virtual ~FMVDescResolver() = default;
    virtual const FMVDesc* Resolve(void* context, const fStringA& referenceName) = 0;
};
