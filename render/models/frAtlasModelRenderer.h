// The atlas model renderer: instanced draws of model-set models. Submitters add batches of
// instances of one model, each instance bringing one element of every stream-data type of a set
// (transform, animation index, material values, flag word, ...). Per frame the renderer numbers
// all instances globally, copies each type's elements into one structured buffer per type (jobs
// of about 256 KiB), and every view node builds its view's buffer of visible instance indices,
// eight level-of-detail buckets per submission. Draws read the per-instance data through that
// index (vertex stream 3).
//
// Frame order: Reset, submissions (AddInstances), Prepare (fill jobs and index tasks run),
// Finish (waits, unmaps), per view and pass BuildDrawList and DrawPass, EndView, ResetLists.
// In the scene renderer's frame these are its renderer calls: Reset at frame set-up, Prepare and
// Finish at the present step (after every submission of the update step: the submitters' arrays
// are copied before the frame's deliveries can change them), BuildDrawList when a main-pass view
// collects its draws and DrawPass per bucket, ResetLists when rendering ends. Submissions are not
// locked: one thread submits at a time.
#pragma once

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/core/scene/fRenderer.h"

#include <atomic>
#include <cstdint>
#include <vector>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;
class fRenderPass;
class fRenderView;
class frAtlasModelRenderer;
class frAtlasModelRendererViewNode;
struct frModelLayoutEntry;

// The scene effect's parameters as the renderer writes them, per thread slot of the drawing
// thread. Handles are the sink's own; 0 is no parameter.
class frAtlasEffectParameters
{
public:
    virtual ~frAtlasEffectParameters() = default;
    virtual uint32_t Find(const char* name) = 0;
    virtual void SetBuffer(uint32_t parameter, f3dBuffer* buffer) = 0;
    virtual void SetInt(uint32_t parameter, int32_t value) = 0;
    virtual void SetFloat3(uint32_t parameter, const float* xyz) = 0;
    // Sixteen floats as the effect stores a matrix; a sink without matrices ignores them.
    virtual void SetMatrix(uint32_t, const float*) {}
};

struct frAtlasStreamTypeDesc
{
    const char* bufferParameter;
    const char* enableParameter;
    const char* extraParameter;  // null: the type has no extra block
    uint32_t elementSize;
    uint32_t extraSize;
    const void* initialElement;  // elementSize bytes a submitter starts an element from; null: zeros
};

struct frAtlasStreamType
{
    frAtlasStreamTypeDesc desc;
    uint32_t index;
    f3dBuffer* defaultElements;  // one zero element, bound while the stream is off
    f3dBuffer* defaultExtra;     // one zero extra block, or null
    uint32_t bufferParameter, enableParameter, extraParameter;
};

struct frAtlasStreamSet
{
    std::vector<frAtlasStreamType*> types;
    uint64_t id;
};

// What a program carries for the draw order and the pass it draws in.
struct frAtlasProgram
{
    uint32_t id;         // digit below the class
    uint32_t sortClass;  // the most significant digit; also the pass class the record draws in
    uint32_t flags;      // pass bits (BuildDrawList's result)
    void* effect;        // the submitter's program object
    // Applies the program's effect (its parameters and shaders) before its records draw; null: none.
    bool (*apply)(void* effect);
};

// A material: its program for each pass index (null where it does not draw).
struct frAtlasMaterial
{
    static constexpr uint32_t kMaxPasses = 12;
    const frAtlasProgram* programs[kMaxPasses] = {};
};

// A submitter's per-pass render state; sortValue is its key digit. A draw run applies it (apply
// with the state and the pass's draw context) when it differs from the run before's.
struct frAtlasPassState
{
    uint32_t sortValue;
    void* state;
    void (*apply)(void* state, fRenderContext* context) = nullptr;
};

// The pass being drawn: its index (into materials and pass states), bit, class and the ranges
// of the three key digits it brings.
struct frAtlasPass
{
    uint32_t index;
    uint32_t bit;
    uint32_t sortClass;
    uint32_t passStateRange, programRange, classRange;
};

