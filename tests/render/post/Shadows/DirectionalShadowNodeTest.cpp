// The directional shadow node's frame on the recording back end: fit at set-up into the light's
// block, published before execution, emptied at the end of render; the cascades' caster volumes;
// which settings changes remake the cascades; the cascades' views drawing into the atlas.
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/scene/fRenderer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
struct ShadowNodeFixture
{
    ShadowNodeFixture()
    {
        frCamera& c = cameraSet.cameras[1];
        // Looking along +z from 10 m up, tilted 20 degrees down; the sun falls steeply from +x.
        const float t = 0.349f;
        c.Transform.row[0] = fVector4(1.0f, 0.0f, 0.0f, 0.0f);
        c.Transform.row[1] = fVector4(0.0f, std::cos(t), std::sin(t), 0.0f);
        c.Transform.row[2] = fVector4(0.0f, -std::sin(t), std::cos(t), 0.0f);
        c.Transform.row[3] = fVector4(0.0f, 10.0f, 0.0f, 1.0f);
        c.ZNear = 0.5f;
        c.ZFar = 300.0f;
        c.FOVY = 0.9f;
        c.AspectRatio = 16.0f / 9.0f;
        c.DirtyFlags = frCamera::DirtyAll;
        light.direction[0] = -0.5f, light.direction[1] = -0.85f, light.direction[2] = 0.16f;
        setup.cameraSet = &cameraSet;
        setup.light = &light;
        setup.cascades = &block;
    }
    fRenderRegistry<fRenderViewContext> registry;
    fRenderViewContext cameraSet{&registry};
    fRenderDirectionalLight light;
    fRenderShadowCascades block;
    DirectionalShadowSetup setup;
};

void ShadowFrame(fRenderDirectionalShadowNode& node)
{
    node.OnFrameSetup();
    node.PrepareResources();
}
}  // namespace

TEST(DirectionalShadowNode, EachFrameFitsPublishesAndEmptiesTheLightsBlock)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    ASSERT_EQ(node.CascadeCount(), 4u);
    for (int frame = 0; frame < 2; ++frame)
    {
        ShadowFrame(node);
        node.OnFrameSetup();  // fitted once a frame
        EXPECT_EQ(node.fits.load(), uint64_t(frame + 1));
        const float ends[4] = {5.0f, 20.0f, 80.0f, 300.0f};  // the last clamped to the far plane
        for (uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(f.block.cascades[i].endDistance, ends[i]) << i;
            EXPECT_EQ(node.lastEnds[i].load(), ends[i]);
        }
        EXPECT_EQ(f.block.mapSize[0], 2048.0f);
        EXPECT_EQ(f.block.quality, 3u);
        // No atlas yet: materials see the light unshadowed.
        EXPECT_EQ(f.block.shadowMaps[0], nullptr);
        node.OnEndRender();
        EXPECT_EQ(f.block.cascades[0].endDistance, 0.0f);
        EXPECT_EQ(f.block.mapSize[0], 0.0f);
    }
}

TEST(DirectionalShadowNode, ACascadesCasterVolumeKeepsWhatLiesTowardsTheSunOfItsSliceAndNothingBeside)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    ShadowFrame(node);
    const frCullVolume& volume = node.CullingVolume(1);  // the slice from 5 m to 20 m
    ASSERT_GT(volume.planeCount, 0u);
    EXPECT_EQ(node.lastPlanes[1].load(), volume.planeCount);

    // A point of the ground 12 m ahead, a caster 30 m up the sun's ray from it, one far to the
    // side of the slice and one beyond the slice's end.
    const float ground[3] = {0.0f, 0.0f, 12.0f + 10.0f * 0.36f};
    const float* L = f.light.direction;
    const float up[3] = {ground[0] - 30.0f * L[0], ground[1] - 30.0f * L[1], ground[2] - 30.0f * L[2]};
    const float aside[3] = {ground[0] + 400.0f, ground[1], ground[2]};
    const float beyond[3] = {0.0f, 0.0f, 150.0f};
    EXPECT_GE(volume.TestSphere(ground, 0.5f), 0);
    EXPECT_GE(volume.TestSphere(up, 0.5f), 0);
    EXPECT_EQ(volume.TestSphere(aside, 0.5f), -1);
    EXPECT_EQ(volume.TestSphere(beyond, 0.5f), -1);
}

