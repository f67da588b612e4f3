// The cube-map pass node's capture cycle on the recording back end: faces given to the capture
// views by priority and faces per frame, working cubes from the pool, the prefilter one face a
// frame after the sixth face, the views run with their faces' cameras and their source's cube,
// and every cube back in the pool when targets go.
#include "render/views/system/CubeMapPassNode.h"

#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/RenderWideNodes.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The GPU half as calls: the faces copied and the prefilter faces run.
class RecordingCaptureGpu final : public CubeCaptureGpu
{
public:
    void CopyFace(f3dTexture*, f3dTexture* cube, uint32_t face, f3dContext*) override { copies.push_back({cube, face}); }
    void Prefilter(f3dTexture* source, f3dTexture*, uint32_t face, f3dContext*) override
    {
        prefilters.push_back({source, face});
        built = true;
    }
    bool BrdfTableBuilt() const override { return built; }

    struct Call
    {
        f3dTexture* cube;
        uint32_t face;
    };
    std::vector<Call> copies, prefilters;
    bool built = false;
};

class EnvironmentCaptureCycle : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        fArray<float> parameters;
        for (float v : {2.0f, 16.0f, 1.0f, 1000.0f, 0.0f})
            parameters.PushBack(v);
        node = std::make_unique<CubeMapPassNode>(parameters);
        node->SetDevice(device);
        auto owned = std::make_unique<RecordingCaptureGpu>();
        gpu = owned.get();
        node->SetGpu(std::move(owned));
        node->facesRendered = true;
        face = std::make_unique<fRenderTexture>(device, 35, 16, 16, 0x6, 1);
        for (int i = 0; i < 2; ++i)
        {
            CubeFacePass* pass = node->CreateCubeFacePass(nullptr, nullptr, binder, binder);
            ASSERT_NE(pass, nullptr);
            pass->SetTexture(face->Texture());
        }
        CubeCaptureDescription d;
        d.size = 16;
        a = node->CreateTarget(d, 16, nullptr, 0);
        b = node->CreateTarget(d, 16, a, 0);
        a->facesPerFrame = b->facesPerFrame = 1;
        b->priority = 1;
    }
    void TearDown() override
    {
        node.reset();
        face.reset();
        RecordingDeviceFixture::TearDown();
    }
    void Frame()
    {
        node->OnBeginRender();
        node->Execute(nullptr);
        node->Finish(nullptr);
    }

    fTextureParameterBinder binder{"g_environment", nullptr};
    std::unique_ptr<CubeMapPassNode> node;
    RecordingCaptureGpu* gpu = nullptr;
    std::unique_ptr<fRenderTexture> face;
    CubeCaptureTarget* a = nullptr;
    CubeCaptureTarget* b = nullptr;
};
} // namespace

TEST_F(EnvironmentCaptureCycle, TwoViewsAdvanceTwoTargetsAFaceEachAndPrefilterAfterTheSixth)
{
    // B is queued first but goes second: lower priority values first.
    node->RequestUpdate(b);
    node->RequestUpdate(a);
    ASSERT_NE(a->workingCube, nullptr);
    ASSERT_NE(b->workingCube, nullptr);
    // Each target's own cube and its working cube.
    EXPECT_EQ(node->Pool().InUseCount(), 4u);
    a->position[0] = 7.0f;
    f3dTexture* aCube = a->workingCube;
    node->OnBeginRender();
    ASSERT_EQ(node->Assignments().Count(), 2u);
    EXPECT_EQ(node->Assignments()[0].target, a);
    EXPECT_EQ(node->Assignments()[1].target, b);
    EXPECT_EQ(a->capturePosition[0], 7.0f);
    node->Finish(nullptr);
    for (int f = 1; f < 6; ++f)
    {
        a->position[0] = 9.0f;  // moved during the cycle: the latched position stays
        Frame();
        EXPECT_EQ(a->face, f);
    }
    EXPECT_EQ(a->capturePosition[0], 7.0f);
    EXPECT_EQ(gpu->copies.size(), 12u);
    // The sixth face: both leave the queue and start prefiltering in the same finish.
    EXPECT_TRUE(node->UpdateQueue().IsEmpty());
    EXPECT_EQ(a->updateRequested, 0);
    EXPECT_EQ(a->workingCube, nullptr);
    ASSERT_EQ(node->Prefilters().Count(), 2u);
    EXPECT_EQ(gpu->prefilters.size(), 2u);
    EXPECT_EQ(gpu->prefilters[0].cube, aCube);
    EXPECT_TRUE(node->BrdfBuilt());
    for (int f = 1; f < 6; ++f)
        Frame();
    EXPECT_TRUE(node->Prefilters().IsEmpty());
    EXPECT_EQ(a->ready, 1);
    EXPECT_EQ(b->ready, 1);
    EXPECT_EQ(node->captures.load(), 2u);
    EXPECT_EQ(node->Pool().InUseCount(), 2u);
    EXPECT_EQ(node->Pool().FreeCount(), 2u);
}

