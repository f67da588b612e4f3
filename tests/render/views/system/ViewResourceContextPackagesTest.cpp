// The view resources from a resource context: a registered resource whose texture the context
// holds takes it at the next resolution, one it lacks keeps the default (black) texture, and no
// resource stays pending; the packages' requests follow the bindings.
#include "render/device/TextureResource.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/ViewResourceContextPackages.h"
#include "tests/render/core/material/MaterialTestSupport.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A texture record the provider hands out.
TextureResource TextureRecord(f3dTexture* texture)
{
    TextureResource record;
    // Clearing the whole record first leaves every field other than the texture at zero. The
    // pointer is stored without adding a reference, so the caller's texture must outlive the
    // record's use.
    std::memset(&record, 0, sizeof record);
    record.texture = texture;
    return record;
}

// Adds nothing to the base fixture; it gives these tests their own suite name over the shared
// device, backend and render system.
class ViewResourceContext : public RenderComponentWorldFixture
{
};
} // namespace

TEST_F(ViewResourceContext, ResourcesTakeTheContextsTexturesAndNoneStaysPending)
{
    f3dTexture* grain = device->CreateTexture2D(21, 4, 4, 1, 0, 0, 1, nullptr);
    ASSERT_NE(grain, nullptr);
    MaterialTestProvider provider;
    const TextureResource record = TextureRecord(grain);
    // Only this one name is given to the provider, so exactly one of the registered resources can
    // find a texture.
    provider.AddRecord("postfx_grain", &record);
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
    // The flag tells how the latest pass began, not how it ended: it is still true here although
    // the count is already 0, and it takes a second pass, begun with nothing pending, to turn it
    // false.
    EXPECT_TRUE(system->ResourcesPending()) << "the pass began with resources pending";
    EXPECT_EQ(system->PendingResourceCount(), 0u) << "the context is loaded: every entry is done";
    // Counts the resources that found a texture, not the entries that are done, so the ones left
    // on black are not in it.
    EXPECT_EQ(system->ResolvedResourceCount(), 1u);
    EXPECT_EQ(system->ResourceTexture(grainSymbol)->Texture(), grain);
    EXPECT_EQ(system->ResourceTexture(flareSymbol)->Texture(), black) << "not in the context";
    system->ResolvePendingResources();
    EXPECT_FALSE(system->ResourcesPending());
    // The view system was created with a pointer to the local provider, so it is taken out of the
    // backend while the provider and the grain texture still exist; fixture teardown runs only
    // after the provider is gone.
    backend->SetSubSystem(SceneGraphBackend::kViews, nullptr);
    grain->Release();
}

TEST(ViewResourceContextPackages, RequestsCountPerPackageAndNothingLoadsWithoutAContext)
{
    MaterialTestProvider provider;
    ViewResourceContextPackages packages(&provider);
    ViewPackageStream* a = packages.RequestPackage("PostFxTextures");
    ASSERT_NE(a, nullptr);
    // Asking again returns the same stream but still counts as a request, hence 2 below.
    EXPECT_EQ(packages.RequestPackage("PostFxTextures"), a) << "one stream per package";
    EXPECT_EQ(packages.Requests("PostFxTextures"), 2);
    // From 2 the count goes to 3, then back through 2 to 1, so one request is still held when the
    // load state is checked.
    packages.AddRequest(a);
    packages.RemoveRequest(a);
    packages.RemoveRequest(a);
    EXPECT_EQ(packages.Requests("PostFxTextures"), 1);
    EXPECT_TRUE(packages.IsLoaded(a));
    EXPECT_EQ(packages.ResolveTexture(a, "Missing"), nullptr);
    // With no provider the request yields a null stream, so callers must check for it.
    ViewResourceContextPackages none(nullptr);
    EXPECT_EQ(none.RequestPackage("PostFxTextures"), nullptr);
}
