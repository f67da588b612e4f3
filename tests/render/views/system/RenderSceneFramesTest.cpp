// The scene renderer's frame reaching a world's backend: the six steps in order, the frame's views
// as the backend's listeners see them (camera, capture and helper views), the view-class table the
// backend writes into the render system's, a frame without views, and a backend that left; the
// render objects' frame once per frame; a backend that outlives the render system.
#include "render/views/system/RenderSceneFrames.h"

#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/material/fRenderLighting.h"
#include "render/models/RenderObjectFrame.h"
#include "render/device/f3dBuffer.h"
#include "render/models/SurfaceMaterial.h"
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"
#include "tests/render/views/system/RecordingRenderSystemFixture.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
class SceneFramesLog final : public SceneFrameListener, public SceneViewPassListener
{
public:
    void OnFrameSetUp(double, double, SceneGraphBackend&) override { log.push_back("setup"); }
    void OnFrameSecond() override { log.push_back("second"); }
    void OnFrameThird() override { log.push_back("third"); }
    void OnFrameEnd() override { log.push_back("end"); }
    void OnViews(const SceneViewInfo* v, uint32_t count) override
    {
        log.push_back("views " + std::to_string(count));
        views.assign(v, v + count);
    }
    void OnViewValue(float) override { log.push_back("value"); }

    std::vector<std::string> log;
    std::vector<SceneViewInfo> views;
};

class RenderSceneFramesRecording : public RecordingRenderSystemFixture
{
protected:
    fRenderView* AddView(fRenderViewContext* context, uint32_t viewFlags, uint32_t nodeFlags)
    {
        fRenderPipeline* pipeline = system->Pipeline();
        views.emplace_back(new fRenderView(pipeline, pipeline->Settings().rendererCapacity, context,
                                           pipeline->GetPassTable()->mainPass));
        fRenderView* view = views.back().get();
        view->viewFlags = viewFlags;
        view->SetFlagBits(nodeFlags);
        pipeline->AttachNode(view);
        return view;
    }
    void DetachViews()
    {
        for (auto& v : views)
            system->Pipeline()->DetachNode(v.get());
        views.clear();
    }
    // One frame of the render system's scene renderer: its frame steps, then the render's begin and
    // end (the bare views have no targets to draw into).
    void Frame()
    {
        system->BeginFrame(0.016f, 1.0f, false);
        system->Pipeline()->BeginRender();
        system->Pipeline()->EndRender();
    }
    std::vector<std::unique_ptr<fRenderView>> views;
};
} // namespace

