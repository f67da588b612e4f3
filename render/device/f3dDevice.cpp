// The device's creation, its frame-boundary drains and the failure-recording rule.
#include "render/device/f3dDevice.h"

#include "render/device/f3dAdapterList.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dObjectPool.h"
#include "render/device/f3dQuery.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "render/views/ThreadSlot.h"

#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/platform/CrashSignals.h"

#include "kestro/src/core/log/fLog.h"

#include <csignal>
#include <new>
#include <unistd.h>
#include <utility>

// Makes a platform device, with a swap chain when a size is given, and owns what hangs from it:
// the immediate context, per-thread contexts made on demand, cached states, recycled resources and
// the object lists. Creation runs the constructor and Init, then CreateSwapChainObjects.
// BeginFrame and EndFrame drain deferred deletes, and EndFrame also runs tasks queued by other
// threads. Failures seen by CheckResult are recorded on the global device. Separate locks guard
// the object lists, contexts and queries, states, spare contexts, tasks and errors. Destroy runs
// Shutdown, whose order matters, before deleting the object.
std::atomic<f3dDevice*> f3dDevice::s_global{nullptr};

// The device layer's channel.
KESTRO_LOG_CHANNEL(g_logKestro3d, "Kestro3d");

namespace
{
// Shared by all devices. While it is null, WantedSize answers with the requested size.
f3dClientSizeQuery g_clientSizeQuery = nullptr;

constexpr uint32_t kDummyVertexWords[9] = {0xFF000000u, 0xBF800000u, 0xBF800000u, 0xBF800000u, 0x3F800000u,
                                           0x3F800000u, 0xBF800000u, 0x3F800000u, 0x3F800000u};
constexpr GpuResult kModeChangeInProgress = 0x087A0008;
} // namespace

void f3dDevice::SetClientSizeQuery(f3dClientSizeQuery query) { g_clientSizeQuery = query; }

f3dDevice* f3dDevice::Create(f3dAdapterList* adapters, uint32_t adapterIndex)
{
    return CreateDeviceAndSwapChain(adapters, adapterIndex, f3dDisplaySettings{}, nullptr);
}

f3dDevice* f3dDevice::CreateDeviceAndSwapChain(f3dAdapterList* adapters, uint32_t adapterIndex,
                                               const f3dDisplaySettings& settings, const uint8_t* options)
{
    // These early failures return null without touching the adapter list's error text; only a
    // failed creation further down appends a message to it.
    if (!adapters || adapterIndex >= adapters->AdapterCount() || !adapters->Platform())
        return nullptr;
    adapters->ErrorText().AssignCString("");
    const f3dAdapterEntry& entry = adapters->Adapter(adapterIndex);
    // A device without a size has no swap chain (tools and tests).
    const bool wantChain = settings.width && settings.height;
    GpuSwapChainDesc desc = {};
    desc.window = settings.window;
    desc.bufferCount = 2;
    desc.windowed = settings.windowed;
    // A windowed chain takes the caller's size and format. So does a fullscreen request whose
    // output or mode index is out of range, which keeps the array reads in the other branch within
    // bounds.
    if (settings.windowed || settings.outputIndex >= entry.outputs.Count() ||
        settings.modeIndex >= entry.outputs[settings.outputIndex].modes.Count())
    {
        desc.width = settings.width;
        desc.height = settings.height;
        desc.format = f3dGetViewFormat(int32_t(settings.format & 0xFF));
    }
    else
    {
        const GpuModeDesc& mode = entry.outputs[settings.outputIndex].modes[settings.modeIndex];
        desc.width = mode.width;
        desc.height = mode.height;
        desc.format = mode.format;
    }
    uint32_t level = entry.featureLevel;
    GpuDevice* device = nullptr;
    GpuContext* context = nullptr;
    GpuSwapChain* chain = nullptr;
    uint32_t got = 0;
    // Two attempts: a driver may refuse once while another process holds the adapter.
    for (int attempt = 0; attempt < 2 && !(device && context && (chain || !wantChain)); ++attempt)
    {
        // Drops what the previous attempt managed to make, such as a device whose swap chain
        // failed, so that a retry starts from nothing. On the first pass all three are null.
        GpuSafeRelease(chain);
        GpuSafeRelease(device);
        GpuSafeRelease(context);
        // Exactly one feature level is offered, the one listed for the adapter, so there is no
        // fallback to a lower one.
        GpuResult r = adapters->Platform()->CreateDevice(entry.adapter, &level, 1, &device, &got, &context);
        if (GpuSucceeded(r) && device && wantChain)
            r = device->CreateSwapChain(&desc, &chain);
        if (!GpuSucceeded(r))
            GpuSafeRelease(chain);
    }
    // A swap chain is required only when one was wanted; a device without a size succeeds with a
    // null chain. Partial results are released here because no device object owns them yet.
    if (!device || !context || (wantChain && !chain))
    {
        GpuSafeRelease(chain);
        GpuSafeRelease(device);
        GpuSafeRelease(context);
        adapters->ErrorText().AppendCString("Failed to create Direct3D device,context or swap chain for specified adapter\n");
        return nullptr;
    }
    // The constructor adds its own reference to the device but takes over the caller's reference
    // to the context. That is why the device is released below and the context is not.
    auto* d = new f3dDevice(adapters, adapterIndex, device, context, got);
    d->m_swapChain = chain;  // the local reference passes to the device
    d->m_current = settings;
    d->m_requested = settings;
    // Reads the second byte, so a non-null options pointer must reach at least two bytes.
    if (options)
        d->m_option = options[1];
    device->Release();  // the device object holds its own; the context's reference passes to it
    // Needs the swap chain and the current settings assigned above: the back buffer takes its
    // size, format and flags from them.
    d->CreateSwapChainObjects();
    return d;
}

