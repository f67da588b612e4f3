/*
 * Checks how a depth binder resolves its source, on a recording device whose call log shows what
 * work was issued. The fixture builds a pipeline, which supplies the render context, and a target
 * pool with two declared targets that the binder receives by name. The tests cover the path with
 * pool, names and camera, then the resolve and copy fallbacks with the inputs that cause no work,
 * and last the plain binding as a depth target. Logged calls are counted only after ClearLog, so
 * set-up work stays out of the numbers.
 */
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t kResolveDepth32f = 86, kResolveR32f = 16, kResolveRg32f = 11;
constexpr uint16_t kResolveSourceFlags = kf3dTexture_DepthStencil | kf3dTexture_ShaderResource;

class DepthResolveTargetBinder : public RecordingDeviceFixture
{
protected:
    // Order matters: the effect pool needs the device, the scene's settings carry both, and the
    // symbol table exists before DeclareTarget hands back symbol handles.
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        effects = new f3dxEffectPool(device);
        fRenderSettings s = SceneTestSettings(device, effects);
        scene = std::make_unique<ScenePipeline>(s);
        targets = std::make_unique<fRenderTargetPool>(device);
        linearName = targets->DeclareTarget("LinearDepth", 8, 6, kResolveR32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        hiZName = targets->DeclareTarget("HiZ", 4, 3, kResolveRg32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        camera.ZNear = 0.5f;
        camera.ZFar = 250.0f;
    }
    // Undoes SetUp in reverse. The two names are fixture members and would outlive this function,
    // so they are emptied by hand while the global symbol table still exists; the pool and the
    // scene go before the effect pool and the device they were built on.
    void TearDown() override
    {
        linearName = SymbolHandle();
        hiZName = SymbolHandle();
        targets.reset();
        scene.reset();
        effects->Release();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    fRenderContext* Context() const { return scene->pipeline.GetRenderContext(); }
    // Matches by prefix, since rfind with position 0 only accepts a hit at the start of the entry.
    // Text after the call's name is ignored, and a longer name with the same beginning counts too.
    uint32_t Count(const char* call) const
    {
        const std::vector<std::string> log = platform.Log();
        return uint32_t(std::count_if(log.begin(), log.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; }));
    }
    // Index of the first call starting with `call`, or -1.
    int First(const char* call) const
    {
        const std::vector<std::string> log = platform.Log();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(call, 0) == 0)
                return int(i);
        return -1;
    }
    // A name with no slot record gives ~0u, which keeps it distinct from a slot that exists with
    // no uses.
    uint32_t Uses(const SymbolHandle& name)
    {
        const fRenderTargetHandle& h = targets->GetHandle(name);
        const fRenderTargetSlot* slot = targets->FindSlotRecord(h.slot);
        return slot ? slot->useCount : ~0u;
    }
    // Gives 0 both for a slot without views and for a name without a slot record.
    size_t PooledViews(const SymbolHandle& name)
    {
        const fRenderTargetSlot* slot = targets->FindSlotRecord(targets->GetHandle(name).slot);
        return slot ? size_t(slot->unorderedViews.Size()) : 0;
    }

    f3dxEffectPool* effects = nullptr;
    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> targets;
    SymbolHandle linearName, hiZName;
    frCamera camera;
};

// With the pool, both names and a camera the binder writes its own texture and the two pooled
// targets in one dispatch, holding a use on each pooled slot only while it runs.
TEST_F(DepthResolveTargetBinder, WithPoolNamesAndCameraResolvesDepthLinearDepthAndHiZInOnePass)
{
    fRenderTexture msaa(device, kResolveDepth32f, 8, 6, kResolveSourceFlags, 1);
    ASSERT_TRUE(msaa.Texture());
    f3dTexture* multi = device->CreateTexture2D(kResolveDepth32f, 8, 6, 1, kResolveSourceFlags, 3, 1, nullptr);
    ASSERT_NE(multi, nullptr);
    fRenderTexture source(multi);
    // Drops the reference from creation; the texture lives on through the wrapper, which is used
    // until the end of the test.
    multi->Release();
    fRenderTexture native(device, kResolveR32f, 8, 6, kf3dTexture_UnorderedAccess, 1);
    fDepthTargetBinder sourceBinder(&source);
    fDepthResolveTargetBinder binder(device, &native);
    binder.SetHiZTargets(targets.get(), linearName, hiZName);
    binder.SetCamera(&camera);
    // Taken before the resolve, so that equal values afterwards show each use acquired during it
    // was given back.
    const uint32_t linearUses = Uses(linearName), hiZUses = Uses(hiZName);

    platform.ClearLog();
    // Preparing first realises the binder's own texture and view, which keeps that view out of the
    // count taken around Resolve.
    binder.Prepare();
    EXPECT_EQ(Count("CreateUnorderedAccessView"), 1u);  // its own, made while realising

    platform.ClearLog();
    binder.Resolve(Context(), &sourceBinder);
    EXPECT_EQ(Count("CreateUnorderedAccessView"), 2u);  // one for each pooled target
    EXPECT_EQ(PooledViews(linearName), 1u);
    EXPECT_EQ(PooledViews(hiZName), 1u);
    EXPECT_EQ(Count("Dispatch"), 1u);
    EXPECT_EQ(Count("CopySubresourceRegion"), 0u);
    // Log positions stand for call order: shader and constants have to be set before the dispatch
    // that reads them.
    const int shader = First("CSSetShader"), constants = First("CSSetConstantBuffers"), dispatch = First("Dispatch");
    ASSERT_GE(shader, 0);
    EXPECT_LT(shader, dispatch);
    EXPECT_LT(constants, dispatch);
    EXPECT_EQ(Uses(linearName), linearUses);
    EXPECT_EQ(Uses(hiZName), hiZUses);

    // The constants unpack this camera's clip distances and the source's size.
    f3dBuffer* cb = scene->pipeline.Utilities()->GetDepthResolveSet()->constantBuffer;
    // The block's first 16 bytes are read as two floats at offset 0 and two 32-bit integers at
    // offset 8.
    float words[2];
    int32_t size[2];
    const void* at = cb->Lock(1);
    ASSERT_NE(at, nullptr);
    std::memcpy(words, at, 8);
    std::memcpy(size, static_cast<const uint8_t*>(at) + 8, 8);
    cb->Unlock();
    // With near 0.5 and far 250 this is 2 - 0.004 = 1.996. Adding the second word, 0.004, gives 2,
    // the reciprocal of the near distance.
    EXPECT_FLOAT_EQ(words[0], 1.0f / 0.5f - 1.0f / 250.0f);
    EXPECT_FLOAT_EQ(words[1], 1.0f / 250.0f);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 6);

    // Views are cached: a second resolve makes none.
    platform.ClearLog();
    binder.Resolve(Context(), &sourceBinder);
    EXPECT_EQ(Count("CreateUnorderedAccessView"), 0u);
    EXPECT_EQ(Count("Dispatch"), 1u);
}

