// Environment capture points on the simulation side and their render handler: probes in the
// cube-map pass node, and the capture views and targets built between Enable and Disable.
#include "render/views/system/EnvironmentCaptureComponentManager.h"

#include "render/views/CameraRenderPayload.h"
#include "render/views/RenderComponentRows.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/MainView.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "render/views/system/SceneLightingSystem.h"

#include <new>

namespace
{
// Bit of a row's transform flags; OnTransforms passes over rows in which it is clear, so flags
// 0x41 are taken and 0x01 are not.
constexpr uint8_t kCaptureRowMoved = 0x40;
constexpr int32_t kCaptureColourFormat = 21;  // R11G11B10f
// How many scene pass indices Enable asks each view for; an index for which the view returns null
// is skipped.
constexpr uint32_t kCaptureScenePasses = 4;

void CaptureRemoveBinder(fArray<fShaderParameterBinder*>& list, fShaderParameterBinder* binder)
{
    // Runs from the end so that an erase moves only entries already looked at; a binder listed
    // twice is removed twice.
    for (uint64_t i = list.Count(); i-- > 0;)
        if (list[i] == binder)
            list.Erase(i);
}
}  // namespace

EnvironmentCaptureComponentManager::EnvironmentCaptureComponentManager()
    : ComponentManagerBase(fStringA("EnvironmentCapture"))
{
}

EnvironmentCaptureComponentManager::~EnvironmentCaptureComponentManager() { Shutdown(); }

void EnvironmentCaptureComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*) {}

// Forgets only the table. The rows stay, so a later AttachRender is accepted again and queues them
// all anew.
void EnvironmentCaptureComponentManager::Shutdown() { m_table = nullptr; }

// Captures added before this call exist only as rows; the loop at the end queues a record for each
// of them. From then on AddComponentsToEntities queues its own.
void EnvironmentCaptureComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    // The first table stays in use until Shutdown clears it; a second attach would otherwise queue
    // every row twice.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    // The kind must be known before the loop below, because JoinRenderSide tags each queued record
    // with it.
    m_kind = backend->RegisterHandler(new EnvironmentCaptureRenderHandler(backend), "EnvironmentCapture");
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
        JoinRenderSide(m_rows.Entity(i), m_rows.At(i));
}

// Constructs the record directly in the storage the table's queue hands out. ApplyAdditions later
// reads it back through its byte offset, so both sides must agree on the CubeCaptureProbePayload
// layout. Needs m_table and m_kind set.
void EnvironmentCaptureComponentManager::JoinRenderSide(EntityID entity, uint8_t drivesGlobal)
{
    // Value initialisation also zeroes the reserved bytes, so the queued record holds no leftover
    // memory.
    CubeCaptureProbePayload payload{};
    payload.source = nullptr;
    payload.drivesGlobalCapture = drivesGlobal;
    ::new (m_table->QueueAddition(entity, m_kind, sizeof(CubeCaptureProbePayload), 8)) CubeCaptureProbePayload(payload);
}

// Keeps one row per entity and, once a render side is attached, queues the render record too. No
// entry is refused: the error string is left alone and the result is true even for an empty batch.
bool EnvironmentCaptureComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
    {
        const uint8_t drives = static_cast<const EnvironmentCaptureSpec*>(r.spec)->drivesGlobalCapture;
        m_rows.Set(r.entity, drives);
        if (m_table)
            JoinRenderSide(r.entity, drives);
    }
    return true;
}

void EnvironmentCaptureComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    RemoveRenderComponentRows(m_rows, m_table, m_kind, entities);
}

