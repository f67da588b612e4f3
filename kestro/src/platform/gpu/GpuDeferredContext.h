// Deferred contexts of every back end: the calls are recorded as closures over counted
// references and replayed, in order, by the immediate context that executes the finished list.
// Maps on a deferred context take only buffers, with discard or no-overwrite: the bytes are kept
// in the list and written through a map of the same kind on the immediate context at replay. One thread records into one
// deferred context at a time.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <functional>
#include <map>
#include <vector>

class GpuRecordedCommandList final : public GpuCommandList
{
public:
    ~GpuRecordedCommandList() override;
    void Replay(GpuContext& immediate) const;

    std::vector<std::function<void(GpuContext&)>> commands;
    std::vector<GpuObject*> held;  // one reference each
};

// Replays a finished list on an immediate context (the back ends' ExecuteCommandList).
void GpuExecuteRecordedList(GpuCommandList* list, GpuContext& immediate);

class GpuDeferredContext final : public GpuContext
{
public:
    GpuDeferredContext();
    ~GpuDeferredContext() override;

    void Begin(GpuQuery* query) override;
    void End(GpuQuery* query) override;
    GpuResult GetData(GpuQuery*, void*, uint32_t, uint32_t) override { return kGpuFail; }
    GpuResult Map(GpuResource* resource, uint32_t subresource, uint32_t mapType, uint32_t flags,
                  GpuMappedSubresource* mapped) override;
    void Unmap(GpuResource* resource, uint32_t subresource) override;
    void CopyResource(GpuResource* destination, GpuResource* source) override;
    void ResolveSubresource(GpuResource* destination, uint32_t destinationSubresource, GpuResource* source,
                            uint32_t sourceSubresource, uint32_t format) override;
    void UpdateSubresourceRegion(GpuResource* destination, uint32_t subresource, const GpuRect& region, const void* data,
                                 uint32_t rowPitch) override;
    void UpdateSubresource(GpuResource* destination, uint32_t subresource, const void* data, uint32_t rowPitch,
                           uint32_t depthPitch) override;
    void ClearRenderTarget(GpuResource* texture, const float colour[4]) override;
    void CSSetShader(GpuShader* shader) override;
    void CSSetUnorderedAccessViews(uint32_t start, uint32_t count, GpuUnorderedAccessView* const* views) override;
    GpuResult Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void IASetInputLayout(GpuInputLayout* layout) override;
    void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;
    void IASetPrimitiveTopology(uint32_t topology) override;
    void VSSetShader(GpuShader* shader) override;
    void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override;
    void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override;
    void PSSetShader(GpuShader* shader) override;
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override;
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override;
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views, GpuDepthStencilView* depth) override;
    void RSSetViewports(uint32_t count, const GpuViewport* viewports) override;
    void RSSetState(GpuRasterizerState* state) override;
    void OMSetBlendState(GpuBlendState* state, const float* blendFactor, uint32_t sampleMask) override;
    void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void IASetIndexBuffer(GpuBuffer* buffer, uint32_t format, uint32_t offset) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override;
    void RSSetScissorRects(uint32_t count, const GpuRect* rects) override;
    void VSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override;
    void VSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override;
    void CSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override;
    void CSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override;
    void CSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override;
    void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) override;
    void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    void CopySubresourceRegion(GpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, GpuResource* source, uint32_t sourceSubresource) override;
    void CopyTextureRegion(GpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                           GpuResource* source, uint32_t sourceSubresource, const GpuRect& region) override;
    void ClearState() override;
    // The list goes to the processor when the immediate context executes it.
    void Flush() override {}
    GpuResult FinishCommandList(GpuCommandList** list) override;
    // Only immediate contexts execute lists.
    void ExecuteCommandList(GpuCommandList*) override {}

private:
    void Hold(GpuObject* object);
    template <typename T>
    std::vector<T*> HoldAll(uint32_t count, T* const* objects);

    GpuRecordedCommandList* m_list;
    // Buffers this context wrote through maps, with their contents as it wrote them (one
    // reference each); the mapped one is written at replay by a map of the same kind.
    std::map<GpuResource*, std::vector<uint8_t>> m_shadows;
    GpuResource* m_mapped = nullptr;
    uint32_t m_mapType = 0;
};
