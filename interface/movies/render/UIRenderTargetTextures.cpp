// The movies' render targets as device textures.
#include "interface/movies/render/UIRenderTargetTextures.h"

#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

namespace movies
{
namespace
{
void* MakeTexture(f3dDevice* device, uint8_t format, uint32_t width, uint32_t height, uint16_t flags)
{
    // The device call takes 16-bit sizes. Without the upper check a width of 65536 would be cut to
    // 0 by the cast below, and 65537 to 1.
    if (!device || width == 0 || height == 0 || width > 0xFFFFu || height > 0xFFFFu)
        return nullptr;
    return device->CreateTexture2D(format, uint16_t(width), uint16_t(height), 1, flags, 0, 1, nullptr);
}

void ReleaseTexture(void* texture)
{
    if (texture)
        static_cast<f3dTexture*>(texture)->Release();
}
}  // namespace

void* UIRenderTargetTextures::CreateColourTexture(uint32_t width, uint32_t height)
{
    // Needs both flags: the movie is drawn into the texture first, then models sample it.
    return MakeTexture(m_device, kColourFormat, width, height, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource);
}

void* UIRenderTargetTextures::CreateDepthView(uint32_t width, uint32_t height)
{
    // Despite the name this returns the depth texture itself, so it is released as a texture.
    // BeginTarget takes the view from it.
    return MakeTexture(m_device, kDepthFormat, width, height, kf3dTexture_DepthStencil);
}

void UIRenderTargetTextures::ReleaseColourTexture(void* texture) { ReleaseTexture(texture); }

void UIRenderTargetTextures::ReleaseDepthView(void* depth) { ReleaseTexture(depth); }

void UIRenderTargetTextures::BeginTarget(void* texture, void* depth, uint32_t width, uint32_t height)
{
    // Prefers the calling thread's current context, but only if it belongs to this device.
    // Otherwise the device's immediate context is used, since the textures were made on m_device.
    f3dContext* c = m_device ? f3dContext::GetCurrent() : nullptr;
    if (!c || c->Device() != m_device)
        c = m_device ? m_device->ImmediateContext() : nullptr;
    if (!c || !texture)
        return;
    // The views are kept in members until EndTarget, so each BeginTarget needs its EndTarget
    // before the next one overwrites them.
    m_colourView = static_cast<f3dTexture*>(texture)->GetRenderTargetView(0, 0);
    m_depthView = depth ? static_cast<f3dTexture*>(depth)->GetRenderTargetView(0, 0) : nullptr;
    // Realised before anything is bound, so on failure there are only the view references to drop
    // and no binding to restore. A missing depth texture is no failure.
    if (!m_colourView || !m_colourView->Realise() || (m_depthView && !m_depthView->Realise()))
    {
        EndTarget(depth);
        return;
    }
    // The scene the movie draws next keeps whatever is bound and puts it back; this clear leaves
    // the previous binding in place once done.
    f3dView* previousTarget = c->Target(0);
    f3dView* previousDepth = c->DepthTarget();
    // Kept by value, because setting the whole-target viewport below replaces the context's
    // current one.
    const f3dViewportDesc previous = c->Viewport();
    c->SetRenderTarget(0, m_colourView);
    c->SetDepthStencil(m_depthView);
    const f3dViewportDesc whole = {0, 0, width, height, 0.0f, 1.0f};
    c->SetViewport(&whole);
    c->Clear(0x301, 0, 0.0f, 0);
    c->SetRenderTarget(0, previousTarget);
    c->SetDepthStencil(previousDepth);
    c->SetViewport(&previous);
}

void UIRenderTargetTextures::EndTarget(void*)
{
    if (m_colourView)
        m_colourView->Release();
    if (m_depthView)
        m_depthView->Release();
    // Cleared so that a second call releases nothing, as happens when BeginTarget has already
    // failed and called this itself.
    m_colourView = m_depthView = nullptr;
}
}  // namespace movies
