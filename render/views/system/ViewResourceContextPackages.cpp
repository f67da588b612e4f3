// View resource packages over a resource context.
#include "render/views/system/ViewResourceContextPackages.h"

#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/device/TextureResource.h"

ViewPackageStream* ViewResourceContextPackages::RequestPackage(const char* packageName)
{
    if (!m_context)
        return nullptr;
    // A null name shares the record of the empty name. The map creates the record on first use and
    // never moves it afterwards, so the address handed out stays valid while other packages are
    // added.
    Package& p = m_packages[packageName ? packageName : ""];
    ++p.requests;
    return reinterpret_cast<ViewPackageStream*>(&p);
}

void ViewResourceContextPackages::AddRequest(ViewPackageStream* stream)
{
    if (stream)
        ++PackageOf(stream)->requests;
}

void ViewResourceContextPackages::RemoveRequest(ViewPackageStream* stream)
{
    // The count stops at 0 and the record stays in the map, so a stream with no requests left can
    // still be passed in.
    if (stream && PackageOf(stream)->requests > 0)
        --PackageOf(stream)->requests;
}

bool ViewResourceContextPackages::IsLoaded(ViewPackageStream* stream) const { return stream && m_context; }

f3dTexture* ViewResourceContextPackages::ResolveTexture(ViewPackageStream* stream, const char* assetName)
{
    if (!stream || !m_context || !assetName || !assetName[0])
        return nullptr;
    // Asset "foam" is looked up as "foam:tex"; the stream's package plays no part in the key.
    fStringA key(assetName);
    key.Append(":tex");
    const ResourceReference reference(key, m_context);
    const auto* record = static_cast<const TextureResource*>(reference.Data());
    return record ? record->texture : nullptr;
}

int32_t ViewResourceContextPackages::Requests(const char* packageName) const
{
    // find, unlike operator[], adds no record for an unknown name.
    auto found = m_packages.find(packageName ? packageName : "");
    return found == m_packages.end() ? 0 : found->second.requests;
}
