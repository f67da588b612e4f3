// The post-processing effects' plans on the recording back end: the targets each declares at the
// view's size and level, the dispatches it runs, its constant blocks byte for byte, the chain's
// frame around them (a switched-off effect takes no part and swaps nothing) and a device without
// compute shaders, on which the image passes unchanged.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/Bloom/fRenderBloomNode.h"
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"
#include "render/post/Highlight/fRenderHighlightNode.h"
#include "render/post/LensFlare/fRenderLensFlareNode.h"
#include "render/post/PostEffectNodeFactory.h"
#include "render/post/ToneMap/fRenderToneMapNode.h"
#include "render/views/frCamera.h"
#include "render/views/system/RenderWideNodes.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace
{
// Runs the effect nodes on a device that records instead of drawing, then compares what they
// declared, dispatched and wrote with worked numbers. In the single-effect tests a shared fixture
// hands each colour effect its view image and a pair of swap targets, steps it through one frame
// by hand, and reads its public counters and the pool's descriptors afterwards. The depth pyramid
// skips the attaching step and gets its targets through its name slots. Two tests put a whole
// chain around the effects, where enabling, target lifetime and swaps are the chain's work. The
// last builds its own device, because the adapter's abilities must be set before the device
// exists.
constexpr uint32_t kPlanFormat = 21;  // R11G11B10f, the park's view colour
constexpr uint32_t kPlanFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// Shared set-up for the effect tests. The scene and pool are new for each test, while the view
// image and the swap pair are made only when an effect is first attached.
class PostEffectPlans : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the scene and the pool are built on its device. The
        // symbol table precedes both and outlives them, since targets are looked up through
        // SymbolHandle.
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The pair holds a raw pointer to the pool and the names of two
        // of its targets, so it is cleared before the pool goes; the base fixture comes last
        // because everything here uses its device.
        colour.reset();
        pair = {};
        pool.reset();
        scene.reset();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    void Attach(PostEffectNode& effect, uint32_t w, uint32_t h)
    {
        // Only the first call uses w and h for the image and the pair; later calls reuse both
        // whatever size they pass. A test that resets the pool must also reset colour, or the pair
        // would keep names from before the reset.
        if (!colour)
        {
            colour = std::make_unique<fRenderTexture>(device, kPlanFormat, w, h, kPlanFlags, 1);
            pair = {pool.get(), pool->DeclareTarget("PostProcess_0", w, h, kPlanFormat, kPlanFlags, 1, 0, 1),
                    pool->DeclareTarget("PostProcess_1", w, h, kPlanFormat, kPlanFlags, 1, 0, 1)};
        }
        // The input and the pair are set before AttachTargets, so the effect has the view's size
        // at hand when it declares its own targets.
        effect.colourInput = colour.get();
        effect.pair = &pair;
        effect.AttachTargets();
    }
    const fRenderTargetDesc& Desc(const char* name) { return pool->GetHandle(SymbolHandle(name)).desc; }
    // One frame of a single node, in the order its stages depend on. No chain is involved, so no
    // on/off switch is consulted and no closing swap is added.
    void Run(fRenderNode& node)
    {
        fRenderContext* context = scene->pipeline.GetRenderContext();
        node.PrepareResources();
        node.Prepare(context);
        node.Execute(context);
        node.Finish(context);
    }
    template <typename T>
    static T At(const uint8_t* bytes, uint32_t offset)
    {
        // The block is a plain byte array, so the value is copied out: casting the pointer would
        // break the aliasing rules and could misalign T. The offset is in bytes.
        T v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }

    // Held by pointer so that TearDown can destroy them while the symbol table and the device
    // still exist. Plain members would live on until the fixture's destructor, which runs after
    // TearDown.
    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderTexture> colour;
    fRenderTargetPair pair{};
};
} // namespace

