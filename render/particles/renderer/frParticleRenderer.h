// The scene renderer's particle renderer: the live particle instances, per view the instances
// that view sees, the advance issue task that steps every instance and queues its job-side
// gather, the render issue task that reserves every visible particle's room in one dynamic
// instance buffer and queues one render job per draw record, and per view the draw list of
// those records, sorted by key (depth-sorted buckets by each record's nearest particle) and drawn
// as instanced quads with the materials of the instances' slots. Render thread; the two issue
// tasks run on workers, and the frame order (advance issue waits for the previous render issue,
// the frame end waits for the advance issue) keeps them apart from the render thread's own steps.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/particles/ParticleDrawRecord.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fRenderer.h"

#include <atomic>
#include <cstdint>

class f3dBuffer;
class f3dDevice;
class f3dInputLayout;
class frParticleRenderer;
class ParticleInstanceInterface;
class ParticlePhysicsFace;
struct EmitterPointForce;
struct ParticleFrameEntry;
struct ParticleStream;

// One draw-record range of an instance in a view's list, in the instance buffer.
struct ParticleDrawItem
{
    ParticleDrawItem* next = nullptr;  // the sorted list's link
    uint64_t key = 0;
    ParticleInstanceInterface* instance = nullptr;
    uint32_t firstParticle = 0;
    uint32_t count = 0;
    uint32_t passId = 0;      // the number of the bucket it draws in (the sort key's top digit)
    uint32_t drawRecord = 0;
    uint32_t layer = 0;       // the scene pass whose material passes it draws with
    // What the item's render job wrote: the particle nearest to the view's camera (seeded with
    // the record's bounds centre) and the drawn count of each entry of the record.
    ParticleNearestPoint nearest{};
    uint32_t* drawn = nullptr;
};

// A view's frame: the instances visible in it (AddToView, one writer at a time) and the draw
// items the render issue makes of them.
struct ParticleViewList
{
    frParticleRenderer* renderer = nullptr;
    fRenderView* view = nullptr;
    ParticleViewList* next = nullptr;
    ParticleViewList* previous = nullptr;
    fArray<ParticleDrawItem> drawItems;  // sized before the render issue queues its jobs: they point into it
    fArray<uint32_t> drawnCounts;        // the items' per-entry drawn counts, likewise
    uint32_t added = 0;
    // Refilled every frame: it keeps its block rather than shrinking at the frame's reset and
    // growing again through the next frame's adds.
    fLiteArray<ParticleInstanceInterface*> instances;
    ParticleDrawItem* sorted = nullptr;  // ascending key; the depth-sorted items are in the buckets' lists
    ParticleDrawItem* cursor = nullptr;  // where the next bucket's run starts
};

class frParticleRenderer final : public fRenderer
{
public:
    static constexpr uint32_t kInstanceBytes = 112;
    // The instance buffer grows to the frame's need plus this many particles.
    static constexpr uint32_t kBufferSlack = 1024;
    // The render issue cuts its job batch once it has queued more particles than this.
    static constexpr uint32_t kBatchCutParticles = 3072;
    // How long the frame set-up's end, out of batches to run, looks for the render issue and its
    // jobs to end before its thread sleeps.
    static constexpr uint32_t kRenderJobsSpinNs = 250000;
    // How long after the frame update the workers keep looking for its batches when it issues
    // more than one: about the frame's render jobs, so that the first batches find workers awake
    // instead of waking them one after another.
    static constexpr int64_t kRenderJobsLookNs = 200000;

    frParticleRenderer(fRenderPipeline* pipeline, f3dDevice* device);
    ~frParticleRenderer() override;

