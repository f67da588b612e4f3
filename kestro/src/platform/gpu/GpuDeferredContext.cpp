// Recording and replay of deferred contexts.
#include "kestro/src/platform/gpu/GpuDeferredContext.h"
#include "kestro/src/platform/gpu/GpuRecording.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// Records graphics calls as closures and runs them later, in order, on an immediate context. A
// recording method takes references to the objects it is given, copies the caller's arrays and
// bytes, and appends a closure to the current list. The closures keep raw pointers, which stay
// valid because the list holds the references until it is destroyed. Buffer maps write into a
// shadow copy kept by the context, and each unmap records a snapshot of it. Finishing hands the
// list to the caller and starts an empty one, while the shadows stay with the context.
GpuRecordedCommandList::~GpuRecordedCommandList()
{
    // The closures go first, so that none is left with a pointer to an object released below.
    commands.clear();
    for (GpuObject* o : held)
        o->Release();
}

void GpuRecordedCommandList::Replay(GpuContext& immediate) const
{
    // Replay leaves the closures in place, so the same list can be executed again.
    for (const auto& command : commands)
        command(immediate);
}

void GpuExecuteRecordedList(GpuCommandList* list, GpuContext& immediate)
{
    // The cast is unchecked: the list must be one that GpuDeferredContext::FinishCommandList
    // produced.
    if (list)
        static_cast<GpuRecordedCommandList*>(list)->Replay(immediate);
}

GpuDeferredContext::GpuDeferredContext() : m_list(new GpuRecordedCommandList) {}

GpuDeferredContext::~GpuDeferredContext()
{
    // This is the list still being recorded. Finished lists already belong to their callers and
    // are not affected.
    m_list->Release();
    for (auto& [resource, bytes] : m_shadows)
        resource->Release();
}

void GpuDeferredContext::Hold(GpuObject* object)
{
    // Null is accepted because null bindings are recorded too. An object used by several calls is
    // listed once per call, and each entry is matched by one Release in the list's destructor.
    if (object)
    {
        object->AddRef();
        m_list->held.push_back(object);
    }
}

template <typename T>
std::vector<T*> GpuDeferredContext::HoldAll(uint32_t count, T* const* objects)
{
    // The result has count entries even when objects is null. A null array with count 3 is thus
    // replayed as an array of three null pointers, not as a null array.
    std::vector<T*> copy(count, nullptr);
    for (uint32_t i = 0; i < count && objects; ++i)
    {
        copy[i] = objects[i];
        Hold(objects[i]);
    }
    return copy;
}

void GpuDeferredContext::Begin(GpuQuery* q)
{
    Hold(q);
    m_list->commands.push_back([q](GpuContext& c) { c.Begin(q); });
}

void GpuDeferredContext::End(GpuQuery* q)
{
    Hold(q);
    m_list->commands.push_back([q](GpuContext& c) { c.End(q); });
}

GpuResult GpuDeferredContext::Map(GpuResource* r, uint32_t index, uint32_t mapType, uint32_t, GpuMappedSubresource* mapped)
{
    // A deferred context only writes buffers: discard starts new contents, no-overwrite adds to
    // what this context wrote before (the buffer's shadow here).
    const bool discard = mapType == kGpuMap_WRITE_DISCARD;
    // Only one buffer can be mapped at a time: a second Map fails until Unmap clears m_mapped.
    // Dimension 0 is a buffer, which the cast below relies on.
    if (!r || !mapped || index != 0 || (!discard && mapType != kGpuMap_WRITE_NO_OVERWRITE) || r->Dimension() != 0 ||
        m_mapped)
        return kGpuInvalidArg;
    GpuBufferDesc desc;
    static_cast<GpuBuffer*>(r)->GetDesc(&desc);
    auto it = m_shadows.find(r);
    if (it == m_shadows.end())
    {
        // The shadow's own reference keeps the buffer alive, so its address cannot come to mean
        // another resource while it is a key in m_shadows.
        r->AddRef();
        it = m_shadows.emplace(r, std::vector<uint8_t>(desc.byteWidth, 0)).first;
    }
    else if (discard)
        std::fill(it->second.begin(), it->second.end(), uint8_t(0));
    m_mapped = r;
    m_mapType = mapType;
    // The pointer stays good while other buffers gain shadows, since map nodes do not move and the
    // vector is not resized after creation. Example: a discard map writes bytes 0 to 63 and a
    // no-overwrite map then writes 64 to 127; the second snapshot holds both ranges.
    mapped->data = it->second.data();
    mapped->rowPitch = mapped->depthPitch = desc.byteWidth;
    return kGpuOk;
}