TEST_F(RenderSceneFramesRecording, AnActiveBackendTakesEveryFrameAndItsViews)
{
    RenderSceneFrames* frames = system->ScenePipeline();
    ASSERT_NE(frames, nullptr);
    fRenderPipeline* pipeline = system->Pipeline();
    fRenderViewContext camera(pipeline->GetContextRegistry()), capture(pipeline->GetContextRegistry());
    camera.position = fVector4(1.0f, 2.0f, 3.0f, 1.0f);
    AddView(&camera, 1, 0);    // a camera's render view
    AddView(&capture, 1, 8);   // a capture view (reduced)
    AddView(&camera, 0, 2);    // a pre-pass over the camera's context

    SceneGraphBackend backend;
    SceneFramesLog log;
    backend.AddFrameListener(&log);
    backend.AddViewPassListener(&log);
    backend.AttachRenderer(nullptr, frames, nullptr);
    backend.Activate();
    EXPECT_EQ(frames->BackendCount(), 1u);

    Frame();
    EXPECT_EQ(log.log, (std::vector<std::string>{"setup", "second", "views 3", "value", "third", "end"}));
    ASSERT_EQ(log.views.size(), 3u);
    const SceneViewInfo& own = log.views[0];
    EXPECT_EQ(own.flags, 1u);
    EXPECT_EQ(own.settingsFlags, 0u);
    EXPECT_EQ(own.viewMask, camera.Bit());
    EXPECT_EQ(own.volume, &camera.cullVolume);
    EXPECT_EQ(own.position[0], 1.0f);
    EXPECT_EQ(own.position[2], 3.0f);
    ASSERT_NE(own.drawLists, nullptr);
    EXPECT_EQ(log.views[1].flags, 0x101u) << "a capture view carries bit 8";
    EXPECT_EQ(log.views[1].viewMask, capture.Bit());
    EXPECT_EQ(log.views[2].settingsFlags, 0x20u) << "a helper view takes no scene draws";
    EXPECT_NE(log.views[1].drawLists, own.drawLists);

    // The camera view is in class 7, the capture view in class 3, the helper view (no scene draws)
    // in class 6.
    const uint32_t* table = backend.ViewClassTable();
    ASSERT_EQ(table, frames->ViewClassTable());
    EXPECT_EQ(table[2 + (1u << 7)], camera.Bit());
    EXPECT_EQ(table[2 + (1u << 3)], capture.Bit());
    EXPECT_EQ(table[2 + 511], camera.Bit() | capture.Bit());
    EXPECT_EQ(table[2 + 0], 0u);
    EXPECT_EQ(table[2 + (1u << 6)], camera.Bit());
    EXPECT_EQ(table[2 + (1u << 5)], 0u);

    // A frame that gathers no views still gives the backend an empty list before its third step,
    // and the table empties.
    DetachViews();
    log.log.clear();
    Frame();
    EXPECT_EQ(log.log, (std::vector<std::string>{"setup", "second", "views 0", "value", "third", "end"}));
    EXPECT_EQ(table[2 + 511], 0u);

    // A backend that left gets nothing.
    backend.Deactivate();
    EXPECT_EQ(frames->BackendCount(), 0u);
    log.log.clear();
    Frame();
    EXPECT_TRUE(log.log.empty());
    backend.RemoveFrameListener(&log);
    backend.RemoveViewPassListener(&log);
}

// The render system's surface materials take the frame once, however many backends are active:
// their fills are scheduled once the backends wrote the view classes and end in the frame's own
// end, so the views draw them from unmapped buffers.
// The render objects cull and fill for the camera views alone; the opaque surfaces also join the
// depth pre-pass over a camera's context (culled by the context's bit), never a highlight view.
TEST_F(RenderSceneFramesRecording, TheSurfacesDrawIntoTheCameraViewsAndTheirDepthPrePasses)
{
    fRenderPipeline* pipeline = system->Pipeline();
    fRenderPassTable* passes = pipeline->GetPassTable();
    fRenderViewContext camera(pipeline->GetContextRegistry());
    fRenderView own(pipeline, pipeline->Settings().rendererCapacity, &camera, passes->mainPass);
    own.viewFlags = 1;
    fRenderView prePass(pipeline, pipeline->Settings().rendererCapacity, &camera,
                        passes->BuiltInPass(fRenderPassTable::kDepthPass));
    fRenderView highlight(pipeline, pipeline->Settings().rendererCapacity, &camera,
                          passes->BuiltInPass(fRenderPassTable::kHighlightPass));
    fRenderView* list[3] = {&own, &prePass, &highlight};
    const fRenderFrameViews frame{list, 3, camera.Bit()};
    SceneViewInfo views[3];
    SceneViewDrawLists lists[3];
    ASSERT_EQ(RenderSceneFrames::DescribeViews(frame, views, lists, 3), 3u);
    ExtrusionViewInfo drawn[3];
    ASSERT_EQ(RenderSceneFrames::SceneDrawViews(views, 3, drawn), 1u);
    EXPECT_EQ(drawn[0].view, &own);
    ASSERT_EQ(RenderSceneFrames::SurfaceDrawViews(views, 3, drawn), 2u);
    EXPECT_EQ(drawn[0].view, &own);
    EXPECT_EQ(drawn[1].view, &prePass);
    EXPECT_EQ(drawn[1].bit, camera.Bit());
    EXPECT_EQ(drawn[1].volume, &camera.cullVolume);
}

