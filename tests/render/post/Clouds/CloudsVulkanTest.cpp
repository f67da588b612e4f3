// The clouds' automaton on the Vulkan driver (lavapipe in CI) with the validation layers on: one
// whole step (two supply passes, two phase passes, the rotation) of a 16 x 8 x 16 grid against the
// cell rules on the CPU, bit for bit; whole frames of the node over a small view, where only open
// sky changes and sky the cloud box does not cover keeps its colour. The default build only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dSurface.h"
#include "render/post/Clouds/CloudAutomaton.h"
#include "render/post/Clouds/CloudConstants.h"
#include "render/post/Clouds/fRenderCloudEllipsoidSet.h"
#include "render/post/Clouds/fRenderCloudSimulator.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/core/scene/fRenderTexture.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/render/post/PostEffectsTestSupport.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_CLOUDS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature rather than macros. The call sits in a nested
// #if because a preprocessor that lacks __has_feature could not parse it in the same condition.
#define KESTRO_CLOUDS_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_CLOUDS_SANITIZED)
namespace
{
// The model below needs x and y even, for its 2 x 2 blocks and two cells per texel, and z even,
// for its two halves. Powers of two also keep every division by a grid size exact in float, which
// a bit for bit comparison leans on.
constexpr uint32_t kGridX = 16, kGridY = 8, kGridZ = 16;

// Gives each test a fresh symbol table, random state and target pool around the device. Without a
// device the pool stays null, so each test must return early on a null device before it touches
// anything else.
class CloudsVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        g_fRandomState.Reset();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        pool = std::make_unique<fRenderTargetPool>(device);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the pool was built on the device, so it goes before the base
        // class tears the device down, and the symbol table outlasts both.
        pool.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
        g_fRandomState.Reset();
    }
    GpuShader* Shader(PostShader which)
    {
        const PostShaderCode code = GetPostShaderCode(which);
        GpuShader* shader = nullptr;
        if (code.code)
            device->PlatformDevice()->CreateComputeShader(code.code, code.size, &shader);
        return shader;
    }
    // Makes a constant buffer filled with a copy of the bytes. The size is narrowed to 16 bits, so
    // it must stay below 65536. Returns null when the buffer cannot be created; otherwise the
    // caller releases it.
    f3dBuffer* Constants(const void* bytes, uint32_t size)
    {
        f3dBuffer* b = device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, uint16_t(size), nullptr);
        if (void* at = b ? b->Lock(1) : nullptr)
        {
            std::memcpy(at, bytes, size);
            b->Unlock();
        }
        return b;
    }
    // Resolves the name through the pool on every call. The first test writes the start state and
    // reads the result under the same kPreviousData name with a rotation in between, so a surface
    // fetched before the step must not be reused after it.
    f3dSurface* Surface(const SymbolHandle& name) { return pool->GetSurface(pool->GetHandle(name).slot); }

    std::unique_ptr<fRenderTargetPool> pool;
};

const uint32_t* grid16()
{
    // Static storage, so the returned pointer stays valid for as long as a parameter might hold on
    // to it.
    static const uint32_t kGrid[3] = {kGridX, kGridY, kGridZ};
    return kGrid;
}

// Cells in x-fastest order.
uint32_t CloudTestIndex(uint32_t x, uint32_t y, uint32_t z) { return (z * kGridY + y) * kGridX + x; }

// Decides whether an ellipsoid enters a group's list, one box face at a time. A face counts when
// its plane lies nearer to the centre than the radius and the centre is within the box, widened by
// the radius, on the other two axes. The widened range has square corners, so near an edge this
// accepts a little more than an exact sphere test would.
bool CloudTestReaches(const CloudEllipsoid& e, const float lo[3], const float hi[3])
{
    const float* p = e.position;
    const float r = e.radius;
    for (int a = 0; a < 3; ++a)
    {
        if (!(std::fabs(p[a] - lo[a]) < r || std::fabs(p[a] - hi[a]) < r))
            continue;
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        if (lo[b] - r <= p[b] && p[b] <= hi[b] + r && lo[c] - r <= p[c] && p[c] <= hi[c] + r)
            return true;
    }
    return false;
}

