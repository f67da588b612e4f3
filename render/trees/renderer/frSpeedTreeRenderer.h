// The tree renderer in the scene renderer's renderer table: per view, two kit views and each
// forest's visible instances in that view; its prepare culls every forest of the tree render
// manager for the view and uploads the visible trees' streams, its draw draws them into the
// view's pass through the forest render interface. Render side: prepare and draw of one view on
// one render thread, every operation making the calling context the tree back end's.
#pragma once

#include "render/core/scene/fRenderer.h"
#include "render/trees/graphics/KitVisibleInstances.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <cstdint>
#include <map>

class CForestRI;
class frSpeedTreeManager;

class frSpeedTreeRenderer final : public fRenderer
{
public:
    struct ViewData
    {
        frSpeedTreeRenderer* renderer = nullptr;
        fRenderView* view = nullptr;
        ViewData* next = nullptr;
        ViewData* previous = nullptr;
        std::map<frSpeedTreeForest*, frSpeedTreeViewEntry> forests;
        TreeKit::View drawView;  // kit view A: frame constants and draws
        TreeKit::View cullView;  // kit view B: culling and levels of detail
        float width = 0, height = 0;
        bool prepared = false;  // prepared since the frame began
    };

    // What the renderer's draws did since construction (the trees line, tests).
    struct Counts
    {
        uint64_t prepares = 0;
        uint64_t drawSteps = 0;      // pass steps drawn
        uint64_t trees3d = 0;        // 3D instances drawn
        uint64_t billboards = 0;     // billboard instances drawn
        uint64_t draws = 0;
        uint64_t triangles = 0;
    };
    // One frame's draws into the main passes (the scene's colour views), published at its end;
    // the environment captures' views are only counted.
    struct FrameCounts
    {
        uint32_t views = 0;
        uint32_t captureViews = 0;
        uint32_t visible3d[4] = {};  // visible 3D instances by level (levels past 3 counted in 3)
        uint32_t billboards = 0;     // billboard instances drawn
        uint32_t draws = 0;
        uint64_t triangles = 0;
        uint32_t instanceStreams = 0;  // held by every view's records at the frame's end
    };

    // `trees` null: the process's manager; `forest` null: the device graphics' forest interface.
    frSpeedTreeRenderer(fRenderPipeline* pipeline, f3dDevice* device, frSpeedTreeManager* trees = nullptr,
                        CForestRI* forest = nullptr);
    ~frSpeedTreeRenderer() override;

    void FrameSetup() override;  // the frame hand-over: each forest's change flags to every view
    void FrameUpdate(uint32_t) override {}
    void FramePresent(uint32_t) override {}
    void EndRender() override;  // the forest interface's end of render
    // Prepare: culls and uploads for the view; the bit of the pass's default bucket.
    uint32_t CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context) override;
    // Draws every forest's visible trees of the view into the pass, by the pass's kind.
    void DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context) override;
    void OnViewAdded(fRenderView* view) override;
    void OnViewRemoved(fRenderView* view) override;

    ViewData* FindViewData(fRenderView* view) const;
    uint32_t ViewDataCount() const;
    const Counts& GetCounts() const { return m_counts; }
    // The last frame a tree renderer finished (any thread).
    static FrameCounts LastFrame();
    // The draw kinds of a pass's kind flags: which steps run and with which kit pass.
    struct Step
    {
        int32_t kitPass;
        bool alphaWrite;
        bool maximumBlend;
    };
    static uint32_t StepsFor(uint32_t kindFlags, Step out[4]);
    // The bucket bit prepare answers: bit (index mod 32) of the pass's default bucket.
    static uint32_t BucketBit(uint32_t index) { return 1u << (index % 32u); }

private:
    frSpeedTreeManager* Trees() const;
    CForestRI* Forest() const;
    void PrepareForest(ViewData& data, frSpeedTreeForest* forest, const frSpeedTreeHandOff& handOff);
    void DestroyViewData(ViewData* data);
    uint32_t CountInstanceStreams() const;

    f3dDevice* m_device;
    frSpeedTreeManager* m_trees;
    CForestRI* m_forest;
    ViewData m_views;  // sentinel of the circular list
    Counts m_counts;
    FrameCounts m_frame;
};