// A submitter's extra shader resources: {resource, parameter} entries bound with its draws.
class frAtlasShaderBindings
{
public:
    explicit frAtlasShaderBindings(frAtlasEffectParameters* parameters) : m_parameters(parameters) {}
    ~frAtlasShaderBindings();
    frAtlasShaderBindings(const frAtlasShaderBindings&) = delete;
    frAtlasShaderBindings& operator=(const frAtlasShaderBindings&) = delete;

    // Stores the buffer (one reference; the previous one released by the deferred rule) and
    // finds the parameter by name.
    void Set(uint32_t index, f3dBuffer* buffer, const char* name);
    void Apply(bool on) const;

private:
    struct Entry
    {
        f3dBuffer* buffer = nullptr;
        uint32_t parameter = 0;
    };
    frAtlasEffectParameters* m_parameters;
    std::vector<Entry> m_entries;
};

struct frAtlasInstanceItem
{
    const uint8_t* data;
    const uint32_t* flagData;
    const uint32_t* masks;
    uint32_t packed;
    uint32_t first;
    uint32_t count;
    uint32_t outputIndex;
};

struct frAtlasDrawItem
{
    const frAtlasShaderBindings* bindings;
    const uint8_t* model;  // the model record
    const frAtlasPassState* const* passStates;
    const frAtlasMaterial* const* materials;
    uint32_t passMask;
    uint8_t partMask;
    const frAtlasStreamSet* set;
    uint32_t firstItem;
    uint32_t tally;  // the draw counts its draws join (frAtlasModelRenderer::DrawTally)
    // What the submission's depth depends on, hashed; a submission equal to the one in its place
    // the frame before is a static caster (frAtlasModelRenderer::KeepStaticCasters).
    uint64_t content = 0;
    bool staticCaster = false;
};

struct frAtlasContainer
{
    f3dBuffer* buffer = nullptr;
    void* mapped = nullptr;
    std::vector<frAtlasInstanceItem> items;
    std::vector<frAtlasDrawItem> draws;
    uint32_t total = 0;
};

struct frAtlasOutputRecord
{
    struct Range
    {
        uint32_t start, count;
    } buckets[8];
};

struct frAtlasDrawRecord
{
    uint64_t key;
    const frAtlasDrawItem* item;
    const uint8_t* mesh;
    const frAtlasPassState* passState;
    const frAtlasProgram* program;
    uint32_t sortClass;
    uint32_t programFlags;
    uint32_t level;
    uint32_t bucket;
};

// One entry of a view's transparent list that the atlas renderer drew into it.
struct frAtlasTransparentEntry
{
    const frAtlasModelRenderer* renderer;
    uint32_t record;    // the record in the view node's sorted records
    uint32_t position;  // the instance's position in the view's index buffer
};

class frAtlasModelRendererViewNode
{
public:
    static constexpr uint32_t kIndexGranule = 4096;

    frAtlasModelRendererViewNode(frAtlasModelRenderer* renderer, fRenderView* view);
    ~frAtlasModelRendererViewNode();
    frAtlasModelRendererViewNode(const frAtlasModelRendererViewNode&) = delete;
    frAtlasModelRendererViewNode& operator=(const frAtlasModelRendererViewNode&) = delete;

    // Grows and maps the index buffer and schedules the view's index task on the counter (runs it
    // here when runHere is set or there are no workers); nothing when size is 0.
    void ScheduleInstanceBuffer(f3dDevice* device, uint32_t size, const uint32_t* viewMaskTable, TaskCounter* counter,
                                bool runHere = false);
    // The task body: fills the mapped index buffer and the output records.
    void ExecuteInstanceBufferTask();
    void ResetFrame();

