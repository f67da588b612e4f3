// Draws the final images of the views that show in the window over their rectangles of the
// window target, lowest priority first, after the views have rendered.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderNode.h"
#include "render/core/utilities/fRenderUtilities.h"

#include <cstdint>

class f3dView;
class fRenderTexture;

// What the compositor reads of a view.
class CompositedView
{
public:
    virtual int32_t GetPriority() const = 0;
    // Null while the view has no frame graph.
    virtual fRenderTexture* GetOutputTexture() const = 0;
    // Corners in normalised device coordinates (x, y from -1 to 1, y up); z and w are 0.
    virtual fRenderVec4 GetViewportMin() const = 0;
    virtual fRenderVec4 GetViewportMax() const = 0;

protected:
    ~CompositedView() = default;
};

// A corner of a view rectangle in whole pixels of a w x h target (ties to even), as the views
// size themselves.
void ViewportCornerToPixels(const fRenderVec4& corner, uint32_t w, uint32_t h, float* px, float* py);

class ViewCompositeNode final : public fRenderNode
{
public:
    // One draw of a frame: the view and its rectangle in device coordinates, snapped to pixels.
    struct Draw
    {
        CompositedView* view;
        fRenderVec4 p0;
        fRenderVec4 p1;
    };

    void AddView(CompositedView* view) { m_views.PushBack(view); }
    // Every occurrence goes; the others keep their order.
    void RemoveView(CompositedView* view) { m_views.RemoveAll(view); }
    uint64_t ViewCount() const { return m_views.Count(); }

    // The window target and the render system's second target; either may be null. Marks the
    // node's targets to be resolved.
    void SetInputs(f3dView* target, f3dView* second);
    f3dView* Target() const { return m_target; }
    f3dView* Second() const { return m_second; }

    // The draws over a w x h target in drawing order (ascending priority).
    void PlanDraws(uint32_t w, uint32_t h, fArray<Draw>& out) const;
    // Nothing is drawn in a frame without a target.
    void Execute(fRenderContext* context) override;

private:
    fArray<CompositedView*> m_views;
    f3dView* m_target = nullptr;
    f3dView* m_second = nullptr;
};
