// Decoding of "WorldDesc" records and their lookup by world name.
#include "kestro/src/core/worlds/WorldDescription.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/worlds/World.h"

namespace
{
// A list is whole when its count stays in bounds, an array backs every non-zero count and no
// name in it is null.
bool NamesWhole(const char* const* names, uint32_t count)
{
    // An empty list is whole whatever its pointer holds, so a null array with count 0 passes.
    if (count == 0)
        return true;
    // The bound is tested before the loop, so a damaged count is refused without walking the
    // array: 65536 names are accepted, 65537 are not.
    if (!names || count > WorldDescription::kMaxListCount)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!names[i])
            return false;
    return true;
}
} // namespace

namespace WorldDescription
{
// Checks every list first and copies only afterwards, so a damaged record never leaves a
// half-filled view.
bool Decode(const void* data, WorldLoadDescription& out)
{
    // Cleared before any check, so a failed decode cannot leave values from an earlier world in a
    // reused description.
    out = WorldLoadDescription();
    if (!data)
        return false;
    const WorldDescRecord& r = *static_cast<const WorldDescRecord*>(data);
    if (!NamesWhole(r.archives, r.archiveCount) || !NamesWhole(r.assetPackages, r.assetPackageCount) ||
        !NamesWhole(r.entitiesA, r.entityCountA) || !NamesWhole(r.entitiesB, r.entityCountB))
        return false;
    if (r.conditionalCount != 0)
    {
        if (!r.conditionals || r.conditionalCount > kMaxListCount)
            return false;
        for (uint32_t i = 0; i < r.conditionalCount; ++i)
        {
            const WorldConditionalArchives& group = r.conditionals[i];
            // Groups are stored by value, so only their fields can be null. A group with a content
            // path and no archives passes.
            if (!group.contentPath || !NamesWhole(group.archives, group.archiveCount))
                return false;
        }
    }
    if (r.gameplayDataCount != 0)
    {
        if (!r.gameplayData || r.gameplayDataCount > kMaxListCount)
            return false;
        for (uint32_t i = 0; i < r.gameplayDataCount; ++i)
            if (!r.gameplayData[i].name)
                return false;
    }

    // Nothing can fail from here on. Only pointers and counts are copied, no strings or arrays.
    out.flags = r.flags;
    out.archives = r.archives;
    out.archiveCount = r.archiveCount;
    out.assetPackages = r.assetPackages;
    out.assetPackageCount = r.assetPackageCount;
    out.conditionalArchives = r.conditionals;
    out.conditionalArchiveCount = r.conditionalCount;
    out.entitiesA = r.entitiesA;
    out.entityCountA = r.entityCountA;
    out.entitiesB = r.entitiesB;
    out.entityCountB = r.entityCountB;
    // Null and empty text both become null, so a reader of the view needs a single null test to
    // learn that there is no script; the LOD parameter name is treated alike.
    out.scriptModule = r.scriptModule && *r.scriptModule ? r.scriptModule : nullptr;
    out.lodParamsName = r.lodParams && *r.lodParams ? r.lodParams : nullptr;
    out.gameplayData = r.gameplayData;
    out.gameplayDataCount = r.gameplayDataCount;
    out.field152 = r.userValue;
    return true;
}

bool CheckData(const ResourceDataCheck& check, const void* data)
{
    // The record itself must be held, with its full size and alignment, before any field is read
    // through the cast below.
    if (!check.Holds(data, sizeof(WorldDescRecord), alignof(WorldDescRecord)))
        return false;
    const WorldDescRecord& r = *static_cast<const WorldDescRecord*>(data);
    // Receives each checked string because the call needs somewhere to put it; its value is never
    // read.
    const char* text = nullptr;
    // The addresses of the record's pointer slots are passed, not the pointers in them.
    if (!check.TextList(&r.archives, r.archiveCount, true) || !check.TextList(&r.assetPackages, r.assetPackageCount, true) ||
        !check.TextList(&r.entitiesA, r.entityCountA, true) || !check.TextList(&r.entitiesB, r.entityCountB, true) ||
        !check.Text(&r.scriptModule, text) || !check.Text(&r.lodParams, text))
        return false;
    const WorldConditionalArchives* groups = nullptr;
    if (!check.Array(&r.conditionals, r.conditionalCount, groups))
        return false;
    // The loop reads through the pointer the array check handed back, and with a count of 0 it
    // never touches it.
    for (uint32_t i = 0; i < r.conditionalCount; ++i)
        if (!check.Text(&groups[i].contentPath, text) ||
            !check.TextList(&groups[i].archives, groups[i].archiveCount, true))
            return false;
    const WorldDescGameplayDataRecord* gameplay = nullptr;
    if (!check.Array(&r.gameplayData, r.gameplayDataCount, gameplay))
        return false;
    for (uint32_t i = 0; i < r.gameplayDataCount; ++i)
        if (!check.Text(&gameplay[i].name, text))
            return false;
    return true;
}

const WorldDescRecord* Find(ResourceProvider* resources, const char* name)
{
    if (!resources || !name)
        return nullptr;
    // The type's extension is appended to the name, so "harbour" is looked up as "harbour:world".
    ResourceReference reference(String::Format("%s:%s", name, kExtension), resources);
    return static_cast<const WorldDescRecord*>(reference.Data());
}
} // namespace WorldDescription