    fRenderView* View() const { return m_view; }
    // The bit of the view's context: the culling masks and the class table carry the contexts'
    // bits, so the views over one context (a camera's main and highlight views) see alike.
    uint32_t ViewBit() const;
    // Added to a bucket to give the level drawn (the view's level-of-detail bias).
    uint32_t levelBias = 0;
    f3dBuffer* IndexBuffer() const { return m_indexBuffer; }
    // The index buffer's memory between Prepare and Finish.
    const uint32_t* MappedIndices() const { return m_mapped; }
    const std::vector<frAtlasOutputRecord>& OutputRecords() const { return m_outputs; }
    // The view's sorted draw records of the last BuildDrawList, from the cursor on.
    const std::vector<frAtlasDrawRecord>& Records() const { return m_records; }
    // Instances the view drew since its last BuildDrawList (all of its buckets), read by the
    // park log from another thread.
    uint64_t DrawnInstances() const { return m_drawnInstances.load(std::memory_order_relaxed); }
    // The instances the view's casters hold since its last BuildDrawList: those it drew, with a
    // splitting renderer's static ones counted whether drawn this frame or kept from a frame
    // before.
    uint64_t HeldInstances() const
    {
        return m_drawnInstances.load(std::memory_order_relaxed) - m_drawnStatic.load(std::memory_order_relaxed) +
               m_heldStatic.load(std::memory_order_relaxed);
    }

private:
    friend class frAtlasModelRenderer;
    frAtlasModelRenderer* m_renderer;
    fRenderView* m_view;
    f3dBuffer* m_indexBuffer = nullptr;
    uint32_t* m_mapped = nullptr;
    const uint32_t* m_viewMasks = nullptr;
    std::vector<frAtlasOutputRecord> m_outputs;
    std::vector<uint32_t> m_scratch;
    std::vector<frAtlasDrawRecord> m_records;
    size_t m_cursor = 0;
    std::atomic<uint64_t> m_drawnInstances{0};
    std::atomic<uint64_t> m_drawnStatic{0};
    std::atomic<uint64_t> m_heldStatic{0};
    TaskRecord m_task{};
};

class frAtlasModelRenderer final : public fRenderer
{
public:
    static constexpr uint32_t kTransform = 0, kAnimation = 1, kMaterial = 2, kFlag = 3;
    static constexpr uint32_t kJobBytes = 0x40000;
    // A frame whose stream data is no larger fills its streams and index lists on the calling
    // thread: less work than waking workers for it.
    static constexpr uint64_t kInlineBytes = 0x8000;
    static constexpr uint32_t kMinIndexCount = 0x4000;

    // parameters is the scene effect's face; viewMaskTable the 512 view masks of the
    // visibility classes (the scene-graph backend rebuilds it every frame).
    frAtlasModelRenderer(fRenderPipeline* pipeline, frAtlasEffectParameters* parameters, const uint32_t* viewMaskTable);
    ~frAtlasModelRenderer() override;

    // The counts a submission's draws are tallied under: several submitters share the renderer,
    // and each reports its own draws. The highlight views' mask draws and the depth pre-pass
    // views' depth draws and the shadow cascades' caster draws, of every submitter, count under
    // tallies of their own, so the others count what the scene's main passes draw.
    enum DrawTally : uint32_t
    {
        kTallyDefault = 0,
        kTallyModels = 1,
        kTallyHighlightMask = 2,
        kTallyDepthPrePass = 3,
        kTallyShadowCasters = 4,
        kTallyCount = 5,
    };

    frAtlasStreamType* RegisterStreamDataType(const frAtlasStreamTypeDesc& desc);
    // The type registered with this buffer parameter name, or null: submitters that share the
    // renderer register a type of theirs once.
    frAtlasStreamType* FindStreamDataType(const char* bufferParameter) const;
    // The tally the following submissions' draws count under (kTallyDefault until set).
    void SetSubmitTally(DrawTally tally) { m_submitTally = tally < kTallyCount ? tally : kTallyDefault; }
    frAtlasStreamSet* GetStreamDataSet(frAtlasStreamType* const* types, uint32_t n);
    // data holds one array per type of the set, in the set's order. Nothing when count is 0 or
    // the renderer has no renderer index.
    void AddInstances(const frAtlasStreamSet* set, const uint8_t* model, uint32_t lodBucket, const frAtlasMaterial* const* materials,
                      const frAtlasPassState* const* passStates, const void* const* data, uint32_t count,
                      const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags);

