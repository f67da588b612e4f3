// The clouds node on the recording back end: its parameters, the cloud images' sizes per level,
// the four constant blocks byte for byte, the first frame that only writes them, the blend weight
// and temporal step over the frames, and values past the parameters' ranges.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// One format and one set of flags serve the input colour image and both targets of the pair, so
// the node sees three images that match in all but their names.
constexpr uint32_t kCloudTestFormat = 21;
constexpr uint32_t kCloudTestFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// Each test calls Make before it touches the node, because SetUp builds what the node points at
// but not the node itself. Run then plays one frame.
class CloudsNode : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the scene, the pool and the colour texture are all
        // built on its device.
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        // Random draws start from the same state whichever test ran before, so the shuffled
        // offsets and the respawned ellipsoids do not depend on test order.
        g_fRandomState.Reset();
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
        root = std::make_unique<fRenderAtmosphericsNode>(1);
        SunFlareTestCamera(camera, 16.0f / 9.0f);
        // The matrices are brought up to date here because the tests compare the node's constants
        // with this camera's ViewProjection and ZNear.
        camera.DirtyFlags |= frCamera::DirtyAll;
        camera.UpdateViewProjection();
    }
    void TearDown() override
    {
        // The node goes first: it was given raw pointers to the pipeline, the pool, the camera,
        // the lights and the root, and its destruction takes a target out of the pool, which must
        // still exist then.
        node.reset();
        colour.reset();
        // The pair holds a raw pointer to the pool, so it is cleared before the pool is destroyed.
        pair = {};
        pool.reset();
        root.reset();
        scene.reset();
        SymbolTable::ReleaseGlobal();
        g_fRandomState.Reset();
        RecordingDeviceFixture::TearDown();
    }
    // Builds a node for a view of w by h and declares its targets, so sizes can be checked without
    // running a frame. The assignment constructs the new node before it destroys an old one, so a
    // test that calls this twice resets the node and the pool in between.
    void Make(uint32_t level, uint32_t w, uint32_t h)
    {
        node = std::make_unique<fRenderCloudsNode>(&scene->pipeline, pool.get(), &camera, &lights, root.get());
        node->SetLevel(level, false);
        colour = std::make_unique<fRenderTexture>(device, kCloudTestFormat, w, h, kCloudTestFlags, 1);
        pair = {pool.get(), pool->DeclareTarget("PostProcess_0", w, h, kCloudTestFormat, kCloudTestFlags, 1, 0, 1),
                pool->DeclareTarget("PostProcess_1", w, h, kCloudTestFormat, kCloudTestFlags, 1, 0, 1)};
        node->colourInput = colour.get();
        node->pair = &pair;
        // Attaching comes last, once the level, the input image and the pair are set, as the cloud
        // images' sizes follow from the level and the view.
        node->AttachTargets();
    }
    // One frame: Prepare, then Execute on the same context. The first call after Make only writes
    // the constant blocks; passes start with the second.
    void Run()
    {
        fRenderContext* context = scene->pipeline.GetRenderContext();
        node->Prepare(context);
        node->Execute(context);
    }
    // Reads a value at a byte offset, whatever the field there is called or typed, which pins the
    // layout as well as the value. The copy avoids alignment and aliasing trouble; offset plus the
    // size of T must stay within the block.
    template <typename T>
    static T At(const void* bytes, uint32_t offset)
    {
        T v;
        std::memcpy(&v, static_cast<const uint8_t*>(bytes) + offset, sizeof v);
        return v;
    }
    // The temporary parameter spans the whole unsigned range, so its own bounds do not rule out a
    // value such as 100000. The slot must be one the node has, since the found pointer is used at
    // once.
    void SetUInt(uint32_t slot, uint32_t v) { node->FindParameter(slot)->CopyFrom(fRenderParameterUInt("x", v, 0, ~0u, true)); }
    void SetFloat(uint32_t slot, float v) { node->FindParameter(slot)->CopyFrom(fRenderParameterFloat("x", v, -1e9f, 1e9f, true)); }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderAtmosphericsNode> root;
    std::unique_ptr<fRenderTexture> colour;
    std::unique_ptr<fRenderCloudsNode> node;
    fRenderTargetPair pair{};
    frCamera camera;
    // The node keeps the address of this list, so lights a test adds after Make show up in the
    // next block it builds. It starts with no light.
    TestDirectionalLights lights;
};
}  // namespace

