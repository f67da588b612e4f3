// The HAL's device drawing on the recording device: a movie's snapshot becomes quads at its
// objects' places in its colours, runs of one fill go in one draw through the built-in effect, and
// the scene leaves the context's targets and states as it found them.
#include "interface/movies/render/RenderHALDevice.h"

#include "interface/kit/KitLoader.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/BackEndTextureTestSupport.h"
#include "interface/movies/UIDataValue.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include "interface/kit/KitHALProfiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace movies
{
namespace
{
// A bar of two shapes and a button, an image without a texture and a hidden shape: the image and
// the hidden shape make no quads, so the three solid quads go in one draw.
const char kHalBarMovie[] = "uimovie 1\n"
                            "stage 200 40\n"
                            "rate 30\n"
                            "frames 1\n"
                            "shape bar 0 0 200 40 202830\n"
                            "shape strip 10 30 180 4 FF8000\n"
                            "button go 150 5 40 20 4A6A8A\n"
                            "image icon 4 4 16 16 none\n"
                            "shape hidden 0 0 10 10 FFFFFF\n"
                            "script\n"
                            "_root.hidden.visible = false\n"
                            "endscript\n";
}  // namespace

class RenderHALDeviceTest : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        const char* reason = nullptr;
        def = uikit::MovieDef::Parse("Bar", reinterpret_cast<const uint8_t*>(kHalBarMovie), std::strlen(kHalBarMovie),
                                     nullptr, &reason);
        ASSERT_NE(def, nullptr) << (reason ? reason : "");
        pool = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        delete instance;
        if (def)
            def->Release();
        if (pool)
            pool->Release();
        EXPECT_EQ(uikit::Movie::LiveCount(), 0);
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    MovieInstance& Instance(float scale)
    {
        uikit::Movie* kit = uikit::Movie::Create(def, uikit::MovieMemoryParams(), true, nullptr);
        EXPECT_NE(kit, nullptr);
        instance = new MovieInstance(kit, nullptr, nullptr, nullptr, 200, 40, 0, scale, 1.0f, true, false, nullptr);
        instance->CaptureFrame();
        EXPECT_TRUE(instance->Snapshot());
        return *instance;
    }

    uikit::MovieDef* def = nullptr;
    f3dxEffectPool* pool = nullptr;
    MovieInstance* instance = nullptr;
};

TEST_F(RenderHALDeviceTest, SnapshotObjectsBecomeQuadsAtTheirPlacesInTheirColours)
{
    struct Expected
    {
        float x0, y0, x1, y1;
        float r, g, b;
    };
    const Expected expected[3] = {{0, 0, 200, 40, 0x20, 0x28, 0x30}, {10, 30, 190, 34, 0xFF, 0x80, 0x00},
                                  {150, 5, 190, 25, 0x4A, 0x6A, 0x8A}};
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        delete instance;
        instance = nullptr;
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        fArray<RenderHALDevice::Quad> quads;
        // The hidden shape and the image without a texture make none.
        ASSERT_EQ(hal.BuildQuads(Instance(scale), quads), 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            const RenderHALDevice::Quad& q = quads[i];
            const Expected& e = expected[i];
            EXPECT_EQ(q.fill, RenderHALDevice::kFillSolid);
            EXPECT_EQ(q.texture, nullptr);
            // Corners clockwise from the top left, in target pixels.
            EXPECT_FLOAT_EQ(q.corners[0].x, e.x0 * scale);
            EXPECT_FLOAT_EQ(q.corners[0].y, e.y0 * scale);
            EXPECT_FLOAT_EQ(q.corners[2].x, e.x1 * scale);
            EXPECT_FLOAT_EQ(q.corners[2].y, e.y1 * scale);
            EXPECT_FLOAT_EQ(q.corners[1].x, e.x1 * scale);
            EXPECT_FLOAT_EQ(q.corners[3].y, e.y1 * scale);
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(q.corners[c].colour[0] * 255.0f, e.r, 1e-3f);
                EXPECT_NEAR(q.corners[c].colour[1] * 255.0f, e.g, 1e-3f);
                EXPECT_NEAR(q.corners[c].colour[2] * 255.0f, e.b, 1e-3f);
                EXPECT_FLOAT_EQ(q.corners[c].colour[3], 1.0f);
            }
        }
    }
}