// The steps after Init: the back-buffer texture and view (with a swap chain), the dummy vertex
// buffer, the immediate context, the compute context and the back buffer as colour target 0.
void f3dDevice::CreateSwapChainObjects()
{
    if (m_swapChain)
    {
        const uint8_t format = uint8_t(m_current.format & 0xFF);
        // The second flag word (the sample code field) is the settings' back-buffer texture flags.
        m_backBuffer = NewTexture(kf3dTexture2D, format, uint16_t(m_current.width), uint16_t(m_current.height), 1, 1,
                                  6, m_current.backBufferFlags, 1);
        if (m_backBuffer)
        {
            // An external texture is passed over when ReleaseResources sweeps the texture list;
            // the back buffer's resource belongs to the swap chain and is dropped separately.
            m_backBuffer->SetExternal(true);
            m_backBufferView = m_backBuffer->GetRenderTargetView(0, 0);
        }
    }
    // Immutable buffers cannot be written after creation, so the contents have to be supplied with
    // the create call.
    GpuBufferDesc dummy = {sizeof kDummyVertexWords, kGpuUsage_IMMUTABLE, kGpuBind_VertexBuffer, 0, 0, 0};
    GpuSubresourceData words = {kDummyVertexWords, sizeof kDummyVertexWords, 0};
    // A failure is recorded but does not stop creation; the pointer is left null, and Shutdown
    // copes with that.
    if (!CheckResult(m_platformDevice->CreateBuffer(&dummy, &words, &m_dummyVertexBuffer), m_platformDevice))
        m_dummyVertexBuffer = nullptr;
    m_immediate = new f3dContext(this, &m_caps, true);
    if (m_caps.computeLevel != 0)
        m_computeContext = new f3dContextHandle(m_platformContext);
    if (m_swapChain)
    {
        // AcquireBackBuffer resets the context and sets this target again, now with the swap
        // chain's buffer behind the back-buffer texture, along with a full-size viewport.
        m_immediate->SetRenderTarget(0, m_backBufferView);
        AcquireBackBuffer();
    }
}

f3dDevice::f3dDevice(f3dAdapterList* adapters, uint32_t adapterIndex, GpuDevice* device, GpuContext* context,
                     uint32_t featureLevel)
    : m_platformDevice(device), m_platformContext(context), m_featureLevel(featureLevel)
{
    m_platformDevice->AddRef();
    // One entry more than the capacity, for the overflow marker that RecordErrorEntry writes. The
    // array must exist before Init, because Init makes this device global and its query probes may
    // already record failures.
    m_errors = new ErrorEntry[m_errorCapacity + 1]();
    m_adapters = adapters;
    m_adapterIndex = adapterIndex;
    Init(adapterIndex);
}

void f3dDevice::Init(uint32_t adapterIndex)
{
    f3dDevice* none = nullptr;
    // Only the first live device becomes the global one; a later device leaves it in place. It is
    // published before the calls below so that their failures have somewhere to be recorded.
    s_global.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    // The thread that constructs the device becomes its owner. RunOnOwnerThread compares against
    // this number to choose between running a task at once and queueing it.
    m_ownerThread = fGetUniqueThreadNumber();
    m_adapters->GetAdapterCaps(adapterIndex, &m_caps);
    m_defaultBlend = GetBlendState(kf3dDefaultBlendDesc);
    m_defaultDepthStencil = GetDepthStencilState(kf3dDefaultDepthStencilDesc);
    m_defaultRasterizer = GetRasterizerState(kf3dDefaultRasterizerDesc);
    // Starts from the default description, so this state differs from the default blend only in
    // its first four write masks.
    f3dBlendDesc noColour = kf3dDefaultBlendDesc;
    for (int i = 0; i < 4; ++i)
        noColour.writeMask[i] = 0;
    m_noColourWriteBlend = GetBlendState(noColour);
    m_mipLODBias = 0.0f;
    // Comes after GetAdapterCaps, which is handed the whole caps structure to fill.
    m_caps.supportedQueries = QuerySupportedQueries();
}

// Finds out by trying: each kind is created once and released, and a kind of value n sets bit n of
// the mask. A kind that fails is left out of the mask, and its failure is recorded like any other.
uint32_t f3dDevice::QuerySupportedQueries()
{
    uint32_t mask = 0;
    for (uint32_t kind : {uint32_t(kGpuQuery_EVENT), uint32_t(kGpuQuery_OCCLUSION)})
    {
        GpuQueryDesc desc = {kind, 0};
        GpuQuery* q = nullptr;
        if (CheckResult(m_platformDevice->CreateQuery(&desc, &q), m_platformDevice) && q)
        {
            mask |= 1u << kind;
            q->Release();
        }
    }
    return mask;
}

// The caller owns the returned query and releases it. Null means creation failed and the failure
// was recorded.
GpuQuery* f3dDevice::CreateEventQuery()
{
    GpuQueryDesc desc = {uint32_t(kGpuQuery_EVENT), 0};
    GpuQuery* query = nullptr;
    if (!CheckResult(m_platformDevice->CreateQuery(&desc, &query), m_platformDevice))
        GpuSafeRelease(query);
    return query;
}


