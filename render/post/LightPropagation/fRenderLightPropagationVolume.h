// A view's light propagation volume: its settings, the placement of its camera-centred cascades
// (each cell a whole multiple of the finer cascade's, each centre on its cell grid, so cascades
// only ever move by whole cells) and the three persistent volume textures the lit materials read;
// and the binder that publishes them. The placement is written in frame set-up on the render
// thread before any drawing; the binder reads it on the drawing threads.
#pragma once

#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/RenderWideNodes.h"

#include <cstdint>

class f3dDevice;
class f3dSurface;
class f3dTexture;
class f3dUnorderedAccessView;
class frCamera;
class fRenderViewContext;
class GpuShaderResourceView;
class GpuUnorderedAccessView;
class LightPropagationVolumeParameters;

// One set of cell textures (colour and coverage, negative faces, positive faces; RGBA8), each with
// a colour view and a 32-bit view for passes that pack a cell's bytes themselves. Made zeroed.
class LightPropagationVolumeTextures
{
public:
    enum Texture : uint32_t { kColourAndCoverage, kNegativeFaces, kPositiveFaces, kTextureCount };
    static constexpr uint8_t kFormat = 35;       // R8G8B8A8un_In32
    static constexpr uint32_t kPackedFormat = 17;  // R32u_In32

    LightPropagationVolumeTextures(f3dDevice* device, uint32_t width, uint32_t height, uint32_t depth);
    ~LightPropagationVolumeTextures();
    LightPropagationVolumeTextures(const LightPropagationVolumeTextures&) = delete;
    LightPropagationVolumeTextures& operator=(const LightPropagationVolumeTextures&) = delete;

    bool Valid() const;
    f3dTexture* TextureAt(uint32_t i) const { return m_textures[i]; }
    GpuShaderResourceView* View(uint32_t i) const;
    GpuUnorderedAccessView* ColourView(uint32_t i) const;
    GpuUnorderedAccessView* PackedView(uint32_t i) const;

private:
    f3dTexture* m_textures[kTextureCount] = {};
    f3dSurface* m_surfaces[kTextureCount] = {};
    f3dUnorderedAccessView* m_colourViews[kTextureCount] = {};
    f3dUnorderedAccessView* m_packedViews[kTextureCount] = {};
};

// The globals the binder writes, from the placement and the render camera's position.
struct LightPropagationVolumeGlobals
{
    int32_t enabled = 1;
    float intensityScale = 0.0f;
    float lastCascadeEndDistance = 0.0f;
    float transformScales[4][4] = {};
    float transformOffsets[4][4] = {};
    float cascadeParams[4][4] = {};
};

class fRenderLightPropagationVolume
{
public:
    static constexpr uint32_t kMaxCascades = 4;
    struct Cascade
    {
        float centre[3] = {0, 0, 0};
        float previousCentre[3] = {0, 0, 0};
        float size = 0.0f;
        float previousSize = 0.0f;
    };

    fRenderLightPropagationVolume(f3dDevice* device, const LightPropagationVolumeSettings& settings);

    static uint32_t ResolutionOf(int32_t code) { return code == 1 ? 64u : 32u; }
    static uint32_t CascadesOf(int32_t code) { return code >= 1 && code <= 3 ? uint32_t(code) + 1u : 1u; }

    // Places every cascade around the culling camera's slice between its near distance and the
    // cascade's end (once a frame, before drawing).
    void UpdateCascades(const frCamera& culling);
    LightPropagationVolumeGlobals Globals(const float renderCameraPosition[3]) const;
    // Where cascade k's view distance range starts (the previous cascade's end; the culling
    // camera's near distance is not part of it).
    float CascadeStart(uint32_t k) const { return k == 0 ? 0.0f : m_settings.cascadeEndDistances[k - 1]; }

    const LightPropagationVolumeSettings& Settings() const { return m_settings; }
    uint32_t Resolution() const { return m_resolution; }
    uint32_t CascadeCount() const { return m_cascadeCount; }
    const Cascade& CascadeAt(uint32_t k) const { return m_cascades[k]; }
    LightPropagationVolumeTextures& Textures() { return m_textures; }
    const LightPropagationVolumeTextures& Textures() const { return m_textures; }

private:
    LightPropagationVolumeSettings m_settings;
    uint32_t m_resolution;
    uint32_t m_cascadeCount;
    Cascade m_cascades[kMaxCascades];
    LightPropagationVolumeTextures m_textures;
};

// Writes the volume's globals (enabled, intensity, placement, textures) into the global effect
// for the calling thread; clearing writes the disabled state with the default texture.
class fRenderLightPropagationVolumeBinder final : public fShaderParameterBinder
{
public:
    fRenderLightPropagationVolumeBinder(const LightPropagationVolumeParameters* parameters, const fRenderLightPropagationVolume* volume,
                                        const fRenderViewContext* cameraSet, f3dTexture* defaultTexture)
        : m_parameters(parameters), m_volume(volume), m_cameraSet(cameraSet), m_defaultTexture(defaultTexture)
    {
    }
    void Apply(fRenderContext* context) override;
    void Clear(fRenderContext* context) override;
    void Prepare() override {}
    uint64_t applied = 0;

private:
    const LightPropagationVolumeParameters* m_parameters;
    const fRenderLightPropagationVolume* m_volume;
    const fRenderViewContext* m_cameraSet;
    f3dTexture* m_defaultTexture;
};
