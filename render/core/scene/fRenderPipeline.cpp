/*
 * Owns the frame's shared parts and drives renderers, listeners and root nodes through it.
 * BeginFrame does setup, view gathering, update and present; BeginRender, ExecuteGraph and
 * EndRender then draw the graph. The begin-render walk may start in either half, and a flag shared
 * by both keeps it to one run until EndRender. BeginRender and EndRender must be paired, since one
 * pushes and the other pops the frame allocators' marks.
 */
#include "render/core/scene/fRenderPipeline.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderer.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dObject.h"
#include "render/views/ThreadSlot.h"

#include <cstring>

namespace
{
constexpr uint64_t kPipelineScratchBytes = 4096;
constexpr uint64_t kOtherSlotAllocatorBytes = 1024;

// A thread without a slot (negative index) is treated as slot 0.
uint32_t PipelineCallerSlot()
{
    const int64_t s = ThreadSlot::GetIndex();
    return s < 0 ? 0u : uint32_t(s);
}
}  // namespace

fRenderViewModeConstants::fRenderViewModeConstants(fRenderPipeline* owner, f3dDevice* device)
    : owner(owner), device(device)
{
    enabled = new fBoolParameterBinder("gViewModeEnabled", 0);
    data = new fBufferParameterBinder("g_viewModeData", nullptr);
    compositeColour = new fFloat4ParameterBinder("g_compositeColour", fBinderFloat4{1.0f, 1.0f, 1.0f, 1.0f});
}

fRenderViewModeConstants::~fRenderViewModeConstants()
{
    // Only entry 1 is released here; the three binders are owned outright and deleted.
    if (objects[1])
        static_cast<f3dObject*>(objects[1])->Release();
    delete compositeColour;
    delete data;
    delete enabled;
}

// Members are initialised in declaration order, not in the order written here, so m_sharedTexture
// must be declared before m_sharedTarget, which is built from it.
fRenderPipeline::fRenderPipeline(const fRenderSettings& settings)
    : m_baseSettings(settings),
      m_scratch(static_cast<uint8_t*>(MemAllocAligned(16, kPipelineScratchBytes))),
      m_globalState(new fRenderGlobalState(this, settings.device, settings.effectPool, settings.path)),
      m_passTable(this, settings.passCapacity),
      m_sharedTexture(new fRenderTexture()),
      m_sharedTarget(new fDepthTargetBinder(m_sharedTexture)),
      m_settings(settings)
{
    m_contexts.owner = this;
    m_contexts.entries.Reserve(16);
    m_views.owner = this;
    m_views.entries.Reserve(16);
    m_renderers.owner = this;
    m_renderers.count = settings.rendererCapacity;
    // A null slot means no renderer there, which is why each loop over the table tests the
    // pointer.
    m_renderers.slots = static_cast<fRenderer**>(MemAllocAligned(16, sizeof(fRenderer*) * (settings.rendererCapacity + 1)));
    std::memset(m_renderers.slots, 0, sizeof(fRenderer*) * (settings.rendererCapacity + 1));
    if (settings.device)
        m_utilities = new fRenderUtilities(settings.device, settings.effectPool);
    // Only the constructing thread's slot gets the full frame allocator size; the other slots get
    // the small one.
    const uint32_t own = PipelineCallerSlot();
    for (uint32_t i = 0; i < kThreadSlots; ++i)
        m_frameAllocators[i] = new fFrameStackAllocator(i == own ? settings.frameAllocatorSize : kOtherSlotAllocatorBytes);
    m_renderContext = new fRenderContext(this, m_globalState, settings.device);
    m_viewMode = new fRenderViewModeConstants(this, settings.device);
}

fRenderPipeline::~fRenderPipeline()
{
    delete m_renderContext;
    // Removing a pass walks the renderer slots and the view contexts, so this must come before the
    // slots are freed at the end. The table's own destructor runs after this body and then finds
    // its built-in pointers null.
    m_passTable.DestroyBuiltIns();
    for (fFrameStackAllocator*& a : m_frameAllocators)
    {
        delete a;
        a = nullptr;
    }
    delete m_viewMode;
    delete m_utilities;
    delete m_globalState;
    MemFree(m_scratch);
    // Frees the entries only: nodes still attached are neither deleted nor sent OnDetached.
    for (fRenderNodeList& list : m_roots)
        list.FreeAll();
    delete m_sharedTarget;
    delete m_sharedTexture;
    MemFree(m_renderers.slots);
}

