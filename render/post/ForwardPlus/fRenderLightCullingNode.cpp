// The culling passes' constants and dispatches.
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/device/f3dBuffer.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/SceneLightInterfaces.h"
#include "render/views/system/ForwardPlusLightBuffers.h"
#include "render/post/PostEffectShaders.h"
#include "render/views/frCamera.h"

#include <cstring>

namespace
{
// The caller owns the returned shader and releases it. Null stands for a missing device, no
// compute support, no code or a failed creation, and the passes that need the shader test for it
// before they run.
GpuShader* ForwardPlusShader(f3dDevice* device, PostShader which)
{
    const PostShaderCode code = GetPostShaderCode(which);
    GpuShader* shader = nullptr;
    if (!device || !device->PlatformDevice() || device->Caps().computeLevel == 0 || !code.code)
        return nullptr;
    // A failed creation goes to the device's error list (with the removal reason when the device
    // was lost); the node then runs without that pass.
    const GpuResult r = device->PlatformDevice()->CreateComputeShader(code.code, code.size, &shader);
    if (!f3dDevice::CheckResult(r, device->PlatformDevice()))
    {
        GpuSafeRelease(shader);
        return nullptr;
    }
    return shader;
}

// Rounds up so that a partly covered edge tile still counts: 1080 pixels make 68 tiles of 16 and
// 17 tiles of 64. A size of zero gives one tile, which keeps the divisions by the tile span in
// SetViewSize and MakeConstants away from zero.
uint32_t ForwardPlusTileCount(uint32_t pixels, uint32_t tile) { return pixels == 0 ? 1 : (pixels + tile - 1) / tile; }

// The two-level culling shaders run an invocation per tile in groups of 4 x 4 tiles.
uint32_t ForwardPlusGroups(uint32_t tiles) { return (tiles + 3) / 4; }

// Takes the pointer by reference and clears it, so a null object or a second call does nothing.
template <typename T>
void ReleaseCullingObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
}  // namespace

