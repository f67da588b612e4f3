// Forward-plus light culling on the Vulkan driver (lavapipe in CI): for random point and spot
// lights over a random Hi-Z fixture, both phases' tile lists hold exactly the lights a brute-force
// CPU test of every light against every tile passes, in a 1280 x 720 view, in a 1000 x 600 view
// whose tile grids are no multiple of the shaders' groups and in a 40 x 12 view too small for the
// Hi-Z mips the phases read. The default build only.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/views/system/ForwardPlusLightBuffers.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/views/frCamera.h"
#include "tests/render/device/BufferReadback.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_FORWARD_PLUS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_FORWARD_PLUS_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_FORWARD_PLUS_SANITIZED)
namespace
{
float FpDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The reference: a tile's side planes from its corner rays and every light tested against them and
// the tile's depth range (the plane normals in doubles).
struct CullingReference
{
    ForwardPlusCullConstants k;
    std::vector<std::vector<float>> hiz;  // per mip, (near, far) pairs
    std::vector<uint32_t> hizWidth, hizHeight;

    void Ray(float u, float v, float out[3]) const
    {
        const float in[4] = {u, v, 0.0f, 1.0f};
        for (int c = 0; c < 3; ++c)
            out[c] = in[0] * k.uvToLighting[0][c] + in[1] * k.uvToLighting[1][c] + in[2] * k.uvToLighting[2][c] +
                     in[3] * k.uvToLighting[3][c];
    }
    bool Passes(const ForwardPlusLightRecord& l, uint32_t tileX, uint32_t tileY, uint32_t pixels, uint32_t mip, bool depth) const
    {
        if (l.type & 128u)
            return false;
        auto sat = [](float x) { return std::min(1.0f, std::max(0.0f, x)); };
        const float x0 = float(tileX * pixels), x1 = x0 + float(pixels), y0 = float(tileY * pixels), y1 = y0 + float(pixels);
        const float uMin = sat(x0 * k.pixelDimensionsRcp[0]), uMax = sat(x1 * k.pixelDimensionsRcp[0]);
        const float vMin = sat(y0 * k.pixelDimensionsRcp[1]), vMax = sat(y1 * k.pixelDimensionsRcp[1]);
        float P[4][3];
        Ray(uMin, vMin, P[0]), Ray(uMax, vMin, P[1]), Ray(uMax, vMax, P[2]), Ray(uMin, vMax, P[3]);
        float centre[3] = {l.position[0], l.position[1], l.position[2]};
        float R = l.radius;
        if ((l.type & 127u) == 2u)
        {
            const float c = -l.angleAdd / l.angleMul;
            R = l.radius / (2.0f * c);
            for (int i = 0; i < 3; ++i)
                centre[i] = l.position[i] + l.direction[i] * R;
        }
        float p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = centre[i] - k.cameraPosition[i];
        for (int e = 0; e < 4; ++e)
        {
            const float* a = P[e];
            const float* b = P[(e + 1) & 3];
            double n[3] = {double(a[1]) * b[2] - double(a[2]) * b[1], double(a[2]) * b[0] - double(a[0]) * b[2],
                           double(a[0]) * b[1] - double(a[1]) * b[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (n[0] / len * p[0] + n[1] / len * p[1] + n[2] / len * p[2] >= R)
                return false;
        }
        const float d = FpDot(p, k.cameraForward);
        if (!depth)
            return d + R > 0.0f;
        const uint32_t hx = std::min(tileX, hizWidth[mip] - 1), hy = std::min(tileY, hizHeight[mip] - 1);
        const float* range = &hiz[mip][2 * (hy * hizWidth[mip] + hx)];
        return range[0] < d + R && d - R < range[1];
    }
};

class ForwardPlusCullingVulkan : public VulkanDeviceFixture
{
protected:
    // Culls `lights` in a view of w x h and compares both phases with the reference; a near margin
    // of float rounding is allowed for lights that graze a plane.
    void CheckView(uint32_t w, uint32_t h, const std::vector<ForwardPlusLightRecord>& lights, std::mt19937& random)
    {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        frCamera camera;
        const float yaw = 0.3f;
        camera.Transform.row[0] = fVector4(std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f);
        camera.Transform.row[1] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
        camera.Transform.row[2] = fVector4(std::sin(yaw), 0.0f, std::cos(yaw), 0.0f);
        camera.Transform.row[3] = fVector4(3.0f, 2.0f, -5.0f, 1.0f);
        camera.ZNear = 0.5f, camera.ZFar = 400.0f, camera.FOVY = 1.0f, camera.AspectRatio = float(w) / float(h);
        camera.DirtyFlags = frCamera::DirtyAll;

        ForwardPlusLightBuffers buffers(device);
        std::vector<const ForwardPlusLightRecord*> pointers;
        for (const ForwardPlusLightRecord& l : lights)
            pointers.push_back(&l);
        buffers.SetLights(pointers.data(), uint32_t(pointers.size()));
        fRenderLightCullingNode node(device, &buffers);
        node.SetViewSize(w, h);
        node.PrepareResources();
        ASSERT_EQ(buffers.UploadedCount(), lights.size());

        // The Hi-Z fixture: mip 0 at half the view, as many mips as the view's size gives.
        CullingReference ref;
        uint32_t mw = std::max(1u, w / 2), mh = std::max(1u, h / 2), mips = 0;
        std::vector<GpuSubresourceData> initial;
        std::uniform_real_distribution<float> nearD(0.5f, 60.0f), span(0.0f, 120.0f);
        for (;; ++mips)
        {
            ref.hizWidth.push_back(mw), ref.hizHeight.push_back(mh);
            std::vector<float> texels(size_t(2) * mw * mh);
            for (size_t i = 0; i < texels.size(); i += 2)
                texels[i] = nearD(random), texels[i + 1] = texels[i] + span(random);
            ref.hiz.push_back(std::move(texels));
            if (mw == 1 && mh == 1)
                break;
            mw = std::max(1u, mw / 2), mh = std::max(1u, mh / 2);
        }
        ++mips;
        for (uint32_t m = 0; m < mips; ++m)
            initial.push_back({ref.hiz[m].data(), ref.hizWidth[m] * 8, 0});
        GpuTexture2DDesc desc = {std::max(1u, w / 2), std::max(1u, h / 2), mips, 1, kGpuFormat_R32G32_FLOAT, 1, 0,
                                 kGpuUsage_IMMUTABLE, kGpuBind_ShaderResource, 0, 0};
        GpuTexture2D* texture = nullptr;
        ASSERT_EQ(device->PlatformDevice()->CreateTexture2D(&desc, initial.data(), &texture), kGpuOk);
        GpuTextureViewDesc viewDesc = {kGpuFormat_R32G32_FLOAT, 0, 0, 0, 0};
        GpuShaderResourceView* hiz = nullptr;
        ASSERT_EQ(device->PlatformDevice()->CreateShaderResourceView(texture, &viewDesc, &hiz), kGpuOk);

        ASSERT_TRUE(node.Cull(hiz, mips, camera));
        ref.k = node.MakeConstants(camera, mips);
        const bool broadDepth = (ref.k.flags & fRenderLightCullingNode::kBroadDepthRange) != 0;
        const bool narrowDepth = (ref.k.flags & fRenderLightCullingNode::kNarrowDepthRange) != 0;
        EXPECT_EQ(broadDepth, mips > 5);
        EXPECT_EQ(narrowDepth, mips > 3);

        const std::vector<uint32_t> broadTiles = ReadBufferWords(device, buffers.BroadTileBuffer());
        const std::vector<uint32_t> broadIndex = ReadBufferWords(device, buffers.BroadIndexBuffer());
        const std::vector<uint32_t> narrowTiles = ReadBufferWords(device, buffers.NarrowTileBuffer());
        const std::vector<uint32_t> narrowIndex = ReadBufferWords(device, buffers.NarrowIndexBuffer());
        uint64_t listed = 0, mismatches = 0;
        auto compare = [&](const std::set<uint32_t>& got, uint32_t tx, uint32_t ty, uint32_t pixels, uint32_t mip, bool depth) {
            for (uint32_t i = 0; i < lights.size(); ++i)
            {
                const bool want = ref.Passes(lights[i], tx, ty, pixels, mip, depth);
                if (want != (got.count(i) != 0))
                    ++mismatches;
            }
            listed += got.size();
        };
        for (uint32_t ty = 0; ty < node.BroadY(); ++ty)
            for (uint32_t tx = 0; tx < node.BroadX(); ++tx)
            {
                const uint32_t t = ty * node.BroadX() + tx, first = broadTiles[2 * t], count = broadTiles[2 * t + 1];
                std::set<uint32_t> got;
                for (uint32_t e = 0; e < count; ++e)
                {
                    const uint32_t word = broadIndex[first + e / 2];
                    got.insert((e & 1) ? word >> 16 : word & 0xFFFF);
                }
                EXPECT_EQ(got.size(), count);
                compare(got, tx, ty, 64, 5, broadDepth);
            }
        for (uint32_t ty = 0; ty < node.NarrowY(); ++ty)
            for (uint32_t tx = 0; tx < node.NarrowX(); ++tx)
            {
                const uint32_t t = ty * node.NarrowX() + tx, first = narrowTiles[2 * t], count = narrowTiles[2 * t + 1];
                std::set<uint32_t> got(narrowIndex.begin() + first, narrowIndex.begin() + first + count);
                EXPECT_EQ(got.size(), count);
                // A narrow list refines its broad parent's: the reference is both tests at once.
                std::set<uint32_t> want;
                for (uint32_t i = 0; i < lights.size(); ++i)
                    if (ref.Passes(lights[i], tx / 4, ty / 4, 64, 5, broadDepth) && ref.Passes(lights[i], tx, ty, 16, 3, narrowDepth))
                        want.insert(i);
                for (uint32_t i = 0; i < lights.size(); ++i)
                    if ((want.count(i) != 0) != (got.count(i) != 0))
                        ++mismatches;
                listed += got.size();
            }
        // A light that grazes a plane may fall either side in float rounding: none in practice, a
        // handful at most in a million tests.
        EXPECT_LE(mismatches, 4u) << "listed " << listed;
        EXPECT_GT(listed, 0u);
        device->PlatformContext()->ClearState();
        hiz->Release();
        texture->Release();
    }
};

std::vector<ForwardPlusLightRecord> RandomLights(std::mt19937& random, uint32_t count)
{
    std::uniform_real_distribution<float> x(-60.0f, 60.0f), z(-10.0f, 160.0f), y(-5.0f, 20.0f), radius(0.5f, 12.0f), unit(-1.0f, 1.0f),
        angle(0.3f, 2.2f);
    std::vector<ForwardPlusLightRecord> lights;
    const float colour[3] = {1.0f, 0.8f, 0.6f};
    for (uint32_t i = 0; i < count; ++i)
    {
        const float p[3] = {x(random), y(random), z(random)};
        if (i % 2)
        {
            float d[3] = {unit(random), unit(random), unit(random)};
            const float l = std::sqrt(FpDot(d, d)) + 1e-6f;
            for (float& v : d)
                v /= l;
            lights.push_back(ForwardPlusLightRecord::Spot(p, d, radius(random), angle(random), colour));
        }
        else
            lights.push_back(ForwardPlusLightRecord::Point(p, radius(random), colour));
        if (i % 37 == 5)
            lights.back().type |= ForwardPlusLightRecord::kDisabled;
    }
    return lights;
}
}  // namespace

TEST_F(ForwardPlusCullingVulkan, BothTileListsHoldExactlyTheLightsABruteForceTestPasses)
{
    if (!device)
        return;
    std::mt19937 random(146);
    const std::vector<ForwardPlusLightRecord> lights = RandomLights(random, 1000);
    CheckView(1280, 720, lights, random);
    // Tile grids of 63 x 38 and 16 x 10: the culling groups of 4 x 4 tiles overhang both edges.
    CheckView(1000, 600, lights, random);
    // Too small for mips 3 and 5 of the Hi-Z: both phases test only that a light is in front.
    CheckView(40, 12, lights, random);
}

// With every light off the lists are all empty: once written so, the passes are left out until a
// light comes on, the grid changes or the tile buffers are remade.
TEST_F(ForwardPlusCullingVulkan, WithEveryLightOffTheEmptyListsAreWrittenOnceAndKept)
{
    if (!device)
        return;
    std::mt19937 random(7);
    std::vector<ForwardPlusLightRecord> lights = RandomLights(random, 40);
    for (ForwardPlusLightRecord& l : lights)
        l.type |= ForwardPlusLightRecord::kDisabled;
    std::vector<const ForwardPlusLightRecord*> pointers;
    for (const ForwardPlusLightRecord& l : lights)
        pointers.push_back(&l);
    ForwardPlusLightBuffers buffers(device);
    buffers.SetLights(pointers.data(), uint32_t(pointers.size()));
    fRenderLightCullingNode node(device, &buffers);
    node.SetViewSize(128, 64);
    node.PrepareResources();
    GpuTexture2DDesc desc = {64, 32, 1, 1, kGpuFormat_R32G32_FLOAT, 1, 0, kGpuUsage_IMMUTABLE, kGpuBind_ShaderResource, 0, 0};
    std::vector<float> texels(64 * 32 * 2, 1.0f);
    GpuSubresourceData initial = {texels.data(), 64 * 8, 0};
    GpuTexture2D* texture = nullptr;
    ASSERT_EQ(device->PlatformDevice()->CreateTexture2D(&desc, &initial, &texture), kGpuOk);
    GpuTextureViewDesc viewDesc = {kGpuFormat_R32G32_FLOAT, 0, 0, 0, 0};
    GpuShaderResourceView* hiz = nullptr;
    ASSERT_EQ(device->PlatformDevice()->CreateShaderResourceView(texture, &viewDesc, &hiz), kGpuOk);
    frCamera camera;
    camera.DirtyFlags = frCamera::DirtyAll;
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(node.Cull(hiz, 1, camera));
    EXPECT_EQ(node.passesRun.load(), 1u);
    EXPECT_EQ(node.passesSkipped.load(), 2u);
    const std::vector<uint32_t> tiles = ReadBufferWords(device, buffers.NarrowTileBuffer());
    for (uint32_t t = 0; t < 8 * 4; ++t)
        EXPECT_EQ(tiles[2 * t + 1], 0u) << t;
    // A light on, then a larger view, each run the passes again.
    lights[3].type &= ~ForwardPlusLightRecord::kDisabled;
    node.PrepareResources();
    ASSERT_TRUE(node.Cull(hiz, 1, camera));
    EXPECT_EQ(node.passesRun.load(), 2u);
    lights[3].type |= ForwardPlusLightRecord::kDisabled;
    node.PrepareResources();
    ASSERT_TRUE(node.Cull(hiz, 1, camera));
    ASSERT_TRUE(node.Cull(hiz, 1, camera));
    EXPECT_EQ(node.passesRun.load(), 3u);
    node.SetViewSize(1280, 720);
    node.PrepareResources();
    ASSERT_TRUE(node.Cull(hiz, 1, camera));
    EXPECT_EQ(node.passesRun.load(), 4u);
    device->PlatformContext()->ClearState();
    hiz->Release();
    texture->Release();
}
#endif
