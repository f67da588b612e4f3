// Registration of the streaming resource types and the shared "STATIC" name.
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <new>

namespace Resource
{
AssetPackageResType* AssetPackageResType::s_instance = nullptr;
StreamManagerSpecType* StreamManagerSpecType::s_instance = nullptr;
StreamLODWeightsType* StreamLODWeightsType::s_instance = nullptr;

namespace
{
template <typename T>
void UnregisterFrom(T*& instance)
{
    T* t = instance;
    instance = nullptr;
    delete t;
}

uint32_t g_staticNameUses = 0;
fStringA* g_staticName = nullptr;
} // namespace

AssetPackageResType::AssetPackageResType()
    : frXMLTypeDesc(fStringA("Kestro"), fStringA("AssetPackageRes"), 2, fStringA("assetPkg"), false)
{
}

void AssetPackageResType::Register()
{
    if (!s_instance)
        s_instance = new (std::nothrow) AssetPackageResType();
}

void AssetPackageResType::Unregister()
{
    UnregisterFrom(s_instance);
}

StreamManagerSpecType::StreamManagerSpecType()
    : frXMLTypeDesc(fStringA("Kestro"), fStringA("StreamManagerSpec"), 1, fStringA("stmspec"), false)
{
}

void StreamManagerSpecType::Register()
{
    if (!s_instance)
        s_instance = new (std::nothrow) StreamManagerSpecType();
}

void StreamManagerSpecType::Unregister()
{
    UnregisterFrom(s_instance);
}

const StreamManagerSpecData* StreamManagerSpecType::FindDefault(ResourceProvider* context)
{
    if (!s_instance || !context)
        return nullptr;
    const fStringA name = s_instance->MakeSymbolKey("Default");
    ResourceLockScope lock;
    const ResourceEntry* entry = LookupInProvider(context, name, SymbolHash(name));
    return entry ? static_cast<const StreamManagerSpecData*>(entry->Data()) : nullptr;
}

StreamLODWeightsType::StreamLODWeightsType()
    : frXMLTypeDesc(fStringA("Project"), fStringA("StreamLODWeights"), 1, fStringA("lodweights"), false)
{
}

void StreamLODWeightsType::Register()
{
    if (!s_instance)
        s_instance = new (std::nothrow) StreamLODWeightsType();
}

void StreamLODWeightsType::Unregister()
{
    UnregisterFrom(s_instance);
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
