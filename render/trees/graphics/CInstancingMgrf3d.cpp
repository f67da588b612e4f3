// Instance streams of the tree renderer.
#include "render/trees/graphics/CInstancingMgrf3d.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitResourceAccounting.h"

namespace
{
// Feeds per-instance records to the GPU and draws the base tree's geometry with them. For each
// stream, CreateInstanceStream makes the buffer, LockInstances gives the memory to fill, and
// UnlockInstances fixes how many records count. DrawInstanced then pairs one geometry entry with
// one stream and leaves both vertex streams and the indices unbound. The stream's stored count is
// what links filling to drawing.
constexpr uint16_t kTreeInstanceFlags = kf3dBuffer_Vertex | kf3dBuffer_CpuWrite;
constexpr uint32_t kTreeTriangleList = 4;
} // namespace

bool CInstancingMgrf3d::CreateInstanceStream(CGeometryBufferRI& g)
{
    CGeometryBufferf3d& d = g.device;
    d.dynamic = true;
    const uint32_t size = g.decl.vertexSize;
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!size || !device)
        return false;
    f3dBuffer** slot = nullptr;
    // The slot is chosen by layout size, the same way CreateVertexBuffer does it.
    if (d.vertexLayout && d.vertexLayout->totalSize == size)
        slot = &d.vertexBuffer;
    else if (d.instanceLayout && d.instanceLayout->totalSize == size)
        slot = &d.instanceBuffer;
    else
        return false;
    // An existing buffer is kept and not registered again, so repeated calls add nothing to the
    // accounting.
    if (*slot)
        return true;
    f3dBuffer* buffer = device->CreateBuffer(0, kInitialInstances, kTreeInstanceFlags, uint16_t(size), nullptr);
    if (buffer && !buffer->Resource())
    {
        buffer->Release();
        buffer = nullptr;
    }
    if (!buffer)
        return false;
    *slot = buffer;
    // A capacity above zero marks the stream as registered, which ReleaseStreams checks. At 52
    // bytes a record, 52000 bytes are accounted.
    g.accountedVertexCapacity = kInitialInstances;
    TreeKit::ResourceAccounting::Global().ResourceAllocated(TreeKit::kResourceVertexBuffer, g.VertexBufferName().c_str(),
                                                            uint64_t(kInitialInstances) * size);
    return true;
}

void* CInstancingMgrf3d::LockInstances(uint32_t stream, uint32_t instances)
{
    if (stream >= streams.size())
        return nullptr;
    Stream& s = streams[stream];
    // Set even when null is returned below, and no method of this class clears it: it tells that
    // the stream was requested at some time, not that it is locked now.
    s.locked = true;
    CGeometryBufferf3d& d = s.geometry.device;
    // A stream with a vertex layout needs its vertex buffer, and at least one of the two buffers
    // must exist.
    const bool usable = (!d.vertexLayout || d.vertexBuffer) && (d.instanceBuffer || d.vertexBuffer);
    if (!usable)
        return nullptr;
    // recordSize has to match the instance buffer's stride, or the device part refuses byte counts
    // that are not a multiple of it.
    return d.LockInstances(instances * recordSize);
}

bool CInstancingMgrf3d::UnlockInstances(uint32_t stream, uint32_t instances)
{
    if (stream >= streams.size() || !streams[stream].locked)
        return false;
    Stream& s = streams[stream];
    // May be smaller than the number locked; zero makes DrawInstanced pass over the stream.
    s.instanceCount = instances;
    if (!s.geometry.device.instanceBuffer)
        return false;
    s.geometry.device.UnlockInstances();
    return true;
}

bool CInstancingMgrf3d::DrawInstanced(uint32_t geometryIndex, uint32_t stream, TreeDrawStatistics& stats)
{
    if (!geometry || geometryIndex >= geometry->size() || stream >= streams.size())
        return false;
    CGeometryBufferRI& g = (*geometry)[geometryIndex];
    Stream& e = streams[stream];
    // Nothing to draw counts as success and leaves the statistics untouched.
    if (!g.indexCount || !e.instanceCount)
        return true;
    f3dContext* context = TreeGraphicsDevice::Context();
    if (!context)
        return false;
    context->SetIndexBuffer(g.device.indexBuffer, 0);
    if (g.device.vertexBuffer && g.device.vertexLayout)
        context->SetVertexBuffer(0, g.device.vertexBuffer, 0, g.device.vertexLayout);
    // Stream 1 takes the geometry's half of the merged declaration: its attributes follow the
    // mesh's, as the shaders read them (the stream's own layout numbers them from 0).
    f3dInputLayout* instanceLayout = g.device.instanceLayout ? g.device.instanceLayout : e.geometry.device.instanceLayout;
    if (e.geometry.device.instanceBuffer && instanceLayout)
        context->SetVertexBuffer(1, e.geometry.device.instanceBuffer, 0, instanceLayout);
    // Takes triangles, not indices: 300 indices make 100 triangles for each instance.
    context->DrawIndexedInstanced(kTreeTriangleList, g.indexCount / 3, e.instanceCount, 0, 0, 0);
    // Instances and draw calls add up over successive calls, while lastInstanceCount keeps just
    // the latest.
    stats.instances += e.instanceCount;
    stats.drawCalls += 1;
    stats.lastInstanceCount = e.instanceCount;
    bool ok = g.device.UnbindStream(0);
    // The call stands before "&& ok" so that each unbind runs even if an earlier one answered
    // false.
    ok = g.device.UnbindStream(1) && ok;
    return g.device.UnbindIndices() && ok;
}

void CInstancingMgrf3d::ReleaseStreams()
{
    TreeKit::ResourceAccounting& accounting = TreeKit::ResourceAccounting::Global();
    for (Stream& s : streams)
    {
        if (s.geometry.accountedVertexCapacity)
            accounting.ResourceReleased(s.geometry.VertexBufferName().c_str());
        if (s.geometry.indexCount)
            accounting.ResourceReleased(s.geometry.IndexBufferName().c_str());
        // Zeroed so that a second call does not withdraw the name again. The layouts are released
        // as well, so a stream needs its declaration set anew before CreateInstanceStream.
        s.geometry.accountedVertexCapacity = 0;
        s.geometry.device.ReleaseBuffers();
    }
}
