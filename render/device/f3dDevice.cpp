// The device's creation, its frame-boundary drains and the failure-recording rule.
#include "render/device/f3dDevice.h"

#include "render/device/f3dAdapterList.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"

#include <new>

std::atomic<f3dDevice*> f3dDevice::s_global{nullptr};

f3dDevice* f3dDevice::Create(f3dAdapterList* adapters, uint32_t adapterIndex)
{
    if (!adapters || adapterIndex >= adapters->AdapterCount() || !adapters->Platform())
        return nullptr;
    adapters->ErrorText().AssignCString("");
    const f3dAdapterEntry& entry = adapters->Adapter(adapterIndex);
    uint32_t level = entry.featureLevel;
    GpuDevice* device = nullptr;
    GpuContext* context = nullptr;
    uint32_t got = 0;
    // Two attempts: a driver may refuse once while another process holds the adapter.
    for (int attempt = 0; attempt < 2 && !device; ++attempt)
    {
        GpuResult r = adapters->Platform()->CreateDevice(entry.adapter, &level, 1, &device, &got, &context);
        if (!GpuSucceeded(r))
        {
            GpuSafeRelease(device);
            GpuSafeRelease(context);
        }
    }
    if (!device || !context)
    {
        GpuSafeRelease(device);
        GpuSafeRelease(context);
        adapters->ErrorText().AppendCString("Failed to create Direct3D device,context or swap chain for specified adapter\n");
        return nullptr;
    }
    auto* d = new f3dDevice(adapters, adapterIndex, device, context, got);
    device->Release();  // the device object holds its own; the context's reference passes to it
    return d;
}

f3dDevice::f3dDevice(f3dAdapterList* adapters, uint32_t adapterIndex, GpuDevice* device, GpuContext* context,
                     uint32_t featureLevel)
    : m_platformDevice(device), m_platformContext(context), m_featureLevel(featureLevel)
{
    m_platformDevice->AddRef();
    m_errors = new ErrorEntry[m_errorCapacity + 1]();
    m_adapters = adapters;
    Init(adapterIndex);
}

void f3dDevice::Init(uint32_t adapterIndex)
{
    f3dDevice* none = nullptr;
    s_global.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    m_ownerThread = fGetUniqueThreadNumber();
    m_adapters->GetAdapterCaps(adapterIndex, &m_caps);
    m_defaultBlend = GetBlendState(kf3dDefaultBlendDesc);
    m_defaultDepthStencil = GetDepthStencilState(kf3dDefaultDepthStencilDesc);
    m_defaultRasterizer = GetRasterizerState(kf3dDefaultRasterizerDesc);
    f3dBlendDesc noColour = kf3dDefaultBlendDesc;
    for (int i = 0; i < 4; ++i)
        noColour.writeMask[i] = 0;
    m_noColourWriteBlend = GetBlendState(noColour);
    m_mipLODBias = 0.0f;
    m_caps.supportedQueries = QuerySupportedQueries();
}

f3dDevice::~f3dDevice()
{
    for (f3dCachedState* s : {static_cast<f3dCachedState*>(m_defaultBlend), static_cast<f3dCachedState*>(m_noColourWriteBlend),
                              static_cast<f3dCachedState*>(m_defaultDepthStencil),
                              static_cast<f3dCachedState*>(m_defaultRasterizer)})
        if (s)
            s->Release();
    f3dDevice* self = this;
    s_global.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // Objects released on other threads this frame go before the maps they live in.
    DrainDeferred();
    GpuSafeRelease(m_platformContext);
    GpuSafeRelease(m_platformDevice);
    delete[] m_errors;
}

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

void f3dDevice::BeginFrame() { DrainDeferred(); }
void f3dDevice::EndFrame() { DrainDeferred(); }

void f3dDevice::RecordError(f3dDevice* device, GpuResult result)
{
    if (device)
        device->RecordErrorEntry(result);
}

void f3dDevice::RecordErrorEntry(GpuResult result)
{
    m_failureCount.fetch_add(1, std::memory_order_relaxed);
    m_errorLock.Lock();
    if (m_errorCount < m_errorCapacity)
        m_errors[m_errorCount++] = ErrorEntry{0, result};
    else if (m_errors[m_errorCapacity].kind != 1)
        m_errors[m_errorCapacity] = ErrorEntry{1, result};
    m_errorLock.Unlock();
}

bool f3dDevice::CheckResult(GpuResult result, GpuDevice* platformDevice)
{
    if (result != kGpuOk)
    {
        f3dDevice* global = Global();
        RecordError(global, result);
        if (result == kGpuDeviceRemoved && platformDevice)
            RecordError(global, platformDevice->GetDeviceRemovedReason());
    }
    return GpuSucceeded(result);
}
