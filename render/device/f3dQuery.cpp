// GPU queries and their place in the device's query list.
#include "render/device/f3dQuery.h"

#include "render/device/f3dDevice.h"

namespace
{
// Query kind -> platform query type; -1: the kind has none.
const int32_t kQueryTypes[8] = {kGpuQuery_EVENT, kGpuQuery_OCCLUSION, -1, -1, kGpuQuery_TIMESTAMP,
                                kGpuQuery_TIMESTAMP_DISJOINT, -1, -1};
} // namespace

f3dQuery::f3dQuery(f3dDevice* device, uint8_t queryKind) : kind(queryKind), m_device(device)
{
    // Queries may be made on several threads; the device lock keeps the list whole.
    m_device->m_deviceLock.Lock();
    m_device->m_queries.PushBack(this);
    m_device->m_deviceLock.Unlock();
    // Runs outside the device lock, which guards only the list.
    Create();
}

void f3dQuery::Create()
{
    // Any earlier platform query is dropped first, so Create can be called again on the same
    // object.
    GpuSafeRelease(m_platform);
    int32_t type = kind < 8 ? kQueryTypes[kind] : -1;
    // Kinds without a platform type leave m_platform null; Begin and End then skip the platform
    // call and GetResult reports failure.
    if (type < 0)
        return;
    GpuQueryDesc desc = {uint32_t(type), 0};
    GpuDevice* device = m_device->PlatformDevice();
    if (!f3dDevice::CheckResult(device->CreateQuery(&desc, &m_platform), device))
        GpuSafeRelease(m_platform);
}

// Polls without waiting or flushing. A caller that gets kNotReady asks again later, and out is
// written only when an occlusion count is ready.
int f3dQuery::GetResult(uint64_t* out)
{
    if (!issued || !m_platform)
        return kFailed;
    GpuContext* context = m_device->PlatformContext();
    GpuResult r;
    if (kind == 0)
        r = context->GetData(m_platform, nullptr, 0, kGpuAsyncGetData_DoNotFlush);
    else if (kind == 1)
    {
        uint64_t value = 0;
        r = context->GetData(m_platform, &value, sizeof value, kGpuAsyncGetData_DoNotFlush);
        if (r == kGpuOk && out)
            *out = value;
    }
    else
        return kFailed;
    // kGpuFalse means the GPU has not reached the query yet; any other status but kGpuOk is an
    // error.
    return r == kGpuOk ? kReady : r == kGpuFalse ? kNotReady : kFailed;
}

void f3dQuery::End()
{
    if (m_platform)
        m_device->PlatformContext()->End(m_platform);
    issued = 1;
}

void f3dQuery::Begin()
{
    if (m_platform)
        m_device->PlatformContext()->Begin(m_platform);
}

f3dQuery::~f3dQuery()
{
    GpuSafeRelease(m_platform);
    m_device->m_deviceLock.Lock();
    // Unlinked under the lock that guarded the insertion, so a walk of the list under it meets no
    // destroyed query.
    m_device->m_queries.Remove(this);
    m_device->m_deviceLock.Unlock();
}