TEST_F(PostEffectPlans, BloomLevelsPaddingAndDispatches)
{
    EXPECT_EQ(fRenderBloomNode::LevelCount(1920, 1080, 4), 4u);
    EXPECT_EQ(fRenderBloomNode::LevelCount(1920, 1080, 9), 4u) << "DownSamples past the four levels the node holds";
    EXPECT_EQ(fRenderBloomNode::LevelCount(1, 1, 4), 0u);
    // Half of 1920 is 960, already a multiple of 16 (60 x 16). Half of 1080 is 540, which is not,
    // so it grows to 544 (34 x 16).
    EXPECT_EQ(fRenderBloomNode::PaddedSize(1920, 4), 960u);
    EXPECT_EQ(fRenderBloomNode::PaddedSize(1080, 4), 544u);
    struct Case
    {
        // downSamples is the setting, levels the mips that result, and downsamples the number of
        // dispatches, which is also how many entries of plan are compared.
        uint32_t downSamples, levels, downsamples;
        fRenderBloomNode::Downsample plan[2];
    };
    // A dispatch writes up to two mips, and the next reads the last one written. Three levels give
    // mips 0 to 1, then mip 2 from mip 1; four levels give 0 to 1, then 2 to 3. The first dispatch
    // has no earlier mip to read, so its source is -1.
    const Case cases[] = {{1, 1, 1, {{-1, 0, 0}}}, {3, 3, 2, {{-1, 0, 1}, {1, 2, 2}}}, {9, 4, 2, {{-1, 0, 1}, {1, 2, 3}}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.downSamples);
        // Each case starts from a reset pool. Dropping colour as well makes Attach declare the
        // swap pair again in it.
        pool->Reset();
        colour.reset();
        fRenderBloomNode bloom(&scene->pipeline, pool.get(), nullptr);
        bloom.FindParameter(fRenderBloomNode::kDownSamples)->CopyFrom(fRenderParameterUInt("x", c.downSamples, 1, 4, true));
        Attach(bloom, 1920, 1080);
        ASSERT_EQ(bloom.Levels(), c.levels);
        EXPECT_EQ(Desc("Bloom_Downsample").width, 960u);
        // One level keeps the plain half height of 540. With three levels 540 / 8 = 67.5 is not
        // whole, so the height becomes 544 = 68 x 8, and the mips halve evenly to 272 and 136.
        EXPECT_EQ(Desc("Bloom_Downsample").height, c.levels == 1 ? 540u : c.levels == 3 ? 544u : 544u);
        EXPECT_EQ(Desc("Bloom_Downsample").mips, c.levels);
        // The composite target keeps the unpadded half size in each case, even where the
        // downsample target is padded.
        EXPECT_EQ(Desc("Bloom_Composite").width, 960u);
        EXPECT_EQ(Desc("Bloom_Composite").height, 540u);
        Run(bloom);
        ASSERT_EQ(bloom.downsampleCount, c.downsamples);
        for (uint32_t i = 0; i < c.downsamples; ++i)
        {
            EXPECT_EQ(bloom.downsamples[i].source, c.plan[i].source) << i;
            EXPECT_EQ(bloom.downsamples[i].first, c.plan[i].first) << i;
            EXPECT_EQ(bloom.downsamples[i].last, c.plan[i].last) << i;
        }
        EXPECT_EQ(bloom.compositeLevels, c.levels);
        // Weights past the attached levels must read zero, so that missing mips add nothing. With
        // one level only 0.25 remains; with three the last 0.0109375 drops out.
        const float weights[4] = {0.25f, 0.15f, 0.04375f, 0.0109375f};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(bloom.Weights()[i], i < c.levels ? weights[i] : 0.0f) << i;
        bloom.DetachTargets();
        EXPECT_EQ(bloom.Levels(), 0u);
        EXPECT_FALSE(pool->HasTarget(SymbolHandle("Bloom_Blur")));
    }
}