void GpuDeferredContext::Unmap(GpuResource* r, uint32_t)
{
    // Without a matching Map the call records nothing.
    if (!m_mapped || r != m_mapped)
        return;
    // The list needs a reference besides the shadow's, because it may outlive this context.
    Hold(r);
    // A snapshot, since later maps change the shadow before the list is replayed. Sharing it keeps
    // copies of the closure from copying the bytes again.
    auto bytes = std::make_shared<std::vector<uint8_t>>(m_shadows[r]);
    const uint32_t mapType = m_mapType;
    m_list->commands.push_back([r, bytes, mapType](GpuContext& c) {
        GpuMappedSubresource m;
        // If the map fails at replay, this write is skipped and the commands after it still run.
        if (GpuSucceeded(c.Map(r, 0, mapType, 0, &m)))
        {
            std::memcpy(m.data, bytes->data(), bytes->size());
            c.Unmap(r, 0);
        }
    });
    m_mapped = nullptr;
}

void GpuDeferredContext::CopyResource(GpuResource* d, GpuResource* s)
{
    Hold(d);
    Hold(s);
    m_list->commands.push_back([d, s](GpuContext& c) { c.CopyResource(d, s); });
}

void GpuDeferredContext::ResolveSubresource(GpuResource* d, uint32_t di, GpuResource* s, uint32_t si, uint32_t format)
{
    Hold(d);
    Hold(s);
    m_list->commands.push_back([=](GpuContext& c) { c.ResolveSubresource(d, di, s, si, format); });
}

void GpuDeferredContext::UpdateSubresource(GpuResource* d, uint32_t index, const void* data, uint32_t rowPitch,
                                           uint32_t depthPitch)
{
    // A null destination or source drops the call without recording it.
    if (!d || !data)
        return;
    // The bytes the update reads: a buffer's width, or the rows (in blocks) of the subresource's
    // mip at the given pitch, depth slice after depth slice for a volume.
    size_t bytes;
    if (d->Dimension() == 0)
    {
        GpuBufferDesc desc;
        static_cast<GpuBuffer*>(d)->GetDesc(&desc);
        bytes = desc.byteWidth;
    }
    else
    {
        uint32_t format = 0, height = 1, slices = 1;
        if (d->Dimension() == 1)
        {
            GpuTexture2DDesc desc;
            static_cast<GpuTexture2D*>(d)->GetDesc(&desc);
            format = desc.format;
            // Subresources count through the mips of one array slice before the next, so the
            // remainder is the mip. With 4 mips, index 6 is mip 2, and a height of 256 becomes 64.
            // The inner max avoids a division by zero, the outer one keeps small mips at one row.
            height = std::max(1u, desc.height >> (index % std::max(1u, desc.mipLevels)));
        }
        else
        {
            GpuTexture3DDesc desc;
            static_cast<GpuTexture3D*>(d)->GetDesc(&desc);
            format = desc.format;
            // A volume has no array slices, so the index is the mip itself, and the depth shrinks
            // along with the height.
            height = std::max(1u, desc.height >> index);
            slices = std::max(1u, desc.depth >> index);
        }
        uint32_t blockWidth = 1;
        GpuRecordingFormatBytes(format, &blockWidth);
        // The pitch covers one row of blocks, so the height is rounded up to whole blocks: 10
        // texel rows with a block width of 4 make 3 block rows. At a pitch of 64 that is 192
        // bytes.
        const size_t slice = size_t(rowPitch) * ((height + blockWidth - 1) / blockWidth);
        // A depth pitch of 0 means tightly packed slices. The last slice counts without padding,
        // so nothing past the caller's data is read. With slices of 192 bytes, 4 of them take 768
        // bytes when packed, and 3 * 256 + 192 = 960 at a depth pitch of 256.
        bytes = (slices - 1) * (depthPitch ? size_t(depthPitch) : slice) + slice;
    }
    Hold(d);
    // Copied now, because the caller may reuse or free its memory before the list is replayed.
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                       static_cast<const uint8_t*>(data) + bytes);
    m_list->commands.push_back([=](GpuContext& c) { c.UpdateSubresource(d, index, copy->data(), rowPitch, depthPitch); });
}

