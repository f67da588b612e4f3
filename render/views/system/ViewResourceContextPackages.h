// The view resources' packages over one resource context: every package name stands for the
// context's content, which is loaded whenever the context exists, and a package's asset is the
// context's texture of that name. The streams are this object's own records, one per package
// name, alive as long as it is. Render thread only, as the view system that asks.
#pragma once

#include "render/views/system/SceneGraphViewSystem.h"

#include <map>
#include <string>

class ResourceProvider;

class ViewResourceContextPackages final : public ViewResourcePackages
{
public:
    // Not owned; may be null (nothing loads then).
    explicit ViewResourceContextPackages(ResourceProvider* context) : m_context(context) {}

    ViewPackageStream* RequestPackage(const char* packageName) override;
    void AddRequest(ViewPackageStream* stream) override;
    void RemoveRequest(ViewPackageStream* stream) override;
    bool IsLoaded(ViewPackageStream* stream) const override;
    f3dTexture* ResolveTexture(ViewPackageStream* stream, const char* assetName) override;

    // The requests held on the package's stream (0 for a name never asked for).
    int32_t Requests(const char* packageName) const;

private:
    struct Package
    {
        int32_t requests = 0;
    };
    static Package* PackageOf(ViewPackageStream* stream) { return reinterpret_cast<Package*>(stream); }

    ResourceProvider* m_context;
    std::map<std::string, Package> m_packages;
};
