// The scene renderer's draw constants and depth resolve on the Vulkan driver (lavapipe in CI),
// with the validation layers watching.
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_XFORMQUAD_VS) && defined(KESTRO_TEST_DEPTHOUT_PS)
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace f3dxFormat;
constexpr uint8_t kSceneR32f = 16, kSceneRg32f = 11, kSceneDepth32f = 86;
constexpr uint32_t kXformVertexKey = 0x58465651, kXformPixelKey = 0x58465050;

// One technique drawing with the vertex stage's 64 constant bytes copied from
// "gObjectToClipMatrix"; the pixel stage writes the stored depth.
EffectWriter::Effect TransformEffect()
{
    using namespace EffectWriter;
    Effect e;
    e.name = "SceneTransform";
    e.sourcePath = "Shaders\\SceneTransform.fx";
    // The instance block holds the matrix in bytes 0 to 0x3F and the enable flag at 0x40, so 0x50
    // bytes leave room for both.
    e.instanceSize = 0x50;
    e.definitionSize = 8;
    // The order matters: the variant below names its shaders by index into this list, 0 for vertex
    // and 1 for pixel, and the test passes its shader chunks in the same order.
    e.shaderKeys = {{kXformVertexKey, 0, 0, 0, 0}, {kXformPixelKey, 0, 0, 0, 0}};
    const uint16_t matrix = Location(kBankInstance, 0), enable = Location(kBankInstance, 0x40);
    const int32_t one = 1;
    std::vector<uint8_t> on(4);
    // The enable parameter carries these four bytes as its default, so the technique is switched
    // on without the test setting it. The matrix has no default and must be written before
    // drawing.
    std::memcpy(on.data(), &one, 4);
    e.parameters = {
        {"gObjectToClipMatrix", matrix, 1, 64, uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed), {}},
        {"g_enable", enable, 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), on},
    };
    Technique t;
    t.name = "Main";
    t.enable = enable;
    Variant v;
    v.vertex.shader = 0;
    // Copies the matrix one 16-byte row at a time from instance offsets 0, 16, 32 and 48, which
    // adds up to the 64 constant bytes declared below.
    for (uint32_t row = 0; row < 4; ++row)
        v.vertex.constants.push_back(FillOp(kFillCopy16, 16, Location(kBankInstance, row * 16)));
    // The end entry closes the list of fill operations and has no source, hence the empty
    // location.
    v.vertex.constants.push_back(FillOp(kFillEnd, 0, kNoLocation));
    v.vertex.constantBytes = 64;
    v.pixel.shader = 1;
    t.variants = {v};
    e.techniques.push_back(t);
    return e;
}

// Adds an effect pool to the device fixture and brackets it with the global symbol table. Teardown
// runs in the reverse order of setup: pool, device, then symbol table, so nothing outlives what it
// was built on.
class SceneVulkanDraw : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        // Without a device the pool stays null, which TearDown checks before releasing it.
        if (!device)
            return;
        effects = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        if (effects)
            effects->Release();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    f3dxEffectPool* effects = nullptr;
};

struct Projected
{
    float x, y, depth;  // pixels, and the depth the device stores
};

