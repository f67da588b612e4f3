// The render system on the recording back end: the render-wide nodes in their order, client
// lists, the output targets of small and regrown windows, quality and display changes, and the
// shader time's restart.
#include "render/views/system/RenderSystem.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/views/system/InterfaceLayer.h"
#include "render/views/system/RenderResourceRelease.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/views/system/fRenderWaterNode.h"
#include "render/views/system/fRenderImageCaptureNode.h"
#include "tests/render/views/system/RecordingRenderSystemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Drives a render system through node creation, client registration, window resizes, settings
// changes and long running times, and checks what its clients, nodes and targets show afterwards.
// The logging clients of a test write into one shared list, so comparing that list checks the
// order of calls across clients as well as within one. Resizes and settings changes reach the
// clients only when a test calls UpdateOutputTargets, and each test clears the log before the step
// it examines.
class LoggingClient final : public RenderSystemClient, public RenderSystemLevelClient
{
public:
    LoggingClient(const char* name, std::vector<std::string>* log) : name(name), log(log) {}
    void Enable() override { Log("Enable"); }
    void Disable() override { Log("Disable"); }
    void ReleaseOutputTargets() override { Log("ReleaseOutputTargets"); }
    void ApplyQualitySettings(const RenderQualitySettings& s) override
    {
        Log("ApplyQualitySettings " + std::to_string(s.effectQuality));
    }
    // Gamma is logged in whole tenths, so 1.8 becomes "ApplyGamma 18" and the expected text needs
    // no decimal formatting.
    void ApplyGamma(const DisplaySettings& s) override { Log("ApplyGamma " + std::to_string(int(s.gamma * 10))); }
    void Resize() override { Log("Resize"); }
    void SetLevel(uint32_t level) override { Log("SetLevel " + std::to_string(level)); }

    std::string name;
    // Not owned; the vector must outlive the client.
    std::vector<std::string>* log;

private:
    void Log(const std::string& what) { log->push_back(name + "." + what); }
};

// Copies a node list into a vector in list order, so that membership and order are checked in one
// comparison. The list is circular: the walk starts after head and stops on reaching it again, so
// head itself is never reported.
std::vector<fRenderNode*> NodesOf(const fRenderNodeList& list)
{
    std::vector<fRenderNode*> out;
    for (const fRenderNodeEntry* e = list.head.next; e != &list.head; e = e->next)
        out.push_back(e->node);
    return out;
}

// The interface layer as the frame's two interface nodes call it.
class RecordingInterfaceLayer final : public InterfaceLayer
{
public:
    void Advance() override { ++advances; }
    void Composite(f3dTexture* c, f3dTexture* d, float x, float y) override
    {
        ++composites;
        colour = c, depth = d, offsets[0] = x, offsets[1] = y;
    }

    int advances = 0, composites = 0;
    f3dTexture* colour = nullptr;
    f3dTexture* depth = nullptr;
    // Starts at -1 so that the expected offsets of 0 can only come from a Composite call.
    float offsets[2] = {-1.0f, -1.0f};
};
}  // namespace

class RenderSystemRecording : public RecordingRenderSystemFixture
{
protected:
    // Changes the device's back buffer only. The render system's targets keep their old state
    // until the test calls UpdateOutputTargets.
    void ResizeWindow(uint32_t width, uint32_t height)
    {
        display.width = width, display.height = height;
        ASSERT_TRUE(device->ApplyDisplayMode(&display));
        ASSERT_EQ(device->BackBuffer()->Width(), width);
    }

    std::vector<std::string> log;
    // As fixture members the clients still exist when TearDown destroys the render system, so a
    // test may end with them registered.
    LoggingClient a{"a", &log}, b{"b", &log}, c{"c", &log};
};

