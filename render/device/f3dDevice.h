// The device: the platform device and its immediate context on one adapter of the adapter list,
// the capability record, the four state caches, the vertex-declaration and shader lists, the
// shader map and the error list. Made and destroyed on the device-owner thread; the caches and
// lists may be used from any thread (the state lock guards the maps, both lists and every vertex
// shader's input-layout cache).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDeviceCaps.h"
#include "render/device/f3dDeviceList.h"
#include "render/device/f3dObject.h"
#include "render/device/f3dStateDescs.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class f3dAdapterList;
class f3dBlendState;
class f3dDepthStencilState;
class f3dRasterizerState;
class f3dSamplerState;
class f3dInputLayout;
class f3dShader;
class f3dQuery;
class f3dContext;
class f3dBuffer;
struct f3dBufferResource;
class f3dTexture;
struct f3dTextureResource;
struct f3dTextureInitData;
class f3dView;
struct f3dViewResource;
class f3dComputeState;
class f3dUnorderedAccessView;
enum class f3dSlotKind;

// What the shell asks of the display.
struct f3dDisplaySettings
{
    void* window = nullptr;      // the window system's window (an SDL_Window), or null headless
    uint8_t windowed = 1;
    uint32_t outputIndex = 0;
    uint32_t modeIndex = 0;
    uint32_t format = 0;         // engine format index; its low byte is the back buffer's format
    uint32_t width = 0, height = 0;
    uint16_t backBufferFlags = 0;
    uint8_t vsync = 0;
    uint8_t fixedSize = 0;       // 1: the back buffer takes width and height from here
    uint8_t syncInterval = 0;    // 0 counts as 1
};

// The client area of a window; false when the window system cannot say.
using f3dClientSizeQuery = bool (*)(void* window, uint32_t* width, uint32_t* height);

// Holds one reference to the immediate platform context for compute work of renderers.
class f3dContextHandle final : public f3dObject
{
public:
    explicit f3dContextHandle(GpuContext* context) : m_context(context) { m_context->AddRef(); }
    GpuContext* Platform() const { return m_context; }

private:
    ~f3dContextHandle() override { m_context->Release(); }
    GpuContext* m_context;
};

struct f3dRasterizerKey
{
    uint8_t bytes[12];
    bool operator<(const f3dRasterizerKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) < 0; }
    bool operator==(const f3dRasterizerKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};
struct f3dSamplerKey
{
    uint8_t bytes[24];
    bool operator<(const f3dSamplerKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) < 0; }
    bool operator==(const f3dSamplerKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};