TEST(DirectionalShadowNode, BiasChangesRemakeTheCascadesAndDistanceChangesTakeEffectAtTheNextFit)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    EXPECT_EQ(node.Settings().snapTexels, 4);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(node.DepthBiasUnits(i), -16777);
        EXPECT_EQ(node.SlopeBias(i), i < 2 ? -2.5f : -150.0f);
    }
    DirectionalShadowSettings s;
    s.distances[0] = 7.0f;
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 0u);
    EXPECT_EQ(node.Settings().snapTexels, 4);  // the node's own step whatever the block says
    ShadowFrame(node);
    EXPECT_EQ(f.block.cascades[0].endDistance, 7.0f);
    node.OnEndRender();

    s.depthBias[2] = 0.002f;
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 1u);
    EXPECT_EQ(node.DepthBiasUnits(2), -33554);
    s.slopeBias[3] = NAN;  // never equal to itself: always a change
    node.ApplySettings(s);
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 3u);
    s.quality = 1;
    node.ApplySettings(s);
    EXPECT_EQ(node.CascadeCount(), 2u);
    ShadowFrame(node);
    EXPECT_EQ(f.block.mapSize[0], 2048.0f);
    EXPECT_EQ(f.block.mapSize[1], 1024.0f);
}

namespace
{
// A renderer that has something in every bucket of the shadow pass and notes, for each bucket a
// view draws, the view, the viewport and rasteriser state it draws with and the block's atlas.
class CascadeDrawLog final : public fRenderer
{
public:
    struct Draw
    {
        fRenderView* view;
        f3dViewportDesc viewport;
        f3dRasterizerState* state;
        f3dView* depth;
        f3dView* colour[3];
        const fRenderTexture* published[4];
        int32_t reflective;
        float cameraPosition[3];
    };
    CascadeDrawLog(fRenderPipeline* pipeline, const fRenderShadowCascades* block) : fRenderer(pipeline), m_block(block) {}
    void FrameSetup() override {}
    void FrameUpdate(uint32_t) override {}
    void FramePresent(uint32_t) override {}
    void EndRender() override {}
    uint32_t CollectDraws(fRenderView*, fRenderPass* pass, fRenderContext*) override
    {
        uint32_t bits = 0;
        for (uint32_t i = 0; pass && (pass->Kind() & fRenderPass::kShadow) && i < pass->BucketCapacity(); ++i)
            if (fRenderPassBucket* b = pass->Bucket(i))
                bits |= b->Bit();
        return bits;
    }
    void DrawBucket(fRenderView* view, fRenderPass*, fRenderPassBucket*, fRenderContext* context) override
    {
        f3dContext* dc = context->DeviceContext();
        const fVector4& p = view->Context()->cameras[0].Transform.row[3];
        draws.push_back({view,
                         dc->Viewport(),
                         dc->RasterizerState(),
                         dc->DepthTarget(),
                         {dc->Target(0), dc->Target(1), dc->Target(2)},
                         {m_block->shadowMaps[0], m_block->shadowMaps[1], m_block->shadowMaps[2], m_block->shadowMaps[3]},
                         m_block->hasReflectiveMaps,
                         {p.f[0], p.f[1], p.f[2]}});
        if (order)
            order->push_back(this);
    }
    std::vector<Draw> draws;
    // When set, every log's draws in the order they came, across logs.
    std::vector<const CascadeDrawLog*>* order = nullptr;

private:
    const fRenderShadowCascades* m_block;
};

// A renderer in every bucket of the shadow pass whose technique sets its own rasteriser state.
class OwnStateCaster final : public fRenderer
{
public:
    OwnStateCaster(fRenderPipeline* pipeline, f3dRasterizerState* state) : fRenderer(pipeline), m_state(state) {}
    void FrameSetup() override {}
    void FrameUpdate(uint32_t) override {}
    void FramePresent(uint32_t) override {}
    void EndRender() override {}
    uint32_t CollectDraws(fRenderView*, fRenderPass* pass, fRenderContext*) override
    {
        uint32_t bits = 0;
        for (uint32_t i = 0; pass && (pass->Kind() & fRenderPass::kShadow) && i < pass->BucketCapacity(); ++i)
            if (fRenderPassBucket* b = pass->Bucket(i))
                bits |= b->Bit();
        return bits;
    }
    void DrawBucket(fRenderView*, fRenderPass*, fRenderPassBucket*, fRenderContext* context) override
    {
        context->DeviceContext()->SetRasterizerState(m_state);
    }

private:
    f3dRasterizerState* m_state;
};

class DirectionalShadowAtlas : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        pool = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        pool->Release();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    f3dxEffectPool* pool = nullptr;
};
}  // namespace

