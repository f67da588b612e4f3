// Renderers turn the scene's content into draws for each view and pass; they register in the
// pipeline's renderer table and hear of every pass, bucket and view. fMaterialRenderer draws the
// pipeline's draw items.
#pragma once

#include <cstdint>

class f3dDevice;
class fRenderContext;
class fRenderPass;
class fRenderPassBucket;
class fRenderPipeline;
class fRenderView;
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

    int32_t Slot() const { return m_slot; }
    fRenderPipeline* Pipeline() const { return m_pipeline; }

    uint32_t masks[kThreadSlots] = {};
    bool needsFrameStart = false;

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
    // The draw lists' collection and drawing come with the draw items; until then nothing is drawn.
    uint32_t CollectDraws(fRenderView*, fRenderPass*, fRenderContext*) override { return 0; }
    void DrawBucket(fRenderView*, fRenderPass*, fRenderPassBucket*, fRenderContext*) override {}
    void OnViewAdded(fRenderView* view) override;
    void OnViewRemoved(fRenderView* view) override;

    // The record of a view: in the view's slot, else (a renderer without a slot, or a slot taken
    // by another record) found in the record list.
    ViewRecord* FindRecord(fRenderView* view) const;
    uint32_t RecordCount() const;

    bool frameStarted = false;
    bool itemsReset = false;
    uint32_t generation = 1;
    uint64_t userCount = 0;

private:
    f3dDevice* m_device;
    ViewRecord m_records;
    bool m_runHandlerSet = false;
};