    void Reset();
    void Prepare();
    // Waits until the frame's fill jobs and index tasks are done (Finish's first step).
    void WaitForFrameTasks();
    void Finish();
    void ResetLists();
    // The OR of the built records' program flags; the records go to the view node.
    uint32_t BuildDrawList(fRenderView* view, const frAtlasPass& pass, f3dContext* context);
    // drawContext is what the records' pass states are applied with (none: they are not applied).
    void DrawPass(fRenderView* view, const frAtlasPass& pass, f3dContext* context, fRenderContext* drawContext = nullptr);
    // Which records a pass draws: all, or a split renderer's static or moving casters.
    enum class CasterPart : uint8_t
    {
        kAll,
        kStatic,
        kMoving,
    };
    // The alpha path: the run of the view's transparent list from `from` on that belongs to this
    // renderer, each entry a record of the view's last BuildDrawList and an index-buffer position;
    // entries of one key at consecutive positions draw as one. Returns the first entry that is
    // not this renderer's.
    size_t DrawAlphaRun(fRenderView* view, const frAtlasTransparentEntry* list, size_t count, size_t from, f3dContext* context);
    // The sub-part mask of the last submission's draw item (the alpha path draws only the
    // sub-parts whose bit is set; 255 draws each mesh whole).
    void SetPartMask(uint8_t mask);
    void EndView(f3dContext* context);
    void CreateViewNode(fRenderView* view);
    void DestroyViewNode(fRenderView* view);

    // The scene renderer's calls map onto the frame steps above. A frame whose lists were not
    // reset by rendering (a frame not rendered) has them reset at the next frame set-up; a
    // renderer prepared by hand is finished when rendering begins.
    void FrameSetup() override;
    void FrameUpdate(uint32_t) override {}
    void FramePresent(uint32_t) override;
    void BeginRender(uint64_t, uint64_t) override;
    void EndRender() override;
    // Main passes only: the view's draw list for the pass (programs' sort class is the bucket
    // index they draw in, their flags its bit); the buckets that received records.
    uint32_t CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context) override;
    // The records of the bucket's class; records of classes before it that no bucket drew are
    // passed over.
    void DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context) override;
    // The pass description the hooks give BuildDrawList and DrawPass for a scene pass and one of
    // its buckets' index.
    static frAtlasPass ScenePass(const fRenderPass& pass, uint32_t sortClass);
    static constexpr uint32_t kScenePassStates = 256, kScenePrograms = 4096;
    // Between Prepare and Finish.
    bool Prepared() const { return m_prepared; }
    void OnViewAdded(fRenderView* view) override { CreateViewNode(view); }
    void OnViewRemoved(fRenderView* view) override { DestroyViewNode(view); }
    // The view's draw records of its last draw list; of its static casters when it splits them.
    uint64_t ViewItemCount(fRenderView* view) const override;
    // The shadow cascades keep the depth of the submissions that did not change since the frame
    // before (placed pieces, paths, track) and draw the others (trains, anything moved, added or
    // re-skinned this frame) every frame; the revision moves whenever the static set or anything
    // its depth reads changes. A submission with an animation stream is never static: its pose
    // lies in buffers the submission does not hold.
    void KeepStaticCasters();
    void DrawCasterBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context,
                          bool staticCasters) override;
    uint64_t StaticCasterRevision() const { return m_staticRevision.load(std::memory_order_relaxed); }
    // Submissions of the last Prepare drawn as static casters.
    uint32_t StaticSubmissions() const { return m_staticSubmissions; }

    uint32_t TypeCount() const { return uint32_t(m_types.size()); }
    frAtlasStreamType* Type(uint32_t i) const { return m_types[i]; }
    const frAtlasContainer& Container(uint32_t i) const { return m_containers[i]; }
    uint32_t SetCount() const { return uint32_t(m_sets.size()); }
    frAtlasStreamSet* Set(uint32_t i) const { return m_sets[i]; }
    frAtlasModelRendererViewNode* ViewNode(fRenderView* view) const;
    uint32_t ViewNodeCount() const { return uint32_t(m_nodes.size()); }
    f3dInputLayout* InstanceLayout() const { return m_instanceLayout; }
    // The fill jobs of the last Prepare: the instance items of each, by container.
    struct FillJob
    {
        const frAtlasModelRenderer* owner;
        uint32_t container, firstItem, itemCount;
    };
    const std::vector<FillJob>& FillJobs() const { return m_jobs; }
    // The key lists: the models' vertex-buffer sets and the binding lists of this frame.
    const std::vector<uint64_t>& BufferSetKeys() const { return m_bufferSetKeys; }
    uint64_t DrawCalls() const { return m_drawCalls; }
    // The instanced draws and the instances they drew in the last frame that ended rendering.
    uint64_t LastFrameDrawCalls() const { return m_lastFrameCalls; }
    uint64_t LastFrameInstances() const { return m_lastFrameInstances; }
    // The same, of one tally's submissions.
    uint64_t LastFrameDrawCalls(DrawTally tally) const { return m_lastTallyCalls[tally % kTallyCount]; }
    uint64_t LastFrameInstances(DrawTally tally) const { return m_lastTallyInstances[tally % kTallyCount]; }
    // Any thread: the atlas renderers alive in the process (the render system's one, and those
    // of worlds or tools that made their own).
    static uint32_t LiveRenderers();
    // Triangles times instances of those draws.
    uint64_t DrawnTriangles() const { return m_drawnTriangles; }

