// Registration of the streaming resource types and the shared "STATIC" name.
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <new>

namespace Resource
{
namespace
{
uint32_t g_staticNameUses = 0;
fStringA* g_staticName = nullptr;
} // namespace

AssetPackageResType::AssetPackageResType()
    : RegisteredXMLType(fStringA("Kestro"), fStringA("AssetPackageRes"), 2, fStringA("assetPkg"), false)
{
}

StreamManagerSpecType::StreamManagerSpecType()
    : RegisteredXMLType(fStringA("Kestro"), fStringA("StreamManagerSpec"), 1, fStringA("stmspec"), false)
{
}

const StreamManagerSpecData* StreamManagerSpecType::FindDefault(ResourceProvider* context)
{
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
    if (g_staticNameUses++ == 0)
        g_staticName = new (std::nothrow) fStringA("STATIC");
}

void StaticPartNameReleaseUse()
{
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