// Levels 1 and 2 on a 1920 x 1080 view; the simulator's volumes at the default grid.
TEST_F(CloudsNode, ImageSizesFollowTheLevelAndTheSimulatorDeclaresItsVolumes)
{
    for (uint32_t level : {1u, 2u})
    {
        SCOPED_TRACE(level);
        // Drops the targets declared for the previous level, so the same names can be declared
        // again at the new sizes.
        pool->Reset();
        Make(level, 1920, 1080);
        const CloudImageSize& s = node->ImageSize();
        // The width is 128 per level and the height follows the view: 128 x 1080 / 1920 = 72. The
        // marched image is half of that on each side, 64 x 36 at level 1.
        EXPECT_EQ(s.full[0], 128u * level);
        EXPECT_EQ(s.full[1], 72u * level);
        EXPECT_EQ(s.marched[0], 64u * level);
        EXPECT_EQ(s.marched[1], 36u * level);
        const fRenderTargetDesc& data = pool->GetHandle(SymbolHandle("Clouds_Simulator_PreviousData")).desc;
        // Two cells share a texel along x, so 256 cells need 128 texels; y and z keep one texel a
        // cell.
        EXPECT_EQ(data.width, 128u);
        EXPECT_EQ(data.height, 32u);
        EXPECT_EQ(data.depth, 256u);
        EXPECT_EQ(data.format, 17u);
        const fRenderTargetDesc& random = pool->GetHandle(SymbolHandle("Clouds_Simulator_RandomData")).desc;
        // One random texel covers eight cells on each axis: 256 / 8 = 32 and 32 / 8 = 4.
        EXPECT_EQ(random.width, 32u);
        EXPECT_EQ(random.height, 4u);
        EXPECT_EQ(random.depth, 32u);
        // The sub-pixel offsets of the four full-size pixels, shuffled.
        float sum[2] = {0, 0};
        // The order is shuffled, so the test checks what holds in any order: each offset is half a
        // texel, 0.5 / 128 across at level 1, and the signs cancel over the four.
        for (uint32_t k = 0; k < 4; ++k)
        {
            const float* o = node->TemporalOffsets()[k];
            EXPECT_FLOAT_EQ(std::fabs(o[0]), 0.5f / float(s.full[0]));
            EXPECT_FLOAT_EQ(std::fabs(o[1]), 0.5f / float(s.full[1]));
            sum[0] += o[0], sum[1] += o[1];
        }
        EXPECT_NEAR(sum[0], 0.0f, 1e-7f);
        EXPECT_NEAR(sum[1], 0.0f, 1e-7f);
        // The random volume's samples at the cells, two cells a texel, go with the node.
        const SymbolHandle cells("Clouds_Simulator_CellRandom");
        ASSERT_TRUE(pool->HasTarget(cells));
        EXPECT_EQ(pool->GetHandle(cells).desc.width, 128u);
        EXPECT_EQ(pool->GetHandle(cells).desc.depth, 256u);
        EXPECT_EQ(pool->GetHandle(cells).desc.format, 2u);
        // Destroying the node here shows that the target leaves with it, and lets the next level
        // reset the pool with no node attached.
        node.reset();
        EXPECT_FALSE(pool->HasTarget(cells));
    }
}