TEST_F(EnvironmentCaptureCycle, ATargetQueuedWhileItsPrefilterRunsTakesASecondCube)
{
    node->RequestUpdate(a);
    for (int f = 0; f < 6; ++f)
        Frame();
    ASSERT_EQ(node->Prefilters().Count(), 1u);
    f3dTexture* first = node->Prefilters()[0].workingCube;
    node->RequestUpdate(a);
    ASSERT_NE(a->workingCube, nullptr);
    EXPECT_NE(a->workingCube, first);
    EXPECT_EQ(node->Pool().InUseCount(), 4u);
    for (int f = 0; f < 6; ++f)
        Frame();
    // The first prefilter finished and freed its cube; the second capture is prefiltering.
    EXPECT_EQ(a->capturesCompleted, 1u);
    ASSERT_EQ(node->Prefilters().Count(), 1u);
    EXPECT_NE(node->Prefilters()[0].workingCube, first);
    // Removing the target returns every cube it held to the pool: B's own is the one left.
    node->RequestUpdate(a);
    node->DestroyTarget(a);
    a = nullptr;
    EXPECT_EQ(node->Pool().InUseCount(), 1u);
    EXPECT_TRUE(node->Prefilters().IsEmpty());
    EXPECT_TRUE(node->UpdateQueue().IsEmpty() || node->UpdateQueue()[0] != nullptr);
}

TEST_F(EnvironmentCaptureCycle, FacesPerFrameCapHowManyViewsATargetTakes)
{
    a->facesPerFrame = 6;
    node->RequestUpdate(b);
    node->RequestUpdate(a);
    node->OnBeginRender();
    // Both views go to A; B waits.
    ASSERT_EQ(node->Assignments().Count(), 2u);
    EXPECT_EQ(node->Assignments()[0].target, a);
    EXPECT_EQ(node->Assignments()[1].target, a);
    EXPECT_EQ(node->Assignments()[1].face, 1);
    node->Finish(nullptr);
    // A pass without a texture copies nothing, and its sixth face does not complete the capture:
    // A leaves the queue unflagged, keeping its cube, so that its owner can queue it again.
    for (CubeFacePass* pass : node->Passes())
        pass->SetTexture(nullptr);
    f3dTexture* cube = a->workingCube;
    Frame();
    Frame();
    EXPECT_EQ(a->face, 5);
    EXPECT_EQ(gpu->copies.size(), 2u);
    EXPECT_TRUE(node->Prefilters().IsEmpty());
    EXPECT_EQ(a->updateRequested, 0);
    node->RequestUpdate(a);
    EXPECT_EQ(a->workingCube, cube);
    EXPECT_EQ(node->Pool().InUseCount(), 4u);
    node->OnBeginRender();
    EXPECT_EQ(node->Assignments()[0].face, 0);
}

TEST_F(EnvironmentCaptureCycle, AGivenFaceRunsItsViewWithTheFaceCameraAndTheSourceAsEnvironment)
{
    // Passes with roots, a further node each and their owners' cameras (near 1, far 100).
    while (!node->Passes().IsEmpty())
        node->RemovePass(node->Passes()[0]);
    RenderGroupNode roots[2], further[2];
    frCamera cameras[2];
    CubeFacePass* passes[2];
    for (int i = 0; i < 2; ++i)
    {
        cameras[i].ZNear = 1.0f;
        cameras[i].ZFar = 100.0f;
        passes[i] = node->CreateCubeFacePass(nullptr, &roots[i], binder, binder);
        ASSERT_NE(passes[i], nullptr);
        EXPECT_FALSE(roots[i].IsEnabled()) << "a capture view's root runs only through its pass";
        passes[i]->AddNode(&further[i]);
        passes[i]->SetCamera(&cameras[i]);
        passes[i]->SetTexture(face->Texture());
    }
    a->position[0] = 1.0f, a->position[1] = 2.0f, a->position[2] = 3.0f;
    node->RequestUpdate(a);
    node->RequestUpdate(b);
    node->OnBeginRender();
    EXPECT_TRUE(roots[0].IsEnabled());
    EXPECT_TRUE(roots[1].IsEnabled());
    // A has no source: no environment, its further node off. B's is A's own cube.
    EXPECT_FALSE(further[0].IsEnabled());
    EXPECT_EQ(static_cast<fTextureParameterBinder*>(passes[0]->Binder(0))->texture, nullptr);
    EXPECT_TRUE(further[1].IsEnabled());
    for (uint32_t k = 0; k < 2; ++k)
        EXPECT_EQ(static_cast<fTextureParameterBinder*>(passes[1]->Binder(k))->texture, &a->texture);
    // Face 0 looks along +X with +Y up from the latched position, a quarter turn square.
    const fMatrix44& m = cameras[0].Transform;
    EXPECT_FLOAT_EQ(m.row[2][0], 1.0f);
    EXPECT_FLOAT_EQ(m.row[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m.row[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m.row[3][2], 3.0f);
    EXPECT_FLOAT_EQ(cameras[0].FOVY, 1.5707964f);
    EXPECT_FLOAT_EQ(cameras[0].AspectRatio, 1.0f);
    EXPECT_FLOAT_EQ(cameras[0].ZFar, 100.0f);
    node->Finish(nullptr);
    // Only A left queued and one face of it a frame: the second view does not run.
    node->DestroyTarget(b);
    b = nullptr;
    node->OnBeginRender();
    EXPECT_TRUE(roots[0].IsEnabled());
    EXPECT_FALSE(roots[1].IsEnabled());
    EXPECT_FLOAT_EQ(cameras[0].Transform.row[2][0], -1.0f);
    node->Finish(nullptr);
    // Every face's camera axes are the prefilter's rows for that face: what a view draws at a
    // texel is what the filter takes for that texel's direction.
    for (int32_t f = 0; f < 6; ++f)
    {
        const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const frCamera c = CubeMapPassNode::FaceCamera(origin, f, 1.0f, 100.0f);
        float rows[3][3];
        fRenderEnvironmentPrefilter::FaceRows(uint32_t(f), rows);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c.Transform.row[r][k] * 0.57735026f, rows[r][k], 1e-6) << "face " << f << " row " << r;
    }
    while (!node->Passes().IsEmpty())
        node->RemovePass(node->Passes()[0]);
}
