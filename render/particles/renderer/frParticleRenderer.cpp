// The particle renderer's frame: instance set, view lists, the two issue tasks and the instance
// buffer. The render issue never reserves past the buffer: a draw record whose total would run
// past the particles counted when the buffer was locked is not drawn this frame.
#include "render/particles/renderer/frParticleRenderer.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fPrefetch.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dStateDescs.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleRenderJob.h"

#include <algorithm>
#include <cstring>
#include <new>

// The particle resources' channel (ParticleResourceType.cpp): one for the whole particle system.
KESTRO_LOG_CHANNEL_EXTERN(g_logParticleResources);

namespace
{
// Engine format indices of the instance elements and the quad's 16-bit indices.
constexpr uint32_t kParticleFloat4 = 1;   // R32G32B32A32 float
constexpr uint32_t kParticleUnorm4 = 74;  // B8G8R8A8 unorm
constexpr uint32_t kParticleUint4 = 33;   // R8G8B8A8 uint
constexpr uint32_t kParticleIndex16 = 49;

// One 112-byte instance per particle, in the order the render job writes it.
const f3dVertexElementDesc kParticleInstanceElements[10] = {
    {kParticleFloat4, "position", 0},      {kParticleFloat4, "sizestretchtexblendalpharef", 0},
    {kParticleUnorm4, "directionvector", 0}, {kParticleUnorm4, "tangentvector", 0},
    {kParticleUnorm4, "colour", 0},        {kParticleUint4, "streamdata", 0},
    {kParticleFloat4, "ratioscalebsb", 0}, {kParticleFloat4, "localrotation", 0},
    {kParticleFloat4, "uvsA", 0},          {kParticleFloat4, "uvsB", 0},
};
const uint16_t kParticleQuadIndices[6] = {0, 1, 2, 1, 2, 3};

// How many draw records ahead the render issue asks for its items' lines.
constexpr uint64_t kPrefetchRecords = 8;

// Render job batches whose tasks start together at the frame's start (at most one a worker).
constexpr uint32_t kHeldFirstBatches = 4;

// View lists whose instances the render issue queues in turn.
constexpr uint32_t kIssueInterleavedLists = 8;

// The task flag word of both issue tasks.
constexpr uint32_t kParticleIssueTaskFlags = 0x10000000u;

// Schedules the task on the counter, or runs it here when there is no task system (a tool or a
// test of the render frame alone).
void ScheduleParticleIssue(TaskRecord& task, TaskCounter& counter)
{
    if (TaskScheduler::Get())
        TaskScheduler::Schedule(&task, &counter);
    else
        task.function(task.userData);
}

// The calling thread's fiber, parked next, is released within about `spinNs`: announced as work
// for the affinity queue the thread serves (the render thread's, or the main thread's when it
// runs the render frame); a worker or a thread outside the task system announces nothing.
void ExpectFrameFiberBack(uint32_t spinNs)
{
    if (!TaskScheduler::Get())
        return;
    if (TaskScheduler::IsAffinityThread(kTaskAffinityRender))
        TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, spinNs);
    else if (TaskScheduler::IsAffinityThread(kTaskAffinityMain))
        TaskScheduler::ExpectAffinityWork(kTaskAffinityMain, spinNs);
}

// The live sprite particles an instance draws, with its children.
// An instance's own sprites: each child of an instance is in the view lists itself.
uint32_t ParticleSpritesOf(ParticleInstanceInterface* instance) { return instance->CountSpriteParticles(0, false); }
} // namespace

std::atomic<uint32_t> frParticleRenderer::s_liveRenderers{0};
std::atomic<int32_t> frParticleRenderer::s_reportSlot{-1};
std::atomic<uint32_t> frParticleRenderer::s_reportViewLists{0};
std::atomic<uint32_t> frParticleRenderer::s_reportStamp{0};
std::atomic<uint32_t> frParticleRenderer::s_reportWritten{0};
std::atomic<uint64_t> frParticleRenderer::s_reportDrawnByViews{0};