// The benchmark's two modes: a held automaton runs no automaton pass and moves no ellipsoid; the
// full-size march takes slices for every pixel of the cloud image, and gives them back.
TEST_F(CloudsNode, AHeldAutomatonStaysAndTheFullSizeMarchTakesFullSizeSlices)
{
    Make(2, 1920, 1080);
    Run();
    node->HoldAutomaton(true);
    Run();
    // The copy is taken after a frame already run while held, so the five frames it is compared
    // across all lie within the hold.
    const CloudEllipsoid first = node->Ellipsoids().Ellipsoid(7);
    for (uint32_t f = 0; f < 5; ++f)
        Run();
    // No pass in seven frames: the first only writes the blocks and the other six are held.
    EXPECT_EQ(platform.CallCount("Dispatch"), 0u);
    EXPECT_EQ(node->Simulator().StepCounter(), 0u);
    // Compares every byte of the entry, so its radius and strength must stand still as well as its
    // position.
    EXPECT_EQ(std::memcmp(&first, &node->Ellipsoids().Ellipsoid(7), sizeof first), 0);
    node->HoldAutomaton(false);
    Run();
    EXPECT_EQ(platform.CallCount("Dispatch"), 2u) << "the cells' random samples, then the first supply pass";

    const SymbolHandle slices("Clouds_RayMarch_Data");
    // At level 2 the marched image is 128 x 72 and the full one 256 x 144. The rows are off, on
    // and off again, and no frame runs in between, so the switch itself has to resize the slices.
    const uint32_t sizes[3][2] = {{128, 72}, {256, 144}, {128, 72}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        node->SetFullSizeMarch(i == 1);
        EXPECT_EQ(pool->GetHandle(slices).desc.width, sizes[i][0]);
        EXPECT_EQ(pool->GetHandle(slices).desc.height, sizes[i][1]);
        EXPECT_EQ(pool->GetHandle(slices).desc.depth, 32u);
    }
}