// In a pipeline, each cascade's view draws the shadow pass's buckets into its own 1024-texel tile of
// the 2048 x 2048 depth atlas, with the cascade's biased, unculled rasteriser state and its render
// camera, while the block publishes the atlas; a bias change gives that cascade a state of its own.
TEST_F(DirectionalShadowAtlas, EachCascadeDrawsTheShadowPassIntoItsTileOfTheAtlas)
{
    ScenePipeline scene(SceneTestSettings(device, pool));
    ShadowNodeFixture f;
    fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
    for (frCamera& c : viewSet.cameras)
        c.Assign(f.cameraSet.cameras[1]);
    f.setup.pipeline = &scene.pipeline;
    f.setup.device = device;
    f.setup.cameraSet = &viewSet;
    CascadeDrawLog log(&scene.pipeline, &f.block);
    fRenderDirectionalShadowNode node(f.setup);
    ASSERT_NE(node.Atlas().Texture(), nullptr);
    EXPECT_EQ(node.Atlas().Texture()->Width(), 2048u);
    EXPECT_EQ(node.Atlas().Texture()->Height(), 2048u);
    EXPECT_EQ(node.Atlas().Texture()->Format(), fRenderDirectionalShadowNode::kAtlasFormat);
    scene.pipeline.AddRootNode(&node);

    const fRenderPass* shadowPass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kShadowPass);
    for (int frame = 0; frame < 2; ++frame)
    {
        log.draws.clear();
        scene.Frame();
        ASSERT_EQ(log.draws.size(), 4u) << "one bucket of the shadow pass per cascade";
        for (uint32_t i = 0; i < 4; ++i)
        {
            const CascadeDrawLog::Draw& d = log.draws[i];
            ASSERT_EQ(d.view, node.CascadeView(i));
            EXPECT_EQ(d.view->Pass(), shadowPass);
            EXPECT_EQ(d.view->viewFlags, 1u << (5 + i));
            EXPECT_EQ(d.viewport.x, (i % 2) * 1024u) << i;
            EXPECT_EQ(d.viewport.y, (i / 2) * 1024u) << i;
            EXPECT_EQ(d.viewport.width, 1024u);
            EXPECT_EQ(d.viewport.height, 1024u);
            EXPECT_NE(d.state, device->DefaultRasterizerState());
            // The near cascades' default biases are alike, and so are the far ones'.
            EXPECT_EQ(d.state, log.draws[i < 2 ? 0 : 2].state) << i;
            EXPECT_EQ(d.state == log.draws[0].state, i < 2) << i;
            EXPECT_EQ(d.depth, node.Atlas().GetRenderTargetView(0));
            EXPECT_EQ(d.colour[0], nullptr) << "depth alone";
            EXPECT_EQ(d.published[0], &node.Atlas());
            EXPECT_EQ(d.published[1], nullptr);
            EXPECT_EQ(d.reflective, 0);
            const fVector4& want = node.Cascade(i).renderCamera.Transform.row[3];
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(d.cameraPosition[k], want.f[k]) << i;
        }
        EXPECT_EQ(f.block.shadowMaps[0], nullptr) << "emptied at the end of render";
    }

    DirectionalShadowSettings s;
    s.depthBias[2] = 0.002f;
    node.ApplySettings(s);
    log.draws.clear();
    scene.Frame();
    ASSERT_EQ(log.draws.size(), 4u);
    EXPECT_EQ(log.draws[1].state, log.draws[0].state);
    EXPECT_NE(log.draws[2].state, log.draws[3].state) << "cascade 2's own depth bias";
    scene.pipeline.DetachNode(&node);
}

