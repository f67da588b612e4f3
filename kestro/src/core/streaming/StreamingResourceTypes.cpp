// Registration of the streaming resource types and the shared "STATIC" name.
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <new>

namespace Resource
{
namespace
{
// Gives three XML-described resource types their names and, for two of them, the size and check
// function of the data they hold in place. A check follows pointers from the outer structure
// inwards, so nothing is read before it has been vetted. The "STATIC" text is separate: a plain
// use count creates it on the first use and deletes it on the last.
uint32_t g_staticNameUses = 0;

bool CheckAssetPackageData(const ResourceDataCheck& check, const void* data)
{
    const char* path = nullptr;
    return check.Holds(data, sizeof(AssetPackageResData), alignof(AssetPackageResData)) &&
           check.Text(&static_cast<const AssetPackageResData*>(data)->path, path);
}

bool CheckStreamManagerSpecData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(StreamManagerSpecData), alignof(StreamManagerSpecData)))
        return false;
    const auto& spec = *static_cast<const StreamManagerSpecData*>(data);
    const StreamGroupSpec* groups = nullptr;
    // The group array has to pass before the loop may read its entries. The pointers filled in
    // here are only used for checking, and a single bad name or budget table rejects the whole
    // specification.
    if (!check.Array(&spec.groups, spec.groupCount, groups))
        return false;
    for (uint32_t i = 0; i < spec.groupCount; ++i)
    {
        const char* name = nullptr;
        const StreamGroupSpecBudget* table = nullptr;
        if (!check.Text(&groups[i].name, name) || !check.Array(&groups[i].gpuTable, groups[i].gpuTableCount, table))
            return false;
    }
    return true;
}
fStringA* g_staticName = nullptr;
} // namespace

AssetPackageResType::AssetPackageResType()
    : RegisteredXMLType(fStringA("Kestro"), fStringA("AssetPackageRes"), 2, fStringA("assetPkg"), false)
{
    SetDataLayout(sizeof(AssetPackageResData), &CheckAssetPackageData);
}

StreamManagerSpecType::StreamManagerSpecType()
    : RegisteredXMLType(fStringA("Kestro"), fStringA("StreamManagerSpec"), 1, fStringA("stmspec"), false)
{
    SetDataLayout(sizeof(StreamManagerSpecData), &CheckStreamManagerSpecData);
}

const StreamManagerSpecData* StreamManagerSpecType::FindDefault(ResourceProvider* context)
{
    // Null before the type is registered, since the key is built by the type itself.
    if (!Get() || !context)
        return nullptr;
    const fStringA name = Get()->MakeSymbolKey("Default");
    ResourceLockScope lock;
    const ResourceEntry* entry = LookupInProvider(context, name, SymbolHash(name));
    return entry ? static_cast<const StreamManagerSpecData*>(entry->Data()) : nullptr;
}

StreamLODWeightsType::StreamLODWeightsType()
    : RegisteredXMLType(fStringA("Project"), fStringA("StreamLODWeights"), 1, fStringA("lodweights"), false)
{
}

void StaticPartNameAddUse()
{
    // Only the step from 0 to 1 allocates. If that fails the count still rises, and StaticPartName
    // serves its fallback.
    if (g_staticNameUses++ == 0)
        g_staticName = new (std::nothrow) fStringA("STATIC");
}

void StaticPartNameReleaseUse()
{
    // A release at count 0 is ignored; decrementing would wrap the unsigned count.
    if (g_staticNameUses == 0 || --g_staticNameUses != 0)
        return;
    delete g_staticName;
    g_staticName = nullptr;
}

const fStringA& StaticPartName()
{
    if (g_staticName)
        return *g_staticName;
    static const fStringA s_fallback("STATIC");
    return s_fallback;
}
} // namespace Resource