// A sun's cascade views reach the surfaces with their caster volumes: each cascade draws the
// surfaces that can shadow its slice and no other. A mesh on the ground 16 m ahead of the camera is
// drawn by the cascade of the 5 to 20 m slice, one 400 m beside the view by no cascade; the batch's
// draws into the second cascade are that one mesh's triangle.
TEST_F(RenderSceneFramesRecording, EachShadowCascadeDrawsTheSurfacesItsCasterVolumeHoldsAndNoOther)
{
    fRenderPipeline* pipeline = system->Pipeline();
    fRenderViewContext viewSet(pipeline->GetContextRegistry());
    // Looking along +z from 10 m up, tilted 20 degrees down; the sun falls steeply from +x.
    const float tilt = 0.349f;
    for (frCamera& c : viewSet.cameras)
    {
        c.Transform.row[0] = fVector4(1.0f, 0.0f, 0.0f, 0.0f);
        c.Transform.row[1] = fVector4(0.0f, std::cos(tilt), std::sin(tilt), 0.0f);
        c.Transform.row[2] = fVector4(0.0f, -std::sin(tilt), std::cos(tilt), 0.0f);
        c.Transform.row[3] = fVector4(0.0f, 10.0f, 0.0f, 1.0f);
        c.ZNear = 0.5f;
        c.ZFar = 300.0f;
        c.FOVY = 0.9f;
        c.AspectRatio = 16.0f / 9.0f;
        c.DirtyFlags = frCamera::DirtyAll;
    }
    fRenderDirectionalLight light;
    light.direction[0] = -0.5f, light.direction[1] = -0.85f, light.direction[2] = 0.16f;
    fRenderShadowCascades block;
    DirectionalShadowSetup setup;
    setup.pipeline = pipeline;
    setup.cameraSet = &viewSet;
    setup.light = &light;
    setup.cascades = &block;
    fRenderDirectionalShadowNode node(setup);
    ASSERT_EQ(node.CascadeCount(), 4u);
    node.OnFrameSetup();

    fRenderView* list[4];
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_NE(list[i] = node.CascadeView(i), nullptr);
    const fRenderFrameViews frame{list, 4, 0};
    SceneViewInfo views[4];
    SceneViewDrawLists lists[4];
    ASSERT_EQ(RenderSceneFrames::DescribeViews(frame, views, lists, 4), 4u);
    ExtrusionViewInfo drawn[4];
    ASSERT_EQ(RenderSceneFrames::SurfaceDrawViews(views, 4, drawn), 4u) << "every cascade takes the surfaces";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(drawn[i].volume, &list[i]->Context()->cullVolume) << i;

    std::array<uint32_t, 514> classes;
    classes.fill(~0u);
    SurfaceMaterialDesc desc;
    desc.device = device;
    desc.viewMaskTable = classes.data();
    ExtrusionRef<SurfaceMaterial> material(new SurfaceMaterial(desc));
    const ResourceReference ground("ground.FragmentMaterial", 11);
    ExtrusionRef<SurfaceGroup> group = material->CreateGroup(nullptr);
    // The mesh on the ground ahead, then the one beside the view: a batch fills the meshes of one
    // view mask in the reverse of its order, so the second would lead the buffers were it kept.
    const float centres[2][3] = {{0.0f, 0.0f, 15.6f}, {400.0f, 0.0f, 15.6f}};
    ExtrusionRef<SurfaceMesh> meshes[2];
    for (int m = 0; m < 2; ++m)
    {
        meshes[m] = material->CreateSurfaceMesh(ground, group.Get(), SurfaceVertexFormat{nullptr, 12});
        const float* c = centres[m];
        const float vertices[9] = {c[0] - 0.5f, c[1], c[2] - 0.5f, c[0] + 0.5f, c[1], c[2] - 0.5f, c[0], c[1], c[2] + 0.5f};
        const uint16_t indices[3] = {0, 1, 2};
        meshes[m]->SetVertices(vertices, 3);
        meshes[m]->SetIndices(indices, 3);
        meshes[m]->SetBounds(fVector4(c[0] - 0.5f, c[1], c[2] - 0.5f, 0.0f), fVector4(c[0] + 0.5f, c[1] + 0.1f, c[2] + 0.5f, 0.0f));
        material->AddSurface(group.Get(), meshes[m].Get());
    }
    material->ScheduleCullAndFill(drawn, 4);
    material->EndFrame();
    SurfaceBatch* batch = meshes[0]->Batch();
    ASSERT_EQ(batch, meshes[1]->Batch());
    uint32_t indices = 0, seen = 0;
    for (const SurfaceDrawRange& range : batch->Ranges())
    {
        indices += range.indexCount;
        seen |= range.viewMask;
    }
    EXPECT_EQ(indices, 3u) << "only the mesh on the ground ahead was filled: no cascade holds the other";
    EXPECT_NE(seen & drawn[1].bit, 0u) << "the 5 to 20 m cascade holds the mesh under its slice";
    EXPECT_EQ(batch->Draw(nullptr, drawn[1].bit), 1u);
    // The cascade's one draw is the ground mesh's triangle: its vertices lead the filled buffer.
    const float* filled = static_cast<const float*>(batch->VertexBuffer()->Lock(3));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled[0], centres[0][0] - 0.5f);
    EXPECT_EQ(filled[2], centres[0][2] - 0.5f);
    batch->VertexBuffer()->Unlock();

    for (ExtrusionRef<SurfaceMesh>& mesh : meshes)
    {
        material->RemoveSurface(group.Get(), mesh.Get());
        mesh.Reset();
    }
    group.Reset();
    SurfaceMaterial::DetachAndRelease(material);
    RenderObjectFrame::Cleanup();
}