frParticleRenderer::frParticleRenderer(fRenderPipeline* pipeline, f3dDevice* device)
    : fRenderer(pipeline), m_device(device), m_pointForces(new EmitterPointForce{})
{
    m_pointForces->next = m_pointForces->previous = m_pointForces;
    m_viewLists.next = m_viewLists.previous = &m_viewLists;
    AnnounceExisting();
    if (m_device)
    {
        m_inputLayout = m_device->GetInputLayout(kParticleInstanceElements, 10, 2);
        m_quadIndices = m_device->CreateBuffer(kParticleIndex16, 6, kf3dBuffer_Index | kf3dBuffer_Immutable, 2, kParticleQuadIndices);
    }
    s_liveRenderers.fetch_add(1, std::memory_order_relaxed);
}

frParticleRenderer::FrameReport frParticleRenderer::LastFrameReport()
{
    return {s_liveRenderers.load(std::memory_order_relaxed), s_reportSlot.load(std::memory_order_relaxed),
            s_reportViewLists.load(std::memory_order_relaxed), s_reportStamp.load(std::memory_order_relaxed),
            s_reportWritten.load(std::memory_order_relaxed), s_reportDrawnByViews.load(std::memory_order_relaxed)};
}

frParticleRenderer::~frParticleRenderer()
{
    if (m_renderJobsInFlight || m_advanceJobsInFlight)
    {
        FramePresent(0);
        EndRenderEarly(0);
    }
    while (m_viewLists.next != &m_viewLists)
        OnViewRemoved(m_viewLists.next->view);
    if (m_instanceBuffer)
        m_instanceBuffer->Release();
    if (m_quadIndices)
        m_quadIndices->Release();
    if (m_inputLayout)
        m_inputLayout->Release();
    for (ParticleInstanceInterface* instance : m_deferredDeletes)
        delete instance;
    ClearPointForces();
    delete m_pointForces;
    s_liveRenderers.fetch_sub(1, std::memory_order_relaxed);
}

void frParticleRenderer::SetGlobalForce(const fVector4& direction, float strength)
{
    m_globalForceDirection = fVector4(direction.f[0], direction.f[1], direction.f[2], 0.0f);
    m_globalForceStrength = strength;
}

fVector4 frParticleRenderer::GlobalForce() const
{
    const float s = m_globalForceStrength;
    return fVector4(m_globalForceDirection.f[0] * s, m_globalForceDirection.f[1] * s, m_globalForceDirection.f[2] * s, 0.0f);
}

void frParticleRenderer::AddPointForce(const fVector4& position, float radius, float range, float strength, float strengthScale)
{
    auto* node = new (std::nothrow) EmitterPointForce{m_pointForces, m_pointForces->previous, position, radius, range, strength, strengthScale};
    if (!node)
        return;
    m_pointForces->previous->next = node;
    m_pointForces->previous = node;
}

void frParticleRenderer::ClearPointForces()
{
    for (EmitterPointForce* node = m_pointForces->next; node != m_pointForces;)
    {
        EmitterPointForce* next = node->next;
        delete node;
        node = next;
    }
    m_pointForces->next = m_pointForces->previous = m_pointForces;
}

uint32_t frParticleRenderer::PointForceCount() const
{
    uint32_t n = 0;
    for (const EmitterPointForce* node = m_pointForces->next; node != m_pointForces; node = node->next)
        ++n;
    return n;
}

const EmitterPointForce* frParticleRenderer::FirstPointForce() const { return m_pointForces->next; }

ParticleViewList* frParticleRenderer::FindViewList(fRenderView* view) const
{
    if (!view)
        return nullptr;
    // Without a table slot (the table was full) the lists are found in the renderer's own list.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount())
        if (auto* list = static_cast<ParticleViewList*>(view->RendererRecords()[m_slot]); list && list->renderer == this)
            return list;
    for (ParticleViewList* l = m_viewLists.next; l != &m_viewLists; l = l->next)
        if (l->view == view)
            return l;
    return nullptr;
}

uint32_t frParticleRenderer::ViewListCount() const
{
    uint32_t n = 0;
    for (const ParticleViewList* l = m_viewLists.next; l != &m_viewLists; l = l->next)
        ++n;
    return n;
}

uint32_t frParticleRenderer::InstanceBufferElements() const { return m_instanceBuffer ? m_instanceBuffer->ElementCount() : 0; }