void GpuDeferredContext::UpdateSubresourceRegion(GpuResource* d, uint32_t index, const GpuRect& region, const void* data,
                                                 uint32_t rowPitch)
{
    // Only a 2D texture with a non-empty region that starts at or after the origin is recorded;
    // other calls are dropped silently.
    if (!d || !data || d->Dimension() != 1 || region.left < 0 || region.top < 0 || region.right <= region.left ||
        region.bottom <= region.top)
        return;
    // The bytes the update reads: the region's rows at the given pitch, the last one only as wide
    // as the region.
    GpuTexture2DDesc desc;
    static_cast<GpuTexture2D*>(d)->GetDesc(&desc);
    uint32_t blockWidth = 1;
    const uint32_t texel = GpuRecordingFormatBytes(desc.format, &blockWidth);
    // The size below is counted in single texels, so block formats and formats with no known texel
    // size are dropped.
    if (blockWidth != 1 || texel == 0)
        return;
    // Example: a region 10 wide and 4 high, at 4 bytes a texel and a pitch of 64, reads 3 * 64 + 4
    // * 10 = 232 bytes.
    const size_t bytes = size_t(rowPitch) * uint32_t(region.bottom - region.top - 1) + size_t(texel) * uint32_t(region.right - region.left);
    Hold(d);
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                       static_cast<const uint8_t*>(data) + bytes);
    // Capturing by value copies the rectangle behind the region reference, so the caller's may go
    // away.
    m_list->commands.push_back([=](GpuContext& c) { c.UpdateSubresourceRegion(d, index, region, copy->data(), rowPitch); });
}

void GpuDeferredContext::ClearRenderTarget(GpuResource* t, const float colour[4])
{
    Hold(t);
    // An array parameter is really a pointer, so capturing colour itself would keep the caller's
    // address and not the four values.
    float rgba[4] = {colour[0], colour[1], colour[2], colour[3]};
    m_list->commands.push_back([t, r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3]](GpuContext& c) {
        const float value[4] = {r, g, b, a};
        c.ClearRenderTarget(t, value);
    });
}

void GpuDeferredContext::CSSetShader(GpuShader* s)
{
    Hold(s);
    m_list->commands.push_back([s](GpuContext& c) { c.CSSetShader(s); });
}

void GpuDeferredContext::CSSetUnorderedAccessViews(uint32_t start, uint32_t count, GpuUnorderedAccessView* const* views)
{
    auto copy = HoldAll(count, views);
    // The closure owns its copy of the vector, so data() is valid whenever the list is replayed.
    m_list->commands.push_back([=](GpuContext& c) { c.CSSetUnorderedAccessViews(start, count, copy.data()); });
}

GpuResult GpuDeferredContext::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    m_list->commands.push_back([=](GpuContext& c) { c.Dispatch(x, y, z); });
    // Success means only that the call was recorded; the result of the dispatch at replay is
    // discarded.
    return kGpuOk;
}

void GpuDeferredContext::IASetInputLayout(GpuInputLayout* l)
{
    Hold(l);
    m_list->commands.push_back([l](GpuContext& c) { c.IASetInputLayout(l); });
}

void GpuDeferredContext::IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers,
                                            const uint32_t* strides, const uint32_t* offsets)
{
    auto copy = HoldAll(count, buffers);
    // Null strides or offsets are recorded as zeros, so the immediate context gets full arrays in
    // either case.
    std::vector<uint32_t> s(count, 0), o(count, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        s[i] = strides ? strides[i] : 0;
        o[i] = offsets ? offsets[i] : 0;
    }
    m_list->commands.push_back(
        [=](GpuContext& c) { c.IASetVertexBuffers(start, count, copy.data(), s.data(), o.data()); });
}