// Ordered by its five words as unsigned numbers, first word first.
struct f3dShaderKey
{
    uint32_t words[5];
    bool operator<(const f3dShaderKey& o) const
    {
        for (int i = 0; i < 5; ++i)
            if (words[i] != o.words[i])
                return words[i] < o.words[i];
        return false;
    }
    bool operator==(const f3dShaderKey& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

uint64_t f3dPackBlendKey(const f3dBlendDesc& desc);
uint64_t f3dPackDepthStencilKey(const f3dDepthStencilDesc& desc);
f3dRasterizerKey f3dPackRasterizerKey(const f3dRasterizerDesc& desc);
// The device supplies the largest anisotropy and the device-wide mip LOD bias.
f3dSamplerKey f3dPackSamplerKey(const f3dSamplerDesc& desc, uint32_t maxAnisotropy, float deviceMipBias);

class f3dDevice;

// A piece of owner-thread work handed over by another thread (see f3dDevice::RunOnOwnerThread);
// it holds references to what it touches until it is destroyed.
class f3dFrameEndTask
{
public:
    virtual ~f3dFrameEndTask() = default;
    virtual void Run(f3dDevice* device) = 0;
};

class f3dDevice final : public f3dObject
{
public:
    // Makes the platform device on the adapter at its feature level and initialises the device;
    // null (with the message in the list's error text) when the platform refuses.
    static f3dDevice* Create(f3dAdapterList* adapters, uint32_t adapterIndex);
    // The device with a swap chain for the settings' window; null (with the message in the
    // list's error text) on failure. options may be null; its second byte is kept.
    static f3dDevice* CreateDeviceAndSwapChain(f3dAdapterList* adapters, uint32_t adapterIndex,
                                               const f3dDisplaySettings& settings, const uint8_t* options);
    // How windows report their client size (the shell's window system); null: the requested size.
    static void SetClientSizeQuery(f3dClientSizeQuery query);

    // Display changes between frames (owner thread). Null applies the requested settings again.
    bool ApplyDisplayMode(const f3dDisplaySettings* settings);
    bool NeedsResize();
    bool ResizeBuffers();
    void AcquireBackBuffer();
    // Releases the platform objects (targets, states, recycled textures), keeping the f3d objects.
    void ReleaseResources();
    // The scene renderer's present: the sync interval of the requested settings, then a resize
    // when one was needed before it. The platform's answer.
    GpuResult Present();
    const f3dDisplaySettings& CurrentSettings() const { return m_current; }
    const f3dDisplaySettings& RequestedSettings() const { return m_requested; }
    GpuSwapChain* SwapChain() const { return m_swapChain; }
    f3dTexture* BackBuffer() const { return m_backBuffer; }
    f3dView* BackBufferView() const { return m_backBufferView; }

    // Buffers (Parts of the buffer kind): any rendering thread; the platform buffer is made at once.
    f3dBuffer* CreateBuffer(uint32_t format, uint32_t elementCount, uint16_t flags, uint16_t stride,
                            const void* initialData);
    f3dBufferResource* CreateD3DBuffer(f3dBuffer* buffer);
    // Textures and standalone targets; mips 0 means the full chain.
    f3dTexture* CreateTexture1D(uint8_t format, uint16_t width, uint8_t mips);
    f3dTexture* CreateTexture2D(uint8_t format, uint16_t width, uint16_t height, uint8_t mips, uint16_t flags,
                                uint16_t sampleCode, uint16_t arraySize, const f3dTextureInitData* initialData);
    f3dTexture* CreateTexture3D(uint8_t format, uint16_t width, uint16_t height, uint16_t depth, uint8_t mips,
                                uint16_t flags);
    f3dTexture* CreateTextureCube(uint8_t format, uint16_t edge, uint8_t mips, uint16_t flags);
    f3dTextureResource* CreateD3DTexture(f3dTexture* texture, const f3dTextureInitData* initialData);
    // The volume form of CreateD3DTexture: `like` carries the description's common fields.
    f3dTextureResource* CreateD3DVolume(f3dTexture* texture, const GpuTexture2DDesc& like,
                                        const f3dTextureInitData* initialData, uint32_t srvFormat);
    f3dView* CreateRenderTarget(uint8_t format, uint16_t width, uint16_t height, uint32_t textureFlags);
    f3dViewResource* CreateD3DTarget(f3dView* view);
    // The trims a destroyed recycling view or texture asks for: the first recycled entry of its
    // description (by view format, as the description reads it) other than `kept`, the record
    // that object has just given back, is freed.
    void DropRecycledTargetTexture(f3dView* view, const f3dViewResource* kept = nullptr);
    void DropRecycledTexture(f3dTexture* texture, const f3dTextureResource* kept = nullptr);
    uint32_t RecycledTextureCount() const { return uint32_t(m_recycle2D.Count() + m_recycleCubes.Count()); }
    uint32_t RecycledTargetCount() const { return uint32_t(m_recycleTargets.Count()); }
    uint32_t BufferCount() const { return uint32_t(m_buffers.Count()); }
    uint32_t TextureCount() const { return uint32_t(m_textures.Count()); }
    uint32_t StandaloneViewCount() const { return uint32_t(m_standaloneViews.Count()); }

    // Contexts: the immediate one, and one deferred context per thread slot made on demand.
    f3dContext* ImmediateContext() const { return m_immediate; }
    f3dContext* GetContext(int64_t index);
    // The calling thread's deferred context by its thread slot, made active on the thread; null
    // when the thread has no slot.
    f3dContext* GetThreadContext();
    uint32_t ContextCount() const { return uint32_t(m_contexts.Count()); }
    GpuBuffer* DummyVertexBuffer() const { return m_dummyVertexBuffer; }
    // Sixteen zero words read as a structured buffer, bound where an effect's optional buffer is
    // unset; made on first use (any thread), held to the device's release.
    f3dBuffer* EmptyStructuredBuffer();
    f3dContextHandle* ComputeContext() const { return m_computeContext; }
    // Spare deferred platform contexts of compute states (any thread).
    GpuContext* TakeSpareContext();
    void ReturnSpareContext(GpuContext* context);
    uint32_t SpareContextCount() const { return uint32_t(m_spareContexts.Count()); }
    f3dComputeState* CreateComputeState(f3dContext* context);
    // An unordered-access view of a platform resource that keeps `source` alive; its platform
    // view is null when creation failed (recorded).
    f3dUnorderedAccessView* MakeUnorderedAccessView(f3dObject* source, GpuResource* resource, const GpuBufferUavDesc& desc);

    // The release of an object that contexts may bind without a reference: off a drain it waits
    // for the next one (true: deferred); in a drain it is first cleared from every context's
    // slots of its kind (false: the caller destroys it now).
    static bool DeferUntilDrain(f3dObject* object, f3dSlotKind kind);

    // Counting (second interface).
    void BeginCounting() { m_counting = 1, m_counter = 0; }
    uint32_t EndCounting() { m_counting = 0; return m_counter; }
    bool InFrame() const { return m_inFrame != 0; }
    // Process-wide: the handler that ends the process when the device's release faults.
    static void GuardedReleaseHandler(int signal);
    // The first device that was initialised; null before and after it.
    static f3dDevice* Global() { return s_global.load(std::memory_order_acquire); }

    // Records a failed platform call in the global device's error list (nothing without one).
    static void RecordError(f3dDevice* device, GpuResult result);
    // The failure-recording rule: a non-zero result is recorded in the global device's list; a
    // removed device also records its removal reason. True when the result is not a failure.
    static bool CheckResult(GpuResult result, GpuDevice* platformDevice);

    // The frame boundaries drain what other threads released (owner thread).
    // Returns the in-frame flag (true).
    bool BeginFrame();
    void EndFrame();
    // Work on device objects that only the owner thread may do: run now on that thread, else
    // queued (the device owns the task from here) and run in order at the next EndFrame. Tasks
    // still queued at shutdown are destroyed without running.
    void RunOnOwnerThread(f3dFrameEndTask* task);
    uint32_t PendingFrameEndTasks();

    // State caches (any thread); each result carries one reference for the caller.
    f3dBlendState* GetBlendState(const f3dBlendDesc& desc);
    f3dDepthStencilState* GetDepthStencilState(const f3dDepthStencilDesc& desc);
    f3dRasterizerState* GetRasterizerState(const f3dRasterizerDesc& desc);
    f3dSamplerState* GetSamplerState(const f3dSamplerDesc& desc);
    // streamKind 1 per-vertex, 2 per-instance.
    f3dInputLayout* GetInputLayout(const f3dVertexElementDesc* elements, uint32_t count, uint8_t streamKind);
    // The shader of a shader chunk; null when the chunk's description does not fit inside it or
    // the shader pool cannot grow.
    f3dShader* GetShader(const void* chunk, size_t chunkBytes);

    // Bit 0 event queries, bit 1 occlusion queries.
    uint32_t QuerySupportedQueries();
    // A new platform event query (one reference for the caller); null, recorded, on failure.
    GpuQuery* CreateEventQuery();

    GpuDevice* PlatformDevice() const { return m_platformDevice; }
    GpuContext* PlatformContext() const { return m_platformContext; }
    uint32_t FeatureLevel() const { return m_featureLevel; }
    const f3dDeviceCaps& Caps() const { return m_caps; }
    int64_t OwnerThreadNumber() const { return m_ownerThread; }
    f3dAdapterList* Adapters() const { return m_adapters; }
    float MipLODBias() const { return m_mipLODBias; }
    void SetMipLODBias(float bias) { m_mipLODBias = bias; }
    f3dBlendState* DefaultBlendState() const { return m_defaultBlend; }
    f3dDepthStencilState* DefaultDepthStencilState() const { return m_defaultDepthStencil; }
    f3dRasterizerState* DefaultRasterizerState() const { return m_defaultRasterizer; }
    f3dBlendState* NoColourWriteBlendState() const { return m_noColourWriteBlend; }

    fCriticalSection& DeviceLock() { return m_deviceLock; }
    fCriticalSection& StateLock() { return m_stateLock; }

    // Entries of the four state maps, the declaration list and the shader map (tests, reports).
    uint32_t BlendStateCount() const { return m_blendCount; }
    uint32_t DepthStencilStateCount() const { return m_depthStencilCount; }
    uint32_t RasterizerStateCount() const { return m_rasterizerCount; }
    uint32_t SamplerStateCount() const { return m_samplerCount; }
    uint32_t InputLayoutCount() const { return uint32_t(m_declarations.Count()); }
    uint32_t ShaderCount() const { return uint32_t(m_shaders.Count()); }
    // Failed platform calls recorded since creation; the error list keeps only the overflow
    // marker of the first, since its capacity is 0.
    uint32_t RecordedFailures() const { return m_failureCount.load(std::memory_order_relaxed); }
    struct ErrorEntry
    {
        uint32_t kind;  // 0 failure, 1 overflow marker
        GpuResult result;
    };
    ErrorEntry ErrorListEntry(uint32_t i) const { return m_errors[i]; }
    uint32_t ErrorCount() const { return m_errorCount; }
    uint32_t ErrorCapacity() const { return m_errorCapacity; }
    // What the device's object, state, recycle and spare-context lists still hold.
    struct ListCounts
    {
        uint32_t buffers = 0, textures = 0, views = 0, queries = 0, declarations = 0, shaders = 0, states = 0,
                 recycled = 0, spareContexts = 0;
        uint32_t Total() const
        {
            return buffers + textures + views + queries + declarations + shaders + states + recycled + spareContexts;
        }
    };
    ListCounts CountListed();
    // What the last device shutdown of the process left in its lists (all zero when none).
    static ListCounts LastShutdownCounts();

private:
    friend class f3dBlendState;
    friend class f3dDepthStencilState;
    friend class f3dRasterizerState;
    friend class f3dSamplerState;
    friend class f3dInputLayout;
    friend class f3dShader;
    friend class f3dQuery;
    friend class f3dBuffer;
    friend class f3dTexture;
    friend class f3dView;
    friend class f3dSurface;

    template <typename T>
    void LockedLink(f3dList<T>& list, T* item)
    {
        m_listLock.Lock();
        list.PushBack(item);
        m_listLock.Unlock();
    }
    template <typename T>
    void LockedUnlink(f3dList<T>& list, T* item)
    {
        m_listLock.Lock();
        list.Remove(item);
        m_listLock.Unlock();
    }
    template <typename T>
    void LockedPush(fArray<T*>& list, T* item)
    {
        m_listLock.Lock();
        list.PushBack(item);
        m_listLock.Unlock();
    }
    template <typename T>
    void LockedRemove(fArray<T*>& list, T* item)
    {
        m_listLock.Lock();
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (list[i] == item)
            {
                list.Erase(i);
                break;
            }
        m_listLock.Unlock();
    }
    f3dTexture* NewTexture(uint8_t dimension, uint8_t format, uint16_t width, uint16_t height, uint16_t depth,
                           uint8_t mips, uint16_t flags, uint16_t sampleCode, uint16_t arraySize);
    void CreateSwapChainObjects();
    void ForgetInAllContexts(f3dSlotKind kind, const f3dObject* object);
    bool WantedSize(uint32_t* width, uint32_t* height) const;
    void ReleaseDefaults();
    void Shutdown();

    f3dDevice(f3dAdapterList* adapters, uint32_t adapterIndex, GpuDevice* device, GpuContext* context,
              uint32_t featureLevel);
    ~f3dDevice() override;
    void Destroy() override;
    void Init(uint32_t adapterIndex);
    void RecordErrorEntry(GpuResult result);

    static std::atomic<f3dDevice*> s_global;

    GpuDevice* m_platformDevice = nullptr;
    GpuContext* m_platformContext = nullptr;
    uint32_t m_featureLevel = 0;
    f3dAdapterList* m_adapters = nullptr;  // not counted: the shell holds it longer
    f3dDeviceCaps m_caps = {};
    f3dBlendState* m_defaultBlend = nullptr;
    f3dDepthStencilState* m_defaultDepthStencil = nullptr;
    f3dRasterizerState* m_defaultRasterizer = nullptr;
    f3dBlendState* m_noColourWriteBlend = nullptr;
    float m_mipLODBias = 0.0f;
    int64_t m_ownerThread = -1;

    fCriticalSection m_deviceLock;
    // Guards the four state maps, the declaration list, the shader map and list, and every
    // vertex shader's input-layout cache.
    fCriticalSection m_stateLock;
    fTreeMap<uint64_t, f3dBlendState*> m_blendMap;
    fTreeMap<uint64_t, f3dDepthStencilState*> m_depthStencilMap;
    fTreeMap<f3dRasterizerKey, f3dRasterizerState*> m_rasterizerMap;
    fTreeMap<f3dSamplerKey, f3dSamplerState*> m_samplerMap;
    uint32_t m_blendCount = 0, m_depthStencilCount = 0, m_rasterizerCount = 0, m_samplerCount = 0;
    // Declarations in creation order; shaders in creation order and by key.
    fArray<f3dInputLayout*> m_declarations;
    fArray<f3dShader*> m_shaders;
    fTreeMap<f3dShaderKey, f3dShader*> m_shaderMap;
    // Queries, walked to remake their platform queries (under the device lock).
    f3dList<f3dQuery> m_queries;

    fCriticalSection m_errorLock;
    ErrorEntry* m_errors = nullptr;  // capacity + 1 entries
    uint32_t m_errorCount = 0;
    uint32_t m_errorCapacity = 0;
    std::atomic<uint32_t> m_failureCount{0};

    GpuSwapChain* m_swapChain = nullptr;
    GpuBuffer* m_dummyVertexBuffer = nullptr;
    std::atomic<f3dBuffer*> m_emptyStructured{nullptr};
    f3dDisplaySettings m_current;
    f3dDisplaySettings m_requested;
    uint8_t m_option = 0;
    uint32_t m_adapterIndex = 0;
    f3dTexture* m_backBuffer = nullptr;
    f3dView* m_backBufferView = nullptr;
    uint8_t m_inFrame = 0;
    uint8_t m_counting = 0;
    uint32_t m_counter = 0;
    f3dContext* m_immediate = nullptr;
    fArray<f3dContext*> m_contexts;  // under the device lock; never shrinks
    f3dContextHandle* m_computeContext = nullptr;
    fCriticalSection m_spareLock;
    fArray<GpuContext*> m_spareContexts;
    // Object lists and recycle lists, under the list lock; recycle lists in the order the
    // records were given back.
    fCriticalSection m_listLock;
    f3dList<f3dBuffer> m_buffers;
    f3dList<f3dTexture> m_textures;
    f3dList<f3dView> m_standaloneViews;
    f3dList<f3dTextureResource> m_recycle2D;
    f3dList<f3dTextureResource> m_recycleCubes;
    f3dList<f3dViewResource> m_recycleTargets;
    fCriticalSection m_frameEndLock;
    fArray<f3dFrameEndTask*> m_frameEndTasks;  // under m_frameEndLock, in arrival order
    void RunFrameEndTasks();
};