// SharedCloudData at the spec's offsets with two lights and with none.
TEST_F(CloudsNode, SharedConstantsByteForByte)
{
    Make(1, 1920, 1080);
    node->Prepare(scene->pipeline.GetRenderContext());
    SharedCloudData none = node->BuildSharedConstants();
    // Reading the floats as integers demands all bits zero, so a negative zero would fail too.
    // Offsets 80 and 112 are ambient colours taken from the root's parameters, yet they must also
    // be zero without a light.
    for (uint32_t offset : {32u, 48u, 60u, 64u, 80u, 96u, 112u, 208u, 212u})
        EXPECT_EQ(At<uint32_t>(&none, offset), 0u) << "no light: zero at " << offset;

    // Direction first, then colour. The first light's direction starts at byte 32 and its colour
    // at 64, so 36 reads -1 and 68 reads 3; the second's start at 48 and 96, so 48 reads 0.6 and
    // 100 reads 0.25.
    lights.Add(0.0f, -1.0f, 0.0f, 2.0f, 3.0f, 4.0f);
    lights.Add(0.6f, 0.8f, 0.0f, 0.5f, 0.25f, 0.125f);
    const SharedCloudData k = node->BuildSharedConstants();
    const fRenderAtmosphericsParameters& P = root->Parameters();
    using A = fRenderAtmosphericsParameters;
    EXPECT_FLOAT_EQ(At<float>(&k, 0), 500.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 4), 100.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 12), P.Float(A::kCloudsAltitude));
    EXPECT_EQ(At<uint32_t>(&k, 16), 256u);
    EXPECT_EQ(At<uint32_t>(&k, 20), 32u);
    EXPECT_FLOAT_EQ(At<float>(&k, 28), 50.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 36), -1.0f);
    EXPECT_EQ(At<uint32_t>(&k, 44), 4u);
    EXPECT_FLOAT_EQ(At<float>(&k, 48), 0.6f);
    EXPECT_EQ(At<uint32_t>(&k, 60), 2u);
    EXPECT_FLOAT_EQ(At<float>(&k, 68), 3.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 80), 1000.0f * P.Vector(A::kAmbientScatterColour0).x);
    EXPECT_FLOAT_EQ(At<float>(&k, 100), 0.25f);
    EXPECT_FLOAT_EQ(At<float>(&k, 120), 1000.0f * P.Vector(A::kAmbientScatterColour1).z);
    EXPECT_EQ(At<uint32_t>(&k, 124), 32u);
    EXPECT_FLOAT_EQ(At<float>(&k, 128), 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 132), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 140), P.Float(A::kAltitudeOffset));
    EXPECT_FLOAT_EQ(At<float>(&k, 148), 1.0f / P.Float(A::kRayleighScaleHeight1));
    EXPECT_FLOAT_EQ(At<float>(&k, 152), 1.0f / P.Float(A::kMieScaleHeight0));
    EXPECT_FLOAT_EQ(At<float>(&k, 168), P.Float(A::kMieBeta));
    EXPECT_FLOAT_EQ(At<float>(&k, 172), P.Float(A::kMieBeta) * P.Float(A::kMieExtinctionScale));
    EXPECT_FLOAT_EQ(At<float>(&k, 184), P.Vector(A::kRayleighBeta).z);
    EXPECT_FLOAT_EQ(At<float>(&k, 188), P.Float(A::kRadiusPlanet));
    EXPECT_FLOAT_EQ(At<float>(&k, 196), P.GetPhaseK(1));
    EXPECT_FLOAT_EQ(At<float>(&k, 200), P.GetPhaseK2(0));
    // u0 = 1 - clamp(0.2 - (-1)) = 0 (clamped to 1); u1 = 1 - clamp(0.2 - 0.8) = 1; the table's pair.
    EXPECT_FLOAT_EQ(At<float>(&k, 208), 0.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 212), 1.0f);
    // The expected pair comes from the same parameters through the shared helper, so this checks
    // where the values are placed, not how they are computed.
    float table[2];
    AtmosphericsTableData(P, table);
    EXPECT_FLOAT_EQ(At<float>(&k, 216), table[0]);
    EXPECT_FLOAT_EQ(At<float>(&k, 220), table[1]);
    // The camera at the origin looking along +z: the corner near points lie on the near plane,
    // the rays point out through the corners.
    EXPECT_FLOAT_EQ(At<float>(&k, 236), 1.0f) << "w of the left-bottom corner";
    // Four near points of 16 bytes each start at 224, which puts the four rays at 288, 304, 320
    // and 336. The signs of x and y tell the corners apart: left-bottom at 288, right-bottom at
    // 320, right-top at 336.
    EXPECT_LT(At<float>(&k, 224), 0.0f);
    EXPECT_LT(At<float>(&k, 228), 0.0f);
    EXPECT_NEAR(At<float>(&k, 232), camera.ZNear, 1e-4f);
    EXPECT_LT(At<float>(&k, 288), 0.0f);
    EXPECT_LT(At<float>(&k, 292), 0.0f);
    EXPECT_GT(At<float>(&k, 296), 0.0f);
    EXPECT_GT(At<float>(&k, 336), 0.0f);
    EXPECT_GT(At<float>(&k, 340), 0.0f);
    const float r[3] = {At<float>(&k, 320), At<float>(&k, 324), At<float>(&k, 328)};
    EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f, 1e-5f);
    EXPECT_GT(r[0], 0.0f);
    EXPECT_LT(r[1], 0.0f);
    // The fourth component of each ray carries a separate scalar, hence the steps of 16 from 300
    // to 348.
    EXPECT_FLOAT_EQ(At<float>(&k, 300), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 316), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(&k, 332), 0.25f);
    EXPECT_FLOAT_EQ(At<float>(&k, 348), 5000.0f);

    const CommonCloudData c = node->BuildCommonConstants();
    // Each image size is stored as width, height and their reciprocals: 128 at 0 and 1 / 72 at 12
    // for the full image, then the marched one from 16.
    EXPECT_FLOAT_EQ(At<float>(&c, 0), 128.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 12), 1.0f / 72.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 16), 64.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 28), 1.0f / 36.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 36), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 44), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 48), 0.1f);
    EXPECT_EQ(At<uint32_t>(&c, 52), 256u);
    EXPECT_FLOAT_EQ(At<float>(&c, 56), 32.0f);
    EXPECT_FLOAT_EQ(At<float>(&c, 60), 1.0f - 0.7f);
}