TEST_F(PostEffectPlans, LensFlareTargetsAndItsGhostCountBound)
{
    fRenderLensFlareNode flare(&scene->pipeline, pool.get());
    Attach(flare, 1920, 1080);
    EXPECT_EQ(Desc("LensFlare_Downsample").width, 960u);
    EXPECT_EQ(Desc("LensFlare_Downsample").height, 540u);
    // An eighth of the view each way: 1920 / 8 = 240 and 1080 / 8 = 135.
    for (const char* name : {"LensFlare_Output", "LensFlare_FlareIntermediate", "LensFlare_DirtIntermediate"})
    {
        EXPECT_EQ(Desc(name).width, 240u) << name;
        EXPECT_EQ(Desc(name).height, 135u) << name;
    }
    // ResizeTargets follows the level change before the descriptors are read again. Level 3 takes
    // the output from an eighth of the view to a half.
    flare.SetLevel(3, false);
    flare.ResizeTargets();
    EXPECT_EQ(Desc("LensFlare_Output").width, 960u);
    EXPECT_EQ(Desc("LensFlare_Output").height, 540u);
    uint32_t fw = 0, fh = 0;
    // A view this small would shrink to nothing in at least one direction, so the size is held at
    // one texel.
    fRenderLensFlareNode::FlareSize(5, 3, 1, &fw, &fh);
    EXPECT_EQ(fw, 1u);
    EXPECT_EQ(fh, 1u);
    // A script value in the billions would loop every flare pixel that many times.
    flare.FindParameter(fRenderLensFlareNode::kGhostCount)->CopyFrom(fRenderParameterUInt("x", 4000000000u, 0, 20, true));
    uint8_t bytes[fRenderLensFlareNode::kConstantBytes];
    flare.BuildConstants(bytes);
    // The count written is the parameter's upper bound of 20, not the four billion that was set.
    EXPECT_EQ(At<uint32_t>(bytes, 0), 20u);
    EXPECT_FLOAT_EQ(At<float>(bytes, 4), 0.25f);
    // Height over width, 0.5625. The reciprocals below are one over the view's width and one over
    // 960, the half width.
    EXPECT_FLOAT_EQ(At<float>(bytes, 44), 1080.0f / 1920.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 48), 1.0f / 1920.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 56), 1.0f / 960.0f);
    flare.DetachTargets();
    EXPECT_FALSE(pool->HasTarget(SymbolHandle("LensFlare_Output")));
}