// Fills the fixed settings of a capture view. Width and height are both the given size, which is
// what makes the aspect ratio of 1 right: 256 gives a 256 by 256 view. The depth range and field
// of view are only the view's initial ones, as each face brings its own camera, a quarter turn
// wide, through the pass.
CameraRenderPayload EnvironmentCaptureRenderHandler::CaptureViewPayload(uint32_t size)
{
    CameraRenderPayload p;
    p.viewportMin[0] = p.viewportMin[1] = -1.0f;
    p.viewportMax[0] = p.viewportMax[1] = 1.0f;
    p.zNear = 1.0f;
    p.zFar = 100.0f;
    p.zBias = 0.0f;
    p.aspectRatio = 1.0f;
    p.fieldOfViewY = 1.0471976f;
    p.lightingComplexity = 0;
    p.viewFlag = 0;
    p.viewOption = 1;
    p.fixedSize = 1;
    p.useDepthPrePass = 1;
    p.reducedQuality = 1;
    p.useAtmospherics = 1;
    p.volumeAtmosphericsQuality = 0;
    p.atmosphericsOptionA = 1;
    p.atmosphericsOptionB = 0;
    p.atmosphericsOptionC = 1;
    p.atmosphericsOptionD = 4;
    p.width = int32_t(size);
    p.height = int32_t(size);
    p.colourFormat = kCaptureColourFormat;
    p.multisampleLevel = 0;
    p.modelLodBias = 8;
    return p;
}

EnvironmentCaptureRenderHandler::~EnvironmentCaptureRenderHandler()
{
    m_link.Leave();
    // After an earlier OnRendererDetach m_attached is false, so the listeners are not removed a
    // second time.
    if (m_attached && m_backend)
        OnRendererDetach(*m_backend);
}

// Resolves the chain from lighting to render system to cube-map node. Any link may come out null,
// which leaves m_node null; the handler still attaches, and the methods that need the node test
// for it.
void EnvironmentCaptureRenderHandler::OnRendererAttach(SceneGraphBackend& backend, void*, void*)
{
    if (m_attached)
        return;
    m_backend = &backend;
    m_viewSystem = dynamic_cast<SceneGraphViewSystem*>(backend.GetSubSystem(SceneGraphBackend::kViews));
    m_lighting = dynamic_cast<SceneLightingSystem*>(backend.GetSubSystem(SceneGraphBackend::kLighting));
    m_renderSystem = m_lighting ? m_lighting->GetRenderSystem() : nullptr;
    m_node = m_renderSystem ? dynamic_cast<CubeMapPassNode*>(m_renderSystem->CubeMapPassNode()) : nullptr;
    backend.AddFrameListener(this);
    backend.AddTransformListener(this);
    m_attached = true;
}

// The listeners go first, so that no frame or transform callback reaches the handler while its
// probes are being destroyed.
void EnvironmentCaptureRenderHandler::OnRendererDetach(SceneGraphBackend& backend)
{
    if (!m_attached)
        return;
    backend.RemoveFrameListener(this);
    backend.RemoveTransformListener(this);
    DestroyProbes();
    m_attached = false;
}

// The node deletes the targets, so the list, the handles and the map, which all refer to the same
// probes, are emptied together. The two targets made by Enable are not touched.
void EnvironmentCaptureRenderHandler::DestroyProbes()
{
    for (CubeCaptureTarget* p : m_probes)
        if (m_node)
            m_node->DestroyTarget(p);
    m_probes.Clear();
    m_probeHandles.Clear();
    m_probeMap.Clear();
    Publish();
}

// Called after each change to the views or probes. The two counts are stored separately and
// relaxed: another thread may see one new and one old value, and must not infer from them that any
// other data is ready.
void EnvironmentCaptureRenderHandler::Publish()
{
    m_publishedViews.store(uint32_t(m_views.Count()), std::memory_order_relaxed);
    m_publishedProbes.store(uint32_t(m_probes.Count()), std::memory_order_relaxed);
}

void EnvironmentCaptureRenderHandler::OnWorldActivated(SceneGraphBackend&) { m_link.Join(m_renderSystem, this, this); }