TEST_F(RenderHALDeviceTest, AScenesSolidRunIsOneDrawAndTheContextIsLeftAsItWas)
{
    MovieInstance& movie = Instance(1.0f);
    f3dTexture* target = device->CreateTexture2D(35, 256, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    f3dContext& c = *device->ImmediateContext();
    f3dView* before = c.Target(0);
    {
        RenderHAL hal(device, pool, nullptr, MeshCacheParams(), 3);
        auto* draw = new RenderHALDevice(device, pool, nullptr, nullptr);
        hal.SetDraw(draw);
        for (int frame = 0; frame < 2; ++frame)
        {
            hal.SetTargets(target, nullptr);
            ASSERT_TRUE(hal.BeginScene());
            ASSERT_TRUE(draw->Ready()) << "the states, the layout and the built-in effect";
            EXPECT_EQ(c.Viewport().width, 256u);
            EXPECT_EQ(c.BlendState(), draw->States().BlendState(1)) << "normal blending while the scene draws";
            EXPECT_EQ(c.DepthStencilState(), draw->States().DepthStencilState(1));
            // The second scene's movie is drawn with the render context's multipliers and scale:
            // its colour transform's multiply row (row 8) and the scale row (row 2).
            const float scale[4] = {2.0f, 2.0f, 1.0f, 1.0f};
            if (frame == 1)
            {
                hal.SetColourMultipliers(0.5f, 1.0f, 0.25f);
                hal.SetScaleConstant(scale);
            }
            hal.Display(movie);
            if (frame == 1)
            {
                const auto* rows = reinterpret_cast<const float*>(draw->Selector().VertexConstants().Data());
                const float multiply[4] = {0.5f, 1.0f, 0.25f, 1.0f};
                for (int i = 0; i < 4; ++i)
                {
                    EXPECT_EQ(rows[8 * 4 + i], multiply[i]) << i;
                    EXPECT_EQ(rows[2 * 4 + i], scale[i]) << i;
                }
            }
            hal.EndScene();
            EXPECT_EQ(c.Target(0), before);
            EXPECT_EQ(c.BlendState(), device->DefaultBlendState());
            EXPECT_EQ(c.DepthStencilState(), device->DefaultDepthStencilState());
        }
        RenderHALStats stats;
        hal.GetStats(stats, true);
        EXPECT_EQ(stats.drawCalls, 2u) << "one draw a scene";
        EXPECT_EQ(stats.meshes, 6u);
        EXPECT_EQ(stats.triangles, 12u);
        EXPECT_EQ(stats.targetSwitches, 2u);
        hal.GetStats(stats, false);
        EXPECT_EQ(stats.drawCalls, 0u) << "reset";
        // A scene without a colour target draws nothing.
        hal.SetTargets(nullptr, nullptr);
        hal.BeginScene();
        hal.Display(movie);
        hal.EndScene();
        hal.GetStats(stats, false);
        EXPECT_EQ(stats.drawCalls, 0u);
    }
    target->Release();
    f3dObject::DrainDeferred();
}
// A movie's quads are a mesh of the mesh cache: the first scene makes it and uploads the cache's
// buffers, an unchanged movie finds it again and uploads nothing, and a changed one makes another.
// With a cache a few meshes large, the changes evict the old meshes frame by frame: the cache stays
// within its limit and every scene still draws its movie in one indexed draw.
TEST_F(RenderHALDeviceTest, AMoviesQuadsAreACachedMeshFoundAgainWhileTheyStayTheSame)
{
    MovieInstance& movie = Instance(1.0f);
    f3dTexture* target = device->CreateTexture2D(35, 256, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    const auto starting = [](const std::string& name) {
        return [name](const std::string& entry) { return entry.compare(0, name.size(), name) == 0; };
    };
    // The scene's maps less those of the constant block's uploads: the mesh buffers' writes.
    long meshMaps = 0;
    const auto scene = [&](RenderHALDevice& hal, RenderHALStats& stats, std::vector<std::string>& log, float offsetX = 0.0f) {
        platform.ClearLog();
        const uint32_t uploads = hal.Selector().ConstantUploads();
        hal.BeginScene(target, nullptr, offsetX, 0.0f);
        hal.Display(movie);
        hal.EndScene();
        hal.EndFrame();
        hal.GetStats(stats, true);
        log = platform.Log();
        meshMaps = long(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.compare(0, 3, "Map") == 0; })) -
                   long(hal.Selector().ConstantUploads() - uploads);
    };
    const auto recolour = [&](uint32_t colour) {
        uikit::Movie* kit = movie.Kit();
        kit->GetHeap().AssignToCurrentThread();
        const std::string script = "_root.strip.colour = " + std::to_string(colour);
        ASSERT_TRUE(kit->Scripts().Run(script.c_str(), "recolour", nullptr));
        kit->SetBackgroundColor(0x10, 0x10, 0x10, 0xFF);
        movie.CaptureFrame();
    };
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        RenderHALStats stats;
        std::vector<std::string> log;
        scene(hal, stats, log);
        ASSERT_NE(hal.Meshes(), nullptr);
        EXPECT_EQ(stats.meshesMade, 1u);
        EXPECT_EQ(stats.meshCacheBytes, 436896u + 349536u) << "the reserve's two buffers";
        EXPECT_EQ(stats.drawCalls, 1u);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), starting("DrawIndexed")), 1);
        EXPECT_EQ(meshMaps, 2) << "the vertex and the index buffer written";
        scene(hal, stats, log);
        EXPECT_EQ(stats.meshesMade, 0u) << "found again";
        EXPECT_EQ(std::count_if(log.begin(), log.end(), starting("DrawIndexed")), 1);
        EXPECT_EQ(meshMaps, 0) << "nothing written";
        // The scene's offset moves the movie in the transform rows: its mesh stays the same.
        scene(hal, stats, log, 37.5f);
        EXPECT_EQ(stats.meshesMade, 0u) << "a moved movie is found again";
        EXPECT_EQ(meshMaps, 0);
        // Row 4, the x row: the target's x scale, its translation moved by the offset's pixels.
        const auto* x = reinterpret_cast<const float*>(hal.Selector().VertexConstants().Data() + 4 * 16);
        EXPECT_FLOAT_EQ(x[0], 2.0f / 256.0f);
        EXPECT_FLOAT_EQ(x[3], -1.0f + 37.5f * 2.0f / 256.0f);
        recolour(0x00FF00);
        scene(hal, stats, log);
        EXPECT_EQ(stats.meshesMade, 1u) << "the changed strip";
        EXPECT_EQ(hal.Meshes()->ItemCount(), 2u);
    }
    {
        // Room for a few meshes of three quads (384 vertex bytes each) only.
        MeshCacheParams small;
        small.reserve = small.granularity = small.lruTailSize = small.limit = 2048;
        RenderHALDevice hal(device, pool, nullptr, nullptr, 3, small);
        RenderHALStats stats;
        std::vector<std::string> log;
        for (uint32_t i = 0; i < 12; ++i)
        {
            SCOPED_TRACE(i);
            recolour(0x010101u * i);
            scene(hal, stats, log);
            EXPECT_EQ(stats.meshesMade, 1u);
            EXPECT_EQ(stats.drawCalls, 1u);
            EXPECT_EQ(std::count_if(log.begin(), log.end(), starting("DrawIndexed")), 1);
            EXPECT_LE(stats.meshCacheBytes, 2048u);
        }
        EXPECT_LT(hal.Meshes()->ItemCount(), 12u) << "the oldest meshes were evicted";
        // A mesh drawn before and still cached is found again.
        scene(hal, stats, log);
        EXPECT_EQ(stats.meshesMade, 0u);
    }
    target->Release();
    f3dObject::DrainDeferred();
}