TEST_F(PostEffectPlans, ToneMapLuminanceChainAndConstantBlock)
{
    struct Case
    {
        uint32_t w, h, lw, lh, mips;
    };
    // Each side is the largest power of two not above half the view's: 600 / 2 = 300 gives 256,
    // and 12 / 2 = 6 gives 4. The mips end where the longer side is two texels, not one: 512 down
    // to 2 is nine mips, 16 down to 2 is four.
    for (const Case& c : {Case{1920, 1080, 512, 512, 9}, Case{1920, 600, 512, 256, 9}, Case{12, 40, 4, 16, 4}})
    {
        uint32_t lw, lh, mips;
        fRenderToneMapNode::LuminanceSize(c.w, c.h, &lw, &lh, &mips);
        EXPECT_EQ(lw, c.lw) << c.w << "x" << c.h;
        EXPECT_EQ(lh, c.lh) << c.w << "x" << c.h;
        EXPECT_EQ(mips, c.mips) << c.w << "x" << c.h;
    }
    frCamera camera;
    // Deliberately unlike the target's own 1920 / 600 = 3.2, so the 1.5 expected at offset 144 can
    // only come from the camera.
    camera.AspectRatio = 1.5f;
    fRenderToneMapNode tone(&scene->pipeline, pool.get(), &camera);
    Attach(tone, 1920, 600);
    EXPECT_EQ(Desc("Tonemap_LogLuminance").mips, 9u);
    // Mips count from zero, so the last of nine is 8.
    EXPECT_EQ(tone.TopMip(), 8u);
    uint8_t bytes[fRenderToneMapNode::kConstantBytes];
    tone.BuildConstants(bytes);
    // The filmic curve evaluated at the white point 11.2, with the six curve constants expected at
    // offsets 0 to 20. The block carries this result at offset 28.
    const float curveW = fRenderToneMapNode::Curve(11.2f, 0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f);
    // Offsets are bytes into the block. Several values are derived: 44 is the inverse of the 2.2
    // at 60, 64 and 68 are reciprocals of the view's sides, and 112 and 116 of the 512 x 256
    // luminance target. 80 to 88 are the Rec. 709 luminance weights.
    const struct
    {
        uint32_t offset;
        float value;
    } expected[] = {{0, 0.15f}, {4, 0.5f}, {8, 0.1f}, {12, 0.2f}, {16, 0.02f}, {20, 0.3f}, {24, 11.2f}, {28, curveW},
                    {32, 0.75f}, {36, 0.525f}, {40, 0.0f}, {44, 1.0f / 2.2f}, {48, 1.0f}, {52, 1.0f}, {56, 1.0f},
                    {60, 2.2f}, {64, 1.0f / 1920.0f}, {68, 1.0f / 600.0f}, {72, 0.6f}, {80, 0.2125f}, {84, 0.7154f},
                    {88, 0.0721f}, {96, 3.0f}, {100, 0.001f}, {104, 10.0f}, {112, 1.0f / 512.0f}, {116, 1.0f / 256.0f},
                    {128, -0.15f}, {132, 0.0f}, {140, 10.0f}, {144, 1.5f}, {148, 0.66f}};
    for (const auto& e : expected)
        EXPECT_FLOAT_EQ(At<float>(bytes, e.offset), e.value) << "offset " << e.offset;
    // The byte array starts uninitialised, so these gaps read zero only if BuildConstants clears
    // them itself.
    for (uint32_t pad : {76u, 92u, 108u, 120u, 124u, 152u, 156u})
        EXPECT_EQ(At<uint32_t>(bytes, pad), 0u) << "offset " << pad;
    // Starts at 1.0, which differs from both the key (3.0) and the white point (11.2), so the
    // check after the frame shows which of them was written.
    fFloatParameterBinder key("g_linearWhite", 1.0f);
    tone.SetKeyOutput(&key);
    Run(tone);
    EXPECT_FLOAT_EQ(key.value, 3.0f) << "the key, not the white point, is published";
}

TEST_F(PostEffectPlans, DepthPyramidDispatchesTwoMipsAtATime)
{
    // Half as many dispatches as mips: six mips take three. A single mip leaves nothing to pair,
    // so the frame runs without a dispatch.
    for (const auto& [mips, dispatches] : {std::pair{2u, 1u}, std::pair{6u, 3u}, std::pair{1u, 0u}})
    {
        pool->Reset();
        fRenderDepthPyramidNode pyramid(&scene->pipeline, pool.get(), nullptr, 0);
        // The node finds its pyramid through this name slot, so the test declares the target and
        // fills the slot before the frame.
        pyramid.TargetNames()[fRenderDepthPyramidNode::kPyramid] =
            pool->DeclareTarget("MainView_HizLinearDepth", 64, 64, 11, kPlanFlags, mips, 0, 1);
        Run(pyramid);
        EXPECT_EQ(pyramid.lastDispatches.load(), dispatches) << mips << " mips";
    }
}

namespace
{
// The view's scene depth (16 x 8, R32 float) with `covered` texels nearer than the far plane (0),
// and a two-mip pyramid over it.
void PostEffectPlansDepthPyramid(fRenderTargetPool& pool, fRenderDepthPyramidNode& pyramid, uint32_t covered)
{
    pyramid.TargetNames()[fRenderDepthPyramidNode::kPyramid] = pool.DeclareTarget("MainView_HizLinearDepth", 8, 4, 11, kPlanFlags, 2, 0, 1);
    const SymbolHandle depth = pool.DeclareTarget("MainViewNodeDepth", 16, 8, 16, kPlanFlags, 1, 0, 1);
    pyramid.TargetNames()[fRenderDepthPyramidNode::kSceneDepth] = depth;
    f3dTexture* texture = pool.GetHandle(depth).GetTexture();
    f3dView* view = texture ? texture->GetRenderTargetView(0, 0) : nullptr;
    // A missing texture or view falls through to an empty rectangle, so the assertion below
    // reports it before anything is written through a null pointer.
    const f3dLockedRect r = view ? view->Lock(1) : f3dLockedRect{};
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            // Texels are covered in row order. With 37 covered, rows 0 and 1 are full (32) and row
            // 2 has its first five.
            const float z = y * 16 + x < covered ? 0.25f : 0.0f;
            // Rows are stepped by the locked pitch, which may be wider than the 16 x 4 = 64 bytes
            // of texels.
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, &z, 4);
        }
    view->Unlock();
    view->Release();
}