// Mode 1 (the light propagation volumes' light): the cascades draw the reflective shadow pass into
// the atlas and the three reflective maps of its size at once, and the block publishes all four.
TEST_F(DirectionalShadowAtlas, ModeOneCascadesAlsoWriteAndPublishTheReflectiveMaps)
{
    ScenePipeline scene(SceneTestSettings(device, pool));
    ShadowNodeFixture f;
    fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
    for (frCamera& c : viewSet.cameras)
        c.Assign(f.cameraSet.cameras[1]);
    f.setup.pipeline = &scene.pipeline;
    f.setup.device = device;
    f.setup.cameraSet = &viewSet;
    f.setup.mode = 1;
    CascadeDrawLog log(&scene.pipeline, &f.block);
    fRenderDirectionalShadowNode node(f.setup);
    for (uint32_t m = 0; m < 3; ++m)
    {
        const f3dTexture* map = node.ReflectiveMap(m).Texture();
        ASSERT_NE(map, nullptr) << m;
        EXPECT_EQ(map->Width(), 2048u);
        EXPECT_EQ(map->Format(), fRenderDirectionalShadowNode::kReflectiveFormats[m]);
    }
    scene.pipeline.AddRootNode(&node);
    scene.Frame();
    ASSERT_EQ(log.draws.size(), 4u);
    const fRenderPass* reflectivePass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kReflectiveShadowPass);
    for (const CascadeDrawLog::Draw& d : log.draws)
    {
        EXPECT_EQ(d.view->Pass(), reflectivePass);
        EXPECT_EQ(d.reflective, 1);
        EXPECT_EQ(d.published[0], &node.Atlas());
        for (uint32_t m = 0; m < 3; ++m)
        {
            EXPECT_EQ(d.colour[m], node.ReflectiveMap(m).GetRenderTargetView(0)) << m;
            EXPECT_EQ(d.published[1 + m], &node.ReflectiveMap(m)) << m;
        }
    }
    EXPECT_EQ(f.block.hasReflectiveMaps, 0) << "emptied at the end of render";
    scene.pipeline.DetachNode(&node);
}