TEST_F(RenderSystemRecording, TheRenderWideNodesAreMadeAttachedAndRootedInTheirOrderAndAllGoOnRelease)
{
    RecordingInterfaceLayer layer;
    system->CreateGlobalNodes(&layer);
    ASSERT_TRUE(system->NodesBuilt());
    ASSERT_TRUE(system->TargetsPresent());
    for (uint32_t i = 0; i < RenderSystem::kNodeCount; ++i)
        ASSERT_NE(system->Node(i), nullptr) << RenderSystem::kNodeNames[i];
    // Finds a node by its place in kNodeNames, which runs parallel to the node indices. An unknown
    // name gives null, and the cast keeps both returns of one type, as the lambda's deduced return
    // type requires.
    auto node = [&](const char* name) {
        for (uint32_t i = 0; i < RenderSystem::kNodeCount; ++i)
            if (std::string(RenderSystem::kNodeNames[i]) == name)
                return system->Node(i);
        return static_cast<fRenderNode*>(nullptr);
    };
    fRenderPipeline* pipeline = system->Pipeline();
    // Attached nodes and registered roots are separate lists; comparing pointers checks that each
    // holds exactly these nodes in this order.
    EXPECT_EQ(NodesOf(pipeline->AttachedNodes()),
              (std::vector<fRenderNode*>{node("WaterSimulation"), node("GpuSkinning"), node("CubeMapPass"),
                                         node("InterfaceAdvance"), node("OutputTarget"), node("RootGroup")}));
    EXPECT_EQ(NodesOf(pipeline->RegisteredRoots()),
              (std::vector<fRenderNode*>{node("InterfaceComposite"), node("MoviePlayback"), node("ImageCapture"),
                                         node("SceneEffect"), node("IdentityTransform")}));

    OutputTargetNode* output = system->OutputTarget();
    EXPECT_EQ(output->ClearFlags(), 0x3FFu);
    EXPECT_EQ(output->ClearColour(), 0u);
    EXPECT_EQ(output->ClearDepth(), 1.0f);
    EXPECT_TRUE(output->ClearEnabled());
    // The colour target is the back buffer itself, while the depth target is a texture of its own
    // that has to match the 64 x 48 window.
    EXPECT_EQ(output->ColourTexture()->Texture(), device->BackBuffer());
    f3dTexture* depth = output->DepthTexture()->Texture();
    EXPECT_EQ(depth->Format(), 87);
    EXPECT_EQ(depth->Width(), 64);
    EXPECT_EQ(depth->Height(), 48);
    auto* cubeMap = dynamic_cast<CubeMapPassNode*>(node("CubeMapPass"));
    ASSERT_NE(cubeMap, nullptr);
    EXPECT_EQ(cubeMap->ViewCount(), 2u);
    EXPECT_EQ(cubeMap->CaptureSize(), 256u);
    EXPECT_EQ(cubeMap->CaptureDescription().zNear, 1.0f);
    EXPECT_EQ(cubeMap->CaptureDescription().zFar, 1000.0f);
    EXPECT_EQ(cubeMap->Level(), 0);
    EXPECT_NE(dynamic_cast<fRenderWaterNode*>(node("WaterSimulation")), nullptr);
    auto* capture = dynamic_cast<fRenderImageCaptureNode*>(node("ImageCapture"));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture, system->ImageCaptureNode());
    EXPECT_EQ(capture->Colour(), system->OutputColour());

    // A frame runs every node; the recording effect nodes draw nothing. The interface layer is
    // stepped once and composites once into the output targets, at offsets 0, 0.
    system->BeginFrame(0.02f, 1.0f, false);
    system->RenderFrame();
    EXPECT_EQ(cubeMap->executions, 1u);
    EXPECT_EQ(system->FramesDrawn(), 1u);
    EXPECT_EQ(system->InterfaceSteps(), 1u);
    EXPECT_EQ(layer.advances, 1);
    EXPECT_EQ(layer.composites, 1);
    EXPECT_EQ(layer.colour, system->OutputColour()->Texture());
    EXPECT_EQ(layer.depth, system->OutputDepth()->Texture());
    EXPECT_EQ(layer.offsets[0], 0.0f);
    EXPECT_EQ(layer.offsets[1], 0.0f);

    // Releases the nodes while the local interface layer they were given still exists.
    system->ReleaseGlobalNodes();
    EXPECT_FALSE(system->NodesBuilt());
    EXPECT_TRUE(pipeline->AttachedNodes().IsEmpty());
    EXPECT_TRUE(pipeline->RegisteredRoots().IsEmpty());
    EXPECT_EQ(system->Node(0), nullptr);
}