// An empty subclass gives the threaded test a suite name of its own, so a gtest filter can pick it
// out, while the set-up stays the same.
class DepthPyramidSampleConcurrent : public PostEffectPlans
{
};
} // namespace

// The scene depth is read back only when asked for: in the first frame after a request (two
// requests before it share that one sample), in none of the frames between.
TEST_F(PostEffectPlans, TheDepthPyramidSamplesTheSceneDepthOnlyWhenAsked)
{
    fRenderDepthPyramidNode pyramid(&scene->pipeline, pool.get(), nullptr, 0);
    PostEffectPlansDepthPyramid(*pool, pyramid, 37);
    Run(pyramid);
    Run(pyramid);
    EXPECT_EQ(pyramid.LastDepthSample().count, 0u) << "no frame without a request reads the depth back";
    pyramid.RequestDepthSample();
    pyramid.RequestDepthSample();
    Run(pyramid);
    fRenderDepthPyramidNode::DepthSample sample = pyramid.LastDepthSample();
    EXPECT_EQ(sample.count, 1u);
    // Frames are numbered from zero. Two ran before the request, so the one that served it is
    // frame 2.
    EXPECT_EQ(sample.frame, 2u);
    EXPECT_EQ(sample.covered, 37u);
    // The sample covers the whole 16 x 8 depth, not the 8 x 4 pyramid.
    EXPECT_EQ(sample.texels, 128u);
    Run(pyramid);
    Run(pyramid);
    EXPECT_EQ(pyramid.LastDepthSample().count, 1u);
    pyramid.RequestDepthSample();
    Run(pyramid);
    sample = pyramid.LastDepthSample();
    EXPECT_EQ(sample.count, 2u);
    // Frames 3 and 4 ran without a request, so the second sample is taken in frame 5, the sixth
    // frame run.
    EXPECT_EQ(sample.frame, 5u);
    EXPECT_EQ(pyramid.framesRun.load(), 6u);
}

