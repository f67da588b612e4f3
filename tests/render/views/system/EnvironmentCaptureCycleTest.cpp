// The cube-map pass node's capture cycle on the recording back end: faces given to the capture
// views by priority and faces per frame, working cubes from the pool, the prefilter one face a
// frame after the sixth face, and every cube back in the pool when targets go.
#include "render/views/system/CubeMapPassNode.h"

#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dTexture.h"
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
    EXPECT_EQ(node->Pool().InUseCount(), 2u);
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
    EXPECT_EQ(node->Pool().InUseCount(), 0u);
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
    EXPECT_EQ(node->Pool().InUseCount(), 2u);
    for (int f = 0; f < 6; ++f)
        Frame();
    // The first prefilter finished and freed its cube; the second capture is prefiltering.
    EXPECT_EQ(a->capturesCompleted, 1u);
    ASSERT_EQ(node->Prefilters().Count(), 1u);
    EXPECT_NE(node->Prefilters()[0].workingCube, first);
    // Removing the target returns every cube to the pool.
    node->RequestUpdate(a);
    node->DestroyTarget(a);
    a = nullptr;
    EXPECT_EQ(node->Pool().InUseCount(), 0u);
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
    EXPECT_EQ(node->Pool().InUseCount(), 2u);
    node->OnBeginRender();
    EXPECT_EQ(node->Assignments()[0].face, 0);
}
