// A view's froxel volume of aerial perspective: for 16 x 16 screen tiles and N depth slices
// (16, 32 or 64 by quality; slice k ends at MaxDistance x ((k + 1) / N)^3), the light the air
// scatters towards the camera up to the slice's far end and the luminance of the air's
// transmittance over that stretch. It shades with the scattering constants the view's clouds node
// keeps in SharedCloudData and runs only once that block has been written. Render thread only.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class fRenderCloudsNode;

// The pass's constant block "VolumeAtmosphericsData" (160 bytes).
struct VolumeAtmosphericsData
{
    float screenSize[2];
    float padding1[2];
    float dataSizeRcp[3];
    float maxDistance;
    float viewProj[16];     // row by row
    float viewProjInv[16];  // transposed: each row holds a column
};
static_assert(sizeof(VolumeAtmosphericsData) == 160, "VolumeAtmosphericsData is 160 bytes");

class fRenderVolumeAtmosphericsNode final : public fRenderBuiltInNode, public VolumeAtmosphericsControl
{
public:
    enum Parameter : uint32_t { kMaxDistance, kDistanceOffset, kDistanceScale, kParameterCount };
    static constexpr uint32_t kTiles = 16;
    static constexpr uint32_t kFormat = 38;  // R16G16B16A16f_In16

    explicit fRenderVolumeAtmosphericsNode(fRenderPipeline* pipeline);
    ~fRenderVolumeAtmosphericsNode() override;

    void RegisterParameters() override;
    void OnParameterChanged(fRenderParameter& parameter) override;
    void DumpParameters() override { DescribeTweaks("VolumeAtmospherics"); }
    void SetView(uint32_t width, uint32_t height, int32_t quality, fRenderTargetPool* pool, const frCamera* camera,
                 const SceneLightQuery* lights, fRenderNode* atmospherics, fRenderNode* clouds) override;
    void ReleaseTargets() override;
    // "gVolumeAtmosphericsMaxDistance", "...DistanceOffset" and "...DistanceScale", in parameter
    // order, then "gVolumeAtmosphericsScreen" (1 / width, 1 / height, slices, 1 once the volume
    // holds a frame; all 0 before) and the volume itself, "gVolumeAtmosphericsTexture".
    uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) const override;
    void Execute(fRenderContext* context) override;

    // 16 x 2^(quality - 1) slices; 0 for a quality outside 1 to 3.
    static uint32_t SliceCount(int32_t quality);
    VolumeAtmosphericsData BuildConstants() const;
    uint32_t Slices() const { return m_slices; }
    // The slices of the volume the last frame filled, for readers off the render thread.
    std::atomic<uint32_t> publishedSlices{0};
    const SymbolHandle& OutputName() const { return targetNames[0]; }
    // The published "gVolumeAtmosphericsMaxDistance", "...DistanceOffset" and "...DistanceScale".
    float PublishedValue(uint32_t parameter) const { return m_published[parameter] ? m_published[parameter]->value : 0.0f; }
    fBinderFloat4 PublishedScreen() const { return m_screen ? m_screen->value : fBinderFloat4{}; }

private:
    const frCamera* m_camera = nullptr;
    fRenderCloudsNode* m_clouds = nullptr;
    fRenderNode* m_atmospherics = nullptr;
    int32_t m_quality = 0;
    uint32_t m_slices = 0;
    uint32_t m_viewSize[2] = {0, 0};
    std::unique_ptr<fFloatParameterBinder> m_published[kParameterCount];
    std::unique_ptr<fFloat4ParameterBinder> m_screen;
    // The pool's volume texture, wrapped for the materials' binder once the pass has filled it;
    // until then, and when the view lets go of it, materials sample the node's clear air.
    fRenderTexture m_volume;
    f3dTexture* m_clearAir = nullptr;
    std::unique_ptr<fShaderParameterBinder> m_volumeBinder;
    GpuShader* m_shaders[3] = {};
    f3dBuffer* m_constants = nullptr;
};