// Nodes added here come before those of RegisterRootNode in each walk and in the graph.
void fRenderPipeline::AddRootNode(fRenderNode* node)
{
    m_roots[0].PushBack(node);
    node->OnAttached();
}

void fRenderPipeline::RegisterRootNode(fRenderNode* node)
{
    m_roots[1].PushBack(node);
    node->OnAttached();
}

void fRenderPipeline::DetachNode(fRenderNode* node)
{
    // Both lists must be searched. Testing `attached` first below would skip the second Remove; as
    // written, a node in both lists leaves both and gets one OnDetached.
    const bool attached = m_roots[0].Remove(node);
    if (m_roots[1].Remove(node) || attached)
        node->OnDetached();
}

void fRenderPipeline::RemoveFrameListener(fRenderFrameListener* listener)
{
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i] == listener)
        {
            // Erasing shifts the later entries, so the loop ends here; a listener registered twice
            // loses only its first entry.
            m_listeners.Erase(m_listeners.Data() + i, m_listeners.Data() + i + 1);
            return;
        }
}

void fRenderPipeline::RunWalk(fRenderWalk walk)
{
    fRenderNode::WalkList(walk, m_roots[0]);
    fRenderNode::WalkList(walk, m_roots[1]);
}

void fRenderPipeline::BeginFrame(float deltaTime, float timeScale, bool skip)
{
    m_deltaTime = deltaTime;
    m_timeScale = timeScale;
    for (fRenderFrameListener* l : m_listeners)
        l->OnBeginFrame(deltaTime, timeScale);
    // A skipped frame still stores its times and reaches OnBeginFrame, but has no setup, update or
    // present.
    if (skip)
        return;
    FrameSetup();

    // The array and the record live on this stack frame, so listeners may use the record only
    // during their calls.
    fRenderView* gathered[kMaxFrameViews];
    uint64_t count = 0;
    uint32_t bits = 0;
    for (fRenderView* v : m_views.entries)
    {
        // Views past the limit are left out of the record; they stay registered.
        if (count == kMaxFrameViews)
            break;
        // The flag is read after FrameSetup has run BeginFrame on the contexts.
        if (v->Context() && v->Context()->usedThisFrame)
        {
            gathered[count++] = v;
            // Views that share a context add its bit once but count separately: two views on bit 1
            // and one on bit 4 give a count of 3 and bits 5.
            bits |= v->Context()->Bit();
        }
    }
    if (count)
    {
        const fRenderFrameViews record{gathered, count, bits};
        m_viewsGathered += count;
        // Two loops, so that each listener has seen OnViewsGathered before the first OnViewsReady.
        for (fRenderFrameListener* l : m_listeners)
            l->OnViewsGathered(record);
        for (fRenderFrameListener* l : m_listeners)
            l->OnViewsReady(record);
    }
    RunFrameUpdate();
    // The setting only chooses the side of Present; the walk runs once either way.
    if (m_settings.presentWalkBeforePresent == 1)
        RunFramePresent();
    Present();
    if (m_settings.presentWalkBeforePresent != 1)
        RunFramePresent();
    m_inFrame = 0;
}

void fRenderPipeline::FrameSetup()
{
    m_inFrame = 1;
    m_renderEnded = 0;
    for (fRenderFrameListener* l : m_listeners)
        l->OnFrameSetup();
    for (fRenderViewContext* c : m_contexts.entries)
        c->BeginFrame();
    // Skipped when BeginRender already ran this walk and EndRender has not closed it yet.
    if (!m_beginRenderWalkDone)
    {
        RunWalk(fRenderWalk::kBeginRender);
        m_beginRenderWalkDone = 1;
    }
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
            r->FrameSetup();
    RunWalk(fRenderWalk::kFrameSetup);
}

// Renderers go first, then listeners, then nodes, so a node's update can build on both;
// RunFramePresent keeps the same order.
void fRenderPipeline::RunFrameUpdate()
{
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
            r->FrameUpdate(i);
    for (fRenderFrameListener* l : m_listeners)
        l->OnUpdate();
    RunWalk(fRenderWalk::kFrameUpdate);
}