void EnvironmentCaptureRenderHandler::OnWorldDeactivated(SceneGraphBackend&) { m_link.Leave(); }

CubeCaptureTarget* EnvironmentCaptureRenderHandler::FindProbe(uint32_t handle) const
{
    CubeCaptureTarget* const* p = m_probeMap.Find(handle);
    return p ? *p : nullptr;
}

void EnvironmentCaptureRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload,
                                                     uint64_t count)
{
    // Without a node no handle is recorded, and ApplyRemovals later passes over such handles
    // because the map does not know them.
    if (!m_node)
        return;
    for (uint64_t i = 0; i < count; ++i)
    {
        if (m_probeMap.Contains(handles[i]))
            continue;
        const auto& record = *reinterpret_cast<const CubeCaptureProbePayload*>(payload.Data() + offsets[i]);
        CubeCaptureTarget* probe = m_node->CreateProbe(record);
        // A failed probe is entered nowhere, which keeps m_probes and m_probeHandles the same
        // length and in the same order.
        if (!probe)
            continue;
        m_probeMap.Insert(handles[i], probe);
        m_probes.PushBack(probe);
        m_probeHandles.PushBack(handles[i]);
    }
    Publish();
}

void EnvironmentCaptureRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        CubeCaptureTarget* const* found = m_probeMap.Find(handles[i]);
        if (!found)
            continue;
        CubeCaptureTarget* probe = *found;
        // The two arrays stay parallel: a probe goes with its handle.
        for (uint64_t j = m_probeHandles.Count(); j-- > 0;)
            if (m_probeHandles[j] == handles[i] || m_probes[j] == probe)
            {
                m_probeHandles.Erase(j);
                m_probes.Erase(j);
            }
        // DestroyTarget deletes the probe, so it has already left the parallel arrays that
        // OnTransforms walks.
        if (m_node)
            m_node->DestroyTarget(probe);
        m_probeMap.Erase(handles[i]);
    }
    Publish();
}

