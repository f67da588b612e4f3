// The kit's render-buffer manager and its render targets. A render target is what the HAL binds:
// its colour texture's render-target view and, when it has one, a depth-stencil surface's view
// (the target's data, attached on the render thread). The manager makes the three kinds the HAL
// asks for: the default target (the screen's or a view's texture, given from outside), user
// targets over a texture the kit made, and temporary targets (layers, filters) of textures it
// makes itself, kept when freed and given again for the same size while their bytes stay within
// its limit. The HAL locks the manager for creations from any thread; everything else runs on the
// render thread. Targets are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class f3dView;

namespace movies
{
class BackEndDepthStencil;
class BackEndTexture;
class BackEndTextureManager;

class RenderTarget
{
public:
    enum Kind : uint8_t
    {
        kDefault = 0,
        kUser = 1,
        kTemporary = 3,
    };
    Kind GetKind() const { return m_kind; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // The colour texture (one reference; null for the default target, whose texture is outside).
    BackEndTexture* Texture() const { return m_texture; }
    // The attached views and depth-stencil surface (null until attached).
    bool HasData() const { return m_hasData; }
    f3dView* ColourView() const { return m_colourView; }
    f3dView* DepthView() const { return m_depthView; }
    BackEndDepthStencil* DepthStencil() const { return m_depthStencil; }
    // Set by the creation that hands a temporary target out (under the HAL's lock of the manager)
    // and by pushes; cleared by pops on the render thread, or by a caller giving back a target
    // it never pushed.
    bool InUse() const { return m_inUse.load(std::memory_order_acquire); }
    void SetInUse(bool inUse) { m_inUse.store(inUse, std::memory_order_release); }
    // The default target's size follows its textures.
    void SetSize(uint32_t width, uint32_t height) { m_width = width, m_height = height; }

    // Holds the views and the surface (a reference to each), letting go of those held before.
    void AttachViews(f3dView* colour, BackEndDepthStencil* depthStencil, f3dView* depth);
    // A temporary target gives its depth back when popped: the depth view and surface go.
    void ReleaseDepth();

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

private:
    friend class RenderBufferManager;
    RenderTarget(Kind kind, uint32_t width, uint32_t height, BackEndTexture* texture);
    ~RenderTarget();

    std::atomic<int32_t> m_refs{1};
    Kind m_kind;
    uint32_t m_width, m_height;
    BackEndTexture* m_texture;
    bool m_hasData = false;
    std::atomic<bool> m_inUse{false};
    f3dView* m_colourView = nullptr;
    f3dView* m_depthView = nullptr;
    BackEndDepthStencil* m_depthStencil = nullptr;
};

class RenderBufferManager
{
public:
    // 48 MB of temporary targets at most (the start-up value).
    static constexpr uint64_t kDefaultLimit = 50331648;
    explicit RenderBufferManager(uint64_t memoryLimit = kDefaultLimit);
    ~RenderBufferManager();
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // The texture manager the targets' textures and depth surfaces come from (null: none can be
    // made); false without one.
    bool SetTextureManager(BackEndTextureManager* textures);
    BackEndTextureManager* TextureManager() const { return m_textures; }

    // One reference for the caller each.
    RenderTarget* CreateDefaultTarget(uint32_t width, uint32_t height);
    // A user target over a texture of the kit (its size); null without one.
    RenderTarget* CreateUserTarget(BackEndTexture* texture);
    // A free temporary target of the size is given again; otherwise one is made (the least
    // recently freed targets go first while the bytes would pass the limit). The target comes
    // back in use, claimed for the caller: it is given to no other until it is out of use again
    // (the pop of its push, or SetInUse(false) for one handed back unpushed). Borrowed: the
    // manager keeps it. Null when no texture can be made.
    RenderTarget* CreateTempTarget(uint32_t width, uint32_t height);
    // A depth-stencil surface of the size (one reference); null without a texture manager.
    BackEndDepthStencil* CreateDepthStencilBuffer(uint32_t width, uint32_t height);

    uint32_t TempTargetCount() const { return uint32_t(m_temps.size()); }
    uint64_t TempBytes() const { return m_tempBytes; }
    uint64_t Limit() const { return m_limit; }

private:
    BackEndTextureManager* m_textures = nullptr;
    uint64_t m_limit;
    // Oldest first; each one reference.
    std::vector<RenderTarget*> m_temps;
    uint64_t m_tempBytes = 0;
};
}  // namespace movies
