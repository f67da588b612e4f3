// The device context: the state cache through which one thread records rendering work. Callers
// set targets, viewport, streams, index buffer, shaders and per-stage bindings into its fields;
// nothing reaches the platform until a draw, clear, copy or resolve, which first flushes exactly
// the dirty state and sends only what differs from what the platform context holds. Depth is
// reversed at this boundary: callers give near 0 and far 1, the platform gets 1 minus that.
// One thread uses a context at a time; nothing in it is locked.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dObject.h"
#include "render/device/f3dSlotTables.h"

#include <cstdint>

class f3dDevice;
class f3dBuffer;
struct f3dBufferResource;
class f3dView;
class f3dTexture;
class f3dShader;
class f3dInputLayout;
class f3dRasterizerState;
class f3dBlendState;
class f3dDepthStencilState;
class f3dSamplerState;
struct f3dDeviceCaps;
struct f3dxSamplerPair;

struct f3dViewportDesc
{
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

class f3dContext final : public f3dObject
{
public:
    static constexpr uint32_t kStreams = 16;
    static constexpr uint32_t kStages = 2;  // vertex, pixel
    static constexpr uint32_t kSlots = 64;
    static constexpr uint32_t kConstantBuffers = 14;
    static constexpr uint32_t kIndexFormat16 = 49;

    // targetDirty bits.
    static constexpr uint32_t kTargetColour = 0xF;
    static constexpr uint32_t kTargetDepth = 1u << 4;
    static constexpr uint32_t kTargetViewport = 1u << 5;
    static constexpr uint32_t kTargetScissor = 1u << 6;
    // stateDirty bits.
    static constexpr uint32_t kStateStreams = 1u << 0;
    static constexpr uint32_t kStatePixelShader = 1u << 1;
    static constexpr uint32_t kStateVertexShaderReplaced = 1u << 21;
    static constexpr uint32_t kStateFixedFunction = 1u << 22;
    static constexpr uint32_t kStateRasterizer = 1u << 23;
    static constexpr uint32_t kStateBlend = 1u << 24;
    static constexpr uint32_t kStateDepthStencil = 1u << 25;
    static constexpr uint32_t kStateIndexBuffer = 1u << 28;
    static constexpr uint32_t kStateShaderResources = 1u << 29;

    // The calling thread's active context, else its default one (null on threads without).
    static f3dContext* GetCurrent();
    // Sets the calling thread's active context (null: back to the default); the code that
    // records on a deferred context sets it.
    static void SetActive(f3dContext* context);

    f3dContext(f3dDevice* device, const f3dDeviceCaps* caps, bool isImmediate);

    GpuContext* Platform() const { return m_context; }
    f3dDevice* Device() const { return m_device; }
    bool IsImmediate() const { return m_isImmediate; }

    void SetRenderTarget(uint32_t index, f3dView* view);
    void SetDepthStencil(f3dView* view);
    void SetViewport(const f3dViewportDesc* viewport);
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enable);
    void SetIndexBuffer(f3dBuffer* buffer, uint32_t baseIndex);
    void SetVertexBuffer(uint32_t stream, f3dBuffer* buffer, uint32_t firstElement, f3dInputLayout* layout);
    void SetVertexShader(f3dShader* shader);
    void SetPixelShader(f3dShader* shader);
    void SetRasterizerState(f3dRasterizerState* state);
    void SetBlendState(f3dBlendState* state);
    void SetDepthStencilState(f3dDepthStencilState* state);
    void SetStencilRef(uint8_t ref) { stencilRef = ref, m_stateDirty |= kStateDepthStencil; }
    // stage 0 vertex, 1 pixel.
    void SetTexture(uint32_t stage, uint32_t slot, f3dTexture* texture);
    void SetSampler(uint32_t stage, uint32_t slot, f3dSamplerState* sampler);
    // A buffer whose shader-resource view is bound (the combined slots).
    void SetBufferView(uint32_t stage, uint32_t slot, f3dBuffer* buffer);
    // The stage's dynamic constant buffer of a slot, and its binding to the stage's shaders.
    GpuBuffer* ConstantBuffer(uint32_t stage, uint32_t slot) const { return m_constantBuffers[stage][slot]; }
    void SetConstantBuffers(uint32_t stage, uint32_t first, uint32_t count);