// Clears and mask rectangles within a scene on a small target: an opaque clear of the target
// clears without a draw, a translucent one draws two triangles, a transparent one does nothing;
// 25 mask rectangles go in two draws of 24 and 1.
TEST_F(RenderHALDeviceTest, ClearsAndMaskRectanglesDrawAsTheirAlphaAndGroupsSay)
{
    f3dTexture* target = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        RenderHALStats stats;
        hal.GetStats(stats, true);
        struct Case
        {
            uint8_t alpha;
            ClipRect rect;
            uint32_t draws, triangles, clears;
        };
        // The device clears whole targets only: an opaque part of one is drawn.
        const ClipRect whole{0, 0, 64, 64}, part{4, 4, 20, 20};
        for (const Case& c : {Case{255, whole, 0, 0, 1}, Case{255, part, 1, 2, 0}, Case{128, whole, 1, 2, 0},
                              Case{0, whole, 0, 0, 0}})
        {
            platform.ClearLog();
            const uint8_t rgba[4] = {10, 20, 30, c.alpha};
            hal.ClearSolidRectangle(c.rect, rgba);
            hal.GetStats(stats, true);
            const std::vector<std::string> log = platform.Log();
            EXPECT_EQ(stats.drawCalls, c.draws) << int(c.alpha);
            EXPECT_EQ(stats.triangles, c.triangles) << int(c.alpha);
            EXPECT_EQ(uint32_t(std::count(log.begin(), log.end(), std::string("ClearRenderTargetView"))), c.clears)
                << int(c.alpha);
        }
        // The opaque clear gives the scene's viewport back.
        EXPECT_EQ(device->ImmediateContext()->Viewport().width, 64u);
        std::vector<ClipRect> rects;
        for (int32_t i = 0; i < 25; ++i)
            rects.push_back(ClipRect{i, 0, i + 2, 2});
        hal.DrawMaskClearRectangles(rects.data(), uint32_t(rects.size()));
        hal.GetStats(stats, true);
        EXPECT_EQ(stats.drawCalls, 2u);
        EXPECT_EQ(stats.meshes, 25u);
        EXPECT_EQ(stats.triangles, 50u);
        hal.EndScene();
    }
    target->Release();
    f3dObject::DrainDeferred();
}

// The profiler is the HAL's fill remapper. Off, a primitive's colour transform reaches its rows
// (times the multipliers) and each run draws its own technique; the batch view draws every run as
// the solid technique in its batch's colour, the transform's tint replaced by the identity; the
// overdraw view draws what a mask submits (quads or a complex mesh) once more into the colour,
// stencil testing off, before the stencil draw.
TEST_F(RenderHALDeviceTest, TheProfilersViewsRemapFillsAndColourTransformsAndShowMasks)
{
    f3dTexture* target = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dTexture* glyphs = device->CreateTexture2D(35, 8, 8, 1, 0, 0, 1, nullptr);
    ASSERT_TRUE(target && glyphs);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr, 3);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        RenderHALDevice::Quad quads[2] = {};
        quads[0].fill = RenderHALDevice::kFillSolid;
        quads[1].fill = RenderHALDevice::kFillAlphaTexture;
        quads[1].texture = glyphs;
        const float xs[4] = {0, 8, 8, 0}, ys[4] = {0, 0, 8, 8};
        for (RenderHALDevice::Quad& q : quads)
            for (int c = 0; c < 4; ++c)
                q.corners[c] = {xs[c], ys[c], 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
        const float multipliers[3] = {0.5f, 1.0f, 0.25f};
        hal.SetColourMultipliers(multipliers);
        uikit::ColourTransform tint;
        tint.multiply[0] = tint.multiply[1] = tint.multiply[2] = 0.5f;
        tint.add[0] = 0.25f;
        hal.SetColourTransform(tint);
        struct Case
        {
            uikit::HALProfiler::Mode mode;
            uint32_t lastTechnique;
            float colour[4], multiply[4], add[4];
        };
        const Case cases[] = {
            {uikit::HALProfiler::kOff, 16, {}, {0.25f, 0.5f, 0.125f, 1.0f}, {0.25f, 0.0f, 0.0f, 0.0f}},
            // The second run is batch 1: the palette's second colour.
            {uikit::HALProfiler::kBatches, 2, {0.0f, 1.0f, 0.0f, 128.0f / 255.0f}, {0.5f, 1.0f, 0.25f, 1.0f}, {}},
            {uikit::HALProfiler::kOverdraw, 2, {1.0f, 0.0f, 0.0f, 64.0f / 255.0f}, {0.5f, 1.0f, 0.25f, 1.0f}, {}},
        };
        for (const Case& c : cases)
        {
            hal.Profiler().SetMode(c.mode);
            RenderHALStats stats;
            hal.GetStats(stats, true);
            hal.DrawQuads(quads, 2);
            hal.GetStats(stats, true);
            EXPECT_EQ(stats.drawCalls, 2u) << c.mode;
            EXPECT_EQ(hal.Selector().CurrentTechnique(), c.lastTechnique) << c.mode;
            const auto* block = reinterpret_cast<const float*>(hal.Selector().VertexConstants().Data());
            for (int i = 0; i < 4; ++i)
            {
                if (c.mode != uikit::HALProfiler::kOff)
                {
                    EXPECT_FLOAT_EQ(block[i], c.colour[i]) << c.mode << " colour " << i;
                }
                EXPECT_FLOAT_EQ(block[8 * 4 + i], c.multiply[i]) << c.mode << " multiply " << i;
                EXPECT_FLOAT_EQ(block[9 * 4 + i], c.add[i]) << c.mode << " add " << i;
            }
        }
        // A mask's shape: one draw into the stencil, and in the overdraw view one shown before it.
        const RenderHALStates& states = hal.States();
        for (const auto mode : {uikit::HALProfiler::kBatches, uikit::HALProfiler::kOverdraw})
        {
            hal.Profiler().SetMode(mode);
            hal.PushMaskBeginSubmit(ClipRect{0, 0, 8, 8});
            RenderHALStats stats;
            hal.GetStats(stats, true);
            platform.ClearLog();
            hal.DrawQuads(quads, 1);
            hal.GetStats(stats, true);
            EXPECT_EQ(stats.drawCalls, mode == uikit::HALProfiler::kOverdraw ? 2u : 1u) << mode;
            EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(4u, 0u))
                << "the mask's stencil mode again";
            // A complex mesh of two instances as the mask: one instanced draw, shown the same way.
            const float transforms[2][2][3] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 8}, {0, 1, 0}}};
            hal.DrawComplexMesh(quads, 1, transforms, 2);
            hal.GetStats(stats, true);
            EXPECT_EQ(stats.drawCalls, mode == uikit::HALProfiler::kOverdraw ? 2u : 1u) << mode;
            EXPECT_EQ(states.DepthStencilMode(), 4u);
            hal.EndMaskSubmit();
            hal.PopMask();
        }
        hal.EndScene();
    }
    glyphs->Release();
    target->Release();
    f3dObject::DrainDeferred();
}

