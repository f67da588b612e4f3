// A shop's animation settings: the vendor's motion-graph names, the guests' counter animations by
// age group and gender with their leave turns, and the vendor's lead on the end of a service; and
// the "shopinteractionsettings" resource that holds them, read in place once its layout check has
// passed (every name the archive's own text or null, the entry list held whole).
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ResourceDataCheck;

namespace Game::Attractions
{
// One guest animation row by age group and gender.
struct ShopInteractionAnimEntry
{
    enum : uint32_t
    {
        kCounterStart = 0,
        kCounterWait,
        kCounterEnd,
        kGroupWait,
        kUnused,
        kLeaveTurnLeft,
        kLeaveTurnRight,
        kNameCount
    };
    uint8_t ageGroup = 0;
    uint8_t gender = 0;
    SymbolHandle names[kNameCount];
    float leaveOffsetLeft[2] = {};
    float leaveOffsetRight[2] = {};
    float turnTimeLeft = 0.0f;
    float turnTimeRight = 0.0f;
};

struct ShopInteractionSettings
{
    fStringA vendorActionClass;
    fStringA finishLoopActionName;
    fStringA serveLoopActionName;
    fStringA waitVariableName;
    std::vector<ShopInteractionAnimEntry> entries;
    float finishLeadTime = 0.0f;  // s before the end of the service at which the vendor finishes
};

// The resource's layout: a null name reads as absent.
struct ShopInteractionAnimEntryRecord
{
    uint8_t ageGroup;
    uint8_t gender;
    uint8_t reserved[6];
    const char* names[ShopInteractionAnimEntry::kNameCount];
    float leaveOffsetLeft[2];
    float leaveOffsetRight[2];
    float turnTimeLeft;
    float turnTimeRight;
};
static_assert(sizeof(ShopInteractionAnimEntryRecord) == 88 && offsetof(ShopInteractionAnimEntryRecord, names) == 8 &&
                  offsetof(ShopInteractionAnimEntryRecord, leaveOffsetLeft) == 64 &&
                  offsetof(ShopInteractionAnimEntryRecord, turnTimeRight) == 84,
              "a shop animation entry is read in the resource's own layout");

struct ShopInteractionSettingsRecord
{
    const char* vendorActionClass;
    const char* finishLoopActionName;
    const char* serveLoopActionName;
    const char* waitVariableName;
    const ShopInteractionAnimEntryRecord* entries;
    uint32_t entryCount;
    float finishLeadTime;
};
static_assert(sizeof(ShopInteractionSettingsRecord) == 48 && offsetof(ShopInteractionSettingsRecord, entries) == 32 &&
                  offsetof(ShopInteractionSettingsRecord, finishLeadTime) == 44,
              "the shop settings record is read in the resource's own layout");

// The layout check of a "shopinteractionsettings" datum.
bool CheckShopInteractionSettingsData(const ResourceDataCheck& check, const void* data);

// The settings a checked record holds, its names interned.
ShopInteractionSettings ReadShopInteractionSettings(const ShopInteractionSettingsRecord& record);
} // namespace Game::Attractions