// Without the hi-Z set-up a source with more samples or another format is resolved by a compute
// pass; a matching source is copied; a missing source, texture or pooled name does nothing.
TEST_F(DepthResolveTargetBinder, FallsBackToResolveOrCopyAndSkipsWhatItCannotRead)
{
    f3dTexture* multi = device->CreateTexture2D(kResolveDepth32f, 8, 6, 1, kResolveSourceFlags, 3, 1, nullptr);
    ASSERT_NE(multi, nullptr);
    fRenderTexture msaaDepth(multi);
    multi->Release();
    fRenderTexture singleDepth(device, kResolveDepth32f, 8, 6, kResolveSourceFlags, 1);
    fRenderTexture native(device, kResolveR32f, 8, 6, kf3dTexture_UnorderedAccess, 1);
    fRenderTexture sameAsSource(device, kResolveDepth32f, 8, 6, kResolveSourceFlags, 1);
    fRenderTexture empty;
    fDepthTargetBinder msaaBinder(&msaaDepth), singleBinder(&singleDepth), emptyBinder(&empty);
    const SymbolHandle undeclared("NotDeclared");
    // Sources have been drawn into, so they hold their device resources.
    msaaBinder.Prepare();
    singleBinder.Prepare();

    // One row per kind of input. hiZ decides whether the binder gets the pool, names and camera at
    // all, so undeclaredName only has an effect when hiZ is true.
    struct Case
    {
        const char* what;
        fTargetBinder* source;
        fRenderTexture* target;
        bool hiZ;
        bool undeclaredName;
        uint32_t dispatches, copies;
    };
    // The format and sample count pick the fallback: singleDepth into native differs in format (86
    // against 16) and costs one dispatch, while singleDepth into sameAsSource agrees in both and
    // costs one copy. The last four rows turn hiZ on and expect neither call.
    const Case cases[] = {
        {"more samples", &msaaBinder, &native, false, false, 1, 0},
        {"other format", &singleBinder, &native, false, false, 1, 0},
        {"matching", &singleBinder, &sameAsSource, false, false, 0, 1},
        {"no source", nullptr, &native, true, false, 0, 0},
        {"source without texture", &emptyBinder, &native, true, false, 0, 0},
        {"target without texture", &msaaBinder, &empty, true, false, 0, 0},
        {"undeclared pooled name", &msaaBinder, &native, true, true, 0, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // A new binder for each row, so no targets, camera or cached views carry over from the row
        // before.
        fDepthResolveTargetBinder binder(device, k.target);
        if (k.hiZ)
        {
            // Only the first name is swapped and hiZName stays declared, so a single unknown name
            // is enough to stop the whole pass.
            binder.SetHiZTargets(targets.get(), k.undeclaredName ? undeclared : linearName, hiZName);
            binder.SetCamera(&camera);
        }
        platform.ClearLog();
        binder.Resolve(Context(), k.source);
        // Both counts are checked on every row, so a row expecting no dispatch also shows that the
        // binder did not fall back to a copy.
        EXPECT_EQ(Count("Dispatch"), k.dispatches);
        EXPECT_EQ(Count("CopySubresourceRegion"), k.copies);
    }
}

// Bound as the depth-stencil target and unbound again like a plain depth binder.
TEST_F(DepthResolveTargetBinder, BindsAsTheDepthTarget)
{
    fRenderTexture depth(device, kResolveDepth32f, 8, 6, kResolveSourceFlags, 1);
    fDepthResolveTargetBinder binder(device, &depth);
    f3dContext* dc = Context()->DeviceContext();
    ASSERT_NE(dc, nullptr);
    binder.Apply(Context());
    // The context must hold the very view the texture returns for index 0, not merely some depth
    // view.
    EXPECT_EQ(dc->DepthTarget(), depth.GetRenderTargetView(0));
    binder.Clear(Context());
    EXPECT_EQ(dc->DepthTarget(), nullptr);
}
}  // namespace