// Masks nest through the stencil: a push clears the first mask's area to 0 and increments where
// the stencil equals the depth below, the submission's end tests less or equal against the depth,
// and popping the last turns testing off.
TEST_F(RenderHALDeviceTest, MasksNestThroughTheStencilModes)
{
    f3dTexture* target = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr, 3);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const RenderHALStates& states = hal.States();
        f3dContext& c = *device->ImmediateContext();
        hal.PushMaskBeginSubmit(ClipRect{0, 0, 32, 32});
        EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(4u, 0u));
        EXPECT_EQ(c.BlendState(), states.BlendState(RenderHALStates::kNoColourBlendState)) << "the mask writes no colour";
        hal.EndMaskSubmit();
        EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(5u, 1u));
        EXPECT_EQ(c.BlendState(), states.BlendState(1)) << "the masked content blends again";
        hal.PushMaskBeginSubmit(ClipRect{8, 8, 16, 16});
        EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(4u, 1u));
        hal.EndMaskSubmit();
        EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(5u, 2u));
        EXPECT_EQ(hal.MaskDepth(), 2u);
        hal.PopMask();
        EXPECT_EQ(std::make_pair(states.DepthStencilMode(), states.StencilRef()), std::make_pair(5u, 1u));
        hal.PopMask();
        EXPECT_EQ(states.DepthStencilMode(), 1u);
        hal.PopMask();  // an empty stack: nothing
        EXPECT_EQ(hal.MaskDepth(), 0u);
        RenderHALStats stats;
        hal.GetStats(stats, false);
        EXPECT_EQ(stats.masks, 2u);
        EXPECT_EQ(stats.drawCalls, 1u) << "the first mask's area cleared";
        // The scene's end empties a stack left pushed.
        hal.PushMaskBeginSubmit(ClipRect{0, 0, 8, 8});
        hal.EndScene();
        EXPECT_EQ(hal.MaskDepth(), 0u);
    }
    target->Release();
    f3dObject::DrainDeferred();
}
// Pushed targets: a push binds and clears the texture's target with the frame's size as the
// viewport and counts a switch; popping the only pushed entry rebinds the scene's target, counts a
// switch and leaves the stack; a push without a texture binds nothing and its pop runs clean.
TEST_F(RenderHALDeviceTest, PushedTargetsBindClearAndGiveTheScenesTargetBack)
{
    f3dTexture* screen = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dTexture* layer = device->CreateTexture2D(35, 32, 32, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_TRUE(screen && layer);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        f3dContext& c = *device->ImmediateContext();
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        f3dView* sceneTarget = c.Target(0);
        RenderHALStats stats;
        hal.GetStats(stats, true);
        platform.ClearLog();
        EXPECT_TRUE(hal.PushRenderTarget(ClipRect{100, 100, 120, 110}, layer));
        EXPECT_TRUE(hal.InPushedTarget());
        EXPECT_NE(c.Target(0), sceneTarget);
        EXPECT_EQ(std::make_pair(c.Viewport().width, c.Viewport().height), std::make_pair(20u, 10u));
        const std::vector<std::string> log = platform.Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("ClearRenderTargetView")), 1) << "the pushed target";
        // Nested: a push without a texture keeps the stack balanced and binds nothing.
        f3dView* layerTarget = c.Target(0);
        EXPECT_FALSE(hal.PushRenderTarget(ClipRect{0, 0, 8, 8}, static_cast<f3dTexture*>(nullptr)));
        EXPECT_EQ(c.Target(0), layerTarget);
        EXPECT_TRUE(hal.PopRenderTarget());
        EXPECT_EQ(c.Target(0), layerTarget);
        EXPECT_TRUE(hal.InPushedTarget());
        EXPECT_TRUE(hal.PopRenderTarget());
        EXPECT_FALSE(hal.InPushedTarget());
        EXPECT_EQ(c.Target(0), sceneTarget);
        EXPECT_EQ(c.Viewport().width, 64u);
        EXPECT_FALSE(hal.PopRenderTarget()) << "nothing pushed";
        hal.GetStats(stats, true);
        EXPECT_EQ(stats.targetSwitches, 2u) << "the push and the pop that rebound";
        // A viewport clipped to nothing draws nothing.
        EXPECT_TRUE(hal.PushRenderTarget(ClipRect{5, 5, 5, 5}, layer));
        EXPECT_FALSE(hal.DrawingEnabled());
        EXPECT_EQ(c.Viewport().width, 1u);
        const uint8_t red[4] = {255, 0, 0, 255};
        hal.DrawSolidRectangle(ClipRect{0, 0, 4, 4}, red);
        hal.GetStats(stats, true);
        EXPECT_EQ(stats.drawCalls, 0u);
        // The scene's end pops what is left.
        hal.EndScene();
        EXPECT_FALSE(hal.InPushedTarget());
    }
    screen->Release();
    layer->Release();
    f3dObject::DrainDeferred();
}

// Temporary targets: one of a size is made once and given again while free, keeping its depth;
// a push binds its colour and depth, the pop binds the scene's again, gives the depth back and
// frees the target, so the next one with depth asks for a new surface.
TEST_F(RenderHALDeviceTest, TemporaryTargetsKeepTheirDepthUntilAPopGivesItBack)
{
    f3dTexture* screen = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(screen, nullptr);
    {
        BackEndTextureManager textures(device, nullptr);
        RenderHALDevice hal(device, pool, &textures, nullptr);
        EXPECT_EQ(RenderHALDevice(device, pool, nullptr, nullptr).CreateTempRenderTarget(8, 8, true), nullptr)
            << "no texture manager";
        RenderHALDevice::TempTarget* first = hal.CreateTempRenderTarget(32, 16, true);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->DepthStencil(), nullptr);
        EXPECT_EQ(hal.TempDepthRequests(), 1u);
        EXPECT_TRUE(first->InUse()) << "claimed as it is handed out";
        // Handed back unpushed, it keeps its depth for the next asker of the size.
        first->SetInUse(false);
        EXPECT_EQ(hal.CreateTempRenderTarget(32, 16, true), first) << "free, of the size";
        EXPECT_EQ(hal.TempDepthRequests(), 1u) << "the depth it kept";
        f3dContext& c = *device->ImmediateContext();
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        f3dView* sceneTarget = c.Target(0);
        f3dView* sceneDepth = c.DepthTarget();
        EXPECT_TRUE(hal.PushRenderTarget(ClipRect{0, 0, 32, 16}, first));
        EXPECT_EQ(c.DepthTarget(), first->DepthStencil()->View());
        EXPECT_NE(c.Target(0), sceneTarget);
        // Another of the size while the first is pushed is a target of its own.
        RenderHALDevice::TempTarget* second = hal.CreateTempRenderTarget(32, 16, false);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->DepthStencil(), nullptr);
        EXPECT_EQ(hal.TempTargetCount(), 2u);
        EXPECT_TRUE(hal.PopRenderTarget());
        EXPECT_EQ(c.Target(0), sceneTarget);
        EXPECT_EQ(c.DepthTarget(), sceneDepth);
        EXPECT_EQ(first->DepthStencil(), nullptr) << "given back";
        EXPECT_FALSE(first->InUse());
        EXPECT_EQ(hal.CreateTempRenderTarget(32, 16, true), first);
        EXPECT_EQ(hal.TempDepthRequests(), 2u) << "a new depth";
        hal.EndScene();
    }
    screen->Release();
    f3dObject::DrainDeferred();
}

