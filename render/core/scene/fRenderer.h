// Renderers turn the scene's content into draws for each view and pass; they register in the
// pipeline's renderer table and hear of every pass, bucket and view. fMaterialRenderer draws the
// pipeline's draw items.
#pragma once

#include <atomic>
#include <cstdint>

class f3dDevice;
class fRenderContext;
class fRenderPass;
class fRenderPassBucket;
class fRenderPipeline;
class fRenderView;
class fRenderDrawItem;
struct fRenderDepthSortedRecord;
struct fRenderRunHandler;
struct fRendererTable;

class fRenderer
{
public:
    static constexpr uint32_t kThreadSlots = 32;

    explicit fRenderer(fRenderPipeline* pipeline);
    virtual ~fRenderer();
    fRenderer(const fRenderer&) = delete;
    fRenderer& operator=(const fRenderer&) = delete;

    virtual void FrameSetup() = 0;
    virtual void FrameUpdate(uint32_t slot) = 0;
    virtual void FramePresent(uint32_t slot) = 0;
    virtual void EndRender() = 0;
    virtual void BeginRender(uint64_t, uint64_t) {}
    virtual uint32_t CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context) = 0;
    virtual void PrepareFrame(fRenderContext*, uint32_t) {}
    virtual void DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context) = 0;
    virtual void FinishView(fRenderView*, fRenderPass*, fRenderContext*) {}
    virtual void EndRenderEarly(uint32_t) {}
    virtual void OnPassAdded(fRenderPass*) {}
    virtual void OnPassRemoved(fRenderPass*) {}
    virtual void OnBucketAdded(fRenderPassBucket*) {}
    virtual void OnBucketRemoved(fRenderPassBucket*) {}
    virtual void OnViewAdded(fRenderView*) {}
    virtual void OnViewRemoved(fRenderView*) {}
    // The items the renderer holds for the view this frame (before culling by pass): a static
    // caster renderer's items in a view change only with its revision once the view is gathered.
    // A renderer that splits its casters counts its static ones only.
    virtual uint64_t ViewItemCount(fRenderView*) const { return 0; }
    // A renderer that splits its casters (splitsCasters) draws a bucket's static or moving part
    // alone; the two calls for one bucket may come from different nodes of the view, in either
    // order. The others draw the bucket whole.
    virtual void DrawCasterBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context, bool)
    {
        DrawBucket(view, pass, bucket, context);
    }

    int32_t Slot() const { return m_slot; }
    fRenderPipeline* Pipeline() const { return m_pipeline; }

    uint32_t masks[kThreadSlots] = {};
    bool needsFrameStart = false;
    // Set (not owned) on a renderer whose shadow-pass draws are static casters: for the same
    // view cameras and culling volume they draw the same depth until the counter moves. Its
    // owner bumps it on every change to what the renderer draws. Null: the draws may change
    // every frame.
    const std::atomic<uint64_t>* staticCasterRevision = nullptr;
    // With a revision: only some of the renderer's draws are static casters, the revision counts
    // changes to those, and the others draw as moving casters (DrawCasterBucket).
    bool splitsCasters = false;

protected:
    // Derived constructors call it once they can take calls, derived destructors the removal.
    void AnnounceExisting();
    void AnnounceRemoval();

    fRenderPipeline* m_pipeline;
    fRendererTable* m_table;
    int32_t m_slot = -1;
};

class fMaterialRenderer final : public fRenderer
{
public:
    // One per view: the draw items culled into it this frame with their pass masks.
    struct ViewRecord
    {
        fMaterialRenderer* renderer;
        fRenderView* view;
        ViewRecord* next;
        ViewRecord* prev;
        struct Entry
        {
            void* item;
            uint32_t passMask;
        };
        Entry* entries = nullptr;
        uint32_t count = 0;
        uint32_t capacity = 0;
        // False when memory ran out.
        bool Append(void* item, uint32_t passMask);
    };

    fMaterialRenderer(fRenderPipeline* pipeline, f3dDevice* device);
    ~fMaterialRenderer() override;

    void FrameSetup() override;
    void FrameUpdate(uint32_t) override { frameStarted = false; }
    void FramePresent(uint32_t) override {}
    void EndRender() override;
    void BeginRender(uint64_t, uint64_t) override { m_runHandlerSet = true; }
    // Keys the view's items for the pass and sorts them (depth-sorted buckets into the calling
    // slot's bucket lists); the mask of the buckets that received items.
    uint32_t CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context) override;
    // Draws the run of sorted items of the bucket; the cursor moves past it.
    void DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context) override;
    // The run handler of this renderer's depth-sorted records: draws the consecutive records of
    // the renderer as one run and returns the first record of another (null at the end).
    static fRenderDepthSortedRecord* DrawDepthSortedRun(fRenderer* renderer, fRenderDepthSortedRecord* first,
                                                        fRenderContext* context, fRenderRunHandler* handler);
    // Draws items linked through next, up to the first of another bucket number.
    void DrawRun(fRenderDrawItem* first, fRenderContext* context, bool wholeList);
    void OnViewAdded(fRenderView* view) override;
    void OnViewRemoved(fRenderView* view) override;

    // The record of a view: in the view's slot, else (a renderer without a slot, or a slot taken
    // by another record) found in the record list.
    ViewRecord* FindRecord(fRenderView* view) const;
    uint32_t RecordCount() const;
    uint64_t ViewItemCount(fRenderView* view) const override
    {
        const ViewRecord* record = FindRecord(view);
        return record ? record->count : 0;
    }

    bool frameStarted = false;
    bool itemsReset = false;
    // Effect applications and draws since construction (what the draw order costs).
    uint64_t effectApplications = 0;
    uint64_t draws = 0;
    uint32_t generation = 1;
    uint64_t userCount = 0;

private:
    f3dDevice* m_device;
    ViewRecord m_records;
    bool m_runHandlerSet = false;
    uint32_t m_currentPass = 0;
    fRenderDrawItem* m_cursor = nullptr;
};