// The value binders are created before the device test because SetViewSize and PrepareResources
// write through them unchecked. Without a device the GPU buffers are not created and Ready() turns
// both cull forms away.
fRenderLightCullingNode::fRenderLightCullingNode(f3dDevice* device, ForwardPlusLightBuffers* buffers)
    : m_device(device), m_buffers(buffers)
{
    m_broadShader = ForwardPlusShader(device, PostShader::kForwardPlusBroad);
    m_narrowShader = ForwardPlusShader(device, PostShader::kForwardPlusNarrow);
    m_oneLevelShader = ForwardPlusShader(device, PostShader::kForwardPlusOneLevel);
    // The lit draws read the lists only where the passes can fill them: without compute they
    // keep the constants' nearest lights.
    m_valueBinders[0] = new fBoolParameterBinder("g_forwardPlusPointLightEnable", m_broadShader && m_narrowShader ? 1u : 0u);
    m_valueBinders[1] = new fIntParameterBinder("g_forwardPlusTileDimensionX", 1);
    m_valueBinders[2] = new fFloat2ParameterBinder("g_forwardPlusScreenToTileScalers", fBinderFloat2{1.0f / 16.0f, 1.0f / 16.0f});
    if (!device)
        return;
    // The size is given as a count of 4-byte elements, the same count and stride that the Update
    // calls pass later.
    m_constants = device->CreateBuffer(0, sizeof(ForwardPlusCullConstants) / 4, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
    const uint32_t zero = 0;
    // The counter is one uint that the passes write. Its twin m_zero holds a constant 0 of the
    // same size, as a whole-resource copy in ClearCounter needs.
    m_counter = device->CreateBuffer(0, 1, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, &zero);
    m_zero = device->CreateBuffer(0, 1, kf3dBuffer_Structured | kf3dBuffer_Immutable, 4, &zero);
    m_counterView = m_counter ? f3dBuffer::CreateUnorderedAccessView(device, m_counter, 0, 1) : nullptr;
}

fRenderLightCullingNode::~fRenderLightCullingNode()
{
    // The node owns these three binders, while a view's list holds bare pointers to them. The view
    // has to drop them through RemoveBindersFromView before the node is destroyed.
    for (fShaderParameterBinder*& b : m_valueBinders)
        delete b, b = nullptr;
    ReleaseCullingObject(m_counterView);
    ReleaseCullingObject(m_counter);
    ReleaseCullingObject(m_zero);
    ReleaseCullingObject(m_constants);
    ReleaseCullingObject(m_broadShader);
    ReleaseCullingObject(m_narrowShader);
    ReleaseCullingObject(m_oneLevelShader);
}

// Only the pointer to the list's buffers is kept, so they must outlive their use here. Binders
// already added to a view stay those of the former list until they are removed and added again.
void fRenderLightCullingNode::SetLightList(ForwardPlusLightList* list) { m_buffers = list ? list->Buffers() : nullptr; }

// Stores what Execute reads later; the camera set and the pool are kept as plain pointers and have
// to stay valid until then.
void fRenderLightCullingNode::SetView(uint32_t width, uint32_t height, fRenderViewContext* cameraSet, fRenderTargetPool* pool,
                                      const SymbolHandle& hizLinearDepth)
{
    m_cameraSet = cameraSet;
    m_pool = pool;
    m_hiz = hizLinearDepth;
    SetViewSize(width, height);
}

// Looks the pyramid up in the pool again on each run and hands its shader view and mip count to
// Cull. Without a pool, a camera set or the target it leaves everything as it was, the light
// counters included.
void fRenderLightCullingNode::Execute(fRenderContext*)
{
    if (!m_pool || !m_cameraSet || m_hiz.IsNull() || !m_pool->HasTarget(m_hiz))
        return;
    fRenderTargetHandle& hiz = m_pool->GetHandle(m_hiz);
    f3dTexture* texture = hiz.GetTexture();
    GpuShaderResourceView* view = texture && texture->Resource() ? texture->Resource()->view : nullptr;
    lastLights.store(m_buffers ? m_buffers->UploadedCount() : 0, std::memory_order_relaxed);
    lastLitLights.store(m_buffers ? m_buffers->UploadedLitCount() : 0, std::memory_order_relaxed);
    // Camera 1 of the view's set is its render camera.
    if (view)
        Cull(view, hiz.desc.mips, m_cameraSet->cameras[0]);
}

// Derives both tile grids from the view size: 1920 x 1080 gives 30 x 17 broad tiles and 120 x 68
// narrow ones. MakeConstants and the dispatches use these grids, so the size must be set before a
// cull.
void fRenderLightCullingNode::SetViewSize(uint32_t width, uint32_t height)
{
    m_width = width, m_height = height;
    m_broad[0] = ForwardPlusTileCount(width, 64), m_broad[1] = ForwardPlusTileCount(height, 64);
    m_narrow[0] = ForwardPlusTileCount(width, 16), m_narrow[1] = ForwardPlusTileCount(height, 16);
    // The buffers are updated here only when they hold too few narrow tiles; a smaller view keeps
    // the larger ones.
    if (m_buffers && m_buffers->NarrowTileCapacity() < m_narrow[0] * m_narrow[1])
        m_buffers->Update(width, height);
    // Pixel edges map to tiles through the whole tiles' span, 16 pixels a tile.
    static_cast<fIntParameterBinder*>(m_valueBinders[1])->value = int32_t(m_narrow[0]);
    // For 1080 rows the span is 16 * 68 = 1088, and 68 / 1088 is 1 / 16. The scale therefore comes
    // to a sixteenth whatever the size.
    const float rx = 1.0f / float(16 * m_narrow[0]), ry = 1.0f / float(16 * m_narrow[1]);
    static_cast<fFloat2ParameterBinder*>(m_valueBinders[2])->value = fBinderFloat2{float(m_narrow[0]) * rx, float(m_narrow[1]) * ry};
}

// Fills the light buffers' binders first, then the three value binders. Without buffers the first
// entries are null, so callers must expect gaps.
void fRenderLightCullingNode::ViewBinders(fShaderParameterBinder* out[kViewBinders]) const
{
    for (uint32_t i = 0; i < ForwardPlusLightBuffers::kBinders; ++i)
        out[i] = m_buffers ? m_buffers->Binder(i) : nullptr;
    for (uint32_t i = 0; i < 3; ++i)
        out[ForwardPlusLightBuffers::kBinders + i] = m_valueBinders[i];
}

void fRenderLightCullingNode::AddBindersToView(fRenderView* view)
{
    if (!view)
        return;
    fShaderParameterBinder* binders[kViewBinders];
    ViewBinders(binders);
    // The set is remembered as added, because ViewBinders would return other pointers once
    // SetLightList has changed the buffers.
    for (uint32_t i = 0; i < kViewBinders; ++i)
        m_addedBinders[i] = binders[i];
    for (fShaderParameterBinder* b : binders)
    {
        // A null binder counts as already listed and is skipped. So is one the view holds, which
        // lets repeated calls add no duplicates.
        bool listed = !b;
        for (fShaderParameterBinder* present : view->shaderBinders)
            listed = listed || present == b;
        if (!listed)
            view->shaderBinders.PushBack(b);
    }
    listsRead.store(m_broadShader && m_narrowShader && m_buffers, std::memory_order_relaxed);
}

// Rebuilds the view's list without the binders remembered by the last AddBindersToView, keeping
// the order of the rest.
void fRenderLightCullingNode::RemoveBindersFromView(fRenderView* view)
{
    if (!view)
        return;
    fArray<fShaderParameterBinder*> kept;
    for (fShaderParameterBinder* present : view->shaderBinders)
    {
        bool ours = false;
        for (fShaderParameterBinder* b : m_addedBinders)
            ours = ours || (b && present == b);
        if (!ours)
            kept.PushBack(present);
    }
    view->shaderBinders = kept;
    listsRead.store(false, std::memory_order_relaxed);
}

// The buffers are updated before their lit count is read, so the enable value below matches what
// they hold after the update.
void fRenderLightCullingNode::PrepareResources()
{
    flags &= ~kReleased;
    if (m_buffers)
        m_buffers->Update(m_width, m_height);
    // With no light on every list is empty and the constants hold none: the draws skip the
    // lists' reads (the software driver pays them for every pixel).
    static_cast<fBoolParameterBinder*>(m_valueBinders[0])->value =
        m_broadShader && m_narrowShader && m_buffers && m_buffers->UploadedLitCount() > 0 ? 1u : 0u;
}

// Works on a copy of the camera for the ray matrix, so the caller's camera keeps its position and
// near plane.
ForwardPlusCullConstants fRenderLightCullingNode::MakeConstants(const frCamera& camera, uint32_t hizMips) const
{
    ForwardPlusCullConstants k = {};
    // Pixel edges map to UV through the padded tile grid, not the view's own width.
    k.pixelDimensions[0] = float(16 * m_narrow[0]), k.pixelDimensions[1] = float(16 * m_narrow[1]);
    k.pixelDimensionsRcp[0] = 1.0f / k.pixelDimensions[0], k.pixelDimensionsRcp[1] = 1.0f / k.pixelDimensions[1];
    // The camera at the origin with its near plane at 1: the inverse view-projection takes a
    // screen point to a camera-relative point on the pixel's ray.
    frCamera local(camera);
    // Clearing the translation makes the rays relative to the camera; its world position goes to
    // the shader separately in cameraPosition.
    local.Transform.row[3] = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    local.ZNear = 1.0f;
    // The transform and near plane were written directly, so the cached matrices are marked stale
    // before ViewProjection is rebuilt and inverted.
    local.DirtyFlags |= frCamera::DirtyAll;
    local.UpdateViewProjection();
    fMatrix44 inverse;
    fMatrix44::Inverse(inverse, local.ViewProjection);
    const fMatrix44 uvToClip = {{fVector4(2.0f, 0.0f, 0.0f, 0.0f), fVector4(0.0f, -2.0f, 0.0f, 0.0f), fVector4(0.0f, 0.0f, 1.0f, 0.0f),
                                 fVector4(-1.0f, 1.0f, 0.0f, 1.0f)}};
    // Vectors are rows here, so the UV step stands on the left and applies first: x = 2u - 1 and y
    // = 1 - 2v. UV (0, 0) becomes clip (-1, 1), the top left corner.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
                sum += uvToClip.row[r].f[j] * inverse.row[j].f[c];
            k.uvToLighting[r][c] = sum;
        }
    for (int i = 0; i < 3; ++i)
    {
        k.cameraPosition[i] = camera.Transform.row[3].f[i];
        k.cameraForward[i] = camera.Transform.row[2].f[i];
    }
    k.lightCount = m_buffers ? m_buffers->UploadedCount() : 0;
    // A mip index exists only when the count is greater than it. A pyramid too short for a pass's
    // mip leaves that pass's depth range flag off.
    k.flags = kConeSpheres | (hizMips > kBroadMip ? kBroadDepthRange : 0u) | (hizMips > kNarrowMip ? kNarrowDepthRange : 0u);
    k.broadTiles[0] = m_broad[0], k.broadTiles[1] = m_broad[1];
    k.narrowTiles[0] = m_narrow[0], k.narrowTiles[1] = m_narrow[1];
    // These are the terms of 1 / z = d * unpackZ[0] + unpackZ[1] for reversed depth d. With planes
    // at 0.1 and 1000 they are 9.999 and 0.001, so d = 1 gives z = 0.1 and d = 0 gives z = 1000.
    k.unpackZ[0] = 1.0f / camera.ZNear - 1.0f / camera.ZFar, k.unpackZ[1] = 1.0f / camera.ZFar;
    return k;
}