void f3dDevice::RecordError(f3dDevice* device, GpuResult result)
{
    if (device)
        device->RecordErrorEntry(result);
}

// Callable from any thread. The failure count goes up for each call, including failures the full
// list drops. With a capacity of 4, the first four failures fill entries 0 to 3 with flag 0, the
// fifth goes to entry 4 with flag 1, and the sixth is only counted.
void f3dDevice::RecordErrorEntry(GpuResult result)
{
    m_failureCount.fetch_add(1, std::memory_order_relaxed);
    m_errorLock.Lock();
    // The entry at index capacity marks the overflow and counts as one: later failures are dropped.
    if (m_errorCount < m_errorCapacity)
        m_errors[m_errorCount++] = ErrorEntry{0, result};
    else if (m_errorCount == m_errorCapacity)
        m_errors[m_errorCount++] = ErrorEntry{1, result};
    m_errorLock.Unlock();
}

// Two different tests are at work: anything other than kGpuOk is recorded, while the return value
// follows GpuSucceeded. A success code that carries a status is therefore logged and still returns
// true. The record goes to the global device, whichever device made the call, and is dropped when
// there is none.
bool f3dDevice::CheckResult(GpuResult result, GpuDevice* platformDevice)
{
    if (result != kGpuOk)
    {
        f3dDevice* global = Global();
        RecordError(global, result);
        // A removed device adds a second entry with the reason, since the first result says only
        // that it is gone.
        if (result == kGpuDeviceRemoved && platformDevice)
            RecordError(global, platformDevice->GetDeviceRemovedReason());
    }
    return GpuSucceeded(result);
}

// ---- Display --------------------------------------------------------------------------------

void f3dDevice::AcquireBackBuffer()
{
    if (!m_swapChain || !m_immediate)
        return;
    // The context lets go of its state before the buffer behind target 0 is exchanged.
    m_immediate->Reset();
    GpuTexture2D* buffer = nullptr;
    if (!CheckResult(m_swapChain->GetBuffer(0, &buffer), m_platformDevice) || !buffer)
        return;
    if (m_backBuffer)
    {
        GpuTextureViewDesc view = {f3dGetShaderResourceFormat(m_backBuffer->Format())};
        GpuShaderResourceView* srv = nullptr;
        // A missing shader view is tolerated: the back buffer can still be drawn to, so the
        // resource is made with a null view.
        if (!CheckResult(m_platformDevice->CreateShaderResourceView(buffer, &view, &srv), m_platformDevice))
            srv = nullptr;
        // The reference from GetBuffer passes to the new resource. Without a back-buffer texture
        // nothing takes it, so the other branch releases it.
        m_backBuffer->SetResource(f3dTextureResource::Create(buffer, srv));
    }
    else
        buffer->Release();
    if (m_backBufferView)
    {
        m_immediate->SetRenderTarget(0, m_backBufferView);
        f3dViewportDesc full = {0, 0, m_backBufferView->Width(), m_backBufferView->Height(), 0.0f, 1.0f};
        m_immediate->SetViewport(&full);
    }
    // ReleaseResources drops the platform object of each listed query, so they are asked to make
    // one again here. The device lock guards the query list.
    m_deviceLock.Lock();
    for (f3dQuery* q : m_queries)
        q->Create();
    m_deviceLock.Unlock();
}

// The outputs hold the requested size before the callback is asked. The callback is skipped for a
// fixed size, for a missing window, or when none was set; otherwise its answer is the return
// value.
bool f3dDevice::WantedSize(uint32_t* width, uint32_t* height) const
{
    *width = m_requested.width;
    *height = m_requested.height;
    if (!m_requested.fixedSize && m_requested.window && g_clientSizeQuery)
        return g_clientSizeQuery(m_requested.window, width, height);
    return true;
}

// True when the back buffer no longer has the wanted size. A 1280x720 client area over a 1920x1080
// view gives true; a zero width or height gives false.
bool f3dDevice::NeedsResize()
{
    uint32_t width = 0, height = 0;
    if (!m_backBufferView || !WantedSize(&width, &height))
        return false;
    // A minimised window has a zero client dimension: nothing to resize to.
    return width && height && (width != m_backBufferView->Width() || height != m_backBufferView->Height());
}

bool f3dDevice::ResizeBuffers()
{
    if (!m_swapChain)
        return false;
    uint32_t width = 0, height = 0;
    WantedSize(&width, &height);
    m_requested.width = width;
    m_requested.height = height;
    // A swap chain refuses to resize while its buffers are still referenced, so the context is
    // reset, targets 1 to 7 are cleared and the back buffer's resource is released before the
    // call.
    m_immediate->Reset();
    for (uint32_t i = 1; i < 8; ++i)
        m_immediate->SetRenderTarget(i, nullptr);
    if (m_backBuffer)
        m_backBuffer->ReleaseResource();
    if (!CheckResult(m_swapChain->ResizeBuffers(width, height), m_platformDevice))
        return false;
    if (m_backBuffer)
    {
        // The texture and its view keep their identity across a resize, so pointers held elsewhere
        // stay valid; only the recorded size and the resource behind them change.
        m_backBuffer->SetSize(uint16_t(width), uint16_t(height));
        m_backBufferView->SetSize(uint16_t(width), uint16_t(height));
    }
    GpuTexture2D* buffer = nullptr;
    if (!CheckResult(m_swapChain->GetBuffer(0, &buffer), m_platformDevice) || !buffer)
        return false;
    GpuTextureViewDesc view = {f3dGetShaderResourceFormat(m_backBuffer ? m_backBuffer->Format() : 0)};
    GpuShaderResourceView* srv = nullptr;
    if (!CheckResult(m_platformDevice->CreateShaderResourceView(buffer, &view, &srv), m_platformDevice))
        srv = nullptr;
    if (m_backBuffer)
        m_backBuffer->SetResource(f3dTextureResource::Create(buffer, srv));
    else
    {
        GpuSafeRelease(srv);
        buffer->Release();
    }
    // Sets target 0 again after the reset, now that the view has its new size and the texture its
    // new resource.
    m_immediate->SetRenderTarget(0, m_backBufferView);
    return true;
}

