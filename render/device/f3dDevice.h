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

class f3dDevice final : public f3dObject
{
public:
    // Makes the platform device on the adapter at its feature level and initialises the device;
    // null (with the message in the list's error text) when the platform refuses.
    static f3dDevice* Create(f3dAdapterList* adapters, uint32_t adapterIndex);
    // The first device that was initialised; null before and after it.
    static f3dDevice* Global() { return s_global.load(std::memory_order_acquire); }

    // Records a failed platform call in the global device's error list (nothing without one).
    static void RecordError(f3dDevice* device, GpuResult result);
    // The failure-recording rule: a non-zero result is recorded in the global device's list; a
    // removed device also records its removal reason. True when the result is not a failure.
    static bool CheckResult(GpuResult result, GpuDevice* platformDevice);

    // The frame boundaries drain what other threads released (owner thread).
    void BeginFrame();
    void EndFrame();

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

private:
    friend class f3dBlendState;
    friend class f3dDepthStencilState;
    friend class f3dRasterizerState;
    friend class f3dSamplerState;
    friend class f3dInputLayout;
    friend class f3dShader;
    friend class f3dQuery;

    f3dDevice(f3dAdapterList* adapters, uint32_t adapterIndex, GpuDevice* device, GpuContext* context,
              uint32_t featureLevel);
    ~f3dDevice() override;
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
    // Queries, walked to remake their platform queries.
    fArray<f3dQuery*> m_queries;

    fCriticalSection m_errorLock;
    ErrorEntry* m_errors = nullptr;  // capacity + 1 entries
    uint32_t m_errorCount = 0;
    uint32_t m_errorCapacity = 0;
    std::atomic<uint32_t> m_failureCount{0};
};