// Both cull forms call this before they touch the context. It leaves out m_oneLevelShader, which
// only CullOneLevel needs and tests itself.
bool fRenderLightCullingNode::Ready() const
{
    return m_device && m_device->PlatformContext() && m_broadShader && m_narrowShader && m_buffers && m_counterView &&
           m_constants && m_zero && m_buffers->CullBuffer() && m_buffers->NarrowTileView() && m_buffers->BroadTileView();
}

// The copy is queued on the context, so it takes its place between the dispatches around it.
// Ready() must have passed, since the pointers are not tested here.
void fRenderLightCullingNode::ClearCounter()
{
    // Each pass allocates its lists from a counter that starts at zero.
    m_device->PlatformContext()->CopyResource(m_counter->Resource()->buffer, m_zero->Resource()->buffer);
}

// Fills the narrow lists straight from the lights in a single pass, without the broad lists.
// Returns false when nothing was dispatched.
bool fRenderLightCullingNode::CullOneLevel(GpuShaderResourceView* hiz, uint32_t hizMips, const frCamera& camera)
{
    if (!Ready() || !m_oneLevelShader)
        return false;
    GpuContext* c = m_device->PlatformContext();
    const ForwardPlusCullConstants k = MakeConstants(camera, hizMips);
    m_constants->Update(&k, sizeof k / 4, 4);
    GpuBuffer* cb = m_constants->Resource()->buffer;
    c->CSSetConstantBuffers(0, 1, &cb);
    GpuShaderResourceView* views[3] = {hiz, m_buffers->CullBuffer()->Resource()->view, m_buffers->ExtraBuffer()->Resource()->view};
    ClearCounter();
    GpuUnorderedAccessView* outputs[3] = {m_buffers->NarrowTileView()->Platform(), m_buffers->NarrowIndexView()->Platform(),
                                          m_counterView->Platform()};
    c->CSSetShaderResources(0, 3, views);
    c->CSSetUnorderedAccessViews(0, 3, outputs);
    c->CSSetShader(m_oneLevelShader);
    // The one-level form runs a group per tile.
    c->Dispatch(m_narrow[0], m_narrow[1], 1);
    // The outputs are unbound so that later draws can bind the lists as inputs; a resource cannot
    // be bound for writing and reading at once.
    GpuUnorderedAccessView* none[3] = {};
    GpuShaderResourceView* noViews[3] = {};
    c->CSSetUnorderedAccessViews(0, 3, none);
    c->CSSetShaderResources(0, 3, noViews);
    c->CSSetShader(nullptr);
    // The lists are no longer those of an empty run.
    m_emptyLists[0] = m_emptyLists[1] = 0;
    return true;
}