// Moves the swap chain from its present state to the requested one; null settings apply the last
// requested ones again. A failed step returns false before m_current takes over the request, so a
// later call compares against the old mode and tries again.
bool f3dDevice::ApplyDisplayMode(const f3dDisplaySettings* settings)
{
    if (settings)
        m_requested = *settings;
    if (!m_swapChain)
        return false;
    uint32_t fullscreen = 0;
    GpuOutput* current = nullptr;
    // Windowed or fullscreen is read from the chain, not from the last settings, because the
    // platform can change it without a call to this method. The call also hands out a reference to
    // the output, released just below.
    if (GpuSucceeded(m_swapChain->GetFullscreenState(&fullscreen, &current)))
        m_current.windowed = fullscreen ? 0 : 1;
    GpuSafeRelease(current);

    const bool W = m_current.windowed != 0, R = m_requested.windowed != 0;
    // Every call: a failure is recorded and ends the change; so does a mode change in progress.
    auto step = [&](GpuResult r) { return CheckResult(r, m_platformDevice) && r != kModeChangeInProgress; };
    // Nothing needs switching when both states are windowed, or when both are fullscreen on the
    // same output and mode. Going from fullscreen mode 3 to mode 5 on one output does enter the
    // block.
    if (!(W && R) && !(!W && !R && m_current.modeIndex == m_requested.modeIndex &&
                       m_current.outputIndex == m_requested.outputIndex))
    {
        const f3dAdapterEntry& entry = m_adapters->Adapter(m_adapterIndex);
        // Checked for a change to windowed as well, since ResizeTarget below takes its size from
        // the listed mode in that case too.
        if (m_requested.outputIndex >= entry.outputs.Count() ||
            m_requested.modeIndex >= entry.outputs[m_requested.outputIndex].modes.Count())
            return false;
        const f3dOutputEntry& output = entry.outputs[m_requested.outputIndex];
        const GpuModeDesc& mode = output.modes[m_requested.modeIndex];
        // Same output, another mode: resizing the target is enough, without leaving fullscreen.
        if (!W && !R && m_current.outputIndex == m_requested.outputIndex)
        {
            if (!step(m_swapChain->ResizeTarget(&mode)))
                return false;
        }
        else if (!W && R)
        {
            if (!step(m_swapChain->SetFullscreenState(0, nullptr)) || !step(m_swapChain->ResizeTarget(&mode)))
                return false;
        }
        else
        {
            // Covers entering fullscreen and moving to another output. The chain goes windowed
            // first, takes the new mode's size, switches to the chosen output, and then has the
            // mode applied once more while fullscreen.
            if (!step(m_swapChain->SetFullscreenState(0, nullptr)) || !step(m_swapChain->ResizeTarget(&mode)))
                return false;
            // Holds the output across the switch; the reference is given back before the result is
            // tested, so the failure path does not leak it.
            output.output->AddRef();
            const bool switched = step(m_swapChain->SetFullscreenState(1, output.output));
            output.output->Release();
            if (!switched || !step(m_swapChain->ResizeTarget(&mode)))
                return false;
        }
    }
    m_current = m_requested;
    if (NeedsResize())
        ResizeBuffers();
    return true;
}

GpuResult f3dDevice::Present()
{
    if (!m_swapChain)
        return kGpuFail;
    // Decided before presenting but carried out after it, so the finished frame is shown before
    // its buffers are replaced.
    const bool resize = NeedsResize();
    // Only a vsync value of exactly 1 waits. With vsync 1, a sync interval of 0 becomes 1 and an
    // interval of 2 stays 2; with vsync 0 the result is 0 whatever the interval.
    const uint32_t interval = m_requested.vsync != 1 ? 0 : (m_requested.syncInterval ? m_requested.syncInterval : 1);
    GpuResult r = m_swapChain->Present(interval, 0);
    CheckResult(r, m_platformDevice);
    if (resize)
        ResizeBuffers();
    // Returns the present's own result; a failed resize is recorded but does not show here.
    return r;
}

