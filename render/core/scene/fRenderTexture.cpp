/*
 * Makes views of a texture on demand and lets binders set them as targets, resolve into them or
 * hand resources to an effect. Apply, Clear and Prepare on a target binder reach the Bind, Unbind
 * and Realise bodies here when no delegate is set, and the public view getters end in the Own
 * functions the same way. Target binders borrow their render textures without taking a reference,
 * so the textures must outlive that use. Parameter binders look their parameter up during Apply,
 * and their Clear writes only once a lookup has succeeded.
 */
#include "render/core/scene/fRenderTexture.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderCameraView.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/views/frCamera.h"

fRenderTexture::fRenderTexture() = default;

fRenderTexture::fRenderTexture(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t flags,
                               uint16_t arraySize)
{
    // The result is dropped here; a failed creation shows as a null Texture().
    Create(device, format, width, height, flags, arraySize);
}

fRenderTexture::fRenderTexture(f3dTexture* texture) { Wrap(texture); }

fRenderTexture::~fRenderTexture() { Release(); }

bool fRenderTexture::Create(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t flags,
                            uint16_t arraySize)
{
    // The old texture goes first, so a null device or a failed creation leaves the object empty
    // rather than holding its previous contents.
    Release();
    if (device)
        m_texture = device->CreateTexture2D(format, width, height, 1, flags, 0, arraySize, nullptr);
    return m_texture != nullptr;
}

void fRenderTexture::Wrap(f3dTexture* texture)
{
    Release();
    // Wrap takes a reference of its own, while Create keeps the one it was handed, so Release
    // gives back exactly one in both cases.
    if (texture)
        texture->AddRef();
    m_texture = texture;
}

void fRenderTexture::Release()
{
    // Unordered-access views go before the target views they were made from, and the texture goes
    // last. Clearing both caches keeps a later Create or Wrap from finding views of the old
    // texture.
    for (auto* n = m_uavCache.Begin(); n; n = m_uavCache.Next(n))
        if (n->Value())
            n->Value()->Release();
    m_uavCache.Clear();
    for (auto* n = m_rtvCache.Begin(); n; n = m_rtvCache.Next(n))
        if (n->Value())
            n->Value()->Release();
    m_rtvCache.Clear();
    if (m_texture)
        m_texture->Release();
    m_texture = nullptr;
}

f3dView* fRenderTexture::GetRenderTargetView(uint32_t mip)
{
    if (!m_texture)
        return nullptr;
    if (f3dView** cached = m_rtvCache.Find(mip))
        return *cached;
    f3dView* view = m_texture->GetRenderTargetView(0, uint8_t(mip));
    // A failed view is not cached, so the next call tries again.
    if (view)
        m_rtvCache.Insert(mip, view);
    return view;
}

f3dUnorderedAccessView* fRenderTexture::GetUnorderedAccessView(f3dDevice* device)
{
    if (!m_texture)
        return nullptr;
    if (f3dUnorderedAccessView** cached = m_uavCache.Find(0))
        return *cached;
    f3dView* view = GetRenderTargetView(0);
    if (!view)
        return nullptr;
    // The view covers mip 0 only and takes that target view's format. The device matters only
    // until a creation succeeds; later calls return the cached view.
    f3dUnorderedAccessView* uav = f3dView::CreateUnorderedAccessView(device, view, view->Format());
    if (uav)
        m_uavCache.Insert(0, uav);
    return uav;
}

void fTargetBinder::Realise()
{
    // Fetching the view also caches it, so a later Bind finds it already made.
    if (m_target && m_target->Texture())
        if (f3dView* v = m_target->GetRenderTargetView(0))
            v->Realise();
}

f3dView* fTargetBinder::OwnRenderTargetView(uint32_t mip) { return m_target ? m_target->GetRenderTargetView(mip) : nullptr; }

f3dUnorderedAccessView* fTargetBinder::OwnUnorderedAccessView(f3dDevice* device)
{
    return m_target ? m_target->GetUnorderedAccessView(device) : nullptr;
}

// Callers compare this with 1. The multi-target binder answers with its texture count instead, so
// one holding three textures returns 3 and both Resolve methods ignore it as a source.
uint32_t fTargetBinder::OwnIsValid() { return m_target && m_target->Texture() ? 1u : 0u; }

bool fTargetBinder::OwnGetSize(uint32_t* width, uint32_t* height)
{
    // On failure the outputs are left untouched, so callers must check the result before reading
    // them.
    f3dView* v = OwnIsValid() ? OwnRenderTargetView(0) : nullptr;
    if (!v)
        return false;
    *width = v->Width();
    *height = v->Height();
    return true;
}

void fColourTargetBinder::Bind(fRenderContext* context)
{
    if (f3dContext* dc = context->DeviceContext())
        dc->SetRenderTarget(0, GetRenderTargetView(0));
}

void fColourTargetBinder::Unbind(fRenderContext* context)
{
    if (f3dContext* dc = context->DeviceContext())
        dc->SetRenderTarget(0, nullptr);
}

