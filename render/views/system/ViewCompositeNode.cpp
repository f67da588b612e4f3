/*
 * Draws each registered view's output image into the window target as one textured rectangle.
 * PlanDraws is the part without device work: it sorts the views by priority and turns their
 * corners into rectangles that lie on whole pixels. Execute runs that plan against the target kept
 * by SetInputs, so both must agree on the target's size. The view list holds bare pointers, so a
 * view has to be removed before it dies.
 */
#include "render/views/system/ViewCompositeNode.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"

#include <algorithm>
#include <cmath>

// The y axis flips: corner (-1, 1) is pixel (0, 0). On a 1366 wide target x = 0.25 gives 0.625 *
// 1366 = 853.75, so 854.
void ViewportCornerToPixels(const fRenderVec4& corner, uint32_t w, uint32_t h, float* px, float* py)
{
    // nearbyint rounds halves to even in the default rounding mode.
    *px = std::nearbyint((0.5f * corner.x + 0.5f) * float(w));
    *py = std::nearbyint((-0.5f * corner.y + 0.5f) * float(h));
}

void ViewCompositeNode::SetInputs(f3dView* target, f3dView* second)
{
    m_target = target;
    m_second = second;
    flags |= kReleased;
}

void ViewCompositeNode::PlanDraws(uint32_t w, uint32_t h, fArray<Draw>& out) const
{
    out.Clear();
    // An empty target would make the divisions below divide by zero.
    if (w == 0 || h == 0)
        return;
    fArray<CompositedView*> order(m_views);
    // A copy is sorted, so registration order survives in m_views and, the sort being stable,
    // decides between equal priorities.
    std::stable_sort(order.begin(), order.end(),
                     [](const CompositedView* a, const CompositedView* b) { return a->GetPriority() < b->GetPriority(); });
    for (CompositedView* view : order)
    {
        Draw d{view, {}, {}};
        float x = 0.0f, y = 0.0f;
        ViewportCornerToPixels(view->GetViewportMin(), w, h, &x, &y);
        // Back from pixels to device coordinates: pixel 854 of 1366 becomes about 0.25037 instead
        // of 0.25.
        d.p0.x = 2.0f * x / float(w) - 1.0f;
        d.p0.y = 1.0f - 2.0f * y / float(h);
        ViewportCornerToPixels(view->GetViewportMax(), w, h, &x, &y);
        d.p1.x = 2.0f * x / float(w) - 1.0f;
        d.p1.y = 1.0f - 2.0f * y / float(h);
        out.PushBack(d);
    }
}

void ViewCompositeNode::Execute(fRenderContext* context)
{
    if (!m_target || m_views.IsEmpty())
        return;
    fRenderUtilities* utilities = context && context->Pipeline() ? context->Pipeline()->Utilities() : nullptr;
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!utilities || !dc)
        return;
    fArray<Draw> draws;
    PlanDraws(m_target->Width(), m_target->Height(), draws);
    dc->SetRenderTarget(0, m_target);
    const f3dViewportDesc viewport{0, 0, m_target->Width(), m_target->Height(), 0.0f, 1.0f};
    dc->SetViewport(&viewport);
    const fRenderVec4 t0{0.0f, 0.0f, 0.0f, 0.0f}, t1{1.0f, 1.0f, 0.0f, 0.0f};
    const fRenderVec4 r{1, 0, 0, 0}, g{0, 1, 0, 0}, b{0, 0, 1, 0}, a{0, 0, 0, 1};
    for (const Draw& d : draws)
    {
        fRenderTexture* texture = d.view->GetOutputTexture();
        if (texture && texture->Texture())
            utilities->DrawTextureRect(d.p0, d.p1, t0, t1, texture->Texture(), r, g, b, a);
    }
}