// The default target is the scene's texture, a depth texture giving it a depth-stencil surface of
// its size (kept while the size stays); BeginScene binds both uncleared. A user target takes only a
// render-target texture of one plane; pushed, it is cleared and bound, popped, it is out of use and
// keeps its depth (only temporary targets give theirs back); SetRenderTarget makes it the bottom.
TEST_F(RenderHALDeviceTest, TheDefaultAndUserTargetsBindTheirViewsAndDepth)
{
    f3dTexture* screen = device->CreateTexture2D(35, 64, 32, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dTexture* depth = device->CreateTexture2D(35, 64, 32, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_TRUE(screen && depth);
    {
        BackEndTextureManager textures(device, nullptr);
        RenderHALDevice hal(device, pool, &textures, nullptr);
        hal.SetDefaultRenderTarget(screen, nullptr);
        RenderTarget* bottom = hal.DefaultRenderTarget();
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(bottom->GetKind(), RenderTarget::kDefault);
        EXPECT_EQ(std::make_pair(bottom->Width(), bottom->Height()), std::make_pair(64u, 32u));
        EXPECT_NE(bottom->ColourView(), nullptr);
        EXPECT_EQ(bottom->DepthView(), nullptr) << "no depth texture, no surface";
        hal.SetDefaultRenderTarget(screen, depth);
        EXPECT_EQ(hal.DefaultRenderTarget(), bottom) << "the bottom target told of its textures";
        BackEndDepthStencil* surface = bottom->DepthStencil();
        ASSERT_TRUE(surface && surface->View());
        EXPECT_EQ(std::make_pair(surface->Width(), surface->Height()), std::make_pair(64u, 32u));
        hal.SetDefaultRenderTarget(screen, depth);
        EXPECT_EQ(bottom->DepthStencil(), surface) << "kept while the size stays";

        // Only a render-target texture of one plane makes a user target: not planar YUV's three.
        BackEndTexture* plain = textures.CreateTexture(200, 1, 16, 16, BackEndTexture::kUsageRenderTarget, nullptr);
        BackEndTexture* layer = textures.CreateTexture(1, 1, 16, 16, BackEndTexture::kUsageRenderTarget, nullptr);
        ASSERT_TRUE(plain && layer);
        EXPECT_EQ(plain->PlaneCount(), 3u);
        EXPECT_EQ(hal.CreateRenderTarget(plain, false), nullptr);
        EXPECT_EQ(hal.CreateRenderTarget(nullptr, true), nullptr);
        RenderTarget* user = hal.CreateRenderTarget(layer, true);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->GetKind(), RenderTarget::kUser);
        ASSERT_TRUE(user->ColourView() && user->DepthStencil() && user->DepthView());

        f3dContext& c = *device->ImmediateContext();
        platform.ClearLog();
        hal.BeginScene(screen, depth, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        EXPECT_EQ(c.Target(0), bottom->ColourView());
        EXPECT_EQ(c.DepthTarget(), bottom->DepthView());
        std::vector<std::string> log = platform.Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("ClearRenderTargetView")), 0) << "the default target is not cleared";
        ASSERT_TRUE(hal.PushRenderTarget(ClipRect{0, 0, 16, 16}, user));
        EXPECT_EQ(c.Target(0), user->ColourView());
        EXPECT_EQ(c.DepthTarget(), user->DepthView());
        EXPECT_TRUE(user->InUse());
        log = platform.Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("ClearRenderTargetView")), 1) << "the pushed target";
        ASSERT_TRUE(hal.PopRenderTarget());
        EXPECT_EQ(c.Target(0), bottom->ColourView());
        EXPECT_EQ(c.DepthTarget(), bottom->DepthView());
        EXPECT_FALSE(user->InUse());
        EXPECT_NE(user->DepthStencil(), nullptr) << "a user target keeps its depth";
        EXPECT_TRUE(hal.SetRenderTarget(user, true));
        EXPECT_EQ(c.Target(0), user->ColourView());
        EXPECT_EQ(hal.DefaultRenderTarget(), user);
        EXPECT_FALSE(hal.SetRenderTarget(nullptr, true));
        hal.EndScene();
        EXPECT_EQ(c.Target(0), nullptr) << "what was bound before the scene";
        // A HAL gone while a target is pushed gives its reference back.
        {
            RenderHALDevice gone(device, pool, &textures, nullptr);
            gone.BeginScene(screen, nullptr, 0.0f, 0.0f);
            const int32_t refs = user->RefCount();
            ASSERT_TRUE(gone.PushRenderTarget(ClipRect{0, 0, 16, 16}, user));
            EXPECT_EQ(user->RefCount(), refs + 1);
        }
        // Nor does the context keep the pushed target's views, which go with the target.
        EXPECT_EQ(c.Target(0), nullptr);
        EXPECT_EQ(c.DepthTarget(), nullptr);
        EXPECT_FALSE(user->InUse());
        EXPECT_EQ(user->RefCount(), 2) << "the caller's and the first HAL's (its bottom target)";
        user->Release();
        plain->Release();
        layer->Release();
    }
    screen->Release();
    depth->Release();
    f3dObject::DrainDeferred();
}

