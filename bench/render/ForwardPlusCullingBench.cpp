// Forward-plus light culling on the Vulkan driver (lavapipe in CI) at 1280 x 720 with 2,000 point
// and spot lights over a Hi-Z pyramid: the two-level passes (64 x 64 tiles from every light, then
// their 16 x 16 tiles from the broad lists) against one pass of 16 x 16 tiles each testing every
// light. Both sides write the same narrow lists and end by reading the list counter back; the lists
// are compared outside the timing (the two-level lists are the one-level lists' lights that also
// pass their broad tile's test, which a light touching the small tile passes but for rounding).
#include "common/PairedRatio.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/views/frCamera.h"
#include "render/views/system/ForwardPlusLightBuffers.h"
#include "tests/render/device/BufferReadback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Reads the narrow lists back as one set per tile. The tile buffer holds two words per tile, the
// start and the length of its range in the index buffer: the words 12 and 3 select index[12] to
// index[14]. Sets make the later comparison independent of the order in which a pass wrote its
// lights.
std::vector<std::set<uint32_t>> CullingBenchLists(f3dDevice* device, ForwardPlusLightBuffers& buffers, uint32_t tiles)
{
    const std::vector<uint32_t> t = ReadBufferWords(device, buffers.NarrowTileBuffer());
    const std::vector<uint32_t> index = ReadBufferWords(device, buffers.NarrowIndexBuffer());
    std::vector<std::set<uint32_t>> lists(tiles);
    // Tile i needs words 2 * i and 2 * i + 1, so a tile buffer that is too short ends the loop
    // early and leaves the remaining lists empty.
    for (uint32_t i = 0; i < tiles && 2 * i + 1 < t.size(); ++i)
        lists[i].insert(index.begin() + t[2 * i], index.begin() + t[2 * i] + t[2 * i + 1]);
    return lists;
}
}  // namespace