// Lets go of platform resources while the wrapper objects stay alive and listed. The immediate
// context goes first so that it no longer has them bound. Cached states stay in their maps without
// a platform state, and each part of the sweep runs under the lock that guards its list.
void f3dDevice::ReleaseResources()
{
    if (m_immediate)
    {
        m_immediate->ReleaseTransientBuffers();
        m_immediate->Reset();
    }
    m_stateLock.Lock();
    for (auto it = m_blendMap.begin(); it != m_blendMap.end(); ++it)
        GpuSafeRelease(it->value->m_platform);
    for (auto it = m_depthStencilMap.begin(); it != m_depthStencilMap.end(); ++it)
        GpuSafeRelease(it->value->m_platform);
    for (auto it = m_rasterizerMap.begin(); it != m_rasterizerMap.end(); ++it)
    {
        GpuSafeRelease(it->value->m_platform[0]);
        GpuSafeRelease(it->value->m_platform[1]);
    }
    // The sampler's pointer is atomic, so it is exchanged for null: whoever takes the non-null
    // value is the one to release it.
    for (auto it = m_samplerMap.begin(); it != m_samplerMap.end(); ++it)
        if (GpuSamplerState* p = it->value->m_platform.exchange(nullptr))
            p->Release();
    m_stateLock.Unlock();
    m_listLock.Lock();
    // The back buffer is skipped here and released at the end, because its resource comes from the
    // swap chain.
    for (f3dTexture* t : m_textures)
        if (t != m_backBuffer && (t->Flags() & 0x23) && !t->External())
            t->ReleaseResource();
    for (f3dView* v : m_standaloneViews)
        if (v->Flags() & (kf3dView_DepthStencil | (1u << 21)))
            v->ReleaseResource();
    m_listLock.Unlock();
    m_deviceLock.Lock();
    for (f3dQuery* q : m_queries)
        GpuSafeRelease(q->m_platform);
    m_deviceLock.Unlock();
    m_listLock.Lock();
    // Recycled resources have no owner left to free them, so they are unlinked and freed rather
    // than merely released.
    for (f3dList<f3dTextureResource>* list : {&m_recycle2D, &m_recycleCubes})
        while (f3dTextureResource* r = list->First())
        {
            list->Remove(r);
            f3dTextureResource::Free(r);
        }
    while (f3dViewResource* r = m_recycleTargets.First())
    {
        m_recycleTargets.Remove(r);
        f3dViewResource::Free(r);
    }
    m_listLock.Unlock();
    if (m_backBuffer)
        m_backBuffer->ReleaseResource();
}

// Frees at most one recycled resource that matches what this texture would be created with,
// passing over the one in `kept`. The usage and access flags are worked out from the texture's
// flags, so they must agree with how its resource was created or nothing will match.
void f3dDevice::DropRecycledTexture(f3dTexture* texture, const f3dTextureResource* kept)
{
    const bool cube = texture->Dimension() == kf3dTextureCube;
    // Only cubes and textures up to 2D are looked up in the recycle lists; for other dimensions
    // there is nothing to do.
    if (!cube && texture->Dimension() > kf3dTexture2D)
        return;
    uint32_t usage = (texture->Flags() & kf3dTexture_Immutable) ? kGpuUsage_IMMUTABLE : kGpuUsage_DEFAULT;
    uint32_t cpu = 0;
    // Dynamic textures can have only one mip on the platform, so a texture with the same flags and
    // two or more mips keeps its default or immutable usage.
    if ((texture->Flags() & 0x60) == 0x20 && texture->MipCount() == 1)
    {
        usage = kGpuUsage_DYNAMIC;
        cpu = kGpuCpuAccess_Write | ((texture->Flags() & 0x40) ? kGpuCpuAccess_Read : 0);
    }
    const uint32_t format = f3dGetViewFormat(texture->Format());
    f3dList<f3dTextureResource>& list = cube ? m_recycleCubes : m_recycle2D;
    m_listLock.Lock();
    for (f3dTextureResource* entry = list.First(); entry; entry = list.Next(entry))
    {
        if (entry == kept)
            continue;
        GpuTexture2DDesc d;
        entry->texture->GetDesc(&d);
        if (d.format == format && d.usage == usage && d.cpuAccessFlags == cpu && d.mipLevels == texture->MipCount() &&
            d.width == texture->Width() && d.height == texture->Height() && (!cube || d.arraySize == 6))
        {
            // The loop must stop after this: the entry is freed, so asking the list for its
            // successor would read freed memory.
            list.Remove(entry);
            f3dTextureResource::Free(entry);
            break;
        }
    }
    m_listLock.Unlock();
}

// The counterpart of DropRecycledTexture for target views: at most one matching entry is freed,
// and `kept` is passed over.
void f3dDevice::DropRecycledTargetTexture(f3dView* view, const f3dViewResource* kept)
{
    const uint32_t flags = view->Flags();
    const uint32_t format = f3dGetViewFormat(view->Format());
    uint32_t samples = (flags & 0x8000) ? 8 : f3dSampleCountOfCode(view->SampleCode());
    // The count has to be reduced as the platform requires, or the comparison below would miss. If
    // 8 samples are asked for and the format reports no quality levels, entries with 1 sample are
    // sought. An unsupported count is expected here, so it is not recorded as an error.
    if (samples > 1)
    {
        uint32_t levels = 0;
        if (!GpuSucceeded(m_platformDevice->CheckMultisampleQualityLevels(format, samples, &levels)) || !levels)
            samples = 1;
    }
    // Staging needs bit 26 set and bits 20 to 22 all clear; any of those three makes it a
    // default-usage resource.
    const bool staging = (flags & (1u << 26)) && !(flags & (0x7u << 20));
    m_listLock.Lock();
    for (f3dViewResource* entry = m_recycleTargets.First(); entry; entry = m_recycleTargets.Next(entry))
    {
        if (entry == kept)
            continue;
        GpuTexture2DDesc d;
        static_cast<GpuTexture2D*>(entry->resource)->GetDesc(&d);
        if (d.format == format && d.sampleCount == samples && d.usage == (staging ? kGpuUsage_STAGING : kGpuUsage_DEFAULT) &&
            d.width == view->Width() && d.height == view->Height())
        {
            m_recycleTargets.Remove(entry);
            f3dViewResource::Free(entry);
            break;
        }
    }
    m_listLock.Unlock();
}

