// The clouds at level 2 on the Vulkan driver (lavapipe in CI) over a 1280 x 720 view of open sky:
// the temporal reconstruction (a quarter of the cloud image's pixels marched and coloured a frame,
// the rest taken from the history) against marching and colouring every full-size pixel each
// frame with the full-size variants of the same shaders. Both nodes hold one automaton state
// (cloud spheres written into both grids, no step), look through one still camera and end each
// frame with the blur and the composite over the view; the composited images are compared outside
// the timing once every full-size pixel of the temporal side has been rendered.
#include "common/PairedRatio.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/CloudAutomaton.h"
#include "render/post/Clouds/fRenderCloudSimulator.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kCloudBenchWidth = 1280, kCloudBenchHeight = 720;
constexpr uint32_t kCloudBenchRgba32f = 1;
constexpr uint32_t kCloudBenchFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

struct CloudBenchSphere
{
    float centre[3], radius;
};

// One view's clouds: its own pool, ping-pong pair and node over the shared depth, camera, lights
// and atmosphere, with the automaton's two states filled with the same cloud spheres and held.
class CloudBenchView
{
public:
    CloudBenchView(f3dDevice* device, ScenePipeline& scene, const frCamera& camera, const SceneLightQuery& lights,
                   fRenderAtmosphericsNode& root, fRenderTexture& depth, const std::vector<CloudBenchSphere>& spheres, bool fullSize)
        : m_device(device), m_pool(device), m_colour(device, kCloudBenchRgba32f, kCloudBenchWidth, kCloudBenchHeight, kCloudBenchFlags, 1),
          m_node(&scene.pipeline, &m_pool, &camera, &lights, &root), m_context(scene.pipeline.GetRenderContext())
    {
        m_pair = {&m_pool, Declare("PostProcess_0"), Declare("PostProcess_1")};
        m_node.SetLevel(2, false);
        // Dense enough that the cloud cells, not only the air in their box, shape the image.
        for (uint32_t parameter : {uint32_t(fRenderCloudsNode::kLowerDensity), uint32_t(fRenderCloudsNode::kUpperDensity)})
            m_node.FindParameter(parameter)->CopyFrom(fRenderParameterFloat("density", 3000.0f, 0.0f, 10000.0f, true));
        m_node.colourInput = &m_colour;
        m_node.depthInput = &depth;
        m_node.pair = &m_pair;
        m_node.AttachTargets();
        m_node.SetFullSizeMarch(fullSize);
        m_node.HoldAutomaton(true);
        WriteScreen();
        uint32_t grid[3];
        m_node.GridResolution(grid);
        for (uint32_t t : {uint32_t(fRenderCloudSimulator::kData), uint32_t(fRenderCloudSimulator::kPreviousData)})
            FillGrid(m_node.TargetNames()[t], grid, spheres);
    }
    // The scene's colour for the next frame, as the view draws it before its post-processing.
    void Restore()
    {
        // Taking a view realises the pooled texture, which the pool makes only on first use.
        m_pool.GetRenderTargetView(m_pool.GetHandle(m_pair.input).slot, 0);
        f3dTexture* target = m_pool.GetHandle(m_pair.input).GetTexture();
        Bench::Check(target && target->Resource() && m_screen && m_screen->Resource(), "the scene's colour is copied");
        if (target && target->Resource() && m_screen && m_screen->Resource())
            m_device->PlatformContext()->CopyResource(target->Resource()->Platform(), m_screen->Resource()->Platform());
        m_device->PlatformContext()->Flush();
    }
    // One frame: the passes, submitted and waited for.
    void Frame()
    {
        m_node.Prepare(m_context);
        m_node.Execute(m_context);
        m_device->PlatformContext()->Flush();
    }
    // The composited image (the pair's input after the node's swap).
    std::vector<float> Image()
    {
        std::vector<float> out(size_t(kCloudBenchWidth) * kCloudBenchHeight * 4);
        f3dView* v = m_pool.GetRenderTargetView(m_pool.GetHandle(m_pair.input).slot, 0);
        const f3dLockedRect r = v ? v->Lock(0) : f3dLockedRect{};
        Bench::Check(r.data != nullptr, "the composited image is read back");
        if (!r.data)
            return out;
        for (uint32_t y = 0; y < kCloudBenchHeight; ++y)
            std::memcpy(&out[size_t(y) * kCloudBenchWidth * 4], static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch,
                        kCloudBenchWidth * 16);
        v->Unlock();
        return out;
    }
    fRenderCloudsNode& Node() { return m_node; }
    ~CloudBenchView()
    {
        if (m_screen)
            m_screen->Release();
    }

private:
    SymbolHandle Declare(const char* name)
    {
        SymbolHandle n = m_pool.DeclareTarget(name, kCloudBenchWidth, kCloudBenchHeight, kCloudBenchRgba32f, kCloudBenchFlags, 1, 0, 1);
        m_pool.LockTarget(n).persistent = 1;
        return n;
    }
    // The scene behind the sky: a gradient the clouds dim and lift.
    void WriteScreen()
    {
        std::vector<float> texels(size_t(kCloudBenchWidth) * kCloudBenchHeight * 4);
        for (uint32_t y = 0; y < kCloudBenchHeight; ++y)
            for (uint32_t x = 0; x < kCloudBenchWidth; ++x)
            {
                const float rgba[4] = {0.2f, 0.35f + 0.2f * float(y) / kCloudBenchHeight, 0.8f, 1.0f};
                std::memcpy(&texels[(size_t(y) * kCloudBenchWidth + x) * 4], rgba, sizeof rgba);
            }
        const f3dTextureInitData init = {texels.data(), kCloudBenchWidth * 16, kCloudBenchWidth * kCloudBenchHeight * 16};
        m_screen = m_device->CreateTexture2D(kCloudBenchRgba32f, kCloudBenchWidth, kCloudBenchHeight, 1, kf3dTexture_ShaderResource, 0, 1, &init);
    }
    void FillGrid(const SymbolHandle& name, const uint32_t grid[3], const std::vector<CloudBenchSphere>& spheres)
    {
        f3dSurface* s = m_pool.GetSurface(m_pool.GetHandle(name).slot);
        const f3dLockedRect r = s ? s->Lock() : f3dLockedRect{};
        Bench::Check(r.data != nullptr, "the automaton grid is written");
        if (!r.data)
            return;
        auto cell = [&](uint32_t x, uint32_t y, uint32_t z) {
            const float g[3] = {(float(x) + 0.5f) / float(grid[0]), (float(y) + 0.5f) / float(grid[1]), (float(z) + 0.5f) / float(grid[2])};
            for (const CloudBenchSphere& c : spheres)
            {
                const float d[3] = {g[0] - c.centre[0], g[1] - c.centre[1], g[2] - c.centre[2]};
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < c.radius * c.radius)
                    return uint32_t(CloudCell::kCloud);
            }
            return uint32_t(CloudCell::kEmpty);
        };
        for (uint32_t z = 0; z < grid[2]; ++z)
            for (uint32_t y = 0; y < grid[1]; ++y)
                for (uint32_t i = 0; i < (grid[0] + 1) / 2; ++i)
                {
                    const uint32_t t = CloudCell::Pack(cell(2 * i, y, z), cell(2 * i + 1, y, z));
                    std::memcpy(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch + 4 * i, &t, 4);
                }
        s->Unlock();
    }

    f3dDevice* m_device;
    f3dTexture* m_screen = nullptr;
    fRenderTargetPool m_pool;
    fRenderTexture m_colour;
    fRenderTargetPair m_pair;
    fRenderCloudsNode m_node;
    fRenderContext* m_context;
};
}  // namespace