// Builds in dependent order: views with their passes, then frame graphs and face textures, then
// the targets, and last the world's binders. If a prerequisite is missing it returns with m_built
// still false, so a later call can try again.
void EnvironmentCaptureRenderHandler::Enable()
{
    if (m_built || !m_node || !m_renderSystem || !m_lighting || !m_renderSystem->Pipeline())
        return;
    fTextureParameterBinder* diffuse = m_lighting->DiffuseMapBinder();
    fTextureParameterBinder* specular = m_lighting->SpecularMapBinder();
    if (!diffuse || !specular)
        return;
    MainViewContext context;
    context.pipeline = m_renderSystem->Pipeline();
    context.device = context.pipeline->Device();
    context.effects = m_renderSystem->EffectNodeFactory();
    context.parent = m_node;
    context.renderSystem = m_renderSystem;
    context.backend = m_backend;
    const CameraRenderPayload payload = CaptureViewPayload(m_node->CaptureSize());
    for (uint32_t i = 0; i < m_node->ViewCount(); ++i)
    {
        auto* view = new (std::nothrow) MainView(context, payload, nullptr, nullptr);
        if (!view)
            break;
        CubeFacePass* pass = m_node->CreateCubeFacePass(view->MainRenderView(), view->RootNode(), *diffuse, *specular);
        if (!pass)
        {
            // This view is not in m_views yet, so Disable would never reach it. Views built before
            // it are kept: with two wanted and the second failing, the captures run with one.
            delete view;
            break;
        }
        // From here to the push of the pass nothing leaves the loop, so m_views and m_passes pair
        // up by index, as the loop below and Disable rely on.
        m_views.PushBack(view);
        // The faces draw the sky through the view's own sky image and composite: the sky's capture
        // (no source) draws the image, the scene's capture watches its environment entry, which
        // holds the sky's cube, and draws that behind the scene.
        view->MainRenderView()->SetFlagBits(fRenderNode::kCaptureView);
        view->effectLevel = m_node->Level();
        view->SetEffectLevel(m_node->Level());
        m_passes.PushBack(pass);
        // The pass keeps a pointer into the view, so the view must outlive its pass; Disable
        // removes the pass before deleting the view.
        pass->SetCamera(&view->camera);
        // Nodes added here run only for a target with a source. The first target has none, so its
        // faces go without the scene passes and the pre-pass; the second has the first as source
        // and runs them.
        for (uint32_t s = 0; s < kCaptureScenePasses; ++s)
            if (fRenderPassNode* scene = view->ScenePass(s))
                pass->AddNode(scene);
        if (fRenderPassNode* prePass = view->PrePassNode())
            pass->AddNode(prePass);
    }
    for (uint64_t i = 0; i < m_views.Count(); ++i)
    {
        MainView* view = m_views[i];
        if (!view->active)
        {
            view->active = 1;
            uint32_t w = 0, h = 0;
            view->GetOutputSize(&w, &h);
            view->BuildFrameGraph(w, h);
        }
        // Asked for once the frame graph has been built; a view without a colour texture clears
        // the pass's texture.
        fRenderTexture* colour = view->ViewColourTexture();
        m_passes[i]->SetTexture(colour ? colour->Texture() : nullptr);
        m_passes[i]->Start();
    }
    const CubeCaptureDescription& description = m_node->CaptureDescription();
    // The first target must exist before the second, which takes it as its source.
    m_targets[0] = m_node->CreateTarget(description, m_node->CaptureSize(), nullptr, 0);
    m_targets[1] = m_node->CreateTarget(description, m_node->CaptureSize(), m_targets[0], 0);
    // The sky's capture first, then the scene's lit by it; a face of each a frame.
    if (m_targets[0])
        m_targets[0]->modes[0] = 0, m_targets[0]->modes[1] = 1, m_targets[0]->priority = 0, m_targets[0]->facesPerFrame = 1;
    if (m_targets[1])
        m_targets[1]->modes[0] = 1, m_targets[1]->modes[1] = 1, m_targets[1]->priority = 1, m_targets[1]->facesPerFrame = 1;
    // The views draw their faces now, so the node copies and filters them.
    m_node->facesRendered = !m_views.IsEmpty();
    // Makes both targets due at the next FrameUpdate, whatever m_frame has reached since an
    // earlier build.
    m_lastRequest[0] = m_lastRequest[1] = kNeverRequested;
    // The binders point at texture members inside the targets, so they must be emptied before the
    // targets are destroyed.
    diffuse->texture = m_targets[0] ? &m_targets[0]->texture : nullptr;
    specular->texture = m_targets[1] ? &m_targets[1]->texture : nullptr;
    m_built = true;
    Publish();
}

void EnvironmentCaptureRenderHandler::Disable()
{
    if (!m_built)
        return;
    for (uint64_t i = 0; i < m_views.Count(); ++i)
    {
        MainView* view = m_views[i];
        CubeFacePass* pass = m_passes[i];
        // The pass owns these binders while the view's list holds plain pointers, so they leave
        // the list before the pass is removed.
        for (uint32_t b = 0; b < 2; ++b)
            CaptureRemoveBinder(view->MainRenderView()->shaderBinders, pass->Binder(b));
        pass->ClearBinderTextures();
        pass->SetTexture(nullptr);
        m_node->RemovePass(pass);
        if (view->active)
        {
            view->ReleaseFrameGraph();
            view->active = 0;
        }
        delete view;
    }
    m_views.Clear();
    m_passes.Clear();
    m_node->facesRendered = false;
    if (m_lighting)
        for (fTextureParameterBinder* b : {m_lighting->DiffuseMapBinder(), m_lighting->SpecularMapBinder()})
            if (b)
                b->texture = nullptr;
    // The reverse of creation: the second target has the first as its source.
    m_node->DestroyTarget(m_targets[1]);
    m_node->DestroyTarget(m_targets[0]);
    m_targets[0] = m_targets[1] = nullptr;
    m_built = false;
    Publish();
}

