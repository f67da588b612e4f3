// The back end's texture manager: creation on the render thread, the live list, loss and
// restoration.
#include "interface/movies/render/BackEndTextureManager.h"

#include "interface/kit/KitRenderCommand.h"
#include "interface/movies/CommandConsumer.h"
#include "interface/movies/render/UIImageSource.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <new>

namespace movies
{
// Its own reference: a caller whose wait failed lets go of the object, the queue does not.
template <typename Object>
class BackEndTextureManager::Creation final : public uikit::RenderCommand
{
public:
    // The body's object is the parameter, the same pointer as the member. The reference taken here
    // is dropped in the destructor, so the object outlives the command whether or not it ran.
    Creation(Object* object, f3dDevice* device) : object(object), device(device) { object->AddRef(); }
    ~Creation() override { object->Release(); }
    void Execute() override
    {
        // A second Execute must do nothing: Initialize appends to the texture's planes, so running
        // it again would add a second set.
        if (!ran)
            made = object->Initialize(device);
        ran = true;
    }
    Object* object;
    f3dDevice* device;
    bool ran = false;
    bool made = false;
};

namespace
{
constexpr uint8_t kDepthStencilFormat = 87;  // D24unS8u_In32

// Holds the manager by plain reference, so the manager has to outlive the command. Make meets this
// by waiting for it, or by running it on the spot.
class ServiceCommand final : public uikit::RenderCommand
{
public:
    ServiceCommand(BackEndTextureManager& manager, bool depth) : m_manager(manager), m_depth(depth) {}
    void Execute() override
    {
        if (m_depth)
            m_manager.ServiceDepthStencilQueues();
        else
            m_manager.ServiceTextureQueues();
    }

private:
    BackEndTextureManager& m_manager;
    bool m_depth;
};

// A surface's view, released on the render thread.
class ViewRelease final : public uikit::RenderCommand
{
public:
    // Takes over the caller's reference to the view and adds none of its own.
    explicit ViewRelease(f3dView* view) : m_view(view) {}
    void Execute() override
    {
        if (m_view)
            m_view->Release();
        m_view = nullptr;
    }
    // A command dropped before it ran still releases its view here. After a normal run m_view is
    // null and this does nothing.
    ~ViewRelease() override { Execute(); }

private:
    f3dView* m_view;
};
}  // namespace

// Initializes a new object on the render thread, directly or through the pending queue, and lists
// it as live if that worked. There is no return value: callers read the object's state, which
// stays kStateNew when nothing ran.
template <typename Object>
void BackEndTextureManager::Make(Object* object, fCriticalSection& lock, fArray<Object*>& live,
                                 fArray<Creation<Object>*>& pending, bool depth)
{
    if (IsRenderThread())
    {
        // The queue first, in order; the upload takes the update lock, so the list lock waits
        // for the push (the update lock goes first).
        ServiceCommand(*this, depth).Execute();
        // An object that fails is never listed. Its state is then kStateFailed, and the caller
        // releases it.
        if (object->Initialize(m_device))
        {
            fScopedLock hold(lock);
            live.PushBack(object);
            m_renderThreadCreations.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    // If either allocation fails, nothing is queued, and the releases below free whichever one was
    // made.
    auto* creation = new (std::nothrow) Creation<Object>(object, m_device);
    auto* service = new (std::nothrow) ServiceCommand(*this, depth);
    if (creation && service)
    {
        // RunCreations drops this reference after running the creation, and the one from new is
        // dropped at the end of this method. Without the second reference, one side could free the
        // creation while the other still uses it.
        creation->AddRef();  // the queue's reference
        {
            fScopedLock hold(lock);
            pending.PushBack(creation);
        }
        // No lock of the manager is held while the render thread works.
        m_consumer->RunOnRenderThreadAndWait(service);
        m_queuedCreations.fetch_add(1, std::memory_order_relaxed);
    }
    if (service)
        service->Release();
    if (creation)
        creation->Release();
}

// The caller holds the lock that guards both arrays. The live list stores plain pointers without a
// reference, which works because an object's last Release unlinks it before deleting it.
template <typename Object>
void BackEndTextureManager::RunCreations(fArray<Object*>& live, fArray<Creation<Object>*>& pending)
{
    for (uint64_t i = 0; i < pending.Count(); ++i)
    {
        Creation<Object>* creation = pending[i];
        creation->Execute();
        if (creation->made)
            live.PushBack(creation->object);
        creation->Release();
    }
    pending.Clear();
}

// The last reference may go on any thread, so the view is not released here but handed to the
// render thread through QueueRelease.
BackEndDepthStencil::~BackEndDepthStencil()
{
    if (m_view)
    {
        m_manager.QueueRelease(new (std::nothrow) ViewRelease(m_view));
        m_view = nullptr;
    }
}

void BackEndDepthStencil::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Unlinking comes before the delete, so that a walk over the live list under its lock cannot
    // meet a freed surface.
    m_manager.Unlink(this);
    delete this;
}

bool BackEndDepthStencil::Initialize(f3dDevice* device)
{
    // Made for depth-stencil use: a view without it cannot be bound as the depth target.
    m_view = device ? device->CreateRenderTarget(kDepthStencilFormat, uint16_t(m_width), uint16_t(m_height),
                                                 kf3dTexture_DepthStencil)
                    : nullptr;
    // A view that exists but cannot be realised counts as a failure too. It is released at once,
    // which is allowed because this runs on the render thread, and m_view ends null.
    if (m_view && m_view->Realise())
    {
        m_state.store(BackEndTexture::kStateCreated, std::memory_order_release);
        return true;
    }
    if (m_view)
        m_view->Release();
    m_view = nullptr;
    m_state.store(BackEndTexture::kStateFailed, std::memory_order_release);
    return false;
}

// Render thread only, since the view is released directly. The lost state is what makes
// RestoreDeviceObjects create the surface again.
void BackEndDepthStencil::ReleaseDeviceObjects()
{
    if (m_view)
        m_view->Release();
    m_view = nullptr;
    m_state.store(BackEndTexture::kStateLost, std::memory_order_release);
}

BackEndTextureManager::BackEndTextureManager(f3dDevice* device, CommandConsumer* consumer)
    : m_device(device), m_consumer(consumer), m_kitLock(new uikit::TextureLock(this))
{
    if (m_consumer)
        m_consumer->AddRef();
}

BackEndTextureManager::~BackEndTextureManager()
{
    // Whatever is still queued runs first, while the manager's members are whole, so that requests
    // and creations give back their references.
    ServiceTextureQueues();
    ServiceDepthStencilQueues();
    // Linked textures hold references to the lock object, so it can outlive the manager. It has to
    // forget its manager before this reference goes.
    m_kitLock->ForgetManager();
    m_kitLock->Release();
    if (m_consumer)
        m_consumer->Release();
}

bool BackEndTextureManager::IsRenderThread() const
{
    // Without a consumer or a task scheduler there is no other thread to hand work to, so every
    // caller counts as the render thread and Make works inline.
    return !m_consumer || !TaskScheduler::Get() || TaskScheduler::IsAffinityThread(kTaskAffinityRender);
}

BackEndTexture* BackEndTextureManager::CreateTexture(uint32_t kitFormat, uint32_t mipCount, uint32_t width,
                                                     uint32_t height, uint32_t usage, BackEndImageWriter* image)
{
    const BackEndFormatRecord* format = FindFormatRecord(kitFormat);
    if (Ended() || !format || format->deviceFormat == 0)
        return nullptr;
    auto* texture = new (std::nothrow) BackEndTexture(*this, *format, width, height, mipCount, usage, image);
    if (!texture)
        return nullptr;
    Make(texture, m_listLock, m_live, m_pendingCreations, false);
    // The image is not owned. A texture that keeps the pointer uploads from it again in
    // RestoreDeviceObjects, so the image must stay valid as long as the texture does. With bit 8
    // set, the pointer is dropped as soon as creation is over.
    if (usage & BackEndTexture::kUsageNoImage)
        texture->ClearImage();
    if (texture->GetState() != BackEndTexture::kStateCreated)
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Makes no device objects of its own: the source supplies the texture to draw, so this needs
// neither the render thread nor the pending queue.
BackEndTexture* BackEndTextureManager::CreateSourceTexture(UIImageSource* source, uint32_t usage, bool askedElsewhere)
{
    if (!source || Ended())
        return nullptr;
    const BackEndFormatRecord* format = FindFormatRecord(source->KitFormat());
    if (!format)
        format = FindFormatRecord(1);
    auto* texture = new (std::nothrow) BackEndTexture(*this, *format, source->Width(), source->Height(), source->MipCount(),
                                                      usage, nullptr);
    if (!texture)
        return nullptr;
    // Sets the created state and takes a reference to the source. Done before the texture is
    // listed, so a restore never finds it half set up.
    texture->AttachImage(source);
    fScopedLock list(m_listLock);
    m_live.PushBack(texture);
    m_sourceCreations.fetch_add(1, std::memory_order_relaxed);
    if (askedElsewhere)
        m_queuedCreations.fetch_add(1, std::memory_order_relaxed);
    return texture;
}

BackEndDepthStencil* BackEndTextureManager::CreateDepthStencilBuffer(uint32_t width, uint32_t height)
{
    if (Ended())
        return nullptr;
    auto* surface = new (std::nothrow) BackEndDepthStencil(*this, width, height);
    if (!surface)
        return nullptr;
    Make(surface, m_depthLock, m_liveDepth, m_pendingDepthCreations, true);
    if (surface->GetState() != BackEndTexture::kStateCreated)
    {
        surface->Release();
        return nullptr;
    }
    return surface;
}

// Takes the depth lock alone. Surfaces have no texel data to upload, so the update lock is not
// needed.
void BackEndTextureManager::ServiceDepthStencilQueues()
{
    fScopedLock depth(m_depthLock);
    RunCreations(m_liveDepth, m_pendingDepthCreations);
}

void BackEndTextureManager::Unlink(BackEndDepthStencil* surface)
{
    fScopedLock depth(m_depthLock);
    // Does nothing for a surface whose creation failed, as that one was never listed.
    m_liveDepth.RemoveAll(surface);
}

uint32_t BackEndTextureManager::LiveDepthStencilCount()
{
    fScopedLock depth(m_depthLock);
    return uint32_t(m_liveDepth.Count());
}

void BackEndTextureManager::AddDeferredRequest(BackEndDeferredRequest* request)
{
    if (!request)
        return;
    fScopedLock list(m_listLock);
    // The list takes over the caller's reference, and ServiceTextureQueues releases it after the
    // request has run. The flag chooses between Run (false) and MakeUpdate (true).
    m_deferred.PushBack(Deferred{request, false});
}

void BackEndTextureManager::AddDeferredUpdate(BackEndDeferredRequest* request)
{
    if (!request)
        return;
    fScopedLock list(m_listLock);
    m_deferred.PushBack(Deferred{request, true});
}

uint32_t BackEndTextureManager::PendingDeferredCount()
{
    fScopedLock list(m_listLock);
    return uint32_t(m_deferred.Count());
}

void BackEndTextureManager::ServiceTextureQueues()
{
    // Update lock before list lock, the order DetachFromManager and the other methods must
    // respect. Upload takes the update lock again on this thread when a creation runs below, so
    // that lock has to be re-entrant.
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    // The requests first, in order; one may hand over another, which waits for the next service.
    fArray<Deferred> deferred;
    for (uint64_t i = 0; i < m_deferred.Count(); ++i)
        deferred.PushBack(m_deferred[i]);
    // Cleared before any request runs, so that one added during the loop lands in the emptied list
    // and is neither lost nor run in this pass.
    m_deferred.Clear();
    for (uint64_t i = 0; i < deferred.Count(); ++i)
    {
        BackEndDeferredRequest* request = deferred[i].request;
        if (!deferred[i].update)
            request->Run(*this);
        else if (BackEndDeferredUpdate* made = request->MakeUpdate(*this))
            made->Update();
        // Released even when MakeUpdate returned null and there was nothing to update.
        request->Release();
    }
    // Textures made through the queue join the live list too: they are lost and restored with
    // the others.
    RunCreations(m_live, m_pendingCreations);
}

// Render thread only: the objects are released directly, not in bundles. Locks go in the order
// update, list, depth, as in RestoreDeviceObjects. The objects stay listed, so that the restore
// can find them.
void BackEndTextureManager::ReleaseAllDeviceObjects()
{
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    for (uint64_t i = 0; i < m_live.Count(); ++i)
        m_live[i]->ReleaseDeviceObjects();
    fScopedLock depth(m_depthLock);
    for (uint64_t i = 0; i < m_liveDepth.Count(); ++i)
        m_liveDepth[i]->ReleaseDeviceObjects();
}

void BackEndTextureManager::RestoreDeviceObjects()
{
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    // Only lost textures are made again. One that fails here stays listed as failed and is not
    // retried until another ReleaseAllDeviceObjects marks it lost.
    for (uint64_t i = 0; i < m_live.Count(); ++i)
        if (m_live[i]->GetState() == BackEndTexture::kStateLost)
        {
            // Attaching the same source again leaves its reference count alone and just puts the
            // state back to created. Initialize would fail here, since such a texture has no image
            // to upload.
            if (UIImageSource* source = m_live[i]->ImageSource())
                m_live[i]->AttachImage(source);
            else
                m_live[i]->Initialize(m_device);
        }
    fScopedLock depth(m_depthLock);
    for (uint64_t i = 0; i < m_liveDepth.Count(); ++i)
        if (m_liveDepth[i]->GetState() == BackEndTexture::kStateLost)
        {
            m_liveDepth[i]->m_state.store(BackEndTexture::kStateNew, std::memory_order_release);
            m_liveDepth[i]->Initialize(m_device);
        }
}

// Takes over the caller's reference. With a consumer the bundle waits for the render thread,
// otherwise it runs at once. Null is accepted, so callers can pass the result of a nothrow new
// unchecked.
void BackEndTextureManager::QueueRelease(uikit::RenderCommand* bundle)
{
    if (!bundle)
        return;
    if (m_consumer)
        m_consumer->Push(bundle);
    else
        bundle->Execute();
    bundle->Release();
}

void BackEndTextureManager::Unlink(BackEndTexture* texture)
{
    fScopedLock list(m_listLock);
    m_live.RemoveAll(texture);
}

uint32_t BackEndTextureManager::LiveCount()
{
    fScopedLock list(m_listLock);
    return uint32_t(m_live.Count());
}

uint32_t BackEndTextureManager::LiveTexturesShowingFallback()
{
    fScopedLock list(m_listLock);
    uint32_t n = 0;
    for (uint64_t i = 0; i < m_live.Count(); ++i)
        if (const UIImageSource* source = m_live[i]->ImageSource(); source && source->ShowsFallback())
            ++n;
    return n;
}

// Returns the number of distinct kit formats, which may exceed capacity: with 5 formats and a
// capacity of 3, three pairs are written and 5 is returned. Passing null arrays just counts.
uint32_t BackEndTextureManager::LiveTexturesByFormat(uint32_t* formats, uint32_t* counts, uint32_t capacity)
{
    fTreeMap<uint32_t, uint32_t> byFormat;
    {
        // The lock covers the counting alone, and the caller's arrays are filled from the local
        // map after it is let go.
        fScopedLock list(m_listLock);
        for (uint64_t i = 0; i < m_live.Count(); ++i)
        {
            ++byFormat[m_live[i]->KitFormat()];
        }
    }
    uint32_t n = 0;
    for (auto& entry : byFormat)
    {
        if (n < capacity && formats && counts)
        {
            formats[n] = entry.Key();
            counts[n] = entry.Value();
        }
        ++n;
    }
    return n;
}
}  // namespace movies