// The temporary targets' pool: a free target of the size is given again; a new one first lets go
// of free targets, least recently made first, while the bytes would pass the limit, and never of
// one in use (the pool may pass its limit while every target is drawn into).
TEST_F(RenderHALDeviceTest, TemporaryTargetsStayWithinTheirLimitUnlessInUse)
{
    BackEndTextureManager textures(device, nullptr);
    {
        RenderBufferManager buffers(2 * 16 * 16 * 4);
        EXPECT_EQ(buffers.CreateTempTarget(16, 16), nullptr) << "no texture manager";
        ASSERT_TRUE(buffers.SetTextureManager(&textures));
        RenderTarget* a = buffers.CreateTempTarget(16, 16);
        ASSERT_NE(a, nullptr);
        a->SetInUse(false);
        EXPECT_EQ(buffers.CreateTempTarget(16, 16), a);
        RenderTarget* b = buffers.CreateTempTarget(16, 16);
        ASSERT_TRUE(b && b != a) << "a is claimed";
        EXPECT_EQ(buffers.TempBytes(), 2048u);
        RenderTarget* small = buffers.CreateTempTarget(8, 8);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(buffers.TempTargetCount(), 3u) << "the targets in use stay";
        EXPECT_EQ(buffers.TempBytes(), 2048u + 256u);
        a->SetInUse(false);
        ASSERT_TRUE(small->InUse());
        ASSERT_NE(buffers.CreateTempTarget(4, 4), nullptr);
        EXPECT_EQ(buffers.TempTargetCount(), 3u) << "the free one went";
        EXPECT_EQ(buffers.TempBytes(), 1024u + 256u + 64u);
        EXPECT_NE(buffers.CreateTempTarget(16, 16), a) << "made anew";
    }
    f3dObject::DrainDeferred();
}

// A complex mesh of 50 instances of a two-quad shape of one fill draws in groups of 24, 24 and 2
// (a draw each); the meshes count the instances, the triangles each instance's two quads; the
// same instances again find their groups' meshes in the cache.
TEST_F(RenderHALDeviceTest, AComplexMeshOfFiftyInstancesDrawsInGroupsOfTwentyFour)
{
    f3dTexture* target = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        RenderHALDevice::Quad shape[2] = {};
        const float xs[2][4] = {{0, 2, 2, 0}, {2, 4, 4, 2}};
        for (int q = 0; q < 2; ++q)
            for (int c = 0; c < 4; ++c)
                shape[q].corners[c] = {xs[q][c], c < 2 ? 0.0f : 2.0f, 0.0f, 0.0f, {1.0f, 0.5f, 0.0f, 1.0f}};
        std::vector<std::array<std::array<float, 3>, 2>> placed(50);
        for (size_t i = 0; i < placed.size(); ++i)
            placed[i] = {{{1.0f, 0.0f, float(i % 10) * 6.0f}, {0.0f, 1.0f, float(i / 10) * 6.0f}}};
        const auto* transforms = reinterpret_cast<const float(*)[2][3]>(placed.data());
        for (int pass = 0; pass < 2; ++pass)
        {
            platform.ClearLog();
            hal.BeginScene(target, nullptr, 0.0f, 0.0f);
            ASSERT_TRUE(hal.Ready());
            RenderHALStats stats;
            hal.GetStats(stats, true);
            hal.DrawComplexMesh(shape, 2, transforms, 50);
            hal.GetStats(stats, true);
            hal.EndScene();
            const std::vector<std::string> log = platform.Log();
            EXPECT_EQ(stats.drawCalls, 3u) << pass;
            EXPECT_EQ(stats.meshes, 50u) << pass;
            EXPECT_EQ(stats.triangles, 200u) << pass;
            EXPECT_EQ(stats.meshesMade, pass == 0 ? 1u : 0u) << pass << ": the shape's mesh, whatever its instances";
            EXPECT_EQ(hal.InstanceStreamsMade(), 1u) << pass << ": the instance-index stream, made once";
            EXPECT_EQ(hal.Selector().SwitchValue(ShaderSelector::kSwitchInstanceStream), 0u) << "cleared after the mesh";
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("DrawIndexedInstanced", 0) == 0; }), 3)
                << pass;
        }
    }
    {
        // A cache too small for the shape: each instance's quads placed on the CPU and drawn from
        // transient vertices, every triangle still drawn.
        MeshCacheParams small;
        small.reserve = small.granularity = small.lruTailSize = small.limit = 2048;
        RenderHALDevice hal(device, pool, nullptr, nullptr, 3, small);
        std::vector<RenderHALDevice::Quad> shape(200);
        for (size_t q = 0; q < shape.size(); ++q)
            for (int c = 0; c < 4; ++c)
                shape[q].corners[c] = {float(q) + (c == 1 || c == 2), c < 2 ? 0.0f : 1.0f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
        const float placed[3][2][3] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 10}}, {{1, 0, 0}, {0, 1, 20}}};
        platform.ClearLog();
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        RenderHALStats stats;
        hal.GetStats(stats, true);
        hal.DrawComplexMesh(shape.data(), uint32_t(shape.size()), placed, 3);
        hal.GetStats(stats, true);
        hal.EndScene();
        const std::vector<std::string> log = platform.Log();
        EXPECT_EQ(stats.meshesMade, 0u) << "no room";
        EXPECT_EQ(stats.triangles, 3u * 200u * 2u);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("DrawIndexedInstanced", 0) == 0; }), 0);
        EXPECT_EQ(stats.drawCalls, 3u) << "600 quads in draws of at most 256";
    }
    target->Release();
    f3dObject::DrainDeferred();
}

