// The scene renderer's frame as the worlds' scene-graph backends take it: each active backend joins
// the list, and every frame of the scene renderer runs the backends' six frame steps in order, the
// third with the frame's views. The render-wide extrusion managers and surface materials take the
// same frame once, whatever the number of backends: set-up, fills once the backends wrote the view
// classes, submissions after the backends' third step, frame end after theirs.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/models/ExtrusionRegistry.h"
#include "render/views/SceneGraphBackend.h"

#include <cstdint>

class RenderSceneFrames final : public fRenderFrameListener, public SceneRenderPipeline
{
public:
    static constexpr uint32_t kTableWords = 2 + 512;

    RenderSceneFrames() = default;
    // Backends still listed lose their pointer to this list.
    ~RenderSceneFrames();
    RenderSceneFrames(const RenderSceneFrames&) = delete;
    RenderSceneFrames& operator=(const RenderSceneFrames&) = delete;

    // The backend list (render thread; a backend joins when its world activates).
    void AddFrameListener(SceneGraphBackend* backend) override;
    void RemoveFrameListener(SceneGraphBackend* backend) override;
    uint32_t* ViewClassTable() override { return m_table; }
    uint64_t BackendCount() const { return m_backends.Count(); }

    // Begin frame: the first step; the frame set-up: the second; views gathered: the views step;
    // views ready: the value step; update: the third step (after an empty views step in a frame
    // that gathered no views); present: the frame end.
    void OnBeginFrame(float deltaTime, float timeScale) override;
    void OnFrameSetup() override;
    void OnViewsGathered(const fRenderFrameViews& views) override;
    void OnViewsReady(const fRenderFrameViews& views) override;
    void OnUpdate() override;
    void OnPresent() override;

    // The views as the backends see them: a camera view (view flag 0) takes scene draws; a capture
    // view (node flag 8 on a camera view) carries bit 8; a view without view flag 0 (a pre-pass or
    // highlight view over a camera's context) takes none. Each gets its context's bit, culling
    // volume and position and one of the given draw lists, cleared. Returns the count written.
    static uint32_t DescribeViews(const fRenderFrameViews& views, SceneViewInfo* out, SceneViewDrawLists* lists,
                                  uint32_t capacity);

    // The views that take scene draws (a culling volume and no settings flag 0x20), as the
    // render objects and the models cull against them. Returns the count written (at most count).
    static uint32_t SceneDrawViews(const SceneViewInfo* views, uint32_t count, ExtrusionViewInfo* out);
    // The same and the depth pre-pass views over their contexts: the opaque surfaces draw their
    // depth into those too (culled as their camera views are, by the context's bit).
    static uint32_t SurfaceDrawViews(const SceneViewInfo* views, uint32_t count, ExtrusionViewInfo* out);

    const SceneViewInfo* Views() const { return m_views; }
    uint32_t ViewCount() const { return m_viewCount; }

private:
    void GiveViews(const SceneViewInfo* views, uint32_t count);

    fArray<SceneGraphBackend*> m_backends;
    uint32_t m_table[kTableWords] = {};
    SceneViewInfo m_views[fRenderPipeline::kMaxFrameViews] = {};
    SceneViewDrawLists m_drawLists[fRenderPipeline::kMaxFrameViews];
    uint32_t m_viewCount = 0;
    bool m_viewsGiven = false;
    // The frame's views that take scene draws, as the render objects cull and draw into them.
    ExtrusionViewInfo m_drawn[fRenderPipeline::kMaxFrameViews];
    uint32_t m_drawnCount = 0;
    // Those and the depth pre-passes, which the surfaces' draws join.
    ExtrusionViewInfo m_surfaceViews[fRenderPipeline::kMaxFrameViews];
    uint32_t m_surfaceViewCount = 0;
};