// With a static-caster renderer in the pipeline, each cascade draws it into its tile of the kept
// depth image (same tile and biased state as the other casters), copies the tile into the atlas,
// and then draws the other renderers into the atlas; a frame whose cascades read what the filling
// frame read only copies. What changes between frames decides which cascades draw the static
// casters again.
TEST_F(DirectionalShadowAtlas, StaticCastersDrawIntoTheKeptDepthOnlyWhenWhatTheyReadChanged)
{
    ScenePipeline scene(SceneTestSettings(device, pool));
    ShadowNodeFixture f;
    fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
    for (frCamera& c : viewSet.cameras)
        c.Assign(f.cameraSet.cameras[1]);
    f.setup.pipeline = &scene.pipeline;
    f.setup.device = device;
    f.setup.cameraSet = &viewSet;
    CascadeDrawLog statics(&scene.pipeline, &f.block);
    CascadeDrawLog movers(&scene.pipeline, &f.block);
    std::atomic<uint64_t> revision{3};
    statics.staticCasterRevision = &revision;
    fRenderDirectionalShadowNode node(f.setup);
    scene.pipeline.AddRootNode(&node);

    struct Case
    {
        const char* change;
        std::function<void()> apply;
        uint32_t refilled;  // cascades that draw the static casters again
    };
    DirectionalShadowSettings settings;
    const Case cases[] = {
        {"the first frame", [] {}, 4},
        {"nothing", [] {}, 0},
        {"nothing again", [] {}, 0},
        {"the static casters' revision", [&] { revision.fetch_add(1); }, 4},
        {"the sun's direction", [&] { f.light.direction[2] = 0.2f; }, 4},
        {"the view's culling camera moves far", [&] { viewSet.cameras[1].Transform.row[3].f[0] += 40.0f; }, 4},
        {"the view's position the draws read", [&] { viewSet.position.f[1] += 1.0f; }, 4},
        {"one cascade's bias (the cascades are remade)", [&] { settings.depthBias[1] = 0.003f, node.ApplySettings(settings); }, 4},
        {"nothing after the remake", [] {}, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.change);
        test.apply();
        statics.draws.clear();
        movers.draws.clear();
        platform.ClearLog();
        scene.Frame();
        EXPECT_TRUE(node.KeepsStaticCasters());
        ASSERT_NE(node.CasterCache().Texture(), nullptr);
        EXPECT_EQ(node.CasterCache().Texture()->Width(), node.Atlas().Texture()->Width());
        EXPECT_EQ(node.CasterCache().Texture()->Format(), fRenderDirectionalShadowNode::kAtlasFormat);
        ASSERT_EQ(statics.draws.size(), test.refilled);
        ASSERT_EQ(movers.draws.size(), 4u) << "the other casters draw every frame";
        // A refilled tile is cleared by a copy of the atlas's still clear tile, then copied back.
        EXPECT_EQ(platform.CallCount("CopyTextureRegion"), 4u + test.refilled);
        for (uint32_t i = 0; i < 4; ++i)
        {
            const CascadeDrawLog::Draw& m = movers.draws[i];
            EXPECT_EQ(m.view, node.CascadeView(i));
            EXPECT_EQ(m.depth, node.Atlas().GetRenderTargetView(0));
            if (test.refilled == 0)
                continue;
            const CascadeDrawLog::Draw& s = statics.draws[i];
            EXPECT_EQ(s.view, node.CascadeView(i));
            EXPECT_EQ(s.depth, node.CasterCache().GetRenderTargetView(0)) << i;
            EXPECT_EQ(s.colour[0], nullptr) << "depth alone";
            EXPECT_EQ(s.viewport.x, m.viewport.x) << i;
            EXPECT_EQ(s.viewport.y, m.viewport.y) << i;
            EXPECT_EQ(s.viewport.width, m.viewport.width) << i;
            EXPECT_EQ(s.state, m.state) << i;
        }
    }

    // Without a static-caster renderer every caster draws into the atlas and nothing is copied.
    statics.staticCasterRevision = nullptr;
    statics.draws.clear();
    platform.ClearLog();
    scene.Frame();
    EXPECT_FALSE(node.KeepsStaticCasters());
    ASSERT_EQ(statics.draws.size(), 4u);
    for (const CascadeDrawLog::Draw& d : statics.draws)
        EXPECT_EQ(d.depth, node.Atlas().GetRenderTargetView(0));
    EXPECT_EQ(platform.CallCount("CopyTextureRegion"), 0u);
    scene.pipeline.DetachNode(&node);
}