// A display brackets one movie within a scene: none outside a scene or inside another; its
// viewport (clipped to the target) is the device's and the projection's; its background is
// cleared when not transparent; the target holds still inside it; its end drops the masks left
// pushed with their stencil test.
TEST_F(RenderHALDeviceTest, ADisplayBracketsOneMovieInItsViewportAndHoldsTheTargetStill)
{
    f3dTexture* target = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr, 3);
        const uint8_t clear[4] = {0, 0, 0, 0};
        EXPECT_FALSE(hal.BeginDisplay(clear, ClipRect{0, 0, 64, 64})) << "outside a scene";
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        f3dContext& c = *device->ImmediateContext();
        RenderHALStats stats;
        struct Case
        {
            uint8_t alpha;
            ClipRect viewport;
            uint32_t x, y, width, height;
            bool drawing;
            uint32_t clears, draws;
        };
        for (const Case& t : {Case{255, {0, 0, 64, 64}, 0, 0, 64, 64, true, 1, 0}, Case{255, {8, 8, 40, 24}, 8, 8, 32, 16, true, 0, 1},
                              Case{128, {-8, 60, 90, 90}, 0, 60, 64, 4, true, 0, 1}, Case{0, {0, 0, 64, 64}, 0, 0, 64, 64, true, 0, 0},
                              Case{255, {70, 70, 90, 90}, 0, 0, 1, 1, false, 0, 0}})
        {
            hal.GetStats(stats, true);
            platform.ClearLog();
            const uint8_t background[4] = {10, 20, 30, t.alpha};
            ASSERT_TRUE(hal.BeginDisplay(background, t.viewport));
            EXPECT_TRUE(hal.InDisplay());
            EXPECT_FALSE(hal.BeginDisplay(background, t.viewport)) << "one display at a time";
            const f3dViewportDesc& v = c.Viewport();
            EXPECT_EQ(std::make_tuple(v.x, v.y, v.width, v.height), std::make_tuple(t.x, t.y, t.width, t.height)) << t.viewport.x1;
            EXPECT_EQ(hal.DrawingEnabled(), t.drawing) << t.viewport.x1;
            hal.EndDisplay();
            hal.GetStats(stats, true);
            const std::vector<std::string> log = platform.Log();
            EXPECT_EQ(uint32_t(std::count(log.begin(), log.end(), std::string("ClearRenderTargetView"))), t.clears) << t.viewport.x1;
            EXPECT_EQ(stats.drawCalls, t.draws) << t.viewport.x1;
        }

        // The projection maps the viewport's pixels from its origin, after the user matrix.
        const float user[2][3] = {{2.0f, 0.0f, 3.0f}, {0.0f, 1.0f, 0.0f}};
        hal.SetUserMatrix(user);
        ASSERT_TRUE(hal.BeginDisplay(clear, ClipRect{8, 8, 40, 24}));
        RenderHALDevice::Quad quad{};
        quad.fill = RenderHALDevice::kFillSolid;
        const float corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        for (int i = 0; i < 4; ++i)
            quad.corners[i] = {corners[i][0], corners[i][1], 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
        hal.DrawQuads(&quad, 1);
        const fArray<uint8_t>& block = hal.Selector().VertexConstants();
        ASSERT_GE(block.Count(), (ShaderSelector::kFirstRow + 2) * ShaderSelector::kRowBytes);
        float rows[2][4];
        std::memcpy(rows, block.Data() + ShaderSelector::kFirstRow * ShaderSelector::kRowBytes, sizeof rows);
        const float sx = 2.0f / 32.0f, sy = -2.0f / 16.0f;
        EXPECT_FLOAT_EQ(rows[0][0], 2.0f * sx);
        EXPECT_FLOAT_EQ(rows[0][3], sx * 3.0f - 1.0f - 8.0f * sx);
        EXPECT_FLOAT_EQ(rows[1][1], sy);
        EXPECT_FLOAT_EQ(rows[1][3], 1.0f - 8.0f * sy);
        // The HAL's own rectangles are the viewport's pixels whatever the user matrix.
        const uint8_t half[4] = {255, 0, 0, 128};
        hal.DrawSolidRectangle(ClipRect{2, 0, 6, 4}, half);
        std::memcpy(rows, block.Data() + ShaderSelector::kFirstRow * ShaderSelector::kRowBytes, sizeof rows);
        EXPECT_FLOAT_EQ(rows[0][0], 4.0f * sx);
        EXPECT_FLOAT_EQ(rows[0][3], 2.0f * sx - 1.0f - 8.0f * sx);

        // The target holds still inside a display; masks left pushed go with it.
        EXPECT_FALSE(hal.SetRenderTarget(hal.DefaultRenderTarget(), true));
        hal.PushMaskBeginSubmit(ClipRect{0, 0, 16, 16});
        hal.EndMaskSubmit();
        hal.PushMaskBeginSubmit(ClipRect{4, 4, 8, 8});
        hal.EndMaskSubmit();
        EXPECT_EQ(hal.MaskDepth(), 2u);
        EXPECT_EQ(hal.States().DepthStencilMode(), 5u);
        hal.EndDisplay();
        EXPECT_FALSE(hal.InDisplay());
        EXPECT_EQ(hal.MaskDepth(), 0u);
        EXPECT_EQ(hal.States().DepthStencilMode(), 1u) << "no stencil test left for the next display";
        hal.PopMask();
        EXPECT_EQ(hal.MaskDepth(), 0u);
        EXPECT_TRUE(hal.SetRenderTarget(hal.DefaultRenderTarget(), true));
        hal.EndScene();
    }
    target->Release();
    f3dObject::DrainDeferred();
}