    // The scene renderer's frame slots.
    void FrameSetup() override;                          // begin frame
    void FrameUpdate(uint32_t) override;                 // issue the render jobs
    void FramePresent(uint32_t) override;                // finish the render jobs
    void EndRender() override;                           // reset the view lists
    void BeginRender(uint64_t, uint64_t) override;       // issue the advance jobs
    void EndRenderEarly(uint32_t) override;              // wait for the advance jobs
    // Keys the view's draw items for the pass (bucket, layer binder, material pass) and sorts
    // them; items of depth-sorted buckets go to the calling slot's bucket lists by the depth of
    // their nearest particle. The mask of the buckets that received items.
    uint32_t CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context) override;
    // Draws the run of sorted items of the bucket; the view's cursor moves past it.
    void DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context) override;
    // The depth-sorted lists' handler: draws the consecutive records of this renderer as one run
    // and returns the first record of another.
    static fRenderDepthSortedRecord* DrawSortedRun(fRenderer* renderer, fRenderDepthSortedRecord* first, fRenderContext* context,
                                                   fRenderRunHandler* handler);
    // Draws the items linked through next (one bucket's unless wholeList): per entry of an item's
    // draw record with a drawn count, one instanced quad draw with the entry's material pass.
    void DrawRun(ParticleDrawItem* first, fRenderContext* context, bool wholeList);
    void OnViewAdded(fRenderView* view) override;
    void OnViewRemoved(fRenderView* view) override;

    // The instance set (ordered by address): an instance joins once and leaves once.
    void AddInstance(ParticleInstanceInterface* instance);
    void RemoveInstance(ParticleInstanceInterface* instance);
    // Visible in view this frame; a null view is the view-less list (under the renderer's lock).
    void AddToView(fRenderView* view, ParticleInstanceInterface* instance);
    // A finished child destroyed at the next frame begin.
    void DeferDelete(ParticleInstanceInterface* instance);

    // The view's list: in the view's renderer slot, else found in the renderer's own list.
    ParticleViewList* FindViewList(fRenderView* view) const;
    uint32_t ViewListCount() const;
    uint64_t InstanceCount() const { return m_instances.Count(); }
    uint32_t FrameStamp() const { return m_frameStamp; }
    // Particles the last render issue reserved, and the buffer's elements.
    uint32_t ReservedParticles() const { return m_reserved; }
    uint32_t InstanceBufferElements() const;
    f3dBuffer* InstanceBuffer() const { return m_instanceBuffer; }
    bool InstanceBufferReady() const { return m_bufferReady; }
    bool RenderJobsInFlight() const { return m_renderJobsInFlight; }
    // The particle instance layout (ten per-instance elements, 112 bytes) and the two triangles'
    // six indices every particle is drawn with; null without a device.
    f3dInputLayout* InputLayout() const { return m_inputLayout; }
    f3dBuffer* QuadIndices() const { return m_quadIndices; }
    // Render jobs queued since construction.
    uint64_t RenderJobsQueued() const { return m_renderJobsQueued; }
    // Draw calls, effect applications and particles drawn since construction.
    uint64_t DrawCalls() const { return m_draws; }
    uint64_t EffectApplications() const { return m_effectApplications; }
    uint64_t ParticlesDrawn() const { return m_particlesDrawn; }

    void SetRenderStep(float step, float scaledStep)
    {
        m_renderStep = step;
        m_scaledRenderStep = scaledStep;
    }
    float ScaledRenderStep() const { return m_scaledRenderStep; }
    void SetScreenSize(float width, float height)
    {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    float ScreenWidth() const { return m_screenWidth; }
    // The collision step's cost units spent this frame (the frame begin resets it). The advance
    // issue task runs every instance's collision step, one instance at a time.
    static constexpr uint32_t kCollisionBudget = 1000;
    uint32_t CollisionBudget() const { return m_collisionBudget; }
    void SetCollisionBudget(uint32_t used) { m_collisionBudget = used; }
    float ScreenHeight() const { return m_screenHeight; }
    // Where the collision steps find the bodies near an instance and test its particles against
    // them; none (the default) leaves only the effects' own colliders.
    void SetPhysicsFace(const ParticlePhysicsFace* physics) { m_physics = physics; }
    const ParticlePhysicsFace* PhysicsFace() const { return m_physics; }

    // The renderer-wide forces: every full instance's step hands its emitters direction × strength
    // as their extra force and a copy of the point-force list (render side's thread).
    void SetGlobalForce(const fVector4& direction, float strength);
    fVector4 GlobalForce() const;
    void AddPointForce(const fVector4& position, float radius, float range, float strength, float strengthScale);
    void ClearPointForces();
    uint32_t PointForceCount() const;
    // The list's first node and its sentinel (the end of a walk over next).
    const EmitterPointForce* FirstPointForce() const;
    const EmitterPointForce* PointForcesEnd() const { return m_pointForces; }

    // What the last renderer to finish a frame's render jobs saw, for the park's log (any thread).
    struct FrameReport
    {
        uint32_t renderers;  // live particle renderers
        int32_t slot;
        uint32_t viewLists;
        uint32_t frameStamp;
        uint32_t particlesWritten;  // instances the render jobs wrote that frame
        uint64_t particlesDrawnByViews;  // particles the views' draws covered, since the renderer began
    };
    static FrameReport LastFrameReport();

    // The frame stamp's next value: +1, skipping 0.
    static uint32_t NextStamp(uint32_t stamp) { return stamp == UINT32_MAX ? 1u : stamp + 1u; }
    // Elements a buffer must be made with for n particles when one of `have` elements is there
    // (0 when it is reused).
    static uint32_t BufferElementsFor(uint32_t n, uint32_t have) { return have >= n && have != 0 ? 0u : n + kBufferSlack; }

private:
    struct RenderIssue
    {
        frParticleRenderer* renderer;
        uint8_t* buffer;
    };

    static void DoIssueAdvanceJobs(void* renderer);
    static void DoIssueRenderJobs(void* issue);
    void ResetViewLists();
    // What every render job of one instance takes from it, read once for all its records.
    struct RenderJobSource
    {
        ParticleStream* streams;
        const ParticleFrameEntry* frames;
        uint32_t frameCount;
        float uniformScale;
        bool localSpace;
        fQuaternion rotation;
    };
    static void ReadRenderJobSource(ParticleInstanceInterface* instance, RenderJobSource& out);
    // One view list in the render issue: its camera and where its next record's span starts.
    struct IssueList
    {
        ParticleViewList* list;
        float camera[3];
        uint32_t next;
    };
    // Sizes the list's item arrays for its records and makes its issue record, its span starting
    // at `b`, which moves past it; false (b unmoved) when the arrays cannot grow: the list draws
    // nothing this frame.
    bool PrepareIssueList(ParticleViewList& l, uint32_t& b, IssueList& out) const;
    // Queues a job for each of the instance's records that fits before the reserved end; the
    // particles queued.
    uint32_t IssueInstance(IssueList& at, ParticleInstanceInterface* instance, uint8_t* buffer);
    // `camera` is the view's camera position (0 without a view).
    void QueueRenderJob(const RenderJobSource& source, const ParticleDrawRecord& record, const float* camera, uint8_t* destination,
                        ParticleDrawItem& item);
    // The locked buffer for n particles (made or grown first), or null.
    uint8_t* EnsureInstanceBuffer(uint32_t n);

    f3dDevice* m_device;
    f3dInputLayout* m_inputLayout = nullptr;
    f3dBuffer* m_quadIndices = nullptr;
    TaskRecord m_renderIssueTask;
    TaskRecord m_advanceIssueTask;
    TaskCounter m_renderIssueCounter;
    TaskCounter m_advanceIssueCounter;
    TaskCounter m_drainCounter;
    RenderIssue m_renderIssue{};
    bool m_renderJobsInFlight = false;
    bool m_advanceJobsInFlight = false;
    bool m_frameBegun = false;
    bool m_viewListsReset = true;
    ParticleViewList m_viewLists;  // sentinel of the list of view lists
    uint32_t m_reserved = 0;
    f3dBuffer* m_instanceBuffer = nullptr;
    fArray<ParticleInstanceInterface*> m_instances;  // sorted by address
    fArray<ParticleInstanceInterface*> m_deferredDeletes;
    fLiteArray<ParticleInstanceInterface*> m_viewless;
    fCriticalSection m_viewlessLock;
    float m_screenHeight = 720.0f;
    float m_screenWidth = 1280.0f;
    uint32_t m_frameStamp = 1;
    uint32_t m_collisionBudget = 0;
    fVector4 m_globalForceDirection{0.0f, 0.0f, 0.0f, 0.0f};
    float m_globalForceStrength = 0.0f;
    EmitterPointForce* m_pointForces;  // sentinel of the circular list, owned
    const ParticlePhysicsFace* m_physics = nullptr;
    bool m_bufferReady = false;
    float m_renderStep = 0.0f;
    float m_scaledRenderStep = 0.0f;
    uint64_t m_renderJobsQueued = 0;
    fRenderRunHandler m_sortedDraw{};  // this renderer's handler of depth-sorted records
    uint64_t m_draws = 0;
    uint64_t m_effectApplications = 0;
    uint64_t m_particlesDrawn = 0;

    static std::atomic<uint32_t> s_liveRenderers;
    static std::atomic<int32_t> s_reportSlot;
    static std::atomic<uint32_t> s_reportViewLists;
    static std::atomic<uint32_t> s_reportStamp;
    static std::atomic<uint32_t> s_reportWritten;
    static std::atomic<uint64_t> s_reportDrawnByViews;
};