// Mode 1 writes the reflective maps beside the depth, whose texels are the first passing
// fragment's on ties of depth: it keeps the static casters' depth and maps apart whichever renderer
// the table holds first, as the cascades draw the static casters first in every frame (into the
// kept maps of the atlas's formats when they refill, and the others over a copy of them).
TEST_F(DirectionalShadowAtlas, ModeOneKeepsTheStaticCastersWhicheverRendererTheTableHoldsFirst)
{
    for (const bool staticFirst : {true, false})
    {
        SCOPED_TRACE(staticFirst ? "static casters first in the table" : "another renderer first in the table");
        ScenePipeline scene(SceneTestSettings(device, pool));
        ShadowNodeFixture f;
        fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
        for (frCamera& c : viewSet.cameras)
            c.Assign(f.cameraSet.cameras[1]);
        f.setup.pipeline = &scene.pipeline;
        f.setup.device = device;
        f.setup.cameraSet = &viewSet;
        f.setup.mode = 1;
        std::vector<const CascadeDrawLog*> order;
        std::unique_ptr<CascadeDrawLog> before = staticFirst ? nullptr : std::make_unique<CascadeDrawLog>(&scene.pipeline, &f.block);
        CascadeDrawLog statics(&scene.pipeline, &f.block);
        CascadeDrawLog movers(&scene.pipeline, &f.block);
        for (CascadeDrawLog* log : {before.get(), &statics, &movers})
            if (log)
                log->order = &order;
        std::atomic<uint64_t> revision{0};
        statics.staticCasterRevision = &revision;
        fRenderDirectionalShadowNode node(f.setup);
        scene.pipeline.AddRootNode(&node);
        for (int frame = 0; frame < 2; ++frame)
        {
            statics.draws.clear();
            order.clear();
            scene.Frame();
            EXPECT_TRUE(node.KeepsStaticCasters());
            ASSERT_EQ(statics.draws.size(), frame == 1 ? 0u : 4u) << frame;
            for (const CascadeDrawLog::Draw& d : statics.draws)
            {
                EXPECT_EQ(d.depth, node.CasterCache().GetRenderTargetView(0));
                for (uint32_t m = 0; m < 3; ++m)
                    EXPECT_EQ(d.colour[m], node.CasterCacheMap(m).GetRenderTargetView(0)) << m;
            }
            // Within each cascade the static casters come first: the first draw of a refilling
            // frame is theirs, and every cascade's other draws follow its static one.
            ASSERT_FALSE(order.empty()) << frame;
            if (frame == 0)
            {
                EXPECT_EQ(order.front(), &statics);
            }
            if (before)
            {
                EXPECT_EQ(before->draws.size(), movers.draws.size()) << "the other renderers draw in every cascade";
            }
        }
        for (uint32_t m = 0; m < 3; ++m)
        {
            ASSERT_NE(node.CasterCacheMap(m).Texture(), nullptr) << m;
            EXPECT_EQ(node.CasterCacheMap(m).Texture()->Format(), fRenderDirectionalShadowNode::kReflectiveFormats[m]) << m;
        }
        scene.pipeline.DetachNode(&node);
    }
}

// A renderer that sets its own rasteriser state for its draws leaves the next renderer's draws in
// a cascade the cascade's biased state, as they are drawn by a renderer before it.
TEST_F(DirectionalShadowAtlas, ARenderersOwnRasteriserStateStaysWithItsOwnDraws)
{
    ScenePipeline scene(SceneTestSettings(device, pool));
    ShadowNodeFixture f;
    fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
    for (frCamera& c : viewSet.cameras)
        c.Assign(f.cameraSet.cameras[1]);
    f.setup.pipeline = &scene.pipeline;
    f.setup.device = device;
    f.setup.cameraSet = &viewSet;
    f3dRasterizerDesc desc = {};
    desc.fillMode = 2;
    desc.slopeScaledDepthBias = 60.0f;
    desc.depthClip = 1;
    f3dRasterizerState* steep = device->GetRasterizerState(desc);
    ASSERT_NE(steep, nullptr);
    {
        // The table draws in slot order: before, own, after.
        CascadeDrawLog before(&scene.pipeline, &f.block);
        OwnStateCaster own(&scene.pipeline, steep);
        CascadeDrawLog after(&scene.pipeline, &f.block);
        fRenderDirectionalShadowNode node(f.setup);
        scene.pipeline.AddRootNode(&node);
        scene.Frame();
        ASSERT_EQ(before.draws.size(), 4u);
        ASSERT_EQ(after.draws.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(after.draws[i].view, before.draws[i].view) << i;
            EXPECT_EQ(after.draws[i].state, before.draws[i].state) << i;
            EXPECT_NE(after.draws[i].state, steep) << i;
        }
        scene.pipeline.DetachNode(&node);
    }
    steep->Release();
}