// A push saves the user matrix and starts the target from the identity; its pop gives the saved
// one back, with or without a target.
TEST_F(RenderHALDeviceTest, PushedTargetsStartFromTheIdentityAndTheirPopsRestoreTheUserMatrix)
{
    f3dTexture* screen = device->CreateTexture2D(35, 64, 64, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dTexture* layer = device->CreateTexture2D(35, 32, 32, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_TRUE(screen && layer);
    {
        RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const auto same = [](const float (&a)[2][3], const float (&b)[2][3]) { return std::memcmp(a, b, sizeof a) == 0; };
        const float identity[2][3] = {{1, 0, 0}, {0, 1, 0}}, outer[2][3] = {{2, 0, 5}, {0, 3, 7}}, inner[2][3] = {{1, 1, 0}, {0, 1, 1}};
        hal.SetUserMatrix(outer);
        for (f3dTexture* texture : {layer, static_cast<f3dTexture*>(nullptr)})
        {
            EXPECT_EQ(hal.PushRenderTarget(ClipRect{0, 0, 16, 16}, texture), texture != nullptr);
            EXPECT_TRUE(same(hal.UserMatrix(), identity));
            hal.SetUserMatrix(inner);
            EXPECT_TRUE(hal.PushRenderTarget(ClipRect{0, 0, 8, 8}, layer));
            EXPECT_TRUE(same(hal.UserMatrix(), identity));
            EXPECT_TRUE(hal.PopRenderTarget());
            EXPECT_TRUE(same(hal.UserMatrix(), inner));
            EXPECT_TRUE(hal.PopRenderTarget());
            EXPECT_TRUE(same(hal.UserMatrix(), outer)) << (texture ? "target" : "none");
        }
        hal.EndScene();
    }
    screen->Release();
    layer->Release();
    f3dObject::DrainDeferred();
}
// Texts stand on one A8 glyph page of the texture manager: both runs' quads sample it at
// rectangles of their own, its texels outside them stay clear, and a lost device takes the page
// with its runs at the scene's end, the next scene making them again on a page of its own.
TEST_F(RenderHALDeviceTest, TextRunsShareOneA8GlyphPageThatALostDeviceMakesAgain)
{
    const char texts[] = "uimovie 1\nstage 200 40\nrate 30\nframes 1\n"
                         "text cash 0 0 100 20 \"DejaVu Sans\" 12 FFFFFF $20,000\n"
                         "text guests 0 20 100 20 \"DejaVu Sans\" 12 FFFFFF Guests 7\n";
    def->Release();
    const char* reason = nullptr;
    def = uikit::MovieDef::Parse("Texts", reinterpret_cast<const uint8_t*>(texts), std::strlen(texts), nullptr,
                                 &reason);
    ASSERT_NE(def, nullptr) << (reason ? reason : "");
    std::vector<uint8_t> file;
    std::string error;
    const char fontSource[] = "uimovie 1\nfont \"DejaVu Sans\" file @dejavu/DejaVuSans.ttf\n";
    ASSERT_TRUE(ArchiveWriter::PackMovieSource(fontSource, "", file, error)) << error;
    uikit::MovieDef* fonts = uikit::MovieDef::Parse("Fonts_en", file.data(), file.size(), nullptr, &reason);
    ASSERT_NE(fonts, nullptr) << (reason ? reason : "");
    uikit::Loader loader(nullptr, nullptr);
    auto* library = new uikit::FontLibrary();
    ASSERT_EQ(library->AddFonts(fonts, true), 1u);
    loader.SetState(uikit::kStateFontLibrary, library);
    library->Release();
    fonts->Release();
    f3dTexture* target = device->CreateTexture2D(35, 200, 40, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        BackEndTextureManager textures(device, nullptr);
        RenderHALDevice hal(device, pool, &textures, &loader);
        MovieInstance& movie = Instance(1.0f);
        for (int scene = 0; scene < 2; ++scene)
        {
            SCOPED_TRACE(scene);
            hal.BeginScene(target, nullptr, 0.0f, 0.0f);
            fArray<RenderHALDevice::Quad> quads;
            ASSERT_EQ(hal.BuildQuads(movie, quads), 2u);
            ASSERT_EQ(hal.GlyphPageCount(), 1u);
            BackEndTexture* page = hal.GlyphPageTexture(0);
            EXPECT_EQ(page->KitFormat(), 9u);
            ASSERT_EQ(page->Width(), RenderHALDevice::kGlyphPageSize);
            const std::vector<uint8_t> texels = ReadBack(page->Plane(0), 1);
            ASSERT_EQ(texels.size(), size_t(page->Width()) * page->Height());
            std::vector<bool> inRun(texels.size(), false);
            for (const RenderHALDevice::Quad& q : quads)
            {
                EXPECT_EQ(q.fill, RenderHALDevice::kFillAlphaTexture);
                EXPECT_EQ(q.texture, page->Plane(0)) << "both runs on the one page";
                // The quad's texture rectangle is as many texels as it is pixels wide and tall.
                const float size = float(RenderHALDevice::kGlyphPageSize);
                const auto texel = [&](float t) { return uint32_t(std::lround(t * size)); };
                const uint32_t x0 = texel(q.corners[0].u), y0 = texel(q.corners[0].v);
                const uint32_t x1 = texel(q.corners[2].u), y1 = texel(q.corners[2].v);
                EXPECT_FLOAT_EQ(float(x1 - x0), q.corners[2].x - q.corners[0].x);
                EXPECT_FLOAT_EQ(float(y1 - y0), q.corners[2].y - q.corners[0].y);
                uint32_t covered = 0;
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x)
                    {
                        EXPECT_FALSE(inRun[size_t(y) * size_t(size) + x]) << "runs apart";
                        inRun[size_t(y) * size_t(size) + x] = true;
                        covered += texels[size_t(y) * size_t(size) + x] > 0 ? 1u : 0u;
                    }
                EXPECT_GT(covered, 20u) << "the run's glyphs";
            }
            size_t strays = 0;
            for (size_t i = 0; i < texels.size(); ++i)
                strays += !inRun[i] && texels[i] != 0 ? 1u : 0u;
            EXPECT_EQ(strays, 0u) << "no coverage outside the runs";
            if (scene == 0)
            {
                textures.ReleaseAllDeviceObjects();
                textures.RestoreDeviceObjects();
            }
            hal.EndScene();
            EXPECT_EQ(hal.GlyphPageCount(), scene == 0 ? 0u : 1u) << "a lost page goes at the scene's end";
        }
    }
    target->Release();
    f3dObject::DrainDeferred();
}
}  // namespace movies

// Glyph pages fill shelf by shelf: a run wider than what is left of a shelf, or taller than it,
// opens the next shelf below the tallest run a pad further down; a run the page has no room for
// changes nothing, so that a smaller one still finds the old shelf; Reset starts from the top.
TEST(GlyphShelves, PlacesRunsShelfByShelfAndRefusesWithoutChangingThePage)
{
    movies::GlyphShelves shelves(32, 1);
    uint32_t x = 99, y = 99;
    ASSERT_TRUE(shelves.Place(10, 8, x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    ASSERT_TRUE(shelves.Place(10, 6, x, y));
    EXPECT_EQ(x, 11u);
    EXPECT_EQ(y, 0u);
    // Too wide for the rest of the shelf (22 + 11 > 32): the next shelf, below the tallest (8).
    ASSERT_TRUE(shelves.Place(11, 4, x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 9u);
    // Taller than the shelf: the next one again.
    ASSERT_TRUE(shelves.Place(4, 10, x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 14u);
    // No room below (25 + 8 > 32) nor a run wider than the page: refused, the page unchanged.
    EXPECT_FALSE(shelves.Place(30, 8, x, y));
    EXPECT_FALSE(shelves.Place(33, 1, x, y));
    ASSERT_TRUE(shelves.Place(20, 10, x, y));
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 14u);
    shelves.Reset();
    ASSERT_TRUE(shelves.Place(32, 32, x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_FALSE(shelves.Place(1, 1, x, y)) << "the page is full";
}