KESTRO_BENCH_GROUP(CloudsTemporal)
{
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
    {
        std::printf("clouds temporal reconstruction: skipped (%s)\n", error ? error : "no Vulkan driver");
        return;
    }
    SymbolTable::CreateGlobal();
    g_fRandomState.Reset();
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    Bench::Check(device != nullptr, "the device is made");
    if (device)
    {
        ScenePipeline scene(SceneTestSettings(device));
        // Open sky everywhere (depth 0 is the far plane).
        std::vector<float> depthTexels(size_t(kCloudBenchWidth) * kCloudBenchHeight * 4, 0.0f);
        const f3dTextureInitData depthInit = {depthTexels.data(), kCloudBenchWidth * 16, kCloudBenchWidth * kCloudBenchHeight * 16};
        f3dTexture* depthTexture =
            device->CreateTexture2D(kCloudBenchRgba32f, kCloudBenchWidth, kCloudBenchHeight, 1, kf3dTexture_ShaderResource, 0, 1, &depthInit);
        Bench::Check(depthTexture != nullptr, "the depth image is made");
        fRenderTexture depth(depthTexture);
        if (depthTexture)
            depthTexture->Release();

        // Under the middle of the cloud box, looking along +z and 35 degrees up.
        frCamera camera;
        SunFlareTestCamera(camera, float(kCloudBenchWidth) / float(kCloudBenchHeight));
        const float pitch = 0.61f;
        camera.Transform.row[1] = fVector4(0.0f, std::cos(pitch), -std::sin(pitch), 0.0f);
        camera.Transform.row[2] = fVector4(0.0f, std::sin(pitch), std::cos(pitch), 0.0f);
        camera.DirtyFlags |= frCamera::DirtyAll;
        camera.UpdateViewProjection();
        TestDirectionalLights lights;
        lights.Add(0.3f, -0.8f, 0.5f, 1.0f, 0.95f, 0.9f);
        fRenderAtmosphericsNode root(1);
        // The world's table passes all light in both layers.
        std::vector<uint8_t> ones(kAtmosphericsTableWidth * kAtmosphericsTableHeight * 4);
        for (size_t i = 0; i < ones.size(); ++i)
            ones[i] = i % 4 == 3 ? 0 : 255;
        const uint8_t* layers[2] = {ones.data(), ones.data()};
        Bench::Check(root.Table()->CreateTargets(device, layers), "the transmittance table is made");

        std::mt19937 random(148);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), radius(0.03f, 0.12f);
        std::vector<CloudBenchSphere> spheres(120);
        for (CloudBenchSphere& s : spheres)
            s = {{unit(random), 0.2f + 0.6f * unit(random), unit(random)}, radius(random)};

        {
            CloudBenchView temporal(device, scene, camera, lights, root, depth, spheres, false);
            CloudBenchView full(device, scene, camera, lights, root, depth, spheres, true);
            // The first frame only writes the blocks; four more render every full-size pixel once.
            for (uint32_t i = 0; i < 6; ++i)
            {
                temporal.Restore(), temporal.Frame();
                full.Restore(), full.Frame();
            }
            const std::vector<float> a = temporal.Image(), b = full.Image();
            const uint32_t wt = temporal.Node().ImageSize().full[0], ht = temporal.Node().ImageSize().full[1];
            size_t clouded = 0, differing = 0;
            double sum = 0.0, worst = 0.0;
            for (size_t p = 0; p < a.size() / 4; ++p)
            {
                double d = 0.0;
                for (uint32_t c = 0; c < 3; ++c)
                    d = std::max(d, double(std::fabs(a[4 * p + c] - b[4 * p + c])));
                sum += d;
                worst = std::max(worst, d);
                differing += d > 0.02 ? 1 : 0;
                // The scene's blue channel is 0.8 everywhere: the clouds dim or lift it.
                clouded += std::fabs(b[4 * p + 2] - 0.8f) > 0.05f ? 1 : 0;
            }
            const size_t pixels = a.size() / 4;
            std::printf("clouds: cloud image %u x %u, marched %u x %u; %zu of %zu pixels clouded, mean difference %.5f, "
                        "largest %.4f, %zu pixels above 0.02\n",
                        wt, ht, temporal.Node().ImageSize().marched[0], temporal.Node().ImageSize().marched[1], clouded, pixels,
                        sum / double(pixels), worst, differing);
            Bench::Check(wt == 256 && ht == 144, "level 2 on 1280 x 720 makes a 256 x 144 cloud image");
            Bench::Check(clouded * 5 > pixels && clouded * 20 < pixels * 19, "the clouds and the air in their box change part of the view");
            Bench::Check(differing * 100 < pixels && sum / double(pixels) < 0.005,
                         "the temporal reconstruction's image is the full-size march's");
            Bench::Pair("clouds at level 2, 1280 x 720: temporal reconstruction vs every full-size pixel marched", 2.0,
                        [&] { temporal.Restore(); return Bench::WallTime([&] { temporal.Frame(); }); },
                        [&] { full.Restore(); return Bench::WallTime([&] { full.Frame(); }); });
        }
        device->PlatformContext()->ClearState();
    }
    f3dObject::DrainDeferred();
    if (device)
        device->Release();
    list->Release();
    SymbolTable::ReleaseGlobal();
}
#endif