// A quad moved, turned and scaled by its world matrix in front of a turned camera: every pixel
// whose centre lies more than a pixel inside the projected corners is drawn at one minus the
// projected depth, none more than a pixel outside is touched.
TEST_F(SceneVulkanDraw, AQuadPlacedByApplyTransformCoversItsProjectedCornersAtTheReversedDepth)
{
    std::vector<uint8_t> vs, ps;
    std::string error;
    // The keys given to the two chunks must equal those in the effect's shader key list, since
    // that is how the effect refers to its shaders.
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_XFORMQUAD_VS, kXformVertexKey, 0, 0, vs, &error)) << error;
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_DEPTHOUT_PS, kXformPixelKey, 1, 0, ps, &error)) << error;
    const std::vector<uint8_t> file = EffectWriter::WriteEffectFile({vs, ps}, TransformEffect(), false);
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> loaded;
    ASSERT_TRUE(effects->Load(stream, loaded, false));
    ASSERT_EQ(loaded.Count(), 1u);
    f3dxEffect* effect = loaded[0];

    const uint32_t w = 32, h = 24;
    f3dContext* context = device->ImmediateContext();
    f3dVertexElementDesc elements[1] = {{6, "POSITION", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 1, 1);
    // The corners run around the outline, so consecutive entries, with the last joined to the
    // first, are the quad's edges. The inside test further down relies on this order.
    const float quad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    f3dBuffer* vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 12, quad);
    // One float per pixel lets the depth written by the pixel stage be read back without being
    // quantised.
    f3dView* target = device->CreateRenderTarget(kSceneR32f, w, h, 0x6);
    ASSERT_TRUE(layout && vertices && target);
    {
        fRenderSettings s = SceneTestSettings(device, effects);
        ScenePipeline scene(s);
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &viewContext, scene.main.get());
        // Camera at (1, 2, -3) turned 20 degrees about the vertical axis.
        const float yaw = 0.349066f, cy = std::cos(yaw), sy = std::sin(yaw);
        // Rows are the camera's right, up and forward axes followed by its position, for row
        // vectors multiplied from the left. Forward is (sin 20, 0, cos 20), about (0.342, 0,
        // 0.940).
        view.camera.Transform.row[0] = fVector4(cy, 0, -sy, 0);
        view.camera.Transform.row[1] = fVector4(0, 1, 0, 0);
        view.camera.Transform.row[2] = fVector4(sy, 0, cy, 0);
        view.camera.Transform.row[3] = fVector4(1, 2, -3, 1);
        view.camera.AspectRatio = float(w) / float(h);
        view.camera.ZNear = 0.5f;
        view.camera.ZFar = 50.0f;
        // The camera's fields were written directly, so everything is marked dirty before the
        // view's constant inputs are taken from it.
        view.camera.DirtyFlags = frCamera::DirtyAll;
        const fViewConstantInputs inputs = view.ConstantInputs();

        // The quad 2.5 units ahead of the camera, facing it, turned 30 degrees in its plane and
        // scaled 1.2 x 0.8.
        const float roll = 0.523599f, cr = std::cos(roll), sr = std::sin(roll);
        // The same axes as the camera's transform rows, which is what makes the quad face the
        // camera and gives its corners one common depth.
        const float forward[3] = {sy, 0, cy}, right[3] = {cy, 0, -sy}, up[3] = {0, 1, 0};
        fRenderMatrix world = fRenderMatrix::Identity();
        for (int j = 0; j < 3; ++j)
        {
            // Each row is the image of one of the quad's own axes, so scale and roll are applied
            // before the camera's axes. With cos 30 = 0.866 and sin 30 = 0.5 the first row is
            // about (0.977, 0.6, -0.355), of length 1.2.
            world.m[0][j] = 1.2f * (cr * right[j] + sr * up[j]);
            world.m[1][j] = 0.8f * (-sr * right[j] + cr * up[j]);
            world.m[2][j] = forward[j];
            // The centre lands at (1, 2, -3) + 2.5 * (0.342, 0, 0.940), about (1.855, 2, -0.651).
            world.m[3][j] = inputs.position[j] + 2.5f * forward[j];
        }

        // The constants look up the effect's parameters. The assertion below makes sure the matrix
        // was found, as otherwise the draw would have nowhere to put its transform.
        fRenderGlobalConstants constants(effect, device);
        ASSERT_NE(constants.params[fRenderGlobalConstants::kObjectToClipMatrix], nullptr);
        fRenderDrawConstants draw(nullptr, nullptr, nullptr, device, effect, &constants, true, nullptr);
        // The view has to be set before the transform is applied, because the object-to-clip
        // matrix combines the world matrix with the view's projection.
        draw.SetView(&view, float(w), float(h), 0, inputs);
        draw.ApplyTransform(world);

        // Works out the expected result on the CPU from the same inputs, independently of the
        // matrix that the draw constants wrote into the effect.
        const fRenderMatrix clip = world * inputs.viewProjection;
        Projected corners[4];
        for (int i = 0; i < 4; ++i)
        {
            float out[4];
            for (int j = 0; j < 4; ++j)
                out[j] = quad[i][0] * clip.m[0][j] + quad[i][1] * clip.m[1][j] + quad[i][2] * clip.m[2][j] + clip.m[3][j];
            // A corner at or behind the camera plane would make the divide below meaningless.
            ASSERT_GT(out[3], 0.0f);
            // Maps clip space to pixels: x from -1..1 to 0..w, and y flipped because rows count
            // downwards. The stored depth is one minus z / w, so nearer points have larger values.
            corners[i] = {(out[0] / out[3] + 1.0f) * 0.5f * float(w), (1.0f - out[1] / out[3]) * 0.5f * float(h),
                          1.0f - out[2] / out[3]};
            SCOPED_TRACE(testing::Message() << corners[i].x << "," << corners[i].y);
            // Keeps the whole quad at least a pixel inside the target, so the comparison below
            // sees complete edges and never a clipped shape.
            ASSERT_TRUE(corners[i].x > 1 && corners[i].x < w - 1 && corners[i].y > 1 && corners[i].y < h - 1) << i;
        }

        context->SetRenderTarget(0, target);
        context->SetVertexBuffer(0, vertices, 0, layout);
        // Stored depths lie between 0 and 1, so -1 marks a pixel that the draw did not touch and
        // can be compared exactly.
        const float cleared[4] = {-1, -1, -1, -1};
        context->ClearFloat(0x1, cleared, 0.0f, 0);
        // Applied only after ApplyTransform has written the matrix, since the vertex constants are
        // filled from the effect's instance data.
        ASSERT_TRUE(effect->Apply());
        context->Draw(6, 1);
        // The vertex buffer and target are unbound before the target is locked for reading.
        context->SetVertexBuffer(0, nullptr, 0, nullptr);
        context->SetRenderTarget(0, nullptr);

        // Signed distance of a point from each edge, positive inside, whatever the winding.
        float area = 0;
        for (int i = 0; i < 4; ++i)
            area += corners[i].x * corners[(i + 1) % 4].y - corners[(i + 1) % 4].x * corners[i].y;
        // Returns the smallest signed distance to the four edge lines. The quad is convex, so a
        // positive result means the point is inside, and the size is its distance in pixels to the
        // nearest edge line.
        auto inside = [&](float px, float py) {
            float least = 1e9f;
            for (int i = 0; i < 4; ++i)
            {
                const Projected& a = corners[i];
                const Projected& b = corners[(i + 1) % 4];
                const float ex = b.x - a.x, ey = b.y - a.y;
                // The cross product of the edge with the vector from its start to the point,
                // divided by the edge length, is the perpendicular distance. For an edge from
                // (0,0) to (4,0) and the point (1,2) it is 4 * 2 / 4 = 2.
                const float d = (ex * (py - a.y) - ey * (px - a.x)) / std::sqrt(ex * ex + ey * ey);
                least = std::min(least, area > 0 ? d : -d);
            }
            return least;
        };
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        uint32_t covered = 0, wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                float got;
                std::memcpy(&got, static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                // Samples at the pixel centre, hence the half. Pixels within one unit of an edge
                // are left unchecked, which allows for small differences in rasterisation.
                const float d = inside(float(x) + 0.5f, float(y) + 0.5f);
                if (d > 1.0f)
                {
                    ++covered;
                    // The counter goes up for each mismatch, but only the first four print a
                    // message. The total is checked after the loop.
                    if (std::fabs(got - corners[0].depth) > 1e-4f && wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << "," << y << " inside holds " << got << ", want "
                                      << corners[0].depth;
                }
                else if (d < -1.0f && got != -1.0f && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " outside holds " << got;
            }
        target->Unlock();
        EXPECT_EQ(wrong, 0u);
        // Guards against an empty pass: a quad projected too small would leave almost no pixels to
        // compare.
        EXPECT_GT(covered, 40u) << corners[0].x << "," << corners[0].y << " " << corners[1].x << "," << corners[1].y << " "
                                << corners[2].x << "," << corners[2].y << " " << corners[3].x << "," << corners[3].y;
        // Facing the camera, all four corners share one depth, away from both clip planes.
        for (const Projected& c : corners)
            EXPECT_NEAR(c.depth, corners[0].depth, 1e-5f);
        // At 2.5 units with near 0.5 and far 50 the reversed depth is (1/2.5 - 1/50) / (1/0.5 -
        // 1/50) = 0.38 / 1.98, about 0.192.
        EXPECT_GT(corners[0].depth, 0.01f);
        EXPECT_LT(corners[0].depth, 0.99f);
        // The stored depth is the camera's reversed depth (near 1, far 0), which the view's
        // depth-unpack data turns back into the quad's distance.
        const fViewConstantValues values = fViewConstantValues::Compute(inputs);
        EXPECT_NEAR(1.0f / (corners[0].depth * values.unpackZ[0] + values.unpackZ[1]), 2.5f, 1e-3f);
    }
    // Drops the context's remaining bindings before the objects created by this test are released.
    context->UnbindAll();
    effect->Release();
    for (f3dObject* o : {static_cast<f3dObject*>(target), static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(layout)})
        o->Release();
}
// The first `channels` floats of every texel of a texture's first level.
std::vector<float> ReadFloats(f3dTexture* texture, uint32_t channels)
{
    // Stays empty when the texture is null or the lock gives no data. Callers compare the size
    // with the expected count, so either case fails there.
    std::vector<float> out;
    if (!texture)
        return out;
    f3dView* view = texture->GetRenderTargetView(0, 0);
    f3dLockedRect r = view->Lock(0);
    if (r.data)
    {
        for (uint32_t y = 0; y < texture->Height(); ++y)
            for (uint32_t x = 0; x < texture->Width(); ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    float v;
                    // The channel count also sets the distance between texels, so it must equal
                    // the number of floats in one texel. With two channels, texel 3 channel 1 is
                    // read at byte (3 * 2 + 1) * 4 = 28 of its row. Rows are stepped by the pitch,
                    // which may exceed the texel bytes.
                    std::memcpy(&v, static_cast<uint8_t*>(r.data) + y * r.rowPitch + (x * channels + c) * 4, 4);
                    out.push_back(v);
                }
        view->Unlock();
    }
    view->Release();
    return out;
}