// ---- Contexts and frames --------------------------------------------------------------------

f3dContext* f3dDevice::GetContext(int64_t index)
{
    if (index < 0 || index >= int64_t(ThreadSlot::kSlotCount))
        return nullptr;
    m_deviceLock.Lock();
    while (m_contexts.Count() <= uint64_t(index))
        m_contexts.PushBack(nullptr);
    if (!m_contexts[uint64_t(index)])
    {
        // The state lock is taken inside the device lock. Code that needs both must keep this
        // order, or two threads can deadlock.
        m_stateLock.Lock();
        m_contexts[uint64_t(index)] = new f3dContext(this, &m_caps, false);
        m_stateLock.Unlock();
    }
    f3dContext* context = m_contexts[uint64_t(index)];
    m_deviceLock.Unlock();
    return context;
}

// Also makes the context active for the calling thread, so f3dContext::GetCurrent then answers it.
// Without a context the active one is left as it was.
f3dContext* f3dDevice::GetThreadContext()
{
    f3dContext* context = GetContext(ThreadSlot::GetIndex());
    if (context)
        f3dContext::SetActive(context);
    return context;
}

// Reuses the most recently returned context, or creates a deferred one outside the lock. The
// caller owns the result, which is null when creation fails.
GpuContext* f3dDevice::TakeSpareContext()
{
    GpuContext* context = nullptr;
    m_spareLock.Lock();
    if (!m_spareContexts.IsEmpty())
    {
        context = m_spareContexts.Back();
        m_spareContexts.Erase(m_spareContexts.Count() - 1);
    }
    m_spareLock.Unlock();
    if (!context && !CheckResult(m_platformDevice->CreateDeferredContext(&context), m_platformDevice))
        context = nullptr;
    return context;
}

// The caller's reference passes to the spare list, which keeps it until TakeSpareContext hands it
// out or Shutdown releases it. Null is ignored.
void f3dDevice::ReturnSpareContext(GpuContext* context)
{
    if (!context)
        return;
    m_spareLock.Lock();
    m_spareContexts.PushBack(context);
    m_spareLock.Unlock();
}

// Holds the device lock throughout, so GetContext cannot add a context midway and have it missed.
void f3dDevice::ForgetInAllContexts(f3dSlotKind kind, const f3dObject* object)
{
    m_deviceLock.Lock();
    if (m_immediate)
        m_immediate->ForgetInSlots(kind, object);
    for (f3dContext* c : m_contexts)
        if (c)
            c->ForgetInSlots(kind, object);
    m_deviceLock.Unlock();
}

// True means the object was queued and must stay alive until a drain. False means a drain is under
// way and the object has been cleared from the global device's contexts, so no slot there still
// points to it.
bool f3dDevice::DeferUntilDrain(f3dObject* object, f3dSlotKind kind)
{
    if (!f3dObject::Draining())
    {
        DeferredDeleteList::Push(object);
        return true;
    }
    if (f3dDevice* device = Global())
        device->ForgetInAllContexts(kind, object);
    return false;
}

bool f3dDevice::BeginFrame()
{
    m_inFrame = 1;
    DrainDeferred();
    return m_inFrame != 0;
}

// Takes ownership of the task. On the owner thread it runs before this returns; from another
// thread it waits for the next frame end, so the caller must not touch the task afterwards in
// either case.
void f3dDevice::RunOnOwnerThread(f3dFrameEndTask* task)
{
    if (!task)
        return;
    if (fGetUniqueThreadNumber() == m_ownerThread)
    {
        task->Run(this);
        delete task;
        return;
    }
    m_frameEndLock.Lock();
    m_frameEndTasks.PushBack(task);
    m_frameEndLock.Unlock();
}

uint32_t f3dDevice::PendingFrameEndTasks()
{
    m_frameEndLock.Lock();
    const uint32_t n = uint32_t(m_frameEndTasks.Count());
    m_frameEndLock.Unlock();
    return n;
}

void f3dDevice::RunFrameEndTasks()
{
    // Taken as a batch so that a task may queue another (it runs next frame) without the lock.
    m_frameEndLock.Lock();
    fArray<f3dFrameEndTask*> tasks = std::move(m_frameEndTasks);
    // Moving from the array does not by itself promise that it is empty, so it is cleared before
    // other threads append to it.
    m_frameEndTasks.Clear();
    m_frameEndLock.Unlock();
    for (f3dFrameEndTask* task : tasks)
    {
        task->Run(this);
        delete task;
    }
}

// The order lets things go within the same frame: transient streams are dropped and the tasks run
// first, so that objects they release are caught by the drain that follows.
void f3dDevice::EndFrame()
{
    if (m_immediate)
        m_immediate->ReleaseTransientStreams();
    RunFrameEndTasks();
    DrainDeferred();
    // Waits for any thread inside the device lock.
    m_deviceLock.Lock();
    m_deviceLock.Unlock();
    m_inFrame = 0;
}

// ---- Shutdown -------------------------------------------------------------------------------

namespace
{
// The handler that was in place before the guard, kept so that both the guard and the end of
// Shutdown can put it back.
struct sigaction g_previousSegv;
bool g_guardInstalled = false;
f3dDevice::ListCounts g_lastShutdownCounts;
} // namespace