TEST_F(RenderSceneFramesRecording, TheRenderObjectsTakeTheRenderSystemsFrameAndEndItBeforeTheDraws)
{
    RenderSceneFrames* frames = system->ScenePipeline();
    fRenderPipeline* pipeline = system->Pipeline();
    fRenderViewContext camera(pipeline->GetContextRegistry());
    camera.cullVolume.planeCount = 0;  // sees everything
    AddView(&camera, 1, 0);
    SceneGraphBackend first, second;
    for (SceneGraphBackend* b : {&first, &second})
    {
        b->AttachRenderer(nullptr, frames, nullptr);
        b->Activate();
    }
    SurfaceMaterialDesc desc;
    desc.device = device;
    desc.viewMaskTable = frames->ViewClassTable();
    ExtrusionRef<SurfaceMaterial> material(new SurfaceMaterial(desc));
    const ResourceReference grass("grass.FragmentMaterial", 11);
    ExtrusionRef<SurfaceGroup> group = material->CreateGroup(nullptr);
    ExtrusionRef<SurfaceMesh> mesh = material->CreateSurfaceMesh(grass, group.Get(), SurfaceVertexFormat{nullptr, 12});
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    mesh->SetVertices(vertices, 3);
    mesh->SetIndices(indices, 3);
    mesh->SetBounds(fVector4(0, 0, 0, 0), fVector4(1, 1, 0, 0));
    material->AddSurface(group.Get(), mesh.Get());
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        SurfaceBatch* batch = mesh->Batch();
        EXPECT_FALSE(batch->TaskPending()) << "the frame's end finished the fill";
        ASSERT_EQ(batch->Ranges().Count(), 1u);
        EXPECT_EQ(batch->Ranges()[0].viewMask, camera.Bit());
        EXPECT_EQ(RenderObjectFrame::LastFrameTotals().surfaceRanges, 1u);
    }
    material->RemoveSurface(group.Get(), mesh.Get());
    mesh.Reset();
    group.Reset();
    SurfaceMaterial::DetachAndRelease(material);
    RenderObjectFrame::Cleanup();
    for (SceneGraphBackend* b : {&first, &second})
        b->Deactivate();
    DetachViews();
}

// A backend still active when the render system goes keeps no pointer to its frame list: its
// later deactivation touches nothing freed (AddressSanitizer).
TEST_F(RenderSceneFramesRecording, ABackendActiveAtTheRenderSystemsEndLosesItsFrameList)
{
    SceneGraphBackend backend;
    backend.AttachRenderer(nullptr, system->ScenePipeline(), nullptr);
    backend.Activate();
    EXPECT_TRUE(backend.HasScenePipeline());
    system.reset();
    EXPECT_FALSE(backend.HasScenePipeline());
    EXPECT_EQ(backend.ViewClassTable(), nullptr);
    backend.Deactivate();
}
