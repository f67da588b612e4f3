// The records of the player data resources (achievements, avatar assets, rich-presence contexts
// and properties), read in place from their archives, and their layout checks: an archive links
// such a record only when every name and array it points to is the archive's own.
#pragma once

#include <cstdint>

class ResourceDataCheck;

namespace PlayerData
{
// An entry of an achievement, avatar asset, context value or rich-presence string list.
struct NamedId
{
    const char* name;
    int32_t id;
};
// "AchievementData" and "AvatarAssetData".
struct NamedIdList
{
    const NamedId* entries;
    uint32_t count;
};
struct Context
{
    const char* name;
    int32_t id;
    const NamedId* values;
    uint32_t valueCount;
};
// "ContextData": the contexts with their values, then the rich-presence strings.
struct ContextData
{
    const Context* contexts;
    uint32_t contextCount;
    const NamedId* strings;
    uint32_t stringCount;
};
struct Property
{
    const char* name;
    int32_t id;
    int32_t kind;  // 0 integer value, 1 float value
};
// "PropertyData".
struct PropertyData
{
    const Property* entries;
    uint32_t count;
};

bool CheckNamedIdList(const ResourceDataCheck& check, const void* data);
bool CheckContextData(const ResourceDataCheck& check, const void* data);
bool CheckPropertyData(const ResourceDataCheck& check, const void* data);
} // namespace PlayerData