void f3dDevice::GuardedReleaseHandler(int signal)
{
    // A fault inside the platform's release: say so, then let the fault end the process as a
    // crash (non-zero), with whatever crash handler was installed before seeing it.
    static const char kText[] = "[f3dDevice] access violation while releasing the device\n";
    // Uses write because formatted output is not allowed in a signal handler; the length leaves
    // out the terminating zero.
    ssize_t ignored = write(2, kText, sizeof kText - 1);
    (void)ignored;
    sigaction(SIGSEGV, &g_previousSegv, nullptr);
    // The signal is blocked while its handler runs, so the raised one is delivered on return, to
    // the handler restored above.
    raise(signal);
}

// Takes the device down in dependency order: tasks, resources, contexts, defaults and listed
// objects, then the swap chain and the platform context and device. Afterwards it counts what is
// still listed and logs it.
void f3dDevice::Shutdown()
{
    DrainScope draining;
    // The guard goes in only when nothing else watches faults; a crash handler reports as it is.
    const bool installGuard = !g_guardInstalled && !fPlatformCrashSignalsInstalled();
    if (installGuard)
    {
        struct sigaction action = {};
        action.sa_handler = &GuardedReleaseHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        // The flag is set only if the handler really went in, so the restore further down does not
        // install an unset previous action.
        g_guardInstalled = sigaction(SIGSEGV, &action, &g_previousSegv) == 0;
    }
    if (m_computeContext)
    {
        m_computeContext->Release();
        m_computeContext = nullptr;
    }
    // Work that never reached a frame end lets go of what it holds; its objects die below.
    m_frameEndLock.Lock();
    // These tasks are deleted without being run.
    fArray<f3dFrameEndTask*> unrun = std::move(m_frameEndTasks);
    m_frameEndTasks.Clear();
    m_frameEndLock.Unlock();
    for (f3dFrameEndTask* task : unrun)
        delete task;
    // Must come before the immediate context is released, since it first asks that context to drop
    // its transient buffers and bindings.
    ReleaseResources();
    m_deviceLock.Lock();
    for (f3dContext*& c : m_contexts)
        if (c)
        {
            c->Release();
            c = nullptr;
        }
    m_deviceLock.Unlock();
    m_spareLock.Lock();
    // Emptied after the thread contexts are released, so a platform context handed back through
    // ReturnSpareContext on the way is released as well.
    for (GpuContext* c : m_spareContexts)
        c->Release();
    m_spareContexts.Clear();
    m_spareLock.Unlock();
    if (m_immediate)
    {
        m_immediate->Release();
        m_immediate = nullptr;
    }
    ReleaseDefaults();
    GpuSafeRelease(m_dummyVertexBuffer);
    if (m_platformContext)
    {
        // Clearing the state drops the references the platform context holds on bound objects, and
        // the flush lets their delayed destruction proceed while the device still exists.
        m_platformContext->ClearState();
        m_platformContext->Flush();
    }
    if (m_swapChain)
    {
        uint32_t fullscreen = 0;
        GpuOutput* output = nullptr;
        bool windowed = true;
        // A swap chain may not be released while fullscreen, so it is made windowed first. If that
        // fails, the reference stays in m_swapChain until the destructor.
        if (GpuSucceeded(m_swapChain->GetFullscreenState(&fullscreen, &output)) && fullscreen)
            windowed = GpuSucceeded(m_swapChain->SetFullscreenState(0, nullptr));
        GpuSafeRelease(output);
        if (windowed)
            GpuSafeRelease(m_swapChain);
    }
    // The platform device goes inside the guard too: its release is the last platform call.
    GpuSafeRelease(m_platformContext);
    GpuSafeRelease(m_platformDevice);
    if (installGuard && g_guardInstalled)
    {
        sigaction(SIGSEGV, &g_previousSegv, nullptr);
        g_guardInstalled = false;
    }
    // The process-wide shader blocks live in the engine heap, which goes before static destructors.
    f3dShader::ReleaseUnusedBlocks();
    f3dObjectPool<f3dBuffer>::ReleaseUnusedChunks();
    f3dObjectPool<f3dTexture>::ReleaseUnusedChunks();
    const ListCounts n = CountListed();
    // Kept outside the object so that LastShutdownCounts can still answer after Destroy has
    // deleted the device.
    g_lastShutdownCounts = n;
    if (n.Total() == 0)
        fLogInfo(g_logKestro3d, "Kestro3d", "device released with every object list empty");
    else
        fLogWarn(g_logKestro3d, "Kestro3d",
                 "device released with objects left: %u buffers, %u textures, %u views, %u queries, %u declarations, "
                 "%u shaders, %u states, %u recycled textures, %u spare contexts",
                 n.buffers, n.textures, n.views, n.queries, n.declarations, n.shaders, n.states, n.recycled, n.spareContexts);
}

f3dDevice::ListCounts f3dDevice::LastShutdownCounts() { return g_lastShutdownCounts; }

