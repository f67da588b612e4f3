// The environment capture's prefilter unit: the 128 x 32 environment BRDF table (the split-sum
// scale and bias of Fresnel-Schlick under GGX importance sampling, R16G16f) that materials read as
// "c_envBRDFTexture", computed once on the GPU, and the cube pool the captures draw from.
// Render thread only.
#pragma once

#include "render/core/scene/fRenderTexture.h"

#include <cstdint>
#include <vector>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dUnorderedAccessView;
struct GpuShader;

class fRenderEnvironmentPrefilter
{
public:
    static constexpr uint32_t kBrdfWidth = 128;
    static constexpr uint32_t kBrdfHeight = 32;
    static constexpr uint8_t kBrdfFormat = 43;  // R16G16f_In16
    static constexpr uint32_t kBrdfSamples = 1024;

    explicit fRenderEnvironmentPrefilter(f3dDevice* device);
    ~fRenderEnvironmentPrefilter();
    fRenderEnvironmentPrefilter(const fRenderEnvironmentPrefilter&) = delete;
    fRenderEnvironmentPrefilter& operator=(const fRenderEnvironmentPrefilter&) = delete;

    // The table on the context (the device's immediate one when null), the first time only; true
    // when it has been computed.
    bool ComputeBrdfTable(f3dContext* context);
    bool BrdfComputed() const { return m_brdfComputed; }
    // The wrapper materials bind; its texture exists from construction.
    fRenderTexture& BrdfTexture() { return m_brdfTexture; }
    uint64_t BrdfDispatches() const { return m_brdfDispatches; }

private:
    f3dDevice* m_device;
    GpuShader* m_brdfShader = nullptr;
    fRenderTexture m_brdfTexture;
    f3dUnorderedAccessView* m_brdfUav = nullptr;
    f3dBuffer* m_brdfConstants = nullptr;
    bool m_brdfComputed = false;
    uint64_t m_brdfDispatches = 0;
};

// Cubes of one edge, R11G11B10f with a full mip chain and unordered access, kept once made: a
// capture takes the last free cube or makes one, and gives it back when done.
class EnvironmentCubePool
{
public:
    EnvironmentCubePool(f3dDevice* device, uint32_t edge) : m_device(device), m_edge(edge) {}
    ~EnvironmentCubePool();
    EnvironmentCubePool(const EnvironmentCubePool&) = delete;
    EnvironmentCubePool& operator=(const EnvironmentCubePool&) = delete;

    // Null only when no cube can be made.
    f3dTexture* Acquire();
    // Null and cubes the pool does not hold in use are ignored.
    void Release(f3dTexture* cube);
    uint32_t FreeCount() const { return uint32_t(m_free.size()); }
    uint32_t InUseCount() const { return uint32_t(m_inUse.size()); }
    uint32_t Edge() const { return m_edge; }
    // Bits of the edge: 9 for 256.
    uint8_t MipCount() const;

private:
    f3dDevice* m_device;
    uint32_t m_edge;
    std::vector<f3dTexture*> m_free;
    std::vector<f3dTexture*> m_inUse;
};