    // Effects: the pair's sampler state and texture into a stage's slots (the texture slot's
    // buffer view is cleared); only changed slots become dirty.
    void BindTextureSamplerPair(const f3dxSamplerPair* pair, uint32_t stage, uint32_t samplerSlot, uint32_t textureSlot);
    // The blend factor; the blend state is sent again only when it changed.
    void SetBlendFactor(const float rgba[4]);
    // The stage's current shader (0 vertex, 1 pixel).
    f3dShader* Shader(uint32_t stage) const { return stage < kStages ? m_shaders[stage] : nullptr; }
    // Writes `bytes` constants at `offset` of the stage's first dynamic constant buffer and binds
    // it to the stage's slot 0. A shadow of the buffer is kept: only a change maps it (with
    // discard, the whole shadow written), only a new binding is sent. False when the map failed
    // (recorded); the shadow then stays as it was.
    bool WriteStageConstants(uint32_t stage, const void* data, uint32_t offset, uint32_t bytes);
    // A stage that draws without constants leaves its slot 0 unbound: the driver's constant slots
    // are shared by both stages, so a buffer left there by an earlier draw would stand in for the
    // other stage's own constants. The shadow stays; the next write binds the buffer again.
    void UnbindStageConstants(uint32_t stage);

    // Write pointer of count vertices bound as stream 0, or null; EndTransientVertices unmaps.
    void* AllocateTransientVertices(f3dInputLayout* layout, uint32_t count);
    void EndTransientVertices();

    void Clear(uint32_t mask, uint32_t argb, float depth, uint8_t stencil);
    void ClearFloat(uint32_t mask, const float* rgba, float depth, uint8_t stencil);
    void Draw(uint32_t kind, uint32_t primitiveCount);
    void DrawIndexed(uint32_t triangleCount, uint32_t firstIndex);
    void DrawInstanced(uint32_t triangleCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance);
    void DrawIndexedInstanced(uint32_t kind, uint32_t primitiveCount, uint32_t instanceCount, uint32_t firstIndex,
                              int32_t baseVertex, uint32_t firstInstance);
    void ResolveTarget(f3dView* source, f3dView* destinationView, f3dTexture* destinationTexture);
    void CopyTexture(f3dView* source, f3dView* destination);
    // The width x height texels at (sourceX, sourceY) of the source's top mip to (x, y) of the
    // destination's; both 2D textures of one format (a depth atlas and its copy).
    void CopyTextureRegion(f3dTexture* destination, uint32_t x, uint32_t y, f3dTexture* source, uint32_t sourceX,
                           uint32_t sourceY, uint32_t width, uint32_t height);
    // Mip streaming: the texture loses its `count` largest mips (fewer while the new top mip would
    // be smaller than one format block, at least one mip kept); the rest are copied into a new
    // resource the texture adopts. Volumes are not shrunk. Device thread.
    void DropTopMips(f3dTexture* texture, uint32_t count);

    uint32_t InvalidateTargetsOf(f3dView* view);
    void InvalidateTextureSlots(f3dTexture* texture);
    // Forgets the view's platform views in the target cache (they are about to go).
    void ForgetTargetView(f3dView* view);
    // Clears an object from this context's slots of a kind, marking them dirty (the drain).
    void ForgetInSlots(f3dSlotKind kind, const f3dObject* object);
    void Reset();
    // Unbinds every stream, the index buffer, every target, both shaders and every slot (the
    // objects may go after it); the next command sends the change.
    void UnbindAll();
    // Drops the transient stream and index bindings (frame end of the immediate context).
    void ReleaseTransientStreams();
    // Drops the transient ring and the target views' bindings, and every colour target.
    void ReleaseTransientBuffers();

    // State callers write directly.
    int32_t scissor[4] = {};
    uint32_t scissorCount = 0;
    float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t stencilRef = 0;

    uint32_t TargetDirty() const { return m_targetDirty; }
    uint32_t StateDirty() const { return m_stateDirty; }
    uint32_t StageDirty(uint32_t stage) const { return m_stageDirty[stage]; }
    const f3dViewportDesc& Viewport() const { return m_viewport; }
    f3dView* Target(uint32_t index) const { return m_targets[index]; }
    f3dView* DepthTarget() const { return m_depthTarget; }
    // The pipeline states the next draw sends (the device's defaults until one is set).
    f3dBlendState* BlendState() const { return m_blendState; }
    f3dDepthStencilState* DepthStencilState() const { return m_depthStencilState; }
    f3dRasterizerState* RasterizerState() const { return m_rasterizerState; }
    const f3dSlotTables& Slots() const { return m_slots; }
    uint32_t QuadCapacity() const { return m_quadCapacity; }
    uint32_t RingCapacity() const { return m_ringCapacity; }
    f3dBufferResource* StreamResource(uint32_t stream) const { return m_streams[stream].resource; }

private:
    ~f3dContext() override;