void fColourResolveTargetBinder::Resolve(fRenderContext* context, fTargetBinder* source)
{
    if (!source || !m_target || !m_target->Texture())
        return;
    f3dView* from = source->IsValid() == 1 ? source->GetRenderTargetView(0) : nullptr;
    f3dView* to = GetRenderTargetView(0);
    f3dContext* dc = context->DeviceContext();
    if (from && to && dc)
        dc->ResolveTarget(from, to, m_target->Texture());
}

void fDepthTargetBinder::Bind(fRenderContext* context)
{
    if (f3dContext* dc = context->DeviceContext())
        dc->SetDepthStencil(GetRenderTargetView(0));
}

void fDepthTargetBinder::Unbind(fRenderContext* context)
{
    if (f3dContext* dc = context->DeviceContext())
        dc->SetDepthStencil(nullptr);
}

namespace
{
// The render camera's clip distances as the depth resolve reads them.
class DepthResolveCameraDistances final : public fRenderCameraView
{
public:
    explicit DepthResolveCameraDistances(const frCamera& camera) : m_camera(camera) {}
    float GetNearDistance() const override { return m_camera.ZNear; }
    float GetFarDistance() const override { return m_camera.ZFar; }

private:
    // Held by reference: the camera must outlive this object, and its distances are read at the
    // time of each call.
    const frCamera& m_camera;
};
}  // namespace

void fDepthResolveTargetBinder::Realise()
{
    if (!m_target || !m_target->Texture())
        return;
    if (f3dView* v = m_target->GetRenderTargetView(0))
        v->Realise();
    // Called for its caching: Resolve writes through this view on its compute routes, so it is
    // made ahead of the first one.
    m_target->GetUnorderedAccessView(m_device);
}

void fDepthResolveTargetBinder::Resolve(fRenderContext* context, fTargetBinder* source)
{
    if (!source || !m_target || !m_target->Texture())
        return;
    f3dView* from = source->IsValid() == 1 ? source->GetRenderTargetView(0) : nullptr;
    f3dView* to = GetRenderTargetView(0);
    if (!from || !to)
        return;
    fRenderUtilities* utilities = context->Pipeline() ? context->Pipeline()->Utilities() : nullptr;
    if (m_pool && m_linearName.Id() != 0 && m_hiZName.Id() != 0 && m_camera)
    {
        // If either pool target is absent the call ends with nothing written; it does not fall
        // through to the plain resolve below.
        if (!m_pool->HasTarget(m_linearName) || !m_pool->HasTarget(m_hiZName))
            return;
        // The copies hold a use on each slot for the length of the pass.
        const fRenderTargetHandle linear = m_pool->GetHandle(m_linearName);
        const fRenderTargetHandle hiZ = m_pool->GetHandle(m_hiZName);
        f3dUnorderedAccessView* linearOut = m_pool->GetUnorderedAccessView(linear.slot, 0);
        f3dUnorderedAccessView* hiZOut = m_pool->GetUnorderedAccessView(hiZ.slot, 0);
        f3dUnorderedAccessView* nativeOut = IsValid() ? GetUnorderedAccessView(m_device) : nullptr;
        // The camera adapter is a temporary that lives only until this call returns, so the callee
        // must not keep a reference to it.
        if (utilities)
            utilities->ResolveDepthAndHiZ(utilities->GetDepthResolveSet(), from, nativeOut, linearOut, hiZOut,
                                          DepthResolveCameraDistances(*m_camera));
        return;
    }
    // A copy needs equal formats and a destination sample code no lower than the source's. With
    // codes 0 for the destination and 2 for the source, 0 < 2 picks the resolve; with 0 and 0 and
    // one format, the copy runs.
    if (to->SampleCode() < from->SampleCode() || to->Format() != from->Format())
    {
        if (utilities)
            utilities->ResolveDepth(utilities->GetDepthResolveSet(), from, GetUnorderedAccessView(m_device));
    }
    else if (f3dContext* dc = context->DeviceContext())
        dc->CopyTexture(from, to);
}

bool fMultiTargetBinder::AddTexture(fRenderTexture* texture)
{
    if (m_count == kMaxTargets)
        return false;
    // The order of adding fixes the slot. A null texture is accepted and takes a slot too, which
    // Bind then sets to null, so later textures keep their index.
    m_textures[m_count++] = texture;
    return true;
}

f3dView* fMultiTargetBinder::GetTargetView(uint32_t index)
{
    return index < m_count && m_textures[index] ? m_textures[index]->GetRenderTargetView(0) : nullptr;
}

void fMultiTargetBinder::Bind(fRenderContext* context)
{
    // Only slots below the count are touched: three textures set slots 0 to 2 and leave 3 upward
    // as they were. Unbind uses the count as it stands then, so the list should not change between
    // the two.
    if (f3dContext* dc = context->DeviceContext())
        for (uint32_t i = 0; i < m_count; ++i)
            dc->SetRenderTarget(i, GetTargetView(i));
}