KESTRO_BENCH_GROUP(ForwardPlusCulling)
{
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
    {
        std::printf("forward-plus culling: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    Bench::Check(device != nullptr, "the device is made");
    {
        // This inner scope ends the lifetimes of the light buffers, the node and the lambdas
        // before the device they use is released.
        constexpr uint32_t kWidth = 1280, kHeight = 720;
        std::mt19937 random(2000);
        std::uniform_real_distribution<float> x(-80.0f, 80.0f), z(-10.0f, 200.0f), y(-5.0f, 25.0f), radius(0.5f, 10.0f),
            unit(-1.0f, 1.0f), angle(0.3f, 2.2f);
        const float colour[3] = {1.0f, 0.9f, 0.7f};
        std::vector<ForwardPlusLightRecord> lights;
        for (uint32_t i = 0; i < 2000; ++i)
        {
            const float p[3] = {x(random), y(random), z(random)};
            float d[3] = {unit(random), unit(random), unit(random)};
            // The small term keeps the division finite when all three components come out at or
            // near zero.
            const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f;
            for (float& v : d)
                v /= l;
            // Odd indices become spot lights and even ones point lights, 1,000 of each.
            lights.push_back(i % 2 ? ForwardPlusLightRecord::Spot(p, d, radius(random), angle(random), colour)
                                   : ForwardPlusLightRecord::Point(p, radius(random), colour));
        }
        // The addresses are taken only once the light vector is full, because its growth moves the
        // records. Nothing may be added to it while these pointers are in use.
        std::vector<const ForwardPlusLightRecord*> pointers;
        for (const ForwardPlusLightRecord& l : lights)
            pointers.push_back(&l);
        ForwardPlusLightBuffers buffers(device);
        buffers.SetLights(pointers.data(), uint32_t(pointers.size()));
        fRenderLightCullingNode node(device, &buffers);
        node.SetViewSize(kWidth, kHeight);
        node.PrepareResources();

        // A Hi-Z pyramid reduced by minimum and maximum from a random depth field at 640 x 360.
        std::vector<std::vector<float>> mips;
        std::vector<uint32_t> widths, heights;
        uint32_t w = kWidth / 2, h = kHeight / 2;
        std::uniform_real_distribution<float> depth(0.5f, 150.0f);
        // Each texel is two floats, the minimum and then the maximum. Mip 0 has one depth per
        // texel, so both start equal.
        mips.emplace_back(size_t(2) * w * h);
        for (size_t i = 0; i < mips[0].size(); i += 2)
            mips[0][i] = mips[0][i + 1] = depth(random);
        widths.push_back(w), heights.push_back(h);
        // Halves each side, rounding down but never below 1, until one texel is left: 640 x 360,
        // 320 x 180, 160 x 90, 80 x 45, 40 x 22, 20 x 11, 10 x 5, 5 x 2, 2 x 1 and 1 x 1, ten mips
        // in all.
        while (w > 1 || h > 1)
        {
            const uint32_t pw = w, ph = h;
            w = std::max(1u, w / 2), h = std::max(1u, h / 2);
            std::vector<float> next(size_t(2) * w * h);
            // This reference into the vector of mips holds only until the push_back below, which
            // may move its elements, so all reads of the previous mip come before it.
            const std::vector<float>& prev = mips.back();
            for (uint32_t j = 0; j < h; ++j)
                for (uint32_t i = 0; i < w; ++i)
                {
                    float lo = 1e30f, hi = -1e30f;
                    for (uint32_t q = 0; q < 4; ++q)
                    {
                        // The two bits of q pick the column and the row of a 2 x 2 block. The
                        // clamp matters once a side has shrunk to 1: going from 2 x 1 to 1 x 1,
                        // row 1 is clamped to row 0, which is then read twice.
                        const uint32_t si = std::min(2 * i + (q & 1), pw - 1), sj = std::min(2 * j + (q >> 1), ph - 1);
                        lo = std::min(lo, prev[2 * (sj * pw + si)]), hi = std::max(hi, prev[2 * (sj * pw + si) + 1]);
                    }
                    next[2 * (j * w + i)] = lo, next[2 * (j * w + i) + 1] = hi;
                }
            mips.push_back(std::move(next));
            widths.push_back(w), heights.push_back(h);
        }
        std::vector<GpuSubresourceData> initial;
        // The row pitch is eight bytes a texel for two 32-bit floats, so 5,120 bytes for the 640
        // texels of mip 0.
        for (size_t m = 0; m < mips.size(); ++m)
            initial.push_back({mips[m].data(), widths[m] * 8, 0});
        GpuTexture2DDesc desc = {kWidth / 2, kHeight / 2, uint32_t(mips.size()), 1, kGpuFormat_R32G32_FLOAT, 1, 0, kGpuUsage_IMMUTABLE,
                                 kGpuBind_ShaderResource, 0, 0};
        GpuTexture2D* texture = nullptr;
        GpuShaderResourceView* hiz = nullptr;
        GpuTextureViewDesc viewDesc = {kGpuFormat_R32G32_FLOAT, 0, 0, 0, 0};
        // The view is attempted only if the texture was made, since && stops at the first failure.
        Bench::Check(device->PlatformDevice()->CreateTexture2D(&desc, initial.data(), &texture) == kGpuOk &&
                         device->PlatformDevice()->CreateShaderResourceView(texture, &viewDesc, &hiz) == kGpuOk,
                     "the Hi-Z fixture is made");
        frCamera camera;
        camera.Transform.row[3] = fVector4(0.0f, 4.0f, -10.0f, 1.0f);
        camera.ZNear = 0.5f, camera.ZFar = 400.0f, camera.FOVY = 1.0f, camera.AspectRatio = float(kWidth) / float(kHeight);
        camera.DirtyFlags = frCamera::DirtyAll;
        const uint32_t mipCount = uint32_t(mips.size());
        // A frame ends when the list counter is back on the processor.
        f3dBuffer* counter = buffers.NarrowTileBuffer();
        // The readback sits inside the timed part of both sides, so that neither is credited for
        // work that was submitted but not yet finished.
        auto finish = [&] { Bench::Check(!ReadBufferWords(device, counter).empty(), "the lists are read back"); };
        auto twoLevel = [&] { return Bench::WallTime([&] { Bench::Check(node.Cull(hiz, mipCount, camera), "two-level"), finish(); }); };
        auto oneLevel = [&] { return Bench::WallTime([&] { Bench::Check(node.CullOneLevel(hiz, mipCount, camera), "one-level"), finish(); }); };

        // Tiles of 16 x 16 over 1280 x 720 come to 80 x 45, or 3,600 lists.
        const uint32_t tiles = node.NarrowX() * node.NarrowY();
        Bench::Check(node.Cull(hiz, mipCount, camera), "the two-level passes run");
        // These lists must be copied out before the one-level pass runs, as it writes into the
        // same buffers.
        const std::vector<std::set<uint32_t>> two = CullingBenchLists(device, buffers, tiles);
        Bench::Check(node.CullOneLevel(hiz, mipCount, camera), "the one-level pass runs");
        const std::vector<std::set<uint32_t>> one = CullingBenchLists(device, buffers, tiles);
        uint64_t listed = 0, outside = 0, missing = 0;
        for (uint32_t t = 0; t < tiles; ++t)
        {
            listed += one[t].size();
            // A light found only in the two-level list counts as outside, and one found only in
            // the one-level list as missing.
            for (uint32_t i : two[t])
                outside += one[t].count(i) ? 0 : 1;
            for (uint32_t i : one[t])
                missing += two[t].count(i) ? 0 : 1;
        }
        // No extra light is allowed, while one missing entry per thousand is: 50,000 listed
        // entries allow 50. The lower limit on listed keeps two empty results from passing as
        // equal.
        Bench::Check(listed > 1000 && outside == 0 && missing * 1000 <= listed,
                     "the two-level lists are the one-level lists' lights (listed " + std::to_string(listed) + ", outside " +
                         std::to_string(outside) + ", missing " + std::to_string(missing) + ")");
        Bench::Pair("forward-plus culling of 2,000 lights at 1280 x 720: two-level vs one pass of 16 x 16 tiles", 1.0, twoLevel,
                    oneLevel);
        // Clears the context's bindings before the view and the texture are released.
        device->PlatformContext()->ClearState();
        hiz->Release();
        texture->Release();
    }
    f3dObject::DrainDeferred();
    device->Release();
    list->Release();
}
#endif
