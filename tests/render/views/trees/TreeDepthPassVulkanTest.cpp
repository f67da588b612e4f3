// The tree renderer in a depth pre-pass on the Vulkan driver (lavapipe in CI): trees alone drawn
// through a view over the scene's depth pass frame after frame, the depth resolved as a main view
// resolves its scene depth, with the frame's other draws in between leaving the effect pool's
// technique at another index (the utilities' copy), as a frame's post effects and copies do.
#include "tests/render/models/AtlasVulkanFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS) && defined(KESTRO_TEST_TREE_EFFECTS)
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/trees/renderer/frSpeedTreeRenderer.h"
#include "render/views/trees/SceneGraphTreeCulling.h"
#include "render/views/trees/TreeInstanceManager.h"
#include "tests/render/core/scene/SceneTestSupport.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace
{
constexpr uint16_t kTreeDepthWidth = 64, kTreeDepthHeight = 32;
constexpr uint8_t kTreeDepthFormat = 86, kTreeResolvedFormat = 16;  // D32 float, R32 float

// Where a world point lands in the target and the depth the pass stores for it (reversed: near 1,
// far 0), through the camera's own view-projection.
struct TreeDepthPoint
{
    float x, y, depth;
};

TreeDepthPoint TreeDepthProject(frCamera& camera, const float p[3])
{
    camera.UpdateViewProjection();
    const fMatrix44& m = camera.ViewProjection;
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p[0] * m.row[0].f[c] + p[1] * m.row[1].f[c] + p[2] * m.row[2].f[c] + m.row[3].f[c];
    return {(clip[0] / clip[3] + 1.0f) * 0.5f * kTreeDepthWidth, (1.0f - clip[1] / clip[3]) * 0.5f * kTreeDepthHeight,
            clip[2] / clip[3]};
}

class TreeDepthPassVulkan : public AtlasGlobalEffectsVulkanFixture
{
};
} // namespace