void EnvironmentCaptureRenderHandler::SetLevel(uint32_t level)
{
    // Levels 0 and 1 both give 0, and 3 gives 2; the test keeps 0 from becoming -1.
    const int32_t own = level == 0 ? 0 : int32_t(level) - 1;
    for (MainView* view : m_views)
    {
        view->effectLevel = own;
        view->SetEffectLevel(own);
    }
}

void EnvironmentCaptureRenderHandler::FrameSetUp(float, float)
{
    // With a scene pipeline OnFrameSetUp runs the step. Running both would advance m_frame twice a
    // frame and halve the recapture interval.
    if (m_backend && !m_backend->HasScenePipeline())
        FrameUpdate();
}

bool EnvironmentCaptureRenderHandler::CaptureDue(const CubeCaptureTarget& target, uint64_t lastRequest, uint64_t frame)
{
    // Comes before the movement test: a target that moves during its capture is not queued again
    // now, but its position still differs from the latched one afterwards, which makes it due
    // then.
    if (target.updateRequested)
        return false;
    // The never-requested value needs its own test, since the unsigned subtraction would wrap:
    // frame 1 minus it is 2, far below the limit. A target requested at frame 100 that stays put
    // is due at 3700.
    if (lastRequest == kNeverRequested || frame - lastRequest >= kRecaptureFrames)
        return true;
    // Moved since its last capture latched the position.
    for (int k = 0; k < 3; ++k)
        if (target.position[k] != target.capturePosition[k])
            return true;
    return false;
}

void EnvironmentCaptureRenderHandler::FrameUpdate()
{
    // A capture draws two more scene views a frame for six frames: a target is captured again
    // when it moved or once its last capture is old, not every frame.
    ++m_frame;
    for (uint32_t i = 0; i < 2; ++i)
        if (CubeCaptureTarget* t = m_targets[i]; t && m_node && CaptureDue(*t, m_lastRequest[i], m_frame))
        {
            m_node->RequestUpdate(t);
            m_lastRequest[i] = m_frame;
        }
    // The views draw only while a capture is queued or running: between captures their targets
    // are kept as they are, not aged out and made again at the next capture (which grew the
    // resident set by megabytes a capture on the software driver).
    bool capturing = false;
    // Evaluated after the requests, so that a target they mark already counts in this frame.
    for (const CubeCaptureTarget* t : m_targets)
        capturing = capturing || (t && t->updateRequested);
    if (capturing)
        for (MainView* view : m_views)
            view->UpkeepTargets();
}

// Carries moved render objects' positions to their probes, and from a probe that drives the global
// capture on to both targets, where CaptureDue notices the difference. If several such probes move
// in one call, the last in m_probes wins.
void EnvironmentCaptureRenderHandler::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    const uint64_t handles = m_backend ? m_backend->HandleIndexLength() : 0;
    for (uint64_t i = 0; i < m_probes.Count(); ++i)
    {
        const uint32_t handle = m_probeHandles[i];
        // Bounds the handle before it indexes the row table; without a backend the length is 0 and
        // every probe is skipped.
        if (!handleToRow || handle >= handles)
            continue;
        const int32_t row = handleToRow[handle];
        // A negative row means the handle has no transform, and must be ruled out before the flags
        // are indexed.
        if (row < 0 || !(flags[row] & kCaptureRowMoved))
            continue;
        const fVector3& p = transforms[row].position;
        CubeCaptureTarget* probe = m_probes[i];
        for (int k = 0; k < 4; ++k)
            probe->position[k] = p[k];
        if (!probe->drivesGlobal)
            continue;
        for (CubeCaptureTarget* t : m_targets)
            if (t)
                for (int k = 0; k < 4; ++k)
                    t->position[k] = p[k];
    }
}