// A cleared four-sample depth target resolved by the binder: with the view's pool, both names and
// the camera into its own texture, the pool's linear depth (from the camera's near and far) and
// hi-Z targets; without them into its own texture alone.
TEST_F(SceneVulkanDraw, TheDepthResolveBinderFillsItsTextureAndThePooledLinearDepthAndHiZ)
{
    const uint16_t w = 8, h = 6;
    f3dTexture* msaa = device->CreateTexture2D(kSceneDepth32f, w, h, 1, kf3dTexture_DepthStencil | kf3dTexture_ShaderResource, 3, 1, nullptr);
    ASSERT_NE(msaa, nullptr);
    {
        // The wrapper is still used after the release that follows, so it must keep its own
        // reference.
        fRenderTexture source(msaa);
        msaa->Release();
        fRenderSettings s = SceneTestSettings(device, effects);
        ScenePipeline scene(s);
        fRenderContext* rc = scene.pipeline.GetRenderContext();
        f3dContext* context = rc->DeviceContext();
        ASSERT_NE(context, nullptr);
        fDepthTargetBinder sourceBinder(&source);
        // The context's clear acts on the bound targets, so it has to sit between the binder's
        // Apply and Clear.
        sourceBinder.Apply(rc);
        context->Clear(0x100, 0, 0.25f, 0);  // stored as 0.75
        sourceBinder.Clear(rc);

        fRenderTargetPool targets(device);
        // The pool returns a symbol for each declared target. The binder is given these names, and
        // the test looks its results up by the same ones.
        const SymbolHandle linearName = targets.DeclareTarget("LinearDepth", w, h, kSceneR32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        const SymbolHandle hiZName = targets.DeclareTarget("HiZ", w / 2, h / 2, kSceneRg32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        frCamera camera;
        camera.ZNear = 0.5f;
        camera.ZFar = 100.0f;
        fRenderTexture native(device, kSceneR32f, w, h, kf3dTexture_UnorderedAccess, 1), plain(device, kSceneR32f, w, h, kf3dTexture_UnorderedAccess, 1);
        // Two binders resolve the same source. Only the first gets the pool, names and camera, so
        // the second shows that the plain resolve works without them.
        fDepthResolveTargetBinder binder(device, &native), plainBinder(device, &plain);
        binder.SetHiZTargets(&targets, linearName, hiZName);
        binder.SetCamera(&camera);
        // Each binder is prepared once after its setup is complete and before its first resolve.
        binder.Prepare();
        plainBinder.Prepare();
        binder.Resolve(rc, &sourceBinder);
        plainBinder.Resolve(rc, &sourceBinder);

        // Inverts the reversed depth: 1 becomes the near distance and 0 the far distance. Here
        // 0.75 * (2 - 0.01) + 0.01 = 1.5025, so the linear depth is about 0.6656.
        const float z = 0.75f, linear = 1.0f / (z * (1.0f / 0.5f - 1.0f / 100.0f) + 1.0f / 100.0f);
        struct Check
        {
            const char* what;
            f3dTexture* texture;
            uint32_t channels;
            float want, tolerance;
            size_t count;
        };
        // The counts are floats, not texels: 8 * 6 = 48 for the full-size targets, and 4 * 3 * 2 =
        // 24 for the half-size one with two channels. The source depth is uniform, so both
        // channels expect the same value.
        const Check checks[] = {
            {"native", native.Texture(), 1, z, 1e-5f, size_t(w) * h},
            {"plain", plain.Texture(), 1, z, 1e-5f, size_t(w) * h},
            {"linear", targets.GetHandle(linearName).GetTexture(), 1, linear, 2e-3f * linear, size_t(w) * h},
            // The pyramid's first level holds view distances, as its readers take them.
            {"hi-Z", targets.GetHandle(hiZName).GetTexture(), 2, linear, 2e-3f * linear, size_t(w / 2) * (h / 2) * 2},
        };
        for (const Check& c : checks)
        {
            SCOPED_TRACE(c.what);
            const std::vector<float> got = ReadFloats(c.texture, c.channels);
            ASSERT_EQ(got.size(), c.count);
            uint32_t wrong = 0;
            // The comparison is written as a negated "within tolerance" so that a NaN counts as
            // wrong, since comparisons with NaN are false.
            for (float v : got)
                if (!(std::fabs(v - c.want) <= c.tolerance) && wrong++ < 4)
                    ADD_FAILURE() << v << " want " << c.want;
        }
    }
}
}  // namespace
#endif