float CloudTestDistance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
}  // namespace

TEST_F(CloudsVulkan, OneStepOfTheGridFollowsTheCellRules)
{
    if (!device)
        return;
    SymbolHandle names[fRenderCloudSimulator::kTargetCount];
    fRenderCloudSimulator sim(device, names, Shader(PostShader::kCloudSupply), Shader(PostShader::kCloudPhase),
                              Shader(PostShader::kCloudCellRandom));
    const uint32_t grid[3] = {kGridX, kGridY, kGridZ};
    sim.DeclareTargets(pool.get(), grid);

    // Random cells in the newest state, and a random volume (2 x 1 x 2 texels for this grid) whose
    // texels differ, so that neighbouring cells along x take different samples.
    std::mt19937 random(7);
    std::vector<uint32_t> cells(kGridX * kGridY * kGridZ);
    // Three random low bits, with kEmpty added for about half the cells, so that the step starts
    // from a mix of empty and filled cells.
    for (uint32_t& c : cells)
        c = (random() & 7u) | ((random() & 1u) ? CloudCell::kEmpty : 0u);
    {
        f3dSurface* s = Surface(names[fRenderCloudSimulator::kPreviousData]);
        ASSERT_NE(s, nullptr);
        const f3dLockedRect r = s->Lock();
        ASSERT_NE(r.data, nullptr);
        for (uint32_t z = 0; z < kGridZ; ++z)
            for (uint32_t y = 0; y < kGridY; ++y)
                for (uint32_t i = 0; i < kGridX / 2; ++i)
                {
                    // One 32-bit texel holds two cells that are neighbours along x: cell 5 is the
                    // second half of texel 2. The surface is therefore 8 texels wide for 16 cells.
                    const uint32_t t = CloudCell::Pack(cells[CloudTestIndex(2 * i, y, z)], cells[CloudTestIndex(2 * i + 1, y, z)]);
                    // Rows and slices are placed by the pitches of the lock, since a driver may
                    // pad both beyond the bytes in use.
                    std::memcpy(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch + 4 * i, &t, 4);
                }
        s->Unlock();
    }
    float volume[2][2][2];  // [z][x][component 1 or 2], as half floats read them
    {
        f3dSurface* s = Surface(names[fRenderCloudSimulator::kRandomData]);
        ASSERT_NE(s, nullptr);
        // One texel for every eight cells on each axis: 16 x 8 x 16 gives 2 x 1 x 2. The loops
        // below and the model's array have these sizes fixed, so another size has to stop the test
        // here.
        ASSERT_TRUE(s->Width() == 2 && s->Height() == 1 && s->Depth() == 2);
        const f3dLockedRect r = s->Lock();
        ASSERT_NE(r.data, nullptr);
        for (uint32_t z = 0; z < 2; ++z)
            for (uint32_t x = 0; x < 2; ++x)
            {
                const uint16_t texel[4] = {fFloatToHalf(0.9f), fFloatToHalf(x ? 0.75f : 0.05f + 0.2f * float(z)),
                                           fFloatToHalf(x ? 0.1f + 0.3f * float(z) : 0.85f), 0};
                // The model takes the value back from the half float, not the literal: 0.05 has no
                // exact half, and the rounding would otherwise show up as a difference from what
                // the shader reads.
                volume[z][x][0] = fHalfToFloat(texel[1]);
                volume[z][x][1] = fHalfToFloat(texel[2]);
                std::memcpy(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + 8 * x, texel, 8);
            }
        s->Unlock();
    }
    // The volume sampled linearly with wrap at grid point g, as the passes take it: the eight
    // corners' weights and sum in the shader's order.
    auto sample = [&](const float g[3], uint32_t component) {
        const float size[3] = {2.0f, 1.0f, 2.0f};
        int i[3];
        float f[3];
        for (int a = 0; a < 3; ++a)
        {
            // Texel centres lie at half positions, hence the 0.5. Cell x = 0 has g = 0.5 / 16 =
            // 0.03125, so t = 0.0625 - 0.5 = -0.4375, the lower corner is -1 and the weight of the
            // upper one is 0.5625.
            const float t = g[a] * size[a] - 0.5f;
            i[a] = int(std::floor(t));
            f[a] = t - float(i[a]);
        }
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            // Bit 0 of k steps along x, bit 1 along y and bit 2 along z. Float addition depends on
            // its order, so reordering these corners could change the last bit of the sum.
            const int o[3] = {k & 1, (k >> 1) & 1, k >> 2};
            const float w[3] = {o[0] ? f[0] : 1.0f - f[0], o[1] ? f[1] : 1.0f - f[1], o[2] ? f[2] : 1.0f - f[2]};
            // The remainder of a negative number is negative in C++, so 2 is added before the
            // second one: corner -1 becomes 1. There is no y index because the volume is one texel
            // high and both y corners read the same row.
            const int x = ((i[0] + o[0]) % 2 + 2) % 2, z = ((i[2] + o[2]) % 2 + 2) % 2;
            sum += w[0] * w[1] * w[2] * volume[z][x][component];
        }
        return sum;
    };

    // A dozen ellipsoids large enough to reach several blocks, some cells beyond all of them.
    fRenderCloudEllipsoidSet ellipsoids;
    CloudEllipsoidSettings settings;
    settings.count = 12;
    settings.minRadius = 0.15f;
    settings.maxRadius = 0.3f;
    settings.minGrowSpeed = settings.maxGrowSpeed = 8.0f;
    settings.innerSize = 0.7f;
    settings.outerSize = 0.70710677f;
    settings.windSpeed = 0.0f;
    ellipsoids.Update(0.0f, settings);
    // No update may follow Upload: the passes read the uploaded buffer while the model reads the
    // set itself, and the two must describe the same ellipsoids.
    ellipsoids.Update(0.025f, settings);
    ellipsoids.Upload(device);

    SharedCloudData shared = {};
    CommonCloudData common = {};
    for (uint32_t a = 0; a < 3; ++a)
    {
        shared.cloudDataSize[a] = grid[a];
        shared.cellSize[a] = 1.0f / float(grid[a]);
    }
    common.ellipsoidCount = ellipsoids.ActiveCount();
    CloudPassBindings bindings;
    bindings.constants[0] = Constants(&shared, sizeof shared);
    bindings.constants[1] = Constants(&common, sizeof common);
    bindings.ellipsoids = ellipsoids.Buffer();
    bindings.wrapSampler = PostCreateLinearWrap(device);
    ASSERT_TRUE(bindings.constants[0] && bindings.constants[1] && bindings.ellipsoids && bindings.wrapSampler);

    // The work of a step is spread over calls: four of them complete exactly one. The model covers
    // a single step, so the count is asserted before anything is compared.
    for (uint32_t frame = 0; frame < 4; ++frame)
    {
        f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
        ASSERT_NE(state, nullptr);
        sim.Step(pool.get(), state, bindings, 0.02f);
        state->Flush();
        state->End();
        // Executes only when the state ended up with a command list to run.
        if (state->HasCommandList())
            state->Execute();
        state->Release();
    }
    ASSERT_EQ(sim.CompletedSteps(), 1u);

    // The model: each thread's block of 2 x 2 cells (x, y) at one z takes the nearest listed
    // ellipsoid that covers the block's centre; the group's list holds those reaching its box.
    std::vector<uint32_t> want(cells.size());
    uint32_t reached = 0;
    // The slices are modelled in two halves of eight, each with an ellipsoid list of its own.
    for (uint32_t half = 0; half < 2; ++half)
    {
        const uint32_t oz = half * (kGridZ / 2);
        const float lo[3] = {0.0f, 0.0f, float(oz) / kGridZ};
        // The box is measured in cells from the group's origin, 32 x 8 x 16, whatever the grid's
        // size. Here it reaches x = 2.0, and the second half spans z from 0.5 to 1.5. Clamping it
        // to the grid would move the faces that CloudTestReaches tests and so change the list.
        const float hi[3] = {32.0f / kGridX, 8.0f / kGridY, float(oz + 16) / kGridZ};
        std::vector<uint32_t> listed;
        for (uint32_t e = 0; e < ellipsoids.ActiveCount(); ++e)
            if (CloudTestReaches(ellipsoids.Ellipsoid(e), lo, hi))
                listed.push_back(e);
        for (uint32_t z = oz; z < oz + kGridZ / 2; ++z)
            for (uint32_t by = 0; by < kGridY; by += 2)
                for (uint32_t bx = 0; bx < kGridX; bx += 2)
                {
                    // The centre of two cells along x and y but of one slice in z. For bx = 4 the
                    // cells' centres are 4.5 / 16 and 5.5 / 16, and the block's is 5 / 16.
                    const float block[3] = {float(bx + 1) / kGridX, float(by + 1) / kGridY, (float(z) + 0.5f) / kGridZ};
                    int chosen = -1;
                    float best = 10000000.0f;
                    for (uint32_t e : listed)
                    {
                        const float d = CloudTestDistance(block, ellipsoids.Ellipsoid(e).position);
                        // Both comparisons are strict: a centre exactly on the radius is not
                        // covered, and of two ellipsoids equally near the one listed first wins.
                        if (d < ellipsoids.Ellipsoid(e).radius && d < best)
                            best = d, chosen = int(e);
                    }
                    for (uint32_t j = 0; j < 2; ++j)
                        for (uint32_t i = 0; i < 2; ++i)
                        {
                            const uint32_t x = bx + i, y = by + j, n = CloudTestIndex(x, y, z);
                            // A block that no ellipsoid covers skips the supply rule, and its old
                            // cells are dropped: Phase gets an empty cell there.
                            uint32_t v = CloudCell::kEmpty;
                            if (chosen >= 0)
                            {
                                const CloudEllipsoid& e = ellipsoids.Ellipsoid(uint32_t(chosen));
                                const float centre[3] = {(float(x) + 0.5f) / kGridX, (float(y) + 0.5f) / kGridY,
                                                         (float(z) + 0.5f) / kGridZ};
                                // The ellipsoid is chosen for the block but the strength is taken
                                // per cell, falling linearly from 1 at the centre. With radiusRcp
                                // = 5, a distance of 0.05 gives 0.75. A corner cell may lie
                                // outside an ellipsoid that covers the block's centre, and the
                                // clamp gives it 0.
                                const float f = std::max(0.0f, 1.0f - CloudTestDistance(centre, e.position) * e.radiusRcp);
                                // Reads the old state from cells and writes to want, so the order
                                // in which cells are visited does not matter.
                                v = CloudCell::Supply(cells[n], f, sample(centre, 0), sample(centre, 1));
                                ++reached;
                            }
                            want[n] = CloudCell::Phase(v);
                        }
                }
    }
    // Counts cells, not blocks, to be comparable with the grid's 2048. Together the two bounds
    // make sure that both the supplied and the uncovered case were exercised.
    EXPECT_GT(reached, 0u);
    EXPECT_LT(reached, cells.size()) << "some cells lie beyond every ellipsoid";

    f3dSurface* s = Surface(names[fRenderCloudSimulator::kPreviousData]);
    ASSERT_NE(s, nullptr);
    const f3dLockedRect r = s->Lock();
    ASSERT_NE(r.data, nullptr);
    uint32_t wrong = 0;
    for (uint32_t z = 0; z < kGridZ; ++z)
        for (uint32_t y = 0; y < kGridY; ++y)
            for (uint32_t x = 0; x < kGridX; ++x)
            {
                uint32_t t;
                std::memcpy(&t, static_cast<const uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch + 4 * (x / 2), 4);
                const uint32_t got = CloudCell::Unpack(t, x), expected = want[CloudTestIndex(x, y, z)];
                // Every mismatch is counted but only the first five are printed, so a broken pass
                // does not flood the log with 2048 lines.
                if (got != expected && ++wrong <= 5)
                    ADD_FAILURE() << "cell " << x << "," << y << "," << z << ": " << got << " want " << expected;
            }
    s->Unlock();
    EXPECT_EQ(wrong, 0u);
    bindings.constants[0]->Release();
    bindings.constants[1]->Release();
    bindings.wrapSampler->Release();
}