void frParticleRenderer::OnViewAdded(fRenderView* view)
{
    if (!view || FindViewList(view))
        return;
    auto* list = new ParticleViewList();
    list->renderer = this;
    list->view = view;
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount() && !view->RendererRecords()[m_slot])
        view->RendererRecords()[m_slot] = list;
    list->previous = m_viewLists.previous;
    list->next = &m_viewLists;
    m_viewLists.previous->next = list;
    m_viewLists.previous = list;
}

void frParticleRenderer::OnViewRemoved(fRenderView* view)
{
    ParticleViewList* list = FindViewList(view);
    if (!list)
        return;
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount() && view->RendererRecords()[m_slot] == list)
        view->RendererRecords()[m_slot] = nullptr;
    list->previous->next = list->next;
    list->next->previous = list->previous;
    delete list;
}

void frParticleRenderer::AddInstance(ParticleInstanceInterface* instance)
{
    if (!instance)
        return;
    ParticleInstanceInterface** at = std::lower_bound(m_instances.begin(), m_instances.end(), instance);
    if (at != m_instances.end() && *at == instance)
        return;
    m_instances.Insert(uint64_t(at - m_instances.begin()), instance);
}

void frParticleRenderer::RemoveInstance(ParticleInstanceInterface* instance)
{
    ParticleInstanceInterface** at = std::lower_bound(m_instances.begin(), m_instances.end(), instance);
    if (at != m_instances.end() && *at == instance)
        m_instances.Erase(at, at + 1);
}

void frParticleRenderer::AddToView(fRenderView* view, ParticleInstanceInterface* instance)
{
    if (!view)
    {
        fScopedLock hold(m_viewlessLock);
        m_viewless.PushBack(instance);
        return;
    }
    if (ParticleViewList* list = FindViewList(view))
    {
        list->instances.PushBack(instance);
        ++list->added;
    }
}

void frParticleRenderer::DeferDelete(ParticleInstanceInterface* instance)
{
    if (instance)
        m_deferredDeletes.PushBack(instance);
}

void frParticleRenderer::FrameSetup()
{
    if (!m_viewListsReset)
        ResetViewLists();
    m_frameBegun = true;
    m_viewListsReset = false;
    m_collisionBudget = 0;
    for (ParticleInstanceInterface* instance : m_deferredDeletes)
        delete instance;
    m_deferredDeletes.Clear();
    for (ParticleInstanceInterface* instance : m_instances)
        instance->UpdateMaterials();
}

void frParticleRenderer::EndRender()
{
    // The views have drawn this frame's items by now.
    s_reportDrawnByViews.store(m_particlesDrawn, std::memory_order_relaxed);
    ResetViewLists();
}

void frParticleRenderer::ResetViewLists()
{
    if (m_viewListsReset)
        return;
    m_viewListsReset = true;
    for (ParticleViewList* l = m_viewLists.next; l != &m_viewLists; l = l->next)
    {
        l->instances.Resize(0);
        l->drawItems.Clear();
        l->drawnCounts.Clear();
        l->added = 0;
        l->sorted = l->cursor = nullptr;
    }
    {
        fScopedLock hold(m_viewlessLock);
        m_viewless.Resize(0);
    }
    m_frameStamp = NextStamp(m_frameStamp);
}

void frParticleRenderer::BeginRender(uint64_t, uint64_t)
{
    // The advance steps the instances whose blocks the previous render issue's jobs read; a
    // frame that never reached its end still has its advance issue's record in use.
    TaskScheduler::WaitForCounter(&m_renderIssueCounter);
    TaskScheduler::WaitForCounter(&m_advanceIssueCounter);
    m_advanceIssueTask = TaskRecord{};
    m_advanceIssueTask.function = &frParticleRenderer::DoIssueAdvanceJobs;
    m_advanceIssueTask.userData = this;
    m_advanceIssueTask.name = "frParticleRenderer::DoIssueAdvanceJobs";
    m_advanceIssueTask.flags = kParticleIssueTaskFlags;
    ScheduleParticleIssue(m_advanceIssueTask, m_advanceIssueCounter);
    m_advanceJobsInFlight = true;
}