// A near tree (3D, level 0) and a far one (a billboard) in front of a camera 2 m above their
// ground: on every frame, not only the first, the trunk's pixel holds the trunk's depth, the far
// tree's box holds billboard depths, the empty pixels stay at the far plane, and the whole
// resolved image is the first frame's.
TEST_F(TreeDepthPassVulkan, TheTreesDrawTheirDepthIntoThePrePassOnEveryFrame)
{
    {
        std::ifstream in(KESTRO_TEST_TREE_EFFECTS, std::ios::binary);
        std::ofstream out(scratch->native + "/SpeedTree.arc", std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in.good() && out.good()) << KESTRO_TEST_TREE_EFFECTS;
    }
    fRenderSettings settings = SceneTestSettings(device, effects);
    settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    ScenePipeline scene(settings);
    fRenderContext* rc = scene.pipeline.GetRenderContext();
    f3dContext* context = rc->DeviceContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(scene.pipeline.Utilities(), nullptr);
    fRenderPass* depthPass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kDepthPass);
    ASSERT_NE(depthPass, nullptr);
    TreeGraphicsDevice::Set(device, context);
    {
        TreeForestSettings forestSettings;
        frSpeedTreeDeviceGraphics graphics(device, forestSettings);
        ASSERT_EQ(graphics.LoadTreeEffects(effects, "\\Scratch\\SpeedTree.arc"), frSpeedTreeDeviceGraphics::EffectsResult::Loaded);
        SceneGraphTreeFactory factory;
        uint32_t classes[2 + 512];
        for (uint32_t& c : classes)
            c = ~0u;
        factory.SetViewClassTable(classes);
        frSpeedTreeManager trees;
        frSpeedTreeManager::InitSettings init;
        init.graphics = &graphics;
        init.forestFactory = &factory;
        trees.InitRT(init);
        // A trunk of 2 m radius at its foot, its crown from 10.5 m up: at the camera's height only
        // the trunk is drawn.
        TreeKit::Species species;
        species.height = 30.0f, species.trunkRadius = 2.0f, species.crownBase = 0.35f, species.crownRadius = 8.0f;
        std::vector<uint8_t> file, data;
        ASSERT_TRUE(TreeKit::TreeKitWriter::Write(species, file));
        SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "Trunk", data);
        TreeKit::LodProfile profile;
        profile.highDetail3D = 30.0f, profile.lowDetail3D = 80.0f, profile.billboardStart = 95.0f, profile.billboardFinal = 110.0f;
        trees.SetLodProfile("Trunk", profile);
        TreeInstanceManager instances(&trees);
        const float nearAt[3] = {0.0f, 0.0f, 12.0f}, farAt[3] = {40.0f, 0.0f, 150.0f};
        for (const float* at : {nearAt, farAt})
        {
            const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at[0], at[1], at[2], 1}};
            frSpeedTreeInstance* kit = trees.AddInstance(SymbolHandle(), data.data(), nullptr, m, 1.0f);
            ASSERT_NE(kit, nullptr);
            instances.CreateInstance(nullptr, kit);
        }
        device->EndFrame();  // the base tree's graphics are made at the frame's end
        ASSERT_NE(graphics.Forest(), nullptr);

        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView prePass(&scene.pipeline, 11, &viewContext, depthPass);
        frCamera& camera = prePass.camera;
        camera.Transform = fMatrix44::Identity();
        camera.Transform.row[3] = fVector4(0.0f, 2.0f, 0.0f, 1.0f);
        camera.ZNear = 0.5f, camera.ZFar = 300.0f, camera.FOVY = 1.0471976f;
        camera.AspectRatio = float(kTreeDepthWidth) / float(kTreeDepthHeight);
        camera.DirtyFlags = frCamera::DirtyAll;
        fRenderTexture source(device, kTreeDepthFormat, kTreeDepthWidth, kTreeDepthHeight,
                              kf3dTexture_DepthStencil | kf3dTexture_ShaderResource, 1);
        fDepthTargetBinder sourceBinder(&source);
        prePass.depthTarget = &sourceBinder;
        fRenderTexture resolved(device, kTreeResolvedFormat, kTreeDepthWidth, kTreeDepthHeight, kf3dTexture_UnorderedAccess, 1);
        fDepthResolveTargetBinder resolveBinder(device, &resolved);
        f3dView* colour = device->CreateRenderTarget(kTreeResolvedFormat, kTreeDepthWidth, kTreeDepthHeight, 0x6);
        ASSERT_NE(colour, nullptr);

        frSpeedTreeRenderer renderer(&scene.pipeline, device, &trees, graphics.Forest());
        std::vector<std::vector<float>> frames;
        for (uint32_t frame = 0; frame < 4; ++frame)
        {
            scene.pipeline.BeginFrame(0.02f, 1.0f, false);
            scene.pipeline.BeginRender();
            prePass.OnBeginRender();  // the view's begin-render walk: its context is in use
            instances.HandOff();
            const uint32_t bit = renderer.CollectDraws(&prePass, depthPass, rc);
            ASSERT_NE(bit, 0u) << "frame " << frame;
            fRenderPassBucket* bucket = depthPass->Bucket(uint32_t(depthPass->defaultBucket >= 0 ? depthPass->defaultBucket : 0));
            ASSERT_NE(bucket, nullptr);
            context->SetRenderTarget(0, colour);
            sourceBinder.Apply(rc);
            context->Clear(0x100, 0, 1.0f, 0);  // stored as 0, the far plane
            const uint64_t draws = renderer.GetCounts().draws;
            renderer.DrawBucket(&prePass, depthPass, bucket, rc);
            EXPECT_EQ(renderer.GetCounts().draws - draws, 2u) << "the near tree's level and the far tree's billboard, frame " << frame;
            sourceBinder.Clear(rc);
            context->SetRenderTarget(0, nullptr);
            resolveBinder.Prepare();
            resolveBinder.Resolve(rc, &sourceBinder);
            std::vector<float>& image = frames.emplace_back();
            f3dView* view = resolved.Texture()->GetRenderTargetView(0, 0);
            const f3dLockedRect r = view ? view->Lock(0) : f3dLockedRect{};
            ASSERT_NE(r.data, nullptr);
            for (uint32_t y = 0; y < kTreeDepthHeight; ++y)
                for (uint32_t x = 0; x < kTreeDepthWidth; ++x)
                {
                    float z;
                    std::memcpy(&z, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                    image.push_back(z);
                }
            view->Unlock();
            // The frame's other draws: a copy through the utilities leaves the pool's technique at
            // their copy's (1); the frame's end (the tree renderer's end of render among the
            // renderers') unbinds the context.
            context->SetRenderTarget(0, colour);
            const fRenderVec4 low{-1, -1, 0, 0}, high{1, 1, 0, 0}, t0{0, 0, 0, 0}, t1{1, 1, 0, 0}, red{1, 0, 0, 0}, none{};
            scene.pipeline.Utilities()->DrawTextureRect(low, high, t0, t1, resolved.Texture(), red, none, none, none);
            context->SetRenderTarget(0, nullptr);
            scene.pipeline.EndRender();
            device->EndFrame();
        }

        const auto at = [&](const std::vector<float>& image, float x, float y) {
            return image[size_t(uint32_t(y)) * kTreeDepthWidth + uint32_t(x)];
        };
        // The trunk's front at the camera's height (its 8 sides lie between its radius and the
        // axis), the far tree's box from its foot to its crown, and a pixel left of both.
        const float trunkFront[3] = {nearAt[0], 2.0f, nearAt[2] - species.trunkRadius}, trunkAxis[3] = {nearAt[0], 2.0f, nearAt[2]};
        const TreeDepthPoint front = TreeDepthProject(camera, trunkFront), axis = TreeDepthProject(camera, trunkAxis);
        const float farFoot[3] = {farAt[0], 0.0f, farAt[2]}, farTop[3] = {farAt[0], species.height, farAt[2]};
        const TreeDepthPoint foot = TreeDepthProject(camera, farFoot), top = TreeDepthProject(camera, farTop);
        const float nearer[3] = {farAt[0], 2.0f, farAt[2] - 20.0f}, further[3] = {farAt[0], 2.0f, farAt[2] + 20.0f};
        const float farMost = TreeDepthProject(camera, nearer).depth, farLeast = TreeDepthProject(camera, further).depth;
        ASSERT_EQ(frames.size(), 4u);
        for (size_t f = 0; f < frames.size(); ++f)
        {
            const std::vector<float>& image = frames[f];
            const float trunk = at(image, front.x, front.y);
            EXPECT_GE(trunk, axis.depth) << "frame " << f;
            EXPECT_LE(trunk, front.depth) << "frame " << f;
            EXPECT_EQ(at(image, 2.0f, front.y), 0.0f) << "frame " << f;
            uint32_t billboard = 0;
            for (float y = top.y; y <= foot.y; y += 1.0f)
                for (float x = foot.x - 3.0f; x <= foot.x + 3.0f; x += 1.0f)
                {
                    const float z = at(image, x, y);
                    billboard += z >= farLeast && z <= farMost ? 1u : 0u;
                }
            EXPECT_GT(billboard, 2u) << "frame " << f;
            uint32_t differing = 0;
            for (size_t i = 0; i < image.size(); ++i)
                differing += image[i] != frames[0][i] ? 1u : 0u;
            EXPECT_EQ(differing, 0u) << "frame " << f;
        }
        colour->Release();
        context->UnbindAll();
    }
    TreeGraphicsDevice::Set(nullptr, nullptr);
}
#endif