void fRenderPipeline::RunFramePresent()
{
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
            r->FramePresent(i);
    for (fRenderFrameListener* l : m_listeners)
        l->OnPresent();
    RunWalk(fRenderWalk::kPresent);
}

void fRenderPipeline::Present()
{
    // The image the previous frame's graph rendered; the device resizes after it when the
    // window's size changed. A failure is counted.
    ++m_presents;
    // Without a device or swap chain nothing is shown, yet the present is counted. A failure does
    // not stop the frame.
    if (m_settings.device && m_settings.device->SwapChain() && !GpuSucceeded(m_settings.device->Present()))
        ++m_failedPresents;
}

void fRenderPipeline::BeginRender()
{
    // Catches the case where no FrameSetup ran since the last EndRender, for example after a
    // skipped BeginFrame.
    if (!m_beginRenderWalkDone)
    {
        RunWalk(fRenderWalk::kBeginRender);
        m_beginRenderWalkDone = 1;
    }
    // Wrapping goes on to 1, so 0 is never the number of a rendered frame.
    if (++m_frameCounter == 0)
        m_frameCounter = 1;
    ++m_framesRendered;
    // Marks the allocators of all thread slots, so whatever any thread takes from here on goes at
    // the PopMark in EndRender.
    for (fFrameStackAllocator* a : m_frameAllocators)
        a->PushMark();
    // The numbers feed the draw sort keys, so they must be settled before the renderers begin.
    for (uint32_t id = 0; id < m_passTable.Capacity(); ++id)
        if (fRenderPass* p = m_passTable.Slot(id))
            p->Number();
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
        {
            r->needsFrameStart = true;
            r->BeginRender(0, 0);
        }
}

void fRenderPipeline::ExecuteGraph(fRenderPipeline* pipeline)
{
    std::memset(m_scratch, 0, kPipelineScratchBytes);
    m_scratchCounter = 0;
    // Prepares the resources of all enabled nodes, restoring released ones, before the first node
    // executes.
    RunWalk(fRenderWalk::kResources);
    uint32_t value = 0xFFFFFFFFu;
    for (fRenderNodeList& list : m_roots)
        for (fRenderNodeEntry* e = list.head.next; e != &list.head; e = e->next)
        {
            fRenderNode* node = e->node;
            // The same rule as in ExecuteChildren, applied to the roots: a disabled root is
            // skipped with its whole subtree.
            if (node->IsEnabled())
            {
                value = fRenderNode::RunEnabled(node, pipeline, 0, value);
            }
            else
            {
                node->Skip(m_renderContext);
                value = node->ExecuteChildren(pipeline, 0, value, false);
            }
        }
}

// Copies each view's current matrix and position at the end of rendering, so during the next frame
// the previous* fields hold this frame's camera.
void fRenderPipeline::StorePreviousCameras()
{
    for (fRenderView* v : m_views.entries)
    {
        const fMatrix44& view = *v->camera.GetViewMatrix();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                v->previousViewMatrix[i][j] = view.row[i].f[j];
        for (int j = 0; j < 4; ++j)
            v->previousPosition[j] = v->camera.Transform.row[3].f[j];
    }
}

void fRenderPipeline::EndRender()
{
    // Last step that can still use this frame's allocator memory; the marks are popped before
    // EndRender is called on the renderers.
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
            r->EndRenderEarly(i);
    StorePreviousCameras();
    for (fFrameStackAllocator* a : m_frameAllocators)
        a->PopMark();
    for (uint32_t i = 0; i < m_renderers.count; ++i)
        if (fRenderer* r = m_renderers.slots[i])
            r->EndRender();
    // Runs only when a begin-render walk is open, so the two stay paired; clearing the flag lets
    // the next frame begin again.
    if (m_beginRenderWalkDone)
    {
        RunWalk(fRenderWalk::kEndRender);
        m_beginRenderWalkDone = 0;
    }
    if (f3dContext* dc = m_renderContext->DeviceContext())
        dc->UnbindAll();
    m_renderEnded = 1;
}