void frParticleRenderer::DoIssueAdvanceJobs(void* renderer)
{
    auto* self = static_cast<frParticleRenderer*>(renderer);
    for (ParticleInstanceInterface* instance : self->m_instances)
        instance->Advance(self->m_scaledRenderStep);
    // The collision step moves the particles the advances left and writes their hits before the
    // gathers read the bounds; the collision queue takes one producer, this task.
    ParticleJobQueue& collision = ParticleJobQueues::Collision();
    for (ParticleInstanceInterface* instance : self->m_instances)
        instance->QueueCollisionJobs(self->m_scaledRenderStep);
    collision.Flush();
    collision.WaitAll();
    for (ParticleInstanceInterface* instance : self->m_instances)
        instance->QueueGather();
    ParticleJobQueue& advance = ParticleJobQueues::Advance();
    advance.Flush();
    advance.WaitAll();
}

void frParticleRenderer::EndRenderEarly(uint32_t)
{
    TaskScheduler::WaitForCounter(&m_advanceIssueCounter);
    TaskScheduler::WaitForCounter(&m_drainCounter);
    ParticleJobQueues::FinishFrame();
    m_advanceJobsInFlight = false;
}

uint8_t* frParticleRenderer::EnsureInstanceBuffer(uint32_t n)
{
    const uint32_t make = BufferElementsFor(n, InstanceBufferElements());
    if (make != 0 && m_device)
    {
        if (m_instanceBuffer)
            m_instanceBuffer->Release();  // the device releases it once the GPU is done with it
        m_instanceBuffer = m_device->CreateBuffer(0, make, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite, kInstanceBytes, nullptr);
    }
    return m_instanceBuffer ? static_cast<uint8_t*>(m_instanceBuffer->Lock(m_instanceBuffer->ElementCount())) : nullptr;
}

void frParticleRenderer::FrameUpdate(uint32_t)
{
    m_frameBegun = false;
    uint64_t total = 0;
    for (ParticleViewList* l = m_viewLists.next; l != &m_viewLists; l = l->next)
        for (ParticleInstanceInterface* instance : l->instances)
            total += ParticleSpritesOf(instance);
    {
        fScopedLock hold(m_viewlessLock);
        for (ParticleInstanceInterface* instance : m_viewless)
            total += ParticleSpritesOf(instance);
    }
    // More than a 32-bit element count of instances is not drawn at all rather than cut.
    m_reserved = total <= UINT32_MAX - kBufferSlack ? uint32_t(total) : 0;
    if (m_reserved == 0)
        return;
    uint8_t* buffer = EnsureInstanceBuffer(m_reserved);
    if (!buffer)
    {
        fLogWarn(g_logParticleResources, "frParticle", "the particle instance buffer for %u particles could not be made or mapped",
                 m_reserved);
        m_reserved = 0;
        return;
    }
    m_renderJobsInFlight = true;
    m_bufferReady = false;
    if (m_reserved > kBatchCutParticles && TaskScheduler::Get())
        TaskScheduler::ExpectGeneralWorkUntil(TaskSpinClockNs() + kRenderJobsLookNs);
    m_renderIssue = {this, buffer};
    m_renderIssueTask = TaskRecord{};
    m_renderIssueTask.function = &frParticleRenderer::DoIssueRenderJobs;
    m_renderIssueTask.userData = &m_renderIssue;
    m_renderIssueTask.name = "frParticleRenderer::DoIssueRenderJobs";
    m_renderIssueTask.flags = kParticleIssueTaskFlags;
    ScheduleParticleIssue(m_renderIssueTask, m_renderIssueCounter);
}

void frParticleRenderer::ReadRenderJobSource(ParticleInstanceInterface* instance, RenderJobSource& out)
{
    // Field by field into the caller's record, which the jobs' fields are then read from one by
    // one (a returned copy would be moved in wide loads its narrower stores cannot forward to).
    const ParticleEffectDef* effect = instance->Effect();
    out.streams = instance->Streams();
    out.frames = instance->TextureFrames();
    out.frameCount = effect && out.frames ? uint32_t(effect->directory.frameCount) : 0u;
    out.uniformScale = instance->UniformScale();
    out.localSpace = instance->LocalSpace();
    out.rotation = instance->Rotation();
}