// Runs the broad pass, then the narrow pass that reads its lists. True means the narrow lists fit
// the current lights, also when the passes were skipped; false means the node was not ready.
bool fRenderLightCullingNode::Cull(GpuShaderResourceView* hiz, uint32_t hizMips, const frCamera& camera)
{
    if (!Ready())
        return false;
    GpuContext* c = m_device->PlatformContext();
    // A disabled light is in no list: with none on, the passes would write what the last empty
    // run left. The software driver pays for every group, so the run is left out.
    const bool noneOn = m_buffers->UploadedLitCount() == 0;
    // The skip holds only for the same grid and the same tile buffers. A changed creation count
    // means new buffers, which the last empty run did not write.
    if (noneOn && m_emptyLists[0] == m_narrow[0] && m_emptyLists[1] == m_narrow[1] &&
        m_emptyListsBuffers == m_buffers->TileBufferCreations())
    {
        passesSkipped.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const ForwardPlusCullConstants k = MakeConstants(camera, hizMips);
    m_constants->Update(&k, sizeof k / 4, 4);
    GpuBuffer* cb = m_constants->Resource()->buffer;
    c->CSSetConstantBuffers(0, 1, &cb);
    GpuShaderResourceView* views[5] = {hiz, m_buffers->CullBuffer()->Resource()->view, m_buffers->ExtraBuffer()->Resource()->view,
                                       m_buffers->BroadTileBuffer()->Resource()->view,
                                       m_buffers->BroadIndexBuffer()->Resource()->view};
    for (int pass = 0; pass < 2; ++pass)
    {
        ClearCounter();
        GpuUnorderedAccessView* outputs[3] = {
            (pass == 0 ? m_buffers->BroadTileView() : m_buffers->NarrowTileView())->Platform(),
            (pass == 0 ? m_buffers->BroadIndexView() : m_buffers->NarrowIndexView())->Platform(), m_counterView->Platform()};
        // The last two views are the broad lists. The broad pass writes them, so it binds only the
        // first three, and the narrow pass binds all five.
        c->CSSetShaderResources(0, pass == 0 ? 3 : 5, views);
        c->CSSetUnorderedAccessViews(0, 3, outputs);
        c->CSSetShader(pass == 0 ? m_broadShader : m_narrowShader);
        // At 1920 x 1080 the broad pass runs 8 x 5 groups for its 30 x 17 tiles, and the narrow
        // pass 30 x 17 groups for its 120 x 68.
        if (pass == 0)
            c->Dispatch(ForwardPlusGroups(m_broad[0]), ForwardPlusGroups(m_broad[1]), 1);
        else
            c->Dispatch(ForwardPlusGroups(m_narrow[0]), ForwardPlusGroups(m_narrow[1]), 1);
        // Unbinding after each pass frees the broad lists to be bound as inputs of the next one;
        // still bound as outputs, they would read as null there.
        GpuUnorderedAccessView* none[3] = {};
        c->CSSetUnorderedAccessViews(0, 3, none);
    }
    GpuShaderResourceView* noViews[5] = {};
    c->CSSetShaderResources(0, 5, noViews);
    c->CSSetShader(nullptr);
    passesRun.fetch_add(1, std::memory_order_relaxed);
    // Remembers the grid of an empty run for the skip test above. After a run with lights it
    // stores 0, which matches no grid of at least one tile, so the next cull runs.
    m_emptyLists[0] = noneOn ? m_narrow[0] : 0;
    m_emptyLists[1] = noneOn ? m_narrow[1] : 0;
    m_emptyListsBuffers = m_buffers->TileBufferCreations();
    return true;
}