// Three frames of the node (the first only writes its blocks) over a 32 x 18 view whose left half
// is open sky: the rest never changes, the lower sky (its rays pass below the cloud box) keeps its
// colour, the upper sky takes the light the box's air scatters; the temporal reconstruction renders
// each full-size pixel of a block in turn.
TEST_F(CloudsVulkan, FramesChangeOnlyTheSkyUnderTheCloudBox)
{
    if (!device)
        return;
    constexpr uint32_t W = 32, H = 18, kRgba32f = 1;
    constexpr uint32_t kFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
    ScenePipeline scene(SceneTestSettings(device));
    auto declare = [&](const char* name, uint32_t w, uint32_t h) {
        SymbolHandle n = pool->DeclareTarget(name, w, h, kRgba32f, kFlags, 1, 0, 1);
        // The flag is set as part of the declaration, before anything is written to the target.
        pool->LockTarget(n).persistent = 1;
        return n;
    };
    auto view = [&](const SymbolHandle& n) { return pool->GetRenderTargetView(pool->GetHandle(n).slot, 0); };
    // An ASSERT returns from the function it stands in, so this lambda has to return void, and a
    // failure here ends the lambda alone.
    auto write = [&](const SymbolHandle& n, const PostImage& image) {
        f3dView* v = view(n);
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < image.h; ++y)
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, image.At(0, y), image.w * 16);
        v->Unlock();
    };
    PostImage a(W, H);
    // Values run from 0.1 to 0.46 and repeat every 37 floats. A row is 128 floats, no multiple of
    // 37, so neighbouring pixels and rows differ and a shifted copy would be noticed.
    for (uint32_t i = 0; i < a.v.size(); ++i)
        a.v[i] = 0.1f + 0.01f * float(i % 37);
    fRenderTargetPair pair = {pool.get(), declare("PostProcess_0", W, H), declare("PostProcess_1", W, H)};
    write(pair.input, a);
    std::vector<float> depthTexels(size_t(W) * H * 4);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            depthTexels[(size_t(y) * W + x) * 4] = x < W / 2 ? 0.0f : 0.5f;
    const f3dTextureInitData depthInit = {depthTexels.data(), W * 16, W * H * 16};
    f3dTexture* depthTexture = device->CreateTexture2D(kRgba32f, W, H, 1, kf3dTexture_ShaderResource, 0, 1, &depthInit);
    ASSERT_NE(depthTexture, nullptr);
    fRenderTexture depth(depthTexture);
    // Drops the test's own reference. The texture is still used through the wrapper, which has to
    // hold one itself.
    depthTexture->Release();
    fRenderTexture colour(device, kRgba32f, W, H, kFlags, 1);

    frCamera camera;
    SunFlareTestCamera(camera, float(W) / float(H));
    // Set by hand so that the update that follows recomputes the matrices from the values just
    // given.
    camera.DirtyFlags |= frCamera::DirtyAll;
    camera.UpdateViewProjection();
    TestDirectionalLights lights;
    lights.Add(0.3f, -0.8f, 0.5f, 1.0f, 0.9f, 0.8f);
    fRenderAtmosphericsNode root(1);
    // The world's table passes all light in both layers.
    std::vector<uint8_t> ones(kAtmosphericsTableWidth * kAtmosphericsTableHeight * 4);
    for (size_t i = 0; i < ones.size(); ++i)
        ones[i] = i % 4 == 3 ? 0 : 255;
    const uint8_t* layers[2] = {ones.data(), ones.data()};
    ASSERT_TRUE(root.Table()->CreateTargets(device, layers));
    // The node receives the addresses of these locals. They are declared before it and so are
    // destroyed after it; keep that order when adding another input.
    fRenderCloudsNode node(&scene.pipeline, pool.get(), &camera, &lights, &root);
    node.FindParameter(fRenderCloudsNode::kResolution)->CopyFrom(fRenderParameterUIntArray("x", grid16(), 3, 1, 1024, true));
    node.SetLevel(1, false);
    node.colourInput = &colour;
    node.depthInput = &depth;
    node.pair = &pair;
    node.AttachTargets();
    fRenderContext* context = scene.pipeline.GetRenderContext();
    // The validation values per 2 x 2 block of the cloud image after the first and the second
    // running frame of a still camera: the scheduled pixel rendered (1) and the three others
    // entering without history (-1); then the first of those rendered, the first one a frame
    // older (2) and the last two still waiting (-2).
    const uint32_t wt = node.ImageSize().full[0], ht = node.ImageSize().full[1];
    // The node's validation buffer is copied into this staging buffer, one 32-bit value per pixel
    // of the cloud image, because the CPU reads only the copy.
    f3dBuffer* readback = device->CreateBuffer(0, wt * ht, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
    ASSERT_TRUE(readback && readback->Resource());
    // One row per running frame, in ascending order to match the sorted blocks.
    const int32_t expected[2][4] = {{-1, -1, -1, 1}, {-2, -2, 1, 2}};
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        node.Prepare(context);
        node.Execute(context);
        // The first frame has no validation values to look at, so frames 1 and 2 use rows 0 and 1
        // of the expected table.
        if (frame == 0)
            continue;
        ASSERT_NE(node.ValidationBuffer(), nullptr);
        device->PlatformContext()->CopyResource(readback->Resource()->buffer, node.ValidationBuffer()->Resource()->buffer);
        GpuMappedSubresource m;
        ASSERT_EQ(device->PlatformContext()->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &m), kGpuOk);
        const auto* values = static_cast<const int32_t*>(m.data);
        uint32_t wrong = 0;
        for (uint32_t by = 0; by < ht; by += 2)
            for (uint32_t bx = 0; bx < wt; bx += 2)
            {
                // Reads one column and one row past bx and by, so the cloud image must have an
                // even width and height.
                int32_t block[4] = {values[by * wt + bx], values[by * wt + bx + 1], values[(by + 1) * wt + bx],
                                    values[(by + 1) * wt + bx + 1]};
                // Sorting leaves out which of the four pixels was scheduled: the test fixes how
                // many pixels are in each state, not the order in which a block is filled.
                std::sort(block, block + 4);
                if (!std::equal(block, block + 4, expected[frame - 1]) && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << frame << " block " << bx << "," << by << ": " << block[0] << " " << block[1]
                                  << " " << block[2] << " " << block[3];
            }
        // Unmapped before the next frame copies into the same buffer.
        device->PlatformContext()->Unmap(readback->Resource()->buffer, 0);
        EXPECT_EQ(wrong, 0u) << "frame " << frame;
    }
    readback->Release();
    ASSERT_EQ(node.swaps.load(), 2u) << "the first frame runs no pass";

    // The result is read from whichever target pair.input names after the two swaps, not from a
    // handle kept from the start.
    f3dView* v = view(pair.input);
    ASSERT_NE(v, nullptr);
    f3dLockedRect r = v->Lock(0);
    ASSERT_NE(r.data, nullptr);
    PostImage got(W, H);
    for (uint32_t y = 0; y < H; ++y)
        std::memcpy(got.At(0, y), static_cast<const uint8_t*>(r.data) + y * r.rowPitch, W * 16);
    v->Unlock();
    uint32_t changedAbove = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
        {
            // The lowest four rows must keep their colour and the topmost four must show a change.
            // Sky rows 4 to 13 are not checked at all, which leaves room for the edge of the box
            // to fall anywhere among them.
            const bool sky = x < W / 2, below = y >= H - 4;
            for (uint32_t c = 0; c < 3; ++c)
            {
                // Exact float equality is intended: pixels outside the clouds have to come through
                // both frames bit for bit, not merely close. Alpha is left out of the comparison.
                if (!sky || below)
                    EXPECT_EQ(got.At(x, y)[c], a.At(x, y)[c]) << x << "," << y << (sky ? " sky below the box" : " scene");
                else if (y < 4 && got.At(x, y)[c] != a.At(x, y)[c])
                    ++changedAbove;
            }
        }
    // Counts channel values, up to 4 x 16 x 3 = 192. One is enough, as the amount of scattered
    // light is not tested here.
    EXPECT_GT(changedAbove, 0u) << "the sky under the box shows its air";
}
#endif
