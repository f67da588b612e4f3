// The environment capture's prefilter unit: the 128 x 32 environment BRDF table (the split-sum
// scale and bias of Fresnel-Schlick under GGX importance sampling, R16G16f) that materials read as
// "c_envBRDFTexture", computed once on the GPU with the first prefilter. Render thread only.
#pragma once

#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/EnvironmentCubePool.h"

#include <cstdint>
#include <vector>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dUnorderedAccessView;
class GpuShader;
class GpuSamplerState;

class fRenderEnvironmentPrefilter final : public CubeCaptureGpu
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
    // CubeCaptureGpu: a rendered face into every mip of the working cube's face (box-filtered);
    // the table before the first prefilter, then every mip of the face (mip 0 a copy, mip m the
    // GGX filter of roughness m / 7).
    void CopyFace(f3dTexture* face, f3dTexture* workingCube, uint32_t faceIndex, f3dContext* context) override;
    uint64_t CopyDispatches() const { return m_copyDispatches; }
    void Prefilter(f3dTexture* source, f3dTexture* destination, uint32_t face, f3dContext* context) override;
    uint64_t PrefilterDispatches() const { return m_prefilterDispatches; }
    // The face's right, up and forward directions, scaled by 1 / sqrt(3).
    static void FaceRows(uint32_t face, float rows[3][3]);
    bool BrdfTableBuilt() const override { return m_brdfComputed; }
    void BuildTables(f3dContext* context) override { ComputeBrdfTable(context); }
    bool BrdfComputed() const { return m_brdfComputed; }
    // The wrapper materials bind; its texture exists from construction.
    fRenderTexture& BrdfTexture() { return m_brdfTexture; }
    uint64_t BrdfDispatches() const { return m_brdfDispatches; }

private:
    // One mip of a cube's face through the bound shader: its storage view, the face constants and
    // a dispatch of 8 x 8 groups over the mip's size; false when the view cannot be made.
    bool DispatchMip(f3dTexture* cube, uint32_t mip, uint32_t size, const uint32_t words[16]);

    f3dDevice* m_device;
    GpuShader* m_brdfShader = nullptr;
    fRenderTexture m_brdfTexture;
    f3dUnorderedAccessView* m_brdfUav = nullptr;
    f3dBuffer* m_brdfConstants = nullptr;
    bool m_brdfComputed = false;
    uint64_t m_brdfDispatches = 0;
    GpuShader* m_prefilterShader = nullptr;
    GpuShader* m_prefilterCopyShader = nullptr;
    GpuShader* m_copyShader = nullptr;
    uint64_t m_copyDispatches = 0;
    GpuSamplerState* m_sampler = nullptr;
    f3dBuffer* m_faceConstants = nullptr;
    uint64_t m_prefilterDispatches = 0;
};

