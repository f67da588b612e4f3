// The view resources from a resource context: a registered resource whose texture the context
// holds takes it at the next resolution, one it lacks keeps the default (black) texture, and no
// resource stays pending; the packages' requests follow the bindings.
#include "kestro/src/core/resource/ResourceProvider.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/ViewResourceContextPackages.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
// Texture records by name (without the extension; lookups come lower-cased).
class ViewTextureProvider final : public ResourceProvider
{
public:
    void Add(const std::string& name, f3dTexture* texture)
    {
        Held& h = held[name];
        std::memset(&h.record, 0, sizeof h.record);
        h.record.texture = texture;
        h.entry.data = reinterpret_cast<uint64_t>(&h.record);
    }
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t, uint32_t) override
    {
        const ResourceLowerSymbol lowered(symbol);
        auto it = held.find(lowered.Text() ? lowered.Text() : "");
        return it == held.end() ? nullptr : &it->second.entry;
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider*) override { return 0; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return false; }
    bool ReleasePart(const fStringA&) override { return false; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }

    struct Held
    {
        TextureResource record;
        ResourceEntry entry;
    };
    std::map<std::string, Held> held;
};

class ViewResourceContext : public RenderComponentWorldFixture
{
};
} // namespace

TEST_F(ViewResourceContext, ResourcesTakeTheContextsTexturesAndNoneStaysPending)
{
    f3dTexture* grain = device->CreateTexture2D(21, 4, 4, 1, 0, 0, 1, nullptr);
    ASSERT_NE(grain, nullptr);
    ViewTextureProvider provider;
    provider.Add("postfx_grain", grain);
    CreateWorldViewSystem(*backend, renderSystem.get(), &provider);
    auto* system = dynamic_cast<SceneGraphViewSystem*>(backend->GetSubSystem(SceneGraphBackend::kViews));
    ASSERT_NE(system, nullptr);
    const uint64_t registered = SceneGraphViewSystem::kPostEffectTextureCount;
    ASSERT_EQ(system->ResourceCount(), registered);
    EXPECT_EQ(system->PendingResourceCount(), registered);
    const SymbolHandle grainSymbol("View.Resources.Grain"), flareSymbol("View.Resources.SunFlare_Flare");
    f3dTexture* black = renderSystem->Pipeline()->GlobalState()->BlackTexture();
    ASSERT_NE(system->ResourceTexture(grainSymbol), nullptr);
    EXPECT_EQ(system->ResourceTexture(grainSymbol)->Texture(), black) << "the default until resolved";

    system->ResolvePendingResources();
    EXPECT_TRUE(system->ResourcesPending()) << "the pass began with resources pending";
    EXPECT_EQ(system->PendingResourceCount(), 0u) << "the context is loaded: every entry is done";
    EXPECT_EQ(system->ResolvedResourceCount(), 1u);
    EXPECT_EQ(system->ResourceTexture(grainSymbol)->Texture(), grain);
    EXPECT_EQ(system->ResourceTexture(flareSymbol)->Texture(), black) << "not in the context";
    system->ResolvePendingResources();
    EXPECT_FALSE(system->ResourcesPending());
    backend->SetSubSystem(SceneGraphBackend::kViews, nullptr);
    grain->Release();
}

TEST(ViewResourceContextPackages, RequestsCountPerPackageAndNothingLoadsWithoutAContext)
{
    ViewTextureProvider provider;
    ViewResourceContextPackages packages(&provider);
    ViewPackageStream* a = packages.RequestPackage("PostFxTextures");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(packages.RequestPackage("PostFxTextures"), a) << "one stream per package";
    EXPECT_EQ(packages.Requests("PostFxTextures"), 2);
    packages.AddRequest(a);
    packages.RemoveRequest(a);
    packages.RemoveRequest(a);
    EXPECT_EQ(packages.Requests("PostFxTextures"), 1);
    EXPECT_TRUE(packages.IsLoaded(a));
    EXPECT_EQ(packages.ResolveTexture(a, "Missing"), nullptr);
    ViewResourceContextPackages none(nullptr);
    EXPECT_EQ(none.RequestPackage("PostFxTextures"), nullptr);
}