void fMultiTargetBinder::Unbind(fRenderContext* context)
{
    if (f3dContext* dc = context->DeviceContext())
        for (uint32_t i = 0; i < m_count; ++i)
            dc->SetRenderTarget(i, nullptr);
}

void fMultiTargetBinder::Realise()
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (f3dView* v = GetTargetView(i))
            v->Realise();
}

// The argument selects a target here, not a mip as in the base class; the view returned is that
// target's mip 0.
f3dView* fMultiTargetBinder::OwnRenderTargetView(uint32_t index) { return GetTargetView(index); }

f3dUnorderedAccessView* fMultiTargetBinder::OwnUnorderedAccessView(f3dDevice* device)
{
    return m_count && m_textures[0] ? m_textures[0]->GetUnorderedAccessView(device) : nullptr;
}

bool fMultiTargetBinder::OwnGetSize(uint32_t* width, uint32_t* height)
{
    // The first texture speaks for the whole set, so a null in slot 0 gives false even when others
    // are present.
    f3dView* v = GetTargetView(0);
    if (!v)
        return false;
    *width = v->Width();
    *height = v->Height();
    return true;
}

const f3dxEffectParam* fParameterBinderBase::Resolve(fRenderContext* context)
{
    const f3dxEffectParam* p = m_param.load(std::memory_order_relaxed);
    if (!p && context->Effect())
    {
        // The name is kept as a bare pointer and read only now, so its string must still be alive.
        // A failed lookup stores null and is repeated on the next Apply; a found parameter is kept
        // for good, whatever effect the context has later.
        p = context->Effect()->FindParameter(m_name, true);
        m_param.store(p, std::memory_order_relaxed);
    }
    return p;
}

void fParameterBinderBase::WriteRaw(fRenderContext* context, const void* value)
{
    // Parameter() is passed unchecked, so callers test it or Resolve first. The effect is tested
    // separately because a parameter found earlier says nothing about this context.
    if (f3dxEffect* e = context->Effect())
        e->SetRawValue(Parameter(), value);
}

void fParameterBinderBase::WriteResource(fRenderContext* context, void* object)
{
    f3dxEffect* e = context->Effect();
    if (!e)
        return;
    // An equal resource is not written again.
    if (e->GetParameterElement(Parameter(), 0) == object)
        return;
    void* const objects[1] = {object};
    e->SetResources(Parameter(), objects, 1);
}

template <>
uint32_t fBoolParameterBinder::ResetValue() { return 0; }
template <>
int32_t fIntParameterBinder::ResetValue() { return 0; }
template <>
float fFloatParameterBinder::ResetValue() { return 0.0f; }
// Clear writes these defaults back. The two-float and four-float kinds end in 1 rather than being
// all zero.
template <>
fBinderFloat2 fFloat2ParameterBinder::ResetValue() { return {0.0f, 1.0f}; }
template <>
fBinderFloat4 fFloat4ParameterBinder::ResetValue() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
template <>
fBinderInt4 fInt4ParameterBinder::ResetValue() { return {0, 0, 0, 0}; }

void fTextureParameterBinder::Apply(fRenderContext* context)
{
    if (!Resolve(context))
        return;
    // No texture: the fallback, else nothing stored (an earlier one is released by Clear).
    if (!texture || !texture->Texture())
    {
        WriteResource(context, fallback);
        return;
    }
    WriteResource(context, texture->Texture());
}

void fTextureParameterBinder::Clear(fRenderContext* context)
{
    // Parameter() is used instead of Resolve: if no lookup has succeeded, this binder has written
    // nothing that needs undoing.
    if (Parameter())
        WriteResource(context, fallback);
}

void fTextureParameterBinder::Prepare()
{
    f3dTexture* t = texture ? texture->Texture() : nullptr;
    // Only a missing resource is made, so repeated calls are cheap, and a failed creation is tried
    // again next time. The fallback is not prepared here.
    if (t && !t->Resource())
        if (f3dTextureResource* r = t->Device()->CreateD3DTexture(t, nullptr))
            t->SetResource(r);
}

fBufferParameterBinder::fBufferParameterBinder(const char* name, f3dBuffer* buffer) : fParameterBinderBase(name)
{
    SetBuffer(buffer);
}

fBufferParameterBinder::~fBufferParameterBinder() { SetBuffer(nullptr); }

void fBufferParameterBinder::SetBuffer(f3dBuffer* buffer)
{
    // The new reference is taken before the old one is dropped. Setting the same buffer again at a
    // count of 1 goes to 2 and back to 1; the reverse order would reach 0 and destroy it.
    if (buffer)
        buffer->AddRef();
    if (m_buffer)
        m_buffer->Release();
    m_buffer = buffer;
}

void fBufferParameterBinder::Apply(fRenderContext* context)
{
    if (Resolve(context))
        WriteResource(context, m_buffer);
}

void fBufferParameterBinder::Clear(fRenderContext* context)
{
    if (Parameter())
        WriteResource(context, nullptr);
}

void fBufferParameterBinder::Prepare()
{
    // The device layer makes a buffer's resource when the buffer is made (and again on its
    // first lock); nothing is left missing here.
}