void GpuDeferredContext::IASetPrimitiveTopology(uint32_t topology)
{
    m_list->commands.push_back([topology](GpuContext& c) { c.IASetPrimitiveTopology(topology); });
}

void GpuDeferredContext::VSSetShader(GpuShader* s)
{
    Hold(s);
    m_list->commands.push_back([s](GpuContext& c) { c.VSSetShader(s); });
}

void GpuDeferredContext::VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers)
{
    auto copy = HoldAll(count, buffers);
    m_list->commands.push_back([=](GpuContext& c) { c.VSSetConstantBuffers(start, count, copy.data()); });
}

void GpuDeferredContext::PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers)
{
    auto copy = HoldAll(count, buffers);
    m_list->commands.push_back([=](GpuContext& c) { c.PSSetConstantBuffers(start, count, copy.data()); });
}

void GpuDeferredContext::PSSetShader(GpuShader* s)
{
    Hold(s);
    m_list->commands.push_back([s](GpuContext& c) { c.PSSetShader(s); });
}

void GpuDeferredContext::PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views)
{
    auto copy = HoldAll(count, views);
    m_list->commands.push_back([=](GpuContext& c) { c.PSSetShaderResources(start, count, copy.data()); });
}

void GpuDeferredContext::PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers)
{
    auto copy = HoldAll(count, samplers);
    m_list->commands.push_back([=](GpuContext& c) { c.PSSetSamplers(start, count, copy.data()); });
}

void GpuDeferredContext::OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views, GpuDepthStencilView* depth)
{
    auto copy = HoldAll(count, views);
    // The depth view is optional; Hold skips null and the null is replayed as given.
    Hold(depth);
    m_list->commands.push_back([=](GpuContext& c) { c.OMSetRenderTargets(count, copy.data(), depth); });
}

void GpuDeferredContext::RSSetViewports(uint32_t count, const GpuViewport* viewports)
{
    // A null array yields an empty copy, and replay then passes a count of 0 whatever count was
    // given here.
    std::vector<GpuViewport> copy(viewports, viewports + (viewports ? count : 0));
    m_list->commands.push_back([copy](GpuContext& c) { c.RSSetViewports(uint32_t(copy.size()), copy.data()); });
}

void GpuDeferredContext::RSSetState(GpuRasterizerState* s)
{
    Hold(s);
    m_list->commands.push_back([s](GpuContext& c) { c.RSSetState(s); });
}

void GpuDeferredContext::OMSetBlendState(GpuBlendState* s, const float* factor, uint32_t sampleMask)
{
    Hold(s);
    // Whether a factor was given is recorded separately, so that a null factor is replayed as
    // null. The ones in f are then not passed on.
    const bool given = factor != nullptr;
    std::array<float, 4> f = {1.0f, 1.0f, 1.0f, 1.0f};
    if (given)
        std::memcpy(f.data(), factor, sizeof f);
    m_list->commands.push_back([=](GpuContext& c) { c.OMSetBlendState(s, given ? f.data() : nullptr, sampleMask); });
}

void GpuDeferredContext::OMSetDepthStencilState(GpuDepthStencilState* s, uint32_t stencilRef)
{
    Hold(s);
    m_list->commands.push_back([s, stencilRef](GpuContext& c) { c.OMSetDepthStencilState(s, stencilRef); });
}

void GpuDeferredContext::IASetIndexBuffer(GpuBuffer* b, uint32_t format, uint32_t offset)
{
    Hold(b);
    m_list->commands.push_back([=](GpuContext& c) { c.IASetIndexBuffer(b, format, offset); });
}

void GpuDeferredContext::DrawIndexed(uint32_t count, uint32_t start, int32_t base)
{
    m_list->commands.push_back([=](GpuContext& c) { c.DrawIndexed(count, start, base); });
}