void frParticleRenderer::QueueRenderJob(const RenderJobSource& source, const ParticleDrawRecord& r, const float* c,
                                        uint8_t* destination, ParticleDrawItem& item)
{
    ParticleJobQueue& queue = ParticleJobQueues::Render();
    auto* job = static_cast<ParticleRenderJob*>(queue.Allocate());
    if (!job)
        return;
    // The seed: the record's bounds centre, which a record whose particles all lie farther keeps.
    float rc[3];
    for (int i = 0; i < 3; ++i)
        rc[i] = (r.boundsMin[i] + r.boundsMax[i]) * 0.5f;
    item.nearest = {rc[0], rc[1], rc[2],
                    (rc[0] - c[0]) * (rc[0] - c[0]) + (rc[1] - c[1]) * (rc[1] - c[1]) + (rc[2] - c[2]) * (rc[2] - c[2])};
    // Each field stored straight into the item: a copy built on the stack first is read back in
    // wide loads that its narrower stores cannot forward to, and each such load waits for them.
    job->streams = source.streams;
    job->destination = destination;
    job->frames = source.frames;
    job->frameCount = source.frameCount;
    job->particleTotal = r.particleTotal;
    job->camera[0] = c[0];
    job->camera[1] = c[1];
    job->camera[2] = c[2];
    job->uniformScale = source.uniformScale;
    job->localSpace = source.localSpace ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        job->rotation[i] = source.rotation[i];
    job->record = &r;
    job->nearest = &item.nearest;
    job->drawn = item.drawn;
    queue.Commit();
    ++m_renderJobsQueued;
}

bool frParticleRenderer::PrepareIssueList(ParticleViewList& l, uint32_t& b, IssueList& out) const
{
    // Jobs point into the items and their counts: both arrays are sized before any is queued.
    uint64_t records = 0, entries = 0;
    const uint32_t start = b;
    for (ParticleInstanceInterface* instance : l.instances)
    {
        const uint32_t count = instance->DrawRecordCount();
        const ParticleDrawRecord* all = count ? instance->DrawRecords() : nullptr;
        records += count;
        const bool drawn = count && ParticleSpritesOf(instance) != 0;
        for (uint32_t j = 0; j < count; ++j)
        {
            entries += all[j].entryCount;
            // The fit test the queueing applies (IssueInstance), in the same order: the list's
            // span ends where its queueing will.
            const uint32_t t = all[j].particleTotal;
            if (drawn && t != 0 && t <= m_reserved - b)
                b += t;
        }
    }
    if (!l.drawItems.Reserve(l.drawItems.Count() + records) || !l.drawnCounts.Reserve(l.drawnCounts.Count() + entries))
    {
        b = start;
        return false;
    }
    out.list = &l;
    out.next = start;
    for (int i = 0; i < 3; ++i)
        out.camera[i] = l.view ? l.view->camera.Transform.row[3][i] : 0.0f;
    return true;
}

uint32_t frParticleRenderer::IssueInstance(IssueList& at, ParticleInstanceInterface* instance, uint8_t* buffer)
{
    if (ParticleSpritesOf(instance) == 0)
        return 0;
    ParticleViewList& l = *at.list;
    const uint32_t count = instance->DrawRecordCount();
    const ParticleDrawRecord* all = count ? instance->DrawRecords() : nullptr;
    bool sourced = false;
    RenderJobSource source;
    uint32_t queued = 0;
    for (uint32_t j = 0; j < count; ++j)
    {
        const ParticleDrawRecord& record = all[j];
        const uint32_t t = record.particleTotal;
        if (t == 0 || t > m_reserved - at.next)
            continue;
        if (!sourced)
        {
            ReadRenderJobSource(instance, source);
            sourced = true;
        }
        const uint64_t firstCount = l.drawnCounts.Count();
        l.drawnCounts.Resize(firstCount + record.entryCount);
        // The last frame's jobs wrote into these arrays' lines: the item and the counts a few
        // records on are asked for owned now.
        const uint64_t aheadItem = l.drawItems.Count() + kPrefetchRecords;
        if (aheadItem + 1 < l.drawItems.Capacity())
        {
            fPrefetchLineForWrite(l.drawItems.Data() + aheadItem);
            fPrefetchLineForWrite(reinterpret_cast<const uint8_t*>(l.drawItems.Data() + aheadItem + 1) - 1);
        }
        if (firstCount + 4 * kPrefetchRecords < l.drawnCounts.Capacity())
            fPrefetchLineForWrite(l.drawnCounts.Data() + firstCount + 4 * kPrefetchRecords);
        // Made in place, as the job item is (QueueRenderJob).
        ParticleDrawItem& item = l.drawItems.EmplaceBack();
        item.instance = instance;
        item.firstParticle = at.next;
        item.count = t;
        item.drawRecord = j;
        item.drawn = l.drawnCounts.Data() + firstCount;
        QueueRenderJob(source, record, at.camera, buffer + size_t(at.next) * kInstanceBytes, item);
        at.next += t;
        queued += t;
    }
    return queued;
}

