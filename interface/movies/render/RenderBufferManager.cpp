// Render targets and the temporary-target pool: textures and depth surfaces from the back end's
// texture manager, the pool's bytes counted as four bytes a pixel.
#include "interface/movies/render/RenderBufferManager.h"

#include "interface/movies/render/BackEndTexture.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "render/device/f3dTexture.h"

#include <algorithm>
#include <new>

namespace movies
{
RenderTarget::RenderTarget(Kind kind, uint32_t width, uint32_t height, BackEndTexture* texture)
    : m_kind(kind), m_width(width), m_height(height), m_texture(texture)
{
    if (m_texture)
        m_texture->AddRef();
}

RenderTarget::~RenderTarget()
{
    AttachViews(nullptr, nullptr, nullptr);
    if (m_texture)
        m_texture->Release();
}

void RenderTarget::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void RenderTarget::AttachViews(f3dView* colour, BackEndDepthStencil* depthStencil, f3dView* depth)
{
    // The new ones gain their references before the old ones go: a view attached again stays.
    if (colour)
        colour->AddRef();
    if (depth)
        depth->AddRef();
    if (depthStencil)
        depthStencil->AddRef();
    if (m_colourView)
        m_colourView->Release();
    if (m_depthView)
        m_depthView->Release();
    if (m_depthStencil)
        m_depthStencil->Release();
    m_colourView = colour;
    m_depthView = depth;
    m_depthStencil = depthStencil;
    m_hasData = colour || depth || depthStencil;
}

void RenderTarget::ReleaseDepth()
{
    if (m_depthView)
        m_depthView->Release();
    if (m_depthStencil)
        m_depthStencil->Release();
    m_depthView = nullptr;
    m_depthStencil = nullptr;
}

RenderBufferManager::RenderBufferManager(uint64_t memoryLimit) : m_limit(memoryLimit) {}

RenderBufferManager::~RenderBufferManager()
{
    for (RenderTarget* t : m_temps)
        t->Release();
    m_temps.clear();
}

bool RenderBufferManager::SetTextureManager(BackEndTextureManager* textures)
{
    m_textures = textures;
    return textures != nullptr;
}

RenderTarget* RenderBufferManager::CreateDefaultTarget(uint32_t width, uint32_t height)
{
    return new (std::nothrow) RenderTarget(RenderTarget::kDefault, width, height, nullptr);
}

RenderTarget* RenderBufferManager::CreateUserTarget(BackEndTexture* texture)
{
    if (!texture)
        return nullptr;
    return new (std::nothrow) RenderTarget(RenderTarget::kUser, texture->Width(), texture->Height(), texture);
}

RenderTarget* RenderBufferManager::CreateTempTarget(uint32_t width, uint32_t height)
{
    if (!m_textures || width == 0 || height == 0)
        return nullptr;
    // The target handed out is claimed here, under the caller's lock of the manager: a second
    // asker of the size at the same moment gets another, not the one the first will draw into.
    for (RenderTarget* t : m_temps)
        if (!t->InUse() && t->Width() == width && t->Height() == height)
        {
            t->SetInUse(true);
            return t;
        }
    const uint64_t bytes = uint64_t(width) * height * 4;
    // Room within the limit: free targets go, least recently made first. Targets in use stay,
    // even past the limit (the kit is drawing into them).
    for (size_t i = 0; i < m_temps.size() && m_tempBytes + bytes > m_limit;)
    {
        RenderTarget* t = m_temps[i];
        if (t->InUse())
        {
            ++i;
            continue;
        }
        m_tempBytes -= uint64_t(t->Width()) * t->Height() * 4;
        m_temps.erase(m_temps.begin() + long(i));
        t->Release();
    }
    BackEndTexture* colour = m_textures->CreateTexture(1, 1, width, height, BackEndTexture::kUsageRenderTarget, nullptr);
    if (!colour)
        return nullptr;
    RenderTarget* target = new (std::nothrow) RenderTarget(RenderTarget::kTemporary, width, height, colour);
    colour->Release();
    if (!target)
        return nullptr;
    target->SetInUse(true);
    m_temps.push_back(target);
    m_tempBytes += bytes;
    return target;
}

BackEndDepthStencil* RenderBufferManager::CreateDepthStencilBuffer(uint32_t width, uint32_t height)
{
    return m_textures ? m_textures->CreateDepthStencilBuffer(width, height) : nullptr;
}
}  // namespace movies
