/*
 * Keeps the links and reference counts behind a pass's draws, and computes the depth key that
 * orders depth-sorted ones. A binder joins its pass's item list on construction and leaves it on
 * destruction, so the pass must outlive it. Draw items count themselves on their renderer and hold
 * references on their material and binder table.
 */
#include "render/core/material/fRenderDrawList.h"

#include "render/core/material/fMaterial.h"
#include "render/core/scene/fRenderer.h"
#include "render/views/frCamera.h"

#include <cmath>

fRenderPassBinder::fRenderPassBinder(fRenderPass* pass) : m_pass(pass)
{
    if (m_pass)
        m_pass->AddItem(&link);
}

fRenderPassBinder::~fRenderPassBinder()
{
    if (m_pass)
        m_pass->RemoveItem(&link);
}

fRenderPassBinderTable::~fRenderPassBinderTable()
{
    for (fRenderPassBinder*& b : m_binders)
        if (b)
        {
            b->Release();
            b = nullptr;
        }
}

void fRenderPassBinderTable::Set(uint32_t passId, fRenderPassBinder* binder)
{
    if (passId >= kSlots)
        return;
    // The new reference is taken before the old one is dropped, so setting the same binder again
    // cannot delete it.
    if (binder)
        binder->AddRef();
    if (m_binders[passId])
        m_binders[passId]->Release();
    m_binders[passId] = binder;
}

fRenderDrawItem::fRenderDrawItem(fMaterialRenderer* renderer, fMaterial* material) : renderer(renderer), material(material)
{
    if (renderer)
        ++renderer->userCount;
    if (material)
        material->AddRef();
}

fRenderDrawItem::~fRenderDrawItem()
{
    if (renderer)
        --renderer->userCount;
    if (material)
        material->Release();
    if (binder)
        binder->Release();
}

uint64_t fRenderDrawItem::ComputeDepthKey(frCamera& camera, const float* p, float radius, float bias)
{
    const fMatrix44& view = *camera.GetViewMatrix();
    const float nearZ = camera.ZNear, farZ = camera.ZFar;
    // Depth of the sphere's nearest point. With near 1, far 101, bias 0 and z = 51, the key is
    // 4095 - 4095 * 50 / 100 = 2047.5, cut to 2047.
    float z = p[0] * view.row[0].f[2] + p[1] * view.row[1].f[2] + p[2] * view.row[2].f[2] + view.row[3].f[2] - radius;
    if (!(z > nearZ))
        z = nearZ;
    const float range = farZ - nearZ;
    float k = range > 0.0f ? 4095.0f + bias - 4095.0f * (z - nearZ) / range : 4095.0f + bias;
    // NaN (a broken position) sorts with the farthest.
    if (!(k > 0.0f))
        k = 0.0f;
    if (k > 4095.0f)
        k = 4095.0f;
    return uint64_t(k);
}