// Requests from the log's thread while the render thread runs frames, and a reader meanwhile:
// every sample read is whole (its texels and coverage the scene's, its frame and count rising),
// requests are served by the frames that follow them and never more often than frames run.
TEST_F(DepthPyramidSampleConcurrent, RequestsFromAnotherThreadAreServedByTheFollowingFrames)
{
    fRenderDepthPyramidNode pyramid(&scene->pipeline, pool.get(), nullptr, 0);
    PostEffectPlansDepthPyramid(*pool, pyramid, 90);
    constexpr uint64_t kFrames = 400, kSamples = 20;
    // Stops both threads. It is stored with release and loaded with acquire.
    std::atomic<bool> done{false};
    // Counts readings that break a rule. Relaxed order is enough, because the total is read only
    // after the reader is joined.
    std::atomic<uint32_t> torn{0};
    std::thread requester([&] {
        while (!done.load(std::memory_order_acquire))
        {
            pyramid.RequestDepthSample();
            std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        fRenderDepthPyramidNode::DepthSample last;
        while (!done.load(std::memory_order_acquire))
        {
            const fRenderDepthPyramidNode::DepthSample s = pyramid.LastDepthSample();
            // Before the first sample is served the count is zero and the other fields mean
            // nothing yet. After that the texels and coverage must both match the scene.
            const bool whole = s.count == 0 || (s.texels == 128 && s.covered == 90);
            // An unchanged count must come with an unchanged frame, and a higher count with a
            // later frame. The frame comparison is skipped when the last count was zero, since the
            // first real sample may come from frame 0, which is not above a default of 0.
            const bool rising = s.count == last.count ? s.frame == last.frame : s.count > last.count && (last.count == 0 || s.frame > last.frame);
            torn.fetch_add(whole && rising ? 0u : 1u, std::memory_order_relaxed);
            last = s;
        }
    });
    // At least kFrames frames, and on until the requests have been served kSamples times however
    // the threads were scheduled.
    uint64_t frames = 0;
    // Leaves frames equal to the number run, so the frames so far are numbered 0 to frames - 1.
    // The checks after the joins rely on that.
    for (; frames < kFrames || pyramid.LastDepthSample().count < kSamples; ++frames)
        Run(pyramid);
    done.store(true, std::memory_order_release);
    requester.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    const fRenderDepthPyramidNode::DepthSample s = pyramid.LastDepthSample();
    // A frame serves at most one sample, however many requests were made before it.
    EXPECT_LE(s.count, frames);
    EXPECT_LT(s.frame, frames);
    // A request after the threads stopped is served by the next frame alone.
    pyramid.RequestDepthSample();
    Run(pyramid);
    Run(pyramid);
    // A request the thread left pending merges with this one, so the count still rises by exactly
    // one over the two frames.
    EXPECT_EQ(pyramid.LastDepthSample().count, s.count + 1);
    // The earlier frames end at number frames - 1, so the one that serves this request has the
    // number frames.
    EXPECT_EQ(pyramid.LastDepthSample().frame, frames);
}

TEST_F(PostEffectPlans, HighlightRegionConstantsAndNothingToHighlight)
{
    struct Case
    {
        float lo[2], hi[2];
        uint32_t x0, y0, gx, gy;
    };
    // Bounds run from -1 to 1 across the view and are dispatched in groups of 16 pixels, rounded
    // up: 50 pixels need 4 groups, 95 need 6. Pixel rows run downwards, so in the last case the
    // upper bound 0.001 lands at 49.95 and y0 is 49, while x0 is 50. Even that sliver gets one
    // group.
    const Case cases[] = {
        {{-0.5f, -0.5f}, {0.5f, 0.5f}, 25, 25, 4, 4},     // 100 x 100: pixels 25..75
        {{-2.0f, -2.0f}, {2.0f, 2.0f}, 2, 2, 6, 6},       // clamped to [2, 97]: 95 pixels
        {{0.0f, 0.0f}, {0.001f, 0.001f}, 50, 49, 1, 1},   // narrower than two pixels
    };
    for (const Case& c : cases)
    {
        const fRenderHighlightNode::Region r = fRenderHighlightNode::DispatchRegion(c.lo, c.hi, 100, 100);
        EXPECT_EQ(r.x0, c.x0);
        EXPECT_EQ(r.y0, c.y0);
        EXPECT_EQ(r.groupsX, c.gx);
        EXPECT_EQ(r.groupsY, c.gy);
    }
    fRenderHighlightNode highlight(&scene->pipeline, pool.get());
    Attach(highlight, 100, 100);
    // The mask is an input of the effect, so the test declares it and puts its name in slot 0.
    highlight.TargetNames()[0] = pool->DeclareTarget("Highlight_Mask", 100, 100, 35, kf3dTexture_RenderTarget, 1, 0, 1);
    uint8_t bytes[fRenderHighlightNode::kConstantBytes];
    highlight.BuildConstants(bytes, fRenderHighlightNode::DispatchRegion(cases[0].lo, cases[0].hi, 100, 100), 100, 100);
    EXPECT_FLOAT_EQ(At<float>(bytes, 0), 100.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 12), 0.01f);
    // The region's first pixel from the first case, stored as an integer among the floats.
    EXPECT_EQ(At<uint32_t>(bytes, 32), 25u);
    EXPECT_EQ(At<uint32_t>(bytes, 40), 0u);
    // Two arrays of four colours, 16 bytes each: edges from byte 64, fills from byte 128. The
    // checks read edge 1 at 64 + 16 and fill 3 at 128 + 48, so a wrong stride or start would show.
    const float edge1[4] = {0, 1, 0, 1}, fill3[4] = {1, 0, 1, 0};
    for (uint32_t j = 0; j < 4; ++j)
    {
        EXPECT_FLOAT_EQ(At<float>(bytes, 64 + 16 + 4 * j), edge1[j]);
        EXPECT_FLOAT_EQ(At<float>(bytes, 128 + 48 + 4 * j), fill3[j]);
    }
    // Nothing on screen: no dispatch, no swap.
    Run(highlight);
    EXPECT_EQ(highlight.dispatches.load(), 0u);
    EXPECT_EQ(highlight.swaps.load(), 0u);
    // On a 100 pixel view these bounds cover pixels 45 to 55 each way, enough for one dispatch and
    // the swap that goes with it.
    const float lo[2] = {-0.1f, -0.1f}, hi[2] = {0.1f, 0.1f};
    highlight.SetHighlightBounds(lo, hi, true);
    Run(highlight);
    EXPECT_EQ(highlight.dispatches.load(), 1u);
    EXPECT_EQ(highlight.swaps.load(), 1u);
    fArray<fStringA> labels;
    highlight.CollectTweakLabels(&labels);
    // 4 + 32 = 36 labels. The behaviours come first, so index 4 begins the first colour and 7 ends
    // it.
    ASSERT_EQ(labels.Count(), 4u + 8u * 4u) << "four behaviours, eight colours of four components";
    EXPECT_STREQ(labels[0].CStr(), "Type0");
    EXPECT_STREQ(labels[3].CStr(), "Type3");
    EXPECT_STREQ(labels[4].CStr(), "X");
    EXPECT_STREQ(labels[7].CStr(), "W");
}