void GpuDeferredContext::DrawInstanced(uint32_t count, uint32_t instances, uint32_t start, uint32_t firstInstance)
{
    m_list->commands.push_back([=](GpuContext& c) { c.DrawInstanced(count, instances, start, firstInstance); });
}

void GpuDeferredContext::DrawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t start, int32_t base,
                                              uint32_t firstInstance)
{
    m_list->commands.push_back([=](GpuContext& c) { c.DrawIndexedInstanced(count, instances, start, base, firstInstance); });
}

void GpuDeferredContext::RSSetScissorRects(uint32_t count, const GpuRect* rects)
{
    // As with the viewports, the replayed count is the size of the copy, which is 0 for a null
    // array.
    std::vector<GpuRect> copy(rects, rects + (rects ? count : 0));
    m_list->commands.push_back([copy](GpuContext& c) { c.RSSetScissorRects(uint32_t(copy.size()), copy.data()); });
}

void GpuDeferredContext::VSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views)
{
    auto copy = HoldAll(count, views);
    m_list->commands.push_back([=](GpuContext& c) { c.VSSetShaderResources(start, count, copy.data()); });
}

void GpuDeferredContext::VSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers)
{
    auto copy = HoldAll(count, samplers);
    m_list->commands.push_back([=](GpuContext& c) { c.VSSetSamplers(start, count, copy.data()); });
}

void GpuDeferredContext::CSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers)
{
    auto copy = HoldAll(count, buffers);
    m_list->commands.push_back([=](GpuContext& c) { c.CSSetConstantBuffers(start, count, copy.data()); });
}

void GpuDeferredContext::CSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views)
{
    auto copy = HoldAll(count, views);
    m_list->commands.push_back([=](GpuContext& c) { c.CSSetShaderResources(start, count, copy.data()); });
}

void GpuDeferredContext::CSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers)
{
    auto copy = HoldAll(count, samplers);
    m_list->commands.push_back([=](GpuContext& c) { c.CSSetSamplers(start, count, copy.data()); });
}

void GpuDeferredContext::ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4])
{
    Hold(view);
    // A std::array is captured by value with its four floats; colour must point to at least four.
    std::array<float, 4> rgba;
    std::memcpy(rgba.data(), colour, sizeof rgba);
    m_list->commands.push_back([view, rgba](GpuContext& c) { c.ClearRenderTargetView(view, rgba.data()); });
}

void GpuDeferredContext::ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    Hold(view);
    m_list->commands.push_back([=](GpuContext& c) { c.ClearDepthStencilView(view, flags, depth, stencil); });
}

void GpuDeferredContext::CopySubresourceRegion(GpuResource* d, uint32_t di, uint32_t x, uint32_t y, uint32_t z,
                                               GpuResource* s, uint32_t si)
{
    Hold(d);
    Hold(s);
    m_list->commands.push_back([=](GpuContext& c) { c.CopySubresourceRegion(d, di, x, y, z, s, si); });
}

void GpuDeferredContext::CopyTextureRegion(GpuResource* d, uint32_t di, uint32_t x, uint32_t y, GpuResource* s,
                                           uint32_t si, const GpuRect& region)
{
    Hold(d);
    Hold(s);
    // The region is copied into the closure, while both resources stay alive through the
    // references taken above.
    m_list->commands.push_back([=](GpuContext& c) { c.CopyTextureRegion(d, di, x, y, s, si, region); });
}

void GpuDeferredContext::ClearState()
{
    // Affects the immediate context at replay. The references and shadows kept here are untouched.
    m_list->commands.push_back([](GpuContext& c) { c.ClearState(); });
}

void GpuDeferredContext::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    m_list->commands.push_back([=](GpuContext& c) { c.Draw(vertexCount, startVertex); });
}

GpuResult GpuDeferredContext::FinishCommandList(GpuCommandList** list)
{
    // On this failure the recording stays as it is and can still be finished later.
    if (!list)
        return kGpuInvalidArg;
    *list = m_list;
    // The context's reference to the old list passes to the caller, who must release it. The
    // shadows are not reset, so a no-overwrite map in the next list still starts from the bytes
    // written for earlier ones.
    m_list = new GpuRecordedCommandList;
    return kGpuOk;
}
