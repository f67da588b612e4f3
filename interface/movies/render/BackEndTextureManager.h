// The texture manager the interface kit asks for every texture and depth-stencil surface, from
// any thread: device objects are made on the render thread only, at once when the caller is on
// it, otherwise through creation queues the render thread services (the caller waits, holding
// none of the manager's locks). It keeps the live textures and surfaces so that all their device
// objects can go when the device is lost and come back after, and answers the kit's format
// questions. Owned by the render HAL. Locks: update lock, texture-list lock, depth-stencil lock.
#pragma once

#include "interface/movies/RenderTextureService.h"
#include "interface/movies/render/BackEndTexture.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class f3dDevice;
class f3dView;

namespace uikit
{
class RenderCommand;
}

namespace movies
{
class CommandConsumer;
class BackEndTextureManager;

// A depth-stencil surface the kit draws masks with: a standalone device view (D24unS8u, one
// sample) made and released on the render thread. Counted; made by the texture manager.
class BackEndDepthStencil
{
public:
    BackEndDepthStencil(BackEndTextureManager& manager, uint32_t width, uint32_t height)
        : m_manager(manager), m_width(width), m_height(height)
    {
    }
    BackEndDepthStencil(const BackEndDepthStencil&) = delete;
    BackEndDepthStencil& operator=(const BackEndDepthStencil&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last release unlinks the surface; its view goes on the render thread.
    void Release();
    // Render thread: state 2 and true when the view was made, else state 1.
    bool Initialize(f3dDevice* device);
    // Render thread: the view goes, state 3.
    void ReleaseDeviceObjects();

    BackEndTexture::State GetState() const { return BackEndTexture::State(m_state.load(std::memory_order_acquire)); }
    f3dView* View() const { return m_view; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

private:
    friend class BackEndTextureManager;
    ~BackEndDepthStencil();

    std::atomic<int32_t> m_refs{1};
    BackEndTextureManager& m_manager;
    uint32_t m_width, m_height;
    f3dView* m_view = nullptr;  // one reference
    std::atomic<uint32_t> m_state{BackEndTexture::kStateNew};
};

// An object a deferred request makes with the manager; its update runs on the render thread.
class BackEndDeferredUpdate
{
public:
    virtual void Update() = 0;

protected:
    ~BackEndDeferredUpdate() = default;
};

// A kit request handed to the manager to be acted on later, on the render thread, when the
// manager services its queues: a plain request runs with the manager; an update request asks for
// an object made with it and runs that object's update. Either way the request is released after.
class BackEndDeferredRequest
{
public:
    virtual void Run(BackEndTextureManager& manager) {}
    // Null when there is nothing to update.
    virtual BackEndDeferredUpdate* MakeUpdate(BackEndTextureManager& manager) { return nullptr; }
    // The request's own release, once acted on (the manager's end services its queues too).
    virtual void Release() = 0;

protected:
    ~BackEndDeferredRequest() = default;
};

// The manager's face for the kit objects that hand it requests (its images keep it): each
// request is acted on at the next service of the queues, on the render thread, and released.
class BackEndDeferredRequests
{
public:
    virtual void AddDeferredRequest(BackEndDeferredRequest* request) = 0;
    virtual void AddDeferredUpdate(BackEndDeferredRequest* request) = 0;

protected:
    ~BackEndDeferredRequests() = default;
};

class BackEndTextureManager final : public RenderTextureService, public BackEndDeferredRequests
{
public:
    // Without a consumer (a process without the task scheduler) every caller is on the render
    // thread. The consumer gets one reference on its plain count.
    BackEndTextureManager(f3dDevice* device, CommandConsumer* consumer);
    ~BackEndTextureManager() override;
    BackEndTextureManager(const BackEndTextureManager&) = delete;
    BackEndTextureManager& operator=(const BackEndTextureManager&) = delete;

    // Null for a kit format without a row, or when the device objects could not be made. Any
    // thread; from another than the render thread the call returns once the render thread made
    // the texture. One reference for the caller.
    BackEndTexture* CreateTexture(uint32_t kitFormat, uint32_t mipCount, uint32_t width, uint32_t height, uint32_t usage,
                                  BackEndImageWriter* image);
    // A texture that shows an image source's device texture: no device objects of its own, so
    // any thread. Listed while it lives. Null without a source. One asked for from another
    // thread (through a deferred request) counts as a queued creation.
    BackEndTexture* CreateSourceTexture(UIImageSource* source, uint32_t usage, bool askedElsewhere = false);
    // A depth-stencil surface of the size, made as CreateTexture makes textures; null when the
    // view could not be made.
    BackEndDepthStencil* CreateDepthStencilBuffer(uint32_t width, uint32_t height);
    uint32_t GetFormatCaps(uint32_t kitFormat) const { return BackEndTextureFormats::FormatCaps(kitFormat); }
    const BackEndFormatRecord* FindFormatRecord(uint32_t kitFormat) const { return BackEndTextureFormats::Find(kitFormat); }
    bool IsRenderThread() const;
    // The queue the render thread serves (null: every caller is on the render thread).
    CommandConsumer* Consumer() const { return m_consumer; }
    // The kit's map of a whole texture: every level of every plane (BackEndTexture::MapWhole).
    BackEndMappedView* MapWhole(BackEndTexture* texture) { return texture ? texture->MapWhole() : nullptr; }
    // Only kind 1 is supported.
    bool IsSupported(uint32_t kind) const { return kind == 1; }

    // Any thread: the request is acted on at the next service of the queues (the manager takes
    // it over): Run for a plain request, MakeUpdate and its Update for an update request.
    void AddDeferredRequest(BackEndDeferredRequest* request) override;
    void AddDeferredUpdate(BackEndDeferredRequest* request) override;
    uint32_t PendingDeferredCount();

    // Render thread: runs the deferred requests, then the queued creations, in order. The HAL
    // calls it at each frame's start.
    void ServiceTextureQueues();
    // Render thread: the queued depth-stencil creations, in order.
    void ServiceDepthStencilQueues();
    // Render thread: the device is about to go; every live texture and surface gives its device
    // objects up.
    void ReleaseAllDeviceObjects();
    // Render thread: the lost textures are made again (with their image's data).
    void RestoreDeviceObjects();
    void ServiceQueues() override { ServiceTextureQueues(); }
    void End() override { m_ended.store(true, std::memory_order_release); }
    bool Ended() const { return m_ended.load(std::memory_order_acquire); }
    uint32_t LiveTextureCount() override { return LiveCount(); }
    uint64_t QueuedTextureCreations() const override { return QueuedCreationCount(); }
    uint64_t RenderThreadTextureCreations() const override
    {
        return m_renderThreadCreations.load(std::memory_order_relaxed);
    }
    uint64_t SourceTextureCreations() const override { return m_sourceCreations.load(std::memory_order_relaxed); }
    uint32_t LiveTexturesByFormat(uint32_t* formats, uint32_t* counts, uint32_t capacity) override;
    uint32_t LiveTexturesShowingFallback() override;
    // Device objects handed over by a texture: run on the render thread (at once when on it).
    void QueueRelease(uikit::RenderCommand* bundle);

    f3dDevice* Device() const { return m_device; }
    uint32_t LiveCount();
    uint32_t LiveDepthStencilCount();
    // Textures and surfaces whose creation went through a queue (asked for off the render thread,
    // through the creation queues or a deferred request).
    uint64_t QueuedCreationCount() const { return m_queuedCreations.load(std::memory_order_relaxed); }
    fCriticalSection& UpdateLock() { return m_updateLock; }
    // The kit's lock object for its texture bookkeeping: every texture is linked to it until it
    // detaches from the manager. Textures keep it alive past the manager.
    uikit::TextureLock& KitLock() { return *m_kitLock; }

private:
    friend class BackEndTexture;
    friend class BackEndDepthStencil;
    // An object made on the render thread for a caller elsewhere.
    template <typename Object>
    class Creation;
    void Unlink(BackEndDepthStencil* surface);
    // The object's device objects at once on the render thread (its queue serviced first), else
    // through its queue, the caller waiting; a made object joins the live list.
    template <typename Object>
    void Make(Object* object, fCriticalSection& lock, fArray<Object*>& live, fArray<Creation<Object>*>& pending,
              bool depth);
    // Runs the queued creations in order; the made objects join the live list.
    template <typename Object>
    static void RunCreations(fArray<Object*>& live, fArray<Creation<Object>*>& pending);
    // A texture that goes leaves the live list (under the texture-list lock).
    void Unlink(BackEndTexture* texture);

    f3dDevice* m_device;
    CommandConsumer* m_consumer;
    fCriticalSection m_updateLock;
    fCriticalSection m_listLock;
    fArray<BackEndTexture*> m_live;                // no references: a texture unlinks itself as it goes
    fArray<Creation<BackEndTexture>*> m_pendingCreations;  // under the list lock
    struct Deferred
    {
        BackEndDeferredRequest* request;
        bool update;
    };
    fArray<Deferred> m_deferred;  // under the list lock, in the order handed over
    std::atomic<uint64_t> m_queuedCreations{0};
    std::atomic<bool> m_ended{false};
    std::atomic<uint64_t> m_renderThreadCreations{0};
    std::atomic<uint64_t> m_sourceCreations{0};
    fCriticalSection m_depthLock;
    fArray<BackEndDepthStencil*> m_liveDepth;                // no references, as m_live
    fArray<Creation<BackEndDepthStencil>*> m_pendingDepthCreations;  // under the depth-stencil lock
    uikit::TextureLock* m_kitLock;  // one reference
};
}  // namespace movies