// Clients added before the nodes exist are only remembered, then enabled in the order they were
// added. Once the nodes exist, AddClient enables the client at once.
TEST_F(RenderSystemRecording, ClientsAreEnabledWhenTheNodesAreBuiltOrAtOnceAndDisabledInReverse)
{
    system->AddClient(&a, &a);
    system->AddClient(&b, nullptr);
    EXPECT_TRUE(log.empty());
    system->CreateGlobalNodes(nullptr);
    system->AddClient(&c, &c);
    // Adding b a second time enables it again, so the log ends with a second "b.Enable".
    system->AddClient(&b, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Enable", "b.Enable", "c.Enable", "b.Enable"}));

    log.clear();
    // One removal is enough for b although it was added twice: the release below logs no
    // "b.Disable", and neither does the removal itself.
    system->RemoveClient(&b);
    // Drops a from the level clients only; it stays an ordinary client and is still disabled on
    // release.
    system->RemoveLevelClient(&a);
    system->ReleaseGlobalNodes();
    EXPECT_EQ(log, (std::vector<std::string>{"c.Disable", "a.Disable"}));
}

TEST_F(RenderSystemRecording, ATinyWindowReleasesTheTargetsWithoutAResizeAndRegrowingResizesEveryClient)
{
    system->AddClient(&a, nullptr);
    system->AddClient(&b, nullptr);
    system->CreateGlobalNodes(nullptr);
    // The targets just made already fit the window, so there is nothing to do and the result is
    // false.
    EXPECT_FALSE(system->UpdateOutputTargets());
    log.clear();

    ResizeWindow(2, 2);
    // At 2 x 2 the targets are released and not remade, so the clients get no Resize. The result
    // is true because the targets changed.
    EXPECT_TRUE(system->UpdateOutputTargets());
    EXPECT_EQ(log, (std::vector<std::string>{"a.ReleaseOutputTargets", "b.ReleaseOutputTargets"}));
    EXPECT_FALSE(system->TargetsPresent());
    EXPECT_TRUE(system->NodesBuilt());
    EXPECT_EQ(system->OutputTarget()->ColourTexture(), nullptr);
    // The size is still too small and the targets are already gone, so a repeated call does
    // nothing.
    EXPECT_FALSE(system->UpdateOutputTargets());
    // Frames run without targets, and without the interface.
    system->BeginFrame(0.02f, 1.0f, false);
    system->RenderFrame();
    EXPECT_EQ(system->InterfaceSteps(), 0u);

    log.clear();
    ResizeWindow(80, 60);
    EXPECT_TRUE(system->UpdateOutputTargets());
    // No release is logged here, since the clients gave up their targets when the window shrank.
    EXPECT_EQ(log, (std::vector<std::string>{"a.Resize", "b.Resize"}));
    ASSERT_TRUE(system->TargetsPresent());
    EXPECT_EQ(system->OutputDepth()->Texture()->Width(), 80);
    EXPECT_EQ(system->OutputTarget()->DepthTexture(), system->OutputDepth());
    EXPECT_EQ(system->OutputColour()->Texture(), device->BackBuffer());

    log.clear();
    ResizeWindow(96, 60);
    // From 80 to 96 wide the old targets are still present, so every client releases before the
    // first one is resized.
    EXPECT_TRUE(system->UpdateOutputTargets());
    EXPECT_EQ(log, (std::vector<std::string>{"a.ReleaseOutputTargets", "b.ReleaseOutputTargets", "a.Resize",
                                             "b.Resize"}));
}

TEST_F(RenderSystemRecording, AQualityChangeDisablesAppliesAndEnablesEveryClientAndADisplayChangeAppliesGamma)
{
    system->AddClient(&a, nullptr);
    system->AddClient(&b, nullptr);
    EXPECT_FALSE(system->UpdateOutputTargets());  // nothing before the nodes are built
    system->CreateGlobalNodes(nullptr);
    log.clear();
    system->QualitySettings().effectQuality = 2;
    // Writing the settings is not enough; the mark is what makes the next UpdateOutputTargets pass
    // them on.
    system->MarkQualitySettingsChanged();
    system->GetDisplaySettings().gamma = 1.8f;
    system->MarkDisplaySettingsChanged();
    // Returns false although the clients are called, because the result reports changed targets
    // and not changed settings.
    EXPECT_FALSE(system->UpdateOutputTargets());
    // All clients are disabled, in reverse order, before any takes the new quality, and all have
    // taken it before any is enabled again. Gamma follows without another disable.
    EXPECT_EQ(log, (std::vector<std::string>{"b.Disable", "a.Disable", "a.ApplyQualitySettings 2",
                                             "b.ApplyQualitySettings 2", "a.Enable", "b.Enable", "a.ApplyGamma 18",
                                             "b.ApplyGamma 18"}));
    log.clear();
    // The first call used up both marks, so a second one reaches no client.
    EXPECT_FALSE(system->UpdateOutputTargets());
    EXPECT_TRUE(log.empty());
}

TEST_F(RenderSystemRecording, TheShaderTimeRestartsAfterTwoDays)
{
    system->CreateGlobalNodes(nullptr);
    system->BeginFrame(100000.0f, 0.5f, true);
    system->RenderFrame();
    // Entry 0 adds up the frame times and entry 1 the same times multiplied by the 0.5 passed to
    // BeginFrame; entries 2 and 3 are those two divided by 20, so 100000 gives 50000, 5000 and
    // 2500.
    EXPECT_EQ(system->Time()[0], 100000.0f);
    EXPECT_EQ(system->Time()[1], 50000.0f);
    EXPECT_EQ(system->Time()[2], 5000.0f);
    EXPECT_EQ(system->Time()[3], 2500.0f);
    // 100000 + 72800 is exactly 172800 seconds, or two days. The restart needs a time beyond that,
    // so this frame still shows the full sum.
    system->BeginFrame(72800.0f, 0.5f, true);
    system->RenderFrame();
    EXPECT_EQ(system->Time()[0], 172800.0f);  // not past the period yet
    // A quarter second more passes the limit. All four entries restart together, even entry 1,
    // which had only reached about 86400.
    system->BeginFrame(0.25f, 0.5f, true);
    system->RenderFrame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(system->Time()[i], RenderSystem::kTimeRestart) << i;
}

TEST_F(RenderSystemRecording, ReleasedViewAndBufferReferencesEmptyTheirHoldersAndTheLastOneDeletes)
{
    // The device may already hold views and buffers from start-up, so the checks compare with
    // these counts instead of zero.
    const uint32_t views = device->StandaloneViewCount(), buffers = device->BufferCount();
    f3dView* view = device->CreateRenderTarget(35, 8, 8, 2);
    ASSERT_NE(view, nullptr);
    // Two holders need two references: the holders take over the ones they are given and add none,
    // which is why the count is 1 after the first release.
    view->AddRef();
    EffectResourceRef first{view}, second{view}, empty;
    first.ReleaseBoundView();
    EXPECT_EQ(first.view, nullptr);
    EXPECT_EQ(view->RefCount(), 1);
    second.ReleaseBoundView();
    // A holder without a view is left as it is.
    empty.ReleaseBoundView();
    // The last release only queues the deletion; the view count drops once the queue is drained.
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->StandaloneViewCount(), views);

    fArray<BufferRefEntry> entries;
    // The middle entry has no buffer, so three entries add two buffers, and the release has to
    // pass over the null.
    for (uint64_t i = 0; i < 3; ++i)
        entries.PushBack({i == 1 ? nullptr : device->CreateBuffer(0, 16, 0x1020, 16, nullptr), i});
    EXPECT_EQ(device->BufferCount(), buffers + 2);
    ReleaseBufferRefs(entries);
    f3dObject::DrainDeferred();
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_EQ(device->BufferCount(), buffers);
}

// The recording start-up has no global effect: there is nothing to write the volumes' globals
// into, so no parameters are made and frames run without them.
TEST_F(RenderSystemRecording, WithoutAGlobalEffectNoLightPropagationVolumeGlobalsAreMade)
{
    // Accepts either a missing global state or one without an effect.
    ASSERT_EQ(system->Pipeline()->GlobalState() ? system->Pipeline()->GlobalState()->GlobalEffect() : nullptr, nullptr);
    EXPECT_EQ(system->LpvParameters(), nullptr);
    system->CreateGlobalNodes(nullptr);
    system->BeginFrame(0.5f, 0.5f, true);
    system->RenderFrame();
    // Checked again after a frame, since building the nodes or drawing must not create the
    // parameters later.
    EXPECT_EQ(system->LpvParameters(), nullptr);
}