// The chain's frame around real effects: a switched-off bloom gets only Skip and swaps nothing;
// settings reach each effect by name, an unknown name reported alone; the tweak labels.
TEST_F(PostEffectPlans, TheChainRunsItsSwitchedOnEffectsOnly)
{
    RenderGroupNode root;
    PostEffectNodeFactory factory;
    PostEffectSetup setup;
    setup.pipeline = &scene->pipeline;
    PostProcessChain chain(&root, pool.get(), &factory, setup);
    chain.CreateNodes({true, true, true});
    fRenderTexture view(device, kPlanFormat, 64, 36, kPlanFlags, 1);
    chain.DeclareTargets(&view, nullptr);
    // Bloom and lens flare are switched off, while tone mapping is left as the chain created it
    // and must still run and swap once.
    chain.SetEffectEnabled(PostProcessChain::kBloom, 0, true);
    chain.SetEffectEnabled(PostProcessChain::kLensFlare, 0, true);
    PostEffectNode* bloom = chain.GetEffect(PostProcessChain::kBloom);
    PostEffectNode* tone = chain.GetEffect(PostProcessChain::kToneMap);
    ASSERT_TRUE(bloom && tone);
    fRenderNode::RunEnabled(chain.GroupNode(), &scene->pipeline, 0, ~0u);
    EXPECT_EQ(bloom->framesRun.load(), 0u);
    EXPECT_EQ(bloom->swaps.load(), 0u);
    EXPECT_EQ(tone->swaps.load(), 1u);
    EXPECT_FALSE(pool->HasTarget(SymbolHandle("Bloom_Composite"))) << "a switched-off effect keeps no targets";
    // Switching on declares the effect's targets at once and gives it the view as input, without
    // another DeclareTargets.
    chain.SetEffectEnabled(PostProcessChain::kBloom, 1, true);
    EXPECT_TRUE(pool->HasTarget(SymbolHandle("Bloom_Composite")));
    EXPECT_EQ(bloom->colourInput, &view);

    // Only the first child names a parameter the node has. The unknown one must not keep the known
    // value from being applied, and its full name must appear in the diagnostic.
    fRenderParameterGroup bloomSettings("View.Bloom");
    bloomSettings.AddChild(new fRenderParameterFloat("View.Bloom.RampThreshold", 0.5f, 0, 100, true));
    bloomSettings.AddChild(new fRenderParameterFloat("View.Bloom.NoSuchValue", 1.0f, 0, 100, true));
    EXPECT_EQ(bloom->Parameters()->ApplyParameters(bloomSettings), 1u);
    EXPECT_NE(std::string(bloom->Parameters()->GetLastApplyDiagnostic().CStr()).find("View.Bloom.NoSuchValue"), std::string::npos);
    EXPECT_FLOAT_EQ(static_cast<const fRenderParameterFloat*>(bloom->Parameters()->FindParameter(uint32_t(fRenderBloomNode::kRampThreshold)))
                        ->GetValue(),
                    0.5f);

    fArray<fStringA> labels;
    static_cast<fRenderBuiltInNode*>(bloom)->CollectTweakLabels(&labels);
    // Joining the labels lets one comparison check their order and that there are no extras. An
    // array parameter gives one label per element, as BlendWeights does, and DownSamples gives
    // none.
    std::string text;
    for (uint64_t i = 0; i < labels.Count(); ++i)
        text += std::string(labels[i].CStr()) + ";";
    EXPECT_EQ(text, "RampThreshold;RampClamp;RampScale;BlendStrength;BlendWeights 0;BlendWeights 1;BlendWeights 2;BlendWeights 3;");
    // Targets are released and nodes destroyed while the pool, the factory and the scene still
    // exist.
    chain.ReleaseTargets();
    chain.DestroyNodes();
}