    struct Stream
    {
        f3dBuffer* buffer = nullptr;
        f3dBufferResource* resource = nullptr;
        f3dInputLayout* layout = nullptr;
        uint32_t offset = 0;
    };

    bool FlushTargets();
    bool FlushState();
    void SendShaderResources(uint32_t stage);
    void SendSamplers(uint32_t stage);
    // The target flush when targets are dirty; false when a target could not be realised.
    bool PrepareTargets();
    void DrawQuads(uint32_t firstVertex, uint32_t quadCount, uint32_t instanceCount);
    void SetTopology(uint32_t kind);
    void BindIndexBuffer();
    void FullViewport();
    void UpdateTargetSize();
    void ReleaseRing();
    GpuResult MapRetrying(GpuResource* resource, uint32_t mapType, GpuMappedSubresource* mapped);
    f3dBufferResource* CreateDynamicVertexBuffer(uint32_t bytes);
    void RecordFailure(GpuResult result);

    f3dDevice* m_device;
    GpuDevice* m_d3dDevice;
    GpuContext* m_context = nullptr;
    GpuBuffer* m_quadIndexBuffer = nullptr;
    uint32_t m_quadCapacity = 0;

    // What the platform context holds (not counted: compared only).
    GpuShader* m_sentVertexShader = nullptr;
    GpuShader* m_sentPixelShader = nullptr;
    GpuBuffer* m_sentIndexBuffer = nullptr;
    uint32_t m_sentIndexFormat = 0;
    GpuRenderTargetView* m_sentTargets[8] = {};
    GpuDepthStencilView* m_sentDepth = nullptr;
    uint32_t m_boundVertexSlots = 0;
    uint32_t m_sentSamplerCount[kStages] = {};
    uint32_t m_sentResourceCount[kStages] = {};
    GpuSamplerState* m_sentSamplers[kStages][kSlots] = {};
    GpuShaderResourceView* m_sentResources[kStages][kSlots] = {};
    GpuRasterizerState* m_sentRasterizer = nullptr;
    GpuInputLayout* m_sentInputLayout = nullptr;
    GpuDepthStencilState* m_sentDepthStencil = nullptr;
    uint32_t m_sentStencilRef = 0;
    GpuBlendState* m_sentBlend = nullptr;
    bool m_blendSent = false;

    uint32_t m_ringOffset = 0;
    uint32_t m_ringCapacity = 0;
    f3dBufferResource* m_ringCurrent = nullptr;
    f3dBufferResource* m_ringSpare = nullptr;
    GpuBuffer* m_constantBuffers[kStages + 1][kConstantBuffers] = {};
    // What each stage's first constant buffer holds after WriteStageConstants (4096 bytes, made
    // on first use), whether it is known, and whether that buffer is bound to slot 0.
    uint8_t* m_constantShadow[kStages] = {};
    bool m_shadowValid[kStages] = {};
    bool m_constantsBound[kStages] = {};
    // Slot 0 of the stage was unbound by UnbindStageConstants and nothing has bound it since.
    bool m_constantsUnbound[kStages] = {};
    uint32_t m_topology = 0;
    const f3dDeviceCaps* m_caps;

    f3dViewportDesc m_viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    uint32_t m_targetWidth = 1, m_targetHeight = 1;
    f3dView* m_targets[8] = {};
    f3dView* m_depthTarget = nullptr;
    f3dShader* m_shaders[kStages] = {};
    f3dBuffer* m_indexBuffer = nullptr;
    f3dBufferResource* m_indexResource = nullptr;
    uint32_t m_indexFormat = 0;
    uint32_t m_indexBase = 0;
    Stream m_streams[kStreams];
    f3dSlotTables m_slots;
    f3dRasterizerState* m_rasterizerState = nullptr;
    f3dBlendState* m_blendState = nullptr;
    f3dDepthStencilState* m_depthStencilState = nullptr;
    bool m_isImmediate;
    uint32_t m_targetDirty = 0;
    uint32_t m_stateDirty = 0;
    uint32_t m_stageDirty[kStages] = {};
};