private:
    friend class frAtlasModelRendererViewNode;
    static void FillJobTask(void* job);
    static void IndexTask(void* node);
    void BindTypes(const frAtlasStreamSet* set, bool on);
    void SwitchAllOff();
    void BeginDraws(fRenderView* view);
    void DrawRecords(fRenderView* view, const frAtlasPass& pass, f3dContext* context, fRenderContext* drawContext, CasterPart part);
    uint64_t SubmissionContent(const frAtlasStreamSet* set, const uint8_t* model, uint32_t lodBucket, const frAtlasMaterial* const* materials,
                               const frAtlasPassState* const* passStates, const void* const* data, uint32_t count,
                               const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags) const;
    void UpdateStaticRevision();
    // Counted under the tally (the record's submitter's, or the highlight mask's).
    void DrawInstances(const frAtlasDrawRecord& r, uint32_t start, uint32_t count, uint32_t firstTriangle, uint32_t triangles,
                       f3dContext* context, uint32_t tally);
    static uint32_t TallyOf(const frAtlasDrawRecord& r) { return r.item ? r.item->tally % kTallyCount : kTallyDefault; }
    void BindRecord(const frAtlasDrawRecord& r, const frAtlasDrawRecord* previous, frAtlasModelRendererViewNode* node, f3dContext* context,
                    fRenderContext* drawContext);

    f3dDevice* m_device;
    frAtlasEffectParameters* m_parameters;
    const uint32_t* m_viewMasks;
    std::vector<frAtlasStreamType*> m_types;
    std::vector<frAtlasContainer> m_containers;
    std::vector<frAtlasStreamSet*> m_sets;
    std::vector<frAtlasModelRendererViewNode*> m_nodes;
    std::vector<uint64_t> m_bufferSetKeys;
    std::vector<uint64_t> m_bindingKeys;
    f3dInputLayout* m_instanceLayout = nullptr;
    // Bound on the vertex streams a mesh leaves unused: the device reads streams up to the first
    // without a declaration, and the instance index is on stream 3.
    f3dInputLayout* m_emptyLayout = nullptr;
    uint32_t m_cameraParameter = 0;
    uint32_t m_worldToClipParameter = 0;
    bool m_prepared = false;
    bool m_listsPending = false;
    std::vector<FillJob> m_jobs;
    std::vector<TaskRecord> m_jobRecords;
    TaskCounter m_counter{};
    uint64_t m_drawCalls = 0;
    uint64_t m_drawnTriangles = 0;
    uint64_t m_drawnInstances = 0;
    uint64_t m_frameStartCalls = 0, m_frameStartInstances = 0;
    uint64_t m_lastFrameCalls = 0, m_lastFrameInstances = 0;
    DrawTally m_submitTally = kTallyDefault;
    // Each submission's content this frame and last, in submission order.
    std::vector<uint64_t> m_content, m_lastContent;
    uint64_t m_staticSet = 0;
    uint32_t m_staticSubmissions = 0;
    std::atomic<uint64_t> m_staticRevision{1};
    // This frame's draws and instances by tally, and the last frame's.
    uint64_t m_tallyCalls[kTallyCount] = {}, m_tallyInstances[kTallyCount] = {};
    uint64_t m_lastTallyCalls[kTallyCount] = {}, m_lastTallyInstances[kTallyCount] = {};
};