// A device without compute shaders: the effects make no shader, run no pass and swap nothing, so
// the chain's result is the view's image.
TEST(PostEffectsWithoutCompute, TheImagePassesUnchanged)
{
    GpuRecordingConfig config = GpuRecordingConfig::Default();
    // Compute is optional on feature level 10 hardware, so the level is lowered and the option
    // refused. The assertion on computeLevel below confirms that the device ended up without it.
    config.adapters[0].featureLevel = kGpuFeatureLevel_10_0;
    config.adapters[0].computeOn10x = false;
    GpuRecordingPlatform platform(config);
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Caps().computeLevel, 0u);
    SymbolTable::CreateGlobal();
    {
        // The inner scope destroys the chain, the pool and the scene before the symbol table and
        // the device are released below it.
        ScenePipeline scene(SceneTestSettings(device));
        fRenderTargetPool pool(device);
        RenderGroupNode root;
        PostEffectNodeFactory factory;
        PostEffectSetup setup;
        setup.pipeline = &scene.pipeline;
        PostProcessChain chain(&root, &pool, &factory, setup);
        chain.CreateNodes({true, true, true});
        fRenderTexture view(device, kPlanFormat, 32, 16, kPlanFlags, 1);
        chain.DeclareTargets(&view, nullptr);
        chain.SetEffectEnabled(PostProcessChain::kBloom, 1, true);
        // Noted before the frame, so the comparison afterwards shows whether the result moved to
        // another texture.
        const f3dTexture* before = chain.GetResultTexture();
        fRenderNode::RunEnabled(chain.GroupNode(), &scene.pipeline, 0, ~0u);
        for (uint32_t slot : {PostProcessChain::kBloom, PostProcessChain::kToneMap, PostProcessChain::kHighlight})
            EXPECT_EQ(chain.GetEffect(slot)->swaps.load(), 0u) << slot;
        // Only the chain's own closing swap: the result is the copied view image.
        EXPECT_NE(chain.GetResultTexture(), before);
        chain.ReleaseTargets();
        chain.DestroyNodes();
    }
    SymbolTable::ReleaseGlobal();
    // Drained after the scope has destroyed its objects and before the device is released, so that
    // any deferred work runs while the device is still there.
    f3dObject::DrainDeferred();
    device->Release();
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
}