// Takes each lock in turn rather than together, so the numbers are one moment's picture only while
// no other thread creates or releases objects. Shaders are the sum of the array and the map.
f3dDevice::ListCounts f3dDevice::CountListed()
{
    ListCounts n;
    m_listLock.Lock();
    n.buffers = uint32_t(m_buffers.Count());
    n.textures = uint32_t(m_textures.Count());
    n.views = uint32_t(m_standaloneViews.Count());
    n.recycled = uint32_t(m_recycle2D.Count() + m_recycleCubes.Count() + m_recycleTargets.Count());
    m_listLock.Unlock();
    m_deviceLock.Lock();
    n.queries = uint32_t(m_queries.Count());
    m_deviceLock.Unlock();
    m_stateLock.Lock();
    n.declarations = uint32_t(m_declarations.Count());
    n.shaders = uint32_t(m_shaders.Count() + m_shaderMap.Size());
    n.states = m_blendCount + m_depthStencilCount + m_rasterizerCount + m_samplerCount;
    m_stateLock.Unlock();
    m_spareLock.Lock();
    n.spareContexts = uint32_t(m_spareContexts.Count());
    m_spareLock.Unlock();
    return n;
}

// Made on first use and shared from then on. The device keeps the one reference, which
// ReleaseDefaults gives up, so callers must not release the result. When creation fails null is
// returned and the next call tries again.
f3dBuffer* f3dDevice::EmptyStructuredBuffer()
{
    if (f3dBuffer* made = m_emptyStructured.load(std::memory_order_acquire))
        return made;
    static const uint32_t kEmptyWords[16] = {};
    f3dBuffer* made = CreateBuffer(0, 16, kf3dBuffer_Structured | kf3dBuffer_Immutable, 4, kEmptyWords);
    f3dBuffer* expected = nullptr;
    // Two threads may make one at once: the first kept stays, the other is released.
    if (made && !m_emptyStructured.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
    {
        made->Release();
        // The failed exchange has stored the winning buffer in `expected`, so both threads return
        // the same one.
        return expected;
    }
    return made;
}

void f3dDevice::ReleaseDefaults()
{
    if (f3dBuffer* empty = m_emptyStructured.exchange(nullptr, std::memory_order_acq_rel))
        empty->Release();
    for (f3dCachedState* s : {static_cast<f3dCachedState*>(m_defaultBlend), static_cast<f3dCachedState*>(m_noColourWriteBlend),
                              static_cast<f3dCachedState*>(m_defaultDepthStencil),
                              static_cast<f3dCachedState*>(m_defaultRasterizer)})
        if (s)
            s->Release();
    m_defaultBlend = m_noColourWriteBlend = nullptr;
    m_defaultDepthStencil = nullptr;
    m_defaultRasterizer = nullptr;
    if (m_backBufferView)
        m_backBufferView->Release();
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBufferView = nullptr;
    m_backBuffer = nullptr;
    // Objects released on other threads this frame go before the lists they live in; what is
    // still listed then belongs to callers that outlived the device and is released here, the
    // first listed object at a time until it is destroyed (its destructor or retirement unlinks it).
    DrainDeferred();
    // `first` answers the list's first object under `lock`, or null for an empty list. An object
    // that neither its releases nor a drain unlink stays (it is counted in the shutdown line).
    auto drop = [](fCriticalSection& lock, auto first) {
        for (;;)
        {
            lock.Lock();
            f3dObject* object = first();
            lock.Unlock();
            if (!object)
                return;
            bool gone = false;
            // Testing `gone` first matters: once the object has left the list it may be destroyed,
            // and its reference count must not be read. The list head is compared by address
            // alone, under the lock.
            while (!gone && object->RefCount() > 0)
            {
                object->Release();
                lock.Lock();
                gone = first() != object;
                lock.Unlock();
            }
            DrainDeferred();
            lock.Lock();
            gone = gone || first() != object;
            lock.Unlock();
            // The object is still at the head, so another round would find it again and never end;
            // the rest of this list is left as well.
            if (!gone)
                return;
        }
    };
    // These three give the different containers one form for `drop`: a callable that returns the
    // first object or null. They capture the container by reference and take no lock themselves.
    auto head = [](auto& list) { return [&list]() -> f3dObject* { return list.First(); }; };
    auto arrayHead = [](auto& list) { return [&list]() -> f3dObject* { return list.IsEmpty() ? nullptr : list[0]; }; };
    auto mapHead = [](auto& map) {
        return [&map]() -> f3dObject* { return map.begin() != map.end() ? map.begin()->value : nullptr; };
    };
    // Each list is paired with the lock that CountListed also uses for it.
    drop(m_listLock, head(m_standaloneViews));
    drop(m_listLock, head(m_buffers));
    drop(m_listLock, head(m_textures));
    drop(m_deviceLock, head(m_queries));
    drop(m_stateLock, arrayHead(m_shaders));
    drop(m_stateLock, arrayHead(m_declarations));
    drop(m_stateLock, mapHead(m_blendMap));
    drop(m_stateLock, mapHead(m_depthStencilMap));
    drop(m_stateLock, mapHead(m_rasterizerMap));
    drop(m_stateLock, mapHead(m_samplerMap));
    DrainDeferred();
    f3dDevice* self = this;
    // Done last because CheckResult and DeferUntilDrain look up the global device during the
    // releases above. The exchange leaves the pointer alone when another device holds it.
    s_global.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// The device pointer is invalid once this returns.
void f3dDevice::Destroy()
{
    Shutdown();
    delete this;
}

f3dDevice::~f3dDevice()
{
    // After Shutdown these two are already null; the swap chain below may still be held if it
    // could not leave fullscreen.
    GpuSafeRelease(m_platformContext);
    GpuSafeRelease(m_platformDevice);
    GpuSafeRelease(m_swapChain);
    delete[] m_errors;
}
