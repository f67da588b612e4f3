// The HAL's device drawing on the recording device: a movie's snapshot becomes quads at its
// objects' places in its colours, runs of one fill go in one draw through the built-in effect, and
// the scene leaves the context's targets and states as it found them.
#include "interface/movies/render/RenderHALDevice.h"

#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/UIDataValue.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"

#include <gtest/gtest.h>

#include <cstring>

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
            hal.Display(movie);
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
}  // namespace movies