void frParticleRenderer::DoIssueRenderJobs(void* issue)
{
    const RenderIssue& is = *static_cast<const RenderIssue*>(issue);
    frParticleRenderer* self = is.renderer;
    ParticleJobQueue& queue = ParticleJobQueues::Render();
    // The workers are idle when the issue starts: the first batches start together.
    if (TaskScheduler::Get())
        queue.HoldTasks(std::min(TaskScheduler::WorkerCount(), kHeldFirstBatches));
    uint32_t b = 0, s = 0;
    for (ParticleViewList* l = self->m_viewLists.next; l != &self->m_viewLists;)
    {
        IssueList group[kIssueInterleavedLists];
        uint32_t n = 0;
        uint64_t longest = 0;
        for (; l != &self->m_viewLists && n < kIssueInterleavedLists; l = l->next)
            if (self->PrepareIssueList(*l, b, group[n]))
                longest = std::max<uint64_t>(longest, group[n++].list->instances.Count());
        // The group's lists queue their instances in turn: an instance seen by several views
        // (their lists mostly hold the same instances in the same order) has its jobs next to
        // each other in one batch, so the later ones read its blocks from the cache the first
        // one filled.
        for (uint64_t i = 0; i < longest; ++i)
            for (uint32_t g = 0; g < n; ++g)
            {
                if (i >= group[g].list->instances.Count())
                    continue;
                s += self->IssueInstance(group[g], group[g].list->instances[i], is.buffer);
                if (s > kBatchCutParticles)
                {
                    queue.Flush();
                    s = 0;
                }
            }
    }
    fScopedLock hold(self->m_viewlessLock);
    for (ParticleInstanceInterface* instance : self->m_viewless)
    {
        const uint32_t n = ParticleSpritesOf(instance);
        if (n == 0 || n > self->m_reserved - b)
            continue;
        instance->SetViewlessFirstParticle(b);
        b += n;
    }
    queue.Flush();
    queue.StartHeld();
}

void frParticleRenderer::FramePresent(uint32_t)
{
    s_reportSlot.store(m_slot, std::memory_order_relaxed);
    s_reportViewLists.store(ViewListCount(), std::memory_order_relaxed);
    s_reportStamp.store(m_frameStamp, std::memory_order_relaxed);
    if (!m_renderJobsInFlight)
    {
        s_reportWritten.store(0, std::memory_order_relaxed);
        return;
    }
    // The issue task queues the jobs; its last flush must be in before the queue is waited for.
    // Both waits park at once rather than spin: the frame's thread then runs the issue and the
    // batches that no worker has taken yet itself, where a spinning thread would hold them back
    // until a sleeping worker has woken. They end within a frame's short work, so the thread is
    // told its fiber comes back soon: once it runs out of batches it keeps looking for a while
    // instead of sleeping, and the last batch's end does not wait for its wake.
    ExpectFrameFiberBack(kRenderJobsSpinNs);
    TaskScheduler::WaitForCounter(&m_renderIssueCounter);
    ParticleJobQueues::Render().WaitAll();
    m_renderJobsInFlight = false;
    if (m_instanceBuffer)
        m_instanceBuffer->Unlock();
    m_bufferReady = true;
    uint32_t written = 0;
    for (const ParticleViewList* l = m_viewLists.next; l != &m_viewLists; l = l->next)
        for (uint32_t count : l->drawnCounts)
            written += count;
    s_reportWritten.store(written, std::memory_order_relaxed);
}

