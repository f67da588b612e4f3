// The back end's texture manager: creation on the render thread, the live list, loss and
// restoration.
#include "interface/movies/render/BackEndTextureManager.h"

#include "interface/kit/KitRenderCommand.h"
#include "interface/movies/CommandConsumer.h"
#include "interface/movies/render/UIImageSource.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <new>

namespace movies
{
// A texture made on the render thread for a caller elsewhere.
class BackEndTextureManager::CreationCommand final : public uikit::RenderCommand
{
public:
    // Its own reference: a caller whose wait failed lets go of the texture, the queue does not.
    CreationCommand(BackEndTexture* texture, f3dDevice* device) : texture(texture), device(device) { texture->AddRef(); }
    ~CreationCommand() override { texture->Release(); }
    void Execute() override
    {
        if (!ran)
            made = texture->Initialize(device);
        ran = true;
    }
    BackEndTexture* texture;
    f3dDevice* device;
    bool ran = false;
    bool made = false;
};

namespace
{
class ServiceCommand final : public uikit::RenderCommand
{
public:
    explicit ServiceCommand(BackEndTextureManager& manager) : m_manager(manager) {}
    void Execute() override { m_manager.ServiceTextureQueues(); }

private:
    BackEndTextureManager& m_manager;
};
}  // namespace

BackEndTextureManager::BackEndTextureManager(f3dDevice* device, CommandConsumer* consumer)
    : m_device(device), m_consumer(consumer)
{
    if (m_consumer)
        m_consumer->AddRef();
}

BackEndTextureManager::~BackEndTextureManager()
{
    ServiceTextureQueues();
    if (m_consumer)
        m_consumer->Release();
}

bool BackEndTextureManager::IsRenderThread() const
{
    return !m_consumer || !TaskScheduler::Get() || TaskScheduler::IsAffinityThread(kTaskAffinityRender);
}

BackEndTexture* BackEndTextureManager::CreateTexture(uint32_t kitFormat, uint32_t mipCount, uint32_t width,
                                                     uint32_t height, uint32_t usage, BackEndImageWriter* image)
{
    const BackEndFormatRecord* format = FindFormatRecord(kitFormat);
    if (!format || format->deviceFormat == 0)
        return nullptr;
    auto* texture = new (std::nothrow) BackEndTexture(*this, *format, width, height, mipCount, usage, image);
    if (!texture)
        return nullptr;
    if (IsRenderThread())
    {
        // The queue first, in order; the upload takes the update lock, so the list lock waits
        // for the push (the update lock goes first).
        ServiceTextureQueues();
        if (texture->Initialize(m_device))
        {
            fScopedLock list(m_listLock);
            m_live.PushBack(texture);
        }
    }
    else
    {
        auto* creation = new (std::nothrow) CreationCommand(texture, m_device);
        auto* service = new (std::nothrow) ServiceCommand(*this);
        if (creation && service)
        {
            creation->AddRef();  // the list's reference
            {
                fScopedLock list(m_listLock);
                m_pendingCreations.PushBack(creation);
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
    if (usage & BackEndTexture::kUsageNoImage)
        texture->ClearImage();
    if (texture->GetState() != BackEndTexture::kStateCreated)
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

BackEndTexture* BackEndTextureManager::CreateSourceTexture(UIImageSource* source, uint32_t usage)
{
    if (!source)
        return nullptr;
    const BackEndFormatRecord* format = FindFormatRecord(source->KitFormat());
    if (!format)
        format = FindFormatRecord(1);
    auto* texture = new (std::nothrow) BackEndTexture(*this, *format, source->Width(), source->Height(), source->MipCount(),
                                                      usage, nullptr);
    if (!texture)
        return nullptr;
    texture->AttachImage(source);
    fScopedLock list(m_listLock);
    m_live.PushBack(texture);
    return texture;
}

void BackEndTextureManager::ServiceTextureQueues()
{
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    // Textures made through the queue join the live list too: they are lost and restored with
    // the others.
    for (uint64_t i = 0; i < m_pendingCreations.Count(); ++i)
    {
        CreationCommand* creation = m_pendingCreations[i];
        creation->Execute();
        if (creation->made)
            m_live.PushBack(creation->texture);
        creation->Release();
    }
    m_pendingCreations.Clear();
}

void BackEndTextureManager::ReleaseAllDeviceObjects()
{
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    for (uint64_t i = 0; i < m_live.Count(); ++i)
        m_live[i]->ReleaseDeviceObjects();
}

void BackEndTextureManager::RestoreDeviceObjects()
{
    fScopedLock update(m_updateLock);
    fScopedLock list(m_listLock);
    for (uint64_t i = 0; i < m_live.Count(); ++i)
        if (m_live[i]->GetState() == BackEndTexture::kStateLost)
        {
            if (UIImageSource* source = m_live[i]->ImageSource())
                m_live[i]->AttachImage(source);
            else
                m_live[i]->Initialize(m_device);
        }
}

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
}  // namespace movies