// The matrices are stored transposed; the first frame writes the blocks and runs no pass; the
// blend weight and the temporal step run through their cycles, the states rotating in the fourth
// and eighth running frame.
TEST_F(CloudsNode, FramesCycleTheBlendWeightAndTheTemporalStep)
{
    Make(1, 1920, 1080);
    Run();
    const CloudMatrixBuffer m = node->BuildMatrices();
    // Element 4r + c holds row c, component r: index 14 is r = 3, c = 2. Elements off the diagonal
    // are used because those on it read the same in either layout.
    EXPECT_FLOAT_EQ(m.viewProj[1], camera.ViewProjection.row[1].f[0]);
    EXPECT_FLOAT_EQ(m.viewProj[4], camera.ViewProjection.row[0].f[1]);
    EXPECT_FLOAT_EQ(m.viewProj[14], camera.ViewProjection.row[2].f[3]);
    EXPECT_EQ(node->framesRun.load(), 0u) << "the first frame only writes the blocks";
    EXPECT_EQ(node->swaps.load(), 0u);
    EXPECT_EQ(node->FramePhase(), 0u);
    EXPECT_TRUE(node->SharedConstantsReady());

    // The weight is a quarter of the frame's place in the cycle counted from one, and wraps to 0
    // on the fourth.
    const float weights[8] = {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f, 0.0f};
    // The step is the frame number's two low bits, x first: frame 2 gives {0, 1}.
    const uint32_t steps[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (uint32_t f = 0; f < 8; ++f)
    {
        SCOPED_TRACE(f);
        // The blocks are built before Run, so they show the state of the frame about to run; Run
        // then advances it.
        EXPECT_FLOAT_EQ(node->BuildSharedConstants().blendWeight, weights[f]);
        const CloudTemporalState t = node->BuildTemporalState();
        EXPECT_EQ(t.step[0], steps[f][0]);
        EXPECT_EQ(t.step[1], steps[f][1]);
        EXPECT_EQ(t.stepCount[0], 2u);
        Run();
        // Integer division: frames 0 to 2 give 0, frames 3 to 6 give 1 and frame 7 gives 2.
        EXPECT_EQ(node->Simulator().CompletedSteps(), (f + 1) / 4);
    }
    EXPECT_EQ(node->framesRun.load(), 8u);
    EXPECT_EQ(platform.CallCount("Dispatch"), 9u)
        << "one automaton pass a running frame, and the random volume sampled at the cells once before the first";
    EXPECT_EQ(node->swaps.load(), 0u) << "no cloud image yet: the view's image passes unchanged";
    EXPECT_EQ(node->Ellipsoids().ActiveCount(), 256u);
}

// Values past the ranges: light samples held at 32, ellipsoids at 256, equal density scales give
// density 0 instead of an infinite scale.
TEST_F(CloudsNode, ValuesPastTheirRangesAreHeldToWhatTheBuffersTake)
{
    Make(1, 1920, 1080);
    SetUInt(fRenderCloudsNode::kLightSampleCount, 100000u);
    SetUInt(fRenderCloudsNode::kEllipsoidCount, 100000u);
    // With both scales at 0.4 their difference is 0, so a plain reciprocal would be infinite.
    SetFloat(fRenderCloudsNode::kMinDensityScale, 0.4f);
    SetFloat(fRenderCloudsNode::kMaxDensityScale, 0.4f);
    EXPECT_EQ(node->BuildSharedConstants().lightSampleCount, 32u);
    const CommonCloudData c = node->BuildCommonConstants();
    EXPECT_EQ(c.ellipsoidCount, 256u);
    EXPECT_EQ(c.densityScaleRcp, 0.0f);
    // Two frames, as the first only writes the blocks. The active count then comes from the
    // ellipsoid set's own limit, apart from the one in the constants.
    Run();
    Run();
    EXPECT_EQ(node->Ellipsoids().ActiveCount(), 256u);
}

// The noise volume at sizes and cell counts past their ranges: at most 256 texels a side and at
// least one cell an octave; its values are normalised to span 0 to 1.
TEST_F(CloudsNode, NoiseVolumeIsHeldToItsRangesAndNormalised)
{
    Make(1, 640, 360);
    // Covers both ends and the middle: 0 is raised to 1, 100 is lowered to 9 and 3 passes
    // unchanged.
    const uint32_t cubes[4] = {0, 0, 100, 3};
    node->FindParameter(fRenderCloudsNode::kNoiseCubeCount)->CopyFrom(fRenderParameterUIntArray("x", cubes, 4, 0, ~0u, true));
    const uint32_t size[3] = {4, 0, 100000};
    node->FindParameter(fRenderCloudsNode::kNoiseResolution)->CopyFrom(fRenderParameterUIntArray("x", size, 3, 0, ~0u, true));
    uint32_t counts[4], sides[3];
    node->NoiseCubeCounts(counts);
    node->NoiseSize(sides);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[2], 9u);
    EXPECT_EQ(counts[3], 3u);
    EXPECT_EQ(sides[0], 4u);
    EXPECT_EQ(sides[1], 1u);
    EXPECT_EQ(sides[2], 256u);
    // No frame has run since the parameters were copied in, so the resize must not wait for one.
    const fRenderTargetDesc& d = pool->GetHandle(SymbolHandle("Clouds_RayMarch_Noise")).desc;
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.depth, 256u) << "resized when the parameter changed";
    ASSERT_TRUE(node->BuildNoise());
    f3dSurface* s = pool->GetSurface(pool->GetHandle(SymbolHandle("Clouds_RayMarch_Noise")).slot);
    ASSERT_NE(s, nullptr);
    const f3dLockedRect r = s->Lock();
    ASSERT_NE(r.data, nullptr);
    // Both start outside 0 to 1 on the far side, so the first texel read replaces them.
    float lo = 2.0f, hi = -1.0f;
    for (uint32_t z = 0; z < 256; ++z)
        for (uint32_t x = 0; x < 4; ++x)
        {
            float v;
            // The volume is one texel high, so the address needs no row step: slices are
            // depthPitch bytes apart and texels 4 bytes.
            std::memcpy(&v, static_cast<const uint8_t*>(r.data) + size_t(z) * r.depthPitch + 4 * x, 4);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    s->Unlock();
    // Compared exactly: the smallest texel must land on 0 itself and the largest on 1, not merely
    // close.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
}

// The tweak entries: "View.Clouds.Resolution" has none, the arrays one per element.
TEST_F(CloudsNode, TweakEntriesSkipTheGridResolution)
{
    Make(1, 640, 360);
    fArray<fStringA> labels;
    node->CollectTweakLabels(&labels);
    // The terms are runs of labels in order, so the arrays start at 13, 17 and 20 and the last run
    // at 23, making 29 the final index. The assertion stops the test before a shorter list is
    // indexed past its end.
    ASSERT_EQ(labels.Count(), 13u + 4u + 3u + 3u + 7u);
    EXPECT_STREQ(labels[0].CStr(), "Altitude");
    EXPECT_STREQ(labels[13].CStr(), "CubeCount 0");
    EXPECT_STREQ(labels[17].CStr(), "Resolution 0") << "the noise volume's";
    EXPECT_STREQ(labels[20].CStr(), "Size 0");
    EXPECT_STREQ(labels[23].CStr(), "Count");
    EXPECT_STREQ(labels[29].CStr(), "OuterSize");
}
