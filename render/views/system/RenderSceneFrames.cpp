// The scene renderer's frame steps handed to the worlds' backends.
#include "render/views/system/RenderSceneFrames.h"

#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderView.h"
#include "render/models/RenderObjectFrame.h"

namespace
{
constexpr uint32_t kSceneFramesCameraViewFlag = 1;     // view flag 0: a camera's own render view
constexpr uint32_t kSceneFramesReducedNodeFlag = 8;    // node flag 8: a capture view
constexpr uint16_t kSceneFramesCaptureBit = 0x100;     // bit 8 of the backends' view flags
constexpr uint32_t kSceneFramesNoSceneDraws = 0x20;    // settings flag: a view that takes no scene draws
constexpr uint32_t kSceneFramesCascadeViewFlags = 0x1E0; // view flags 5-8: a shadow cascade's view
constexpr uint32_t kSceneFramesCastersOnly = 0x40;     // settings flag: a view that draws shadow casters only
} // namespace

RenderSceneFrames::~RenderSceneFrames()
{
    for (SceneGraphBackend* b : m_backends)
        b->LoseScenePipeline(this);
}

void RenderSceneFrames::AddFrameListener(SceneGraphBackend* backend)
{
    if (backend)
        m_backends.PushBack(backend);
}

void RenderSceneFrames::RemoveFrameListener(SceneGraphBackend* backend) { m_backends.RemoveAll(backend); }

void RenderSceneFrames::OnBeginFrame(float deltaTime, float timeScale)
{
    m_viewsGiven = false;
    m_drawnCount = 0;
    for (SceneGraphBackend* b : m_backends)
        b->FrameSetUp(deltaTime, timeScale);
}

void RenderSceneFrames::OnFrameSetup()
{
    RenderObjectFrame::FrameSetup();
    for (SceneGraphBackend* b : m_backends)
        b->FrameSecond();
}

void RenderSceneFrames::OnViewsGathered(const fRenderFrameViews& views)
{
    m_viewCount = DescribeViews(views, m_views, m_drawLists, fRenderPipeline::kMaxFrameViews);
    GiveViews(m_views, m_viewCount);
}

void RenderSceneFrames::OnViewsReady(const fRenderFrameViews&)
{
    for (SceneGraphBackend* b : m_backends)
        b->FrameViewValue(0.0f);
}

void RenderSceneFrames::OnUpdate()
{
    // A frame without views still tells the backends: the class table empties, and the sub-systems
    // see no view (every instance in no view).
    if (!m_viewsGiven)
    {
        m_viewCount = 0;
        GiveViews(nullptr, 0);
        for (SceneGraphBackend* b : m_backends)
            b->FrameViewValue(0.0f);
    }
    for (SceneGraphBackend* b : m_backends)
        b->FrameThird();
    RenderObjectFrame::AfterViews(m_surfaceViews, m_surfaceViewCount);
}

void RenderSceneFrames::OnPresent()
{
    for (SceneGraphBackend* b : m_backends)
        b->FrameEnd();
    RenderObjectFrame::FrameEnd();
}

void RenderSceneFrames::GiveViews(const SceneViewInfo* views, uint32_t count)
{
    m_viewsGiven = true;
    if (m_backends.IsEmpty())
        SceneGraphBackend::BuildViewClassTable(views, count, m_table + 2);
    for (SceneGraphBackend* b : m_backends)
        b->FrameViewsKnown(views, count);
    // The fills read the view classes the backends have just written.
    const uint32_t n = count < fRenderPipeline::kMaxFrameViews ? count : fRenderPipeline::kMaxFrameViews;
    m_drawnCount = SceneDrawViews(views, n, m_drawn);
    m_surfaceViewCount = SurfaceDrawViews(views, n, m_surfaceViews);
    if (m_drawnCount)
        RenderObjectFrame::ViewsKnown(m_drawn, m_drawnCount);
}

namespace
{
uint32_t SceneFramesDrawViews(const SceneViewInfo* views, uint32_t count, ExtrusionViewInfo* out, bool depthPrePasses)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SceneViewInfo& v = views[i];
        const fRenderPass* pass = v.renderView ? v.renderView->Pass() : nullptr;
        const bool prePass = depthPrePasses && pass && (pass->Kind() & fRenderPass::kDepth);
        if (!v.volume || ((v.settingsFlags & kSceneFramesNoSceneDraws) && !prePass))
            continue;
        ExtrusionViewInfo& info = out[n++];
        info.volume = v.volume;
        info.bit = v.viewMask;
        info.view = v.renderView;
        for (int k = 0; k < 3; ++k)
            info.position[k] = v.position[k];
    }
    return n;
}
} // namespace

uint32_t RenderSceneFrames::SceneDrawViews(const SceneViewInfo* views, uint32_t count, ExtrusionViewInfo* out)
{
    return SceneFramesDrawViews(views, count, out, false);
}

uint32_t RenderSceneFrames::SurfaceDrawViews(const SceneViewInfo* views, uint32_t count, ExtrusionViewInfo* out)
{
    return SceneFramesDrawViews(views, count, out, true);
}

uint32_t RenderSceneFrames::DescribeViews(const fRenderFrameViews& views, SceneViewInfo* out, SceneViewDrawLists* lists,
                                          uint32_t capacity)
{
    uint32_t n = 0;
    for (uint64_t i = 0; i < views.count && n < capacity; ++i)
    {
        const fRenderView* view = views.views[i];
        fRenderViewContext* context = view ? view->Context() : nullptr;
        if (!context)
            continue;
        SceneViewInfo& info = out[n];
        const bool camera = (view->viewFlags & kSceneFramesCameraViewFlag) != 0;
        // A cascade's view draws the casters its culling volume holds: its flag names its class.
        const uint32_t cascade = view->viewFlags & kSceneFramesCascadeViewFlags;
        info.flags = uint16_t((view->viewFlags & 0xFFu) | cascade);
        if (camera && (view->Flags() & kSceneFramesReducedNodeFlag))
            info.flags |= kSceneFramesCaptureBit;
        info.settingsFlags = cascade ? kSceneFramesCastersOnly : camera ? 0u : kSceneFramesNoSceneDraws;
        info.viewMask = context->Bit();
        info.volume = &context->cullVolume;
        info.renderView = const_cast<fRenderView*>(view);
        for (int k = 0; k < 3; ++k)
            info.position[k] = context->position[k];
        lists[n].Clear();
        info.drawLists = &lists[n];
        ++n;
    }
    return n;
}
